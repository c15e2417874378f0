// The built plug-in's editor on the real window system, driven as a DAW
// drives it: a top-level window of the host's own is the editor's parent, the
// editor opcodes open and close the editor in it, the host's event loop runs
// with effEditIdle, the pointer moves, clicks, drags and turns the wheel as
// the user's does, and the parent's pixels are read back from the screen.
// What the window shows is compared with the same editor rendered in this
// process by the headless window system. The window system is this build's:
// X11 on a private Xvfb, or Win32 under Wine (HostWindow.h).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "E2EFixture.h"
#include "HostWindow.h"
#include "InProcessEditor.h"
#include "editor/FrmEditor.h"
#include "gfx/ButtonFace.h"
#include "state/PresetMan.h"
#include "tests/support/PumpUntil.h"

namespace e2e {
namespace {

using hostkit::HostCall;

// Screen pixel (0x00RRGGBB) of a Windows colour value (0x00BBGGRR).
constexpr uint32_t Rgb(uint32_t colorRef) {
  return ((colorRef & 0xFF) << 16) | (colorRef & 0xFF00) | ((colorRef >> 16) & 0xFF);
}

// The envelope display's own colour (its background and grid lines).
constexpr uint32_t kDisplayColour = Rgb(0x00415C69);
// A pointer position right of the host's window: nothing of the editor is hovered.
constexpr int kAwayX = kEditorW + 40, kAwayY = kEditorH / 2;

// Envelope kinds, in the selector's order.
constexpr int kThresh = 0, kRatio = 3;

std::string Hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%06X", v);
  return b;
}

class EditorOnScreen : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // The reference render and the points the gestures aim at, from the
    // editor built in this process (headless: no display involved).
    gRef = BuildReference();
    gWindow = HostWindow::Open().release();
  }
  static void TearDownTestSuite() {
    delete gWindow;
    gWindow = nullptr;
  }

  void SetUp() override {
    if (!gWindow->SkipReason().empty()) GTEST_SKIP() << gWindow->SkipReason();
    ASSERT_EQ(gWindow->Problem(), "");
    ASSERT_FALSE(gRef.Pixels.empty()) << "the in-process editor could not be built";
    W = gWindow;
    H = NewInstance();
    ASSERT_TRUE(H);
    W->SetWheelTarget(H.get());
    W->MoveMouse(kAwayX, kAwayY);  // off the editor: nothing starts hot
  }
  void TearDown() override {
    if (!W) return;
    if (H) H->Dispatch(effEditClose);
    PumpFor(20);
    W->SetWheelTarget(nullptr);
    H.reset();
  }

  VstIntPtr Open(void* parent) { return H->Dispatch(effEditOpen, 0, 0, parent); }
  VstIntPtr Open() { return Open(W->Parent()); }
  void Close() { H->Dispatch(effEditClose); }
  void HostWheel(float direction) { H->Dispatch(effVendorSpecific, kStCA, kWhee, nullptr, direction); }

  // The host's loop: its own events, then the editor's idle call.
  bool PumpUntil(const std::function<bool()>& done, int ms = testsupport::kPumpTimeoutMs) {
    return testsupport::PumpUntil(
        [this] {
          W->HostEvents();
          if (H) H->Dispatch(effEditIdle);
        },
        done, ms);
  }
  void PumpFor(int ms) {
    PumpUntil([] { return false; }, ms);
  }

  uint32_t Pixel(EditorPoint p) {
    const std::vector<uint32_t> px = W->Capture(p.X, p.Y, 1, 1);
    return px.empty() ? 0xDEADBEEF : px[0];
  }
  std::vector<uint32_t> Screenshot() { return W->Capture(0, 0, kEditorW, kEditorH); }
  bool Painted() {
    return PumpUntil([&] { return Pixel(gRef.GridSample) == kDisplayColour; });
  }
  void SaveShot(const std::string& what, const std::vector<uint32_t>& pixels) {
    SaveIfAsked(("editor-" + std::string(W->Name()) + what + ".png").c_str(), pixels);
  }
  void Click() {
    W->LeftButton(true);
    W->LeftButton(false);
  }
  // Chooses an envelope on the selector with a click, then drags the first
  // point of its (default) curve down past the display's bottom, in steps.
  void DragCurveStartToZero(int kind) {
    const EditorPoint tab = gRef.EnvelopeTab[kind], from = gRef.CurveStart[kind];
    W->MoveMouse(tab.X, tab.Y);
    PumpFor(30);
    Click();
    PumpFor(50);
    W->MoveMouse(from.X, from.Y);
    PumpFor(50);
    W->LeftButton(true);
    PumpFor(50);
    const int steps = 8, to = gRef.ZeroRow + 10;
    for (int i = 1; i <= steps; ++i) {
      W->MoveMouse(from.X, from.Y + (to - from.Y) * i / steps);
      PumpFor(30);
    }
    W->LeftButton(false);
    PumpFor(50);
  }
  std::vector<HostCall> Automation() { return H->CallsOf(audioMasterAutomate); }
  // The pointer moved on by (dx, dy) in one continuous motion, a pixel a
  // millisecond in the longer direction, with the host's idle calls every
  // 15 ms between the moves, as DAWs make them.
  void ContinuousMotion(int dx, int dy) {
    const int steps = std::max(std::abs(dx), std::abs(dy));
    auto lastIdle = std::chrono::steady_clock::now();
    for (int i = 1; i <= steps; ++i) {
      W->MoveMouseBy(dx * i / steps - dx * (i - 1) / steps, dy * i / steps - dy * (i - 1) / steps);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (std::chrono::steady_clock::now() - lastIdle >= std::chrono::milliseconds(15)) {
        W->HostEvents();
        H->Dispatch(effEditIdle);
        lastIdle = std::chrono::steady_clock::now();
      }
    }
  }
  // A press and release at a point of the editor, with the host idling around it.
  void PressAt(EditorPoint p) {
    W->MoveMouse(p.X, p.Y);
    PumpFor(30);
    Click();
    PumpFor(60);
  }
  static EditorBox Box(const std::string& name) {
    const auto it = gRef.Boxes.find(name);
    EXPECT_NE(it, gRef.Boxes.end()) << name;
    return it == gRef.Boxes.end() ? EditorBox{} : it->second;
  }
  // Whether the window comes to show what the editor built in this process shows.
  testing::AssertionResult ShowsAsRendered(const std::vector<uint32_t>& want, const std::string& shot) {
    std::vector<uint32_t> got;
    testing::AssertionResult same = testing::AssertionFailure();
    PumpUntil([&] {
      got = Screenshot();
      same = LooksLikeReference(got, want);
      return bool(same);
    });
    SaveShot(shot, got);
    return same;
  }
  // The program the host would save, read back.
  std::unique_ptr<TPresetObject> Program() {
    const std::vector<uint8_t> chunk = H->GetChunk(true);
    auto program = std::make_unique<TPresetObject>();
    EXPECT_TRUE(program->ReadChunk(chunk.data(), chunk.size()));
    return program;
  }
  std::vector<TEnvelopePoint> Curve(int kind) {
    const std::unique_ptr<TPresetObject> program = Program();
    uint32_t size = 0;
    const auto* points = static_cast<const TEnvelopePoint*>(program->GetBlock("_EnvPoints", kind, size));
    return points ? std::vector<TEnvelopePoint>(points, points + size / sizeof(TEnvelopePoint))
                  : std::vector<TEnvelopePoint>();
  }
  // The value of a point of a curve in the program the host would save.
  double CurveValue(int kind, int point) {
    const std::vector<uint8_t> chunk = H->GetChunk(true);
    TPresetObject program;
    if (!program.ReadChunk(chunk.data(), chunk.size())) return -1;
    uint32_t size = 0;
    const auto* points = static_cast<const TEnvelopePoint*>(program.GetBlock("_EnvPoints", kind, size));
    if (!points || size < (point + 1) * sizeof(TEnvelopePoint)) return -1;
    return static_cast<double>(points[point].y);
  }

  HostWindow* W = nullptr;
  std::unique_ptr<hostkit::Host> H;

  static inline HostWindow* gWindow = nullptr;
  static inline EditorReference gRef;
};

