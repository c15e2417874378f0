/*
 * Two helpers that every skinned form calls in order: PrepareSkinForm sizes the form and returns
 * the skin module, then AddSkinCanvas covers that size with one canvas.
 */
#include "editor/SkinForm.h"

TEffectDataModule& PrepareSkinForm(TVCLForm& form, int32_t width, int32_t height) {
  form.NoClickFocus = true;
  form.SetOpaque(true);
  form.SetVisible(false);
  form.SetBounds(0, 0, width, height);
  form.SetFont({"Tahoma", 11, true, 0x00000000});
  TEffectDataModule* skin = EffectDataModule();
  if (!skin) throw Exception("The skin module is missing");
  return *skin;
}

TGraphicCanvas* AddSkinCanvas(TVCLForm& form, TGraphicContainer* picture, int32_t refreshMs) {
  auto* canvas = new TGraphicCanvas(&form);
  canvas->SetName("GraphicCanvas1");
  canvas->SetParent(&form);
  // The canvas takes the form's current size, so PrepareSkinForm must set the bounds first.
  canvas->SetBounds(0, 0, form.Width(), form.Height());
  canvas->SetColor(0x00FFFFFF);
  canvas->SetContainer(picture);
  canvas->SetRefreshInterval(refreshMs);
  return canvas;
}
