#pragma once
// The X11 window system: the plug-in's own display connection (opened on the
// first window, closed with the last), child windows of the host's window,
// popups, helper windows without an X window, X events translated into the
// Win32 message numbers, and a posted-message queue and timers that Pump()
// runs on the host's UI thread.
//
// Threads: hosts may run each plug-in window on a thread of its own, so
// every thread that makes windows gets its own X11WindowSystem: its own
// display connection, windows, queue, timers, capture, focus and pumping
// flag (X11PerThreadWindowSystem hands them out; it is the process's window
// system). A connection and its windows are used by their one thread only,
// so nothing of theirs needs a lock and Xlib is safe whether or not the host
// called XInitThreads; the few Xlib calls that touch process-wide state
// (opening and closing a display, the error handlers, the shared-memory
// extension's display list) take one process-wide lock. PostMessage comes
// from any thread (the audio thread too): it finds the owner of a handle in a
// table read without a lock and posts into the owner's lock-free queue.
//
// Errors: a request's X error on our connection is swallowed; an I/O error
// (the server went away or closed our connection) never ends the host:
// Xlib's exit after the I/O error handler is replaced for our connections,
// and the connection's windows are dropped at the next pump (their handles
// then name no window).

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <atomic>
#include <map>

#include "platform/ui/MessageQueue.h"
#include "platform/ui/WindowSystem.h"

namespace platform::ui::x11 {

class X11WindowSystem final : public WindowSystem {
public:
  X11WindowSystem() = default;
  ~X11WindowSystem() override;

  const char* Name() const override { return "x11"; }
  Handle CreateChildWindow(Handle parent, const Rect& bounds, WindowClient* client) override;
  Handle CreatePopupWindow(const Rect& screenBounds, WindowClient* client) override;
  Handle CreateHelperWindow(WindowClient* client) override;
  void DestroyWindow(Handle window) override;
  bool IsWindow(Handle window) override;
  void SetBounds(Handle window, const Rect& bounds) override;
  void ShowWindow(Handle window, bool show) override;
  void ClientToScreen(Handle window, int32_t& x, int32_t& y) override;
  Rect ScreenRect() override;
  bool PostMessage(Handle window, uint32_t message, uintptr_t wparam, intptr_t lparam) override;
  uintptr_t SetTimer(Handle window, uintptr_t id, uint32_t ms) override;
  void KillTimer(Handle window, uintptr_t id) override;
  void InvalidateRect(Handle window, const Rect* rect) override;
  bool GetUpdateRect(Handle window, Rect& rect) override;
  PaintTarget* BeginPaint(Handle window) override;
  void EndPaint(Handle window, PaintTarget* target) override;
  void OffsetOrigin(PaintTarget& target, int32_t dx, int32_t dy) override;
  void IntersectClip(PaintTarget& target, const Rect& rect) override;
  void SetCapture(Handle window) override;
  void ReleaseCapture() override;
  Handle GetCapture() override { return FCapture; }
  void TrackMouseLeave(Handle window) override;
  bool GetCursorPos(int32_t& x, int32_t& y) override;
  void SetCursorPos(int32_t x, int32_t y) override;
  void ShowCursor(Handle window, bool show) override;
  uint32_t KeyState() override;
  void SetFocus(Handle window) override;
  bool HasFocus(Handle window) override { return window != 0 && window == FFocus; }
  void Pump() override;
  bool RunModal(const std::function<bool()>& done) override;

  // No window, no display, not pumping: the thread may hand it back.
  bool Idle() const { return FWindows.empty() && !FDisplay && !FPumping; }
  // Drops the messages waiting from a previous owner.
  void ClearQueue();
  // Destroys the top-level windows (and with them every other).
  void DestroyEveryWindow();

private:
  friend int OnXError(Display*, XErrorEvent*);
  friend int OnXIOError(Display*);
  friend void OnXIOErrorExit(Display*, void*);
  // The client-sized image a paint draws into and EndPaint puts to the window.
  struct BackBuffer {
    XImage* Image = nullptr;
    XShmSegmentInfo Shm{};
    bool Shared = false;
    uint32_t* Pixels = nullptr;  // the image's data, or a separate buffer when its layout differs
    bool Separate = false;
    int32_t Width = 0, Height = 0;
  };
  struct Window {
    Handle Id = 0;
    ::Window Xid = 0;   // 0: helper window
    Handle Parent = 0;  // one of ours; 0 for a host parent, popups and helpers
    WindowClient* Client = nullptr;
    int32_t Width = 1, Height = 1;
    bool Visible = false;
    bool TrackLeave = false;
    bool CursorHidden = false;
    Rect Update;
    Rect Painting;  // the update rectangle BeginPaint handed out
    GC Gc = nullptr;
    BackBuffer Buffer;
    PaintTarget Target;
  };

