// The host's window on X11: a top-level window of the test's own connection
// to a private Xvfb (the plug-in opens its own connection, as it does in a
// Linux DAW), the pointer and the wheel's buttons moved and pressed through
// XTest, the pixels read back from the server.
#include <cstdint>

#include "HostWindow.h"
#include "InProcessEditor.h"
#include "tests/support/XvfbDisplay.h"  // last: Xlib

namespace e2e {
namespace {

// The host's own X error handler; the test makes no bad requests on its connection.
int HostErrorHandler(Display*, XErrorEvent* e) {
  ADD_FAILURE() << "X error " << int(e->error_code) << " on the host's connection";
  return 0;
}

void* AsHandle(::Window w) { return reinterpret_cast<void*>(static_cast<uintptr_t>(w)); }

class X11HostWindow final : public HostWindow {
public:
  X11HostWindow() {
    if (!FXvfb.Connection()) return;
    XSetErrorHandler(HostErrorHandler);
    FParent = NewWindow();
  }
  ~X11HostWindow() override {
    if (!FParent) return;
    XDestroyWindow(FXvfb.Connection(), FParent);
    XSync(FXvfb.Connection(), False);
  }

  const char* Name() const override { return "x11"; }
  std::string SkipReason() const override {
    return testsupport::XvfbServer::Installed() ? "" : "Xvfb is not installed (Debian package xvfb)";
  }
  std::string Problem() const override { return FParent ? "" : "Xvfb did not start"; }

  void* Parent() const override { return AsHandle(FParent); }
  void* NewParent() override { return AsHandle(NewWindow()); }
  void DestroyParent(void* parent) override {
    XDestroyWindow(FXvfb.Connection(), static_cast<::Window>(reinterpret_cast<uintptr_t>(parent)));
    XSync(FXvfb.Connection(), False);
  }
  std::vector<BadParent> BadParents() override {
    void* gone = NewParent();
    DestroyParent(gone);
    return {{"never existed", AsHandle(0x7fffffff)}, {"destroyed", gone}, {"null", nullptr}};
  }

  void HostEvents() override { FXvfb.HostEvents(); }
  void SetWheelTarget(hostkit::Host*) override {}

  std::vector<uint32_t> Capture(int x, int y, int width, int height) override {
    return FXvfb.Pixels(FParent, x, y, width, height);
  }
  uint32_t ParentColour() const override { return 0; }  // the window's background pixel

  void MoveMouse(int x, int y) override { FXvfb.MovePointer(kParentX + x, kParentY + y); }
  void MoveMouseBy(int dx, int dy) override { FXvfb.MovePointerBy(dx, dy); }
  void LeftButton(bool down) override { FXvfb.Button(Button1, down); }
  void HoldKey(Key key, bool down) override {
    FXvfb.Key(key == Key::Shift ? XK_Shift_L : key == Key::Control ? XK_Control_L : XK_Alt_L, down);
  }
  void WheelNotch(int direction) override { FXvfb.Press(direction > 0 ? Button4 : Button5); }
  void ReportHover(int, int) override {}
  // A connection of the second thread's own: Xlib connections are not shared between threads.
  uint32_t CaptureFromAnyThread(int x, int y) override {
    Display* own = XOpenDisplay(FXvfb.Name().c_str());
    if (!own) return 0xDEADBEEF;
    uint32_t pixel = 0xDEADBEEF;
    if (XImage* image = XGetImage(own, FParent, x, y, 1, 1, AllPlanes, ZPixmap)) {
      pixel = static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
      XDestroyImage(image);
    }
    XCloseDisplay(own);
    return pixel;
  }
  void ClickFromAnyThread(int x, int y) override {
    Display* own = XOpenDisplay(FXvfb.Name().c_str());
    if (!own) return;
    XTestFakeMotionEvent(own, DefaultScreen(own), kParentX + x, kParentY + y, 0);
    XTestFakeButtonEvent(own, Button1, True, 0);
    XTestFakeButtonEvent(own, Button1, False, 0);
    XSync(own, False);
    XCloseDisplay(own);
  }

  int ChildWindows() override { return FXvfb.CountWindows(FParent); }
  int AllWindows() override { return FXvfb.CountAllWindows(); }
  std::string HostStateChanged() override {
    // With the editor closed the plug-in's connection is gone, and Xlib's
    // process-wide error handler is the host's again: a host may unload the
    // library next.
    const XErrorHandler current = XSetErrorHandler(HostErrorHandler);
    return current == HostErrorHandler ? "" : "Xlib's error handler is not the host's";
  }

private:
  // A mapped top-level window of the editor's size, as a host makes one.
  ::Window NewWindow() {
    const ::Window w = FXvfb.NewTopLevel(kParentX, kParentY, kEditorW, kEditorH);
    XStoreName(FXvfb.Connection(), w, "host editor window");
    return w;
  }

  testsupport::XvfbDisplay FXvfb;
  ::Window FParent = 0;
};

}  // namespace

std::unique_ptr<HostWindow> HostWindow::Open() { return std::make_unique<X11HostWindow>(); }

}  // namespace e2e
