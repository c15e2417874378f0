// The editor of Talvern.clap (through the gui extension), of Talvern.vst3
// (through its plug-in view) and of Talvern.lv2 (its X11 UI) in a private
// Xvfb, as a Linux host shows them: the host's top-level window is the
// parent, the host's timers (CLAP), run loop (VST3) or idle calls (LV2) idle
// the editor, XTest moves the pointer. What the window shows
// is compared with the editor rendered in this process; a drag on the
// "Output" knob must reach the host as one gesture with values.
#include "FormatEditor.h"
#include "tests/support/XvfbDisplay.h"
#if KES_HAVE_LV2
#include <lv2/atom/atom.h>

#include <map>

#include "formats/lv2/Lv2Plugin.h"
#endif

namespace formats_test {
namespace {

int HostErrorHandler(Display*, XErrorEvent* e) {
  ADD_FAILURE() << "X error " << int(e->error_code) << " on the host's connection";
  return 0;
}

// The host side on the suite's own Xvfb: the host's window, its GUI loop and
// the pointer. Each format's suite makes its instance and runs its timers.
class X11Host : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    gRef = e2e::BuildReference();
    gXvfb = new testsupport::XvfbDisplay;
  }
  static void TearDownTestSuite() {
    delete gXvfb;
    gXvfb = nullptr;
  }

  void SetUp() override {
    if (!testsupport::XvfbServer::Installed()) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    ASSERT_NE(gXvfb->Connection(), nullptr) << "Xvfb did not start";
    ASSERT_FALSE(gRef.Pixels.empty()) << "the in-process editor could not be built";
    d = gXvfb->Connection();
    XSetErrorHandler(HostErrorHandler);
    Parent = gXvfb->NewTopLevel(kParentX, kParentY, kEditorW, kEditorH);
    MoveTo(kEditorW + 40, kEditorH / 2);
  }
  void TearDown() override {
    if (d && Parent) XDestroyWindow(d, Parent);
    if (d) XSync(d, False);
  }
  virtual void RunHostTimers() = 0;

  // The host's GUI loop: its own events, then its timers.
  bool PumpUntil(const std::function<bool()>& done, int ms = testsupport::kPumpTimeoutMs) {
    return testsupport::PumpUntil(
        [&] {
          gXvfb->HostEvents();
          RunHostTimers();
        },
        done, ms);
  }
  void Pump(int ms) {
    PumpUntil([] { return false; }, ms);
  }
  uint32_t Pixel(int x, int y) { return gXvfb->Pixel(Parent, x, y); }
  bool Painted() {
    return PumpUntil([&] { return Pixel(gRef.GridSample.X, gRef.GridSample.Y) == kDisplayColour; });
  }
  void MoveTo(int x, int y) { gXvfb->MovePointer(kParentX + x, kParentY + y); }
  int ChildWindows() { return gXvfb->CountWindows(Parent); }
  HostInput Input() {
    return {[this](int x, int y) { MoveTo(x, y); }, [](bool down) { gXvfb->Button(1, down); },
            [this](int ms) { Pump(ms); }};
  }
  testing::AssertionResult LooksRight(const char* picture) {
    std::vector<uint32_t> shot;
    testing::AssertionResult same = testing::AssertionFailure();
    PumpUntil([&] {
      shot = gXvfb->Pixels(Parent, 0, 0, kEditorW, kEditorH);
      same = e2e::LooksLikeReference(shot, gRef.Pixels);
      return bool(same);
    });
    e2e::SaveIfAsked(picture, shot);
    return same;
  }

  Display* d = nullptr;
  ::Window Parent = 0;

  static inline testsupport::XvfbDisplay* gXvfb = nullptr;
  static inline e2e::EditorReference gRef;
};

using ClapEditorX11 = WithPlugin<X11Host, hostkit::ClapPlugin, NewClap>;

