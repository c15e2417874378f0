// The X11 window system with windows on several threads, against a private
// Xvfb, as hosts that give each plug-in window a thread of its own use it:
// two threads make, paint, pump and destroy windows at once while a third
// posts to both; and an I/O error on the plug-in's connection (the server
// closes it) leaves the process running and the window system usable.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/ui/Surface.h"
#include "platform/ui/WindowSystem.h"
#include "tests/support/XvfbDisplay.h"  // last: Xlib

#if defined(__SANITIZE_THREAD__)
// libX11 (1.7 and later) recovers from an I/O error by unlocking the display in
// its error path, and the call that met the error unlocks it once more on its
// way out: the race detector reports that second unlock, inside libX11.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions() {
  return "mutex:libX11.so\n";
}
#endif

namespace uitest {
namespace {

using namespace platform::ui;
using Clock = std::chrono::steady_clock;

// Paints a solid colour and counts what it is sent; used on one thread only.
class Painter : public WindowClient {
public:
  explicit Painter(uint32_t color) : Color(color) {}
  bool WindowProc(Handle window, Message& m) override {
    if (m.Msg == msg::User + 1) Posted.push_back(m.WParam);
    if (m.Msg == msg::Timer) ++Ticks;
    if (m.Msg != msg::Paint) return false;
    PaintTarget* t = Windows().BeginPaint(window);
    if (!t) return true;
    SurfaceError error;
    auto s = Surface::Create(t->Width, t->Height, false, error);
    s->SetBrush(Color, BrushStyle::Solid);
    s->FillRect(0, 0, t->Width, t->Height);
    s->CopyToTarget(*t, 0, 0);
    Windows().EndPaint(window, t);
    ++Paints;
    return true;
  }
  uint32_t Color;
  int Paints = 0, Ticks = 0;
  std::vector<uintptr_t> Posted;
};

class X11Threads : public testsupport::XvfbTest {
protected:
  void TearDown() override {
    for (::Window w : parents) XDestroyWindow(d, w);
    if (d) XSync(d, False);
  }
  // A mapped top-level window of the test's connection, standing for a host's window.
  ::Window HostWindow(int x, int y, unsigned w, unsigned h) {
    const ::Window win = gXvfb->NewTopLevel(x, y, w, h);
    parents.push_back(win);
    return win;
  }
  uint32_t ScreenPixel(::Window w, int x, int y) {
    XSync(d, False);
    return gXvfb->Pixel(w, x, y);
  }
  // Pumps the calling thread's windows (the test's connection belongs to the
  // test's thread, so other threads turn only the window system).
  static bool PumpThisThread(const std::function<bool()>& done, int ms = testsupport::kPumpTimeoutMs) {
    return testsupport::PumpUntil([] { Windows().Pump(); }, done, ms);
  }

