#include "platform/ui/x11/X11Windows.h"
#include "platform/ui/ChildWindow.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <vector>

namespace platform::ui {

namespace x11 {

namespace {

// Helper windows have no X window; their handles lie above every XID (29 bits).
constexpr Handle kHelperBase = Handle{1} << 30;
constexpr Time kDoubleClickMs = 500;
constexpr int32_t kDoubleClickSlop = 4;
constexpr unsigned kWheelDelta = 120;

// Opening and closing displays, the process-wide error handlers and the
// shared-memory extension's list of displays are Xlib state that every
// connection shares: those calls take this lock (whether or not the host
// called XInitThreads). Never freed: threads may still use it at exit.
std::mutex& XlibLock() {
  static auto* lock = new std::mutex;
  return *lock;
}

// Our open displays and their window systems, for the error handlers (which
// run on the thread that owns the display). Written under XlibLock.
constexpr int kMaxConnections = 64;
std::atomic<Display*> gDisplays[kMaxConnections];
std::atomic<X11WindowSystem*> gDisplayOwners[kMaxConnections];
int gOpenDisplays = 0;  // XlibLock

X11WindowSystem* OwnerOf(Display* display) {
  for (int i = 0; i < kMaxConnections; ++i)
    if (gDisplays[i].load(std::memory_order_acquire) == display) return gDisplayOwners[i].load();
  return nullptr;
}

// The error handlers are process-wide in Xlib. Ours swallow the errors of our
// own connections (a bad or vanished XID must never end the host) and hand
// every other display's to the handlers that were there before.
std::atomic<XErrorHandler> gPreviousHandler{nullptr};
std::atomic<XIOErrorHandler> gPreviousIOHandler{nullptr};
bool gHandlersInstalled = false;  // XlibLock

// Helper windows of every connection take their handles from one counter.
std::atomic<Handle> gNextHelper{0};

// Which window system owns a handle, for PostMessage from any thread: open
// addressing over atomic slots, written by the owners under a lock and read
// without one. An owner is never freed (the window systems live in a pool),
// so a reader that races with a removal posts into a queue that drops the
// message at delivery.
class HandleTable {
public:
  bool Insert(Handle h, X11WindowSystem* owner) {
    std::lock_guard<std::mutex> lock(FWriters);
    size_t reuse = kSlots;
    for (size_t i = 0, slot = Start(h); i < kSlots; ++i, slot = (slot + 1) & (kSlots - 1)) {
      const Handle k = FKeys[slot].load(std::memory_order_relaxed);
      if (k == h) {
        FOwners[slot].store(owner, std::memory_order_release);
        return true;
      }
      if (k == kGone && reuse == kSlots) reuse = slot;
      if (k == kEmpty) {
        if (reuse == kSlots) reuse = slot;
        break;
      }
    }
    if (reuse == kSlots) return false;  // full
    FOwners[reuse].store(owner, std::memory_order_release);
    FKeys[reuse].store(h, std::memory_order_release);
    return true;
  }
  void Erase(Handle h) {
    std::lock_guard<std::mutex> lock(FWriters);
    for (size_t i = 0, slot = Start(h); i < kSlots; ++i, slot = (slot + 1) & (kSlots - 1)) {
      const Handle k = FKeys[slot].load(std::memory_order_relaxed);
      if (k == kEmpty) return;
      if (k == h) {
        FKeys[slot].store(kGone, std::memory_order_release);
        return;
      }
    }
  }
  X11WindowSystem* Find(Handle h) const {
    if (h == kEmpty || h == kGone) return nullptr;
    for (size_t i = 0, slot = Start(h); i < kSlots; ++i, slot = (slot + 1) & (kSlots - 1)) {
      const Handle k = FKeys[slot].load(std::memory_order_acquire);
      if (k == h) return FOwners[slot].load(std::memory_order_acquire);
      if (k == kEmpty) return nullptr;
    }
    return nullptr;
  }

private:
  static constexpr size_t kSlots = 4096;  // a power of two
  static constexpr Handle kEmpty = 0, kGone = ~Handle{0};
  static size_t Start(Handle h) {
    return static_cast<size_t>((static_cast<uint64_t>(h) * 0x9E3779B97F4A7C15ull) >> 52) & (kSlots - 1);
  }
  std::atomic<Handle> FKeys[kSlots] = {};
  std::atomic<X11WindowSystem*> FOwners[kSlots] = {};
  std::mutex FWriters;
};

HandleTable& Handles() {
  static auto* table = new HandleTable;  // never freed, like the owners it names
  return *table;
}

Rect Intersect(const Rect& a, const Rect& b) {
  return Rect{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
              std::min(a.Bottom, b.Bottom)};
}

Rect Union(const Rect& a, const Rect& b) {
  if (a.Empty()) return b;
  if (b.Empty()) return a;
  return Rect{std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
              std::max(a.Bottom, b.Bottom)};
}

}  // namespace

int OnXError(Display* display, XErrorEvent* error) {
  if (X11WindowSystem* owner = OwnerOf(display)) {
    owner->FLastError = error->error_code;
    return 0;
  }
  const XErrorHandler previous = gPreviousHandler.load();
  return previous ? previous(display, error) : 0;
}

// Xlib calls this first on an I/O error, then the display's exit handler.
int OnXIOError(Display* display) {
  if (X11WindowSystem* owner = OwnerOf(display)) {
    owner->FBroken = true;
    return 0;
  }
  const XIOErrorHandler previous = gPreviousIOHandler.load();
  return previous ? previous(display) : 0;
}

// Replaces Xlib's exit for our connections: the host lives on.
void OnXIOErrorExit(Display*, void* owner) { static_cast<X11WindowSystem*>(owner)->FBroken = true; }

X11WindowSystem::~X11WindowSystem() { DestroyEveryWindow(); }

void X11WindowSystem::DestroyEveryWindow() {
  std::vector<Handle> all;
  for (auto& [id, w] : FWindows)
    if (!w.Parent) all.push_back(id);
  for (Handle h : all) DestroyWindow(h);
}

void X11WindowSystem::ClearQueue() {
  PostedMessage m;
  while (FQueue.Take(m)) {
  }
}

uint64_t X11WindowSystem::NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

template <class F>
bool X11WindowSystem::Trapped(F&& request) {
  XSync(FDisplay, False);
  FLastError = 0;
  request();
  XSync(FDisplay, False);
  return FLastError == 0 && !FBroken;
}

bool X11WindowSystem::OpenDisplay() {
  if (FBroken) DropBrokenConnection();
  if (FDisplay) return true;
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return false;
  std::lock_guard<std::mutex> lock(XlibLock());
  int slot = 0;
  while (slot < kMaxConnections && gDisplays[slot].load() != nullptr) ++slot;
  if (slot == kMaxConnections) return false;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  gDisplayOwners[slot] = this;
  gDisplays[slot].store(display, std::memory_order_release);
  FDisplay = display;
  FBroken = false;
  if (gOpenDisplays++ == 0 && !gHandlersInstalled) {
    gPreviousHandler = XSetErrorHandler(OnXError);
    gPreviousIOHandler = XSetIOErrorHandler(OnXIOError);
    gHandlersInstalled = true;
  }
  XSetIOErrorExitHandler(FDisplay, OnXIOErrorExit, this);
  int major = 0, minor = 0;
  Bool pixmaps = False;
  FShmAvailable = XShmQueryVersion(FDisplay, &major, &minor, &pixmaps) == True;
  return true;
}

void X11WindowSystem::CloseDisplayIfUnused() {
  if (!FDisplay) return;
  for (auto& [id, w] : FWindows)
    if (w.Xid) return;
  if (FCapture) ReleaseCapture();
  if (FBlankCursor) XFreeCursor(FDisplay, FBlankCursor);
  FBlankCursor = 0;
  std::lock_guard<std::mutex> lock(XlibLock());
  XCloseDisplay(FDisplay);
  for (int i = 0; i < kMaxConnections; ++i)
    if (gDisplays[i].load() == FDisplay) gDisplays[i].store(nullptr, std::memory_order_release);
  FDisplay = nullptr;
  FBroken = false;
  FWarpPending = false;  // serials start again on the next connection
  FStaleX = FStaleY = 0;
  // The host's handlers come back with the last of our displays: a host that
  // unloads the library afterwards must not be left calling into unmapped
  // code. A handler installed after ours stays (it may call ours; we cannot tell).
  if (--gOpenDisplays == 0 && gHandlersInstalled) {
    const XErrorHandler current = XSetErrorHandler(gPreviousHandler);
    const XIOErrorHandler currentIO = XSetIOErrorHandler(gPreviousIOHandler);
    if (current != OnXError) XSetErrorHandler(current);
    if (currentIO != OnXIOError) XSetIOErrorHandler(currentIO);
    gHandlersInstalled = current != OnXError || currentIO != OnXIOError;
  }
}

void X11WindowSystem::DropBrokenConnection() {
  std::vector<Handle> xWindows;
  for (auto& [id, w] : FWindows)
    if (w.Xid && !w.Parent) xWindows.push_back(id);
  for (Handle h : xWindows) Forget(h, false);
  FCapture = 0;
  CloseDisplayIfUnused();
}

X11WindowSystem::Window* X11WindowSystem::Find(Handle window) {
  auto it = FWindows.find(window);
  return it == FWindows.end() ? nullptr : &it->second;
}

Handle X11WindowSystem::AddWindow(Window w) {
  const Handle id = w.Id;
  if (!Handles().Insert(id, this)) return 0;  // more windows than the process may have
  FWindows[id] = w;
  return id;
}

Handle X11WindowSystem::CreateXWindow(::Window parentXid, Handle parent, const Rect& bounds, bool popup,
                                      WindowClient* client) {
  const int screen = DefaultScreen(FDisplay);
  XSetWindowAttributes attrs{};
  attrs.background_pixmap = None;  // no server-side clearing: paints cover everything
  attrs.border_pixel = 0;
  attrs.colormap = DefaultColormap(FDisplay, screen);
  attrs.override_redirect = popup ? True : False;
  attrs.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask |
                     LeaveWindowMask | FocusChangeMask | StructureNotifyMask | KeyPressMask;
  const unsigned w = static_cast<unsigned>(std::max(1, bounds.Width()));
  const unsigned h = static_cast<unsigned>(std::max(1, bounds.Height()));
  ::Window xid = 0;
  const bool ok = Trapped([&] {
    xid = XCreateWindow(FDisplay, parentXid, bounds.Left, bounds.Top, w, h, 0, DefaultDepth(FDisplay, screen),
                        InputOutput, DefaultVisual(FDisplay, screen),
                        CWBackPixmap | CWBorderPixel | CWColormap | CWOverrideRedirect | CWEventMask, &attrs);
  });
  if (!ok || !xid) {
    if (xid) Trapped([&] { XDestroyWindow(FDisplay, xid); });
    return 0;
  }
  Window win;
  win.Id = static_cast<Handle>(xid);
  win.Xid = xid;
  win.Parent = parent;
  win.Client = client;
  win.Width = static_cast<int32_t>(w);
  win.Height = static_cast<int32_t>(h);
  win.Gc = XCreateGC(FDisplay, xid, 0, nullptr);
  const Handle added = AddWindow(win);
  if (!added) {
    XFreeGC(FDisplay, win.Gc);
    Trapped([&] { XDestroyWindow(FDisplay, xid); });
  }
  return added;
}

Handle X11WindowSystem::CreateChildWindow(Handle parent, const Rect& bounds, WindowClient* client) {
  if (parent == 0) return 0;
  Window* ours = Find(parent);
  if (ours && !ours->Xid) return 0;  // helpers cannot hold children
  if (!OpenDisplay()) return 0;
  const ::Window parentXid = ours ? ours->Xid : static_cast<::Window>(parent);
  XWindowAttributes attributes{};
  Status status = 0;
  Handle h = 0;
  if (Trapped([&] { status = XGetWindowAttributes(FDisplay, parentXid, &attributes); }) && status != 0)
    h = CreateXWindow(parentXid, ours ? parent : 0, bounds, false, client);
  if (!h) CloseDisplayIfUnused();
  return h;
}

Handle X11WindowSystem::CreatePopupWindow(const Rect& screenBounds, WindowClient* client) {
  if (!OpenDisplay()) return 0;
  Handle h = CreateXWindow(DefaultRootWindow(FDisplay), 0, screenBounds, true, client);
  if (!h) CloseDisplayIfUnused();
  return h;
}

Handle X11WindowSystem::CreateHelperWindow(WindowClient* client) {
  Window win;
  win.Id = kHelperBase + ++gNextHelper;
  win.Client = client;
  return AddWindow(win);
}

void X11WindowSystem::Forget(Handle window, bool xAlive) {
  Window* w = Find(window);
  if (!w) return;
  std::vector<Handle> children;
  for (auto& [id, c] : FWindows)
    if (c.Parent == window) children.push_back(id);
  // X destroys the children with their parent; only their resources go here.
  for (Handle c : children) Forget(c, false);
  w = Find(window);
  if (FCapture == window) {
    if (FDisplay) XUngrabPointer(FDisplay, CurrentTime);
    FCapture = 0;
  }
  if (FFocus == window) FFocus = 0;
  if (FClickWindow == window) FClickWindow = 0;
  if (w->Xid && FDisplay) {
    FreeBuffer(w->Buffer);
    if (w->Gc) XFreeGC(FDisplay, w->Gc);
    if (xAlive) Trapped([&] { XDestroyWindow(FDisplay, w->Xid); });
  }
  FQueue.Forget(window);
  Handles().Erase(window);
  FWindows.erase(window);
}

void X11WindowSystem::DestroyWindow(Handle window) {
  if (!Find(window)) return;
  Forget(window, true);
  CloseDisplayIfUnused();
}

bool X11WindowSystem::IsWindow(Handle window) { return Find(window) != nullptr; }

void X11WindowSystem::SetBounds(Handle window, const Rect& bounds) {
  Window* w = Find(window);
  if (!w || !w->Xid) return;
  w->Width = std::max(1, bounds.Width());
  w->Height = std::max(1, bounds.Height());
  XMoveResizeWindow(FDisplay, w->Xid, bounds.Left, bounds.Top, static_cast<unsigned>(w->Width),
                    static_cast<unsigned>(w->Height));
  w->Update = Intersect(w->Update, Rect{0, 0, w->Width - 1, w->Height - 1});
  XFlush(FDisplay);
}

void X11WindowSystem::ShowWindow(Handle window, bool show) {
  Window* w = Find(window);
  if (!w || !w->Xid || w->Visible == show) return;
  w->Visible = show;
  if (show) {
    XMapRaised(FDisplay, w->Xid);
  } else {
    XUnmapWindow(FDisplay, w->Xid);
  }
  XFlush(FDisplay);
}

void X11WindowSystem::ClientToScreen(Handle window, int32_t& x, int32_t& y) {
  Window* w = Find(window);
  if (!w || !w->Xid) return;
  int rx = 0, ry = 0;
  ::Window child = 0;
  if (XTranslateCoordinates(FDisplay, w->Xid, DefaultRootWindow(FDisplay), x, y, &rx, &ry, &child)) {
    x = rx;
    y = ry;
  }
}

Rect X11WindowSystem::ScreenRect() {
  const bool opened = !FDisplay;
  if (!OpenDisplay()) return Rect{0, 0, 1023, 767};
  const int screen = DefaultScreen(FDisplay);
  Rect r{0, 0, DisplayWidth(FDisplay, screen) - 1, DisplayHeight(FDisplay, screen) - 1};
  if (opened) CloseDisplayIfUnused();
  return r;
}

bool X11WindowSystem::PostMessage(Handle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  // Into the queue of the window's owner, whichever thread that is.
  X11WindowSystem* owner = Handles().Find(window);
  return owner && owner->FQueue.Post(PostedMessage{window, message, wparam, lparam});
}

uintptr_t X11WindowSystem::SetTimer(Handle window, uintptr_t id, uint32_t ms) {
  if (!Find(window)) return 0;
  FQueue.SetTimer(window, id, ms, NowMs());
  return id ? id : 1;
}

void X11WindowSystem::KillTimer(Handle window, uintptr_t id) { FQueue.KillTimer(window, id); }

void X11WindowSystem::InvalidateRect(Handle window, const Rect* rect) {
  Window* w = Find(window);
  if (!w || !w->Xid) return;
  const Rect client{0, 0, w->Width - 1, w->Height - 1};
  w->Update = Union(w->Update, rect ? Intersect(*rect, client) : client);
}

bool X11WindowSystem::GetUpdateRect(Handle window, Rect& rect) {
  Window* w = Find(window);
  if (!w || w->Update.Empty()) return false;
  rect = w->Update;
  return true;
}

void X11WindowSystem::FreeBuffer(BackBuffer& b) {
  if (b.Image) {
    if (b.Shared) {
      {
        std::lock_guard<std::mutex> lock(XlibLock());
        XShmDetach(FDisplay, &b.Shm);
      }
      XSync(FDisplay, False);
    }
    if (b.Separate) delete[] b.Pixels;
    if (b.Shared) {
      shmdt(b.Shm.shmaddr);
      b.Image->data = nullptr;
    }
    XDestroyImage(b.Image);  // frees data it owns (the plain image's malloc'ed buffer)
  }
  b = BackBuffer{};
}

bool X11WindowSystem::EnsureBuffer(Window& w) {
  BackBuffer& b = w.Buffer;
  if (b.Image && b.Width == w.Width && b.Height == w.Height) return true;
  FreeBuffer(b);
  const int screen = DefaultScreen(FDisplay);
  Visual* visual = DefaultVisual(FDisplay, screen);
  const unsigned depth = static_cast<unsigned>(DefaultDepth(FDisplay, screen));
  const unsigned width = static_cast<unsigned>(w.Width), height = static_cast<unsigned>(w.Height);
  if (FShmAvailable) {
    XImage* image = nullptr;
    {
      std::lock_guard<std::mutex> lock(XlibLock());
      image = XShmCreateImage(FDisplay, visual, depth, ZPixmap, nullptr, &b.Shm, width, height);
    }
    if (image) {
      b.Shm.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * height, IPC_CREAT | 0600);
      void* address = b.Shm.shmid >= 0 ? shmat(b.Shm.shmid, nullptr, 0) : reinterpret_cast<void*>(-1);
      if (address != reinterpret_cast<void*>(-1)) {
        b.Shm.shmaddr = image->data = static_cast<char*>(address);
        b.Shm.readOnly = False;
        // Attaching fails on a remote server; then the plain image below is used.
        const bool attached = Trapped([&] {
          std::lock_guard<std::mutex> lock(XlibLock());
          XShmAttach(FDisplay, &b.Shm);
        });
        shmctl(b.Shm.shmid, IPC_RMID, nullptr);  // freed once both sides detach
        if (attached) {
          b.Image = image;
          b.Shared = true;
        } else {
          shmdt(address);
        }
      } else if (b.Shm.shmid >= 0) {
        shmctl(b.Shm.shmid, IPC_RMID, nullptr);
      }
      if (!b.Shared) {
        image->data = nullptr;
        XDestroyImage(image);
      }
    }
  }
  if (!b.Image) {
    char* data = static_cast<char*>(std::calloc(static_cast<size_t>(width) * height, 4));
    if (!data) return false;
    b.Image = XCreateImage(FDisplay, visual, depth, ZPixmap, 0, data, width, height, 32, 0);
    if (!b.Image) {
      std::free(data);
      return false;
    }
  }
  XImage* image = b.Image;
  // The paint target is 0x00RRGGBB words, rows of Width pixels; the image
  // serves as it is when its layout is exactly that, else EndPaint converts.
  const bool direct = image->bits_per_pixel == 32 && image->bytes_per_line == static_cast<int>(width * 4) &&
                      image->byte_order == LSBFirst && image->red_mask == 0xFF0000 && image->green_mask == 0xFF00 &&
                      image->blue_mask == 0xFF;
  b.Separate = !direct;
  b.Pixels = direct ? reinterpret_cast<uint32_t*>(image->data)
                    : new (std::nothrow) uint32_t[static_cast<size_t>(width) * height]();
  b.Width = w.Width;
  b.Height = w.Height;
  if (!b.Pixels) {
    b.Separate = false;
    FreeBuffer(b);
    return false;
  }
  return true;
}

PaintTarget* X11WindowSystem::BeginPaint(Handle window) {
  Window* w = Find(window);
  if (!w || !w->Xid || !FDisplay) return nullptr;
  const Rect update = Intersect(w->Update, Rect{0, 0, w->Width - 1, w->Height - 1});
  w->Update = Rect{};
  if (!EnsureBuffer(*w)) return nullptr;
  w->Painting = update;
  w->Target = PaintTarget{};
  w->Target.Bits = w->Buffer.Pixels;
  w->Target.Width = w->Buffer.Width;
  w->Target.Height = w->Buffer.Height;
  w->Target.Clip = update;
  return &w->Target;
}

void X11WindowSystem::EndPaint(Handle window, PaintTarget* target) {
  Window* w = Find(window);
  if (!w || !w->Xid || !FDisplay || target != &w->Target || !w->Buffer.Image) return;
  const Rect r = w->Painting;
  w->Painting = Rect{};
  if (r.Empty()) return;
  BackBuffer& b = w->Buffer;
  if (b.Separate) {
    for (int32_t y = r.Top; y <= r.Bottom; ++y)
      for (int32_t x = r.Left; x <= r.Right; ++x) {
        const uint32_t p = b.Pixels[static_cast<size_t>(y) * b.Width + x];
        const unsigned long red = (p >> 16) & 0xFF, green = (p >> 8) & 0xFF, blue = p & 0xFF;
        auto scale = [](unsigned long v, unsigned long mask) {
          if (!mask) return 0ul;
          int shift = 0;
          while (!((mask >> shift) & 1)) ++shift;
          return ((v * (mask >> shift)) / 255) << shift;
        };
        XPutPixel(b.Image, x, y,
                  scale(red, b.Image->red_mask) | scale(green, b.Image->green_mask) | scale(blue, b.Image->blue_mask));
      }
  }
  const unsigned width = static_cast<unsigned>(r.Width()), height = static_cast<unsigned>(r.Height());
  if (b.Shared) {
    {
      std::lock_guard<std::mutex> lock(XlibLock());
      XShmPutImage(FDisplay, w->Xid, w->Gc, b.Image, r.Left, r.Top, r.Left, r.Top, width, height, False);
    }
    XSync(FDisplay, False);  // the server has read the pixels before the next paint writes them
  } else {
    XPutImage(FDisplay, w->Xid, w->Gc, b.Image, r.Left, r.Top, r.Left, r.Top, width, height);
    XFlush(FDisplay);
  }
}

void X11WindowSystem::OffsetOrigin(PaintTarget& target, int32_t dx, int32_t dy) {
  target.OriginX += dx;
  target.OriginY += dy;
}

void X11WindowSystem::IntersectClip(PaintTarget& target, const Rect& rect) {
  const Rect device{rect.Left + target.OriginX, rect.Top + target.OriginY, rect.Right + target.OriginX,
                    rect.Bottom + target.OriginY};
  target.Clip = Intersect(target.Clip, device);
}

void X11WindowSystem::SetCapture(Handle window) {
  Window* w = Find(window);
  if (!w || !w->Xid) return;
  if (FCapture == window) return;
  if (FCapture) ReleaseCapture();
  const int result = XGrabPointer(FDisplay, w->Xid, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                                  GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
  (void)result;  // a refused grab still leaves the window the capture, as on Win32 without a button down
  FCapture = window;
  XSync(FDisplay, False);  // grabbed (or refused) before the caller goes on
}

void X11WindowSystem::ReleaseCapture() {
  if (!FCapture) return;
  const Handle previous = FCapture;
  FCapture = 0;
  if (FDisplay) {
    XUngrabPointer(FDisplay, CurrentTime);
    XSync(FDisplay, False);
  }
  Deliver(previous, msg::CaptureChanged, 0, 0);
}

void X11WindowSystem::TrackMouseLeave(Handle window) {
  if (Window* w = Find(window)) w->TrackLeave = true;
}

bool X11WindowSystem::GetCursorPos(int32_t& x, int32_t& y) {
  if (!FDisplay) return false;
  ::Window root = 0, child = 0;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  if (!XQueryPointer(FDisplay, DefaultRootWindow(FDisplay), &root, &child, &rx, &ry, &wx, &wy, &mask)) return false;
  x = rx;
  y = ry;
  return true;
}

void X11WindowSystem::SetCursorPos(int32_t x, int32_t y) {
  if (!FDisplay) return;
  // The moves the server makes from here on come after the warp (HandleMotion).
  FWarpSerial = NextRequest(FDisplay);
  FWarpPending = true;
  XWarpPointer(FDisplay, None, DefaultRootWindow(FDisplay), 0, 0, 0, 0, x, y);
  XFlush(FDisplay);
}

void X11WindowSystem::ShowCursor(Handle window, bool show) {
  Window* w = Find(window);
  if (!w || !w->Xid || w->CursorHidden == !show) return;
  if (show) {
    XUndefineCursor(FDisplay, w->Xid);
  } else {
    if (!FBlankCursor) {
      static const char kEmpty[1] = {0};
      Pixmap bitmap = XCreateBitmapFromData(FDisplay, w->Xid, kEmpty, 1, 1);
      XColor black{};
      FBlankCursor = XCreatePixmapCursor(FDisplay, bitmap, bitmap, &black, &black, 0, 0);
      XFreePixmap(FDisplay, bitmap);
    }
    XDefineCursor(FDisplay, w->Xid, FBlankCursor);
  }
  w->CursorHidden = !show;
  XFlush(FDisplay);
}

uint32_t X11WindowSystem::KeyState() {
  uint32_t keys = 0;
  if (FLastState & ShiftMask) keys |= keys::Shift;
  if (FLastState & ControlMask) keys |= keys::Control;
  if (FLastState & Mod1Mask) keys |= keys::Alt;
  return keys;
}

void X11WindowSystem::SetFocus(Handle window) {
  Window* w = Find(window);
  if (!w || !w->Xid) return;
  // An unmapped window refuses the focus (BadMatch); the trap keeps that quiet.
  Trapped([&] { XSetInputFocus(FDisplay, w->Xid, RevertToParent, CurrentTime); });
}

uintptr_t X11WindowSystem::MouseFlags(unsigned state) const {
  uintptr_t flags = 0;
  if (state & Button1Mask) flags |= mk::LButton;
  if (state & Button2Mask) flags |= mk::MButton;
  if (state & Button3Mask) flags |= mk::RButton;
  if (state & ShiftMask) flags |= mk::Shift;
  if (state & ControlMask) flags |= mk::Control;
  return flags;
}

bool X11WindowSystem::Deliver(Handle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  Window* w = Find(window);
  if (!w || !w->Client) return false;
  Message m;
  m.Msg = message;
  m.WParam = wparam;
  m.LParam = lparam;
  return w->Client->WindowProc(window, m);
}

// One handler per event type, for events of our own windows.
void X11WindowSystem::HandleEvent(XEvent& e) {
  const Handle h = static_cast<Handle>(e.xany.window);
  Window* w = Find(h);
  if (!w || w->Xid != e.xany.window) return;
  switch (e.type) {
    case Expose: HandleExpose(*w, e.xexpose); break;
    case ButtonPress: HandleButtonPress(h, e.xbutton); break;
    case ButtonRelease: HandleButtonRelease(h, e.xbutton); break;
    case MotionNotify: HandleMotion(h, e.xmotion); break;
    case LeaveNotify: HandleLeave(*w, h, e.xcrossing); break;
    case EnterNotify: HandleEnter(h, e.xcrossing); break;
    case KeyPress: HandleKeyPress(h, e.xkey); break;
    case FocusIn: HandleFocusIn(h, e.xfocus); break;
    case FocusOut: HandleFocusOut(h, e.xfocus); break;
    case ConfigureNotify: HandleConfigure(*w, e.xconfigure); break;
    case DestroyNotify: HandleDestroy(*w, h, e.xdestroywindow); break;
    default: break;
  }
}

void X11WindowSystem::HandleExpose(Window& w, const XExposeEvent& e) {
  w.Update = Union(w.Update, Intersect(Rect{e.x, e.y, e.x + e.width - 1, e.y + e.height - 1},
                                       Rect{0, 0, w.Width - 1, w.Height - 1}));
}

namespace {

// The Win32 press message and key flag of the three mouse buttons; false for
// any other button (the wheel's notches are buttons 4 and 5).
bool PressMessage(unsigned button, uint32_t& message, uint32_t& flag) {
  switch (button) {
    case Button1: message = msg::LButtonDown, flag = mk::LButton; return true;
    case Button2: message = msg::MButtonDown, flag = mk::MButton; return true;
    case Button3: message = msg::RButtonDown, flag = mk::RButton; return true;
    default: return false;
  }
}

}  // namespace

void X11WindowSystem::HandleButtonPress(Handle h, const XButtonEvent& b) {
  FLastState = b.state;
  if (b.button == Button4 || b.button == Button5) {
    const uint16_t delta = static_cast<uint16_t>(b.button == Button4 ? kWheelDelta : -kWheelDelta);
    Deliver(h, msg::MouseWheel, (static_cast<uintptr_t>(delta) << 16) | MouseFlags(b.state),
            MakePointParam(b.x_root, b.y_root));
    return;
  }
  uint32_t message = 0, flag = 0;
  if (!PressMessage(b.button, message, flag)) return;
  // A second press close in time and place is a double-click (down, up, double-click, up).
  const bool dbl = FClickWindow == h && FClickButton == b.button && b.time - FClickTime <= kDoubleClickMs &&
                   std::abs(b.x - FClickX) <= kDoubleClickSlop && std::abs(b.y - FClickY) <= kDoubleClickSlop;
  if (dbl) {
    message += 2;  // ...DblClk follows ...Down and ...Up in Win32's numbering
    FClickWindow = 0;
  } else {
    FClickWindow = h;
    FClickButton = b.button;
    FClickTime = b.time;
    FClickX = b.x;
    FClickY = b.y;
  }
  Deliver(h, message, MouseFlags(b.state) | flag, MakePointParam(b.x, b.y));
}

void X11WindowSystem::HandleButtonRelease(Handle h, const XButtonEvent& b) {
  FLastState = b.state;
  uint32_t message = 0, flag = 0;
  if (!PressMessage(b.button, message, flag)) return;  // a wheel notch is its press alone
  // ...Up follows ...Down in Win32's numbering; the state still holds the released button.
  Deliver(h, message + 1, MouseFlags(b.state) & ~static_cast<uintptr_t>(flag), MakePointParam(b.x, b.y));
}

// A warp's own move must reach the window alone: the control that warped
// takes the next move for it and measures the user's moves from where it
// lands. Merged with the user's next moves, those would be taken for the
// warp's and lost. The warp's move is the first one the server made after
// the warp request (its serial is at least the request's); moves made
// before it still wait in the queue, but the pointer is no longer where they
// say, so they are not delivered: their movement is handed on in the warp's
// move, which lands that far short of the warp's point, so the next real
// move measured from it carries them.
void X11WindowSystem::HandleMotion(Handle h, XMotionEvent m) {
  FLastState = m.state;
  if (FWarpPending) {
    if (m.serial < FWarpSerial) {
      FStaleX += m.x_root - FMovedX;
      FStaleY += m.y_root - FMovedY;
      FMovedX = m.x_root;
      FMovedY = m.y_root;
      return;
    }
    FWarpPending = false;
    const int32_t x = m.x - FStaleX, y = m.y - FStaleY;
    FStaleX = FStaleY = 0;
    FMovedX = m.x_root;
    FMovedY = m.y_root;
    Deliver(h, msg::MouseMove, MouseFlags(m.state), MakePointParam(x, y));
    return;
  }
  // No warp is waiting: only the latest of consecutive moves matters.
  while (XPending(FDisplay) > 0) {
    XEvent next;
    XPeekEvent(FDisplay, &next);
    if (next.type != MotionNotify || next.xany.window != m.window) break;
    XNextEvent(FDisplay, &next);
    m = next.xmotion;
  }
  FLastState = m.state;
  FMovedX = m.x_root;
  FMovedY = m.y_root;
  Deliver(h, msg::MouseMove, MouseFlags(m.state), MakePointParam(m.x, m.y));
}

void X11WindowSystem::HandleLeave(Window& w, Handle h, const XCrossingEvent& c) {
  FLastState = c.state;
  if (w.TrackLeave && c.mode == NotifyNormal && c.detail != NotifyInferior) {
    w.TrackLeave = false;
    Deliver(h, msg::MouseLeave, 0, 0);
  }
}

void X11WindowSystem::HandleEnter(Handle h, const XCrossingEvent& c) {
  FLastState = c.state;
  // Win32 sends a mouse move when a window appears under a resting pointer;
  // X reports only the crossing, so the move is made here and the window
  // knows what lies under the pointer before it first moves.
  if (c.mode == NotifyNormal) Deliver(h, msg::MouseMove, MouseFlags(c.state), MakePointParam(c.x, c.y));
}

// A key as Win32 reports it: msg::KeyDown with the virtual key for the keys
// that edit or confirm, msg::Char for each character it types.
void X11WindowSystem::HandleKeyPress(Handle h, XKeyEvent& k) {
  FLastState = k.state;
  char text[16] = {};
  KeySym sym = NoSymbol;
  const int length = XLookupString(&k, text, sizeof text, &sym, nullptr);
  uint32_t key = 0;
  switch (sym) {
    case XK_BackSpace: key = vk::Back; break;
    case XK_Tab: key = vk::Tab; break;
    case XK_Return:
    case XK_KP_Enter: key = vk::Return; break;
    case XK_Escape: key = vk::Escape; break;
    case XK_Home: key = vk::Home; break;
    case XK_End: key = vk::End; break;
    case XK_Left: key = vk::Left; break;
    case XK_Right: key = vk::Right; break;
    case XK_Up: key = vk::Up; break;
    case XK_Down: key = vk::Down; break;
    case XK_Delete: key = vk::Delete; break;
    default: break;
  }
  if (key) Deliver(h, msg::KeyDown, key, 0);
  if (key == vk::Delete) return;  // types nothing Win32 would report
  for (int i = 0; i < length && Find(h); ++i) Deliver(h, msg::Char, static_cast<unsigned char>(text[i]), 0);
}

void X11WindowSystem::HandleFocusIn(Handle h, const XFocusChangeEvent& f) {
  if (f.detail == NotifyPointer) return;
  FFocus = h;
  Deliver(h, msg::SetFocus, 0, 0);
}

void X11WindowSystem::HandleFocusOut(Handle h, const XFocusChangeEvent& f) {
  if (f.detail == NotifyPointer) return;
  if (FFocus == h) FFocus = 0;
  Deliver(h, msg::KillFocus, 0, 0);
}

void X11WindowSystem::HandleConfigure(Window& w, const XConfigureEvent& c) {
  w.Width = std::max(1, c.width);
  w.Height = std::max(1, c.height);
}

void X11WindowSystem::HandleDestroy(Window& w, Handle h, const XDestroyWindowEvent& d) {
  // Destroyed by the server with a host window above it.
  if (d.window == w.Xid) Forget(h, false);
}

void X11WindowSystem::PaintPending() {
  std::vector<Handle> dirty;
  for (auto& [id, w] : FWindows)
    if (w.Xid && w.Visible && !w.Update.Empty()) dirty.push_back(id);
  for (Handle h : dirty) {
    Window* w = Find(h);
    if (!w || w->Update.Empty()) continue;
    // An unhandled paint validates, as DefWindowProc does.
    if (!Deliver(h, msg::Paint, 0, 0) && (w = Find(h)) != nullptr) w->Update = Rect{};
  }
}

void X11WindowSystem::Pump() {
  if (FPumping) return;  // a handler that pumps again must not recurse
  if (FBroken) DropBrokenConnection();
  FPumping = true;
  // Cleared on every way out: a handler's exception must not stop all later pumps.
  struct Reset {
    bool& Flag;
    ~Reset() { Flag = false; }
  } reset{FPumping};
  if (FDisplay) {
    while (FDisplay && !FBroken && XPending(FDisplay) > 0) {
      XEvent e;
      XNextEvent(FDisplay, &e);
      HandleEvent(e);
    }
  }
  PostedMessage m;
  size_t budget = FQueue.Waiting();  // messages posted while running wait for the next pump
  while (budget-- > 0 && FQueue.Take(m)) Deliver(m.Window, m.Msg, m.WParam, m.LParam);
  Handle window = 0;
  uintptr_t id = 0;
  const uint64_t now = NowMs();
  while (FQueue.TakeDueTimer(now, window, id)) Deliver(window, msg::Timer, id, 0);
  PaintPending();
  if (FBroken) DropBrokenConnection();
  CloseDisplayIfUnused();
}

bool X11WindowSystem::RunModal(const std::function<bool()>& done) {
  // The loop runs inside a handler that a pump delivered: pumps may nest here.
  const bool outer = FPumping;
  bool ok = true;
  while (!done()) {
    FPumping = false;
    Pump();
    if (done()) break;
    if (!FDisplay) {
      ok = false;  // the last window went, and the display with it
      break;
    }
    // Sleep until the server has something or the next timer is due (at most 10 ms).
    const uint64_t due = FQueue.NextDue(NowMs());
    pollfd fd{ConnectionNumber(FDisplay), POLLIN, 0};
    if (XPending(FDisplay) == 0 && FQueue.Waiting() == 0) poll(&fd, 1, static_cast<int>(std::min<uint64_t>(due, 10)));
  }
  FPumping = outer;
  return ok;
}

// ---------------------------------------------------------------------------
// One window system per thread

namespace {

// The window systems, each held by at most one thread at a time. Never
// freed: the handle table and the queues of other threads may name them.
struct Pool {
  std::mutex Lock;
  std::vector<std::unique_ptr<X11WindowSystem>> Systems;
  std::vector<bool> Held;
};

Pool& ThePool() {
  static auto* pool = new Pool;
  return *pool;
}

thread_local X11WindowSystem* tCurrent = nullptr;

}  // namespace

X11WindowSystem* X11PerThreadWindowSystem::Current() { return tCurrent; }

X11WindowSystem& X11PerThreadWindowSystem::Claim() {
  if (tCurrent) return *tCurrent;
  Pool& pool = ThePool();
  std::lock_guard<std::mutex> lock(pool.Lock);
  size_t i = 0;
  while (i < pool.Systems.size() && pool.Held[i]) ++i;
  if (i == pool.Systems.size()) {
    pool.Systems.push_back(std::make_unique<X11WindowSystem>());
    pool.Held.push_back(false);
  }
  pool.Held[i] = true;
  tCurrent = pool.Systems[i].get();
  tCurrent->ClearQueue();  // what was posted to the windows of its last owner
  return *tCurrent;
}

void X11PerThreadWindowSystem::ReleaseIfIdle() {
  X11WindowSystem* current = tCurrent;
  if (!current || !current->Idle()) return;
  Pool& pool = ThePool();
  std::lock_guard<std::mutex> lock(pool.Lock);
  for (size_t i = 0; i < pool.Systems.size(); ++i)
    if (pool.Systems[i].get() == current) pool.Held[i] = false;
  tCurrent = nullptr;
}

X11PerThreadWindowSystem::~X11PerThreadWindowSystem() {
  // At exit only the calling thread's windows are ours to destroy.
  if (X11WindowSystem* current = Current()) current->DestroyEveryWindow();
}

Handle X11PerThreadWindowSystem::CreateChildWindow(Handle parent, const Rect& bounds, WindowClient* client) {
  const Handle h = Claim().CreateChildWindow(parent, bounds, client);
  ReleaseIfIdle();
  return h;
}

Handle X11PerThreadWindowSystem::CreatePopupWindow(const Rect& screenBounds, WindowClient* client) {
  const Handle h = Claim().CreatePopupWindow(screenBounds, client);
  ReleaseIfIdle();
  return h;
}

Handle X11PerThreadWindowSystem::CreateHelperWindow(WindowClient* client) {
  const Handle h = Claim().CreateHelperWindow(client);
  ReleaseIfIdle();
  return h;
}

void X11PerThreadWindowSystem::DestroyWindow(Handle window) {
  if (X11WindowSystem* s = Current()) {
    s->DestroyWindow(window);
    ReleaseIfIdle();
  }
}

bool X11PerThreadWindowSystem::IsWindow(Handle window) {
  X11WindowSystem* s = Current();
  return s && s->IsWindow(window);
}

void X11PerThreadWindowSystem::SetBounds(Handle window, const Rect& bounds) {
  if (X11WindowSystem* s = Current()) s->SetBounds(window, bounds);
}

void X11PerThreadWindowSystem::ShowWindow(Handle window, bool show) {
  if (X11WindowSystem* s = Current()) s->ShowWindow(window, show);
}

void X11PerThreadWindowSystem::ClientToScreen(Handle window, int32_t& x, int32_t& y) {
  if (X11WindowSystem* s = Current()) s->ClientToScreen(window, x, y);
}

Rect X11PerThreadWindowSystem::ScreenRect() {
  const Rect r = Claim().ScreenRect();
  ReleaseIfIdle();
  return r;
}

bool X11PerThreadWindowSystem::PostMessage(Handle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  // Any thread, the audio thread too: no thread-local state, no lock.
  X11WindowSystem* owner = Handles().Find(window);
  return owner && owner->PostMessage(window, message, wparam, lparam);
}

uintptr_t X11PerThreadWindowSystem::SetTimer(Handle window, uintptr_t id, uint32_t ms) {
  X11WindowSystem* s = Current();
  return s ? s->SetTimer(window, id, ms) : 0;
}

void X11PerThreadWindowSystem::KillTimer(Handle window, uintptr_t id) {
  if (X11WindowSystem* s = Current()) s->KillTimer(window, id);
}

void X11PerThreadWindowSystem::InvalidateRect(Handle window, const Rect* rect) {
  if (X11WindowSystem* s = Current()) s->InvalidateRect(window, rect);
}

bool X11PerThreadWindowSystem::GetUpdateRect(Handle window, Rect& rect) {
  X11WindowSystem* s = Current();
  return s && s->GetUpdateRect(window, rect);
}

PaintTarget* X11PerThreadWindowSystem::BeginPaint(Handle window) {
  X11WindowSystem* s = Current();
  return s ? s->BeginPaint(window) : nullptr;
}

void X11PerThreadWindowSystem::EndPaint(Handle window, PaintTarget* target) {
  if (X11WindowSystem* s = Current()) s->EndPaint(window, target);
}

void X11PerThreadWindowSystem::OffsetOrigin(PaintTarget& target, int32_t dx, int32_t dy) {
  target.OriginX += dx;
  target.OriginY += dy;
}

void X11PerThreadWindowSystem::IntersectClip(PaintTarget& target, const Rect& rect) {
  if (X11WindowSystem* s = Current()) s->IntersectClip(target, rect);
}

void X11PerThreadWindowSystem::SetCapture(Handle window) {
  if (X11WindowSystem* s = Current()) s->SetCapture(window);
}

void X11PerThreadWindowSystem::ReleaseCapture() {
  if (X11WindowSystem* s = Current()) s->ReleaseCapture();
}

Handle X11PerThreadWindowSystem::GetCapture() {
  X11WindowSystem* s = Current();
  return s ? s->GetCapture() : 0;
}

void X11PerThreadWindowSystem::TrackMouseLeave(Handle window) {
  if (X11WindowSystem* s = Current()) s->TrackMouseLeave(window);
}

bool X11PerThreadWindowSystem::GetCursorPos(int32_t& x, int32_t& y) {
  X11WindowSystem* s = Current();
  return s && s->GetCursorPos(x, y);
}

void X11PerThreadWindowSystem::SetCursorPos(int32_t x, int32_t y) {
  if (X11WindowSystem* s = Current()) s->SetCursorPos(x, y);
}

void X11PerThreadWindowSystem::ShowCursor(Handle window, bool show) {
  if (X11WindowSystem* s = Current()) s->ShowCursor(window, show);
}

uint32_t X11PerThreadWindowSystem::KeyState() {
  X11WindowSystem* s = Current();
  return s ? s->KeyState() : 0;
}

void X11PerThreadWindowSystem::SetFocus(Handle window) {
  if (X11WindowSystem* s = Current()) s->SetFocus(window);
}

bool X11PerThreadWindowSystem::HasFocus(Handle window) {
  X11WindowSystem* s = Current();
  return s && s->HasFocus(window);
}

void X11PerThreadWindowSystem::Pump() {
  if (X11WindowSystem* s = Current()) {
    s->Pump();
    ReleaseIfIdle();
  }
}

bool X11PerThreadWindowSystem::RunModal(const std::function<bool()>& done) {
  // A modal loop runs on a thread that has windows (it is inside a handler of one).
  X11WindowSystem* s = Current();
  if (!s) return false;
  const bool ok = s->RunModal(done);
  ReleaseIfIdle();
  return ok;
}

}  // namespace x11

WindowSystem& NativeWindowSystem() {
  static x11::X11PerThreadWindowSystem system;
  return system;
}

// A connection of its own for one query, opened, closed and answering its
// errors (a dead parent) under the lock of the process-wide Xlib state.
uintptr_t LastChildWindow(uintptr_t parent) {
  if (!parent) return 0;
  std::lock_guard<std::mutex> lock(x11::XlibLock());
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 0;
  const XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  ::Window root = 0, up = 0, *children = nullptr;
  unsigned count = 0;
  uintptr_t child = 0;
  if (XQueryTree(display, static_cast<::Window>(parent), &root, &up, &children, &count) && count > 0)
    child = children[count - 1];  // the top of the stacking order: the newest
  if (children) XFree(children);
  XSync(display, False);
  XSetErrorHandler(previous);
  XCloseDisplay(display);
  return child;
}

}  // namespace platform::ui
