// The plug-in's editor as a host opens it: a real effect instance builds its
// editor form in the headless window system, and the tests drive it with the
// mouse and the host's calls, checking what reaches the engine (and so the
// sound) and what the form shows.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RealEditor.h"
#include "dsp/envelopes.h"
#include "platform/Shell.h"
#include "platform/testing/PngWriter.h"
#include "state/PresetMan.h"

using platform::ui::HeadlessWindowSystem;

namespace {

const char* const kSettingsKey = "Software\\Kestrune\\Kestrune Talvern VST";

class EditorForm : public RealEditor {
protected:
  void Drag(std::pair<int32_t, int32_t> from, int32_t dx, int32_t dy) {
    Ws.MouseMove(from.first, from.second);
    Ws.MouseDown(0, from.first, from.second);
    Ws.MouseMove(from.first + dx / 2, from.second + dy / 2);
    Ws.MouseMove(from.first + dx, from.second + dy);
    Ws.MouseUp(0, from.first + dx, from.second + dy);
    Idle();
  }
  // One host block of a 1 kHz sine at -12 dBFS through processReplacing.
  void Process(int frames = 512) {
    std::vector<float> l(static_cast<size_t>(frames)), r(l.size()), ol(l.size()), or_(l.size());
    for (int i = 0; i < frames; ++i) {
      l[static_cast<size_t>(i)] = r[static_cast<size_t>(i)] =
          static_cast<float>(0.25 * std::sin(2 * 3.141592653589793 * 1000.0 * (FPhase + i) / 44100.0));
    }
    FPhase += frames;
    float* in[2] = {l.data(), r.data()};
    float* out[2] = {ol.data(), or_.data()};
    E->processReplacing(E, in, out, frames);
  }
  std::vector<float> Thresholds() {
    std::vector<float> t;
    for (int i = 0; i < Engine().BandCount(); ++i) t.push_back(Engine().Band(i).Threshold);
    return t;
  }
  TEnvelope Record(int kind) {
    TSyncLock lock(*Module->Lock());
    return *Engine().EnvelopeRecord(kind);
  }
  bool Shown(TCustomForm* f) { return f && f->HandleAllocated() && Ws.IsVisible(f->Handle()); }
  void Screenshot(const char* name) {
    if (const char* dir = std::getenv("KES_SCREENSHOT_DIR"); dir && *dir) {
      const std::vector<uint32_t> screen = Ws.Screen();
      std::vector<uint32_t> px(600 * 480);
      for (int32_t y = 0; y < 480; ++y)
        for (int32_t x = 0; x < 600; ++x)
          px[static_cast<size_t>(y * 600 + x)] =
              screen[static_cast<size_t>((kHostY + y) * Ws.ScreenWidth() + kHostX + x)];
      platform::testing::WritePng(std::string(dir) + "/" + name + ".png", px.data(), 600, 480);
    }
  }

private:
  int64_t FPhase = 0;
};

bool SamePoints(const TEnvelope& a, const TEnvelope& b) {
  if (a.PointCount != b.PointCount) return false;
  for (int i = 0; i < a.PointCount; ++i)
    if (a.Points[i].x != b.Points[i].x || a.Points[i].y != b.Points[i].y) return false;
  return true;
}

TEST_F(EditorForm, OpensWithTheModuleStateAndNoControlCoveringAnother) {
  Dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
  Open();
  TFormEditor& f = *Form();
  EXPECT_EQ(f.LabelVersion->Caption(), "v2.5.1");
  EXPECT_EQ(f.TLScreen->SampleRate(), 48000);  // posted at opening, handled by the first idle
  EXPECT_EQ(f.TLScreen->EnvelopeKind(), Engine().CurEnv());
  EXPECT_TRUE(SamePoints(f.TLScreen->Envelope(), Record(Engine().CurEnv())));
  // The setup page: the ten speeds in dB, the stored choice selected.
  const TStringList& speeds = f.HelpForm()->SetupButtonSpeed->Values();
  ASSERT_EQ(speeds.Count(), 10);
  EXPECT_EQ(speeds.Strings(0), "-50 dB");
  EXPECT_EQ(speeds.Strings(7), "-15 dB");
  EXPECT_EQ(speeds.Strings(8), "-5 dB");
  EXPECT_EQ(speeds.Strings(9), "-3 dB");
  EXPECT_EQ(f.HelpForm()->SetupButtonSpeed->ItemIndex(), Module->SpectrumSpeed);
  EXPECT_FALSE(Shown(f.HelpForm()));
  EXPECT_FALSE(Shown(f.KnobsForm()));
  // The help hot spot has no picture: the skin shows through it.
  TLinearBitmap& skin = Skin->Background->Bitmap();
  for (auto [x, y] : {std::pair{584, 3}, std::pair{590, 12}, std::pair{596, 21}})
    EXPECT_EQ(Ws.ScreenPixel(kHostX + x, kHostY + y) & 0xFFFFFF, skin.Bits()[y * skin.Width() + x] & 0xFFFFFF)
        << x << "," << y;
  // Every control lies on the form and none covers part of another (the axis
  // strips and readouts included), so every one of them can be seen and clicked.
  std::vector<const TControl*> controls;
  for (int i = 0; i < f.ControlCount(); ++i)
    if (f.Controls(i) != f.GraphicCanvas1) controls.push_back(f.Controls(i));
  ASSERT_GE(controls.size(), 36u);
  for (size_t i = 0; i < controls.size(); ++i) {
    const TControl* a = controls[i];
    EXPECT_TRUE(a->Left() >= 0 && a->Top() >= 0 && a->Left() + a->Width() <= 600 && a->Top() + a->Height() <= 480)
        << a->Name();
    for (size_t j = i + 1; j < controls.size(); ++j) {
      const TControl* b = controls[j];
      const bool apart = a->Left() + a->Width() <= b->Left() || b->Left() + b->Width() <= a->Left() ||
                         a->Top() + a->Height() <= b->Top() || b->Top() + b->Height() <= a->Top();
      EXPECT_TRUE(apart) << a->Name() << " overlaps " << b->Name();
    }
  }
  Screenshot("editor");
}

TEST_F(EditorForm, ChoosingAnEnvelopeMakesThePreviousOneTheOverlayWhenAutoOverlayIsOn) {
  Open();
  TFormEditor& f = *Form();
  ASSERT_TRUE(Module->AutoOverlay);
  auto item = [&](int i) { return At(f.GroupCurEnv, i * 57 + 28, 8); };
  ClickAt(item(3));  // "Ratio"
  EXPECT_EQ(Engine().CurEnv(), 3);
  EXPECT_EQ(Engine().OvrEnv(), 1);  // "Thresh", the previous current envelope
  EXPECT_EQ(f.ButtonOvrEnv->ItemIndex(), 1);
  EXPECT_EQ(f.TLScreen->EnvelopeKind(), 3);
  EXPECT_TRUE(SamePoints(f.TLScreen->Overlay(), Record(0)));
  ClickAt(item(8));  // "Pan": now "Ratio" is the overlay
  EXPECT_EQ(Engine().OvrEnv(), 4);
  // Without Auto Overlay the overlay stays.
  f.HelpForm()->Show();
  Click(f.HelpForm()->SwitchSetupAutoOverlay);
  f.HelpForm()->Hide();
  Idle();
  ASSERT_FALSE(Module->AutoOverlay);
  ClickAt(item(1));
  EXPECT_EQ(Engine().CurEnv(), 1);
  EXPECT_EQ(Engine().OvrEnv(), 4);
}

TEST_F(EditorForm, DraggingTheThresholdCurveReachesTheEngineAtTheNextBlockAndUndoBringsItBack) {
  Open();
  TFormEditor& f = *Form();
  Process();
  const std::vector<float> before = Thresholds();
  const TEnvelope original = Record(0);
  ASSERT_EQ(f.TLScreen->EnvelopeKind(), 0);
  ASSERT_FALSE(f.ButtonUndo->Enabled() && f.UndoAvailable());
  // The curve's first point, dragged 60 pixels down.
  const auto p0 =
      At(f.TLScreen, f.TLScreen->PositionToColumn(original.Points[0].x), f.TLScreen->ValueToRow(original.Points[0].y));
  Drag(p0, 0, 60);
  const TEnvelope edited = Record(0);
  ASSERT_FALSE(SamePoints(edited, original));
  EXPECT_LT(edited.Points[0].y, original.Points[0].y);
  EXPECT_EQ(Thresholds(), before);  // nothing changes inside a block
  Process();
  const std::vector<float> after = Thresholds();
  EXPECT_NE(after[0], before[0]);  // the lowest band follows the moved point
  // Undo became available through the form's message; it restores the curve and the sound.
  EXPECT_TRUE(f.UndoAvailable());
  EXPECT_TRUE(f.ButtonUndo->Enabled());
  Click(f.ButtonUndo);
  EXPECT_TRUE(SamePoints(Record(0), original));
  Process();
  EXPECT_EQ(Thresholds(), before);
  EXPECT_TRUE(f.RedoAvailable());
  Click(f.ButtonRedo);
  EXPECT_TRUE(SamePoints(Record(0), edited));
}

TEST_F(EditorForm, UndoAndRedoButtonsFollowTheDisplayOnlyThroughTheFormsMessage) {
  Open();
  TFormEditor& f = *Form();
  const bool undo = f.ButtonUndo->Enabled(), redo = f.ButtonRedo->Enabled();
  f.TLScreen->OnSetUndoRedo(!undo, !redo);
  EXPECT_EQ(f.ButtonUndo->Enabled(), undo);
  EXPECT_EQ(f.ButtonRedo->Enabled(), redo);
  Idle();
  EXPECT_EQ(f.ButtonUndo->Enabled(), !undo);
  EXPECT_EQ(f.ButtonRedo->Enabled(), !redo);
}

TEST_F(EditorForm, ReadoutMessagesShowTheirValues) {
  Open();
  TFormEditor& f = *Form();
  const struct {
    intptr_t Thousandths;
    const char* Text;
  } rms[] = {{-1234, "-1.2"}, {95999, "96.0"}, {96000, "n/a"}, {-96000, "n/a"}, {0, "0.0"}, {2500, "2.5"}};
  for (const auto& c : rms) {
    f.PostToHelper(TFormEditor::kMsgRmsDifference, c.Thousandths);
    Idle();
    EXPECT_EQ(f.LabelRMSDiff->Caption(), c.Text) << c.Thousandths;
  }
  f.PostToHelper(TFormEditor::kMsgClearRms, 0);
  Idle();
  EXPECT_EQ(f.LabelRMSDiff->Caption(), "");
  for (intptr_t v : {1, 2, -1}) {
    f.PostToHelper(TFormEditor::kMsgClip, v);
    Idle();
    EXPECT_EQ(f.ClipButton->Color(), TFormEditor::kClipLit) << v;
  }
  f.PostToHelper(TFormEditor::kMsgClip, 0);
  Idle();
  EXPECT_EQ(f.ClipButton->Color(), TFormEditor::kFace);
  // Clicks on the readouts ask the audio side to restart them.
  Click(f.ClipButton);
  Click(f.LabelRMSDiff);
  Process();  // taken over without harm
}

TEST_F(EditorForm, KnobModeIsConfirmedFirstAndItsKnobsEditTheirPoints) {
  Open();
  TFormEditor& f = *Form();
  TFormKnobs& k = *f.KnobsForm();
  // Not in knob mode: the knobs are not bound.
  for (int e = 0; e < 9; ++e)
    for (int p = 0; p < 3; ++p) EXPECT_FALSE(k.Knob(e, p)->OnGetParamRange()) << e << p;
  // A curve with five points, so the conversion shows.
  TEnvelope thresh = Record(0);
  thresh.PointCount = 5;
  const float ys[5] = {0.9f, 0.2f, 0.7f, 0.4f, 0.6f};
  for (int i = 0; i < 5; ++i) thresh.Points[i] = {i / 4.0f, ys[i]};
  Engine().StoreEnvelope(0, thresh);

  Boxes.QueueAnswer(platform::MB_ANSWER_NO);
  Click(f.ButtonKnobs);
  ASSERT_EQ(Boxes.Boxes().size(), 1u);
  EXPECT_EQ(Boxes.Boxes()[0].Caption, "Entering knob mode");
  EXPECT_EQ(Boxes.Boxes()[0].Buttons, platform::MB_BUTTONS_YESNO);
  EXPECT_EQ(Boxes.Boxes()[0].Text, kKnobModeQuestion);
  EXPECT_EQ(Boxes.Boxes()[0].Text.find('\n'), std::string::npos);
  EXPECT_FALSE(Shown(&k));
  EXPECT_EQ(Engine().GraphVisible(), 0);
  EXPECT_EQ(Record(0).PointCount, 5);

  Boxes.QueueAnswer(platform::MB_ANSWER_YES);
  Click(f.ButtonKnobs);
  EXPECT_TRUE(Shown(&k));
  EXPECT_EQ(Engine().GraphVisible(), 1);
  for (int e = 0; e < 9; ++e) EXPECT_EQ(Record(e).PointCount, 3) << e;
  EXPECT_FLOAT_EQ(Record(0).Points[0].y, 0.9f);
  EXPECT_FLOAT_EQ(Record(0).Points[2].y, 0.6f);
  // Knobs show their point's level (Pan inverted), labels its text.
  EXPECT_EQ(k.Knob(0, 0)->Value(), 900000);
  EXPECT_EQ(k.Knob(0, 2)->Value(), 600000);
  const TEnvelope pan = Record(8);
  EXPECT_EQ(k.Knob(8, 1)->Value(),
            static_cast<int32_t>(std::nearbyint((1.0 - static_cast<double>(pan.Points[1].y)) * 1000000)));
  for (int e = 0; e < 9; ++e)
    for (int p = 0; p < 3; ++p) {
      std::string text;
      TTalvern::FormatEnvelopeValue(e, true, Record(e).Points[p].y, text);
      EXPECT_EQ(k.LabelOfTag(e * 10 + p)->Caption(), text) << e << p;
    }

  // Dragging the "Thresh" low knob up raises that point; the band thresholds follow at the next block.
  Process();
  const std::vector<float> before = Thresholds();
  TGraphicKnob* low = k.Knob(0, 2);
  Drag(At(low, 24, 24, 32), 0, -20);
  const float raised = Record(0).Points[2].y;
  EXPECT_GT(raised, 0.6f);
  EXPECT_FLOAT_EQ(raised, static_cast<float>(low->Value() / 1000000.0));
  std::string text;
  TTalvern::FormatEnvelopeValue(0, true, raised, text);
  EXPECT_EQ(k.LabelOfTag(2)->Caption(), text);
  Process();
  EXPECT_NE(Thresholds().back(), before.back());
  // The edited envelope is the current one: the display shows it after the drag.
  EXPECT_TRUE(SamePoints(f.TLScreen->Envelope(), Record(0)));
  // Pan runs the other way: up moves the point down.
  const float panMid = Record(8).Points[1].y;
  Drag(At(k.Knob(8, 1), 24, 24, 32), 0, -20);
  EXPECT_LT(Record(8).Points[1].y, panMid);

  // "Gfx" goes back to the graphic view.
  Click(k.ButtonGraph, 32);
  EXPECT_FALSE(Shown(&k));
  EXPECT_EQ(Engine().GraphVisible(), 0);
  Screenshot("editor-after-knobs");
}

TEST_F(EditorForm, TheKnobsFormShowsAndHidesByItsMessagesAlone) {
  Open();
  TFormKnobs& k = *Form()->KnobsForm();
  k.OnGraphMode.Unbind();
  for (int i = 0; i < 2; ++i) {
    const int paints = Ws.PaintCount(k.Handle());
    k.PostToHelper(TFormKnobs::kMsgShow, 0);
    Idle(2);
    EXPECT_TRUE(Shown(&k));
    EXPECT_GT(Ws.PaintCount(k.Handle()), paints);  // repainted each time
  }
  Screenshot("knobs");
  k.PostToHelper(TFormKnobs::kMsgHide, 0);
  Idle();
  EXPECT_FALSE(Shown(&k));
  k.PostToHelper(TFormKnobs::kMsgShow, 0);
  Idle();
  Click(k.ButtonGraph, 32);  // hides even with nothing bound
  EXPECT_FALSE(Shown(&k));
}

TEST_F(EditorForm, AProgramFromTheHostRefreshesEveryControl) {
  Open();
  TFormEditor& f = *Form();
  // A program with everything away from the defaults, in knob mode.
  {
    TSyncLock lock(*Module->Lock());
    Engine().SetCurEnv(5);
    Engine().SetOvrEnv(3);
    Engine().SetDisplayMode(2);
    Engine().SetWeighting(3);
    Engine().SetOrdering(0, scPan);
    Engine().SetOrdering(1, scOff);
    Engine().SetOrdering(2, scComp);
    Engine().SetOrdering(3, scOff);
    Engine().SetGraphVisible(1);
    Engine().SimplifyForKnobs();
  }
  E->setParameter(E, 3, 1.0f);  // "Fluffy" on
  void* chunk = nullptr;
  const VstIntPtr size = Dispatch(effGetChunk, 1, 0, &chunk);
  ASSERT_GT(size, 0);
  const std::vector<uint8_t> program(static_cast<uint8_t*>(chunk), static_cast<uint8_t*>(chunk) + size);
  // Another program, then the host loads this one.
  Dispatch(effSetProgram, 0, 1);
  Idle(2);
  ASSERT_EQ(Engine().GraphVisible(), 0);
  ASSERT_FALSE(Shown(f.KnobsForm()));
  Dispatch(effSetChunk, 1, static_cast<VstIntPtr>(program.size()), const_cast<uint8_t*>(program.data()));
  Idle(2);
  EXPECT_EQ(f.GroupCurEnv->ItemIndex(), 5);
  EXPECT_EQ(f.ButtonOvrEnv->ItemIndex(), 3);
  EXPECT_EQ(f.ButtonMon->ItemIndex(), 2);
  EXPECT_EQ(f.TLScreen->DisplayMode(), 2);
  EXPECT_EQ(f.ButtonWeighting->ItemIndex(), 3);
  EXPECT_EQ(f.ButtonWeighting->Color(), 0x008BB49Bu);
  const int32_t order[4] = {scPan, scOff, scComp, scOff};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(f.OrderButton(i)->ItemIndex(), order[i] + 1) << i;
    EXPECT_EQ(f.OrderButton(i)->Color(), order[i] == scOff ? TFormEditor::kFace : 0x00957BC4u) << i;
  }
  EXPECT_EQ(f.TLScreen->EnvelopeKind(), 5);
  EXPECT_TRUE(SamePoints(f.TLScreen->Envelope(), Record(5)));
  EXPECT_TRUE(SamePoints(f.TLScreen->Overlay(), Record(2)));
  EXPECT_TRUE(Shown(f.KnobsForm()));
  EXPECT_TRUE(f.KnobsForm()->Knob(0, 0)->OnGetParamRange());
  EXPECT_EQ(f.GraphicButton1->ItemIndex(), 1);  // "Fluffy" follows its parameter
}

