// The editor's background and the knob-mode view: a dark, warm body with a
// header bar, a sunken screen around the spectral display, its axis strips
// and the envelope selector, and raised panels for the lower controls, with
// the captions of the controls that do not draw their own.

#include "tools/skingen/Layout.h"
#include "tools/skingen/SkinArt.h"

namespace skingen {

namespace {

namespace L = layout;
using namespace palette;

const Font kCaptionFont{10, false};
const Font kHeadingFont{10, true};

void Body(Painter& p, double offsetY) {
  // The body gradient as the whole editor has it; offsetY places a picture
  // that covers only part of the editor.
  cairo_pattern_t* g = cairo_pattern_create_linear(0, -offsetY, 0, L::kEditorHeight - offsetY);
  cairo_pattern_add_color_stop_rgb(g, 0, kBodyTop.R, kBodyTop.G, kBodyTop.B);
  cairo_pattern_add_color_stop_rgb(g, 1, kBodyBottom.R, kBodyBottom.G, kBodyBottom.B);
  cairo_rectangle(p.Cr(), 0, 0, p.Width(), p.Height());
  cairo_set_source(p.Cr(), g);
  cairo_fill(p.Cr());
  cairo_pattern_destroy(g);
}

// A caption right-aligned to end a few pixels before a control, centred on its row.
void CaptionLeftOf(Painter& p, const Box& control, double left, const char* text) {
  p.TextIn({left, control.Y, control.X - 5 - left, control.H}, text, kCaptionFont, kCaption, Align::Right);
}

void Header(Painter& p) {
  p.FillGradient({0, 0, 600, 31}, kHeaderTop, kHeaderBottom);
  p.FillRect({0, 31, 600, 1}, Hex(0x15120F));
  p.FillRect({0, 32, 600, 1}, Hex(0x4A4139), 0.6);

  // The top row's buttons sit in one groove; the version text in a small well.
  p.Well(Box{L::kPreset.X, L::kPreset.Y, L::kReset.Right() - L::kPreset.X, L::kPreset.H}.Grown(2), kWell);
  p.Well(L::kVersion.Grown(1), kReadoutWell);

  // The product and maker names, centred in the free part of the row.
  const Font title{18, true}, maker{9, false};
  const std::string name = "Talvern", by = "Kestrune";
  const double gap = 8, total = p.TextWidth(name, title) + gap + p.TextWidth(by, maker);
  const double left = L::kTitle.X + (L::kTitle.W - total) / 2, baseline = 25;
  p.Text(left + 1, baseline + 1, name, title, Hex(0x0E0C0A), Align::Left, 0.8, true);
  p.Text(left, baseline, name, title, kTitle);
  p.Text(left + p.TextWidth(name, title) + gap, baseline, by, maker, kCaptionDim);

  // The help spot: a small ring with a question mark.
  const double cx = L::kHelpSpot.X + L::kHelpSpot.W / 2, cy = L::kHelpSpot.Y + L::kHelpSpot.H / 2;
  cairo_new_path(p.Cr());
  cairo_arc(p.Cr(), cx, cy, 6, 0, 2 * kPi);
  p.SetColour(kCaptionDim, 0.7);
  cairo_set_line_width(p.Cr(), 1);
  cairo_stroke(p.Cr());
  p.TextIn({cx - 5, cy - 6, 10, 12}, "?", Font{9, true}, kCaptionDim, Align::Centre);
}

void Screen(Painter& p) {
  // One sunken screen from the second row to the envelope selector.
  p.Well({4, 34, 592, 345}, kBezel, 5);

  // Second row: the knob-mode button alone, the curve tools in one groove,
  // the readout in a darker well.
  p.Well(L::kKnobButton.Grown(1), kWell);
  CaptionLeftOf(p, L::kOverlay, L::kOverlayCaption.X, "Overlay");
  p.Well(Box{L::kOverlay.X, L::kOverlay.Y, L::kCurveReset.Right() - L::kOverlay.X, L::kOverlay.H}.Grown(1), kWell);
  p.Well(L::kReadout.Grown(1), kReadoutWell);

  // The display, framed, and its three axis strips as light scales (the
  // strips draw their numbers in black).
  p.FillRect(L::kDisplay.Grown(1), Hex(0x0C0A09));
  p.FillRect(L::kDisplay, kDisplay);
  for (const Box& strip : {L::kAxisBottom, L::kAxisLeft, L::kAxisRight}) p.Well(strip, kScale, 2);

  // The envelope selector in a groove.
  p.Well(L::kSelector.Grown(2), kWell);
}

void LowerPanels(Painter& p) {
  const Box left{6, 381, 340, 94}, knobs{350, 381, 166, 94}, meters{520, 381, 74, 94};
  for (const Box& b : {left, knobs, meters}) p.Panel(b, kPanelTop, kPanelBottom);

  // Lower left and lower middle groups, a thin groove between them.
  CaptionLeftOf(p, L::kDisplayMode, 14, "Display");
  CaptionLeftOf(p, L::kMidSide, 14, "M/S");
  CaptionLeftOf(p, L::kCurveMode, 14, "Curve");
  CaptionLeftOf(p, L::kFluffy, 175, "Fluffy");
  CaptionLeftOf(p, L::kDetector, 175, "Detector");
  CaptionLeftOf(p, L::kWeighting, 175, "Weighting");
  p.FillRect({174, 388, 1, 58}, Hex(0x1A1714), 0.9);
  p.FillRect({175, 388, 1, 58}, Hex(0x5A5046), 0.5);

  // Processing order: caption, the four slots in a groove with arrows between.
  CaptionLeftOf(p, L::kOrder[0], 14, "Order");
  for (int i = 0; i < 4; ++i) p.Well(L::kOrder[i].Grown(1), kWell, 2);
  for (int i = 0; i < 3; ++i) {
    const double x0 = L::kOrder[i].Right(), x1 = L::kOrder[i + 1].X;
    p.Chevron((x0 + x1) / 2 + 1, L::kOrder[i].Y + L::kOrder[i].H / 2, 7, kCaptionDim);
  }

  // The two knobs: caption above, a recess behind, a value well below.
  struct Knob {
    const Box& At;
    const Box& Value;
    const char* Caption;
  };
  for (const Knob& k :
       {Knob{L::kSlopeKnob, L::kSlopeValue, "Slope"}, Knob{L::kOutputKnob, L::kOutputValue, "Output"}}) {
    const double cx = k.At.X + k.At.W / 2, cy = k.At.Y + k.At.H / 2;
    p.TextIn({k.At.X - 10, 386, k.At.W + 20, 12}, k.Caption, kCaptionFont, kCaption, Align::Centre);
    cairo_pattern_t* recess = cairo_pattern_create_radial(cx, cy, 18, cx, cy, 25);
    cairo_pattern_add_color_stop_rgba(recess, 0, 0, 0, 0, 0.35);
    cairo_pattern_add_color_stop_rgba(recess, 1, 0, 0, 0, 0);
    cairo_new_path(p.Cr());
    cairo_arc(p.Cr(), cx, cy, 25, 0, 2 * kPi);
    cairo_set_source(p.Cr(), recess);
    cairo_fill(p.Cr());
    cairo_pattern_destroy(recess);
    p.Well(k.Value, kReadoutWell, 2);
  }

  // Clip lamp in a bezel with its caption at the left; the RMS difference
  // readout in a well with its caption above.
  CaptionLeftOf(p, L::kClip, 524, "Clip");
  p.Well(L::kClip.Grown(2), Hex(0x0A0908), 3);
  p.TextIn({L::kRmsDiff.X - 6, 428, L::kRmsDiff.W + 12, 12}, "RMS diff", kCaptionFont, kCaption, Align::Centre);
  p.Well(L::kRmsDiff.Grown(1), kReadoutWell, 2);
}

}  // namespace

void PaintEditorBackground(Painter& p) {
  Body(p, 0);
  Header(p);
  Screen(p);
  LowerPanels(p);
}

SkinPicture DrawBackground(const Fonts& fonts) {
  Painter p(L::kEditorWidth, L::kEditorHeight, fonts);
  PaintEditorBackground(p);
  p.CheckContrast("Background");
  return {"Background", p.Width(), p.Height(), 92, false, p.Flattened(kBodyBottom)};
}

SkinPicture DrawKnobModeImage(const Fonts& fonts) {
  namespace K = L::knobmode;
  Painter p(K::kWidth, K::kHeight, fonts);
  Body(p, 32);
  p.Well(K::kGfxButton.Grown(1), kWell);

  const double left = K::kColumnLeft[0] - 4, right = K::kColumnLeft[L::kEnvelopes - 1] + K::kKnobSize + 4;
  // Column headings in a band at the top.
  p.Well({left, K::kHeadingTop - 3, right - left, K::kHeadingHeight + 3}, kBezel, 3);
  for (int c = 0; c < L::kEnvelopes; ++c)
    p.TextIn({K::kColumnLeft[c] - 4, K::kHeadingTop, K::kKnobSize + 8, K::kHeadingHeight}, L::kEnvelopeNames[c],
             kHeadingFont, kCaption, Align::Centre);

  // One panel per row. The form puts each row's caption (the end of the
  // curves it edits) at its left; below it, that end's frequency, as the
  // display's scale names it: the top row edits the right end of every
  // curve (20 kHz), the bottom row the left end (25 Hz).
  for (int r = 0; r < 3; ++r) {
    const double top = K::kRowTop[r];
    p.Panel({left, top - 4, right - left, K::kKnobSize + 16 + 8}, kPanelTop, kPanelBottom);
    p.TextIn({0, top + K::kCaptionTop + K::kCaptionHeight, K::kCaptionWidth, 12}, K::kRowFrequency[r], kCaptionFont,
             kCaptionDim, Align::Right);
    for (int c = 0; c < L::kEnvelopes; ++c) {
      const double cx = K::kColumnLeft[c] + K::kKnobSize / 2, cy = top + K::kKnobSize / 2;
      cairo_pattern_t* recess = cairo_pattern_create_radial(cx, cy, 18, cx, cy, 25);
      cairo_pattern_add_color_stop_rgba(recess, 0, 0, 0, 0, 0.35);
      cairo_pattern_add_color_stop_rgba(recess, 1, 0, 0, 0, 0);
      cairo_new_path(p.Cr());
      cairo_arc(p.Cr(), cx, cy, 25, 0, 2 * kPi);
      cairo_set_source(p.Cr(), recess);
      cairo_fill(p.Cr());
      cairo_pattern_destroy(recess);
      p.Well({K::kColumnLeft[c] - (K::kLabelWidth - K::kKnobSize) / 2, top + K::kKnobSize, K::kLabelWidth, 16},
             kReadoutWell, 2);
    }
  }
  p.TextIn(
      {0, 322, K::kWidth, 14},
      "Each column sets one curve: the top row its high end (right in the display), the bottom row its low end (left)",
      Font{9.5, false}, kCaptionDim, Align::Centre);
  p.CheckContrast("KnobModeImage");
  return {"KnobModeImage", p.Width(), p.Height(), 92, false, p.Flattened(kBodyBottom)};
}

}  // namespace skingen
