// What the editor shows, read from the headless screen of a real instance:
// the two parameter knobs draw the frame of their value over the skin at
// every position (also the sheet's last columns, on opening and after an
// automation step).

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "RealEditor.h"

namespace {

constexpr int32_t kFrame = 48, kFrames = 135, kColumns = 15;

class EditorLook : public RealEditor {
protected:
  // The knob's 48 x 48 pixels as the screen shows them.
  std::vector<uint32_t> Shown(const TControl* knob) {
    const std::vector<uint32_t> screen = Ws.Screen();
    std::vector<uint32_t> px;
    for (int32_t y = 0; y < kFrame; ++y)
      for (int32_t x = 0; x < kFrame; ++x) {
        const auto [sx, sy] = At(knob, x, y);
        px.push_back(screen[static_cast<size_t>(sy * Ws.ScreenWidth() + sx)] & 0x00FFFFFFu);
      }
    return px;
  }
  // Frame k of the knob sheet blended over the editor's background at the
  // knob's place, as the toolkit blends it.
  std::vector<uint32_t> Expected(const TControl* knob, int32_t k) {
    TLinearBitmap b(kFrame, kFrame);
    const TLinearBitmap& background = Skin->Background->Bitmap();
    for (int32_t y = 0; y < kFrame; ++y)
      for (int32_t x = 0; x < kFrame; ++x)
        b.Bits()[y * kFrame + x] =
            background.Bits()[(knob->Top() + y) * background.Width() + knob->Left() + x] & 0x00FFFFFFu;
    b.AlphaBlit(Skin->KnobGray->Bitmap(), -(k % kColumns) * kFrame, -(k / kColumns) * kFrame);
    std::vector<uint32_t> px(b.Bits(), b.Bits() + kFrame * kFrame);
    for (uint32_t& p : px) p &= 0x00FFFFFFu;
    return px;
  }
  // frame when the screen shows it, else the frame that matches (or -1:
  // none does, the knob is black, half drawn or not a knob at all).
  int32_t FrameShown(const TControl* knob, int32_t frame) {
    const std::vector<uint32_t> shown = Shown(knob);
    if (shown == Expected(knob, frame)) return frame;
    for (int32_t k = 0; k < kFrames; ++k)
      if (shown == Expected(knob, k)) return k;
    return -1;
  }
};

// Normalized host value whose knob frame is k (frame = value · 134, rounded).
float ValueOfFrame(int32_t k) { return static_cast<float>(k) / (kFrames - 1); }

TEST_F(EditorLook, OutputAndSlopeKnobsShowTheFrameOfTheirValueOverTheSkin) {
  // One frame in every column of the 720-pixel sheet (the last ones lie
  // beyond the editor's 600 pixels), the two ends, and 0.55 as a host sets it.
  std::vector<std::pair<float, int32_t>> cases;  // value, frame
  for (int32_t c = 0; c < kColumns; ++c)
    cases.emplace_back(ValueOfFrame(c + kColumns * (c % 9)), c + kColumns * (c % 9));
  cases.emplace_back(1.0f, 134);
  cases.emplace_back(0.55f, 74);  // 550000 · 134 / 1000000 = 73.7
  const struct {
    const char* Name;
    int32_t Index;  // the host's parameter index
  } knobs[] = {{"GraphicKnob4", 0}, {"GraphicKnob1", 1}};
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto [value, frame] = cases[i];
    SCOPED_TRACE("value " + std::to_string(value));
    for (const auto& k : knobs) E->setParameter(E, k.Index, value);
    Open();
    for (const auto& k : knobs) {
      const auto* knob = dynamic_cast<const TControl*>(Form()->FindComponent(k.Name));
      ASSERT_NE(knob, nullptr);
      EXPECT_EQ(FrameShown(knob, frame), frame) << k.Name << " on opening";
    }
    // An automation step while open: the new frame, no trace of the old.
    const auto [next, nextFrame] = cases[(i + 5) % cases.size()];
    for (const auto& k : knobs) E->setParameter(E, k.Index, next);
    Idle(4);
    for (const auto& k : knobs) {
      const auto* knob = dynamic_cast<const TControl*>(Form()->FindComponent(k.Name));
      EXPECT_EQ(FrameShown(knob, nextFrame), nextFrame) << k.Name << " after the host set " << next;
    }
    Dispatch(effEditClose);
  }
}

}  // namespace