TEST_F(EditorForm, TheHelpOverlayKeepsItsSettingsAndClosesOnlyFromItsPicture) {
  RecordingOpener opener;
  Open();
  TFormEditor& f = *Form();
  TFormHelp& h = *f.HelpForm();
  ClickAt(At(f.GraphicImage1, 7, 10));  // the hot spot in the top right corner
  ASSERT_TRUE(Shown(&h));
  Screenshot("help");
  const bool snapping = Module->Snapping;
  Click(h.SwitchSetupSnapping);
  EXPECT_TRUE(Shown(&h));  // a press on a setup control leaves the overlay up
  EXPECT_EQ(Module->Snapping, !snapping);
  EXPECT_EQ(f.TLScreen->SnapToBands, !snapping);
  uint32_t type = 0;
  std::string stored;
  ASSERT_TRUE(Reg.Get(kSettingsKey, "Snapping", type, stored));
  EXPECT_EQ(stored.substr(0, 1), snapping ? "0" : "1");
  Click(h.SwitchSetupPreOutGain);
  EXPECT_NE(Module->PreOutGain, true);
  // "Help" without a document set does nothing; with one, the document is opened.
  Click(h.ButtonHelp);
  EXPECT_TRUE(opener.Opened.empty());
  Reg.PutString(kSettingsKey, "HelpIndex", "/usr/share/doc/talvern/index.html");
  Click(h.ButtonHelp);
  ASSERT_EQ(opener.Opened.size(), 1u);
  EXPECT_EQ(opener.Opened[0], "/usr/share/doc/talvern/index.html");
  EXPECT_TRUE(Shown(&h));
  // The picture itself closes it.
  ClickAt(At(&h, 100, 100));
  EXPECT_FALSE(Shown(&h));
  EXPECT_TRUE(Boxes.Boxes().empty());
}

