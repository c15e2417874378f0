// What the editor shows, read from the headless screen of a real instance:
// the two parameter knobs draw the frame of their value over the skin at
// every position (also the sheet's last columns, on opening and after an
// automation step); every text a control can show fits its box in the font
// the editor draws with (Cairo here, GDI under Wine).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "RealEditor.h"
#include "dsp/talvern.h"
#include "editor/FrmHelp.h"
#include "editor/FrmKnobs.h"
#include "gfx/GraphicGroup.h"
#include "gfx/GraphicSwitch.h"
#include "gfx/GraphicTLScreen.h"
#include "gfx/GraphicText.h"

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
        fit.Check(sw->Name(), sw->Font(), sw->Caption(), sw->Width() - kFaceEdges);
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

}  // namespace
