// The built plug-in's editors on several threads, in a private Xvfb, as hosts
// that give each plug-in window a thread of its own run them: two instances
// whose editors are opened, idled and closed on two threads at once while an
// audio thread processes both; and one editor opened and closed again and
// again on one thread while another instance's editor is idled on another.
// Each editor must come up and show itself in its own window. The race
// detector's lane runs these too.
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "E2EFixture.h"
#include "InProcessEditor.h"
#include "tests/support/XvfbDisplay.h"  // last: Xlib

namespace e2e {
namespace {

// The envelope display's own colour (0x00RRGGBB), drawn at the reference's grid sample.
constexpr uint32_t kDisplayColour = 0x695C41;

class EditorThreadsX11 : public testsupport::XvfbTest {
protected:
  static void SetUpTestSuite() {
    gRef = BuildReference();
    XvfbTest::SetUpTestSuite();
  }
  void SetUp() override {
    XvfbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_FALSE(gRef.Pixels.empty()) << "the in-process editor could not be built";
  }

  // A host's GUI thread: its own connection, its own top-level window, the
  // editor of its instance opened in it, idled every few milliseconds.
  class GuiThread {
  public:
    GuiThread(hostkit::Host& h, int x) : FHost(h), FX(x) {}
    // Opens a connection and a window; false when the server refuses.
    bool Start() {
      FDisplay = XOpenDisplay(nullptr);
      if (!FDisplay) return false;
      FParent = XCreateSimpleWindow(FDisplay, DefaultRootWindow(FDisplay), FX, 0, kEditorW, kEditorH, 0, 0, 0);
      XMapWindow(FDisplay, FParent);
      XSync(FDisplay, False);
      return true;
    }
    void Stop() {
      XDestroyWindow(FDisplay, FParent);
      XCloseDisplay(FDisplay);
    }
    bool Open() {
      return FHost.Dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(static_cast<uintptr_t>(FParent))) == 1;
    }
    void Close() { FHost.Dispatch(effEditClose); }
    // Idles until the editor shows its display, or for ms milliseconds.
    bool IdleUntilShown(int ms) {
      return IdleUntil([&] { return Shows(); }, ms);
    }
    bool IdleUntil(const std::function<bool()>& done, int ms) {
      return testsupport::PumpUntil(
          [&] {
            while (XPending(FDisplay) > 0) {
              XEvent e;
              XNextEvent(FDisplay, &e);
            }
            FHost.Dispatch(effEditIdle);
          },
          done, ms);
    }
    bool Shows() {
      XImage* image = XGetImage(FDisplay, FParent, gRef.GridSample.X, gRef.GridSample.Y, 1, 1, AllPlanes, ZPixmap);
      if (!image) return false;
      const uint32_t p = static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
      XDestroyImage(image);
      return p == kDisplayColour;
    }

  private:
    hostkit::Host& FHost;
    int FX;
    Display* FDisplay = nullptr;
    ::Window FParent = 0;
  };

  static inline EditorReference gRef;
};

// An audio thread that processes the instances until stopped: the editors'
// display updates are posted from it into the GUI threads' queues.
std::thread AudioFor(std::vector<hostkit::Host*> instances, std::atomic<bool>& stop) {
  return std::thread([instances, &stop] {
    std::vector<float> l, r, ol(256), orr(256);
    TestSignal(l, r, 256);
    float* in[2] = {l.data(), r.data()};
    float* out[2] = {ol.data(), orr.data()};
    while (!stop.load()) {
      for (hostkit::Host* h : instances) h->ProcessReplacing(in, out, 256);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
}

TEST_F(EditorThreadsX11, TwoEditorsOnTwoThreadsAtOnce) {
  auto h1 = NewInstance(), h2 = NewInstance();
  ASSERT_TRUE(h1 && h2);
  std::atomic<bool> stop{false};
  std::thread audio = AudioFor({h1.get(), h2.get()}, stop);
  std::atomic<int> shown{0}, failed{0};
  auto gui = [&](hostkit::Host& h, int x) {
    GuiThread t(h, x);
    if (!t.Start()) {
      ++failed;
      return;
    }
    for (int round = 0; round < 5; ++round) {
      if (!t.Open() || !t.IdleUntilShown(5000)) ++failed;
      if (round == 4) ++shown;
      // Both editors stay up together for a while, idled side by side.
      t.IdleUntil([&] { return round < 4 || shown.load() == 2; }, 5000);
      t.IdleUntil([] { return false; }, 100);
      if (!t.Shows()) ++failed;
      t.Close();
    }
    t.Stop();
  };
  std::thread a(gui, std::ref(*h1), 0), b(gui, std::ref(*h2), 620);
  a.join();
  b.join();
  stop = true;
  audio.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(shown.load(), 2);
}

TEST_F(EditorThreadsX11, AnEditorOpensAndClosesOnOneThreadWhileAnotherIsIdledOnAnother) {
  auto h1 = NewInstance(), h2 = NewInstance();
  ASSERT_TRUE(h1 && h2);
  std::atomic<bool> stop{false}, up{false};
  std::atomic<int> failed{0};
  std::thread audio = AudioFor({h1.get(), h2.get()}, stop);
  std::thread steady([&] {
    GuiThread t(*h1, 0);
    if (!t.Start() || !t.Open() || !t.IdleUntilShown(5000)) {
      ++failed;
      up = true;
      return;
    }
    up = true;
    t.IdleUntil([&] { return stop.load(); }, 120000);
    if (!t.Shows()) ++failed;
    t.Close();
    t.Stop();
  });
  while (!up.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  std::thread cycling([&] {
    GuiThread t(*h2, 620);
    if (!t.Start()) {
      ++failed;
      return;
    }
    for (int i = 0; i < 15; ++i) {
      if (!t.Open() || !t.IdleUntilShown(5000)) ++failed;
      t.Close();
      t.IdleUntil([] { return false; }, 10);
    }
    t.Stop();
  });
  cycling.join();
  stop = true;
  steady.join();
  audio.join();
  EXPECT_EQ(failed.load(), 0);
}

}  // namespace
}  // namespace e2e
