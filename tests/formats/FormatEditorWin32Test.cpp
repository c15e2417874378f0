// The editor of Talvern.clap (through the gui extension) and of Talvern.vst3
// (through its plug-in view) in a real Win32 window, as a Windows host shows
// them: a top-level window of the test's own class is the parent, the test
// runs the thread's message loop and the host's timers, moves the mouse and
// drags through SendInput, and reads the parent's pixels back through GDI. A
// drag on the "Output" knob must reach the host as one gesture with values.
#include <windows.h>

#include <functional>

#include "FormatsFixture.h"
#include "tests/e2e/InProcessEditor.h"
#include "tests/support/Win32Display.h"

namespace formats_test {
namespace {

using e2e::kEditorH;
using e2e::kEditorW;

constexpr uint32_t kDisplayColour = 0x00695C41;  // the envelope display's background on the screen
constexpr int kParentX = 70, kParentY = 50;

// The host side: its window, its message loop and the mouse. Each format's
// suite makes its instance and runs its timers.
class Win32Host : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    gRef = e2e::BuildReference();
    Turn = new testsupport::DisplayTurn;
    if (!Turn->Held()) return;
    WNDCLASSA wc;
    ZeroMemory(&wc, sizeof(wc));
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hbrBackground = CreateSolidBrush(RGB(255, 0, 255));
    wc.lpszClassName = "KesClapEditorParent";
    RegisterClassA(&wc);
    const DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    RECT frame{0, 0, kEditorW, kEditorH};
    AdjustWindowRect(&frame, style, FALSE);
    Parent =
        CreateWindowExA(0, wc.lpszClassName, "CLAP editor parent", style, kParentX, kParentY, frame.right - frame.left,
                        frame.bottom - frame.top, nullptr, nullptr, wc.hInstance, nullptr);
    if (!Parent) return;
    ShowWindow(Parent, SW_SHOW);
    SetForegroundWindow(Parent);
    UpdateWindow(Parent);
  }
  static void TearDownTestSuite() {
    if (Parent) DestroyWindow(Parent);
    Parent = nullptr;
    WNDCLASSA wc;
    if (GetClassInfoA(GetModuleHandleA(nullptr), "KesClapEditorParent", &wc)) {
      UnregisterClassA("KesClapEditorParent", GetModuleHandleA(nullptr));
      DeleteObject(wc.hbrBackground);
    }
    delete Turn;
    Turn = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(Turn && Turn->Held()) << "another test process kept the display for a minute";
    ASSERT_NE(Parent, nullptr) << "cannot create a top-level window: the Windows lanes run the tests under xvfb-run";
    ASSERT_FALSE(gRef.Pixels.empty()) << "the in-process editor could not be built";
    MoveMouse(-40, kEditorH / 2);
  }
  void TearDown() override {
    Pump([] { return false; }, 20);
  }
  virtual void RunHostTimers() = 0;

  // The host's message loop, with its timers every 20 ms.
  bool Pump(const std::function<bool()>& done, DWORD ms = 2000) {
    const DWORD start = GetTickCount();
    for (;;) {
      MSG m;
      while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
      }
      RunHostTimers();
      if (done()) return true;
      if (GetTickCount() - start > ms) return false;
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
  }
  static uint32_t Pixel(int x, int y) {
    HDC dc = GetDCEx(Parent, nullptr, DCX_CACHE);
    const COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(Parent, dc);
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
  }
  static void MoveMouse(int x, int y) {
    POINT p{x, y};
    ClientToScreen(Parent, &p);
    const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    INPUT in;
    ZeroMemory(&in, sizeof(in));
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    in.mi.dx = static_cast<LONG>((static_cast<int64_t>(p.x) * 65536 + w - 1) / w);
    in.mi.dy = static_cast<LONG>((static_cast<int64_t>(p.y) * 65536 + h - 1) / h);
    SendInput(1, &in, sizeof(INPUT));
  }
  static void Button(bool down) {
    INPUT in;
    ZeroMemory(&in, sizeof(in));
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
    SendInput(1, &in, sizeof(INPUT));
  }

  // A drag up the "Output" knob with the real mouse.
  void DragOutputKnob() {
    MoveMouse(gRef.OutputKnob.X, gRef.OutputKnob.Y);
    Pump([] { return false; }, 50);
    Button(true);
    Pump([] { return false; }, 50);
    for (int i = 1; i <= 8; ++i) {
      MoveMouse(gRef.OutputKnob.X, gRef.OutputKnob.Y - 5 * i);
      Pump([] { return false; }, 30);
    }
    Button(false);
    Pump([] { return false; }, 100);
  }
  bool Painted() {
    return Pump([] { return Pixel(gRef.GridSample.X, gRef.GridSample.Y) == kDisplayColour; });
  }

