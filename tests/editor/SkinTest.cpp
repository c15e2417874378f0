// The skin module: the five containers from the embedded pictures with their
// frame grids, the knob sheet's frames and its alpha through the toolkit's
// blend, pictures that are missing, damaged or of the wrong size, and (on
// native builds) the generator drawing the same pictures again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "editor/EffDataModule.h"
#include "editor/SkinImages.h"
#include "platform/ui/Jpeg.h"

#if defined(KES_SKINGEN)
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/posix/Exec.h"
#endif

namespace editortest {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int32_t kFrame = 48, kFrames = 135;

int Channel(uint32_t p, int shift) { return static_cast<int>((p >> shift) & 0xFF); }

int MaxChannelDifference(uint32_t a, uint32_t b) {
  int worst = 0;
  for (int shift : {0, 8, 16}) worst = std::max(worst, std::abs(Channel(a, shift) - Channel(b, shift)));
  return worst;
}

// Pixel (x, y) of knob frame k in a sheet of 15 columns.
uint32_t FramePixel(const uint32_t* sheet, int32_t sheetWidth, int k, int x, int y) {
  const int32_t ox = (k % 15) * kFrame, oy = (k / 15) * kFrame;
  return sheet[static_cast<size_t>(oy + y) * static_cast<size_t>(sheetWidth) + static_cast<size_t>(ox + x)];
}

class Skin : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(EffectDataModule(), nullptr) << "a module of another test is still alive";
    M = std::make_unique<TEffectDataModule>(nullptr);
  }
  std::unique_ptr<TEffectDataModule> M;
};

