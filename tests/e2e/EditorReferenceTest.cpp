// The comparison the on-screen editor suite makes between a real window and
// the in-process render: it lets through the noise of glyph antialiasing and
// nothing a person would call a different picture. Headless, so it runs in
// every build, with that build's drawing code (Cairo or GDI).
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "InProcessEditor.h"
#include "editor/FrmEditor.h"

namespace e2e {
namespace {

class EditorReferenceTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { gRef = BuildReference(); }
  void SetUp() override { ASSERT_FALSE(gRef.Pixels.empty()) << "the in-process editor could not be built"; }

  // Points of the reference on an edge (a neighbour more than kRenderEdge
  // levels away) and off every edge, in scan order.
  static std::vector<size_t> Points(bool onEdge) {
    std::vector<size_t> out;
    auto at = [](int x, int y) { return gRef.Pixels[static_cast<size_t>(y) * kEditorW + x]; };
    for (int y = 1; y + 1 < kEditorH; ++y)
      for (int x = 1; x + 1 < kEditorW; ++x) {
        bool edge = false;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx)
            for (int shift : {0, 8, 16}) {
              const int a = static_cast<int>((at(x, y) >> shift) & 0xFF);
              const int b = static_cast<int>((at(x + dx, y + dy) >> shift) & 0xFF);
              edge = edge || std::abs(a - b) > kRenderEdge;
            }
        if (edge == onEdge) out.push_back(static_cast<size_t>(y) * kEditorW + x);
      }
    return out;
  }
  // The reference with `count` of the given points changed by `levels` in blue.
  static std::vector<uint32_t> Changed(const std::vector<size_t>& points, size_t count, int levels) {
    std::vector<uint32_t> px = gRef.Pixels;
    for (size_t i = 0; i < count && i < points.size(); ++i) {
      uint32_t& p = px[points[i * (points.size() / count)]];
      const int blue = static_cast<int>(p & 0xFF);
      p = (p & 0xFFFF00u) | static_cast<uint32_t>(blue + (blue + levels <= 255 ? levels : -levels));
    }
    return px;
  }

  static inline EditorReference gRef;
};

TEST_F(EditorReferenceTest, AntialiasingNoiseOnEdgesPassesAndAnythingMoreFails) {
  const std::vector<size_t> edges = Points(true), flat = Points(false);
  ASSERT_GT(edges.size(), 1000u);
  ASSERT_GT(flat.size(), 1000u);
  const struct {
    const char* What;
    std::vector<uint32_t> Pixels;
    bool Passes;
  } cases[] = {
      {"the reference itself", gRef.Pixels, true},
      {"every pixel off the edges a rounding step off", Changed(flat, flat.size(), kRenderLevels), true},
      {"the most edge pixels allowed, far off", Changed(edges, kRenderLoosePixels, 60), true},
      {"one edge pixel too many", Changed(edges, kRenderLoosePixels + 1, 60), false},
      {"one pixel off the edges", Changed(flat, 1, kRenderLevels + 1), false},
      {"every pixel off the edges just beyond rounding", Changed(flat, flat.size(), kRenderLevels + 1), false},
  };
  for (const auto& c : cases) EXPECT_EQ(bool(LooksLikeReference(c.Pixels, gRef.Pixels)), c.Passes) << c.What;
  EXPECT_FALSE(LooksLikeReference(std::vector<uint32_t>(10), gRef.Pixels)) << "a picture of another size";
}

// Every control of the form that shows anything, moved by one pixel or
// hidden, makes a render the comparison rejects.
TEST_F(EditorReferenceTest, EveryControlMovedByOnePixelOrHiddenIsCaught) {
  auto ed = std::make_unique<InProcessEditor>();
  ASSERT_TRUE(ed->Ok());
  ASSERT_TRUE(ed->Pixels() == gRef.Pixels) << "two default editors render alike";
  auto render = [&] {
    ed->Idle(4);
    return ed->Pixels();
  };
  auto visiblyChanged = [&](const std::vector<uint32_t>& px) {
    for (size_t i = 0; i < px.size(); ++i)
      for (int shift : {0, 8, 16})
        if (std::abs(static_cast<int>((px[i] >> shift) & 0xFF) - static_cast<int>((gRef.Pixels[i] >> shift) & 0xFF)) >
            kRenderLevels)
          return true;
    return false;
  };
  int checked = 0;
  std::string invisible;
  const int count = ed->Form().ControlCount();
  for (int i = 0; i < count; ++i) {
    for (int change = 0; change < 3; ++change) {
      TFormEditor& f = ed->Form();
      TControl* c = f.Controls(i);
      if (c == f.GraphicCanvas1 || !c->Visible()) break;
      const char* what = change == 0 ? "moved right" : change == 1 ? "moved down" : "hidden";
      const int32_t l = c->Left(), t = c->Top();
      if (change == 2)
        c->SetVisible(false);
      else
        c->SetBounds(l + (change == 0), t + (change == 1), c->Width(), c->Height());
      const std::vector<uint32_t> px = render();
      if (!visiblyChanged(px)) {
        // Only controls that draw nothing in this state may change unseen: the
        // empty readouts, the hot spot without a picture, and the axis strips
        // moved along their own axis.
        const std::string name = c->Name();
        const bool drawsNothing = name == "FreqLabel" || name == "LabelRMSDiff" || name == "GraphicImage1" ||
                                  (name == "GraphicTLLabel1" && change == 0) ||
                                  ((name == "GraphicTLLabel2" || name == "GraphicTLLabel3") && change == 1);
        EXPECT_TRUE(drawsNothing) << name << " " << what << " shows nothing";
        invisible += " " + name + " " + what + ";";
      } else {
        ++checked;
        EXPECT_FALSE(LooksLikeReference(px, gRef.Pixels)) << c->Name() << " " << what;
      }
      c->SetVisible(true);
      c->SetBounds(l, t, c->Width(), c->Height());
      // The canvas may not repaint a restored control's old place as it
      // first painted it: then a fresh editor for the next change.
      if (render() != gRef.Pixels) {
        ed.reset();
        ed = std::make_unique<InProcessEditor>();
        ASSERT_TRUE(ed->Ok());
      }
    }
  }
  EXPECT_GE(checked, 90) << "changes that show nothing:" << invisible;
}

}  // namespace
}  // namespace e2e
