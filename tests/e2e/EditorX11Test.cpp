// The built plug-in's editor in a private Xvfb, driven as a Linux DAW drives
// it: a top-level window of the host's own connection is the parent, the
// editor opcodes open and close the editor in it, effEditIdle pumps it, XTest
// moves the pointer, drags and turns the wheel, and the parent's pixels are
// read back from the server. What the window shows is compared with the same
// editor rendered in this process by the headless window system.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "E2EFixture.h"
#include "InProcessEditor.h"
#include "tests/support/XvfbServer.h"
// Xlib last: its macros (None, Bool, Status) clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;
using hostkit::HostCall;

// Screen pixel (0x00RRGGBB) of a Windows colour value (0x00BBGGRR).
constexpr uint32_t Rgb(uint32_t colorRef) {
  return ((colorRef & 0xFF) << 16) | (colorRef & 0xFF00) | ((colorRef >> 16) & 0xFF);
}

// The envelope display's background and where the display lies on the form.
constexpr uint32_t kDisplayColour = Rgb(0x00415C69);
constexpr int kDisplayX = 44, kDisplayY = 52, kDisplayW = 512, kDisplayH = 286;
// Where the host's window sits on the screen: not at the origin, so window and
// screen coordinates differ.
constexpr int kParentX = 70, kParentY = 50;
// A pointer position right of the host's window: nothing of the editor is hovered.
constexpr int kAwayX = kEditorW + 40, kAwayY = kEditorH / 2;

// Envelope kinds, in the selector's order.
constexpr int kThresh = 0, kRatio = 3;

constexpr VstInt32 kStCA = FourCC("stCA");
constexpr VstIntPtr kWhee = FourCC("Whee");

std::string Hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%06X", v);
  return b;
}

// Some of the plug-in's audio, false when any sample is not finite.
bool ProcessesFinite(hostkit::Host& h) {
  std::vector<float> l, r, ol, orr;
  TestSignal(l, r, 2048);
  Render(h, l, r, ol, orr, 512);
  return std::all_of(ol.begin(), ol.end(), [](float v) { return std::isfinite(v); }) &&
         std::all_of(orr.begin(), orr.end(), [](float v) { return std::isfinite(v); });
}

// The host's own X error handler; the test makes no bad requests on its connection.
int HostErrorHandler(Display*, XErrorEvent* e) {
  ADD_FAILURE() << "X error " << int(e->error_code) << " on the host's connection";
  return 0;
}

