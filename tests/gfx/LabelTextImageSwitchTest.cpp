// Labels, value texts, images and switches on a real form and canvas in the
// headless window system. Text placement is checked against the same text
// drawn by hand where the rules put it.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gfx/GraphicImage.h"
#include "gfx/GraphicLabel.h"
#include "gfx/GraphicSwitch.h"
#include "gfx/GraphicText.h"
#include "params/VSTParameterHost.h"
#include "platform/ui/HeadlessWindows.h"
#include "tests/gfx/FormFixture.h"

namespace {

constexpr uint32_t kBackground = 0x00302010;  // 0x00BBGGRR
// Swaps the red and blue bytes so a 0x00BBGGRR colour can be compared with the form's pixels;
// kBackground 0x00302010 becomes 0x00102030.
constexpr uint32_t ToScreen(uint32_t ref) { return ((ref & 0xFF) << 16) | (ref & 0xFF00) | ((ref >> 16) & 0xFF); }

// Each test builds its controls on the fixture's form and checks them by comparing what the form
// shows with a bitmap drawn by hand.
class Controls : public FormFixture<0, 0, 400, 300, kBackground> {
protected:
  // The form's pixels (screen colours) over a control's rectangle.
  std::vector<uint32_t> Shown(const TControl* c) {
    // Advancing first lets any change made since the last read be painted before the pixels are
    // copied; the tests call a setter and then read straight away.
    Ws.Advance(1);
    // The form's pixels are one row-major buffer, Form->Width() pixels per row, so a control pixel
    // at (x, y) sits at y * width + x.
    const std::vector<uint32_t>& all = *Ws.WindowPixels(Form->Handle());
    std::vector<uint32_t> out;
    // Walks the control's rectangle row by row, giving Width * Height pixels in the same order
    // that Expected builds, so the two vectors compare directly.
    for (int32_t y = c->Top(); y < c->Top() + c->Height(); ++y)
      for (int32_t x = c->Left(); x < c->Left() + c->Width(); ++x)
        out.push_back(all[static_cast<size_t>(y * Form->Width() + x)] & 0xFFFFFF);
    return out;
  }
  // What a control of size w x h shows when text is drawn at (x, y), clipped
  // to the inclusive rectangle clip, over the background.
  static std::vector<uint32_t> Expected(int32_t w, int32_t h, const TFont& font, const std::string& text, int32_t x,
                                        int32_t y, platform::ui::Rect clip) {
    // The reference starts as the whole control filled with the background, so pixels the text
    // does not touch match what the form shows behind the control.
    TLinearBitmap b(w, h);
    b.Canvas()->SetBrush(kBackground, platform::ui::BrushStyle::Solid);
    b.Canvas()->FillRect(0, 0, w, h);
    // The viewport keeps drawing inside clip, in the same way a control limits its text to its
    // inner rectangle.
    b.SetViewport(0, 0, clip.Left, clip.Top, clip.Right, clip.Bottom);
    b.Canvas()->SetFont({font.Name, font.Height, font.Bold});
    b.Canvas()->SetTextColor(font.Color);
    // x may be negative, as in the label case that is wider than its control; the text then starts
    // left of the bitmap and its left part is cut off.
    b.Canvas()->TextOut(x, y, text);
    b.Canvas()->Flush();
    // Copies exactly w * h pixels and masks them the same way Shown does.
    std::vector<uint32_t> out(b.Bits(), b.Bits() + static_cast<size_t>(w) * static_cast<size_t>(h));
    for (uint32_t& p : out) p &= 0xFFFFFF;
    return out;
  }
  // Measures the text with the same font the controls use. The 1x1 bitmap only supplies a canvas:
  // X is the width used for alignment and Y the height used for vertical centring.
  static platform::ui::Point Extent(const TFont& font, const std::string& text) {
    TLinearBitmap b(1, 1);
    b.Canvas()->SetFont({font.Name, font.Height, font.Bold});
    return b.Canvas()->TextExtent(text);
  }
};

// A shared font, so the controls, the measurements and the reference drawings all use the same
// metrics.
TFont White() {
  TFont f;
  f.Color = 0x00FFFFFF;
  f.Height = 12;
  return f;
}

// ---------------------------------------------------------------- label

TEST(ShortenFilePath, ReplacesDirectoryNamesLeftToRight) {
  // Measures a string by its length, so in this test the width is counted in characters: the first
  // path has 40 characters, fits width 40, and must be shortened at 39.
  auto chars = [](const std::string& s) { return static_cast<int32_t>(s.size()); };
  // Each case gives a path, the width available and the text expected back.
  struct Case {
    const char* path;
    int32_t width;
    const char* shown;
  } cases[] = {
      {"C:\\Program Files\\Vendor\\Plugins\\file.dll", 40, "C:\\Program Files\\Vendor\\Plugins\\file.dll"},
      {"C:\\Program Files\\Vendor\\Plugins\\file.dll", 39, "C:\\...\\Vendor\\Plugins\\file.dll"},
      {"C:\\Program Files\\Vendor\\Plugins\\file.dll", 29, "C:\\...\\...\\Plugins\\file.dll"},
      {"C:\\Program Files\\Vendor\\Plugins\\file.dll", 5, "C:\\...\\...\\...\\file.dll"},
      {"C:\\ab\\Longdir\\f.txt", 10, "C:\\ab\\...\\f.txt"},  // names of up to three characters stay
      {"C:\\abc\\abcd\\f.txt", 1, "C:\\abc\\...\\f.txt"},
      {"\\\\server\\share\\folder\\f", 5, "\\\\server\\...\\...\\f"},  // the server name stays
      {"/home/user/documents/f", 10, "/.../.../.../f"},
      {"relative/longname/f", 10, "relative/.../f"},
      {"filename.txt", 3, "filename.txt"},
      {"C:\\file.txt", 3, "C:\\file.txt"},
      {"", 0, ""},
  };
  // The cases show directory names being turned into "..." from left to right until the text fits.
  // At width 39, "Program Files" becomes "..." (40 - 13 + 3 = 30 characters). At 29, "Vendor" goes
  // as well (27). At 5 every directory is replaced and the result is still returned although it is
  // too long. In these cases the first part (a drive, a server, a relative root) and the file name
  // are kept.
  for (const Case& c : cases)
    EXPECT_EQ(ShortenFilePath(c.path, c.width, chars), c.shown) << c.path << " in " << c.width;
}

TEST_F(Controls, LabelPlacesItsCaptionByAlignment) {
  const TFont font = White();
  const std::string text = "Level";
  // Every expected x is derived from the measured width, so the cases hold whatever the font's
  // metrics are.
  const int32_t w = Extent(font, text).X;
  struct Case {
    TAlignment alignment;
    int32_t W, x;
  } cases[] = {
      {taLeftJustify, 80, 0},           {taRightJustify, 80, 80 - w}, {taCenter, 80, (80 - w + 1) / 2},
      {taCenter, 81, (81 - w + 1) / 2}, {taRightJustify, w - 4, -4},  // wider than the control: clipped on the left
  };
  // Each case makes a fresh label and deletes it afterwards, so the next case starts over the bare
  // background.
  for (const Case& c : cases) {
    auto* label = Add<TGraphicLabel>(10, 10, c.W, 22);
    label->SetFont(font);
    label->SetCaption(text);
    label->SetAlignment(c.alignment);
    // A label draws at y 0 with no border, clipped to its whole rectangle.
    EXPECT_EQ(Shown(label), Expected(c.W, 22, font, text, c.x, 0, {0, 0, c.W - 1, 21})) << c.alignment << " " << c.W;
    delete label;
  }
}

TEST_F(Controls, LabelWithAFilePathShowsItShortenedWhenLeftAligned) {
  const TFont font = White();
  const std::string path = "C:\\Program Files\\Common Files\\Plugins\\Effect.dll";
  auto* label = Add<TGraphicLabel>(10, 40, 150, 22);
  label->SetFont(font);
  label->SetCaption(path);
  label->SetIsFilePath(true);
  auto measure = [&](const std::string& s) { return Extent(font, s).X; };
  // The expected text comes from the same shortening, with the label's 150 pixels and the pixel
  // measure. The two asserts make sure the path really is shortened and then fits; otherwise the
  // test could not tell shortening from no shortening.
  std::string shortened = ShortenFilePath(path, 150, measure);
  ASSERT_NE(shortened, path);
  ASSERT_LE(measure(shortened), 150);
  EXPECT_EQ(Shown(label), Expected(150, 22, font, shortened, 0, 0, {0, 0, 149, 21}));
  label->SetAlignment(taRightJustify);  // only left-aligned labels shorten
  // The full path is wider than 150 pixels, so x is negative and the path's start is cut off.
  EXPECT_EQ(Shown(label), Expected(150, 22, font, path, 150 - measure(path), 0, {0, 0, 149, 21}));
}

TEST_F(Controls, SettingsThatChangeNothingDoNotRepaint) {
  auto* label = Add<TGraphicLabel>(10, 10, 80, 22);
  label->SetCaption("Same");
  // Settles the first caption's paint before the count is taken, so that only the later settings
  // are counted.
  Ws.Advance(1);
  int paints = Ws.PaintCount(Form->Handle());
  label->SetCaption("Same");
  // The label is already left-aligned here, since the count does not change.
  label->SetAlignment(taLeftJustify);
  Ws.Advance(1);
  EXPECT_EQ(Ws.PaintCount(Form->Handle()), paints);
  label->SetCaption("Other");
  Ws.Advance(1);
  // A real change costs exactly one paint.
  EXPECT_EQ(Ws.PaintCount(Form->Handle()), paints + 1);
}

// ---------------------------------------------------------------- text

class TextControl : public Controls {
protected:
  // Builds a parameter host with two parameters, a proxy over the host and a source over the
  // proxy. Text controls bind to Source, and the parameter name set on the source selects which
  // parameter they show.
  void SetUp() override {
    Controls::SetUp();
    ParamHost = new TVSTParameterHost(nullptr);
    Gain = ParamHost->Parameters().Add();
    Gain->SetName("Gain");
    Gain->DisplayLabel = "dB";
    Gain->SetMaxValue(100);
    // The value text is CurValue - 50 with ".0" added: 47 gives "-3.0", which the display label
    // turns into "-3.0 dB", and 60 gives "10.0 dB".
    Gain->OnGetStrValue = [](TVSTParameter* p) { return std::to_string(p->CurValue() - 50) + ".0"; };
    Gain->SetOnGetRealValue([](TVSTParameter* p) { return static_cast<double>(p->CurValue()); });
    Gain->SetCurValue(47);
    Mode = ParamHost->Parameters().Add();
    Mode->SetName("Mode");
    // Mode has no DisplayLabel, so its text carries no unit.
    Mode->OnGetStrValue = [](TVSTParameter*) { return std::string("Wide"); };
    Mode->SetOnGetRealValue([](TVSTParameter*) { return 0.0; });
    Proxy = new TVSTParameterHostProxy(nullptr);
    Proxy->SetHost(ParamHost);
    Source = new TVSTParameterSource(nullptr);
    Source->SetProxy(Proxy);
  }
  // Deletes the source before the proxy and the proxy before the host. Source is null if a test
  // has already deleted it, and deleting null does nothing.
  void TearDown() override {
    delete Source;
    delete Proxy;
    delete ParamHost;
    Controls::TearDown();
  }
  TVSTParameterHost* ParamHost = nullptr;
  TVSTParameter* Gain = nullptr;
  TVSTParameter* Mode = nullptr;
  TVSTParameterHostProxy* Proxy = nullptr;
  TVSTParameterSource* Source = nullptr;
};

TEST_F(TextControl, ShowsValueTextAndLabelOrTestWhenUnbound) {
  auto* text = Add<TGraphicText>(10, 10, 100, 22);
  // An unbound text control shows the word "Test".
  EXPECT_EQ(text->Text(), "Test");
  text->SetParamSrc(Source);
  EXPECT_EQ(text->Text(), "Test");  // the source names no parameter yet
  Source->SetVSTParamName("Gain");
  EXPECT_EQ(text->Text(), "-3.0 dB");
  Source->SetVSTParamName("Mode");
  EXPECT_EQ(text->Text(), "Wide");  // no label: no trailing space
}

TEST_F(TextControl, PlacesItsTextByAlignmentInsideTheBorder) {
  const TFont font = White();
  Source->SetVSTParamName("Gain");
  const platform::ui::Point e = Extent(font, "-3.0 dB");
  struct Case {
    TAlignment alignment;
    int32_t border, W, H, x;
  } cases[] = {
      {taLeftJustify, 0, 100, 22, 0},
      {taLeftJustify, 6, 100, 22, 6},
      {taRightJustify, 6, 100, 22, 100 - 6 - e.X},
      {taCenter, 3, 100, 21, (100 - e.X) / 2},
      {taCenter, 3, 101, 22, (101 - e.X) / 2},
      {taLeftJustify, 8, e.X, 22, 8},  // clipped at the right border
  };
  for (const Case& c : cases) {
    auto* text = Add<TGraphicText>(20, 50, c.W, c.H);
    text->SetFont(font);
    text->SetParamSrc(Source);
    text->SetBorder(c.border);
    text->SetAlignment(c.alignment);
    // The text is centred vertically over the whole height, (H - e.Y) / 2, and clipped to the
    // inclusive rectangle inside the border.
    EXPECT_EQ(Shown(text), Expected(c.W, c.H, font, "-3.0 dB", c.x, (c.H - e.Y) / 2,
                                    {c.border, c.border, c.W - c.border - 1, c.H - c.border - 1}))
        << c.alignment << " border " << c.border << " " << c.W << "x" << c.H;
    delete text;
  }
}

TEST_F(TextControl, FollowsValueChangesAndLetsGoOfAVanishingSource) {
  const TFont font = White();
  Source->SetVSTParamName("Gain");
  auto* text = Add<TGraphicText>(20, 50, 100, 22);
  text->SetFont(font);
  text->SetParamSrc(Source);
  // Paints the first value before the change, so the next read shows the repaint caused by the
  // parameter and not the first paint.
  Shown(text);
  Gain->SetCurValue(60);
  const platform::ui::Point e = Extent(font, "10.0 dB");
  EXPECT_EQ(Shown(text), Expected(100, 22, font, "10.0 dB", 0, (22 - e.Y) / 2, {0, 0, 99, 21}));
  delete Source;
  // Cleared so that TearDown does not delete the source a second time.
  Source = nullptr;
  // Deleting the source clears the control's pointer, and the control falls back to showing
  // "Test".
  EXPECT_EQ(text->ParamSrc(), nullptr);
  const platform::ui::Point t = Extent(font, "Test");
  EXPECT_EQ(Shown(text), Expected(100, 22, font, "Test", 0, (22 - t.Y) / 2, {0, 0, 99, 21}));
}

TEST_F(TextControl, NegativeBorderIsZero) {
  auto* text = Add<TGraphicText>(20, 50, 100, 22);
  // A negative border is stored as 0.
  text->SetBorder(-4);
  EXPECT_EQ(text->Border(), 0);
}

// ---------------------------------------------------------------- image

// A container holding one flat picture of a screen colour.
void Flat(TGraphicContainer& c, int32_t w, int32_t h, uint32_t screenColor) {
  // The colour is already in screen order, so tests compare picture pixels with Shown's output
  // without ToScreen.
  std::vector<uint32_t> pixels(static_cast<size_t>(w * h), screenColor);
  TPicture p;
  p.Assign(w, h, pixels.data());
  c.SetPicture(p);
}

TEST_F(Controls, ImageIsOpaqueOnlyWhileItsPictureCoversItAtFullStrength) {
  auto* image = Add<TGraphicImage>(10, 10, 32, 32);
  // Under these rules, an image counts as opaque only while it has a picture, its alpha is 0 and
  // its bounds lie within the picture.
  EXPECT_FALSE(image->Opaque());  // no picture: it paints nothing, the canvas paints what lies behind
  TGraphicContainer picture(nullptr);
  Flat(picture, 40, 40, 0x102030);
  image->SetContainer(&picture);
  EXPECT_TRUE(image->Opaque());
  struct Case {
    int32_t set, stored;
    bool opaque;
  } cases[] = {{300, 255, false}, {-5, 0, true}, {128, 128, false}, {0, 0, true}, {1, 1, false}};
  for (const Case& c : cases) {
    image->SetImageAlpha(c.set);
    EXPECT_EQ(image->ImageAlpha(), c.stored) << c.set;
    EXPECT_EQ(image->Opaque(), c.opaque) << c.set;
  }
  image->SetImageAlpha(0);
  // The 40x40 picture no longer covers the 48x48 rectangle, so some of it shows what lies behind.
  image->SetBounds(10, 10, 48, 48);  // larger than the picture
  EXPECT_FALSE(image->Opaque());
  image->SetBounds(10, 10, 32, 32);
  EXPECT_TRUE(image->Opaque());
  image->SetContainer(nullptr);
  EXPECT_FALSE(image->Opaque());
}

// A 20x20 picture at offset (4, 2) covers control columns 4..23 and rows 2..21; the checks sit on
// both sides of each edge.
TEST_F(Controls, ImageCopiesOrBlendsItsPictureAtItsOffset) {
  TGraphicContainer picture(nullptr);
  Flat(picture, 20, 20, 0xC08040);
  auto* image = Add<TGraphicImage>(10, 10, 32, 32);
  image->SetContainer(&picture);
  image->SetOffsetX(4);
  image->SetOffsetY(2);
  const uint32_t bg = ToScreen(kBackground);
  // Each call reads the form again, and so paints anything still pending first.
  auto at = [&](int32_t x, int32_t y) { return Shown(image)[static_cast<size_t>(y * 32 + x)]; };
  EXPECT_EQ(at(4, 2), 0xC08040u);
  EXPECT_EQ(at(23, 21), 0xC08040u);
  EXPECT_EQ(at(3, 2), bg);  // left of the picture: what lies behind
  EXPECT_EQ(at(24, 22), bg);
  image->SetImageAlpha(64);  // a quarter of the background
  // The setter neither repaints nor relayouts: the next layout change does both.
  Canvas->AddDamage(Canvas->ElementRect(image), true);
  // Blends each channel from the picture toward the background by a / 256. Red with a = 64: 0xC0 +
  // ((0x10 - 0xC0) * 64 >> 8) = 192 - 44 = 0x94.
  auto mix = [](uint32_t s, uint32_t d, int32_t a) {
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
      int32_t sc = (s >> shift) & 0xFF, dc = (d >> shift) & 0xFF;
      out |= static_cast<uint32_t>((sc + (((dc - sc) * a) >> 8)) & 0xFF) << shift;
    }
    return out;
  };
  // (10, 10) lies inside the picture, so it shows the blend.
  EXPECT_EQ(at(10, 10), mix(0xC08040, bg, 64));
  delete image;
}

