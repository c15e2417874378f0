// The built Windows plug-in's editor in a real Win32 window, driven as a
// Windows DAW drives it: a top-level window of the test's own class is the
// editor's parent, the editor opcodes open and close the editor in it, the
// test runs the thread's message loop (calling effEditIdle as hosts do),
// moves the mouse, clicks, drags and turns the wheel through SendInput (the
// parent forwards wheel messages it gets to the plug-in, as hosts do), and
// reads the parent's pixels back through GDI. What the window shows is
// compared with the same editor rendered in this process by the headless
// window system.
#include "tests/support/Win32Display.h"  // first: windows.h

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "E2EFixture.h"
#include "InProcessEditor.h"

namespace e2e {
namespace {

using hostkit::HostCall;

// Screen pixel (0x00RRGGBB) of a Windows colour value (0x00BBGGRR).
constexpr uint32_t Rgb(uint32_t colorRef) {
  return ((colorRef & 0xFF) << 16) | (colorRef & 0xFF00) | ((colorRef >> 16) & 0xFF);
}

// The envelope display's own colour (its grid lines).
constexpr uint32_t kDisplayColour = Rgb(0x00415C69);
// The parent's own background: a colour the editor never shows, so a pixel of
// it means the editor did not paint there.
constexpr COLORREF kParentBrush = RGB(255, 0, 255);
// Where the parent sits on the screen: not at the origin, so window and screen
// coordinates differ.
constexpr int kParentX = 70, kParentY = 50;
// A mouse position left of the editor: nothing of it is hovered.
constexpr int kAwayX = -40, kAwayY = kEditorH / 2;
// Envelope kinds, in the selector's order.
constexpr int kThresh = 0, kRatio = 3;

constexpr VstInt32 kStCA = FourCC("stCA");
constexpr VstIntPtr kWhee = FourCC("Whee");

std::string Hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%06X", v);
  return b;
}

BOOL CALLBACK CountWindow(HWND, LPARAM counter) {
  ++*reinterpret_cast<int*>(counter);
  return TRUE;
}

// Some of the plug-in's audio, false when any sample is not finite.
bool ProcessesFinite(hostkit::Host& h) {
  std::vector<float> l, r, ol, orr;
  TestSignal(l, r, 2048);
  Render(h, l, r, ol, orr, 512);
  return std::all_of(ol.begin(), ol.end(), [](float v) { return std::isfinite(v); }) &&
         std::all_of(orr.begin(), orr.end(), [](float v) { return std::isfinite(v); });
}

// The instance whose editor the parent forwards wheel messages to.
hostkit::Host* gWheelTarget = nullptr;

// The parent's window procedure: a DAW's editor frame hands the wheel to the
// plug-in through the host's vendor-specific call, one call a notch.
LRESULT CALLBACK ParentProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_MOUSEWHEEL && gWheelTarget) {
    const auto delta = static_cast<int16_t>(HIWORD(wp));
    for (int n = 0; n < std::abs(delta) / WHEEL_DELTA; ++n)
      gWheelTarget->Dispatch(effVendorSpecific, kStCA, kWhee, nullptr, delta > 0 ? 1.0f : -1.0f);
    return 0;
  }
  return DefWindowProcA(hwnd, msg, wp, lp);
}