  static inline HWND Parent = nullptr;
  static inline testsupport::DisplayTurn* Turn = nullptr;
  static inline e2e::EditorReference gRef;
};

class ClapEditorWin32 : public Win32Host {
protected:
  void SetUp() override {
    Win32Host::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    P = NewClap();
    ASSERT_TRUE(P);
  }
  void TearDown() override {
    P.reset();
    Win32Host::TearDown();
  }
  void RunHostTimers() override {
    if (P) P->RunTimers();
  }
  std::unique_ptr<hostkit::ClapPlugin> P;
};

TEST_F(ClapEditorWin32, OpensInTheHostWindowPaintsAndADragOnTheOutputKnobIsOneGestureWithValues) {
  ASSERT_TRUE(P->GuiCreate());
  EXPECT_FALSE(P->GuiCreate()) << "a second create is refused";
  ASSERT_TRUE(P->GuiSetParent(reinterpret_cast<uintptr_t>(Parent)));
  ASSERT_TRUE(Pump([] { return Pixel(gRef.GridSample.X, gRef.GridSample.Y) == kDisplayColour; }))
      << "the display did not paint";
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
  double last = start;
  for (const auto& e : events) {
    EXPECT_EQ(e.Id, 0u);
    if (e.Type == CLAP_EVENT_PARAM_VALUE) last = e.Value;
  }
  EXPECT_NE(last, start) << "the knob did not move";
  EXPECT_EQ(last, P->GetParam(0));
  // Destroyed while open: the editor's window goes with it.
  P->GuiDestroy();
  Pump([] { return false; }, 50);
  EXPECT_EQ(GetWindow(Parent, GW_CHILD), nullptr) << "the editor's window outlived its GUI";
}

}  // namespace
}  // namespace formats_test

namespace formats_test {
namespace {

class Vst3EditorWin32 : public Win32Host {
protected:
  void SetUp() override {
    Win32Host::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    P = NewVst3();
    ASSERT_TRUE(P);
  }
  void TearDown() override {
    P.reset();
    Win32Host::TearDown();
  }
  void RunHostTimers() override {}  // Windows has no host run loop: the editor runs on Win32 timers
  std::unique_ptr<hostkit::Vst3Plugin> P;
};

TEST_F(Vst3EditorWin32, OpensInTheHostWindowPaintsAndADragOnTheOutputKnobIsBeginPerformEnd) {
  ASSERT_TRUE(P->CreateView());
  EXPECT_EQ(P->View()->isPlatformTypeSupported(vst3::kPlatformTypeX11EmbedWindowID), vst3::kResultFalse);
  ASSERT_EQ(P->Attach(reinterpret_cast<uintptr_t>(Parent)), vst3::kResultOk);
  EXPECT_EQ(P->Attach(reinterpret_cast<uintptr_t>(Parent)), vst3::kResultFalse) << "attached twice";
  ASSERT_TRUE(Painted()) << "the display did not paint";
  const double start = P->Controller()->getParamNormalized(0);
  P->TakeEdits();
  DragOutputKnob();
  const std::vector<hostkit::Vst3Edit> edits = P->TakeEdits();
  ASSERT_GE(edits.size(), 3u);
  EXPECT_EQ(edits.front().What, hostkit::Vst3Edit::Begin);
  EXPECT_EQ(edits.back().What, hostkit::Vst3Edit::End);
  double last = start;
  for (const auto& e : edits) {
    EXPECT_EQ(e.Id, 0u);
    if (e.What == hostkit::Vst3Edit::Perform) last = e.Value;
  }
  EXPECT_NE(last, start) << "the knob did not move";
  EXPECT_FLOAT_EQ(static_cast<float>(last), static_cast<float>(P->Controller()->getParamNormalized(0)));
  EXPECT_EQ(P->Removed(), vst3::kResultOk);
  Pump([] { return false; }, 50);
  EXPECT_EQ(GetWindow(Parent, GW_CHILD), nullptr) << "the editor's window outlived its view";
  EXPECT_EQ(P->Removed(), vst3::kResultFalse) << "removed while not attached";
  // Open again, then the component terminated with the view open.
  ASSERT_EQ(P->Attach(reinterpret_cast<uintptr_t>(Parent)), vst3::kResultOk);
  EXPECT_TRUE(Painted());
  EXPECT_EQ(P->Component()->terminate(), vst3::kResultOk);
  Pump([] { return false; }, 50);
  EXPECT_EQ(GetWindow(Parent, GW_CHILD), nullptr) << "the editor's window outlived its component";
  P->Close();
  EXPECT_EQ(P->HeldHostReferences(), 0);
  for (const auto& f : P->FinalReleases()) EXPECT_EQ(f.second, 0u) << f.first << " still has references";
}

}  // namespace
}  // namespace formats_test
