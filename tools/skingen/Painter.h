#pragma once
// A small drawing layer over Cairo for the skin pictures: fills, gradients,
// raised panels and sunken wells, lines and text in the two DejaVu faces.
// Text uses fixed font options (greyscale antialiasing, slight hinting), so
// the output depends only on the font files and the library versions.

#include <cairo.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace skingen {

constexpr double kPi = 3.14159265358979323846;

// A colour with channels 0..1.
struct Colour {
  double R = 0, G = 0, B = 0;
};
// From 0xRRGGBB.
constexpr Colour Hex(uint32_t rgb) {
  return {((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0};
}

struct Box {
  double X = 0, Y = 0, W = 0, H = 0;
  double Right() const { return X + W; }
  double Bottom() const { return Y + H; }
  Box Grown(double d) const { return {X - d, Y - d, W + 2 * d, H + 2 * d}; }
};

enum class Align { Left, Centre, Right };

struct Font {
  double Size = 10;
  bool Bold = false;
};

// The regular and bold DejaVu Sans faces, read from their files.
class Fonts {
public:
  explicit Fonts(const std::string& folder);
  ~Fonts();
  Fonts(const Fonts&) = delete;
  Fonts& operator=(const Fonts&) = delete;
  cairo_font_face_t* Face(bool bold) const { return FFace[bold ? 1 : 0]; }

private:
  void* FLibrary = nullptr;  // FT_Library
  cairo_font_face_t* FFace[2] = {nullptr, nullptr};
};

// Thrown when a drawing does not fit (text wider than its box) or Cairo fails.
class ArtError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class Painter {
public:
  // An ARGB surface, transparent until drawn on.
  Painter(int width, int height, const Fonts& fonts);
  ~Painter();
  Painter(const Painter&) = delete;
  Painter& operator=(const Painter&) = delete;

  cairo_t* Cr() const { return FCr; }
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }

  void SetColour(Colour c, double alpha = 1.0);
  void FillRect(const Box& b, Colour c, double alpha = 1.0);
  // Top to bottom gradient over a rectangle with rounded corners (radius 0: square).
  void FillGradient(const Box& b, Colour top, Colour bottom, double radius = 0);
  void RoundedPath(const Box& b, double radius);
  // A one-pixel outline on the pixel grid inside b.
  void Outline(const Box& b, Colour c, double alpha = 1.0, double radius = 0);
  // A raised panel: gradient body, light top edge, dark outline.
  void Panel(const Box& b, Colour top, Colour bottom, double radius = 4);
  // A sunken well around an area: dark inside, shadow at the top, light lower edge.
  void Well(const Box& b, Colour fill, double radius = 2);
  void Triangle(double cx, double cy, double size, bool up, Colour c, double alpha = 1.0);
  void Chevron(double cx, double cy, double size, Colour c, double alpha = 1.0);

  double TextWidth(const std::string& text, Font font);
  // Text on a baseline; x is its left, centre or right. Every text is kept,
  // with what lay under it, for CheckContrast; a shadow (decoration, not
  // text to read) is drawn with shadow true and is not kept.
  void Text(double x, double baseline, const std::string& text, Font font, Colour c, Align align = Align::Left,
            double alpha = 1.0, bool shadow = false);
  // Text centred vertically in b (capitals centred), aligned horizontally;
  // throws ArtError when it is wider than b.
  void TextIn(const Box& b, const std::string& text, Font font, Colour c, Align align = Align::Left,
              double alpha = 1.0);
  // The baseline that centres capitals of font on y.
  static double CentredBaseline(double y, Font font);

  // Throws ArtError naming every text drawn so far whose colour has less
  // than minimum contrast (WCAG 2 relative luminance) against what lay under
  // its glyphs when it was drawn (the median of those pixels).
  void CheckContrast(const std::string& picture, double minimum = 4.5);
  // Texts drawn so far are no longer text to read (a picture dimmed behind a page).
  void ForgetTexts() { FTexts.clear(); }

  // The picture as 0xAARRGGBB premultiplied (Cairo's layout), rows top-down.
  std::vector<uint32_t> Premultiplied();
  // The picture flattened onto an opaque colour, as 0x00RRGGBB.
  std::vector<uint32_t> Flattened(Colour under);

private:
  void UseFont(Font font);

  struct DrawnText {
    std::string Text;
    Colour Ink;    // the text's colour over what lay under it
    double Under;  // relative luminance of what lay under it
  };
  std::vector<DrawnText> FTexts;

  const Fonts& FFonts;
  int FWidth, FHeight;
  cairo_surface_t* FSurface = nullptr;
  cairo_t* FCr = nullptr;
};

// 0x00RRGGBB of a colour.
uint32_t Pixel(Colour c);
// WCAG 2 relative luminance of a colour, and the contrast of two luminances.
double Luminance(Colour c);
double Contrast(double a, double b);

}  // namespace skingen
