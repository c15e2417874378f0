#include "editor/FrmKnobs.h"

#include "editor/SkinForm.h"

namespace {

const char* const kColumnNames[TFormKnobs::kEnvelopes] = {"Thresh",  "Attack", "Release", "Ratio", "WetMix",
                                                          "OutGain", "StLink", "Width",   "Pan"};
const char kPointLetters[TFormKnobs::kPoints] = {'H', 'M', 'L'};
// Point 0 sits at the curve's left end (25 Hz), point 2 at its right end (20 kHz).
const char* const kRowCaptions[TFormKnobs::kPoints] = {"Low", "Mid", "High"};
constexpr uint32_t kCaptionColor = 0x00B6CFDC;  // light on the dark panels
constexpr int32_t kCaptionTop = 8;              // below the row's top, the frequency below it in the skin
constexpr int32_t kColumnLeft0 = 49, kColumnStep = 57;
// The high point sits at the bottom, the low point at the top.
constexpr int32_t kKnobTop[TFormKnobs::kPoints] = {251, 151, 51};
constexpr int32_t kKnob = 48, kLabelHeight = 16;
// Value labels span the column (less a pixel) centred under their knob, so
// the longest texts ("-27.5 dB") fit in the bold form font.
constexpr int32_t kLabelWidth = 56;

}  // namespace

TFormKnobs::TFormKnobs(TComponent* owner) : TVCLForm(owner) {
  // The whole width, so no control of the editor shows beside it.
  TEffectDataModule& skin = PrepareSkinForm(*this, 600, 348);
  GraphicCanvas1 = AddSkinCanvas(*this, skin.KnobModeImage, 49);

  auto place = [this](TGraphicElement* e, const std::string& name, int32_t l, int32_t t, int32_t w, int32_t h) {
    e->SetName(name);
    e->SetBounds(l, t, w, h);
    e->SetParent(this);
    e->SetGfxCanvas(GraphicCanvas1);
  };
  ButtonGraph = new TGraphicButton(this);
  place(ButtonGraph, "ButtonGraph", 6, 3, 35, 16);
  ButtonGraph->SetColor(0x0085C47B);
  ButtonGraph->SetAlignment(taCenter);
  TStringList gfx;
  gfx.Add("Gfx");
  ButtonGraph->SetValues(gfx);
  ButtonGraph->OnAltClick = TNotifyEvent::Bind(this, &TFormKnobs::ButtonGraphClick);

  for (int e = 0; e < kEnvelopes; ++e)
    for (int p = 0; p < kPoints; ++p) {
      const int32_t left = kColumnLeft0 + e * kColumnStep, top = kKnobTop[p];
      const std::string suffix = std::string(kColumnNames[e]) + kPointLetters[p];
      auto* knob = new TGraphicKnob(this);
      place(knob, "Knob" + suffix, left, top, kKnob, kKnob);
      knob->SetContainer(skin.KnobGray);
      knob->SetRadial(true);
      knob->SetStepSlow(100);
      knob->SetStepFast(1200);
      knob->SetStepScaleH(1);
      knob->SetStepScaleV(1);
      knob->SetIsTransparent(true);
      knob->Tag = e * 10 + p;
      auto* label = new TGraphicLabel(this);
      place(label, "Text" + suffix, left - (kLabelWidth - kKnob) / 2, top + kKnob, kLabelWidth, kLabelHeight);
      label->SetAlignment(taCenter);
      label->Tag = p;
      FKnobs[e][p] = knob;
      FLabels[e * 10 + p] = label;
    }
  for (int p = 0; p < kPoints; ++p) {
    auto* caption = new TGraphicLabel(this);
    place(caption, std::string("Caption") + kPointLetters[p], 0, kKnobTop[p] + kCaptionTop, 42, kLabelHeight);
    caption->SetAlignment(taRightJustify);
    caption->SetFont({"Tahoma", 11, true, kCaptionColor});
    caption->SetCaption(kRowCaptions[p]);
    FCaptions[p] = caption;
  }
}

bool TFormKnobs::FormMessage(TMessage& m) {
  switch (m.Msg) {
    case kMsgHide: Hide(); return true;
    case kMsgShow:
      Show();
      GraphicCanvas1->InvalidateAll();
      return true;
    default: return false;
  }
}

void TFormKnobs::ButtonGraphClick(TObject*) {
  Hide();
  OnGraphMode(this);
}
