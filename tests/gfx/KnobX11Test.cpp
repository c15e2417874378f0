// A knob drag in a real X11 window on a private Xvfb server, with the pointer
// moved and pressed through XTest: the value moves, the pointer is held at
// the press point during the drag and is found there after the release.

#include <gtest/gtest.h>

#include "platform/ui/WindowSystem.h"
#include "tests/gfx/FormFixture.h"
#include "tests/support/XvfbDisplay.h"  // last: Xlib

namespace {

using KnobX11 = testsupport::XvfbTest;

TEST_F(KnobX11, DragHoldsThePointerAtThePressPoint) {
  const ::Window host = gXvfb->NewTopLevel(0, 0, 300, 200);
  TVCLForm* form = nullptr;
  TGraphicCanvas* canvas = nullptr;
  ASSERT_TRUE(PutFormWithCanvas(static_cast<platform::ui::Handle>(host), 300, 200, 0x00202020, form, canvas));
  int endDrags = 0;
  auto* knob = AddDragKnob(form, canvas, 100, 60, endDrags);
  form->Show();
  PumpFor(100);

  int32_t px = 24, py = 24;
  knob->ClientToScreen(px, py);
  gXvfb->MovePointer(px, py);
  PumpFor(50);
  gXvfb->Button(1, true);
  ASSERT_TRUE(PumpUntil([&] { return knob->Dragging(); })) << "the press did not reach the knob";
  // Three moves up; each is put back to the press point before the next.
  for (int i = 0; i < 3; ++i) {
    gXvfb->MovePointer(px, py - 10);
    const int32_t target = 500 + 10 * (i + 1);
    EXPECT_TRUE(PumpUntil([&] { return knob->Value() >= target; })) << "move " << i << ": " << knob->Value();
    int x = 0, y = 0;
    EXPECT_TRUE(PumpUntil([&] { return gXvfb->PointerAt(x, y) && x == px && y == py; })) << x << "," << y;
  }
  gXvfb->Button(1, false);
  EXPECT_TRUE(PumpUntil([&] { return !knob->Dragging(); }));
  PumpFor(50);
  EXPECT_EQ(knob->Value(), 530);
  EXPECT_EQ(endDrags, 1);
  int x = 0, y = 0;
  ASSERT_TRUE(gXvfb->PointerAt(x, y));
  EXPECT_EQ(x, px);
  EXPECT_EQ(y, py);
  delete form;
  XDestroyWindow(d, host);
  XSync(d, False);
}

}  // namespace