TEST_F(Skin, ModuleHoldsTheFivePicturesWithTheirFrameGrids) {
  EXPECT_EQ(M->Name(), "EffectDataModule");
  EXPECT_EQ(EffectDataModule(), M.get());
  struct Case {
    TGraphicContainer* Container;
    const char* Name;
    int32_t Width, Height, FrameWidth, FrameHeight, Columns, Rows;
  };
  const Case cases[] = {
      {M->KnobGray, "KnobGray", 720, 432, 48, 48, 15, 9},
      {M->KnobGrayAlpha, "KnobGrayAlpha", 720, 432, 48, 48, 15, 9},
      {M->Background, "Background", 600, 480, 48, 48, 12, 10},
      {M->HelpImage, "HelpImage", 600, 480, 64, 64, 9, 7},
      {M->KnobModeImage, "KnobModeImage", 600, 348, 64, 64, 9, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_NE(c.Container, nullptr);
    EXPECT_EQ(c.Container->Name(), c.Name);
    EXPECT_EQ(c.Container->Owner(), M.get());
    EXPECT_EQ(M->FindComponent(c.Name), c.Container);
    EXPECT_EQ(c.Container->Picture().Width(), c.Width);
    EXPECT_EQ(c.Container->Picture().Height(), c.Height);
    EXPECT_EQ(c.Container->Bitmap().Width(), c.Width);
    EXPECT_EQ(c.Container->Bitmap().Height(), c.Height);
    EXPECT_EQ(c.Container->Width(), c.FrameWidth);
    EXPECT_EQ(c.Container->Height(), c.FrameHeight);
    EXPECT_EQ(c.Container->ImageCountX(), c.Columns);
    EXPECT_EQ(c.Container->ImageCountY(), c.Rows);
    EXPECT_EQ(c.Container->ImageCount(), c.Columns * c.Rows);
  }
  EXPECT_EQ(M->KnobGray->ImageCount(), kFrames);
  EXPECT_EQ(M->KnobGray->Alpha(), M->KnobGrayAlpha);
  EXPECT_TRUE(M->KnobGray->InvertAlpha());
  EXPECT_EQ(M->KnobGrayAlpha->Alpha(), nullptr);
}

TEST_F(Skin, ProcessWideInstanceIsTheModuleMadeWhileThereWasNone) {
  auto second = std::make_unique<TEffectDataModule>(nullptr);
  EXPECT_EQ(EffectDataModule(), M.get());
  second.reset();
  EXPECT_EQ(EffectDataModule(), M.get());
  M.reset();
  EXPECT_EQ(EffectDataModule(), nullptr);
  auto third = std::make_unique<TEffectDataModule>(nullptr);
  EXPECT_EQ(EffectDataModule(), third.get());
}

// The alpha sheet is a progressive JPEG of grey pixels.
TEST_F(Skin, AlphaSheetIsAProgressiveGreyPicture) {
  const uint8_t* data = nullptr;
  size_t size = 0;
  ASSERT_TRUE(SkinImage("KnobGrayAlpha", data, size));
  bool progressive = false;
  for (size_t i = 2; i + 1 < size && !progressive; ++i) progressive = data[i] == 0xFF && data[i + 1] == 0xC2;
  EXPECT_TRUE(progressive);
  const TPicture& alpha = M->KnobGrayAlpha->Picture();
  int worst = 0;
  for (int32_t i = 0; i < alpha.Width() * alpha.Height(); ++i) {
    const uint32_t p = alpha.Pixels()[i];
    worst = std::max({worst, std::abs(Channel(p, 16) - Channel(p, 0)), std::abs(Channel(p, 8) - Channel(p, 0))});
  }
  EXPECT_LE(worst, 2);
}

// The direction of the knob's pointer in frame k, in degrees from straight
// up (clockwise positive): the mean direction of the brightest pixels inside
// the disc, where only the pointer is that light.
double PointerAngle(const TPicture& sheet, int k) {
  double sx = 0, sy = 0;
  int count = 0;
  for (int y = 0; y < kFrame; ++y)
    for (int x = 0; x < kFrame; ++x) {
      const double dx = x + 0.5 - kFrame / 2.0, dy = y + 0.5 - kFrame / 2.0, r = std::hypot(dx, dy);
      if (r < 3 || r > 11) continue;
      const uint32_t p = FramePixel(sheet.Pixels(), sheet.Width(), k, x, y);
      if (Channel(p, 0) + Channel(p, 8) + Channel(p, 16) < 3 * 215) continue;
      sx += dx / r;
      sy += dy / r;
      ++count;
    }
  EXPECT_GT(count, 4) << "no pointer in frame " << k;
  return std::atan2(sx, -sy) * 180 / kPi;
}

TEST_F(Skin, KnobPointerTurnsEvenlyFromLowerLeftToLowerRight) {
  const TPicture& sheet = M->KnobGray->Picture();
  for (int k = 0; k < kFrames; ++k) {
    const double expected = -135.0 + 270.0 * k / (kFrames - 1);
    EXPECT_NEAR(PointerAngle(sheet, k), expected, 4.0) << "frame " << k;
  }
  // Neighbouring frames differ visibly, so every value step shows.
  for (int k = 1; k < kFrames; ++k) {
    int changed = 0;
    for (int y = 0; y < kFrame; ++y)
      for (int x = 0; x < kFrame; ++x)
        changed += MaxChannelDifference(FramePixel(sheet.Pixels(), sheet.Width(), k, x, y),
                                        FramePixel(sheet.Pixels(), sheet.Width(), k - 1, x, y)) > 40;
    EXPECT_GE(changed, 3) << "frames " << k - 1 << " and " << k;
  }
}

TEST_F(Skin, KnobFrameOverABackgroundCoversItsCentreAndShowsTheCorners) {
  constexpr uint32_t kUnder = 0x0020C040;  // a green no knob pixel comes near
  for (int k : {0, 67, 134}) {
    SCOPED_TRACE("frame " + std::to_string(k));
    TLinearBitmap target(kFrame, kFrame);
    ASSERT_NE(target.Bits(), nullptr);
    std::fill(target.Bits(), target.Bits() + kFrame * kFrame, kUnder);
    target.AlphaBlit(M->KnobGray->Bitmap(), -(k % 15) * kFrame, -(k / 15) * kFrame);
    auto at = [&](int x, int y) { return target.Bits()[y * kFrame + x] & 0x00FFFFFFu; };
    const uint32_t* knob = M->KnobGray->Bitmap().Bits();
    const int32_t sheetWidth = M->KnobGray->Bitmap().Width();
    // The disc covers: its own colour, no trace of the green.
    for (auto [x, y] : {std::pair{24, 24}, std::pair{24, 30}, std::pair{18, 24}, std::pair{30, 24}})
      EXPECT_LE(MaxChannelDifference(at(x, y), FramePixel(knob, sheetWidth, k, x, y) & 0x00FFFFFFu), 3)
          << x << "," << y;
    // Outside the knob the background shows unchanged (within the blend's 255/256).
    for (auto [x, y] : {std::pair{0, 0}, std::pair{47, 0}, std::pair{0, 47}, std::pair{47, 47}})
      EXPECT_LE(MaxChannelDifference(at(x, y), kUnder), 1) << x << "," << y;
    // The edge is antialiased: a ring of partly transparent pixels between.
    int partial = 0;
    for (int y = 0; y < kFrame; ++y)
      for (int x = 0; x < kFrame; ++x) {
        const uint32_t a = FramePixel(knob, sheetWidth, k, x, y) >> 24;
        partial += a >= 40 && a <= 215;
      }
    EXPECT_GE(partial, 40);
  }
}

// A skin source standing in for the embedded one, with one picture broken.
struct Fault {
  const char* Name;    // the picture that is broken
  const char* Reason;  // what the message must say
  enum { Missing, Truncated, Garbage, WrongSize } Kind;
};
const Fault* gFault = nullptr;
std::vector<uint8_t> gBytes;

bool BrokenSource(const char* name, const uint8_t*& data, size_t& size) {
  if (std::string(name) != gFault->Name) return SkinImage(name, data, size);
  switch (gFault->Kind) {
    case Fault::Missing: return false;
    case Fault::Truncated:
      SkinImage(name, data, size);
      size /= 2;
      return true;
    case Fault::Garbage: gBytes.assign(4000, 0x5A); break;
    case Fault::WrongSize: {
      // A sound JPEG of another size.
      std::vector<uint32_t> px(64 * 32, 0x808080);
      platform::ui::EncodeJpeg(px.data(), 64, 32, 90, gBytes);
      break;
    }
  }
  data = gBytes.data();
  size = gBytes.size();
  return true;
}

TEST(SkinFaults, MissingDamagedOrMisfitPictureThrowsAndLeavesNoModule) {
  const Fault faults[] = {
      {"HelpImage", "missing", Fault::Missing},
      {"KnobGrayAlpha", "missing", Fault::Missing},
      {"Background", "not a readable JPEG", Fault::Truncated},
      {"KnobGray", "not a readable JPEG", Fault::Garbage},
      {"KnobModeImage", "64 x 32 pixels instead of 600 x 348", Fault::WrongSize},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.Name);
    gFault = &f;
    TComponent owner(nullptr);
    try {
      new TEffectDataModule(&owner, BrokenSource);
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_NE(e.Message().find(std::string(f.Name) + " "), std::string::npos) << e.Message();
      EXPECT_NE(e.Message().find(f.Reason), std::string::npos) << e.Message();
    }
    EXPECT_EQ(owner.ComponentCount(), 0);
    EXPECT_EQ(EffectDataModule(), nullptr);
  }
  gFault = nullptr;
}