class EditorX11 : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // The reference render and the points the gestures aim at, from the
    // editor built in this process (headless: no display involved).
    gRef = BuildReference();
    // DISPLAY names our server before the plug-in opens its own connection
    // (on its first window).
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
    if (gOldDisplay.empty()) {
      unsetenv("DISPLAY");
    } else {
      setenv("DISPLAY", gOldDisplay.c_str(), 1);
    }
  }

  void SetUp() override {
    if (!testsupport::XvfbServer::Installed()) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    ASSERT_NE(gConnection, nullptr) << "Xvfb did not start";
    ASSERT_FALSE(gRef.Pixels.empty()) << "the in-process editor could not be built";
    d = gConnection;
    XSetErrorHandler(HostErrorHandler);
    Parent = NewParent();
    MoveTo(kAwayX, kAwayY);
    H = NewInstance();
    ASSERT_TRUE(H);
  }
  void TearDown() override {
    if (H) {
      H->Dispatch(effEditClose);
      H.reset();
    }
    if (d && Parent) XDestroyWindow(d, Parent);
    if (d) XSync(d, False);
  }

  // A mapped top-level window of the editor's size, as a host makes one.
  ::Window NewParent() {
    ::Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), kParentX, kParentY, kEditorW, kEditorH, 0, 0, 0);
    XStoreName(d, w, "host editor window");
    XMapWindow(d, w);
    XSync(d, False);
    return w;
  }
  VstIntPtr Open(::Window parent) {
    return H->Dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(static_cast<uintptr_t>(parent)));
  }
  // The host's UI loop: its own events, then the editor's idle call, every 10 ms.
  bool PumpUntil(const std::function<bool()>& done, int ms = 3000) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    do {
      while (XPending(d) > 0) {
        XEvent e;
        XNextEvent(d, &e);
      }
      H->Dispatch(effEditIdle);
      XSync(d, False);
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (Clock::now() < end);
    return false;
  }
  void Pump(int ms) {
    PumpUntil([] { return false; }, ms);
  }
  // The parent's pixel at (x, y), as the server shows it.
  uint32_t Pixel(int x, int y) {
    XImage* image = XGetImage(d, Parent, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0xDEADBEEF;
    const uint32_t p = static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
    XDestroyImage(image);
    return p;
  }
  bool Painted(int ms = 3000) {
    return PumpUntil([&] { return Pixel(gRef.GridSample.X, gRef.GridSample.Y) == kDisplayColour; }, ms);
  }
  // Pointer moves and buttons through XTest, in the parent's coordinates.
  void MoveTo(int x, int y) {
    XTestFakeMotionEvent(d, DefaultScreen(d), kParentX + x, kParentY + y, 0);
    XSync(d, False);
  }
  void Button(unsigned button, bool down) {
    XTestFakeButtonEvent(d, button, down ? True : False, 0);
    XSync(d, False);
  }
  void Press(unsigned button) {
    Button(button, true);
    Button(button, false);
  }
  // Windows below w, at any depth.
  int CountWindows(::Window w) {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &n)) return -1;
    int total = static_cast<int>(n);
    for (unsigned i = 0; i < n; ++i) total += CountWindows(children[i]);
    if (children) XFree(children);
    return total;
  }
  // The whole parent as 0x00RRGGBB rows, as the server shows it.
  std::vector<uint32_t> Screenshot() {
    std::vector<uint32_t> px;
    XImage* image = XGetImage(d, Parent, 0, 0, kEditorW, kEditorH, AllPlanes, ZPixmap);
    if (!image) return px;
    px.reserve(static_cast<size_t>(kEditorW) * kEditorH);
    for (int y = 0; y < kEditorH; ++y)
      for (int x = 0; x < kEditorW; ++x) px.push_back(static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF);
    XDestroyImage(image);
    return px;
  }
  std::vector<HostCall> Automation() { return H->CallsOf(audioMasterAutomate); }
  // Chooses an envelope on the selector with a click, then drags the first
  // point of its (default) curve down past the display's bottom, in steps.
  void DragCurveStartToZero(int kind) {
    const EditorPoint tab = gRef.EnvelopeTab[kind], from = gRef.CurveStart[kind];
    MoveTo(tab.X, tab.Y);
    Pump(30);
    Press(Button1);
    Pump(50);
    MoveTo(from.X, from.Y);
    Pump(50);
    Button(Button1, true);
    Pump(50);
    const int steps = 8, to = gRef.ZeroRow + 10;
    for (int i = 1; i <= steps; ++i) {
      MoveTo(from.X, from.Y + (to - from.Y) * i / steps);
      Pump(30);
    }
    Button(Button1, false);
    Pump(50);
  }

  Display* d = nullptr;
  ::Window Parent = 0;
  std::unique_ptr<hostkit::Host> H;

  static inline testsupport::XvfbServer gServer;
  static inline Display* gConnection = nullptr;
  static inline std::string gOldDisplay;
  static inline EditorReference gRef;
};

TEST_F(EditorX11, OpensInTheHostWindowAndShowsWhatTheHeadlessRenderShows) {
  ERect* rect = nullptr;
  ASSERT_EQ(H->Dispatch(effEditGetRect, 0, 0, &rect), 1);
  ASSERT_NE(rect, nullptr);
  EXPECT_EQ(rect->right - rect->left, kEditorW);
  EXPECT_EQ(rect->bottom - rect->top, kEditorH);
  EXPECT_EQ(CountWindows(Parent), 0);
  ASSERT_EQ(Open(Parent), 1);
  ASSERT_TRUE(Painted()) << "the display shows " << Hex(Pixel(gRef.GridSample.X, gRef.GridSample.Y));
  EXPECT_GE(CountWindows(Parent), 1) << "the editor is a child of the host's window";
  // Paints arrive in pieces (the display repaints on its own interval): the
  // window matches once everything has reached the server.
  std::vector<uint32_t> shot;
  testing::AssertionResult same = testing::AssertionFailure();
  PumpUntil([&] {
    shot = Screenshot();
    same = LooksLikeReference(shot, gRef.Pixels);
    return bool(same);
  });
  SaveIfAsked("editor-x11.png", shot);
  SaveIfAsked("editor-x11-reference.png", gRef.Pixels);
  EXPECT_TRUE(same);
  EXPECT_EQ(Open(Parent), 0) << "a second open is refused";
  EXPECT_TRUE(ProcessesFinite(*H));
}