TEST_F(EditorForm, SettingsThatCannotBeStoredStillWorkWhileLoaded) {
  Reg.FailWrites = true;
  Open();
  TFormHelp& h = *Form()->HelpForm();
  h.Show();
  Idle();
  const bool autoOverlay = Module->AutoOverlay;
  Click(h.SwitchSetupAutoOverlay);
  EXPECT_EQ(Module->AutoOverlay, !autoOverlay);
  EXPECT_EQ(h.SwitchSetupAutoOverlay->Checked(), !autoOverlay);
  EXPECT_FALSE(Reg.Has(kSettingsKey, "AutoOverlay"));
  EXPECT_LE(Boxes.Boxes().size(), 1u);
}

TEST_F(EditorForm, TheSpectrumOfTheAudioReachesTheDisplayThroughPostedMessages) {
  Open();
  TFormEditor& f = *Form();
  const int paints = Ws.PaintCount(f.Handle());
  for (int i = 0; i < 44100 / 512; ++i) Process();  // one second
  Idle(3);
  // The 1 kHz tone sits in band 17 (25 * 800^(17/31) = 993 Hz): the loudest shown.
  const double* level = f.TLScreen->SpectrumLevel;
  EXPECT_EQ(std::max_element(level, level + TGraphicTLScreen::kBands) - level, 17);
  EXPECT_GT(Ws.PaintCount(f.Handle()), paints);
  EXPECT_NE(f.LabelRMSDiff->Caption(), "");
  Screenshot("editor-spectrum");
}

