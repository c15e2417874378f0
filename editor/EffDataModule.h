#pragma once
// TEffectDataModule: the process-wide skin module. Created once when the
// library loads (and by tests that build editors in-process), freed when it
// unloads; every editor instance takes its images from it. It holds the five
// skin images as containers, each decoded once from a JPEG embedded in the
// library at build time.

#include <cstddef>
#include <cstdint>

#include "classlib/Classes.h"
#include "editor/SkinImages.h"
#include "gfx/GraphicContainer.h"

// Where the module finds a picture's JPEG bytes by name (SkinImage: the
// embedded ones); false when there is no such picture.
using TSkinSource = bool (*)(const char* name, const uint8_t*& data, size_t& size);

class TEffectDataModule : public TComponent {
public:
  // Decodes the pictures; throws (Exception) when one is missing, damaged or
  // not of its size. Nothing of a module that throws stays behind.
  explicit TEffectDataModule(TComponent* owner, TSkinSource source = SkinImage);
  ~TEffectDataModule() override;

  TGraphicContainer* KnobGray = nullptr;  // 720 x 432: 135 knob frames of 48 x 48, alpha from KnobGrayAlpha (inverted)
  TGraphicContainer* KnobGrayAlpha = nullptr;  // 720 x 432, luminance = transparency of KnobGray before inversion
  TGraphicContainer* Background = nullptr;     // 600 x 480: the editor form
  TGraphicContainer* HelpImage = nullptr;      // 600 x 480: the help overlay
  TGraphicContainer* KnobModeImage = nullptr;  // 600 x 348: the knob-mode form
  const char* ClassName() const override { return "TEffectDataModule"; }
};

// The process-wide instance ("EffectDataModule"): the module constructed
// while there was none, until it is destroyed; null in between.
TEffectDataModule* EffectDataModule();
