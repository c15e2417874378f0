/*
 * Supplies the drawing helpers declared beside it: colour conversions and WCAG contrast, a Fonts
 * holder that loads two DejaVu faces through FreeType for Cairo, and a Painter that owns an ARGB
 * surface and a Cairo context on it. Drawing calls build a path, set a source and fill or stroke
 * it. Text records, for every non-shadow string, the ink as blended and the median luminance of
 * the pixels under it, so CheckContrast can later reject low-contrast captions. Premultiplied and
 * Flattened read the finished surface back as packed pixels.
 */
#include "tools/skingen/Painter.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>

namespace skingen {

uint32_t Pixel(Colour c) {
  // Each channel is scaled to 0..255 and rounded to nearest, so 0.5 gives 128; values outside 0..1
  // are clamped instead of spilling into the next byte.
  auto ch = [](double v) { return static_cast<uint32_t>(std::clamp(std::lround(v * 255.0), 0L, 255L)); };
  return (ch(c.R) << 16) | (ch(c.G) << 8) | ch(c.B);
}

double Luminance(Colour c) {
  // Channels are turned from sRGB into linear light before weighting, so mid grey 0.5 counts as
  // about 0.21, not 0.5.
  auto lin = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * lin(c.R) + 0.7152 * lin(c.G) + 0.0722 * lin(c.B);
}

// The order of the arguments does not matter; white (1) against black (0) gives (1 + 0.05) / (0 +
// 0.05) = 21.
double Contrast(double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }

// ---------------------------------------------------------------------------
// Fonts

namespace {

cairo_font_face_t* LoadFace(FT_Library library, const std::string& path) {
  FT_Face face = nullptr;
  if (FT_New_Face(library, path.c_str(), 0, &face) != 0) throw ArtError("cannot load the font " + path);
  // The FT_Face is handed to Cairo here and is released only by the destroy callback set below, or
  // by hand if that step fails.
  cairo_font_face_t* result = cairo_ft_font_face_create_for_ft_face(face, 0);
  // The FT_Face lives as long as the Cairo face that uses it.
  static const cairo_user_data_key_t key{};
  if (cairo_font_face_status(result) != CAIRO_STATUS_SUCCESS ||
      cairo_font_face_set_user_data(result, &key, face, [](void* f) { FT_Done_Face(static_cast<FT_Face>(f)); }) !=
          CAIRO_STATUS_SUCCESS) {
    cairo_font_face_destroy(result);
    FT_Done_Face(face);
    throw ArtError("cannot use the font " + path);
  }
  return result;
}

}  // namespace

Fonts::Fonts(const std::string& folder) {
  FT_Library library = nullptr;
  // The library handle is kept only after FreeType starts, so the destructor never sees a
  // half-made library.
  if (FT_Init_FreeType(&library) != 0) throw ArtError("FreeType does not start");
  FLibrary = library;
  try {
    FFace[0] = LoadFace(library, folder + "/DejaVuSans.ttf");
    FFace[1] = LoadFace(library, folder + "/DejaVuSans-Bold.ttf");
  } catch (...) {
    // Only the regular face can exist when this runs, because a failure while loading the bold
    // face leaves FFace[1] null.
    if (FFace[0]) cairo_font_face_destroy(FFace[0]);
    FT_Done_FreeType(library);
    throw;
  }
}

Fonts::~Fonts() {
  // Both faces are destroyed before the library, since each face's callback calls FT_Done_Face on
  // a face of that library.
  for (cairo_font_face_t* f : FFace) cairo_font_face_destroy(f);
  // Cairo may keep scaled fonts of the faces in its caches until it resets them.
  cairo_debug_reset_static_data();
  FT_Done_FreeType(static_cast<FT_Library>(FLibrary));
}

// ---------------------------------------------------------------------------
// Painter

Painter::Painter(int width, int height, const Fonts& fonts) : FFonts(fonts), FWidth(width), FHeight(height) {
  // The image surface starts fully transparent; Premultiplied and Flattened read it back later.
  FSurface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  FCr = cairo_create(FSurface);
  if (cairo_status(FCr) != CAIRO_STATUS_SUCCESS) {
    cairo_destroy(FCr);
    cairo_surface_destroy(FSurface);
    throw ArtError("cannot create a Cairo surface");
  }
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
  cairo_font_options_set_subpixel_order(options, CAIRO_SUBPIXEL_ORDER_DEFAULT);
  // Setting the options once on the context makes every text this Painter draws use the same
  // antialiasing and hinting.
  cairo_set_font_options(FCr, options);
  cairo_font_options_destroy(options);
}

Painter::~Painter() {
  cairo_destroy(FCr);
  cairo_surface_destroy(FSurface);
}

void Painter::SetColour(Colour c, double alpha) { cairo_set_source_rgba(FCr, c.R, c.G, c.B, alpha); }

void Painter::FillRect(const Box& b, Colour c, double alpha) {
  cairo_rectangle(FCr, b.X, b.Y, b.W, b.H);
  SetColour(c, alpha);
  cairo_fill(FCr);
}

void Painter::RoundedPath(const Box& b, double radius) {
  cairo_new_path(FCr);
  if (radius <= 0) {
    cairo_rectangle(FCr, b.X, b.Y, b.W, b.H);
    return;
  }
  constexpr double kQuarter = kPi / 2;
  // The radius is clamped to half the shorter side, so a 60 x 16 box asked for radius 10 gets 8
  // and its ends become half circles.
  const double r = std::min(radius, std::min(b.W, b.H) / 2);
  // Cairo's y axis points down, so these four quarter arcs run clockwise from the top right corner
  // and join into one closed outline.
  cairo_arc(FCr, b.Right() - r, b.Y + r, r, -kQuarter, 0);
  cairo_arc(FCr, b.Right() - r, b.Bottom() - r, r, 0, kQuarter);
  cairo_arc(FCr, b.X + r, b.Bottom() - r, r, kQuarter, 2 * kQuarter);
  cairo_arc(FCr, b.X + r, b.Y + r, r, 2 * kQuarter, 3 * kQuarter);
  cairo_close_path(FCr);
}

void Painter::FillGradient(const Box& b, Colour top, Colour bottom, double radius) {
  cairo_pattern_t* p = cairo_pattern_create_linear(0, b.Y, 0, b.Bottom());
  cairo_pattern_add_color_stop_rgb(p, 0, top.R, top.G, top.B);
  cairo_pattern_add_color_stop_rgb(p, 1, bottom.R, bottom.G, bottom.B);
  RoundedPath(b, radius);
  cairo_set_source(FCr, p);
  cairo_fill(FCr);
  cairo_pattern_destroy(p);
}

void Painter::Outline(const Box& b, Colour c, double alpha, double radius) {
  // The half-pixel inset puts a one-pixel stroke on pixel centres just inside b, so it covers
  // whole pixels instead of blurring over two.
  RoundedPath({b.X + 0.5, b.Y + 0.5, b.W - 1, b.H - 1}, radius);
  SetColour(c, alpha);
  cairo_set_line_width(FCr, 1);
  cairo_stroke(FCr);
}

void Painter::Panel(const Box& b, Colour top, Colour bottom, double radius) {
  // A soft shadow below, the body, a light inner edge at the top, a dark outline.
  RoundedPath({b.X, b.Y + 1, b.W, b.H + 1}, radius + 1);
  SetColour({0, 0, 0}, 0.25);
  cairo_fill(FCr);
  FillGradient(b, top, bottom, radius);
  cairo_save(FCr);
  RoundedPath(b, radius);
  cairo_clip(FCr);
  // The highlight fades out over the top 24 pixels at most, or over the whole height of a shorter
  // panel.
  cairo_pattern_t* p = cairo_pattern_create_linear(0, b.Y, 0, b.Y + std::min(b.H, 24.0));
  cairo_pattern_add_color_stop_rgba(p, 0, 1, 0.95, 0.86, 0.16);
  cairo_pattern_add_color_stop_rgba(p, 1, 1, 0.95, 0.86, 0.0);
  RoundedPath({b.X + 1.5, b.Y + 1.5, b.W - 3, b.H - 3}, std::max(0.0, radius - 1));
  cairo_set_source(FCr, p);
  cairo_set_line_width(FCr, 1);
  cairo_stroke(FCr);
  cairo_pattern_destroy(p);
  // The restore drops the clip, so the outline and any later drawing are not held inside this
  // panel.
  cairo_restore(FCr);
  Outline(b, Hex(0x15120F), 0.9, radius);
}

void Painter::Well(const Box& b, Colour fill, double radius) {
  // The lower edge catches light; the inside is dark with a shadow under the top edge.
  RoundedPath({b.X, b.Y, b.W, b.H + 1}, radius);
  SetColour({1, 0.95, 0.86}, 0.10);
  cairo_fill(FCr);
  RoundedPath(b, radius);
  SetColour(fill);
  cairo_fill(FCr);
  cairo_save(FCr);
  RoundedPath(b, radius);
  cairo_clip(FCr);
  cairo_pattern_t* p = cairo_pattern_create_linear(0, b.Y, 0, b.Y + 4);
  cairo_pattern_add_color_stop_rgba(p, 0, 0, 0, 0, 0.45);
  cairo_pattern_add_color_stop_rgba(p, 1, 0, 0, 0, 0.0);
  cairo_rectangle(FCr, b.X, b.Y, b.W, 4);
  cairo_set_source(FCr, p);
  cairo_fill(FCr);
  cairo_pattern_destroy(p);
  cairo_restore(FCr);
  Outline(b, Hex(0x100D0B), 0.85, radius);
}

void Painter::Triangle(double cx, double cy, double size, bool up, Colour c, double alpha) {
  // The triangle is size wide and half as high. With up true, d is -1, so the base lies h / 2
  // below cy and the tip h / 2 above; size 8 gives a base of 8 and a height of 4.
  const double h = size * 0.5, d = up ? -1 : 1;
  cairo_new_path(FCr);
  cairo_move_to(FCr, cx - size / 2, cy - d * h / 2);
  cairo_line_to(FCr, cx + size / 2, cy - d * h / 2);
  cairo_line_to(FCr, cx, cy + d * h / 2);
  cairo_close_path(FCr);
  SetColour(c, alpha);
  cairo_fill(FCr);
}

void Painter::Chevron(double cx, double cy, double size, Colour c, double alpha) {
  cairo_new_path(FCr);
  // A solid right-pointing arrow head, size wide and size high, centred on (cx, cy).
  cairo_move_to(FCr, cx - size / 2, cy - size / 2);
  cairo_line_to(FCr, cx + size / 2, cy);
  cairo_line_to(FCr, cx - size / 2, cy + size / 2);
  cairo_close_path(FCr);
  SetColour(c, alpha);
  cairo_fill(FCr);
}

void Painter::UseFont(Font font) {
  cairo_set_font_face(FCr, FFonts.Face(font.Bold));
  cairo_set_font_size(FCr, font.Size);
}

double Painter::TextWidth(const std::string& text, Font font) {
  // Besides measuring, this leaves font selected on the context, which Text relies on for its
  // extents and for cairo_show_text.
  UseFont(font);
  cairo_text_extents_t e;
  cairo_text_extents(FCr, text.c_str(), &e);
  return e.x_advance;
}

void Painter::Text(double x, double baseline, const std::string& text, Font font, Colour c, Align align, double alpha,
                   bool shadow) {
  const double w = TextWidth(text, font);
  // Right alignment puts the text's advance end at x; a 30 px text centred at x = 100 starts at
  // 85.
  double left = align == Align::Left ? x : align == Align::Centre ? x - w / 2 : x - w;
  // Whole pixels keep hinted stems sharp.
  left = std::round(left);
  baseline = std::round(baseline);
  if (!shadow) {
    // What lies under the glyphs' box now: its median luminance, and the
    // text's colour as it lands there (blended by alpha over the median).
    cairo_text_extents_t e;
    cairo_text_extents(FCr, text.c_str(), &e);
    // The glyphs' ink box is clipped to the surface; text wholly outside it, or without ink,
    // leaves under empty and is not recorded.
    const int x0 = std::max(0, static_cast<int>(std::floor(left + e.x_bearing)));
    const int y0 = std::max(0, static_cast<int>(std::floor(baseline + e.y_bearing)));
    const int x1 = std::min(FWidth, static_cast<int>(std::ceil(left + e.x_bearing + e.width)));
    const int y1 = std::min(FHeight, static_cast<int>(std::ceil(baseline + e.y_bearing + e.height)));
    // The surface is flattened onto black first, so transparent parts count as black when the
    // background is judged.
    const std::vector<uint32_t> px = Flattened(Hex(0));
    std::vector<std::pair<double, uint32_t>> under;
    for (int y = y0; y < y1; ++y)
      for (int xx = x0; xx < x1; ++xx) {
        const uint32_t p = px[static_cast<size_t>(y) * static_cast<size_t>(FWidth) + static_cast<size_t>(xx)];
        under.emplace_back(Luminance(Hex(p)), p);
      }
    if (!under.empty()) {
      // Partial ordering is enough to find the median; pairs compare by luminance first.
      std::nth_element(under.begin(), under.begin() + static_cast<ptrdiff_t>(under.size() / 2), under.end());
      const Colour u = Hex(under[under.size() / 2].second);
      // The ink blends the text colour over the median pixel by alpha, as it will look there;
      // half-transparent white on black comes out mid grey.
      const Colour ink{c.R * alpha + u.R * (1 - alpha), c.G * alpha + u.G * (1 - alpha),
                       c.B * alpha + u.B * (1 - alpha)};
      FTexts.push_back({text, ink, under[under.size() / 2].first});
    }
  }
  cairo_new_path(FCr);
  cairo_move_to(FCr, left, baseline);
  SetColour(c, alpha);
  cairo_show_text(FCr, text.c_str());
}

void Painter::CheckContrast(const std::string& picture, double minimum) {
  std::string low;
  for (const DrawnText& t : FTexts) {
    const double c = Contrast(Luminance(t.Ink), t.Under);
    // The contrast is cut to four characters, so 3.214286 is shown as "3.21".
    if (c < minimum) low += "\n  \"" + t.Text + "\": " + std::to_string(c).substr(0, 4) + ":1";
  }
  if (!low.empty())
    throw ArtError(picture + ": texts with less than " + std::to_string(minimum).substr(0, 3) + ":1 contrast:" + low);
}

double Painter::CentredBaseline(double y, Font font) {
  // Half the cap height below the centre line puts capitals' middle on y; at size 9 and y = 24 the
  // baseline is round(24 + 3.28) = 27.
  constexpr double kCapHeight = 0.729;  // DejaVu Sans capitals, in ems
  return std::round(y + font.Size * kCapHeight / 2);
}

void Painter::TextIn(const Box& b, const std::string& text, Font font, Colour c, Align align, double alpha) {
  // Half a pixel of overflow is allowed, so small rounding in the text's advance does not raise an
  // error.
  if (TextWidth(text, font) > b.W + 0.5)
    throw ArtError("\"" + text + "\" is wider than its box (" + std::to_string(static_cast<int>(b.W)) + " px)");
  const double x = align == Align::Left ? b.X : align == Align::Centre ? b.X + b.W / 2 : b.Right();
  Text(x, CentredBaseline(b.Y + b.H / 2, font), text, font, c, align, alpha);
}

std::vector<uint32_t> Painter::Premultiplied() {
  // Flushing first makes sure Cairo has finished writing to the memory read below.
  cairo_surface_flush(FSurface);
  const unsigned char* data = cairo_image_surface_get_data(FSurface);
  const int stride = cairo_image_surface_get_stride(FSurface);
  std::vector<uint32_t> out(static_cast<size_t>(FWidth) * static_cast<size_t>(FHeight));
  for (int y = 0; y < FHeight; ++y) {
    // Rows are copied one by one because Cairo's stride may be longer than FWidth pixels.
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * static_cast<size_t>(stride));
    std::copy(row, row + FWidth, out.begin() + static_cast<ptrdiff_t>(y) * FWidth);
  }
  return out;
}

std::vector<uint32_t> Painter::Flattened(Colour under) {
  std::vector<uint32_t> px = Premultiplied();
  const uint32_t u = Pixel(under);
  for (uint32_t& p : px) {
    const uint32_t a = p >> 24;
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
      // Colour channels are already premultiplied, so only the background needs weighting: a =
      // 128, channel 100 and background 200 gives 100 + (200 * 127 + 127) / 255 = 200.
      const uint32_t c = ((p >> shift) & 0xFF) + (((u >> shift) & 0xFF) * (255 - a) + 127) / 255;
      out |= std::min(c, 255u) << shift;
    }
    p = out;
  }
  return px;
}

}  // namespace skingen