// Curves edited with the real pointer reach the program the host saves, and
// its sound. The default program's ratio is 1:1, where no threshold changes
// anything: the "Ratio" curve's first point goes down first (compression at
// the low bands), then the "Thresh" curve's. The sound of the saved program
// differs from a fresh default instance's and from the program saved
// between the two drags; the program saved before them sounds like the default.
TEST_F(EditorX11, CurvesDraggedWithThePointerChangeTheSavedProgramAndItsSound) {
  const std::vector<uint8_t> before = H->GetChunk(true);
  ASSERT_FALSE(before.empty());
  ASSERT_EQ(Open(Parent), 1);
  ASSERT_TRUE(Painted());
  DragCurveStartToZero(kRatio);
  const std::vector<uint8_t> ratioOnly = H->GetChunk(true);
  EXPECT_NE(ratioOnly, before) << "the ratio drag did not reach the saved program";
  DragCurveStartToZero(kThresh);
  MoveTo(kAwayX, kAwayY);
  Pump(100);
  const std::vector<uint32_t> shot = Screenshot();
  SaveIfAsked("editor-x11-dragged.png", shot);
  EXPECT_FALSE(LooksLikeReference(shot, gRef.Pixels)) << "the moved curve is not on the screen";
  const std::vector<uint8_t> after = H->GetChunk(true);
  EXPECT_NE(after, ratioOnly) << "the threshold drag did not reach the saved program";
  H->Dispatch(effEditClose);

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
TEST_F(EditorX11, AWheelStepOverTheOutputKnobIsAutomationOfParameterZero) {
  ASSERT_EQ(Open(Parent), 1);
  ASSERT_TRUE(Painted());
  const float start = H->GetParameter(0);
  MoveTo(gRef.OutputKnob.X, gRef.OutputKnob.Y);
  Pump(50);
  H->ClearCalls();
  Press(Button4);
  ASSERT_TRUE(PumpUntil([&] { return !Automation().empty(); })) << "no automation after a wheel-up";
  Pump(50);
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
  Press(Button5);
  ASSERT_TRUE(PumpUntil([&] { return !Automation().empty(); })) << "no automation after a wheel-down";
  EXPECT_FLOAT_EQ(Automation().back().Opt, start);
}

TEST_F(EditorX11, CloseAndReopenManyTimesLeavesNoWindowsAndKeepsProcessing) {
  const int rootBefore = CountWindows(DefaultRootWindow(d));
  ASSERT_EQ(Open(Parent), 1);
  ASSERT_TRUE(Painted());
  H->Dispatch(effEditClose);
  // The editor's window is gone: the parent shows its own black again.
  EXPECT_TRUE(PumpUntil([&] { return Pixel(gRef.GridSample.X, gRef.GridSample.Y) == 0u; }));
  ASSERT_EQ(Open(Parent), 1) << "open after close";
  ASSERT_TRUE(Painted()) << "paints again after reopening";
  H->Dispatch(effEditClose);
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(Open(Parent), 1) << "cycle " << i;
    ASSERT_TRUE(Painted(2000)) << "cycle " << i;
    H->Dispatch(effEditClose);
    Pump(10);
  }
  XSync(d, False);
  EXPECT_EQ(CountWindows(Parent), 0);
  EXPECT_EQ(CountWindows(DefaultRootWindow(d)), rootBefore);
  EXPECT_TRUE(ProcessesFinite(*H));
  // With the editor closed, Xlib's process-wide error handler is the host's
  // again: a host may unload the library next.
  const XErrorHandler current = XSetErrorHandler(HostErrorHandler);
  EXPECT_EQ(current, HostErrorHandler);
}

