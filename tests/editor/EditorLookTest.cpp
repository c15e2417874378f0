// What the editor shows, read from the headless screen of a real instance:
// the two parameter knobs draw the frame of their value over the skin at
// every position (also the sheet's last columns, on opening and after an
// automation step); every text a control can show fits its box in the font
// the editor draws with (Cairo here, GDI under Wine); every text the
// controls draw has a contrast of at least 4.5:1 against what lies behind it
// on the screen, on the editor, the knob-mode view and the help page; a
// knob-mode row's caption names the end of the curves its knobs move.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "RealEditor.h"
#include "dsp/envelopes.h"
#include "dsp/talvern.h"
#include "editor/FrmHelp.h"
#include "editor/FrmKnobs.h"
#include "gfx/GraphicGroup.h"
#include "gfx/GraphicSwitch.h"
#include "gfx/GraphicTLScreen.h"
#include "gfx/GraphicText.h"
#include "platform/testing/PngWriter.h"

namespace {

constexpr int32_t kFrame = 48, kFrames = 135, kColumns = 15;

class EditorLook : public RealEditor {
protected:
  // The knob's 48 x 48 pixels as the screen shows them.
  std::vector<uint32_t> Shown(const TControl* knob) {
    const std::vector<uint32_t> screen = Ws.Screen();
    std::vector<uint32_t> px;
    for (int32_t y = 0; y < kFrame; ++y)
      for (int32_t x = 0; x < kFrame; ++x) {
        const auto [sx, sy] = At(knob, x, y);
        px.push_back(screen[static_cast<size_t>(sy * Ws.ScreenWidth() + sx)] & 0x00FFFFFFu);
      }
    return px;
  }
  // Frame k of the knob sheet blended over the editor's background at the
  // knob's place, as the toolkit blends it.
  std::vector<uint32_t> Expected(const TControl* knob, int32_t k) {
    TLinearBitmap b(kFrame, kFrame);
    const TLinearBitmap& background = Skin->Background->Bitmap();
    for (int32_t y = 0; y < kFrame; ++y)
      for (int32_t x = 0; x < kFrame; ++x)
        b.Bits()[y * kFrame + x] =
            background.Bits()[(knob->Top() + y) * background.Width() + knob->Left() + x] & 0x00FFFFFFu;
    b.AlphaBlit(Skin->KnobGray->Bitmap(), -(k % kColumns) * kFrame, -(k / kColumns) * kFrame);
    std::vector<uint32_t> px(b.Bits(), b.Bits() + kFrame * kFrame);
    for (uint32_t& p : px) p &= 0x00FFFFFFu;
    return px;
  }
  // frame when the screen shows it, else the frame that matches (or -1:
  // none does, the knob is black, half drawn or not a knob at all).
  int32_t FrameShown(const TControl* knob, int32_t frame) {
    const std::vector<uint32_t> shown = Shown(knob);
    if (shown == Expected(knob, frame)) return frame;
    for (int32_t k = 0; k < kFrames; ++k)
      if (shown == Expected(knob, k)) return k;
    return -1;
  }
};

// Normalized host value whose knob frame is k (frame = value · 134, rounded).
float ValueOfFrame(int32_t k) { return static_cast<float>(k) / (kFrames - 1); }

TEST_F(EditorLook, OutputAndSlopeKnobsShowTheFrameOfTheirValueOverTheSkin) {
  // One frame in every column of the 720-pixel sheet (the last ones lie
  // beyond the editor's 600 pixels), the two ends, and 0.55 as a host sets it.
  std::vector<std::pair<float, int32_t>> cases;  // value, frame
  for (int32_t c = 0; c < kColumns; ++c)
    cases.emplace_back(ValueOfFrame(c + kColumns * (c % 9)), c + kColumns * (c % 9));
  cases.emplace_back(1.0f, 134);
  cases.emplace_back(0.55f, 74);  // 550000 · 134 / 1000000 = 73.7
  const struct {
    const char* Name;
    int32_t Index;  // the host's parameter index
  } knobs[] = {{"GraphicKnob4", 0}, {"GraphicKnob1", 1}};
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto [value, frame] = cases[i];
    SCOPED_TRACE("value " + std::to_string(value));
    for (const auto& k : knobs) E->setParameter(E, k.Index, value);
    Open();
    for (const auto& k : knobs) {
      const auto* knob = dynamic_cast<const TControl*>(Form()->FindComponent(k.Name));
      ASSERT_NE(knob, nullptr);
      EXPECT_EQ(FrameShown(knob, frame), frame) << k.Name << " on opening";
    }
    // An automation step while open: the new frame, no trace of the old.
    const auto [next, nextFrame] = cases[(i + 5) % cases.size()];
    for (const auto& k : knobs) E->setParameter(E, k.Index, next);
    Idle(4);
    for (const auto& k : knobs) {
      const auto* knob = dynamic_cast<const TControl*>(Form()->FindComponent(k.Name));
      EXPECT_EQ(FrameShown(knob, nextFrame), nextFrame) << k.Name << " after the host set " << next;
    }
    Dispatch(effEditClose);
  }
}

