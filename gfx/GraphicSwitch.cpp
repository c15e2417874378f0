#include "gfx/GraphicSwitch.h"

TGraphicSwitch::TGraphicSwitch(TComponent* owner) : TGraphicElement(owner) { SetBounds(Left(), Top(), 80, 22); }

TGraphicSwitch::~TGraphicSwitch() = default;

void TGraphicSwitch::SetCaption(const std::string& v) {
  if (v == FCaption) return;
  FCaption = v;
  Redraw();
}

void TGraphicSwitch::SetAlignment(TAlignment v) {
  if (v == FAlignment) return;
  FAlignment = v;
  Redraw();
}

void TGraphicSwitch::SetChecked(bool v) {
  if (v == FChecked) return;
  FChecked = v;
  Redraw();
}

void TGraphicSwitch::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  TGraphicElement::MouseDown(button, shift, x, y);
  if (button != mbLeft) return;
  SetChecked(!FChecked);
  OnChange(this);
}

void TGraphicSwitch::PaintTo(TLinearBitmap& bitmap) {
  if (FFaces.Both()) {
    bitmap.CopyFrom((FChecked ? FFaces.On() : FFaces.Off())->Bitmap(), 0, 0);
    return;
  }
  if (Width() <= 0 || Height() <= 0) return;
  DrawButtonFace(bitmap, 0, 0, Width() - 1, Height() - 1, Color(), FChecked, Enabled(), FCaption, FAlignment,
                 FAlignment == taLeftJustify ? kLampSpace : 0, Font());
  // The lamp: a narrow bar at the left, lit green while checked and dark
  // while not, so the state reads at a glance and not only from the bevel.
  platform::ui::Surface* s = bitmap.Canvas();
  const int32_t x = 3, top = 3, bottom = Height() - 4;
  if (!s || bottom - top < 4) return;
  s->SetBrush(0x00302C28, platform::ui::BrushStyle::Solid);
  s->FillRect(x - 1, top - 1, x + 6, bottom + 1);
  const bool lit = FChecked && Enabled();
  s->SetBrush(lit ? 0x0050DC3C : 0x00605A54, platform::ui::BrushStyle::Solid);
  s->FillRect(x, top, x + 5, bottom);
  s->SetBrush(lit ? 0x00B4FAA5 : 0x00706A64, platform::ui::BrushStyle::Solid);  // a highlight along the top
  s->FillRect(x, top, x + 5, top + 1);
}
