/*
 * Builds a test form of four interactive pads over a generated background. The constructor makes a
 * container holding a gradient picture, then a canvas filling the form that draws that container.
 * It then creates one pad per entry of kPadDecls, each parented to the form and drawn through the
 * canvas. Each pad keeps its click count, wheel count and hover flag, which its mouse handlers
 * change and PaintTo reads. CreateToolkitTestForm makes an ownerless form inside the host's window
 * and deletes it again if that fails.
 */
#include "tests/editor/FrmToolkitTest.h"

#include <algorithm>
#include <vector>

namespace {

// One pad's name, caption, position and base colour; every pad shares the size kPadW x kPadH.
struct PadDecl {
  const char* Name;
  const char* Caption;
  int32_t Left, Top;
  uint32_t Color;  // 0x00BBGGRR
};

// Entries are used in order, so the last entry describes the pad the constructor disables.
const PadDecl kPadDecls[TFormToolkitTest::kPads] = {
    {"Pad1", "Pad 1", 40, 40, 0x003030C0},
    {"Pad2", "Pad 2", 240, 40, 0x00C03030},
    {"Pad3", "Pad 3", 40, 200, 0x0030A0C0},
    {"Pad4", "Pad 4", 240, 200, 0x00A030A0},
};

constexpr int32_t kPadW = 160, kPadH = 100;

// A dark vertical gradient with a faint grid, made here so the form needs no files.
TPicture BackgroundPicture(int32_t w, int32_t h) {
  // Row-major, w * h pixels, indexed as y * w + x.
  std::vector<uint32_t> px(static_cast<size_t>(w) * static_cast<size_t>(h));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      // The shade rises with y: at h = 480, row 0 gives 24, row 240 gives 44 and row 479 gives 63;
      // grid lines every 40 pixels add 16.
      uint32_t v = static_cast<uint32_t>(24 + 40 * y / h);
      if (x % 40 == 0 || y % 40 == 0) v += 16;
      // v goes into the second and third bytes and v + 12 into the low byte; the largest v is 79,
      // so 91 never carries into the next byte.
      px[static_cast<size_t>(y * w + x)] = (v << 16) | (v << 8) | (v + 12);
    }
  TPicture p;
  p.Assign(w, h, px.data());
  return p;
}

}  // namespace

TToolkitPad::TToolkitPad(TComponent* owner, const std::string& caption, uint32_t color)
    : TGraphicElement(owner), FCaption(caption), FColor(color) {
  // PaintTo fills its whole rectangle, so nothing behind the pad shows through.
  SetOpaque(true);
}

// Adds 0x30 to each of the three low bytes, capped at 0xFF so no byte carries into the next;
// 0x003030C0 becomes 0x006060F0.
uint32_t TToolkitPad::HotColor(uint32_t base) {
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8)
    out |= std::min<uint32_t>(((base >> shift) & 0xFF) + 0x30, 0xFF) << shift;
  return out;
}

void TToolkitPad::PaintTo(TLinearBitmap& bitmap) {
  platform::ui::Surface* s = bitmap.Canvas();
  if (!s) return;
  // An odd click count wins over hover, so a lit pad stays green under the mouse.
  uint32_t fill = FClicks % 2 ? kOnColor : FHot ? HotColor(FColor) : FColor;
  s->SetBrush(fill, platform::ui::BrushStyle::Solid);
  s->FillRect(0, 0, Width(), Height());
  s->SetBrush(0x00FFFFFF, platform::ui::BrushStyle::Solid);
  s->FrameRect(0, 0, Width(), Height());
  s->SetFont({"Tahoma", 14, true});
  s->SetTextColor(0x00FFFFFF);
  s->TextOut(10, 8, FCaption);
  s->SetFont({"Tahoma", 11, false});
  s->TextOut(10, 30, "clicks " + std::to_string(FClicks) + "  wheel " + std::to_string(FWheel));
  // The wheel count is clamped to 0..10; a 160-pixel pad with a count of 3 gets a 48-pixel bar,
  // and a negative count draws none.
  int32_t bar = Width() * std::clamp(FWheel, 0, 10) / 10;
  if (bar > 0) {
    s->SetBrush(kBarColor, platform::ui::BrushStyle::Solid);
    s->FillRect(0, Height() - 12, bar, Height());
  }
}

void TToolkitPad::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  TGraphicElement::MouseDown(button, shift, x, y);
  // Only the left button counts; every button still reaches the base handler first.
  if (button != mbLeft) return;
  ++FClicks;
  Redraw();
}

void TToolkitPad::MouseMove(TShiftState shift, int32_t x, int32_t y) {
  TGraphicElement::MouseMove(shift, x, y);
  // x and y are relative to the pad, and a redraw happens only when the hover state flips.
  bool inside = x >= 0 && y >= 0 && x < Width() && y < Height();
  if (inside != FHot) {
    FHot = inside;
    Redraw();
  }
}

void TToolkitPad::MouseLeave() {
  if (!FHot) return;
  FHot = false;
  Redraw();
}

void TToolkitPad::WheelUp() {
  ++FWheel;
  Redraw();
}

void TToolkitPad::WheelDown() {
  // The count can go below zero; the text shows it but the bar stays empty.
  --FWheel;
  Redraw();
}

TFormToolkitTest::TFormToolkitTest(TComponent* owner) : TVCLForm(owner) {
  NoClickFocus = true;
  SetBounds(0, 0, 600, 480);
  FBackground = new TGraphicContainer(this);
  FBackground->SetName("Background");
  FBackground->SetPicture(BackgroundPicture(600, 480));
  FCanvas = new TGraphicCanvas(this);
  FCanvas->SetName("Canvas");
  FCanvas->SetParent(this);
  FCanvas->SetBounds(0, 0, 600, 480);
  FCanvas->SetContainer(FBackground);
  FCanvas->SetRefreshInterval(50);
  for (int i = 0; i < kPads; ++i) {
    const PadDecl& d = kPadDecls[i];
    FPads[i] = new TToolkitPad(this, d.Caption, d.Color);
    FPads[i]->SetName(d.Name);
    FPads[i]->SetBounds(d.Left, d.Top, kPadW, kPadH);
    FPads[i]->SetParent(this);
    FPads[i]->SetGfxCanvas(FCanvas);
  }
  // The last pad shows a disabled control faded into the background.
  FPads[kPads - 1]->SetTranspOnDisable(true);
  // The last pad stays disabled for the form's lifetime.
  FPads[kPads - 1]->SetEnabled(false);
}

TComponent* CreateToolkitTestForm(void* parentWindow) {
  auto* form = new TFormToolkitTest(nullptr);
  // On failure the form is deleted, so the caller gets either a form in the window or null.
  if (!form->CreateWindowIn(reinterpret_cast<platform::ui::Handle>(parentWindow))) {
    delete form;
    return nullptr;
  }
  return form;
}
