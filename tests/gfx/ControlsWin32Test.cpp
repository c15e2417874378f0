// Skinned controls in real Win32 windows (under Wine on a virtual display):
// a knob dragged with real pointer input keeps the pointer at the press
// point, and a button's popup on its own form opens outside the host's
// window at the right screen place, takes a choice and leaves no window.

#include "tests/support/Win32Display.h"  // first: windows.h

#include <gtest/gtest.h>

#include <cstdint>

#include "gfx/ButtonFace.h"
#include "gfx/FrmButtonPopupBase.h"
#include "gfx/GraphicList.h"
#include "tests/gfx/FormFixture.h"

namespace {

using namespace testsupport;

constexpr int kHostX = 200, kHostY = 300, kW = 300, kH = 200;  // host client area on the screen

class ControlsWin32 : public ::testing::Test {
protected:
  // One host window and one turn of the display for the suite.
  static void SetUpTestSuite() {
    Turn = new testsupport::DisplayTurn;
    if (!Turn->Held()) return;
    WNDCLASSA wc;
    ZeroMemory(&wc, sizeof(wc));
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = "KesControlsHost";
    RegisterClassA(&wc);
    // Frameless, so the popup above the editor lies outside the whole host window.
    const DWORD style = WS_POPUP | WS_CLIPCHILDREN;
    RECT frame{0, 0, kW, kH};
    AdjustWindowRect(&frame, style, FALSE);
    Host = CreateWindowExA(0, wc.lpszClassName, "host", style, kHostX + frame.left, kHostY + frame.top,
                           frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, wc.hInstance, nullptr);
    if (!Host) return;
    ShowWindow(Host, SW_SHOW);
    SetForegroundWindow(Host);
    UpdateWindow(Host);
    PumpMessagesFor(50);
  }
  static void TearDownTestSuite() {
    if (Host) DestroyWindow(Host);
    Host = nullptr;
    UnregisterClassA("KesControlsHost", GetModuleHandleA(nullptr));
    delete Turn;
    Turn = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(Turn->Held()) << "another test process kept the display for a minute";
    ASSERT_NE(Host, nullptr) << "no top-level window: the Windows lanes run the tests under xvfb-run";
    POINT origin{0, 0};
    ClientToScreen(Host, &origin);
    ASSERT_EQ(origin.x, kHostX);
    ASSERT_EQ(origin.y, kHostY);
    ASSERT_TRUE(PutFormWithCanvas(reinterpret_cast<platform::ui::Handle>(Host), kW, kH, 0x00202020, Form, Canvas));
    Windows = CountThreadWindows();
  }
  void TearDown() override {
    delete Form;
    PumpMessagesFor(20);
  }

  static testsupport::DisplayTurn* Turn;
  static HWND Host;
  TVCLForm* Form = nullptr;
  TGraphicCanvas* Canvas = nullptr;
  int Windows = 0;
};

testsupport::DisplayTurn* ControlsWin32::Turn = nullptr;
HWND ControlsWin32::Host = nullptr;

TEST_F(ControlsWin32, KnobDragHoldsThePointerAtThePressPoint) {
  int endDrags = 0;
  auto* knob = AddDragKnob(Form, Canvas, 100, 60, endDrags);
  Form->Show();
  PumpMessagesFor(50);

  const int px = kHostX + 124, py = kHostY + 84;  // the knob's centre
  ASSERT_TRUE(MoveMouse(px, py));
  ASSERT_TRUE(PumpMessagesUntil([&] { return CursorAt(px, py); })) << "the pointer did not reach the knob";
  ASSERT_TRUE(LeftButton(true));
  ASSERT_TRUE(PumpMessagesUntil([&] { return knob->Dragging(); })) << "the press did not reach the knob";
  // Each move of ten pixels up adds ten; the pointer goes back to the press point after each.
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(MoveMouse(px, py - 10));
    EXPECT_TRUE(PumpMessagesUntil([&] { return knob->Value() >= 500 + 10 * i; }))
        << "move " << i << ": " << knob->Value();
    EXPECT_TRUE(PumpMessagesUntil([&] { return CursorAt(px, py); }))
        << "move " << i << ": the pointer was not put back";
  }
  ASSERT_TRUE(LeftButton(false));
  EXPECT_TRUE(PumpMessagesUntil([&] { return !knob->Dragging(); }));
  PumpMessagesFor(30);
  EXPECT_EQ(knob->Value(), 530);
  EXPECT_EQ(endDrags, 1);
  EXPECT_TRUE(CursorAt(px, py));
  CURSORINFO ci;
  ZeroMemory(&ci, sizeof(ci));
  ci.cbSize = sizeof(ci);
  ASSERT_TRUE(GetCursorInfo(&ci));
  EXPECT_TRUE(ci.flags & CURSOR_SHOWING) << "the pointer stayed hidden after the release";
}