TEST_F(Controls, ImageWithoutPictureIsAnInvisibleMouseArea) {
  auto* image = Add<TGraphicImage>(10, 10, 32, 32);
  int presses = 0;
  image->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int32_t, int32_t) { ++presses; };
  // With no picture, every pixel of the control is the background.
  for (uint32_t p : Shown(image)) ASSERT_EQ(p, ToScreen(kBackground) & 0xFFFFFF);
  // Button 0 at (20, 20) falls inside the image, so the invisible control still receives the
  // press.
  Ws.MouseDown(0, 20, 20);
  Ws.MouseUp(0, 20, 20);
  EXPECT_EQ(presses, 1);
}

TEST_F(Controls, ImageAutoSizeTakesThePictureSizeAndForgetsAVanishingContainer) {
  auto* picture = new TGraphicContainer(nullptr);
  Flat(*picture, 20, 12, 0x112233);
  auto* image = Add<TGraphicImage>(10, 10, 32, 32);
  image->SetAutoSize(true);
  image->SetContainer(picture);
  // With AutoSize on, the image takes the 20x12 size of the container's picture.
  EXPECT_EQ(image->Width(), 20);
  EXPECT_EQ(image->Height(), 12);
  Flat(*picture, 30, 5, 0x112233);  // a new picture
  // A new picture in the same container resizes the image again, so the container tells the image
  // about the change.
  EXPECT_EQ(image->Width(), 30);
  delete picture;
  // Deleting the container clears the image's pointer, and the paint that follows runs with no
  // container.
  EXPECT_EQ(image->Container(), nullptr);
  Shown(image);
}

