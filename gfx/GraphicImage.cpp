/*
 * Shows a skin image's picture at an offset, either copied or blended with a constant weight, and
 * follows its container through the container's notifications. Opacity is recomputed whenever the
 * size, container or weight changes. AutoSize makes the element take the picture's full size, not
 * one frame's.
 */
#include "gfx/GraphicImage.h"

TGraphicImage::TGraphicImage(TComponent* owner) : TGraphicElement(owner) { SetBounds(Left(), Top(), 32, 32); }

// Opaque only while the picture covers the whole element at full strength:
// an image without a picture (a hot spot) paints nothing, so the canvas must
// paint the background under it.
void TGraphicImage::UpdateOpaque() {
  const bool covers = FContainer && FImageAlpha == 0 && FContainer->Bitmap().Bits() &&
                      FContainer->Picture().Width() >= Width() && FContainer->Picture().Height() >= Height();
  if (covers == Opaque()) return;
  SetOpaque(covers);
  if (GfxCanvas()) PostInvalidate(GfxCanvas()->ElementRect(this), true);
}

void TGraphicImage::Resize() {
  TGraphicElement::Resize();
  UpdateOpaque();
}

TGraphicImage::~TGraphicImage() {
  if (FContainer) FContainer->NotifyHost().Unsubscribe(this);
}

void TGraphicImage::SetAutoSize(bool v) {
  if (v == FAutoSize) return;
  FAutoSize = v;
  FitSize(false);
}

void TGraphicImage::SetContainer(TGraphicContainer* container) {
  if (container == FContainer) return;
  if (FContainer) FContainer->NotifyHost().Unsubscribe(this);
  if (container) container->NotifyHost().Subscribe(this, TNotifyCallback::Bind(this, &TGraphicImage::ContainerNotify));
  FContainer = container;
  FitSize(true);
  UpdateOpaque();
}

// Code 0 (container gone) drops the pointer, and code 2 (new picture) refits size and opacity.
// Code 1 is ignored because this element uses the picture's size, not the frame size.
void TGraphicImage::ContainerNotify(TObject*, uint32_t code, int32_t) {
  if (code == 0) {
    FContainer = nullptr;
    UpdateOpaque();
    Redraw();
  } else if (code == 2) {
    FitSize(true);
    UpdateOpaque();
  }
}

// Forced callers get a redraw even when the size already matches; a size change always redraws.
void TGraphicImage::FitSize(bool forced) {
  if (FAutoSize && FContainer) {
    int32_t w = FContainer->Picture().Width(), h = FContainer->Picture().Height();
    if (w != Width() || h != Height()) {
      SetBounds(Left(), Top(), w, h);
      Redraw();
      return;
    }
  }
  if (forced) Redraw();
}

void TGraphicImage::SetOffsetX(int32_t v) {
  if (v == FOffsetX) return;
  FOffsetX = v;
  Redraw();
}

void TGraphicImage::SetOffsetY(int32_t v) {
  if (v == FOffsetY) return;
  FOffsetY = v;
  Redraw();
}

void TGraphicImage::SetImageAlpha(int32_t v) {
  // For example, 300 becomes 255 and -5 becomes 0.
  v = v < 0 ? 0 : v > 255 ? 255 : v;
  if (v == FImageAlpha) return;
  FImageAlpha = v;
  UpdateOpaque();
  Redraw();
}

void TGraphicImage::PaintTo(TLinearBitmap& bitmap) {
  if (!FContainer) return;
  // The offsets position the container's bitmap within the element.
  if (FImageAlpha == 0)
    bitmap.CopyFrom(FContainer->Bitmap(), FOffsetX, FOffsetY);
  else
    bitmap.BlendConst(FContainer->Bitmap(), FOffsetX, FOffsetY, FImageAlpha);
}