TEST_F(EditorForm, WhileAudioPlaysTheSpectrumKeepsUpdatingAndOnlyWhatChangedIsRepainted) {
  Open();
  TFormEditor& f = *Form();
  TGraphicCanvas& canvas = *f.GraphicCanvas1;
  Idle(5);
  const int paints0 = canvas.PaintCount();
  const int64_t pixels0 = canvas.PaintedPixels();
  // A minute of audio in host blocks of 512, the editor idling after each (about 23 ms).
  constexpr int kSeconds = 60;
  const int blocks = kSeconds * 44100 / 512;
  for (int i = 0; i < blocks; ++i) {
    Process();
    Ws.Advance(12);
    Dispatch(effEditIdle);
    Ws.Advance(11);
    Dispatch(effEditIdle);
  }
  const int paints = canvas.PaintCount() - paints0;
  const int64_t pixels = canvas.PaintedPixels() - pixels0;
  RecordProperty("paints", paints);
  RecordProperty("pixels_per_paint", std::to_string(pixels / std::max(paints, 1)));
  // The analysis runs 15 times a second: the display follows every update.
  EXPECT_GE(paints, kSeconds * 15 * 9 / 10);
  EXPECT_LE(paints, kSeconds * 21);  // never more often than the 50 ms refresh
  // What changes is the display and the two readouts, not the whole form.
  const int64_t display = int64_t{512} * 286, readouts = 37 * 15 + 13 * 13;
  EXPECT_LE(pixels / paints, display + readouts + 2 * 512 * 16) << "pixels per paint";
  EXPECT_LT(pixels / paints, int64_t{600} * 480 * 2 / 3);
  // Nothing plays: nothing is repainted.
  const int still = canvas.PaintCount();
  Idle(100);
  EXPECT_EQ(canvas.PaintCount(), still);
}

