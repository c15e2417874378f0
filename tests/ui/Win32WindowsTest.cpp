// The Win32 window system with real windows: a top-level window stands for
// the host's editor parent, the test runs the message loop a host would run
// and reads back what reached the screen.

#include "tests/support/Win32Display.h"  // first: windows.h

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "platform/ui/Surface.h"
#include "platform/ui/WindowSystem.h"

namespace platform::ui {
namespace {

using testsupport::PumpMessagesFor;
using testsupport::PumpMessagesUntil;

// The Handle values in these tests are native window handles, so a cast back gives the HWND that
// plain Win32 calls such as GetParent and GetClientRect need.
HWND H(Handle w) { return reinterpret_cast<HWND>(w); }

// Records what arrives; paints its client area in Fill, then, when Inset is
// set, a surface in Overlay moved by (10, 10) and clipped to logical 0..19.
class Client : public WindowClient {
public:
  bool WindowProc(Handle window, Message& m) override {
    // The throw comes before the push, so a message that throws is never recorded; a ThrowOn of 0
    // turns throwing off.
    if (ThrowOn != 0 && m.Msg == ThrowOn) throw std::runtime_error("client failure");
    Seen.push_back(m);
    // Of the messages that are not Paint, only EraseBkgnd is reported as handled; every other one
    // returns false after being recorded.
    if (m.Msg != msg::Paint) return m.Msg == msg::EraseBkgnd;
    WindowSystem& ws = NativeWindowSystem();
    PaintTarget* t = ws.BeginPaint(window);
    // Without a paint target the message is reported unhandled and Paints stays unchanged, so
    // ShownChild keeps waiting.
    if (!t) return false;
    RECT rc;
    GetClientRect(H(window), &rc);
    SurfaceError err;
    // GetClientRect's origin is 0,0, so right and bottom are the width and height: bounds
    // {20,30,139,109} give a 120 x 80 surface.
    auto s = Surface::Create(rc.right, rc.bottom, false, err);
    if (s) {
      s->SetBrush(Fill, BrushStyle::Solid);
      s->FillRect(0, 0, rc.right, rc.bottom);
      s->CopyToTarget(*t, 0, 0);
    }
    if (Inset) {
      auto o = Surface::Create(50, 50, false, err);
      o->SetBrush(Overlay, BrushStyle::Solid);
      o->FillRect(0, 0, 50, 50);
      // The origin moves before the clip is set, so the clip is in moved coordinates: the
      // inclusive 0..19 covers client pixels 10..29, and pixel 30 keeps Fill.
      ws.OffsetOrigin(*t, 10, 10);
      ws.IntersectClip(*t, Rect{0, 0, 19, 19});
      o->CopyToTarget(*t, 0, 0);
    }
    ws.EndPaint(window, t);
    // Paints grows only after EndPaint, so a waiter that sees it change knows a paint has
    // finished.
    ++Paints;
    return true;
  }
  int Count(uint32_t message) const {
    int n = 0;
    // The comparison adds 1 for each match and 0 otherwise.
    for (const Message& m : Seen) n += m.Msg == message;
    return n;
  }
  std::vector<Message> Seen;
  // Both colours are COLORREF values (0x00BBGGRR) from the RGB macro; Rgb converts them before
  // they are compared with screen pixels.
  uint32_t Fill = RGB(200, 40, 20);
  uint32_t Overlay = RGB(10, 180, 60);
  bool Inset = false;
  uint32_t ThrowOn = 0;
  int Paints = 0;
};

class Win32Windows : public ::testing::Test {
protected:
  // One host window for the suite: creating and mapping a top-level window is slow under Wine.
  static void SetUpTestSuite() {
    // Turn is made before the host window exists and is deleted only after the window is destroyed
    // and its messages are pumped.
    Turn = new testsupport::DisplayTurn;
    WNDCLASSA wc;
    ZeroMemory(&wc, sizeof(wc));
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = "KesTestHostWindow";
    // The result is ignored; if registration fails, CreateWindowExA yields no Host and SetUp's
    // assertion fails each test.
    RegisterClassA(&wc);
    // No WS_CLIPCHILDREN: the parent's DC then reads the children's pixels too.
    Host = CreateWindowExA(0, wc.lpszClassName, "host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 360, 260, nullptr,
                           nullptr, wc.hInstance, nullptr);
    SetForegroundWindow(Host);
    UpdateWindow(Host);
    // The pump lets the host's first paint reach the screen before any test reads pixels from it.
    PumpMessagesFor(50);
  }
  static void TearDownTestSuite() {
    if (Host) ::DestroyWindow(Host);
    Host = nullptr;
    // The pump handles the destroy messages before Turn is deleted.
    PumpMessagesFor(10);
    delete Turn;
    Turn = nullptr;
  }
  void SetUp() override { ASSERT_NE(Host, nullptr); }