TEST_F(EditorOnScreen, OpensInTheHostWindowAndShowsWhatTheHeadlessRenderShows) {
  ERect* rect = nullptr;
  ASSERT_EQ(H->Dispatch(effEditGetRect, 0, 0, &rect), 1);
  ASSERT_NE(rect, nullptr);
  EXPECT_EQ(rect->right - rect->left, kEditorW);
  EXPECT_EQ(rect->bottom - rect->top, kEditorH);
  EXPECT_EQ(W->ChildWindows(), 0);
  ASSERT_EQ(Open(), 1);
  ASSERT_TRUE(Painted()) << "the display shows " << Hex(Pixel(gRef.GridSample));
  EXPECT_GE(W->ChildWindows(), 1) << "the editor is a child of the host's window";
  // Paints arrive in pieces (the display repaints on its own interval): the
  // window matches once everything has reached the screen.
  std::vector<uint32_t> shot;
  testing::AssertionResult same = testing::AssertionFailure();
  PumpUntil([&] {
    shot = Screenshot();
    same = LooksLikeReference(shot, gRef.Pixels);
    return bool(same);
  });
  SaveShot("", shot);
  SaveShot("-reference", gRef.Pixels);
  EXPECT_TRUE(same);
  EXPECT_EQ(Open(), 0) << "a second open is refused";
  EXPECT_TRUE(ProcessesFinite(*H));
}