TEST_F(ClapEditorX11, OpensInTheHostWindowPaintsAndADragOnTheOutputKnobIsOneGestureWithValues) {
  uint32_t w = 0, h = 0;
  ASSERT_TRUE(P->GuiSize(w, h));
  EXPECT_EQ(w, uint32_t(kEditorW));
  EXPECT_EQ(h, uint32_t(kEditorH));
  ASSERT_TRUE(P->GuiCreate());
  EXPECT_FALSE(P->GuiCreate()) << "a second create is refused";
  ASSERT_TRUE(P->GuiSetParent(Parent));
  EXPECT_EQ(P->TimerCount(), 1u) << "the editor's idle calls come from a host timer";
  ASSERT_TRUE(Painted());
  EXPECT_TRUE(LooksRight("editor-clap-x11.png"));

  ExpectDragReachesTheHost(*P, Input(), gRef.OutputKnob);
  EXPECT_NE(P->ParamText(0, std::nan("")), "0.0 dB");
}

// A GUI destroyed while its window is open takes the window with it; the
// next create and embed work; embedding without a create is refused.
TEST_F(ClapEditorX11, DestroyedWhileOpenItLeavesNoWindowAndOpensAgain) {
  EXPECT_FALSE(P->GuiSetParent(Parent)) << "embedded without create";
  EXPECT_EQ(ChildWindows(), 0);
  ASSERT_TRUE(P->GuiCreate() && P->GuiSetParent(Parent));
  ASSERT_TRUE(Painted());
  EXPECT_GE(ChildWindows(), 1);
  P->GuiDestroy();
  Pump(50);
  EXPECT_EQ(ChildWindows(), 0) << "the editor's window outlived its GUI";
  EXPECT_EQ(P->TimerCount(), 0u) << "the idle timer outlived the GUI";
  XClearWindow(d, Parent);
  ASSERT_TRUE(P->GuiCreate() && P->GuiSetParent(Parent));
  EXPECT_TRUE(Painted());
  // The instance destroyed with its editor open (TearDown) closes it too.
}

using Vst3EditorX11 = WithPlugin<X11Host, hostkit::Vst3Plugin, NewVst3>;

TEST_F(Vst3EditorX11, OpensInTheHostWindowPaintsAndADragOnTheOutputKnobIsBeginPerformEnd) {
  ASSERT_TRUE(P->CreateView());
  int w = 0, h = 0;
  ASSERT_TRUE(P->ViewSize(w, h));
  EXPECT_EQ(w, kEditorW);
  EXPECT_EQ(h, kEditorH);
  EXPECT_EQ(P->View()->canResize(), vst3::kResultFalse);
  EXPECT_EQ(P->View()->isPlatformTypeSupported(vst3::kPlatformTypeHWND), vst3::kResultFalse);
  ASSERT_EQ(P->Attach(Parent), vst3::kResultOk);
  EXPECT_EQ(P->Attach(Parent), vst3::kResultFalse) << "attached twice";
  EXPECT_EQ(P->TimerCount(), 1u) << "the editor's idle calls come from the host's run loop";
  vst3::IPlugViewContentScaleSupport* scale = nullptr;
  ASSERT_EQ(P->View()->queryInterface(vst3::IPlugViewContentScaleSupport::iid, reinterpret_cast<void**>(&scale)),
            vst3::kResultOk);
  EXPECT_EQ(scale->setContentScaleFactor(1.5f), vst3::kResultOk);
  EXPECT_EQ(scale->setContentScaleFactor(std::nanf("")), vst3::kInvalidArgument);
  scale->release();
  ASSERT_TRUE(Painted());
  EXPECT_TRUE(LooksRight("editor-vst3-x11.png"));

  ExpectDragReachesTheHost(*P, Input(), gRef.OutputKnob);

  // Removed: the window and the timer go; removed again is refused.
  EXPECT_EQ(P->Removed(), vst3::kResultOk);
  Pump(50);
  EXPECT_EQ(ChildWindows(), 0) << "the editor's window outlived its view";
  EXPECT_EQ(P->TimerCount(), 0u) << "the idle timer outlived the view";
  EXPECT_EQ(P->Removed(), vst3::kResultFalse) << "removed while not attached";
  XClearWindow(d, Parent);
  ASSERT_EQ(P->Attach(Parent), vst3::kResultOk);
  EXPECT_TRUE(Painted());
}