// ---------------------------------------------------------------- switch

TEST_F(Controls, SwitchTogglesOnLeftPressesOnly) {
  auto* sw = Add<TGraphicSwitch>(10, 10, 80, 22);
  int changes = 0;
  TObject* sender = nullptr;
  sw->OnChange = [&](TObject* s) {
    ++changes;
    sender = s;
  };
  // Button 1 toggles nothing and raises no change; only button 0 toggles.
  Ws.MouseDown(1, 20, 20);
  Ws.MouseUp(1, 20, 20);
  EXPECT_FALSE(sw->Checked());
  EXPECT_EQ(changes, 0);
  Ws.MouseDown(0, 20, 20);
  Ws.MouseUp(0, 20, 20);
  EXPECT_TRUE(sw->Checked());
  EXPECT_EQ(changes, 1);
  // OnChange gets the switch itself as sender.
  EXPECT_EQ(sender, sw);
  // The press alone toggles the switch; no release is needed.
  Ws.MouseDown(0, 20, 20);
  EXPECT_FALSE(sw->Checked());
  EXPECT_EQ(changes, 2);
}

TEST_F(Controls, SwitchDrawsItsImagesOnlyWhenItHasBoth) {
  TGraphicContainer off(nullptr), on(nullptr);
  Flat(off, 80, 22, 0x101080);
  Flat(on, 80, 22, 0x10C010);
  auto* sw = Add<TGraphicSwitch>(10, 10, 80, 22);
  sw->SetColor(0x00808080);
  sw->SetCaption("Link");
  sw->SetFont(White());
  // The face with the caption beside the lamp; the lamp's columns apart.
  constexpr int32_t kAfterLamp = 9;
  // Draws the reference face the way the switch draws it, pressed when checked, with the caption
  // placed after kLampSpace.
  auto face = [&](bool pressed) {
    TLinearBitmap b(80, 22);
    b.Canvas()->SetBrush(kBackground, platform::ui::BrushStyle::Solid);
    b.Canvas()->FillRect(0, 0, 80, 22);
    DrawButtonFace(b, 0, 0, 79, 21, 0x00808080, pressed, true, "Link", taLeftJustify, TGraphicSwitch::kLampSpace,
                   White());
    b.Canvas()->Flush();
    std::vector<uint32_t> out;
    for (int32_t y = 0; y < 22; ++y)
      for (int32_t x = kAfterLamp; x < 80; ++x) out.push_back(b.Bits()[y * 80 + x] & 0xFFFFFF);
    return out;
  };
  auto shownFace = [&] {
    const std::vector<uint32_t> all = Shown(sw);
    std::vector<uint32_t> out;
    for (int32_t y = 0; y < 22; ++y)
      for (int32_t x = kAfterLamp; x < 80; ++x) out.push_back(all[static_cast<size_t>(y * 80 + x)]);
    return out;
  };
  // Samples the lamp at column 5 of row 11 in the switch.
  auto lamp = [&] { return Shown(sw)[11 * 80 + 5]; };
  sw->SetContainerOn(&on);  // only one image: the button face with its lamp
  EXPECT_EQ(shownFace(), face(false));
  EXPECT_EQ(lamp(), 0x545A60u);  // dark
  sw->SetChecked(true);
  EXPECT_EQ(shownFace(), face(true));
  EXPECT_EQ(lamp(), 0x3CDC50u);  // lit
  sw->SetEnabled(false);
  EXPECT_EQ(lamp(), 0x545A60u);  // a disabled switch shows no state
  sw->SetEnabled(true);
  sw->SetContainerOff(&off);
  // With both images the switch shows only the image for its state, covering the face and the
  // lamp.
  EXPECT_EQ(Shown(sw), std::vector<uint32_t>(80 * 22, 0x10C010));
  sw->SetChecked(false);
  EXPECT_EQ(Shown(sw), std::vector<uint32_t>(80 * 22, 0x101080));
  sw->SetContainerOn(nullptr);
  sw->SetContainerOff(nullptr);
}

