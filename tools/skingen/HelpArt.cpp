// The help page, shown over the whole editor: the editor's layout dimmed,
// the buttons of the two top rows outlined with their names, and cards that
// explain every control; a setup area at the lower right holds the four
// setup controls and the help button, which the form draws.

#include <string>
#include <utility>
#include <vector>

#include "tools/skingen/Layout.h"
#include "tools/skingen/SkinArt.h"

namespace skingen {

namespace {

namespace L = layout;
using namespace palette;

// Entry names are bold and explanations plain; card titles are slightly larger and bold.
const Font kNameFont{10, true}, kTextFont{10, false}, kTitleFont{10.5, true};
// Every entry, separators included, takes one 12-pixel line.
constexpr double kPitch = 12;  // entry lines
// Each card adds a 20-pixel title band above its entries and 6 pixels below them.
constexpr double kTitleHeight = 20, kPad = 6;
// The colour of every entry's explanation; names use the caption colour.
const Colour kText = Hex(0xC9BCA4);

struct Entry {
  const char* Name;  // null: a thin separator; empty: the previous entry goes on
  const char* Text;
};

// What the page has placed so far, so nothing is put on top of anything else.
class Placed {
public:
  // Refuses a box that overlaps any box already placed. The test is strict, so boxes that only
  // share an edge may touch. The error names both boxes.
  void Add(const Box& b, const char* what) {
    for (const auto& [other, name] : FBoxes)
      if (b.X < other.Right() && other.X < b.Right() && b.Y < other.Bottom() && other.Y < b.Bottom())
        throw ArtError(std::string("help page: ") + what + " overlaps " + name);
    FBoxes.emplace_back(b, what);
  }

private:
  // Names are stored as pointers and must outlive the list; every caller passes a literal or a
  // card title.
  std::vector<std::pair<Box, const char*>> FBoxes;
};

// For example, the Buttons card's twelve entries give 20 + 144 + 6 = 170 pixels.
double CardHeight(size_t entries) { return kTitleHeight + kPitch * static_cast<double>(entries) + kPad; }

// A near-opaque rounded fill hides the dimmed editor behind the card before the outline and the
// title are drawn.
void CardFrame(Painter& p, const Box& b, const char* title) {
  p.RoundedPath(b, 5);
  p.SetColour(Hex(0x120F0D), 0.95);
  cairo_fill(p.Cr());
  p.Outline(b, kCaptionDim, 0.35, 5);
  p.TextIn({b.X + 8, b.Y + 4, b.W - 16, 14}, title, kTitleFont, kAccent);
}

// A card with a title and lines of "name  text"; returns its bottom.
double Card(Painter& p, Placed& placed, double x, double y, double w, const char* title,
            const std::vector<Entry>& entries, double nameWidth) {
  const Box b{x, y, w, CardHeight(entries.size())};
  // Checked before placing, so a card too tall for the page is reported as such rather than as an
  // overlap.
  if (b.Bottom() > L::kEditorHeight - 2) throw ArtError(std::string("help page: ") + title + " runs off the page");
  placed.Add(b, title);
  CardFrame(p, b, title);
  double line = y + kTitleHeight;
  for (const Entry& e : entries) {
    if (!e.Name) {
      // A separator draws a faint rule through the middle of its line and still uses a full pitch.
      p.FillRect({x + 8, line + kPitch / 2, w - 16, 1}, kCaptionDim, 0.25);
    } else {
      // An empty name leaves the name column blank, so the text reads as a second line of the
      // previous entry.
      if (*e.Name) p.TextIn({x + 10, line, nameWidth, kPitch}, e.Name, kNameFont, kCaption);
      p.TextIn({x + 10 + nameWidth, line, w - 18 - nameWidth, kPitch}, e.Text, kTextFont, kText);
    }
    line += kPitch;
  }
  // Callers chain cards with this value: Buttons ends at 228, so the next card starts at 234 after
  // the 6-pixel gap.
  return b.Bottom();
}

// A button of the layout, outlined with its name.
void Ghost(Painter& p, const Box& b, const char* name) {
  // Inset by half a pixel so the one-pixel stroke falls on whole pixels inside the button.
  p.RoundedPath({b.X + 0.5, b.Y + 0.5, b.W - 1, b.H - 1}, 2);
  p.SetColour(Hex(0xC4B9A1), 0.16);
  // The path is kept after filling so the same outline can be stroked.
  cairo_fill_preserve(p.Cr());
  p.SetColour(Hex(0xC4B9A1), 0.45);
  cairo_set_line_width(p.Cr(), 1);
  cairo_stroke(p.Cr());
  // Without a name only the outline shows; the overlay and scale buttons pass none.
  if (name) p.TextIn(b, name, Font{9, false}, kCaption, Align::Centre, 0.85);
}

void TopRows(Painter& p) {
  Ghost(p, L::kPreset, "Preset...");
  Ghost(p, L::kAB, "A | B");
  Ghost(p, L::kCopy, "Copy");
  Ghost(p, L::kReset, "Reset");
  Ghost(p, L::kKnobButton, "Knob");
  Ghost(p, L::kOverlay, nullptr);
  Ghost(p, L::kCopyTo, "Copy to");
  Ghost(p, L::kInvert, "Invert");
  // The scale buttons get a triangle instead of a name. Comparing the box's address makes only
  // kScaleUp's triangle point upward.
  for (const Box* b : {&L::kScaleDown, &L::kScaleUp}) {
    Ghost(p, *b, nullptr);
    p.Triangle(b->X + b->W / 2, b->Y + b->H / 2, 7, b == &L::kScaleUp, kCaption, 0.85);
  }
  Ghost(p, L::kUndo, "Undo");
  Ghost(p, L::kRedo, "Redo");
  Ghost(p, L::kCurveReset, "Reset");
}

void Setup(Painter& p, Placed& placed) {
  namespace H = L::help;
  // The area spans x 304 to 594 and y 322 to 452. Its five controls must lie inside it, below its
  // 20-pixel title band, or drawing stops with an error.
  const Box b{304, 322, 290, 130};
  placed.Add(b, "the setup area");
  for (const Box* c : {&H::kSpectrumSpeed, &H::kSnapping, &H::kAutoOverlay, &H::kPreOutGain, &H::kHelpButton})
    if (c->X < b.X || c->Right() > b.Right() || c->Y < b.Y + 20 || c->Bottom() > b.Bottom())
      throw ArtError("help page: a setup control lies outside the setup area");
  p.RoundedPath(b, 5);
  p.SetColour(Hex(0x1C1815), 0.96);
  cairo_fill(p.Cr());
  p.Outline(b, kAccent, 0.45, 5);
  p.TextIn({b.X + 8, 326, 100, 14}, "Setup", kTitleFont, kAccent);
  p.FillRect({b.X + 8, 341, b.W - 16, 1}, kCaptionDim, 0.3);
  struct Row {
    const Box& At;
    const char* Label;
  };
  for (const Row& r : {Row{H::kSpectrumSpeed, "Spectrum speed"}, Row{H::kSnapping, "Points snap to bands"},
                       Row{H::kAutoOverlay, "Automatic overlay"}, Row{H::kPreOutGain, "Spectrum before gain"}}) {
    // Each label is right-aligned to end 6 pixels left of its control, on the control's row.
    p.TextIn({b.X + 8, r.At.Y, r.At.X - 6 - b.X - 8, r.At.H}, r.Label, kTextFont, kCaption, Align::Right);
    // The control's box is filled with the area's colour, leaving plain ground where the form
    // draws the control.
    p.FillRect(r.At, Hex(0x1C1815));
  }
  p.FillRect(H::kHelpButton, Hex(0x1C1815));
}

}  // namespace

SkinPicture DrawHelpImage(const Fonts& fonts) {
  Painter p(L::kEditorWidth, L::kEditorHeight, fonts);
  PaintEditorBackground(p);
  // 62% black over the whole 600 by 480 page dims the layout into a backdrop.
  p.FillRect({0, 0, 600, 480}, Hex(0x000000), 0.62);
  p.ForgetTexts();  // the dimmed editor is the page's backdrop, not text to read
  TopRows(p);
  Placed placed;
  // The two top rows, shown as outlined buttons, are reserved first so no card may cover them;
  // cards start at 58.
  placed.Add({0, 0, L::kEditorWidth, 54}, "the top rows");

  // Left: the buttons, the mouse on the display, the lower left buttons;
  // right: the envelopes, knobs and meters, then the setup area.
  constexpr double kLeft = 6, kRight = 304, kWide = 290, kGap = 6;
  // Left column: twelve entries, 170 pixels, from 58 to 228.
  double y = Card(p, placed, kLeft, 58, kWide, "Buttons",
                  {{"Preset...", "program menu: choose, load and save"},
                   {"A | B", "two settings to compare"},
                   {"Copy", "copy this setting to the other one"},
                   {"Reset", "the whole program back to default"},
                   {nullptr, nullptr},
                   {"Knob", "edit the curves with knobs"},
                   {"Overlay", "a second curve shown for reference"},
                   {"Copy to", "copy the curve to another envelope"},
                   {"Invert", "turn the curve upside down"},
                   {"\u25BC \u25B2", "scale the curve down / up"},
                   {"Undo Redo", "step through the curve's edits"},
                   {"Reset", "the curve back to its default"}},
                  72);
  // Eight entries: 122 pixels, from 234 to 356.
  y = Card(p, placed, kLeft, y + kGap, kWide, "Editing the curve in the display",
           {{"Click, drag", "select a point and move it"},
            {"Shift-click", "select more points"},
            {"Drag around", "select the points in a frame"},
            {"Alt-drag", "move a tenth as far"},
            {"Double-click", "insert or delete a point"},
            {"Right button", "select all points"},
            {"Ctrl-click", "reset a point to its default"},
            {"Ctrl-drag", "listen to a band (on empty space)"}},
           80);
  // Seven entries: 110 pixels, from 362 to 472.
  Card(p, placed, kLeft, y + kGap, kWide, "Buttons at the lower left",
       {{"Display", "what the display shows"},
        {"M/S", "left/right or mid/side processing"},
        {"Curve", "normal or inverted curves"},
        {"Fluffy", "softer gain changes"},
        {"Detector", "envelope or peak detection"},
        {"Weighting", "level weighting over frequency"},
        {"Order", "the order of the band stages"}},
       72);

  // Right column: nine entries, 134 pixels, from 58 to 192.
  y = Card(p, placed, kRight, 58, kWide, "The nine envelopes (row under the display)",
           {{"Thresh", "level where the band's dynamics start"},
            {"Attack", "how fast the gain follows a rise"},
            {"Release", "how fast it recovers"},
            {"Ratio", "strength of compression or expansion"},
            {"Wet Mix", "processed against dry signal"},
            {"Out Gain", "band level after the dynamics"},
            {"St. Link", "links the left and right detectors"},
            {"Width", "stereo width of the band"},
            {"Pan", "stereo position of the band"}},
           62);
  // Seven entries from 198 to 308, above the setup area at 322.
  Card(p, placed, kRight, y + kGap, kWide, "Knobs and meters",
       {{"Slope", "tilts the detection over frequency"},
        {"Output", "output level"},
        {"RMS diff", "output against input level; click resets"},
        {"Clip", "lights on clipping; click resets"},
        {nullptr, nullptr},
        {"Knobs", "drag up and down, or turn the wheel"},
        {"", "Shift: fine steps; double-click: default"}},
       62);

  // Placed after the cards, so an overlap with any of them is caught here.
  Setup(p, placed);
  // The hint sits below the setup area, whose bottom is 452.
  const Box close{304, 456, 290, 18};
  placed.Add(close, "the closing hint");
  p.TextIn(close, "Click anywhere to close", Font{11, true}, kTitle, Align::Centre);
  p.CheckContrast("HelpImage");
  return {"HelpImage", p.Width(), p.Height(), 92, false, p.Flattened(Hex(0))};
}

}  // namespace skingen