TEST_F(EditorForm, ClosingDetachesTheEditorSoLaterProgramsAndAudioTouchNoWindow) {
  const size_t windows = Ws.WindowCount();
  for (int round = 0; round < 3; ++round) {
    Open();
    Process();
    Dispatch(effEditClose);
    EXPECT_EQ(Module->EditorLink(), nullptr);
    EXPECT_EQ(Ws.WindowCount(), windows);
    // A program load and a second of audio with the editor closed post nothing.
    const uint64_t posted = Ws.PostedCount();
    Dispatch(effSetProgram, 0, 3 + round);
    for (int i = 0; i < 44100 / 3000 + 1; ++i) Process(3000);
    EXPECT_EQ(Ws.PostedCount(), posted);
    Idle(2);
    EXPECT_EQ(Ws.WindowCount(), windows);
  }
}

TEST_F(EditorForm, TwoInstancesShareTheSkinAndTheHostMayDestroyAnEffectWithItsEditorOpen) {
  const size_t windows = Ws.WindowCount();
  Open();
  const size_t withOne = Ws.WindowCount();
  // A second instance with its own host window, both editors open at once.
  const platform::ui::Handle host2 = Ws.CreateHostWindow({700, 30, 1299, 509});
  AEffect* e2 = testsupport::NewPlugin().E;
  ASSERT_EQ(e2->dispatcher(e2, effEditOpen, 0, 0, reinterpret_cast<void*>(host2), 0), 1);
  Ws.Advance(20);
  e2->dispatcher(e2, effEditIdle, 0, 0, nullptr, 0);
  Idle(2);
  // Both show the same skin: the same pixel at the same place of each editor.
  EXPECT_EQ(Ws.ScreenPixel(kHostX + 300, kHostY + 470), Ws.ScreenPixel(700 + 300, 30 + 470));
  // The host destroys the second effect without closing its editor first:
  // its editor's windows go with it, before the host's window does.
  e2->dispatcher(e2, effClose, 0, 0, nullptr, 0);
  EXPECT_EQ(Ws.WindowCount(), withOne + 1);  // the first editor and the second host window
  Ws.DestroyWindow(host2);
  Process();
  Idle(2);
  EXPECT_EQ(Ws.WindowCount(), withOne);
  // The first editor keeps working.
  ClickAt(At(Form()->GroupCurEnv, 2 * 57 + 28, 8));
  EXPECT_EQ(Engine().CurEnv(), 2);
  // And this one goes the same way: no close before the effect is destroyed.
  Dispatch(effClose);
  E = nullptr;
  EXPECT_EQ(Ws.WindowCount(), windows);
}

