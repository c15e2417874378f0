// The editor of Talvern.clap (through the gui extension) and of Talvern.vst3
// (through its plug-in view) in a real Win32 window, as a Windows host shows
// them: a top-level window of the test's own class is the parent, the test
// runs the thread's message loop and the host's timers, moves the mouse and
// drags through SendInput, and reads the parent's pixels back through GDI. A
// drag on the "Output" knob must reach the host as one gesture with values.
#include "tests/support/Win32Display.h"
// After windows.h (Win32Display.h first).
#include "FormatEditor.h"

namespace formats_test {
namespace {

// The host side: its window, its message loop and the mouse, one suite at a
// time on the display. Each format's suite makes its instance and runs its
// timers.
class Win32Host : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    gRef = e2e::BuildReference();
    Turn = new testsupport::DisplayTurn;
    if (Turn->Held())
      Window = new testsupport::TopLevelWindow("KesFormatsEditorParent", kParentX, kParentY, kEditorW, kEditorH,
                                               RGB(255, 0, 255));
  }
  static void TearDownTestSuite() {
    delete Window;
    Window = nullptr;
    delete Turn;
    Turn = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(Turn && Turn->Held()) << "another test process kept the display for a minute";
    ASSERT_TRUE(Window && Window->Handle())
        << "cannot create a top-level window: the Windows lanes run the tests under xvfb-run";
    ASSERT_FALSE(gRef.Pixels.empty()) << "the in-process editor could not be built";
    Parent = Window->Handle();
    MoveTo(-40, kEditorH / 2);
  }
  void TearDown() override {
    Pump([] { return false; }, 20);
  }
  virtual void RunHostTimers() = 0;

  // The host's message loop, then its timers.
  bool Pump(const std::function<bool()>& done, int ms = testsupport::kPumpTimeoutMs) {
    return testsupport::PumpUntil(
        [&] {
          testsupport::DispatchMessages();
          RunHostTimers();
        },
        done, ms);
  }
  static uint32_t Pixel(int x, int y) { return testsupport::Pixel(Parent, x, y); }
  static void MoveTo(int x, int y) {
    const POINT p = Window->ToScreen(x, y);
    testsupport::MoveMouse(p.x, p.y);
  }
  HostInput Input() {
    return {[](int x, int y) { MoveTo(x, y); }, [](bool down) { testsupport::LeftButton(down); },
            [this](int ms) { Pump([] { return false; }, ms); }};
  }
  bool Painted() {
    return Pump([] { return Pixel(gRef.GridSample.X, gRef.GridSample.Y) == kDisplayColour; });
  }

  static inline HWND Parent = nullptr;
  static inline testsupport::TopLevelWindow* Window = nullptr;
  static inline testsupport::DisplayTurn* Turn = nullptr;
  static inline e2e::EditorReference gRef;
};

using ClapEditorWin32 = WithPlugin<Win32Host, hostkit::ClapPlugin, NewClap>;

TEST_F(ClapEditorWin32, OpensInTheHostWindowPaintsAndADragOnTheOutputKnobIsOneGestureWithValues) {
  ASSERT_TRUE(P->GuiCreate());
  EXPECT_FALSE(P->GuiCreate()) << "a second create is refused";
  ASSERT_TRUE(P->GuiSetParent(reinterpret_cast<uintptr_t>(Parent)));
  ASSERT_TRUE(Painted()) << "the display did not paint";
  ExpectDragReachesTheHost(*P, Input(), gRef.OutputKnob);
  // Destroyed while open: the editor's window goes with it.
  P->GuiDestroy();
  Pump([] { return false; }, 50);
  EXPECT_EQ(GetWindow(Parent, GW_CHILD), nullptr) << "the editor's window outlived its GUI";
}

using Vst3EditorWin32 = WithPlugin<Win32Host, hostkit::Vst3Plugin, NewVst3>;

TEST_F(Vst3EditorWin32, OpensInTheHostWindowPaintsAndADragOnTheOutputKnobIsBeginPerformEnd) {
  ASSERT_TRUE(P->CreateView());
  EXPECT_EQ(P->View()->isPlatformTypeSupported(vst3::kPlatformTypeX11EmbedWindowID), vst3::kResultFalse);
  ASSERT_EQ(P->Attach(reinterpret_cast<uintptr_t>(Parent)), vst3::kResultOk);
  EXPECT_EQ(P->Attach(reinterpret_cast<uintptr_t>(Parent)), vst3::kResultFalse) << "attached twice";
  ASSERT_TRUE(Painted()) << "the display did not paint";
  ExpectDragReachesTheHost(*P, Input(), gRef.OutputKnob);
  EXPECT_EQ(P->Removed(), vst3::kResultOk);
  Pump([] { return false; }, 50);
  EXPECT_EQ(GetWindow(Parent, GW_CHILD), nullptr) << "the editor's window outlived its view";
  EXPECT_EQ(P->Removed(), vst3::kResultFalse) << "removed while not attached";
  // Open again, then the component terminated with the view open.
  ASSERT_EQ(P->Attach(reinterpret_cast<uintptr_t>(Parent)), vst3::kResultOk);
  EXPECT_TRUE(Painted());
  EXPECT_EQ(P->Component()->terminate(), vst3::kResultOk);
  Pump([] { return false; }, 50);
  EXPECT_EQ(GetWindow(Parent, GW_CHILD), nullptr) << "the editor's window outlived its component";
  P->Close();
  EXPECT_EQ(P->HeldHostReferences(), 0);
  for (const auto& f : P->FinalReleases()) EXPECT_EQ(f.second, 0u) << f.first << " still has references";
}

}  // namespace
}  // namespace formats_test