  std::vector<::Window> parents;
};

// Each thread: a child window in its own host window, painted, a helper that
// receives what a third thread posts and a timer, then both destroyed; many
// rounds. The last round's windows stay until the test has read the screen.
TEST_F(X11Threads, TwoThreadsMakePaintPumpAndDestroyTheirWindowsAtOnce) {
  constexpr int kThreads = 2, kRounds = 15, kPosts = 50;
  const uint32_t colours[kThreads] = {0x000000CC, 0x0000CC00};  // COLORREF: red, green
  const ::Window hosts[kThreads] = {HostWindow(0, 0, 120, 90), HostWindow(200, 0, 120, 90)};
  std::atomic<Handle> helpers[kThreads] = {};
  std::atomic<int> shown{0}, done{0};
  std::atomic<bool> read{false};
  std::atomic<int> failures{0};
  auto check = [&](bool ok) {
    if (!ok) ++failures;
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      struct Done {
        std::atomic<int>& Count;
        ~Done() { ++Count; }
      } finished{done};
      for (int round = 0; round < kRounds; ++round) {
        Painter painter(colours[t]);
        const Handle child =
            Windows().CreateChildWindow(static_cast<Handle>(hosts[t]), Rect{10, 10, 109, 79}, &painter);
        const Handle helper = Windows().CreateHelperWindow(&painter);
        check(child != 0 && helper != 0);
        if (!child || !helper) return;
        Windows().ShowWindow(child, true);
        Windows().SetTimer(helper, 3, 5);
        helpers[t] = helper;
        check(PumpThisThread([&] { return painter.Paints > 0 && painter.Ticks > 0; }));
        // The poster sends kPosts numbered messages to this round's helper.
        check(PumpThisThread([&] { return painter.Posted.size() >= kPosts; }));
        for (size_t i = 0; i < painter.Posted.size(); ++i) check(painter.Posted[i] == i);
        helpers[t] = 0;
        if (round == kRounds - 1) {
          ++shown;
          while (!read.load()) testsupport::PumpFor([] { Windows().Pump(); }, 5);
        }
        Windows().DestroyWindow(helper);
        Windows().DestroyWindow(child);
        check(!Windows().IsWindow(child));
      }
    });
  std::thread poster([&] {
    Handle last[kThreads] = {};
    while (done.load() < kThreads) {
      for (int t = 0; t < kThreads; ++t) {
        const Handle h = helpers[t].load();
        if (!h || h == last[t]) continue;
        for (uintptr_t i = 0; i < kPosts; ++i) Windows().PostMessage(h, msg::User + 1, i, 0);
        last[t] = h;
      }
      std::this_thread::yield();
    }
  });
  const auto end = Clock::now() + std::chrono::seconds(60);
  while (shown.load() < kThreads && done.load() < kThreads && Clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(shown.load(), kThreads) << "a thread's windows did not come up";
  EXPECT_EQ(ScreenPixel(hosts[0], 60, 40), 0xCC0000u);
  EXPECT_EQ(ScreenPixel(hosts[1], 60, 40), 0x00CC00u);
  read = true;
  for (auto& t : threads) t.join();
  poster.join();
  EXPECT_EQ(failures.load(), 0);
}

// The server closes the plug-in's connection (as when the display goes away):
// Xlib's I/O error must not end the process. The windows of that connection
// are gone at the next pump, and new windows work on a new connection.
TEST_F(X11Threads, AnIOErrorOnOurConnectionLeavesTheProcessRunning) {
  const ::Window host = HostWindow(0, 0, 120, 90);
  Painter painter(0x00CC0000);  // blue
  const Handle child = Windows().CreateChildWindow(static_cast<Handle>(host), Rect{0, 0, 59, 59}, &painter);
  ASSERT_NE(child, 0u);
  const Handle helper = Windows().CreateHelperWindow(&painter);
  Windows().ShowWindow(child, true);
  ASSERT_TRUE(PumpUntil([&] { return painter.Paints > 0; }));
  XKillClient(d, static_cast<XID>(child));  // the server drops the client that made the window
  XSync(d, False);
  PumpUntil([&] { return !Windows().IsWindow(child); });
  EXPECT_FALSE(Windows().IsWindow(child));
  // Calls on the lost window do nothing; the helper still works.
  Windows().InvalidateRect(child, nullptr);
  Windows().ShowWindow(child, false);
  EXPECT_EQ(Windows().BeginPaint(child), nullptr);
  EXPECT_TRUE(Windows().PostMessage(helper, msg::User + 1, 0, 0));
  Windows().Pump();
  EXPECT_EQ(painter.Posted.size(), 1u);
  Windows().DestroyWindow(helper);
  Painter again(0x0000CC00);
  const Handle fresh = Windows().CreateChildWindow(static_cast<Handle>(host), Rect{0, 0, 59, 59}, &again);
  ASSERT_NE(fresh, 0u);
  Windows().ShowWindow(fresh, true);
  ASSERT_TRUE(PumpUntil([&] { return again.Paints > 0; }));
  EXPECT_EQ(ScreenPixel(host, 30, 30), 0x00CC00u);
  Windows().DestroyWindow(fresh);
}

}  // namespace
}  // namespace uitest