// Curves edited with the real pointer reach the program the host saves, and
// its sound. The default program's ratio is 1:1, where no threshold changes
// anything: the "Ratio" curve's first point goes down first (compression at
// the low bands), then the "Thresh" curve's. The sound of the saved program
// differs from a fresh default instance's and from the program saved
// between the two drags; the program saved before them sounds like the default.
TEST_F(EditorOnScreen, CurvesDraggedWithThePointerChangeTheSavedProgramAndItsSound) {
  const std::vector<uint8_t> before = H->GetChunk(true);
  ASSERT_FALSE(before.empty());
  ASSERT_EQ(Open(), 1);
  ASSERT_TRUE(Painted());
  DragCurveStartToZero(kRatio);
  const std::vector<uint8_t> ratioOnly = H->GetChunk(true);
  EXPECT_NE(ratioOnly, before) << "the ratio drag did not reach the saved program";
  DragCurveStartToZero(kThresh);
  W->MoveMouse(kAwayX, kAwayY);
  PumpFor(100);
  const std::vector<uint32_t> shot = Screenshot();
  SaveShot("-dragged", shot);
  EXPECT_FALSE(LooksLikeReference(shot, gRef.Pixels)) << "the moved curve is not on the screen";
  const std::vector<uint8_t> after = H->GetChunk(true);
  EXPECT_NE(after, ratioOnly) << "the threshold drag did not reach the saved program";
  Close();
  EXPECT_EQ(MessageLog(), "");

  const Stereo plain = RenderWithProgram(nullptr), edited = RenderWithProgram(&after),
               middle = RenderWithProgram(&ratioOnly), saved = RenderWithProgram(&before);
  EXPECT_GT(MaxDiff(plain.L, edited.L) + MaxDiff(plain.R, edited.R), 1e-4)
      << "the edited program sounds as the default";
  EXPECT_GT(MaxDiff(middle.L, edited.L) + MaxDiff(middle.R, edited.R), 1e-4) << "the threshold changed nothing";
  EXPECT_LE(MaxUlpDiff(plain.L, saved.L), 1);
  EXPECT_LE(MaxUlpDiff(plain.R, saved.R), 1);
}