class EditorWin32 : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // The reference render and the points the gestures aim at, from the
    // editor built in this process (in the headless window system).
    gRef = BuildReference();
    // Test processes under one Wine server share the display and its one
    // mouse cursor, and ctest runs two at a time: the editor suites take turns.
    Turn = new testsupport::DisplayTurn;
    if (!Turn->Held()) {
      Problem = "another test process kept the display for a minute";
      return;
    }
    HDC screen = GetDC(nullptr);
    const int depth = screen ? GetDeviceCaps(screen, BITSPIXEL) : 0;
    if (screen) ReleaseDC(nullptr, screen);
    WNDCLASSA wc;
    ZeroMemory(&wc, sizeof(wc));
    wc.lpfnWndProc = ParentProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    wc.hbrBackground = CreateSolidBrush(kParentBrush);
    wc.lpszClassName = "KesE2EEditorParent";
    RegisterClassA(&wc);
    // A DAW's editor frame: clips its children, client area the editor's size.
    const DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    RECT frame{0, 0, kEditorW, kEditorH};
    AdjustWindowRect(&frame, style, FALSE);
    Parent = CreateWindowExA(0, wc.lpszClassName, "editor parent", style, kParentX, kParentY, frame.right - frame.left,
                             frame.bottom - frame.top, nullptr, nullptr, wc.hInstance, nullptr);
    char why[256];
    if (!Parent) {
      std::snprintf(why, sizeof why,
                    "cannot create a top-level window (error %lu): is there a display? The Windows lanes run the "
                    "tests under xvfb-run",
                    GetLastError());
      Problem = why;
      return;
    }
    ShowWindow(Parent, SW_SHOW);
    SetForegroundWindow(Parent);
    UpdateWindow(Parent);
    RECT client;
    GetClientRect(Parent, &client);
    POINT corner{kEditorW, kEditorH};
    ClientToScreen(Parent, &corner);
    if (depth < 24 || client.right != kEditorW || client.bottom != kEditorH ||
        corner.x > GetSystemMetrics(SM_CXSCREEN) || corner.y > GetSystemMetrics(SM_CYSCREEN)) {
      std::snprintf(why, sizeof why,
                    "the display (%d x %d, %d bits) cannot show a %d x %d editor at (%d, %d) in true colour; the "
                    "Windows lanes use a 1280x1024x24 screen",
                    GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), depth, kEditorW, kEditorH, kParentX,
                    kParentY);
      Problem = why;
    }
  }
  static void TearDownTestSuite() {
    if (Parent) DestroyWindow(Parent);
    Parent = nullptr;
    WNDCLASSA wc;
    if (GetClassInfoA(GetModuleHandleA(nullptr), "KesE2EEditorParent", &wc)) {
      UnregisterClassA("KesE2EEditorParent", GetModuleHandleA(nullptr));
      DeleteObject(wc.hbrBackground);
    }
    delete Turn;
    Turn = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(Problem.empty()) << Problem;
    ASSERT_NE(Parent, nullptr);
    ASSERT_FALSE(gRef.Pixels.empty()) << "the in-process editor could not be built";
    H = NewInstance();
    ASSERT_TRUE(H);
    gWheelTarget = H.get();
    MoveMouse(kAwayX, kAwayY);  // off the editor: nothing starts hot
  }
  void TearDown() override {
    if (H) H->Dispatch(effEditClose);
    Pump([] { return false; }, 20);
    gWheelTarget = nullptr;
    H.reset();
  }

  VstIntPtr Open(HWND parent) { return H->Dispatch(effEditOpen, 0, 0, parent); }
  void Close() { H->Dispatch(effEditClose); }
  void HostWheel(float direction) { H->Dispatch(effVendorSpecific, kStCA, kWhee, nullptr, direction); }

  // Runs the message loop as a host does, with effEditIdle every 20 ms, until
  // done() holds or ms pass.
  bool Pump(const std::function<bool()>& done, DWORD ms = 2000) {
    const DWORD start = GetTickCount();
    DWORD lastIdle = start - 20;
    for (;;) {
      MSG m;
      while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
      }
      if (H && GetTickCount() - lastIdle >= 20) {
        H->Dispatch(effEditIdle);
        lastIdle = GetTickCount();
      }
      if (done()) return true;
      if (GetTickCount() - start > ms) return false;
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
  }
  void PumpFor(DWORD ms) {
    Pump([] { return false; }, ms);
  }

  // The parent's client pixels (0x00RRGGBB, rows top-down) as the screen
  // shows them, children included: a device context of the parent that does
  // not leave out its children.
  static std::vector<uint32_t> Capture(int x, int y, int w, int h) {
    std::vector<uint32_t> out(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    HDC src = GetDCEx(Parent, nullptr, DCX_CACHE);
    HDC mem = CreateCompatibleDC(src);
    BITMAPINFO bi;
    ZeroMemory(&bi, sizeof(bi));
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(mem, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (dib && bits) {
      HGDIOBJ old = SelectObject(mem, dib);
      BitBlt(mem, 0, 0, w, h, src, x, y, SRCCOPY);
      GdiFlush();
      const auto* p = static_cast<const uint32_t*>(bits);
      for (size_t i = 0; i < out.size(); ++i) out[i] = p[i] & 0xFFFFFFu;
      SelectObject(mem, old);
      DeleteObject(dib);
    }
    DeleteDC(mem);
    ReleaseDC(Parent, src);
    return out;
  }
  static uint32_t Pixel(int x, int y) { return Capture(x, y, 1, 1)[0]; }
  static std::vector<uint32_t> Screenshot() { return Capture(0, 0, kEditorW, kEditorH); }
  bool Painted(DWORD ms = 2000) {
    return Pump([] { return Pixel(gRef.GridSample.X, gRef.GridSample.Y) == kDisplayColour; }, ms);
  }

  // Mouse input as the user makes it, at a point in the parent's client coordinates.
  static void MoveMouse(int x, int y) {
    POINT p{x, y};
    ClientToScreen(Parent, &p);
    const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    INPUT in;
    ZeroMemory(&in, sizeof(in));
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    // Absolute input spans 0..65536 over the screen; round up so it maps back to this pixel.
    in.mi.dx = static_cast<LONG>((static_cast<int64_t>(p.x) * 65536 + w - 1) / w);
    in.mi.dy = static_cast<LONG>((static_cast<int64_t>(p.y) * 65536 + h - 1) / h);
    ASSERT_EQ(SendInput(1, &in, sizeof(INPUT)), 1u);
    POINT now;
    ASSERT_TRUE(GetCursorPos(&now));
    EXPECT_TRUE(now.x == p.x && now.y == p.y)
        << "the cursor went to " << now.x << ", " << now.y << ", not " << p.x << ", " << p.y;
  }
  static void MouseEvent(DWORD flags, DWORD data = 0) {
    INPUT in;
    ZeroMemory(&in, sizeof(in));
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = flags;
    in.mi.mouseData = data;
    ASSERT_EQ(SendInput(1, &in, sizeof(INPUT)), 1u);
  }
  static void Click() {
    MouseEvent(MOUSEEVENTF_LEFTDOWN);
    MouseEvent(MOUSEEVENTF_LEFTUP);
  }
  // One notch of the wheel: +1 away from the user, -1 towards.
  static void WheelNotch(int direction) { MouseEvent(MOUSEEVENTF_WHEEL, static_cast<DWORD>(direction * WHEEL_DELTA)); }

  // Chooses an envelope on the selector with a click, then drags the first
  // point of its (default) curve down past the display's bottom, in steps.
  void DragCurveStartToZero(int kind) {
    const EditorPoint tab = gRef.EnvelopeTab[kind], from = gRef.CurveStart[kind];
    MoveMouse(tab.X, tab.Y);
    PumpFor(30);
    Click();
    PumpFor(50);
    MoveMouse(from.X, from.Y);
    PumpFor(50);
    MouseEvent(MOUSEEVENTF_LEFTDOWN);
    PumpFor(50);
    const int steps = 8, to = gRef.ZeroRow + 10;
    for (int i = 1; i <= steps; ++i) {
      MoveMouse(from.X, from.Y + (to - from.Y) * i / steps);
      PumpFor(30);
    }
    MouseEvent(MOUSEEVENTF_LEFTUP);
    PumpFor(50);
  }

  static int ChildWindows() {
    int n = 0;
    EnumChildWindows(Parent, CountWindow, reinterpret_cast<LPARAM>(&n));
    return n;
  }
  static int ThreadWindows() {
    int n = 0;
    EnumThreadWindows(GetCurrentThreadId(), CountWindow, reinterpret_cast<LPARAM>(&n));
    return n;
  }
  std::vector<HostCall> Automation() { return H->CallsOf(audioMasterAutomate); }

  static testsupport::DisplayTurn* Turn;
  static HWND Parent;
  static std::string Problem;
  static EditorReference gRef;
  std::unique_ptr<hostkit::Host> H;
};

testsupport::DisplayTurn* EditorWin32::Turn = nullptr;
HWND EditorWin32::Parent = nullptr;
std::string EditorWin32::Problem;
EditorReference EditorWin32::gRef;

TEST_F(EditorWin32, OpensInTheHostWindowAndShowsWhatTheHeadlessRenderShows) {
  ERect* rect = nullptr;
  ASSERT_EQ(H->Dispatch(effEditGetRect, 0, 0, &rect), 1);
  ASSERT_NE(rect, nullptr);
  EXPECT_EQ(rect->right - rect->left, kEditorW);
  EXPECT_EQ(rect->bottom - rect->top, kEditorH);
  const int children = ChildWindows();
  ASSERT_EQ(Open(Parent), 1);
  EXPECT_GT(ChildWindows(), children) << "the editor's window is a child of the host's";
  ASSERT_TRUE(Painted()) << "the display shows " << Hex(Pixel(gRef.GridSample.X, gRef.GridSample.Y));
  // Paints arrive in pieces (the display repaints on its own interval): the
  // window matches once everything has reached the screen.
  std::vector<uint32_t> shot;
  testing::AssertionResult same = testing::AssertionFailure();
  Pump([&] {
    shot = Screenshot();
    same = LooksLikeReference(shot, gRef.Pixels);
    return bool(same);
  });
  SaveIfAsked("editor-win32.png", shot);
  SaveIfAsked("editor-win32-reference.png", gRef.Pixels);
  EXPECT_TRUE(same);
  EXPECT_EQ(Open(Parent), 0) << "a second open is refused";
  EXPECT_TRUE(ProcessesFinite(*H));
}

// Curves edited with the real mouse reach the program the host saves, and
// its sound. The default program's ratio is 1:1, where no threshold changes
// anything: the "Ratio" curve's first point goes down first (compression at
// the low bands), then the "Thresh" curve's. The sound of the saved program
// differs from a fresh default instance's and from the program saved
// between the two drags; the program saved before them sounds like the default.
TEST_F(EditorWin32, CurvesDraggedWithTheMouseChangeTheSavedProgramAndItsSound) {
  const std::vector<uint8_t> before = H->GetChunk(true);
  ASSERT_FALSE(before.empty());
  ASSERT_EQ(Open(Parent), 1);
  ASSERT_TRUE(Painted());
  DragCurveStartToZero(kRatio);
  const std::vector<uint8_t> ratioOnly = H->GetChunk(true);
  EXPECT_NE(ratioOnly, before) << "the ratio drag did not reach the saved program";
  DragCurveStartToZero(kThresh);
  MoveMouse(kAwayX, kAwayY);
  PumpFor(100);
  const std::vector<uint32_t> shot = Screenshot();
  SaveIfAsked("editor-win32-dragged.png", shot);
  EXPECT_FALSE(LooksLikeReference(shot, gRef.Pixels)) << "the moved curve is not on the screen";
  const std::vector<uint8_t> after = H->GetChunk(true);
  EXPECT_NE(after, ratioOnly) << "the threshold drag did not reach the saved program";
  Close();
  EXPECT_EQ(MessageLog(), "");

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
TEST_F(EditorWin32, AWheelStepOverTheOutputKnobIsAutomationOfParameterZero) {
  ASSERT_EQ(Open(Parent), 1);
  ASSERT_TRUE(Painted());
  const float start = H->GetParameter(0);
  MoveMouse(gRef.OutputKnob.X, gRef.OutputKnob.Y);
  PumpFor(50);
  H->ClearCalls();
  WheelNotch(1);
  ASSERT_TRUE(Pump([&] { return !Automation().empty(); })) << "no automation after a wheel notch up";
  PumpFor(50);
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
  WheelNotch(-1);
  ASSERT_TRUE(Pump([&] { return !Automation().empty(); })) << "no automation after a wheel notch down";
  EXPECT_FLOAT_EQ(Automation().back().Opt, start);
}

TEST_F(EditorWin32, CloseRemovesTheEditorAndReopeningPaintsAgainAnyNumberOfTimes) {
  // One cycle first: the window system may make helper windows of its own on first use.
  ASSERT_EQ(Open(Parent), 1);
  ASSERT_TRUE(Painted());
  Close();
  const int children = ChildWindows(), threadWindows = ThreadWindows();
  for (int i = 0; i < 50; ++i) {
    // The parent shows its own colour again once the editor is gone.
    ASSERT_TRUE(Pump([&] { return Pixel(gRef.GridSample.X, gRef.GridSample.Y) == Rgb(kParentBrush); }))
        << "the closed editor stays on the screen, cycle " << i;
    ASSERT_EQ(Open(Parent), 1) << "cycle " << i;
    ASSERT_TRUE(Painted()) << "no paint after reopening, cycle " << i;
    Close();
    ASSERT_EQ(ChildWindows(), children) << "child windows left behind in cycle " << i;
    ASSERT_EQ(ThreadWindows(), threadWindows) << "helper windows left behind in cycle " << i;
  }
  EXPECT_TRUE(ProcessesFinite(*H));
}

TEST_F(EditorWin32, BadParentsAreRefusedAndAGoodOneWorksAfterwards) {
  HWND gone = CreateWindowExA(0, "KesE2EEditorParent", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                              GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(gone, nullptr);
  DestroyWindow(gone);
  const int children = ChildWindows(), threadWindows = ThreadWindows();
  struct Case {
    HWND Parent;
    const char* What;
  } cases[] = {
      {nullptr, "null"},
      {gone, "a destroyed window"},
      {reinterpret_cast<HWND>(static_cast<uintptr_t>(0x7FFF1234)), "a bogus value"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Open(c.Parent), 0) << c.What;
    EXPECT_EQ(ChildWindows(), children) << c.What;
    EXPECT_EQ(ThreadWindows(), threadWindows) << "windows left behind by " << c.What;
    PumpFor(20);
  }
  EXPECT_EQ(MessageLog(), "") << "a refused open shows nothing";
  ASSERT_EQ(Open(Parent), 1);
  EXPECT_TRUE(Painted());
  EXPECT_TRUE(ProcessesFinite(*H));
}

TEST_F(EditorWin32, IdleCloseAndWheelWhileClosedDoNothing) {
  auto closedCalls = [&] {
    for (int i = 0; i < 2; ++i) {
      H->Dispatch(effEditIdle);
      Close();
      HostWheel(1.0f);
      HostWheel(-1.0f);
    }
    PumpFor(20);
  };
  closedCalls();  // never opened
  ASSERT_EQ(Open(Parent), 1);
  ASSERT_TRUE(Painted());
  Close();
  closedCalls();  // after a close
  EXPECT_TRUE(ProcessesFinite(*H));
  // Wheel steps asked for while closed are not waiting for the next editor:
  // opened under a mouse resting on the "Output" knob, nothing moves it; the
  // host's wheel call while open does.
  MoveMouse(gRef.OutputKnob.X, gRef.OutputKnob.Y);
  const float start = H->GetParameter(0);
  H->ClearCalls();
  HostWheel(1.0f);
  ASSERT_EQ(Open(Parent), 1);
  ASSERT_TRUE(Painted());
  PumpFor(100);
  EXPECT_TRUE(Automation().empty());
  EXPECT_EQ(H->GetParameter(0), start);
  MoveMouse(gRef.OutputKnob.X + 1, gRef.OutputKnob.Y);  // Windows reports hovering on a move
  PumpFor(50);
  for (int i = 0; i < 2; ++i) HostWheel(1.0f);
  EXPECT_TRUE(Pump([&] { return Automation().size() == 2; })) << Automation().size() << " automation calls";
  EXPECT_GT(H->GetParameter(0), start);
}

}  // namespace
}  // namespace e2e
