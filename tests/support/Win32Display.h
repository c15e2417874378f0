#pragma once
// What the Win32 window suites share (under Wine on a virtual display): a
// turn of the display, the thread's message loop, the screen's pixels read
// back through GDI, the mouse moved and pressed through SendInput, windows
// counted, and a host's top-level window.
//
// Include it first: windows.h maps PostMessage and TextOut to their A
// versions, which this header undoes for the headers after it.

#include <windows.h>
#undef PostMessage
#undef TextOut

#include <cstdint>
#include <functional>
#include <vector>

#include "tests/support/PumpUntil.h"

namespace testsupport {

// Windows test processes under one Wine server share one display and one
// mouse, and ctest runs two at a time: suites that show windows, read the
// screen back or move the mouse take turns through one named mutex, held for
// the whole suite.
class DisplayTurn {
public:
  // Waits up to a minute for the display; Held() says whether it came.
  DisplayTurn() {
    FMutex = CreateMutexA(nullptr, FALSE, "KesTestDisplayTurn");
    const DWORD waited = FMutex ? WaitForSingleObject(FMutex, 60000) : WAIT_FAILED;
    FHeld = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
  }
  ~DisplayTurn() {
    if (FHeld) ReleaseMutex(FMutex);
    if (FMutex) CloseHandle(FMutex);
  }
  DisplayTurn(const DisplayTurn&) = delete;
  DisplayTurn& operator=(const DisplayTurn&) = delete;
  bool Held() const { return FHeld; }

private:
  HANDLE FMutex = nullptr;
  bool FHeld = false;
};

// One turn of the thread's message loop, as a host runs it: every waiting message dispatched.
inline void DispatchMessages() {
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
}

// The message loop until done() holds or ms pass; whether it held.
inline bool PumpMessagesUntil(const std::function<bool()>& done, int ms = kPumpTimeoutMs) {
  return PumpUntil(DispatchMessages, done, ms);
}
inline void PumpMessagesFor(int ms) { PumpFor(DispatchMessages, ms); }

// The pixels (0x00RRGGBB, rows top-down) of a rectangle of a window's client
// area as the screen shows them, its children included (a device context
// that does not leave them out); of the whole screen for a null window.
inline std::vector<uint32_t> Capture(HWND w, int x, int y, int width, int height) {
  std::vector<uint32_t> out(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  HDC src = w ? GetDCEx(w, nullptr, DCX_CACHE) : GetDC(nullptr);
  HDC mem = CreateCompatibleDC(src);
  BITMAPINFO bi;
  ZeroMemory(&bi, sizeof(bi));
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = width;
  bi.bmiHeader.biHeight = -height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(mem, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (dib && bits) {
    HGDIOBJ old = SelectObject(mem, dib);
    BitBlt(mem, 0, 0, width, height, src, x, y, SRCCOPY);
    GdiFlush();
    const auto* p = static_cast<const uint32_t*>(bits);
    for (size_t i = 0; i < out.size(); ++i) out[i] = p[i] & 0xFFFFFFu;
    SelectObject(mem, old);
    DeleteObject(dib);
  } else {
    out.assign(out.size(), 0xDEADBEEF);
  }
  DeleteDC(mem);
  ReleaseDC(w, src);
  return out;
}
inline uint32_t Pixel(HWND w, int x, int y) { return Capture(w, x, y, 1, 1)[0]; }
inline uint32_t ScreenPixel(int x, int y) { return Pixel(nullptr, x, y); }

// Mouse input as the user makes it. The pointer to a screen point (absolute
// input spans 0..65536 over the screen; rounded up so it maps back to this
// pixel); false when the input was refused.
inline bool MoveMouse(int x, int y) {
  const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  INPUT in;
  ZeroMemory(&in, sizeof(in));
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  in.mi.dx = static_cast<LONG>((static_cast<int64_t>(x) * 65536 + w - 1) / w);
  in.mi.dy = static_cast<LONG>((static_cast<int64_t>(y) * 65536 + h - 1) / h);
  return SendInput(1, &in, sizeof(INPUT)) == 1;
}
// A button, wheel or relative move event (MOUSEEVENTF_...; data: the
// wheel's distance; dx, dy: a relative move's).
inline bool MouseEvent(DWORD flags, DWORD data = 0, LONG dx = 0, LONG dy = 0) {
  INPUT in;
  ZeroMemory(&in, sizeof(in));
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = flags;
  in.mi.mouseData = data;
  in.mi.dx = dx;
  in.mi.dy = dy;
  return SendInput(1, &in, sizeof(INPUT)) == 1;
}
// A key pressed or released (VK_...).
inline bool KeyEvent(WORD key, bool down) {
  INPUT in;
  ZeroMemory(&in, sizeof(in));
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = key;
  in.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
  return SendInput(1, &in, sizeof(INPUT)) == 1;
}
inline bool LeftButton(bool down) { return MouseEvent(down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP); }
inline bool CursorAt(int x, int y) {
  POINT p;
  return GetCursorPos(&p) && p.x == x && p.y == y;
}

inline BOOL CALLBACK CountWindow(HWND, LPARAM counter) {
  ++*reinterpret_cast<int*>(counter);
  return TRUE;
}
// The top-level windows of this thread (hidden helper windows included).
inline int CountThreadWindows() {
  int n = 0;
  EnumThreadWindows(GetCurrentThreadId(), CountWindow, reinterpret_cast<LPARAM>(&n));
  return n;
}
// The windows below a window, at any depth.
inline int CountChildWindows(HWND parent) {
  int n = 0;
  EnumChildWindows(parent, CountWindow, reinterpret_cast<LPARAM>(&n));
  return n;
}

// A shown top-level window of a class of its own, as a host makes the one
// that parents an editor: the frame at the screen point (x, y), its client
// area width x height, filled with `colour` where nothing covers it. The
// class and its brush go with it.
class TopLevelWindow {
public:
  TopLevelWindow(const char* className, int x, int y, int width, int height, COLORREF colour,
                 DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN)
      : FClass(className), FBrush(CreateSolidBrush(colour)) {
    WNDCLASSA wc;
    ZeroMemory(&wc, sizeof(wc));
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    wc.hbrBackground = FBrush;
    wc.lpszClassName = className;
    RegisterClassA(&wc);
    RECT frame{0, 0, width, height};
    AdjustWindowRect(&frame, style, FALSE);
    FWindow = CreateWindowExA(0, className, className, style, x, y, frame.right - frame.left, frame.bottom - frame.top,
                              nullptr, nullptr, wc.hInstance, nullptr);
    if (!FWindow) return;
    ShowWindow(FWindow, SW_SHOW);
    SetForegroundWindow(FWindow);
    UpdateWindow(FWindow);
  }
  ~TopLevelWindow() {
    if (FWindow) DestroyWindow(FWindow);
    UnregisterClassA(FClass, GetModuleHandleA(nullptr));
    DeleteObject(FBrush);
  }
  TopLevelWindow(const TopLevelWindow&) = delete;
  TopLevelWindow& operator=(const TopLevelWindow&) = delete;

  // Null when the window could not be made (no display).
  HWND Handle() const { return FWindow; }
  // A point of the client area on the screen.
  POINT ToScreen(int x, int y) const {
    POINT p{x, y};
    ClientToScreen(FWindow, &p);
    return p;
  }

private:
  const char* FClass;
  HBRUSH FBrush;
  HWND FWindow = nullptr;
};

}  // namespace testsupport
