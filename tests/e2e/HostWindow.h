#pragma once
// The real window system around the editor, as a DAW drives it, for the
// end-to-end editor suite (EditorOnScreenTest.cpp): the host's top-level
// window that parents the editor, the host's own events, the pointer and the
// wheel as the user works them, the screen's pixels, and the windows there
// are. One implementation per window system, X11 (HostWindowX11.cpp, on a
// private Xvfb, input through XTest) and Win32 (HostWindowWin32.cpp, under
// Wine, input through SendInput); each build compiles its own.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hostkit/Host.h"

namespace e2e {

// Where the host's window sits on the screen: not at the origin, so window
// and screen coordinates differ.
constexpr int kParentX = 70, kParentY = 50;

// The host's wheel request to the editor: effVendorSpecific with index
// "stCA", value "Whee" and opt the direction (+1: a notch away from the user).
constexpr VstInt32 kStCA = FourCC("stCA");
constexpr VstIntPtr kWhee = FourCC("Whee");

class HostWindow {
public:
  // This build's window system with the host's window shown at (kParentX,
  // kParentY), its client area the editor's size. Points below are in that
  // client area's coordinates.
  static std::unique_ptr<HostWindow> Open();
  virtual ~HostWindow() = default;

  // "x11" or "win32", for the names of saved pictures.
  virtual const char* Name() const = 0;
  // Why the suite is skipped here (a program this machine lacks); empty when it runs.
  virtual std::string SkipReason() const = 0;
  // Why the window cannot be used (no display, a display too small); empty when it can.
  virtual std::string Problem() const = 0;

  // The host's window, as effEditOpen takes it.
  virtual void* Parent() const = 0;
  // Another such window, and its end, for a host that destroys its window
  // while the editor is open.
  virtual void* NewParent() = 0;
  virtual void DestroyParent(void* parent) = 0;
  // What a host might hand over that is no window.
  struct BadParent {
    const char* What;
    void* Handle;
  };
  virtual std::vector<BadParent> BadParents() = 0;

  // One turn of the host's own event loop, without waiting.
  virtual void HostEvents() = 0;
  // The instance whose editor the host's window hands wheel messages to, as
  // Windows DAWs do (the wheel goes to the focused frame); X11 delivers the
  // wheel to the editor's own window. Null: none.
  virtual void SetWheelTarget(hostkit::Host* target) = 0;

  // The pixels of a rectangle of the host's window (0x00RRGGBB, rows
  // top-down) as the screen shows them, the editor's included.
  virtual std::vector<uint32_t> Capture(int x, int y, int width, int height) = 0;
  // What the host's window shows where no editor covers it.
  virtual uint32_t ParentColour() const = 0;

  // Input as the user makes it.
  virtual void MoveMouse(int x, int y) = 0;
  // The pointer moved on by (dx, dy) from wherever it is, as a mouse moves it.
  virtual void MoveMouseBy(int dx, int dy) = 0;
  virtual void LeftButton(bool down) = 0;
  // A modifier key pressed or released.
  enum class Key { Shift, Control, Alt };
  virtual void HoldKey(Key key, bool down) = 0;
  // One notch of the wheel: +1 away from the user, -1 towards.
  virtual void WheelNotch(int direction) = 0;
  // For a second thread, while the first waits inside the editor (a modal
  // dialog's loop): one pixel of the window, and a click at a point.
  virtual uint32_t CaptureFromAnyThread(int x, int y) = 0;
  virtual void ClickFromAnyThread(int x, int y) = 0;
  // Makes the window under a pointer resting at (x, y) hear of it. X reports
  // the crossing when a window appears under the pointer; Wine reports
  // nothing until the pointer moves, so the Win32 window moves it a pixel.
  virtual void ReportHover(int x, int y) = 0;

  // The windows below the host's window, at any depth.
  virtual int ChildWindows() = 0;
  // Every window there is: the screen's (X11), the thread's top-level ones
  // with hidden helpers (Win32).
  virtual int AllWindows() = 0;
  // What the plug-in left changed in the host's process with its editor
  // closed, empty when nothing: Xlib's process-wide error handler (X11); the
  // mouse capture and the cursor's visibility (Win32).
  virtual std::string HostStateChanged() = 0;
};

}  // namespace e2e