// Measures texts as the controls do (the drawing surface of this platform)
// and collects every one wider than the room its box gives it.
class FitCheck {
public:
  FitCheck() : FScratch(8, 8) {}
  int32_t Width(const TFont& font, const std::string& text) {
    platform::ui::Surface* s = FScratch.Canvas();
    s->SetFont({font.Name, font.Height, font.Bold});
    return s->TextExtent(text).X;
  }
  platform::ui::Surface& Surface() { return *FScratch.Canvas(); }
  // room: the pixels the text may cover in its box.
  void Check(const std::string& where, const TFont& font, const std::string& text, int32_t room) {
    ++FChecked;
    const int32_t w = Width(font, text);
    if (w > room) FMisfits << "\n  " << where << ": \"" << text << "\" is " << w << " px, room " << room;
  }
  void Fail(const std::string& what) { FMisfits << "\n  " << what; }
  std::string Misfits() const { return FMisfits.str(); }
  int Checked() const { return FChecked; }

private:
  TLinearBitmap FScratch;
  std::ostringstream FMisfits;
  int FChecked = 0;
};

// A bevelled face keeps its one-pixel edges free of text.
constexpr int32_t kFaceEdges = 2;

TEST_F(EditorLook, EveryTextAControlCanShowFitsItsBox) {
  Open();
  TFormEditor& f = *Form();
  FitCheck fit;

  // The value texts of the two knobs over the whole range, as a host sets it.
  for (const TGraphicText* text : {f.GraphicText4, f.GraphicText1}) {
    std::set<std::string> shown;
    const int index = text == f.GraphicText4 ? 0 : 1;
    for (int i = 0; i <= 20000; ++i) {
      E->setParameter(E, index, static_cast<float>(i) / 20000);
      shown.insert(text->Text());
      if (i % 1000 == 0) Idle();
    }
    EXPECT_GT(shown.size(), 100u);
    for (const std::string& t : shown) fit.Check(text->Name(), text->Font(), t, text->Width() - 2 * text->Border());
  }
  Idle();

  // Buttons, their popups' entries (generated ones as the handler fills
  // them, at the popup's width) and the envelope selector's cells, on the
  // three forms.
  for (const TComponent* form : {static_cast<const TComponent*>(&f), static_cast<const TComponent*>(f.HelpForm()),
                                 static_cast<const TComponent*>(f.KnobsForm())})
    for (int i = 0; i < form->ComponentCount(); ++i) {
      if (auto* b = dynamic_cast<TGraphicButton*>(form->Component(i))) {
        const int32_t face = b->Width() - kFaceEdges - 2 * b->Border();
        const int32_t row = (b->PopupWidth > 0 ? b->PopupWidth : b->Width()) - kFaceEdges;
        for (int v = 0; v < b->Values().Count(); ++v) {
          fit.Check(b->Name(), b->Font(), b->Values().Strings(v), face);
          if (b->ShowPopup) fit.Check(b->Name() + " popup", b->Font(), b->Values().Strings(v), row);
        }
        if (b->GenPopup) {
          TStringList items;
          if (b->OnGenPopup.Bound()) b->OnGenPopup(b, &items);
          if (items.Count() == 0) fit.Fail(b->Name() + ": its popup has no entries");
          for (int v = 0; v < items.Count(); ++v) fit.Check(b->Name() + " popup", b->Font(), items.Strings(v), row);
        }
      } else if (auto* g = dynamic_cast<TGraphicGroup*>(form->Component(i))) {
        for (int v = 0; v < g->Values().Count(); ++v)
          fit.Check(g->Name(), g->Font(), g->Values().Strings(v), g->ItemWidth() - kFaceEdges);
      } else if (auto* sw = dynamic_cast<TGraphicSwitch*>(form->Component(i))) {
        fit.Check(sw->Name(), sw->Font(), sw->Caption(), sw->Width() - kFaceEdges - TGraphicSwitch::kLampSpace);
      }
    }

  // Labels: the version, the RMS difference at its widest and "n/a".
  fit.Check("LabelVersion", f.LabelVersion->Font(), f.LabelVersion->Caption(), f.LabelVersion->Width());
  for (const char* t : {"-95.9", "n/a"}) fit.Check("LabelRMSDiff", f.LabelRMSDiff->Font(), t, f.LabelRMSDiff->Width());

  // The knob-mode labels: each envelope's value texts over its whole range.
  for (int kind = 0; kind < TFormKnobs::kEnvelopes; ++kind) {
    std::set<std::string> texts;
    for (int i = 0; i <= 100000; ++i) {
      std::string t;
      TTalvern::FormatEnvelopeValue(kind, true, static_cast<float>(i / 100000.0), t);
      texts.insert(t);
    }
    for (int point = 0; point < TFormKnobs::kPoints; ++point) {
      const TGraphicLabel* label = f.KnobsForm()->LabelOfTag(kind * 10 + point);
      ASSERT_NE(label, nullptr);
      for (const std::string& t : texts) fit.Check(label->Name(), label->Font(), t, label->Width());
    }
  }

  // Each envelope kind chosen as a user does: the axis strips' texts inside
  // their strips with a pixel to spare, and the readout while the pointer
  // crosses the display along a row and a column.
  for (int kind = 0; kind < 9; ++kind) {
    ClickAt(At(f.GroupCurEnv, kind * f.GroupCurEnv->ItemWidth() + 28, 8));
    const std::string name = f.GroupCurEnv->Values().Strings(kind);
    for (const TGraphicTLLabel* strip : {f.GraphicTLLabel1, f.GraphicTLLabel2, f.GraphicTLLabel3})
      for (const TGraphicTLLabel::TTick& t : strip->Ticks(fit.Surface())) {
        fit.Check(strip->Name() + " (" + name + ")", strip->Font(), t.Text,
                  strip->IsHorizontal() ? strip->Width() : strip->Width() - 2);
        if (t.X < 0 || t.X + t.Extent.X > strip->Width())
          fit.Fail(strip->Name() + " (" + name + "): \"" + t.Text + "\" at " + std::to_string(t.X) + ".." +
                   std::to_string(t.X + t.Extent.X) + " leaves its strip");
      }
    std::string widestFrequency, widestValue;
    auto hover = [&](int32_t x, int32_t y) {
      const auto [sx, sy] = At(f.TLScreen, x, y);
      Ws.MouseMove(sx, sy);
      const std::string caption = f.FreqLabel->Caption();
      const size_t bar = caption.find(" | ");
      if (bar == std::string::npos) {
        fit.Fail("FreqLabel: no readout at " + std::to_string(x) + "," + std::to_string(y));
        return;
      }
      fit.Check("FreqLabel (" + name + ")", f.FreqLabel->Font(), caption, f.FreqLabel->Width());
      const std::string frequency = caption.substr(0, bar), value = caption.substr(bar + 3);
      if (fit.Width(f.FreqLabel->Font(), frequency) > fit.Width(f.FreqLabel->Font(), widestFrequency))
        widestFrequency = frequency;
      if (fit.Width(f.FreqLabel->Font(), value) > fit.Width(f.FreqLabel->Font(), widestValue)) widestValue = value;
    };
    for (int32_t x = 0; x < f.TLScreen->Width(); ++x) hover(x, f.TLScreen->Height() / 2);
    for (int32_t y = 0; y < f.TLScreen->Height(); ++y) hover(f.TLScreen->Width() / 2, y);
    // The widest frequency with the widest value, which the pointer reaches too.
    fit.Check("FreqLabel (" + name + ")", f.FreqLabel->Font(), widestFrequency + " | " + widestValue,
              f.FreqLabel->Width());
  }
  // Display mode "Gains" gives the left strip its scale of ±6 dB.
  f.TLScreen->SetDisplayMode(3);
  for (const TGraphicTLLabel::TTick& t : f.GraphicTLLabel2->Ticks(fit.Surface()))
    fit.Check("GraphicTLLabel2 (Gains)", f.GraphicTLLabel2->Font(), t.Text, f.GraphicTLLabel2->Width() - 2);

  EXPECT_GT(fit.Checked(), 2000);
  EXPECT_TRUE(fit.Misfits().empty()) << "texts wider than their boxes:" << fit.Misfits();
}