// One wheel notch over the "Output" knob is one gesture on parameter 0 for
// the host: begin, the new value, end.
TEST_F(EditorOnScreen, AWheelStepOverTheOutputKnobIsAutomationOfParameterZero) {
  ASSERT_EQ(Open(), 1);
  ASSERT_TRUE(Painted());
  const float start = H->GetParameter(0);
  W->MoveMouse(gRef.OutputKnob.X, gRef.OutputKnob.Y);
  PumpFor(50);
  H->ClearCalls();
  W->WheelNotch(1);
  ASSERT_TRUE(PumpUntil([&] { return !Automation().empty(); })) << "no automation after a wheel notch up";
  PumpFor(50);
  std::vector<VstInt32> gesture;
  for (const HostCall& c : H->Calls())
    if (c.Opcode == audioMasterAutomate || c.Opcode == audioMasterBeginEdit || c.Opcode == audioMasterEndEdit) {
      EXPECT_EQ(c.Index, 0) << "opcode " << c.Opcode;
      gesture.push_back(c.Opcode);
    }
  EXPECT_EQ(gesture, (std::vector<VstInt32>{audioMasterBeginEdit, audioMasterAutomate, audioMasterEndEdit}));
  const std::vector<HostCall> automation = Automation();
  ASSERT_EQ(automation.size(), 1u);
  EXPECT_GT(automation[0].Opt, start);
  EXPECT_FLOAT_EQ(H->GetParameter(0), automation[0].Opt);
  // A notch down takes it back.
  H->ClearCalls();
  W->WheelNotch(-1);
  ASSERT_TRUE(PumpUntil([&] { return !Automation().empty(); })) << "no automation after a wheel notch down";
  EXPECT_FLOAT_EQ(Automation().back().Opt, start);
}

// Where the display moves the pointer itself (fine mode with Alt, segment
// drags), no motion of the user's may be lost around those moves. A
// 200-pixel drag with Alt held moves the curve's first point a tenth as far
// (down: the "Thresh" curve starts at the top).
TEST_F(EditorOnScreen, AnAltDragOfTwoHundredPixelsMovesThePointTwenty) {
#if defined(_WIN32)
  // Wine takes a key that SendInput holds down back up at the next X event
  // that reports the X server's own key state (the display's pointer warp
  // makes one), so Alt cannot be held here; the segment drag and the knob
  // drag check the Win32 port around warps without a key.
  GTEST_SKIP() << "Wine drops a key held through SendInput at the display's first pointer warp";
#endif
  ASSERT_EQ(Open(), 1);
  ASSERT_TRUE(Painted());
  const EditorPoint from = gRef.CurveStart[kThresh];
  const double start = CurveValue(kThresh, 0);
  ASSERT_GE(start, 0.0);
  W->MoveMouse(from.X, from.Y);
  PumpFor(30);
  W->HoldKey(HostWindow::Key::Alt, true);
  W->LeftButton(true);
  PumpFor(30);
  ContinuousMotion(0, 200);
  PumpFor(30);
  W->LeftButton(false);
  W->HoldKey(HostWindow::Key::Alt, false);
  PumpFor(50);
  EXPECT_NEAR(start - CurveValue(kThresh, 0), 20 * gRef.ValuePixel, gRef.ValuePixel)
      << "moved " << (start - CurveValue(kThresh, 0)) / gRef.ValuePixel << " pixels";
}

// A drag on the line between two points moves both down by exactly the
// pointer's vertical distance, however far it drifts sideways.
TEST_F(EditorOnScreen, ASegmentDragWithSidewaysDriftMovesItsVerticalDistance) {
  ASSERT_EQ(Open(), 1);
  ASSERT_TRUE(Painted());
  const double start0 = CurveValue(kThresh, 0), start1 = CurveValue(kThresh, 1);
  W->MoveMouse(gRef.DisplayMiddle.X, gRef.DisplayMiddle.Y);
  PumpFor(30);
  W->LeftButton(true);
  PumpFor(30);
  ContinuousMotion(60, 100);
  PumpFor(30);
  W->LeftButton(false);
  PumpFor(50);
  EXPECT_NEAR(start0 - CurveValue(kThresh, 0), 100 * gRef.ValuePixel, 0.1 * gRef.ValuePixel)
      << "moved " << (start0 - CurveValue(kThresh, 0)) / gRef.ValuePixel << " pixels";
  EXPECT_NEAR(start1 - CurveValue(kThresh, 1), 100 * gRef.ValuePixel, 0.1 * gRef.ValuePixel);
}