  Handle ShownChild(Client& c, const Rect& bounds) {
    WindowSystem& ws = NativeWindowSystem();
    Handle w = ws.CreateChildWindow(reinterpret_cast<Handle>(Host), bounds, &c);
    if (w) {
      ws.ShowWindow(w, true);
      // The wait's result is ignored, and nothing is waited for when creation failed; callers
      // check w and c.Paints themselves.
      PumpMessagesUntil([&] { return c.Paints > 0; });
    }
    return w;
  }

  static HWND Host;
  static testsupport::DisplayTurn* Turn;
};

HWND Win32Windows::Host = nullptr;
testsupport::DisplayTurn* Win32Windows::Turn = nullptr;

constexpr uint32_t Rgb(uint32_t colorref) {  // 0x00BBGGRR -> 0x00RRGGBB
  // Swaps the red and blue bytes: RGB(200, 40, 20) is 0x001428C8, which becomes 0x00C81428.
  return ((colorref & 0xFF) << 16) | (colorref & 0xFF00) | ((colorref >> 16) & 0xFF);
}

TEST_F(Win32Windows, ChildPaintsReachTheParentAtItsBounds) {
  Client c;
  c.Inset = true;
  Handle w = ShownChild(c, Rect{20, 30, 139, 109});  // 120 x 80 at (20, 30)
  ASSERT_NE(w, 0u);
  ASSERT_GT(c.Paints, 0);
  EXPECT_EQ(GetParent(H(w)), Host);
  struct Case {
    int X, Y;
    uint32_t Want;
    const char* What;
  } cases[] = {
      {19, 60, Rgb(RGB(255, 255, 255)), "left of the child: the parent's background"},
      {20, 30, Rgb(c.Fill), "the child's first pixel"},
      {139, 109, Rgb(c.Fill), "the child's last pixel"},
      {140, 60, Rgb(RGB(255, 255, 255)), "right of the child"},
      {20 + 10, 30 + 10, Rgb(c.Overlay), "the overlay starts at the moved origin"},
      {20 + 29, 30 + 29, Rgb(c.Overlay), "the overlay's last pixel inside the clip"},
      {20 + 30, 30 + 15, Rgb(c.Fill), "the overlay is clipped to logical 0..19"},
      {20 + 9, 30 + 15, Rgb(c.Fill), "left of the moved origin"},
  };
  // Pixels are read through the host, so each expectation is in host client coordinates.
  for (const Case& k : cases) EXPECT_EQ(testsupport::Pixel(Host, k.X, k.Y), k.Want) << k.What;
  NativeWindowSystem().DestroyWindow(w);
  EXPECT_FALSE(NativeWindowSystem().IsWindow(w));
}

TEST_F(Win32Windows, UpdateRectangleIsInclusive) {
  Client c;
  WindowSystem& ws = NativeWindowSystem();
  Handle w = ShownChild(c, Rect{0, 0, 99, 59});
  ASSERT_NE(w, 0u);
  Rect r;
  // ShownChild waited for a paint, and EndPaint validated the window, so nothing is left to
  // update.
  EXPECT_FALSE(ws.GetUpdateRect(w, r)) << "painted and validated";
  const Rect part{5, 6, 14, 20};
  ws.InvalidateRect(w, &part);
  // The update rectangle comes back as the same inclusive corners that were invalidated.
  ASSERT_TRUE(ws.GetUpdateRect(w, r));
  EXPECT_EQ(r.Left, 5);
  EXPECT_EQ(r.Top, 6);
  EXPECT_EQ(r.Right, 14);
  EXPECT_EQ(r.Bottom, 20);
  // A null rectangle invalidates the whole client area: 100 x 60 reads back as Right 99 and Bottom
  // 59.
  ws.InvalidateRect(w, nullptr);
  ASSERT_TRUE(ws.GetUpdateRect(w, r));
  EXPECT_EQ(r.Left, 0);
  EXPECT_EQ(r.Right, 99);
  EXPECT_EQ(r.Bottom, 59);
  const int before = c.Paints;
  // The pending paint has to run and validate the window before the update rectangle is empty
  // again.
  EXPECT_TRUE(PumpMessagesUntil([&] { return c.Paints > before; }));
  EXPECT_FALSE(ws.GetUpdateRect(w, r));
  ws.DestroyWindow(w);
}

TEST_F(Win32Windows, HelperWindowPassesOnlyApplicationMessagesAndTimers) {
  WindowSystem& ws = NativeWindowSystem();
  Client c;
  Handle w = ws.CreateHelperWindow(&c);
  ASSERT_NE(w, 0u);
  EXPECT_FALSE(IsWindowVisible(H(w)));
  struct Case {
    uint32_t Msg;
    bool Delivered;
  } cases[] = {{msg::User - 1, false}, {msg::User, true},         {msg::User + 77, true},
               {msg::AppLast, true},   {msg::AppLast + 1, false}, {msg::MouseMove, false}};
  // WParam is Msg*3 and LParam is -Msg, so each delivered message can be matched to its post.
  // Posting succeeds even for messages the helper later drops, so the filtering happens at
  // delivery.
  for (const Case& k : cases) ASSERT_TRUE(ws.PostMessage(w, k.Msg, k.Msg * 3u, -static_cast<intptr_t>(k.Msg)));
  ASSERT_NE(ws.SetTimer(w, 7, 10), 0u);
  // Timer id 7 has a 10 ms interval; waiting for two ticks shows that it repeats.
  ASSERT_TRUE(PumpMessagesUntil([&] { return c.Count(msg::Timer) >= 2; }));
  ws.KillTimer(w, 7);
  // The 20 ms pump drains ticks already queued before the kill; the 60 ms after it must add none.
  PumpMessagesFor(20);
  const int ticks = c.Count(msg::Timer);
  PumpMessagesFor(60);
  EXPECT_EQ(c.Count(msg::Timer), ticks) << "a killed timer keeps ticking";
  for (const Case& k : cases) {
    bool found = false;
    for (const Message& m : c.Seen)
      if (m.Msg == k.Msg) {
        found = true;
        EXPECT_EQ(m.WParam, k.Msg * 3u);
        EXPECT_EQ(m.LParam, -static_cast<intptr_t>(k.Msg));
      }
    EXPECT_EQ(found, k.Delivered) << std::hex << k.Msg;
  }
  for (const Message& m : c.Seen) {
    // Anything else the helper passed on, such as a system message, would fail here.
    const bool app = m.Msg >= msg::User && m.Msg <= msg::AppLast;
    EXPECT_TRUE(app || (m.Msg == msg::Timer && m.WParam == 7)) << std::hex << m.Msg;
  }
  ws.DestroyWindow(w);
  EXPECT_FALSE(ws.IsWindow(w));
  // Once the window is destroyed, posting to its handle fails instead of queueing.
  EXPECT_FALSE(ws.PostMessage(w, msg::User, 0, 0));
}

TEST_F(Win32Windows, ClientExceptionsStayInTheWindowProcedure) {
  WindowSystem& ws = NativeWindowSystem();
  Client helperClient, formClient;
  helperClient.ThrowOn = formClient.ThrowOn = msg::User + 1;
  Handle helper = ws.CreateHelperWindow(&helperClient);
  Handle form = ws.CreateChildWindow(reinterpret_cast<Handle>(Host), Rect{0, 0, 9, 9}, &formClient);
  ASSERT_NE(helper, 0u);
  ASSERT_NE(form, 0u);
  // SendMessageA returns 0 for both windows only if the client's exception is caught inside the
  // window procedure.
  for (Handle w : {helper, form}) EXPECT_EQ(SendMessageA(H(w), msg::User + 1, 0, 0), 0);
  ws.DestroyWindow(helper);
  ws.DestroyWindow(form);
}

TEST_F(Win32Windows, DeadOrBogusParentsGiveNoWindow) {
  WindowSystem& ws = NativeWindowSystem();
  // A created and then destroyed window gives a handle that was once valid; together with 0 and an
  // arbitrary number it covers each kind of bad parent.
  HWND gone = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(gone, nullptr);
  ::DestroyWindow(gone);
  Client c;
  for (Handle parent : {Handle{0}, reinterpret_cast<Handle>(gone), Handle{0x7FFF1234}}) {
    EXPECT_EQ(ws.CreateChildWindow(parent, Rect{0, 0, 9, 9}, &c), 0u) << std::hex << parent;
  }
  // No creation message reached the client for any of the rejected parents.
  EXPECT_TRUE(c.Seen.empty());
}

TEST_F(Win32Windows, DestroyedWindowsLeaveNoWindowsObjectsOrHiddenCursor) {
  WindowSystem& ws = NativeWindowSystem();
  auto topLevel = testsupport::CountThreadWindows;
  auto children = [] { return testsupport::CountChildWindows(Host); };
  auto cursorCount = [] {
    ::ShowCursor(TRUE);
    return ::ShowCursor(FALSE);
  };
  const DWORD gdi0 = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  const DWORD user0 = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
  // These baselines are compared after 50 create/destroy rounds, so a leak of even one object per
  // round shows.
  const int top0 = topLevel(), child0 = children(), cursor0 = cursorCount();
  for (int i = 0; i < 50; ++i) {
    Client c;
    Handle helper = ws.CreateHelperWindow(&c);
    Handle child = ws.CreateChildWindow(reinterpret_cast<Handle>(Host), Rect{0, 0, 63, 31}, &c);
    Handle popup = ws.CreatePopupWindow(Rect{200, 200, 239, 229}, &c);
    ASSERT_TRUE(helper && child && popup);
    Handle grandchild = ws.CreateChildWindow(child, Rect{1, 1, 10, 10}, &c);
    ASSERT_NE(grandchild, 0u);
    ws.ShowWindow(child, true);
    ws.ShowWindow(grandchild, true);
    ws.ShowCursor(child, false);
    // A second hide on the same window must not lower the counter again: the expected count is
    // cursor0 - 1, not - 2.
    ws.ShowCursor(child, false);  // counted once
    EXPECT_EQ(cursorCount(), cursor0 - 1);
    ws.SetTimer(helper, 1, 1000);
    // The child and grandchild share c, so two paints may mean both were painted; the wait is
    // capped at 500 ms and its result is ignored.
    PumpMessagesUntil([&] { return c.Paints >= 2; }, 500);
    ws.DestroyWindow(popup);
    ws.DestroyWindow(child);  // its child and its hidden cursor go with it
    ws.DestroyWindow(helper);
    EXPECT_FALSE(ws.IsWindow(grandchild));
    const size_t seen = c.Seen.size();
    PumpMessagesFor(2);
    // Any message delivered after DestroyWindow would grow Seen during this short pump.
    EXPECT_EQ(c.Seen.size(), seen) << "a destroyed window's client got a message";
  }
  EXPECT_EQ(topLevel(), top0);
  EXPECT_EQ(children(), child0);
  EXPECT_EQ(cursorCount(), cursor0);
  // Wine answers 0 here; Windows counts the process's objects.
  if (gdi0 != 0 && user0 != 0) {
    EXPECT_EQ(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), gdi0);
    EXPECT_EQ(GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS), user0);
  }
}