TEST_F(EditorForm, OpenAndCloseWhileOtherThreadsChangeProgramsChunksAndParameters) {
  void* chunk = nullptr;
  const VstIntPtr size = Dispatch(effGetChunk, 1, 0, &chunk);
  ASSERT_GT(size, 0);
  const std::vector<uint8_t> program(static_cast<uint8_t*>(chunk), static_cast<uint8_t*>(chunk) + size);
  std::atomic<bool> stop{false};
  std::thread audio([&] {
    while (!stop) Process(256);
  });
  std::thread automation([&] {
    for (int i = 0; !stop; ++i) {
      E->setParameter(E, i % 9, static_cast<float>(i % 11) / 10.0f);
      if (i % 7 == 0)
        E->dispatcher(E, effSetChunk, 1, static_cast<VstIntPtr>(program.size()), const_cast<uint8_t*>(program.data()),
                      0);
      if (i % 13 == 0) E->dispatcher(E, effSetProgram, 0, i % kProgramCount, nullptr, 0);
      std::this_thread::yield();
    }
  });
  for (int round = 0; round < 20; ++round) {
    ASSERT_EQ(Dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(Host)), 1);
    Idle(3);
    Dispatch(effEditClose);
    Idle(1);
  }
  stop = true;
  audio.join();
  automation.join();
  EXPECT_EQ(Module->EditorLink(), nullptr);
}