// A press on each popup button opens its popup whole inside the window, as
// the editor built in this process shows it; a press on a row chooses it.
TEST_F(EditorOnScreen, PopupButtonsOpenTheirWholePopupAndARowChooses) {
  ASSERT_EQ(Open(), 1);
  ASSERT_TRUE(Painted());
  const EditorBox copy = Box("ButtonCopy"), mon = Box("ButtonMon"), preset = Box("ButtonPreset");
  // "Preset...": open, and closed again by a press elsewhere.
  PressAt(preset.Centre());
  EXPECT_TRUE(ShowsAsRendered(gRef.WithPopup["ButtonPreset"], "-preset-menu"));
  PressAt(kAwayFromControls);
  EXPECT_TRUE(ShowsAsRendered(gRef.Pixels, "-preset-menu-closed"));
  // "Copy to": the eight other curves; "Pan" takes the "Thresh" curve.
  PressAt(copy.Centre());
  EXPECT_TRUE(ShowsAsRendered(gRef.WithPopup["ButtonCopy"], "-copy-to"));
  const EditorBox copyList = Box("ButtonCopy.list");
  PressAt({copyList.X + copyList.W / 2, copyList.Y + 7 * copyList.H / 8 + copyList.H / 16});
  const std::vector<TEnvelopePoint> thresh = Curve(kThresh), pan = Curve(8);
  ASSERT_EQ(pan.size(), thresh.size());
  for (size_t i = 0; i < pan.size(); ++i) EXPECT_EQ(pan[i].y, thresh[i].y) << i;
  // "Display": four modes; "Gains".
  PressAt(mon.Centre());
  EXPECT_TRUE(ShowsAsRendered(gRef.WithPopup["ButtonMon"], "-display-modes"));
  const EditorBox monList = Box("ButtonMon.list");
  PressAt({monList.X + monList.W / 2, monList.Y + 3 * monList.H / 4 + monList.H / 8});
  EXPECT_EQ(Program()->GetInteger("_DisplayMode", 0, -1), 3);
}

// A press on a selector button steps its parameter: the host is told, and
// its own value text says what the button says.
TEST_F(EditorOnScreen, APressOnFluffyTurnsItOnForTheHostToo) {
  ASSERT_EQ(Open(), 1);
  ASSERT_TRUE(Painted());
  ASSERT_EQ(H->GetParameter(3), 0.0f);
  EXPECT_EQ(H->ParamDisplay(3), "Off");
  H->ClearCalls();
  PressAt(Box("GraphicButton1").Centre());
  ASSERT_TRUE(PumpUntil([&] { return !Automation().empty(); }));
  EXPECT_EQ(Automation().back().Index, 3);
  EXPECT_EQ(H->GetParameter(3), 1.0f);
  EXPECT_EQ(H->ParamDisplay(3), "On");
}

// A knob turns by its fast step a pixel, measured from the press point where
// it holds the pointer, without losing motion.
TEST_F(EditorOnScreen, AKnobDragTurnsItsParameterByItsStepsPerPixel) {
  ASSERT_EQ(Open(), 1);
  ASSERT_TRUE(Painted());
  const float start = H->GetParameter(0);
  W->MoveMouse(gRef.OutputKnob.X, gRef.OutputKnob.Y);
  PumpFor(30);
  W->LeftButton(true);
  PumpFor(30);
  ContinuousMotion(0, -25);
  PumpFor(30);
  W->LeftButton(false);
  PumpFor(50);
  EXPECT_NEAR(H->GetParameter(0), start + 25 * 400 / 1e6f, 1e-6f);
}

