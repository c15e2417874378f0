// A button's popup on its own base form in real X11 windows (a private
// Xvfb): the host's plain Xlib window holds the editor form, the popup list
// opens above it in screen coordinates, XTest chooses an entry, and the
// popup window is gone afterwards.
#include <gtest/gtest.h>

#include "gfx/FrmButtonPopupBase.h"
#include "gfx/GraphicList.h"
#include "platform/ui/WindowSystem.h"
#include "tests/gfx/FormFixture.h"
#include "tests/support/XvfbDisplay.h"  // last: Xlib

namespace {

constexpr int kParentX = 200, kParentY = 300, kW = 300, kH = 200;

class PopupX11 : public testsupport::XvfbTest {
protected:
  void SetUp() override {
    XvfbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Parent = gXvfb->NewTopLevel(kParentX, kParentY, kW, kH);
  }
  void TearDown() override {
    delete Form;
    if (d && Parent) XDestroyWindow(d, Parent);
    if (d) XSync(d, False);
  }
  void ClickAt(int x, int y) {
    gXvfb->MovePointer(x, y);
    PumpFor(50);
    gXvfb->Button(1, true);
    PumpFor(50);
    gXvfb->Button(1, false);
  }

  ::Window Parent = 0;
  TVCLForm* Form = nullptr;
};

TEST_F(PopupX11, BasePopupOpensAboveTheHostWindowChoosesAndLeavesNoWindow) {
  TGraphicCanvas* canvas = nullptr;
  ASSERT_TRUE(PutFormWithCanvas(static_cast<platform::ui::Handle>(Parent), kW, kH, 0x00202020, Form, canvas));
  auto* button = AddPopupButton(Form, canvas);
  Form->Show();
  ASSERT_TRUE(PumpUntil([&] { return gXvfb->RootPixel(kParentX + 20, kParentY + 10) == 0x8C8C8C; }));
  const int windows = gXvfb->CountAllWindows();

  ClickAt(kParentX + 40, kParentY + 10);
  ASSERT_TRUE(PumpUntil([&] { return button->PopupForm() != nullptr; }));
  ASSERT_NE(button->PopupList(), nullptr);
  // Five rows of 20 pixels right above the button, outside the host's window.
  const int top = kParentY - 5 * 20;
  EXPECT_TRUE(PumpUntil([&] { return gXvfb->RootPixel(kParentX + 20, top + 30) == 0x8C8C8C; }))
      << std::hex << gXvfb->RootPixel(kParentX + 20, top + 30);
  EXPECT_EQ(gXvfb->CountAllWindows(), windows + 1);

  ClickAt(kParentX + 40, top + 3 * 20 + 10);
  EXPECT_TRUE(PumpUntil([&] { return button->ItemIndex() == 3; }));
  EXPECT_TRUE(PumpUntil([&] { return gXvfb->CountAllWindows() == windows; }));
  EXPECT_EQ(button->PopupForm(), nullptr);
  EXPECT_NE(gXvfb->RootPixel(kParentX + 20, top + 30), 0x8C8C8Cu);  // nothing left on the screen there
}

}  // namespace
