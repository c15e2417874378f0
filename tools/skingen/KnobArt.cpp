// The knob: a grey disc with a light pointer, lit from above, in a dark
// track whose arc up to the pointer is lit; the pointer turns from -135
// degrees (frame 0, lower left) to +135 degrees (frame 134, lower right).
// The alpha sheet is the knob's coverage: white where it covers the
// background, black where the background shows, soft at the edges and under
// the knob's shadow.

#include <algorithm>
#include <cmath>

#include "tools/skingen/SkinArt.h"

namespace skingen {

namespace {

constexpr int kFrame = 48, kColumns = 15, kRows = 9, kFrames = 135;
constexpr double kSweep = 135.0;  // degrees either side of straight up

// Cairo's angle (0 along +x, clockwise) of an angle from straight up.
double CairoAngle(double degreesFromUp) { return (degreesFromUp - 90.0) * kPi / 180.0; }

void DrawKnob(Painter& p, double ox, double oy, double degrees) {
  cairo_t* cr = p.Cr();
  const double cx = ox + kFrame / 2.0, cy = oy + kFrame / 2.0;
  constexpr double kTrack = 20.5, kDisc = 15.5, kFace = 12.5;

  // Soft shadow under the disc, a little below it.
  cairo_pattern_t* shadow = cairo_pattern_create_radial(cx, cy + 1.5, kDisc - 1, cx, cy + 1.5, kDisc + 5);
  cairo_pattern_add_color_stop_rgba(shadow, 0, 0, 0, 0, 0.6);
  cairo_pattern_add_color_stop_rgba(shadow, 1, 0, 0, 0, 0);
  cairo_new_path(cr);
  cairo_arc(cr, cx, cy + 1.5, kDisc + 5, 0, 2 * kPi);
  cairo_set_source(cr, shadow);
  cairo_fill(cr);
  cairo_pattern_destroy(shadow);

  // The track and the lit arc up to the pointer.
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_new_path(cr);
  cairo_arc(cr, cx, cy, kTrack, CairoAngle(-kSweep), CairoAngle(kSweep));
  cairo_set_line_width(cr, 3.6);
  p.SetColour(Hex(0x141210));
  cairo_stroke(cr);
  if (degrees > -kSweep + 0.01) {
    cairo_new_path(cr);
    cairo_arc(cr, cx, cy, kTrack, CairoAngle(-kSweep), CairoAngle(degrees));
    cairo_set_line_width(cr, 2.6);
    p.SetColour(palette::kAccent);
    cairo_stroke(cr);
  }

  // The disc: a bevelled rim lit from the top, then the face, slightly concave.
  cairo_pattern_t* rim = cairo_pattern_create_linear(cx, cy - kDisc, cx, cy + kDisc);
  cairo_pattern_add_color_stop_rgb(rim, 0, 0.80, 0.80, 0.79);
  cairo_pattern_add_color_stop_rgb(rim, 0.5, 0.52, 0.52, 0.51);
  cairo_pattern_add_color_stop_rgb(rim, 1, 0.22, 0.22, 0.22);
  cairo_new_path(cr);
  cairo_arc(cr, cx, cy, kDisc, 0, 2 * kPi);
  cairo_set_source(cr, rim);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(rim);
  cairo_set_line_width(cr, 1);
  p.SetColour(Hex(0x121110), 0.9);
  cairo_stroke(cr);

  cairo_pattern_t* face = cairo_pattern_create_linear(cx, cy - kFace, cx, cy + kFace);
  cairo_pattern_add_color_stop_rgb(face, 0, 0.40, 0.40, 0.40);
  cairo_pattern_add_color_stop_rgb(face, 1, 0.60, 0.60, 0.59);
  cairo_new_path(cr);
  cairo_arc(cr, cx, cy, kFace, 0, 2 * kPi);
  cairo_set_source(cr, face);
  cairo_fill(cr);
  cairo_pattern_destroy(face);
  // A faint highlight on the upper face.
  cairo_pattern_t* gloss = cairo_pattern_create_radial(cx, cy - kFace * 0.55, 0, cx, cy - kFace * 0.55, kFace);
  cairo_pattern_add_color_stop_rgba(gloss, 0, 1, 1, 1, 0.16);
  cairo_pattern_add_color_stop_rgba(gloss, 1, 1, 1, 1, 0);
  cairo_new_path(cr);
  cairo_arc(cr, cx, cy, kFace, 0, 2 * kPi);
  cairo_set_source(cr, gloss);
  cairo_fill(cr);
  cairo_pattern_destroy(gloss);

  // The pointer, from near the centre to the rim, with a dark edge for contrast.
  const double a = degrees * kPi / 180.0, dx = std::sin(a), dy = -std::cos(a);
  constexpr double kInner = 4.0, kOuter = kDisc - 2.0;
  cairo_new_path(cr);
  cairo_move_to(cr, cx + dx * kInner, cy + dy * kInner);
  cairo_line_to(cr, cx + dx * kOuter, cy + dy * kOuter);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_width(cr, 4.2);
  p.SetColour(Hex(0x161514), 0.55);
  cairo_stroke_preserve(cr);
  cairo_set_line_width(cr, 2.4);
  p.SetColour(Hex(0xFAF8F2));
  cairo_stroke(cr);
}

}  // namespace

void DrawKnobSheets(const Fonts& fonts, SkinPicture& sheet, SkinPicture& alpha) {
  Painter p(kFrame * kColumns, kFrame * kRows, fonts);
  for (int k = 0; k < kFrames; ++k) {
    const double degrees = -kSweep + 2 * kSweep * k / (kFrames - 1);
    DrawKnob(p, (k % kColumns) * kFrame, (k / kColumns) * kFrame, degrees);
  }
  const std::vector<uint32_t> premultiplied = p.Premultiplied();
  sheet = {"KnobGray", p.Width(), p.Height(), 95, false, {}};
  alpha = {"KnobGrayAlpha", p.Width(), p.Height(), 95, true, {}};
  sheet.Pixels.reserve(premultiplied.size());
  alpha.Pixels.reserve(premultiplied.size());
  for (uint32_t px : premultiplied) {
    // The colour without its coverage (black where nothing is drawn, which is
    // also the shadow's colour, so the sheet has no hard edges to blur).
    const uint32_t a = px >> 24;
    uint32_t colour = 0;
    if (a > 0)
      for (int shift = 0; shift <= 16; shift += 8)
        colour |= std::min(255u, (((px >> shift) & 0xFF) * 255 + a / 2) / a) << shift;
    sheet.Pixels.push_back(colour);
    alpha.Pixels.push_back(a * 0x010101u);
  }
}

}  // namespace skingen
