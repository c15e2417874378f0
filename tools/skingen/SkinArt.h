#pragma once
// The editor's skin pictures: what each one is called, its size, how it is
// stored, and the function that draws it. Pixels are 0x00RRGGBB, top-down.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/skingen/Painter.h"

namespace skingen {

// The colours of the pictures: a dark, warm grey-brown body under light
// beige captions, matching the controls' beige faces and the display's brown.
namespace palette {
constexpr Colour kBodyTop = Hex(0x38322C), kBodyBottom = Hex(0x2A2521);
constexpr Colour kHeaderTop = Hex(0x463E36), kHeaderBottom = Hex(0x2E2823);
constexpr Colour kPanelTop = Hex(0x403832), kPanelBottom = Hex(0x342E29);
constexpr Colour kBezel = Hex(0x201C19);  // the sunken screen around the display
constexpr Colour kWell = Hex(0x191613);
// Wells behind readouts and the axis strips' scales: light, since the forms
// draw their texts in black.
constexpr Colour kReadoutWell = Hex(0xCDC4AC);
constexpr Colour kScale = Hex(0xB3A991);
// Behind the display: dark, so its grid lines (0x695C41) show, quietly, and
// the spectrum and the curve stand out.
constexpr Colour kDisplay = Hex(0x2C2721);
constexpr Colour kCaption = Hex(0xDCCFB6), kCaptionDim = Hex(0xB9AC95);
constexpr Colour kTitle = Hex(0xEFE3CA);
constexpr Colour kAccent = Hex(0xE3A85C);     // the knob's value arc, headings
constexpr Colour kKnobUnder = Hex(0x3A332D);  // what the knob sheet's transparent parts are drawn over in previews
}  // namespace palette

struct SkinPicture {
  std::string Name;  // file name without ".jpg"
  int Width = 0, Height = 0;
  int Quality = 92;
  bool Progressive = false;
  std::vector<uint32_t> Pixels;
};

// The knob sheet (135 frames of 48 x 48 in 15 columns) and its alpha sheet
// (white: the knob covers the background; black: the background shows).
void DrawKnobSheets(const Fonts& fonts, SkinPicture& sheet, SkinPicture& alpha);
SkinPicture DrawBackground(const Fonts& fonts);
// The background's drawing, for the help page to dim.
void PaintEditorBackground(Painter& p);
SkinPicture DrawKnobModeImage(const Fonts& fonts);
SkinPicture DrawHelpImage(const Fonts& fonts);

// All five.
std::vector<SkinPicture> DrawSkins(const Fonts& fonts);

}  // namespace skingen
