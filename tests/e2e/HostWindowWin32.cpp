// The host's window on Win32 (under Wine on a virtual display): a top-level
// window of the test's own class, as a DAW's editor frame, that hands the
// wheel to the plug-in through the host's vendor-specific call; the mouse
// moved and pressed through SendInput, the pixels read back through GDI.
// Test processes take turns at the display for the whole suite.
#include "tests/support/Win32Display.h"  // first: windows.h

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "HostWindow.h"
#include "InProcessEditor.h"

namespace e2e {
namespace {

constexpr const char* kParentClass = "KesE2EEditorParent";
// The host window's own background: a colour the editor never shows, so a
// pixel of it means the editor did not paint there.
constexpr COLORREF kParentBrush = RGB(255, 0, 255);

// The instance whose editor the host's window forwards wheel messages to.
hostkit::Host* gWheelTarget = nullptr;

// A DAW's editor frame hands the wheel to the plug-in through the host's
// vendor-specific call, one call a notch.
LRESULT CALLBACK ParentProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_MOUSEWHEEL && gWheelTarget) {
    const auto delta = static_cast<int16_t>(HIWORD(wp));
    for (int n = 0; n < std::abs(delta) / WHEEL_DELTA; ++n)
      gWheelTarget->Dispatch(effVendorSpecific, kStCA, kWhee, nullptr, delta > 0 ? 1.0f : -1.0f);
    return 0;
  }
  return DefWindowProcA(hwnd, msg, wp, lp);
}

class Win32HostWindow final : public HostWindow {
public:
  Win32HostWindow() {
    // Test processes under one Wine server share the display and its one
    // mouse cursor, and ctest runs two at a time: the window suites take turns.
    if (!FTurn.Held()) {
      FProblem = "another test process kept the display for a minute";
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
    wc.lpszClassName = kParentClass;
    RegisterClassA(&wc);
    FParent = NewWindow();
    char why[256];
    if (!FParent) {
      std::snprintf(why, sizeof why,
                    "cannot create a top-level window (error %lu): is there a display? The Windows lanes run the "
                    "tests under xvfb-run",
                    GetLastError());
      FProblem = why;
      return;
    }
    SetForegroundWindow(FParent);
    RECT client;
    GetClientRect(FParent, &client);
    POINT corner{kEditorW, kEditorH};
    ClientToScreen(FParent, &corner);
    if (depth < 24 || client.right != kEditorW || client.bottom != kEditorH ||
        corner.x > GetSystemMetrics(SM_CXSCREEN) || corner.y > GetSystemMetrics(SM_CYSCREEN)) {
      std::snprintf(why, sizeof why,
                    "the display (%d x %d, %d bits) cannot show a %d x %d editor at (%d, %d) in true colour; the "
                    "Windows lanes use a 1280x1024x24 screen",
                    GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), depth, kEditorW, kEditorH, kParentX,
                    kParentY);
      FProblem = why;
    }
  }
  ~Win32HostWindow() override {
    if (FParent) DestroyWindow(FParent);
    WNDCLASSA wc;
    if (GetClassInfoA(GetModuleHandleA(nullptr), kParentClass, &wc)) {
      UnregisterClassA(kParentClass, GetModuleHandleA(nullptr));
      DeleteObject(wc.hbrBackground);
    }
  }

  const char* Name() const override { return "win32"; }
  std::string SkipReason() const override { return ""; }
  std::string Problem() const override { return FProblem; }

  void* Parent() const override { return FParent; }
  void* NewParent() override { return NewWindow(); }
  void DestroyParent(void* parent) override { DestroyWindow(static_cast<HWND>(parent)); }
  std::vector<BadParent> BadParents() override {
    HWND gone = CreateWindowExA(0, kParentClass, "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
    EXPECT_NE(gone, nullptr);
    DestroyWindow(gone);
    return {{"null", nullptr},
            {"a destroyed window", gone},
            {"a bogus value", reinterpret_cast<HWND>(static_cast<uintptr_t>(0x7FFF1234))}};
  }

  void HostEvents() override { testsupport::DispatchMessages(); }
  void SetWheelTarget(hostkit::Host* target) override { gWheelTarget = target; }

  std::vector<uint32_t> Capture(int x, int y, int width, int height) override {
    return testsupport::Capture(FParent, x, y, width, height);
  }
  uint32_t ParentColour() const override {  // 0x00BBGGRR -> 0x00RRGGBB
    return ((kParentBrush & 0xFF) << 16) | (kParentBrush & 0xFF00) | ((kParentBrush >> 16) & 0xFF);
  }

  void MoveMouse(int x, int y) override {
    POINT p{x, y};
    ClientToScreen(FParent, &p);
    ASSERT_TRUE(testsupport::MoveMouse(p.x, p.y));
    POINT now;
    ASSERT_TRUE(GetCursorPos(&now));
    EXPECT_TRUE(now.x == p.x && now.y == p.y)
        << "the cursor went to " << now.x << ", " << now.y << ", not " << p.x << ", " << p.y;
  }
  void MoveMouseBy(int dx, int dy) override { ASSERT_TRUE(testsupport::MouseEvent(MOUSEEVENTF_MOVE, 0, dx, dy)); }
  void LeftButton(bool down) override { ASSERT_TRUE(testsupport::LeftButton(down)); }
  void HoldKey(Key key, bool down) override {
    ASSERT_TRUE(testsupport::KeyEvent(key == Key::Shift ? VK_SHIFT : key == Key::Control ? VK_CONTROL : VK_MENU, down));
  }
  void WheelNotch(int direction) override {
    ASSERT_TRUE(testsupport::MouseEvent(MOUSEEVENTF_WHEEL, static_cast<DWORD>(direction * WHEEL_DELTA)));
  }
  void ReportHover(int x, int y) override { MoveMouse(x + 1, y); }
  uint32_t CaptureFromAnyThread(int x, int y) override { return testsupport::Capture(FParent, x, y, 1, 1)[0]; }
  void ClickFromAnyThread(int x, int y) override {
    POINT p{x, y};
    ClientToScreen(FParent, &p);
    testsupport::MoveMouse(p.x, p.y);
    testsupport::LeftButton(true);
    testsupport::LeftButton(false);
  }

  int ChildWindows() override { return testsupport::CountChildWindows(FParent); }
  int AllWindows() override { return testsupport::CountThreadWindows(); }
  std::string HostStateChanged() override {
    std::string changed;
    if (GetCapture() != nullptr) changed += "a window holds the mouse capture; ";
    CURSORINFO ci;
    ZeroMemory(&ci, sizeof(ci));
    ci.cbSize = sizeof(ci);
    if (GetCursorInfo(&ci) && !(ci.flags & CURSOR_SHOWING)) changed += "the cursor is hidden; ";
    return changed;
  }

private:
  // A DAW's editor frame: clips its children, client area the editor's size.
  static HWND NewWindow() {
    const DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    RECT frame{0, 0, kEditorW, kEditorH};
    AdjustWindowRect(&frame, style, FALSE);
    HWND w = CreateWindowExA(0, kParentClass, "editor parent", style, kParentX, kParentY, frame.right - frame.left,
                             frame.bottom - frame.top, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    if (!w) return nullptr;
    ShowWindow(w, SW_SHOW);
    UpdateWindow(w);
    return w;
  }

  testsupport::DisplayTurn FTurn;
  HWND FParent = nullptr;
  std::string FProblem;
};

}  // namespace

std::unique_ptr<HostWindow> HostWindow::Open() { return std::make_unique<Win32HostWindow>(); }

}  // namespace e2e