TEST_F(Controls, SwitchForgetsAVanishingImage) {
  auto* on = new TGraphicContainer(nullptr);
  auto* off = new TGraphicContainer(nullptr);
  Flat(*on, 8, 8, 0x00FF00);
  Flat(*off, 8, 8, 0x0000FF);
  auto* sw = Add<TGraphicSwitch>(10, 10, 8, 8);
  sw->SetContainerOn(on);
  // The same container may sit in both slots; replacing the off slot must leave the on slot's link
  // in place.
  sw->SetContainerOff(on);  // one image in both slots
  sw->SetContainerOff(off);
  delete on;
  // Deleting on clears only the slot that still holds it.
  EXPECT_EQ(sw->ContainerOn(), nullptr);
  EXPECT_EQ(sw->ContainerOff(), off);
  Shown(sw);
  delete sw;
  delete off;  // the switch is gone and left its notifiers
}

// Every control is placed at (10, 10) with zero width or height. The text control is 0 wide but 22
// high, and still paints nothing.
TEST_F(Controls, ZeroSizeControlsPaintNothing) {
  TGraphicContainer picture(nullptr);
  Flat(picture, 8, 8, 0xFFFFFF);
  auto* label = Add<TGraphicLabel>(10, 10, 0, 0);
  label->SetCaption("x");
  auto* text = Add<TGraphicText>(10, 10, 0, 22);
  auto* image = Add<TGraphicImage>(10, 10, 0, 0);
  image->SetContainer(&picture);
  auto* sw = Add<TGraphicSwitch>(10, 10, 0, 0);
  Ws.Advance(1);
  // After a paint, the pixel at the controls' shared corner is still the background.
  EXPECT_EQ(Ws.ScreenPixel(10, 10), ToScreen(kBackground));
  delete label;
  delete text;
  delete image;
  delete sw;
}

}  // namespace