TEST(SkinFaults, UnknownNameIsNotFound) {
  const uint8_t* data = nullptr;
  size_t size = 7;
  EXPECT_FALSE(SkinImage("Knobgray", data, size));
  EXPECT_FALSE(SkinImage(nullptr, data, size));
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(size, 7u);
}

#if defined(KES_SKINGEN)

// The generator run again gives the pictures that are embedded: the art in
// editor/resources/skin is what the code draws. Cairo, pixman and FreeType
// versions may move a few levels; a changed picture moves far more.
TEST(SkinGenerator, DrawsThePicturesThatAreEmbedded) {
  namespace fs = std::filesystem;
  const fs::path out = fs::temp_directory_path() / ("kes-skingen-" + std::to_string(getpid()));
  fs::remove_all(out);
  ASSERT_EQ(platform::posix::Run({KES_SKINGEN, out.string()}), 0);
  for (const char* name : {"KnobGray", "KnobGrayAlpha", "Background", "HelpImage", "KnobModeImage"}) {
    SCOPED_TRACE(name);
    std::ifstream f(out / (std::string(name) + ".jpg"), std::ios::binary);
    const std::vector<uint8_t> drawn{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    const uint8_t* data = nullptr;
    size_t size = 0;
    ASSERT_TRUE(SkinImage(name, data, size));
    platform::ui::DecodedImage now, embedded;
    std::string error;
    ASSERT_TRUE(platform::ui::DecodeJpeg(drawn.data(), drawn.size(), now, error)) << error;
    ASSERT_TRUE(platform::ui::DecodeJpeg(data, size, embedded, error)) << error;
    ASSERT_EQ(now.Width, embedded.Width);
    ASSERT_EQ(now.Height, embedded.Height);
    double sum = 0;
    size_t far = 0;
    for (size_t i = 0; i < now.Pixels.size(); ++i) {
      const int d = MaxChannelDifference(now.Pixels[i], embedded.Pixels[i]);
      sum += d;
      far += d > 6;
    }
    EXPECT_LT(sum / static_cast<double>(now.Pixels.size()), 1.0);
    EXPECT_LE(far, now.Pixels.size() / 1000) << "pixels more than 6 levels apart";
  }
  fs::remove_all(out);
}

#endif

}  // namespace
}  // namespace editortest