  bool OpenDisplay();
  void CloseDisplayIfUnused();
  // After an I/O error: forgets every X window and closes the broken display.
  void DropBrokenConnection();
  // Runs an Xlib request under the error trap: true when the server reported no error.
  template <class F>
  bool Trapped(F&& request);
  Window* Find(Handle window);
  Handle AddWindow(Window w);
  Handle CreateXWindow(::Window parentXid, Handle parent, const Rect& bounds, bool popup, WindowClient* client);
  void Forget(Handle window, bool xAlive);
  bool Deliver(Handle window, uint32_t message, uintptr_t wparam, intptr_t lparam);
  bool EnsureBuffer(Window& w);
  void FreeBuffer(BackBuffer& b);
  void HandleEvent(XEvent& e);
  void HandleExpose(Window& w, const XExposeEvent& e);
  void HandleButtonPress(Handle h, const XButtonEvent& b);
  void HandleButtonRelease(Handle h, const XButtonEvent& b);
  // Takes the consecutive moves of the same window that follow it off the
  // queue, except around a warp.
  void HandleMotion(Handle h, XMotionEvent m);
  void HandleLeave(Window& w, Handle h, const XCrossingEvent& c);
  void HandleEnter(Handle h, const XCrossingEvent& c);
  void HandleKeyPress(Handle h, XKeyEvent& k);
  void HandleFocusIn(Handle h, const XFocusChangeEvent& f);
  void HandleFocusOut(Handle h, const XFocusChangeEvent& f);
  void HandleConfigure(Window& w, const XConfigureEvent& c);
  void HandleDestroy(Window& w, Handle h, const XDestroyWindowEvent& d);
  uintptr_t MouseFlags(unsigned state) const;
  void PaintPending();
  static uint64_t NowMs();

  Display* FDisplay = nullptr;
  bool FShmAvailable = false;
  Cursor FBlankCursor = 0;
  int FLastError = 0;    // the last X error of a trapped request
  bool FBroken = false;  // an I/O error ended the connection
  std::map<Handle, Window> FWindows;
  MessageQueue FQueue;
  Handle FCapture = 0, FFocus = 0;
  unsigned FLastState = 0;
  // The last press, to turn a second one into a double-click.
  Handle FClickWindow = 0;
  unsigned FClickButton = 0;
  Time FClickTime = 0;
  int32_t FClickX = 0, FClickY = 0;
  bool FPumping = false;
  // The last warp: its request's serial, whether its own move is still to
  // come, the root position of the last move delivered and how far the
  // moves dropped since then went.
  unsigned long FWarpSerial = 0;
  bool FWarpPending = false;
  int32_t FMovedX = 0, FMovedY = 0;
  int32_t FStaleX = 0, FStaleY = 0;
};

// The process's X11 window system: each thread that makes a window gets an
// X11WindowSystem of its own (taken from a pool, handed back when its last
// window is gone), and every call goes to the calling thread's. PostMessage
// goes to the owner of the handle, from any thread.
class X11PerThreadWindowSystem final : public WindowSystem {
public:
  X11PerThreadWindowSystem() = default;
  ~X11PerThreadWindowSystem() override;

  const char* Name() const override { return "x11"; }
  Handle CreateChildWindow(Handle parent, const Rect& bounds, WindowClient* client) override;
  Handle CreatePopupWindow(const Rect& screenBounds, WindowClient* client) override;
  Handle CreateHelperWindow(WindowClient* client) override;
  void DestroyWindow(Handle window) override;
  bool IsWindow(Handle window) override;
  void SetBounds(Handle window, const Rect& bounds) override;
  void ShowWindow(Handle window, bool show) override;
  void ClientToScreen(Handle window, int32_t& x, int32_t& y) override;
  Rect ScreenRect() override;
  bool PostMessage(Handle window, uint32_t message, uintptr_t wparam, intptr_t lparam) override;
  uintptr_t SetTimer(Handle window, uintptr_t id, uint32_t ms) override;
  void KillTimer(Handle window, uintptr_t id) override;
  void InvalidateRect(Handle window, const Rect* rect) override;
  bool GetUpdateRect(Handle window, Rect& rect) override;
  PaintTarget* BeginPaint(Handle window) override;
  void EndPaint(Handle window, PaintTarget* target) override;
  void OffsetOrigin(PaintTarget& target, int32_t dx, int32_t dy) override;
  void IntersectClip(PaintTarget& target, const Rect& rect) override;
  void SetCapture(Handle window) override;
  void ReleaseCapture() override;
  Handle GetCapture() override;
  void TrackMouseLeave(Handle window) override;
  bool GetCursorPos(int32_t& x, int32_t& y) override;
  void SetCursorPos(int32_t x, int32_t y) override;
  void ShowCursor(Handle window, bool show) override;
  uint32_t KeyState() override;
  void SetFocus(Handle window) override;
  bool HasFocus(Handle window) override;
  void Pump() override;
  bool RunModal(const std::function<bool()>& done) override;

private:
  // The calling thread's window system, taken from the pool when it has none.
  X11WindowSystem& Claim();
  // The calling thread's, or null.
  static X11WindowSystem* Current();
  // Hands the calling thread's back to the pool when it holds nothing.
  void ReleaseIfIdle();
};

}  // namespace platform::ui::x11