TEST_F(EditorForm, ADamagedKnobModeProgramOpensSanely) {
  {
    TSyncLock lock(*Module->Lock());
    Engine().SetGraphVisible(1);
    TEnvelope e = Record(4);
    e.PointCount = 1;  // knob mode, but fewer points than knobs
    Engine().StoreEnvelope(4, e);
  }
  Open();
  TFormKnobs& k = *Form()->KnobsForm();
  Idle(2);
  EXPECT_TRUE(Shown(&k));
  for (int p = 0; p < 3; ++p) {
    TGraphicKnob* knob = k.Knob(4, p);
    Drag(At(knob, 24, 24, 32), 0, -10);
    EXPECT_FALSE(k.LabelOfTag(40 + p)->Caption().empty());
  }
  EXPECT_LE(Record(4).PointCount, 3);
}

// A program from a file whose knob-mode flag is neither 0 nor 1 and whose
// curves hold points out of range, out of order, NaN or infinite.
TEST_F(EditorForm, AStoredProgramWithADamagedKnobFlagAndCurvesOpensSanely) {
  void* chunk = nullptr;
  const VstIntPtr size = Dispatch(effGetChunk, 1, 0, &chunk);
  ASSERT_GT(size, 0);
  TPresetObject program;
  ASSERT_TRUE(program.ReadChunk(chunk, static_cast<size_t>(size)));
  program.SetInteger("_GraphVisible", 0, -7);
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const TEnvelopePoint bad[7] = {{0.9f, nan},   {0.1f, 2.0f}, {-3.0f, 0.5f}, {0.5f, -1.0f},
                                 {1e30f, 0.3f}, {0.5f, 0.5f}, {inf, -inf}};
  program.SetBlock("_EnvPoints", 4, bad, sizeof bad);
  program.SetBlock("_EnvPoints", 8, "abc", 3);  // not even one whole point
  program.SetInteger("_CurEnv", 0, 4);
  uint32_t length = 0;
  uint8_t* damaged = program.WriteChunk(length);
  ASSERT_NE(damaged, nullptr);
  Dispatch(effSetChunk, 1, static_cast<VstIntPtr>(length), damaged);
  FreeChunk(damaged);

  Open();
  TFormEditor& f = *Form();
  TFormKnobs& k = *f.KnobsForm();
  Idle(2);
  EXPECT_EQ(Engine().GraphVisible(), 1);  // any flag but 0 means knob mode
  EXPECT_TRUE(Shown(&k));
  auto inRange = [](const TEnvelope& e) {
    for (int i = 0; i < e.PointCount; ++i)
      if (!(e.Points[i].x >= 0 && e.Points[i].x <= 1 && e.Points[i].y >= 0 && e.Points[i].y <= 1)) return false;
    return e.PointCount >= 0 && e.PointCount <= 32;
  };
  EXPECT_TRUE(inRange(f.TLScreen->Envelope()));
  for (int e = 0; e < 9; ++e)
    for (int p = 0; p < 3; ++p) {
      const int32_t v = k.Knob(e, p)->Value();
      EXPECT_TRUE(v >= 0 && v <= 1000000) << e << p << ": " << v;
      const std::string text = k.LabelOfTag(e * 10 + p)->Caption();
      EXPECT_FALSE(text.empty()) << e << p;
      EXPECT_EQ(text.find("nan"), std::string::npos) << e << p << ": " << text;
      EXPECT_EQ(text.find("inf"), std::string::npos) << e << p << ": " << text;
    }
  // The knobs of the damaged curve turn, and what they store stays in range.
  for (int p = 0; p < 3; ++p) Drag(At(k.Knob(4, p), 24, 24, 32), 0, -10);
  EXPECT_TRUE(inRange(Record(4)));
  // Back in the graphic view the display shows the same sane curve.
  Click(k.ButtonGraph, 32);
  EXPECT_FALSE(Shown(&k));
  EXPECT_TRUE(SamePoints(f.TLScreen->Envelope(), Record(4)));
  EXPECT_TRUE(inRange(f.TLScreen->Envelope()));
  Process();
  EXPECT_TRUE(Boxes.Boxes().empty());
}

}  // namespace