// Hosts that hand over a bad parent, or destroy theirs before closing the
// editor: no editor (or a quiet close), the process lives, a later open works.
TEST_F(EditorX11, BadOrVanishingParentsAreSurvived) {
  ::Window gone = NewParent();
  XDestroyWindow(d, gone);
  XSync(d, False);
  struct Case {
    const char* What;
    ::Window Xid;
  } cases[] = {{"never existed", 0x7fffffff}, {"destroyed", gone}, {"null", 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(Open(c.Xid), 0) << c.What;
    Pump(20);
    H->Dispatch(effEditClose);
  }
  const int rootBefore = CountWindows(DefaultRootWindow(d));
  // The host destroys its window while the editor is open, then idles and closes.
  ::Window doomed = NewParent();
  ASSERT_EQ(Open(doomed), 1);
  Pump(100);
  XDestroyWindow(d, doomed);
  XSync(d, False);
  Pump(50);
  H->Dispatch(effEditClose);
  Pump(20);
  EXPECT_EQ(CountWindows(DefaultRootWindow(d)), rootBefore);
  EXPECT_EQ(MessageLog(), "") << "a refused open shows nothing";
  ASSERT_EQ(Open(Parent), 1) << "a good open after the bad ones";
  EXPECT_TRUE(Painted());
  EXPECT_TRUE(ProcessesFinite(*H));
}

TEST_F(EditorX11, EditorCallsWhileClosedDoNothing) {
  auto closedCalls = [&] {
    for (int i = 0; i < 2; ++i) {
      H->Dispatch(effEditIdle);
      H->Dispatch(effEditClose);
      H->Dispatch(effVendorSpecific, kStCA, kWhee, nullptr, 1.0f);
      H->Dispatch(effVendorSpecific, kStCA, kWhee, nullptr, -1.0f);
    }
  };
  closedCalls();  // never opened
  ASSERT_EQ(Open(Parent), 1);
  ASSERT_TRUE(Painted());
  H->Dispatch(effEditClose);
  closedCalls();  // opened and closed again
  EXPECT_EQ(CountWindows(Parent), 0);
  EXPECT_TRUE(ProcessesFinite(*H));
  // Wheel steps asked for while closed are not waiting for the next editor:
  // opened under a pointer resting on the "Output" knob, nothing moves it;
  // the host's wheel call while open does, also when the pointer has not
  // moved since the editor opened under it.
  MoveTo(gRef.OutputKnob.X, gRef.OutputKnob.Y);
  const float start = H->GetParameter(0);
  H->ClearCalls();
  H->Dispatch(effVendorSpecific, kStCA, kWhee, nullptr, 1.0f);
  ASSERT_EQ(Open(Parent), 1);
  ASSERT_TRUE(Painted());
  Pump(100);
  EXPECT_TRUE(Automation().empty());
  EXPECT_EQ(H->GetParameter(0), start);
  for (int i = 0; i < 2; ++i) H->Dispatch(effVendorSpecific, kStCA, kWhee, nullptr, 1.0f);
  EXPECT_TRUE(PumpUntil([&] { return Automation().size() == 2; })) << Automation().size() << " automation calls";
  EXPECT_GT(H->GetParameter(0), start);
}

// Without a display (a host started without X) the editor is refused and the
// audio goes on. Runs in a fresh copy of the test binary, so neither this
// process's display nor the plug-in's connection to it is involved.
TEST(EditorX11NoDisplay, OpenIsRefusedAndAudioGoesOn) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        unsetenv("DISPLAY");
        int failures = 0;
        auto check = [&](bool ok, const char* what) {
          if (!ok) {
            std::fprintf(stderr, "failed: %s\n", what);
            ++failures;
          }
        };
        {
          auto h = NewInstance();
          check(h != nullptr, "instance");
          if (h) {
            ERect* rect = nullptr;
            check(h->Dispatch(effEditGetRect, 0, 0, &rect) == 1 && rect, "effEditGetRect");
            check(h->Dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t{0x200001})) == 0,
                  "effEditOpen returns 0");
            h->Dispatch(effEditIdle);
            h->Dispatch(effVendorSpecific, kStCA, kWhee, nullptr, 1.0f);
            h->Dispatch(effEditClose);
            check(ProcessesFinite(*h), "finite output");
          }
        }
        std::fflush(stderr);
        std::_Exit(failures ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace e2e