// WCAG 2 relative luminance of a pixel 0x00RRGGBB (or a Windows colour
// value with bgr true) and the contrast of two luminances.
double Luminance(uint32_t p, bool bgr = false) {
  auto lin = [](uint32_t c) {
    const double v = c / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  const uint32_t r = bgr ? p & 0xFF : (p >> 16) & 0xFF, b = bgr ? (p >> 16) & 0xFF : p & 0xFF;
  return 0.2126 * lin(r) + 0.7152 * lin((p >> 8) & 0xFF) + 0.0722 * lin(b);
}
double Contrast(double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }

// Reads texts off the screen: in a box around a text, the pixels close to
// the text's colour are its glyphs, the others what lies behind them.
class ContrastCheck {
public:
  explicit ContrastCheck(std::vector<uint32_t> screen, int32_t screenWidth)
      : FScreen(std::move(screen)), FWidth(screenWidth) {}
  // box: screen pixels left, top, right, bottom (inclusive); color: Windows colour value.
  void Check(const std::string& what, int32_t l, int32_t t, int32_t r, int32_t b, uint32_t color) {
    ++FChecked;
    const double ink = Luminance(color, true);
    std::vector<double> behind;
    int glyph = 0, all = 0;
    for (int32_t y = t; y <= b; ++y)
      for (int32_t x = l; x <= r; ++x, ++all) {
        const double c = Contrast(ink, Luminance(FScreen[static_cast<size_t>(y * FWidth + x)]));
        if (c < 2.0)
          ++glyph;
        else
          behind.push_back(c);
      }
    std::string problem;
    if (glyph < 5) {
      problem = "no glyph in the text's colour";
    } else if (behind.size() * 10 < static_cast<size_t>(all) * 4) {
      problem = "what lies behind the text has nearly its colour";
    } else {
      std::nth_element(behind.begin(), behind.begin() + static_cast<ptrdiff_t>(behind.size() / 2), behind.end());
      if (behind[behind.size() / 2] < 4.5) {
        char c[32];
        std::snprintf(c, sizeof c, "contrast %.2f:1", behind[behind.size() / 2]);
        problem = c;
      }
    }
    if (!problem.empty()) FLow << "\n  " << what << ": " << problem;
  }
  // The text a control shows in its rectangle, inset by inset pixels.
  void Control(const std::string& what, const TControl* c, int32_t screenLeft, int32_t screenTop, uint32_t color,
               int32_t inset = 0, int32_t skipLeft = 0) {
    Check(what, screenLeft + c->Left() + inset + skipLeft, screenTop + c->Top() + inset,
          screenLeft + c->Left() + c->Width() - 1 - inset, screenTop + c->Top() + c->Height() - 1 - inset, color);
  }
  std::string Low() const { return FLow.str(); }
  int Checked() const { return FChecked; }

private:
  std::vector<uint32_t> FScreen;
  int32_t FWidth;
  std::ostringstream FLow;
  int FChecked = 0;
};

TEST_F(EditorLook, EveryTextReadsAtLeastFourAndAHalfToOneAgainstWhatIsBehindIt) {
  Open();
  TFormEditor& f = *Form();
  ClickAt(At(f.GroupCurEnv, 3 * f.GroupCurEnv->ItemWidth() + 28, 8));             // "Ratio": the widest scale texts
  Ws.MouseMove(At(f.TLScreen, 300, 100).first, At(f.TLScreen, 300, 100).second);  // a readout
  Idle(3);
  FitCheck scratch;  // measures the axis strips' ticks
  const char* pictures = std::getenv("KES_LOOK_PICTURES");
  auto save = [&](const char* name) {
    if (!pictures || !*pictures) return;
    const std::vector<uint32_t> screen = Ws.Screen();
    std::vector<uint32_t> px;
    for (int32_t y = 0; y < 480; ++y)
      for (int32_t x = 0; x < 600; ++x)
        px.push_back(screen[static_cast<size_t>((kHostY + y) * Ws.ScreenWidth() + kHostX + x)]);
    platform::testing::WritePng(std::string(pictures) + "/" + name, px.data(), 600, 480);
  };
  // The controls of one form as the screen shows them; top: the form's top in the editor.
  auto checkForm = [&](ContrastCheck& check, const TComponent& form, int32_t top) {
    for (int i = 0; i < form.ComponentCount(); ++i) {
      auto* c = dynamic_cast<TControl*>(form.Component(i));
      if (!c || !c->Visible()) continue;
      const std::string name = c->Name();
      if (auto* b = dynamic_cast<TGraphicButton*>(c)) {
        if (!b->Enabled() || b->Values().Count() == 0 || b->ItemIndex() < 0 ||
            b->Values().Strings(b->ItemIndex()).empty())
          continue;  // a disabled face shows its text embossed, as unavailable
        check.Control(name, b, kHostX, kHostY + top, b->Font().Color, 1);
      } else if (auto* g = dynamic_cast<TGraphicGroup*>(c)) {
        for (int v = 0; v < g->Values().Count(); ++v)
          check.Check(name + " " + g->Values().Strings(v), kHostX + g->Left() + v * g->ItemWidth() + 1,
                      kHostY + top + g->Top() + 1, kHostX + g->Left() + (v + 1) * g->ItemWidth() - 2,
                      kHostY + top + g->Top() + g->Height() - 2, g->Font().Color);
      } else if (auto* sw = dynamic_cast<TGraphicSwitch*>(c)) {
        check.Control(name + (sw->Checked() ? " (on)" : " (off)"), sw, kHostX, kHostY + top, sw->Font().Color, 1,
                      TGraphicSwitch::kLampSpace - 1);
      } else if (auto* l = dynamic_cast<TGraphicLabel*>(c)) {
        if (!l->Caption().empty()) check.Control(name, l, kHostX, kHostY + top, l->Font().Color);
      } else if (auto* t = dynamic_cast<TGraphicText*>(c)) {
        check.Control(name, t, kHostX, kHostY + top, t->Font().Color);
      } else if (auto* strip = dynamic_cast<TGraphicTLLabel*>(c)) {
        for (const TGraphicTLLabel::TTick& tick : strip->Ticks(scratch.Surface()))
          check.Check(name + " " + tick.Text, kHostX + strip->Left() + tick.X, kHostY + top + strip->Top() + tick.Y,
                      kHostX + strip->Left() + tick.X + tick.Extent.X - 1,
                      kHostY + top + strip->Top() + tick.Y + tick.Extent.Y - 1, strip->Font().Color);
      }
    }
  };

  std::string low;
  int checked = 0;
  auto run = [&](const char* view, const TComponent& form, int32_t top) {
    ContrastCheck check(Ws.Screen(), Ws.ScreenWidth());
    checkForm(check, form, top);
    if (!check.Low().empty()) low += std::string("\n ") + view + ":" + check.Low();
    checked += check.Checked();
  };
  run("editor", f, 0);
  save("editor.png");

  // The help page, its switches off and then on, pressed as a user does.
  ClickAt(At(f.GraphicImage1, 7, 10));
  ASSERT_TRUE(f.HelpForm()->Visible());
  Idle(2);
  run("help page", *f.HelpForm(), 0);
  save("help-off.png");
  for (TGraphicSwitch* sw :
       {f.HelpForm()->SwitchSetupSnapping, f.HelpForm()->SwitchSetupAutoOverlay, f.HelpForm()->SwitchSetupPreOutGain}) {
    const bool was = sw->Checked();
    ClickAt(At(sw, 45, 9));
    EXPECT_NE(sw->Checked(), was) << sw->Name();
  }
  Idle(2);
  run("help page", *f.HelpForm(), 0);
  save("help-on.png");
  ClickAt(At(f.GraphicImage1, 7, 200));  // the page's background closes it
  ASSERT_FALSE(f.HelpForm()->Visible());

  // Knob mode, entered as a user does.
  Boxes.QueueAnswer(platform::MB_ANSWER_YES);
  ClickAt(At(f.ButtonKnobs, 17, 8));
  Idle(3);
  ASSERT_TRUE(f.KnobsForm()->Visible());
  run("knob mode", *f.KnobsForm(), f.KnobsForm()->Top());
  save("knobs.png");

  EXPECT_GT(checked, 80);
  EXPECT_TRUE(low.empty()) << "texts that do not read against what lies behind them:" << low;
}

// Each row of knob mode, pressed as a user does: a drag up on a knob of the
// row moves one end (or the middle) of that column's curve, and the caption
// at the row's left names that end as the display has it: "Low" at the left
// (25 Hz), "High" at the right (20 kHz).
TEST_F(EditorLook, KnobModeRowCaptionsNameTheEndOfTheCurveTheirKnobsMove) {
  Open();
  TFormEditor& f = *Form();
  Boxes.QueueAnswer(platform::MB_ANSWER_YES);
  ClickAt(At(f.ButtonKnobs, 17, 8));
  Idle(2);
  TFormKnobs& k = *f.KnobsForm();
  ASSERT_TRUE(k.Visible());
  const int32_t formTop = k.Top();
  std::set<std::string> captions;
  for (int column : {0, 4, 8}) {  // "Thresh", "Wet Mix", "Pan"
    for (int point = 0; point < TFormKnobs::kPoints; ++point) {
      TGraphicKnob* knob = k.Knob(column, point);
      // What the row's caption says: the label at the left of the knob's row.
      std::string caption;
      for (int i = 0; i < k.ComponentCount(); ++i) {
        auto* l = dynamic_cast<TGraphicLabel*>(k.Component(i));
        if (l && l->Left() + l->Width() <= k.Knob(0, point)->Left() && l->Top() >= knob->Top() &&
            l->Top() < knob->Top() + knob->Height())
          caption = l->Caption();
      }
      captions.insert(caption);
      std::vector<TEnvelopePoint> before;
      {
        const TEnvelope& e = *Engine().EnvelopeRecord(column);
        before.assign(e.Points, e.Points + e.PointCount);
      }
      // A drag down when the point is high, else up, from the knob's centre.
      const auto [x, y] = At(knob, 24, 24, formTop);
      const int32_t dy = before.size() == 3 && before[static_cast<size_t>(point)].y > 0.5f ? 30 : -30;
      Ws.MouseMove(x, y);
      Ws.MouseDown(0, x, y);
      Ws.MouseMove(x, y + dy / 2);
      Ws.MouseMove(x, y + dy);
      Ws.MouseUp(0, x, y + dy);
      Idle(2);
      const TEnvelope& e = *Engine().EnvelopeRecord(column);
      ASSERT_EQ(e.PointCount, 3);
      std::vector<float> moved;
      for (int i = 0; i < 3; ++i)
        if (e.Points[i].y != before[static_cast<size_t>(i)].y) moved.push_back(e.Points[i].x);
      ASSERT_EQ(moved.size(), 1u) << "column " << column << ", knob " << knob->Name();
      const char* end = moved[0] <= 0.0f ? "Low" : moved[0] >= 1.0f ? "High" : "Mid";
      EXPECT_EQ(caption, end) << knob->Name() << " moved the point at x " << moved[0];
    }
  }
  EXPECT_EQ(captions, (std::set<std::string>{"Low", "Mid", "High"}));
}

}  // namespace