TEST_F(Win32Windows, ClicksReachTheClientInClientCoordinates) {
  WindowSystem& ws = NativeWindowSystem();
  Client c;
  Handle w = ShownChild(c, Rect{30, 20, 229, 169});
  ASSERT_NE(w, 0u);
  int32_t sx = 12, sy = 34;
  // The child's screen point is the host's client origin plus the child's offset (30, 20) plus the
  // client point (12, 34).
  ws.ClientToScreen(w, sx, sy);
  POINT p{0, 0};
  ::ClientToScreen(Host, &p);
  EXPECT_EQ(sx, p.x + 30 + 12);
  EXPECT_EQ(sy, p.y + 20 + 34);
  // The input events below carry no movement, so the clicks land wherever the cursor was placed
  // here.
  ws.SetCursorPos(sx, sy);
  int32_t cx = 0, cy = 0;
  ASSERT_TRUE(ws.GetCursorPos(cx, cy));
  EXPECT_EQ(cx, sx);
  EXPECT_EQ(cy, sy);
  PumpMessagesFor(30);
  // Two quick clicks: the second arrives as a double-click (the class has CS_DBLCLKS).
  INPUT in[4];
  ZeroMemory(in, sizeof(in));
  for (int i = 0; i < 4; ++i) {
    in[i].type = INPUT_MOUSE;
    // Even entries are presses and odd ones are releases, which makes two press/release pairs.
    in[i].mi.dwFlags = i % 2 == 0 ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
  }
  ASSERT_EQ(SendInput(4, in, sizeof(INPUT)), 4u);
  // Two ups mean both clicks were handled; the second press must arrive as a double-click, not as
  // another down.
  ASSERT_TRUE(PumpMessagesUntil([&] { return c.Count(msg::LButtonUp) >= 2; }));
  ASSERT_EQ(c.Count(msg::LButtonDown), 1);
  ASSERT_EQ(c.Count(msg::LButtonDblClk), 1);
  for (const Message& m : c.Seen)
    if (m.Msg == msg::LButtonDown || m.Msg == msg::LButtonDblClk) {
      EXPECT_EQ(PointX(m.LParam), 12);
      EXPECT_EQ(PointY(m.LParam), 34);
      EXPECT_TRUE(m.WParam & mk::LButton);
    }
  ws.DestroyWindow(w);
}

}  // namespace
}  // namespace platform::ui
