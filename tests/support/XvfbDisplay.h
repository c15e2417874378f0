#pragma once
// The Xvfb fixture of the X11 suites: a private server, the test's own
// connection to it (as a host has one), and DISPLAY naming the server while
// it runs, so the code under test opens its own connection there. With it the
// helpers every X11 suite needs: host windows, the server's pixels, windows
// counted, and the pointer moved and pressed through XTest.
//
// Include it after the headers of the code under test: Xlib's macros (None,
// Bool, Status) clash with names in them.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/WindowSystem.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/XvfbServer.h"
// Xlib last.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace testsupport {

class XvfbDisplay {
public:
  // Starts the server and connects; Connection() is null when either failed.
  XvfbDisplay() {
    FName = FServer.Start();
    if (!FName.empty()) FDisplay = XOpenDisplay(FName.c_str());
    if (!FDisplay) {
      FServer.Stop();
      return;
    }
    if (const char* old = std::getenv("DISPLAY")) FOldDisplay = old;
    setenv("DISPLAY", FName.c_str(), 1);
  }
  ~XvfbDisplay() {
    if (!FDisplay) return;
    XCloseDisplay(FDisplay);
    FServer.Stop();
    if (FOldDisplay.empty())
      unsetenv("DISPLAY");
    else
      setenv("DISPLAY", FOldDisplay.c_str(), 1);
  }
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  Display* Connection() const { return FDisplay; }
  // The server's name (":N"), what DISPLAY holds while it runs.
  const std::string& Name() const { return FName; }

  // A mapped top-level window, as a host makes one.
  ::Window NewTopLevel(int x, int y, unsigned width, unsigned height) const {
    ::Window w = XCreateSimpleWindow(FDisplay, DefaultRootWindow(FDisplay), x, y, width, height, 0, 0, 0);
    XMapWindow(FDisplay, w);
    XSync(FDisplay, False);
    return w;
  }
  // The server's pixels (0x00RRGGBB, rows top-down) of a rectangle of w, its
  // children included; empty when it cannot be read.
  std::vector<uint32_t> Pixels(::Window w, int x, int y, int width, int height) const {
    std::vector<uint32_t> px;
    XImage* image =
        XGetImage(FDisplay, w, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image) return px;
    px.reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int row = 0; row < height; ++row)
      for (int col = 0; col < width; ++col) px.push_back(static_cast<uint32_t>(XGetPixel(image, col, row)) & 0xFFFFFF);
    XDestroyImage(image);
    return px;
  }
  // One pixel of w (0x00RRGGBB); 0xDEADBEEF when it cannot be read.
  uint32_t Pixel(::Window w, int x, int y) const {
    const std::vector<uint32_t> px = Pixels(w, x, y, 1, 1);
    return px.empty() ? 0xDEADBEEF : px[0];
  }
  uint32_t RootPixel(int x, int y) const { return Pixel(DefaultRootWindow(FDisplay), x, y); }
  // Windows below w, at any depth; -1 when w is no window.
  int CountWindows(::Window w) const {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(FDisplay, w, &root, &parent, &children, &n)) return -1;
    int total = static_cast<int>(n);
    for (unsigned i = 0; i < n; ++i) total += CountWindows(children[i]);
    if (children) XFree(children);
    return total;
  }
  int CountAllWindows() const { return CountWindows(DefaultRootWindow(FDisplay)); }

  // The pointer as the user moves it, at a screen point.
  void MovePointer(int x, int y) const {
    XTestFakeMotionEvent(FDisplay, DefaultScreen(FDisplay), x, y, 0);
    XSync(FDisplay, False);
  }
  // The pointer moved on from where it is, as a mouse moves it.
  void MovePointerBy(int dx, int dy) const {
    XTestFakeRelativeMotionEvent(FDisplay, dx, dy, 0);
    XSync(FDisplay, False);
  }
  // A key pressed or released, by its keysym (XK_Alt_L, ...).
  void Key(KeySym key, bool down) const {
    XTestFakeKeyEvent(FDisplay, XKeysymToKeycode(FDisplay, key), down ? True : False, 0);
    XSync(FDisplay, False);
  }
  // A button pressed or released (1 left, 4 and 5 the wheel's notches).
  void Button(unsigned button, bool down) const {
    XTestFakeButtonEvent(FDisplay, button, down ? True : False, 0);
    XSync(FDisplay, False);
  }
  void Press(unsigned button) const {
    Button(button, true);
    Button(button, false);
  }
  // Where the pointer is on the screen.
  bool PointerAt(int& x, int& y) const {
    ::Window root = 0, child = 0;
    int wx = 0, wy = 0;
    unsigned mask = 0;
    return XQueryPointer(FDisplay, DefaultRootWindow(FDisplay), &root, &child, &x, &y, &wx, &wy, &mask);
  }

  // The host's own events, read and dropped, and a round trip: everything the
  // test asked of the server has happened.
  void HostEvents() const {
    while (XPending(FDisplay) > 0) {
      XEvent e;
      XNextEvent(FDisplay, &e);
    }
    XSync(FDisplay, False);
  }

private:
  XvfbServer FServer;
  std::string FName, FOldDisplay;
  Display* FDisplay = nullptr;
};

// A suite on its own Xvfb, from its first test to its last. Each test has the
// connection in d; PumpUntil turns the host's loop: its own events, then the
// toolkit's queue.
class XvfbTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { gXvfb = new XvfbDisplay; }
  static void TearDownTestSuite() {
    delete gXvfb;
    gXvfb = nullptr;
  }
  void SetUp() override {
    if (!XvfbServer::Installed()) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    ASSERT_NE(gXvfb->Connection(), nullptr) << "Xvfb did not start";
    d = gXvfb->Connection();
  }

  bool PumpUntil(const std::function<bool()>& done, int ms = kPumpTimeoutMs) {
    return testsupport::PumpUntil(
        [] {
          gXvfb->HostEvents();
          platform::ui::Windows().Pump();
        },
        done, ms);
  }
  void PumpFor(int ms) {
    PumpUntil([] { return false; }, ms);
  }

  static inline XvfbDisplay* gXvfb = nullptr;
  Display* d = nullptr;
};

}  // namespace testsupport