// The help's hot spot shows the help; its switches turn on a press; a press
// on its picture closes it.
TEST_F(EditorOnScreen, TheHotSpotShowsTheHelpWhoseSwitchesTurnAndWhosePictureCloses) {
  ASSERT_EQ(Open(), 1);
  ASSERT_TRUE(Painted());
  const EditorBox spot = Box("GraphicImage1"), snapping = Box("SwitchSetupSnapping");
  PressAt({spot.X + 7, spot.Y + 10});
  EXPECT_TRUE(ShowsAsRendered(gRef.WithHelp, "-help"));
  const std::vector<uint32_t> before = W->Capture(snapping.X, snapping.Y, snapping.W, snapping.H);
  PressAt(snapping.Centre());
  EXPECT_TRUE(PumpUntil([&] { return W->Capture(snapping.X, snapping.Y, snapping.W, snapping.H) != before; }))
      << "the switch does not look turned";
  PressAt(snapping.Centre());  // back as it was: the setting is the user's
  EXPECT_TRUE(PumpUntil([&] { return W->Capture(snapping.X, snapping.Y, snapping.W, snapping.H) == before; }));
  PressAt({300, 200});
  W->MoveMouse(kAwayX, kAwayY);  // off the display, whose readout would show where the pointer is
  EXPECT_TRUE(ShowsAsRendered(gRef.Pixels, "-help-closed"));
}

// A program in knob mode opens with the knobs; a knob's drag moves its point.
TEST_F(EditorOnScreen, InKnobModeAKnobDragMovesItsPoint) {
  const std::unique_ptr<TPresetObject> program = Program();
  const TEnvelopePoint three[3] = {{0.0f, 0.5f}, {0.5f, 0.5f}, {1.0f, 0.5f}};
  program->SetBlock("_EnvPoints", kThresh, three, sizeof three);
  program->SetInteger("_GraphVisible", 0, 1);
  uint32_t length = 0;
  uint8_t* chunk = program->WriteChunk(length);
  ASSERT_NE(chunk, nullptr);
  EXPECT_EQ(H->SetChunk(chunk, static_cast<VstInt32>(length), true), 1);
  FreeChunk(chunk);
  ASSERT_EQ(Open(), 1);
  const EditorBox knob = Box("KnobThreshM");
  ASSERT_TRUE(PumpUntil([&] { return Pixel(gRef.GridSample) != kDisplayColour && Pixel(knob.Centre()) != 0; }));
  PumpFor(100);
  W->MoveMouse(knob.Centre().X, knob.Centre().Y);
  PumpFor(30);
  W->LeftButton(true);
  PumpFor(30);
  ContinuousMotion(0, -10);
  PumpFor(30);
  W->LeftButton(false);
  PumpFor(50);
  EXPECT_NEAR(CurveValue(kThresh, 1), 0.5 + 10 * 1200 / 1e6, 1e-6);
  EXPECT_EQ(Program()->GetInteger("_GraphVisible", 0, -1), 1);
}

#if !defined(_WIN32)
// On a desktop without zenity or kdialog the editor asks its own question:
// the user's "Yes" on it enters knob mode.
TEST_F(EditorOnScreen, WithoutADesktopDialogProgramTheKnobQuestionIsAnsweredInTheEditor) {
  const EditorBox yes = Box("dialog.Yes");
  ASSERT_GT(yes.W, 0) << "the reference editor showed no question";
  NoDesktopDialogs none;
  ASSERT_EQ(Open(), 1);
  ASSERT_TRUE(Painted());
  // The user answers from their own hand: this thread waits in the editor's loop.
  std::atomic<bool> answered{false};
  std::thread user([&] {
    const uint32_t light = Rgb(ScaleColor(1.4, TFormEditor::kFace));
    for (int i = 0; i < 300 && !answered; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (W->CaptureFromAnyThread(yes.X, yes.Y + yes.H / 2) != light) continue;
      W->ClickFromAnyThread(yes.Centre().X, yes.Centre().Y);
      answered = true;
    }
  });
  PressAt(Box("ButtonKnobs").Centre());
  user.join();
  ASSERT_TRUE(answered) << "no question showed in the editor";
  EXPECT_TRUE(PumpUntil([&] { return Program()->GetInteger("_GraphVisible", 0, -1) == 1; }));
  EXPECT_EQ(MessageLog(), "");
}
#endif

