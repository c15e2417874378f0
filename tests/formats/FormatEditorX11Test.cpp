// The editor of Talvern.clap (through the gui extension) and of Talvern.vst3
// (through its plug-in view) in a private Xvfb, as a Linux host shows them:
// the host's top-level window is the parent, the host's timers (CLAP) or run
// loop (VST3) idle the editor, XTest moves the pointer. What the window shows
// is compared with the editor rendered in this process; a drag on the
// "Output" knob must reach the host as one gesture with values.
#include <chrono>
#include <functional>
#include <thread>

#include "FormatsFixture.h"
#include "tests/e2e/InProcessEditor.h"
#include "tests/support/XvfbServer.h"
// Xlib last: its macros (None, Bool, Status) clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace formats_test {
namespace {

using Clock = std::chrono::steady_clock;
using e2e::kEditorH;
using e2e::kEditorW;

constexpr uint32_t kDisplayColour = 0x00695C41;  // the envelope display's background on the screen
constexpr int kParentX = 70, kParentY = 50;

int HostErrorHandler(Display*, XErrorEvent* e) {
  ADD_FAILURE() << "X error " << int(e->error_code) << " on the host's connection";
  return 0;
}

// The host side: a display, the host's window, its UI loop and the pointer.
// Each format's suite makes its instance and runs its timers.
class X11Host : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    gRef = e2e::BuildReference();
    const std::string name = gServer.Start();
    if (!name.empty()) gConnection = XOpenDisplay(name.c_str());
    if (!gConnection) {
      gServer.Stop();
      return;
    }
    if (const char* old = std::getenv("DISPLAY")) gOldDisplay = old;
    setenv("DISPLAY", name.c_str(), 1);
  }
  static void TearDownTestSuite() {
    if (gConnection) XCloseDisplay(gConnection);
    gConnection = nullptr;
    if (!gServer.Running()) return;
    gServer.Stop();
    if (gOldDisplay.empty())
      unsetenv("DISPLAY");
    else
      setenv("DISPLAY", gOldDisplay.c_str(), 1);
  }

  void SetUp() override {
    if (!testsupport::XvfbServer::Installed()) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    ASSERT_NE(gConnection, nullptr) << "Xvfb did not start";
    ASSERT_FALSE(gRef.Pixels.empty()) << "the in-process editor could not be built";
    d = gConnection;
    XSetErrorHandler(HostErrorHandler);
    Parent = XCreateSimpleWindow(d, DefaultRootWindow(d), kParentX, kParentY, kEditorW, kEditorH, 0, 0, 0);
    XMapWindow(d, Parent);
    XSync(d, False);
    MoveTo(kEditorW + 40, kEditorH / 2);
  }
  void TearDown() override {
    if (d && Parent) XDestroyWindow(d, Parent);
    if (d) XSync(d, False);
  }
  virtual void RunHostTimers() = 0;

  // The host's GUI loop: its own events, then its timers, every 10 ms.
  bool PumpUntil(const std::function<bool()>& done, int ms = 3000) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    do {
      while (XPending(d) > 0) {
        XEvent e;
        XNextEvent(d, &e);
      }
      RunHostTimers();
      XSync(d, False);
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (Clock::now() < end);
    return false;
  }
  void Pump(int ms) {
    PumpUntil([] { return false; }, ms);
  }
  uint32_t Pixel(int x, int y) {
    XImage* image = XGetImage(d, Parent, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0xDEADBEEF;
    const uint32_t p = static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
    XDestroyImage(image);
    return p;
  }
  bool Painted() {
    return PumpUntil([&] { return Pixel(gRef.GridSample.X, gRef.GridSample.Y) == kDisplayColour; });
  }
  std::vector<uint32_t> Screenshot() {
    std::vector<uint32_t> px;
    XImage* image = XGetImage(d, Parent, 0, 0, kEditorW, kEditorH, AllPlanes, ZPixmap);
    if (!image) return px;
    for (int y = 0; y < kEditorH; ++y)
      for (int x = 0; x < kEditorW; ++x) px.push_back(static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF);
    XDestroyImage(image);
    return px;
  }
  void MoveTo(int x, int y) {
    XTestFakeMotionEvent(d, DefaultScreen(d), kParentX + x, kParentY + y, 0);
    XSync(d, False);
  }
  void Button(bool down) {
    XTestFakeButtonEvent(d, 1, down ? True : False, 0);
    XSync(d, False);
  }
  int ChildWindows() {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, Parent, &root, &parent, &children, &n)) return -1;
    if (children) XFree(children);
    return static_cast<int>(n);
  }
  // A drag up the "Output" knob with the real pointer.
  void DragOutputKnob() {
    MoveTo(gRef.OutputKnob.X, gRef.OutputKnob.Y);
    Pump(50);
    Button(true);
    Pump(50);
    for (int i = 1; i <= 8; ++i) {
      MoveTo(gRef.OutputKnob.X, gRef.OutputKnob.Y - 5 * i);
      Pump(30);
    }
    Button(false);
    Pump(100);
  }
  testing::AssertionResult LooksRight(const char* picture) {
    std::vector<uint32_t> shot;
    testing::AssertionResult same = testing::AssertionFailure();
    PumpUntil([&] {
      shot = Screenshot();
      same = e2e::LooksLikeReference(shot, gRef.Pixels);
      return bool(same);
    });
    e2e::SaveIfAsked(picture, shot);
    return same;
  }

  Display* d = nullptr;
  ::Window Parent = 0;

  static inline testsupport::XvfbServer gServer;
  static inline Display* gConnection = nullptr;
  static inline std::string gOldDisplay;
  static inline e2e::EditorReference gRef;
};