TEST_F(ControlsWin32, BasePopupOpensOutsideTheHostWindowChoosesAndLeavesNoWindow) {
  auto* button = AddPopupButton(Form, Canvas);
  Form->Show();
  // The lit left edge of the button's face (grey, so the same as 0x00RRGGBB), above the
  // text: GDI's glyphs may touch the first column. The popup's rows share the face.
  const uint32_t edge = ScaleColor(1.4, 0x00646464);
  ASSERT_TRUE(PumpMessagesUntil([&] { return ScreenPixel(kHostX + 20, kHostY + 1) == edge; }))
      << std::hex << ScreenPixel(kHostX + 20, kHostY + 1) << " instead of " << edge;

  ASSERT_TRUE(MoveMouse(kHostX + 40, kHostY + 10));
  PumpMessagesUntil([&] { return CursorAt(kHostX + 40, kHostY + 10); });
  ASSERT_TRUE(LeftButton(true));
  ASSERT_TRUE(LeftButton(false));
  ASSERT_TRUE(PumpMessagesUntil([&] { return button->PopupForm() != nullptr; }));
  ASSERT_NE(button->PopupList(), nullptr);
  const HWND popup = reinterpret_cast<HWND>(button->PopupForm()->Handle());
  ASSERT_TRUE(IsWindow(popup));
  // Five rows of 20 pixels right above the button, wholly outside the host window.
  RECT r, host;
  ASSERT_TRUE(GetWindowRect(popup, &r));
  ASSERT_TRUE(GetWindowRect(Host, &host));
  EXPECT_EQ(r.left, kHostX + 20);
  EXPECT_EQ(r.bottom, kHostY);
  EXPECT_EQ(r.bottom - r.top, 5 * 20);
  EXPECT_LT(r.bottom - 1, host.top);
  EXPECT_TRUE(PumpMessagesUntil([&] { return ScreenPixel(r.left, r.top + 21) == edge; }))
      << std::hex << ScreenPixel(r.left, r.top + 21) << " instead of " << edge;
  EXPECT_TRUE(IsWindowVisible(popup));

  const int choiceX = r.left + 10, choiceY = r.top + 3 * 20 + 10;
  ASSERT_TRUE(MoveMouse(choiceX, choiceY));
  PumpMessagesUntil([&] { return CursorAt(choiceX, choiceY); });
  ASSERT_TRUE(LeftButton(true));
  ASSERT_TRUE(LeftButton(false));
  EXPECT_TRUE(PumpMessagesUntil([&] { return button->ItemIndex() == 3; })) << button->ItemIndex();
  EXPECT_TRUE(PumpMessagesUntil([&] { return button->PopupForm() == nullptr && !IsWindow(popup); }));
  EXPECT_TRUE(PumpMessagesUntil([&] { return CountThreadWindows() == Windows; }))
      << CountThreadWindows() << " windows, not " << Windows;
  EXPECT_TRUE(PumpMessagesUntil([&] { return ScreenPixel(r.left, r.top + 21) != edge; }))
      << "the popup's pixels stayed";
}

}  // namespace