// The component terminated while its view is open takes the editor's window
// and timer with it; the view then refuses everything and is released
// without harm; every object is released exactly once.
TEST_F(Vst3EditorX11, TerminatedWithTheViewOpenItLeavesNoWindowAndReleasesEverything) {
  ASSERT_TRUE(P->CreateView());
  ASSERT_EQ(P->Attach(Parent), vst3::kResultOk);
  ASSERT_TRUE(Painted());
  EXPECT_GE(ChildWindows(), 1);
  EXPECT_EQ(P->Component()->terminate(), vst3::kResultOk);
  Pump(50);
  EXPECT_EQ(ChildWindows(), 0) << "the editor's window outlived its component";
  EXPECT_EQ(P->TimerCount(), 0u);
  int w = 0, h = 0;
  EXPECT_FALSE(P->ViewSize(w, h));
  EXPECT_EQ(P->Removed(), vst3::kResultFalse);
  EXPECT_EQ(P->Attach(Parent), vst3::kResultFalse);
  P->Close();
  EXPECT_EQ(P->HeldHostReferences(), 0);
  EXPECT_FALSE(P->OverReleased());
  for (const auto& f : P->FinalReleases()) EXPECT_EQ(f.second, 0u) << f.first << " still has references";
}

#if KES_HAVE_LV2
using Lv2EditorX11 = WithPlugin<X11Host, hostkit::Lv2Plugin, NewLv2>;

TEST_F(Lv2EditorX11, OpensInTheHostWindowPaintsAndADragOnTheOutputKnobWritesTheMainOutPort) {
  ASSERT_TRUE(P->UiOpen(Parent));
  ASSERT_EQ(P->UiResizes().size(), 1u) << "the UI tells the host its size";
  EXPECT_EQ(P->UiResizes()[0], std::make_pair(int(kEditorW), int(kEditorH)));
  EXPECT_NE(P->UiWidget(), uintptr_t(Parent)) << "the widget is the editor's own window, not the host's";
  EXPECT_NE(P->UiWidget(), uintptr_t(0));
  ASSERT_TRUE(Painted());
  EXPECT_TRUE(LooksRight("editor-lv2-x11.png"));

  ExpectDragReachesTheHost(*P, Input(), gRef.OutputKnob);
  EXPECT_NE(P->ParamText(0, std::nan("")), "0.5");
}

// A host that gives no instance access, or no parent, gets no UI (it shows
// its own controls) and no window; a UI opened afterwards works, and closed
// takes its window with it.
TEST_F(Lv2EditorX11, WithoutInstanceAccessOrAParentThereIsNoUiAndNoWindow) {
  EXPECT_FALSE(P->UiOpen(Parent, false));
  EXPECT_FALSE(P->UiOpen(0));
  Pump(50);
  EXPECT_EQ(ChildWindows(), 0);
  ASSERT_TRUE(P->UiOpen(Parent));
  EXPECT_TRUE(Painted());
  P->UiClose();
  Pump(50);
  EXPECT_EQ(ChildWindows(), 0) << "the editor's window outlived its UI";
}

// A state restored while the UI is open, by a host that restores only the
// plug-in's own state, reaches the host's ports through the UI's writes.
TEST_F(Lv2EditorX11, AStateRestoredWhileTheUiIsOpenIsWrittenToThePorts) {
  auto other = NewLv2();
  ASSERT_TRUE(other && other->SelectProgram(2));
  std::map<std::string, std::vector<uint8_t>> props;
  ASSERT_EQ(other->SaveProperties(props), 0);
  ASSERT_TRUE(P->UiOpen(Parent));
  ASSERT_TRUE(Painted());
  ASSERT_NE(P->GetParam(kMainOut), other->GetParam(kMainOut));
  ASSERT_EQ(P->RestoreProperty(formats::lv2::kStateKey, LV2_ATOM__Chunk, props[formats::lv2::kStateKey]), 0);
  EXPECT_TRUE(PumpUntil([&] { return P->GetParam(kMainOut) == other->GetParam(kMainOut); }));
  for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(P->GetParam(i), other->GetParam(i)) << i;
}
#endif

}  // namespace
}  // namespace formats_test
