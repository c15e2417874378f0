// The built plug-in's editor on the real window system, driven as a DAW
// drives it: a top-level window of the host's own is the editor's parent, the
// editor opcodes open and close the editor in it, the host's event loop runs
// with effEditIdle, the pointer moves, clicks, drags and turns the wheel as
// the user's does, and the parent's pixels are read back from the screen.
// What the window shows is compared with the same editor rendered in this
// process by the headless window system. The window system is this build's:
// X11 on a private Xvfb, or Win32 under Wine (HostWindow.h).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "E2EFixture.h"
#include "HostWindow.h"
#include "InProcessEditor.h"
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