class ClapEditorX11 : public X11Host {
protected:
  void SetUp() override {
    X11Host::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    P = NewClap();
    ASSERT_TRUE(P);
  }
  void TearDown() override {
    P.reset();
    X11Host::TearDown();
  }
  void RunHostTimers() override {
    if (P) P->RunTimers();
  }
  bool Open() { return P->GuiCreate() && P->GuiSetParent(Parent); }
  std::unique_ptr<hostkit::ClapPlugin> P;
};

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

  const double start = P->GetParam(0);
  P->TakeEvents();
  const int flushesBefore = P->FlushRequests();
  DragOutputKnob();
  EXPECT_GT(P->FlushRequests(), flushesBefore) << "no flush was asked for while no processing runs";
  P->Flush();
  const std::vector<hostkit::ClapOutEvent> events = P->TakeEvents();
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front().Type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
  EXPECT_EQ(events.back().Type, CLAP_EVENT_PARAM_GESTURE_END);
  std::vector<double> values;
  for (const auto& e : events) {
    EXPECT_EQ(e.Id, 0u);
    if (e.Type == CLAP_EVENT_PARAM_VALUE) values.push_back(e.Value);
  }
  size_t begins = 0;
  for (const auto& e : events) begins += e.Type == CLAP_EVENT_PARAM_GESTURE_BEGIN;
  EXPECT_EQ(begins, 1u) << "one drag is one gesture";
  ASSERT_FALSE(values.empty());
  EXPECT_NE(values.back(), start) << "the knob did not move";
  EXPECT_EQ(values.back(), P->GetParam(0)) << "the host's last value is the plug-in's";
  EXPECT_TRUE(std::is_sorted(values.begin(), values.end()) || std::is_sorted(values.rbegin(), values.rend()))
      << "one direction of drag, one direction of values";
  EXPECT_NE(P->ParamText(0, std::nan("")), "0.0 dB");
}

// A GUI destroyed while its window is open takes the window with it; the
// next create and embed work; embedding without a create is refused.
TEST_F(ClapEditorX11, DestroyedWhileOpenItLeavesNoWindowAndOpensAgain) {
  EXPECT_FALSE(P->GuiSetParent(Parent)) << "embedded without create";
  EXPECT_EQ(ChildWindows(), 0);
  ASSERT_TRUE(Open());
  ASSERT_TRUE(Painted());
  EXPECT_GE(ChildWindows(), 1);
  P->GuiDestroy();
  XSync(d, False);
  Pump(50);
  EXPECT_EQ(ChildWindows(), 0) << "the editor's window outlived its GUI";
  EXPECT_EQ(P->TimerCount(), 0u) << "the idle timer outlived the GUI";
  XClearWindow(d, Parent);
  ASSERT_TRUE(Open());
  EXPECT_TRUE(Painted());
  // The instance destroyed with its editor open (TearDown) closes it too.
}

}  // namespace
}  // namespace formats_test

namespace formats_test {
namespace {

class Vst3EditorX11 : public X11Host {
protected:
  void SetUp() override {
    X11Host::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    P = NewVst3();
    ASSERT_TRUE(P);
  }
  void TearDown() override {
    P.reset();
    X11Host::TearDown();
  }
  void RunHostTimers() override {
    if (P) P->RunTimers();
  }
  std::unique_ptr<hostkit::Vst3Plugin> P;
};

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

  const double start = P->Controller()->getParamNormalized(0);
  P->TakeEdits();
  DragOutputKnob();
  const std::vector<hostkit::Vst3Edit> edits = P->TakeEdits();
  ASSERT_GE(edits.size(), 3u);
  EXPECT_EQ(edits.front().What, hostkit::Vst3Edit::Begin);
  EXPECT_EQ(edits.back().What, hostkit::Vst3Edit::End);
  std::vector<double> values;
  size_t begins = 0;
  for (const auto& e : edits) {
    EXPECT_EQ(e.Id, 0u);
    begins += e.What == hostkit::Vst3Edit::Begin;
    if (e.What == hostkit::Vst3Edit::Perform) values.push_back(e.Value);
  }
  EXPECT_EQ(begins, 1u) << "one drag is one gesture";
  ASSERT_FALSE(values.empty());
  EXPECT_NE(values.back(), start) << "the knob did not move";
  EXPECT_FLOAT_EQ(static_cast<float>(values.back()), static_cast<float>(P->Controller()->getParamNormalized(0)))
      << "the host's last value is the plug-in's";
  EXPECT_TRUE(std::is_sorted(values.begin(), values.end()) || std::is_sorted(values.rbegin(), values.rend()))
      << "one direction of drag, one direction of values";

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

}  // namespace
}  // namespace formats_test
