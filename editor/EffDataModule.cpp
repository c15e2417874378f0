#include "editor/EffDataModule.h"

#include <atomic>
#include <string>

namespace {

std::atomic<TEffectDataModule*> gInstance{nullptr};

// One skin picture: its container's name and frame size, and the picture's
// own size, which the editor's layout depends on.
struct Skin {
  const char* Name;
  int32_t FrameWidth, FrameHeight;
  int32_t Width, Height;
};

constexpr Skin kKnobGray{"KnobGray", 48, 48, 720, 432};
constexpr Skin kKnobGrayAlpha{"KnobGrayAlpha", 48, 48, 720, 432};
constexpr Skin kBackground{"Background", 48, 48, 600, 480};
constexpr Skin kHelpImage{"HelpImage", 64, 64, 600, 480};
constexpr Skin kKnobModeImage{"KnobModeImage", 64, 64, 600, 348};

TGraphicContainer* NewContainer(TComponent* owner, const Skin& skin) {
  auto* c = new TGraphicContainer(owner);
  c->SetName(skin.Name);
  c->SetWidth(skin.FrameWidth);
  c->SetHeight(skin.FrameHeight);
  return c;
}

// Decodes the picture once into its container (which builds its bitmap,
// with the alpha source set beforehand).
void Load(TGraphicContainer* container, const Skin& skin, TSkinSource source) {
  const uint8_t* data = nullptr;
  size_t size = 0;
  const std::string name = skin.Name;
  if (!source || !source(skin.Name, data, size) || !data || size == 0)
    throw Exception("Skin image " + name + " is missing");
  TPicture picture;
  if (!picture.LoadFromJpeg(data, size)) throw Exception("Skin image " + name + " is not a readable JPEG");
  if (picture.Width() != skin.Width || picture.Height() != skin.Height)
    throw Exception("Skin image " + name + " is " + std::to_string(picture.Width()) + " x " +
                    std::to_string(picture.Height()) + " pixels instead of " + std::to_string(skin.Width) + " x " +
                    std::to_string(skin.Height));
  container->SetPicture(picture);
}

}  // namespace

TEffectDataModule::TEffectDataModule(TComponent* owner, TSkinSource source) : TComponent(owner) {
  SetName("EffectDataModule");
  // The containers are owned, so a throw below frees them with the module's base.
  KnobGray = NewContainer(this, kKnobGray);
  KnobGrayAlpha = NewContainer(this, kKnobGrayAlpha);
  Background = NewContainer(this, kBackground);
  HelpImage = NewContainer(this, kHelpImage);
  KnobModeImage = NewContainer(this, kKnobModeImage);

  // The alpha sheet first: the knob sheet's bitmap takes its alpha from it
  // when its own picture arrives.
  Load(KnobGrayAlpha, kKnobGrayAlpha, source);
  KnobGray->SetAlpha(KnobGrayAlpha);
  KnobGray->SetInvertAlpha(true);
  Load(KnobGray, kKnobGray, source);
  Load(Background, kBackground, source);
  Load(HelpImage, kHelpImage, source);
  Load(KnobModeImage, kKnobModeImage, source);

  TEffectDataModule* none = nullptr;
  gInstance.compare_exchange_strong(none, this);
}

TEffectDataModule::~TEffectDataModule() {
  TEffectDataModule* self = this;
  gInstance.compare_exchange_strong(self, nullptr);
}

TEffectDataModule* EffectDataModule() { return gInstance.load(); }
