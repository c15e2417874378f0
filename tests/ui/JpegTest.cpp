// JPEG decoding and encoding: a colour round trip within JPEG's error, a
// progressive greyscale file, progressive encoding, and damaged input that
// must fail cleanly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/ui/Jpeg.h"

namespace uitest {
namespace {

using platform::ui::DecodedImage;
using platform::ui::DecodeJpeg;
using platform::ui::EncodeJpeg;

// Reads one 8-bit channel of a 0x00RRGGBB pixel: shift 16 gives red, 8 green and 0 blue, so for
// 0x00A0B0C0 and shift 8 it returns 0xB0 (176).
int Channel(uint32_t p, int shift) { return static_cast<int>((p >> shift) & 0xFF); }

// A smooth picture: red along x, green along y, blue constant.
std::vector<uint32_t> Gradient(int32_t w, int32_t h) {
  // The size_t cast comes before the multiply, so w * h is never taken in int; w and h must be at
  // least 2, since the colour formula divides by w - 1 and h - 1.
  std::vector<uint32_t> px(static_cast<size_t>(w) * h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      px[y * w + x] =
          (static_cast<uint32_t>(x * 255 / (w - 1)) << 16) | (static_cast<uint32_t>(y * 255 / (h - 1)) << 8) | 0x60;
  return px;
}

TEST(Jpeg, ColourRoundTripStaysWithinJpegError) {
  constexpr int32_t w = 48, h = 20;
  const std::vector<uint32_t> in = Gradient(w, h);
  std::vector<uint8_t> file;
  ASSERT_TRUE(EncodeJpeg(in.data(), w, h, 95, file));
  // Anything under 100 bytes could hold little more than markers, so this catches an empty or stub
  // output before decoding it.
  ASSERT_GT(file.size(), 100u);
  DecodedImage img;
  std::string error;
  ASSERT_TRUE(DecodeJpeg(file.data(), file.size(), img, error)) << error;
  ASSERT_EQ(img.Width, w);
  ASSERT_EQ(img.Height, h);
  ASSERT_EQ(img.Pixels.size(), in.size());
  int worst = 0;
  for (size_t i = 0; i < in.size(); ++i) {
    // The decoder must leave the top byte zero, giving the same 0x00RRGGBB layout that Gradient
    // writes.
    EXPECT_EQ(img.Pixels[i] >> 24, 0u);
    for (int shift : {0, 8, 16})
      worst = std::max(worst, std::abs(Channel(img.Pixels[i], shift) - Channel(in[i], shift)));
  }
  // The largest per-channel error over every pixel, on a 0..255 scale, must stay within 12 at
  // quality 95.
  EXPECT_LE(worst, 12);
}

// 16 x 8, progressive, greyscale, quality 100: value 12 x + 6 y + 20.
const uint8_t kGreyProgressive[] = {
    0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 0x4a, 0x46, 0x49, 0x46, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01,
    0x00, 0x00, 0xff, 0xdb, 0x00, 0x43, 0x00, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
    0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
    0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
    0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0xff,
    0xc2, 0x00, 0x0b, 0x08, 0x00, 0x08, 0x00, 0x10, 0x01, 0x01, 0x11, 0x00, 0xff, 0xc4, 0x00, 0x15, 0x00, 0x01,
    0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x09, 0xff,
    0xda, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x00, 0x01, 0x25, 0xd8, 0x0f, 0xff, 0xc4, 0x00, 0x16, 0x10, 0x00,
    0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x06,
    0xff, 0xda, 0x00, 0x08, 0x01, 0x01, 0x00, 0x01, 0x05, 0x02, 0x89, 0x48, 0x44, 0xa4, 0x3f, 0xff, 0xc4, 0x00,
    0x17, 0x10, 0x00, 0x03, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x03, 0x22, 0x51, 0xff, 0xda, 0x00, 0x08, 0x01, 0x01, 0x00, 0x06, 0x3f, 0x02, 0x54, 0xe0, 0xa9, 0xc3,
    0xff, 0xc4, 0x00, 0x16, 0x10, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x71, 0xe1, 0xff, 0xda, 0x00, 0x08, 0x01, 0x01, 0x00, 0x01, 0x3f, 0x21, 0x97, 0x44,
    0xba, 0x3f, 0xff, 0xda, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x00, 0x10, 0x3f, 0xff, 0xc4, 0x00, 0x16, 0x10,
    0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xb1,
    0xf0, 0xff, 0xda, 0x00, 0x08, 0x01, 0x01, 0x00, 0x01, 0x3f, 0x10, 0xbf, 0x42, 0xfd, 0x0f, 0xff, 0xd9,
};

TEST(Jpeg, ProgressiveGreyscaleDecodesToGreyPixels) {
  DecodedImage img;
  std::string error;
  ASSERT_TRUE(DecodeJpeg(kGreyProgressive, sizeof kGreyProgressive, img, error)) << error;
  ASSERT_EQ(img.Width, 16);
  ASSERT_EQ(img.Height, 8);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 16; ++x) {
      const uint32_t p = img.Pixels[y * 16 + x];
      EXPECT_EQ(Channel(p, 16), Channel(p, 0));
      EXPECT_EQ(Channel(p, 8), Channel(p, 0));
      // Grey means all three channels are equal; at (15, 7) the expected value is 12 * 15 + 6 * 7
      // + 20 = 242, within 3.
      EXPECT_NEAR(Channel(p, 0), 12 * x + 6 * y + 20, 3) << "at (" << x << ", " << y << ")";
    }
}

// The frame marker that names the coding process: C0 baseline, C2 progressive.
int FrameMarker(const std::vector<uint8_t>& file) {
  // The scan starts at 2 to skip the start-of-image marker FF D8, and i + 1 < size keeps file[i +
  // 1] in bounds; the first match wins, and -1 means neither marker was found.
  for (size_t i = 2; i + 1 < file.size(); ++i)
    if (file[i] == 0xFF && (file[i + 1] == 0xC0 || file[i + 1] == 0xC2)) return file[i + 1];
  return -1;
}

TEST(Jpeg, ProgressiveEncodingWritesAMultiScanFileThatDecodesAlike) {
  constexpr int32_t w = 48, h = 20;
  const std::vector<uint32_t> in = Gradient(w, h);
  std::vector<uint8_t> baseline, progressive;
  ASSERT_TRUE(EncodeJpeg(in.data(), w, h, 95, baseline));
  ASSERT_TRUE(EncodeJpeg(in.data(), w, h, 95, progressive, true));
  EXPECT_EQ(FrameMarker(baseline), 0xC0);
  EXPECT_EQ(FrameMarker(progressive), 0xC2);
  size_t scans = 0;
  // Each FF DA is a start-of-scan marker and the bool adds as 0 or 1; a baseline file has one
  // scan, so more than one shows a progressive file.
  for (size_t i = 2; i + 1 < progressive.size(); ++i) scans += progressive[i] == 0xFF && progressive[i + 1] == 0xDA;
  EXPECT_GT(scans, 1u);
  DecodedImage a, b;
  std::string error;
  ASSERT_TRUE(DecodeJpeg(baseline.data(), baseline.size(), a, error)) << error;
  ASSERT_TRUE(DecodeJpeg(progressive.data(), progressive.size(), b, error)) << error;
  ASSERT_EQ(b.Width, w);
  ASSERT_EQ(b.Height, h);
  int worst = 0;
  for (size_t i = 0; i < in.size(); ++i)
    for (int shift : {0, 8, 16})
      worst = std::max(worst, std::abs(Channel(b.Pixels[i], shift) - Channel(a.Pixels[i], shift)));
  // The two decodes are compared with each other, not with the input: the same picture, coded
  // either way, must land within 2 per channel.
  EXPECT_LE(worst, 2);
}

TEST(Jpeg, DamagedInputFailsWithAMessageAndLeavesTheImage) {
  const std::vector<uint32_t> in = Gradient(32, 16);
  std::vector<uint8_t> good;
  ASSERT_TRUE(EncodeJpeg(in.data(), 32, 16, 90, good));
  std::vector<uint8_t> hugeFrame = good;
  // The frame header (SOF0: FF C0, length, precision, height, width) claims 65535 x 65535.
  for (size_t i = 0; i + 8 < hugeFrame.size(); ++i)
    if (hugeFrame[i] == 0xFF && hugeFrame[i + 1] == 0xC0) {
      // From the FF, offset 1 holds C0, 2 and 3 the length, 4 the precision, 5 and 6 the height
      // and 7 and 8 the width, so filling 5..8 with FF gives 65535 x 65535; the loop bound i + 8 <
      // size keeps offset 8 in range.
      for (size_t k = 5; k < 9; ++k) hugeFrame[i + k] = 0xFF;
      break;
    }
  struct Case {
    const char* Name;
    std::vector<uint8_t> Bytes;
  };
  // The truncated case keeps the first third of a good file, so it breaks off after the headers,
  // partway through the data.
  const Case cases[] = {
      {"empty", {}},
      {"garbage", std::vector<uint8_t>(300, 0x5A)},
      {"only the start marker", {0xFF, 0xD8}},
      {"truncated after the header", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 3)},
      {"absurd frame size", hugeFrame},
  };
  for (const Case& c : cases) {
    DecodedImage img;
    // Width 7 is a marker: a failed decode must leave it untouched and must leave Pixels empty.
    img.Width = 7;
    std::string error;
    EXPECT_FALSE(DecodeJpeg(c.Bytes.data(), c.Bytes.size(), img, error)) << c.Name;
    EXPECT_FALSE(error.empty()) << c.Name;
    EXPECT_EQ(img.Width, 7) << c.Name;
    EXPECT_TRUE(img.Pixels.empty()) << c.Name;
  }
}

}  // namespace
}  // namespace uitest