TEST_F(EditorOnScreen, CloseAndReopenManyTimesLeavesNoWindowsAndKeepsProcessing) {
  // One cycle first: the window system may make helper windows of its own on first use.
  ASSERT_EQ(Open(), 1);
  ASSERT_TRUE(Painted());
  Close();
  const int windows = W->AllWindows();
  for (int i = 0; i < 50; ++i) {
    // The editor's window is gone: the parent shows its own colour again.
    ASSERT_TRUE(PumpUntil([&] { return Pixel(gRef.GridSample) == W->ParentColour(); }))
        << "the closed editor stays on the screen, cycle " << i;
    ASSERT_EQ(Open(), 1) << "cycle " << i;
    ASSERT_TRUE(Painted()) << "no paint after reopening, cycle " << i;
    Close();
    ASSERT_EQ(W->ChildWindows(), 0) << "child windows left behind in cycle " << i;
    ASSERT_EQ(W->AllWindows(), windows) << "windows left behind in cycle " << i;
  }
  EXPECT_TRUE(ProcessesFinite(*H));
  EXPECT_EQ(W->HostStateChanged(), "");
}

// Hosts that hand over a bad parent, or destroy theirs before closing the
// editor: no editor (or a quiet close), the process lives, a later open works.
TEST_F(EditorOnScreen, BadOrVanishingParentsAreSurvived) {
  // One cycle first: the window system may make helper windows of its own on first use.
  ASSERT_EQ(Open(), 1);
  ASSERT_TRUE(Painted());
  Close();
  PumpFor(20);
  const int windows = W->AllWindows();
  for (const HostWindow::BadParent& c : W->BadParents()) {
    EXPECT_EQ(Open(c.Handle), 0) << c.What;
    PumpFor(20);
    EXPECT_EQ(W->ChildWindows(), 0) << c.What;
    EXPECT_EQ(W->AllWindows(), windows) << "windows left behind by " << c.What;
    Close();
  }
  // The host destroys its window while the editor is open, then idles and closes.
  void* doomed = W->NewParent();
  ASSERT_NE(doomed, nullptr);
  ASSERT_EQ(Open(doomed), 1);
  PumpFor(100);
  W->DestroyParent(doomed);
  PumpFor(50);
  Close();
  PumpFor(20);
  EXPECT_EQ(W->AllWindows(), windows) << "windows left behind by a vanished parent";
  EXPECT_EQ(MessageLog(), "") << "a refused open shows nothing";
  ASSERT_EQ(Open(), 1) << "a good open after the bad ones";
  EXPECT_TRUE(Painted());
  EXPECT_TRUE(ProcessesFinite(*H));
}

TEST_F(EditorOnScreen, EditorCallsWhileClosedDoNothing) {
  auto closedCalls = [&] {
    for (int i = 0; i < 2; ++i) {
      H->Dispatch(effEditIdle);
      Close();
      HostWheel(1.0f);
      HostWheel(-1.0f);
    }
    PumpFor(20);
  };
  closedCalls();  // never opened
  ASSERT_EQ(Open(), 1);
  ASSERT_TRUE(Painted());
  Close();
  closedCalls();  // opened and closed again
  EXPECT_EQ(W->ChildWindows(), 0);
  EXPECT_TRUE(ProcessesFinite(*H));
  // Wheel steps asked for while closed are not waiting for the next editor:
  // opened under a pointer resting on the "Output" knob, nothing moves it;
  // the host's wheel call while open does.
  W->MoveMouse(gRef.OutputKnob.X, gRef.OutputKnob.Y);
  const float start = H->GetParameter(0);
  H->ClearCalls();
  HostWheel(1.0f);
  ASSERT_EQ(Open(), 1);
  ASSERT_TRUE(Painted());
  PumpFor(100);
  EXPECT_TRUE(Automation().empty());
  EXPECT_EQ(H->GetParameter(0), start);
  W->ReportHover(gRef.OutputKnob.X, gRef.OutputKnob.Y);
  PumpFor(50);
  for (int i = 0; i < 2; ++i) HostWheel(1.0f);
  EXPECT_TRUE(PumpUntil([&] { return Automation().size() == 2; })) << Automation().size() << " automation calls";
  EXPECT_GT(H->GetParameter(0), start);
}

}  // namespace
}  // namespace e2e
