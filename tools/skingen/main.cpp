// kes_skingen OUTDIR [--preview DIR]: draws the five skin pictures and writes
// them to OUTDIR as <Name>.jpg. With --preview, also writes PNGs of the
// pictures as the editor shows them: the knob sheet composited through its
// alpha sheet onto the background and onto the knob-mode view.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/ui/Jpeg.h"
#include "tools/skingen/Layout.h"
#include "tools/skingen/SkinArt.h"

namespace skingen {

std::vector<SkinPicture> DrawSkins(const Fonts& fonts) {
  // The two knob sheets come first, so the order is sheet, alpha sheet, background, help page,
  // knob-mode view; WritePreviews picks files by these positions.
  std::vector<SkinPicture> all(2);
  DrawKnobSheets(fonts, all[0], all[1]);
  all.push_back(DrawBackground(fonts));
  all.push_back(DrawHelpImage(fonts));
  all.push_back(DrawKnobModeImage(fonts));
  return all;
}

namespace {

namespace fs = std::filesystem;

struct Image {
  int Width = 0, Height = 0;
  std::vector<uint32_t> Pixels;  // 0x00RRGGBB
};

Image Decode(const std::vector<uint8_t>& file) {
  platform::ui::DecodedImage d;
  std::string error;
  if (!platform::ui::DecodeJpeg(file.data(), file.size(), d, error)) throw ArtError("cannot decode: " + error);
  // The decoder's pixel buffer is moved, not copied, into the returned Image.
  return {d.Width, d.Height, std::move(d.Pixels)};
}

// Frame k of the knob sheet onto the picture at (x, y), through the alpha
// sheet as the toolkit blends it (the alpha sheet's blue inverted; 9 and
// below let the background through entirely).
void Blit(Image& onto, const Image& sheet, const Image& alpha, int k, int x, int y) {
  constexpr int kFrame = 48, kColumns = 15;
  // Frames run row by row through 15 columns of 48 px; frame 134 starts at x = 14 * 48 = 672, y =
  // 8 * 48 = 384.
  const int sx = (k % kColumns) * kFrame, sy = (k / kColumns) * kFrame;
  for (int row = 0; row < kFrame; ++row)
    for (int col = 0; col < kFrame; ++col) {
      const size_t s = static_cast<size_t>(sy + row) * static_cast<size_t>(sheet.Width) + static_cast<size_t>(sx + col);
      uint32_t& d =
          onto.Pixels[static_cast<size_t>(y + row) * static_cast<size_t>(onto.Width) + static_cast<size_t>(x + col)];
      const int blue = static_cast<int>(alpha.Pixels[s] & 0xFF);
      // Here a is the weight of what is already on the picture, out of 256: white in the alpha
      // sheet (blue 255) gives 0 and shows the knob; blue 0 to 9 gives 255 and keeps the
      // background.
      const int a = blue <= 9 ? 255 : 255 - blue;
      uint32_t out = 0;
      for (int shift = 0; shift <= 16; shift += 8) {
        const int sc = static_cast<int>((sheet.Pixels[s] >> shift) & 0xFF), dc = static_cast<int>((d >> shift) & 0xFF);
        out |= static_cast<uint32_t>((sc + (((dc - sc) * a) >> 8)) & 0xFF) << shift;
      }
      d = out;
    }
}

// The image drawn on a painter, so previews can add mock controls.
void PaintImage(Painter& p, const Image& image, double scale = 1) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, image.Width, image.Height);
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < image.Height; ++y)
    std::copy_n(image.Pixels.begin() + static_cast<ptrdiff_t>(y) * image.Width, image.Width,
                reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * static_cast<size_t>(stride)));
  // Cairo must be told the memory changed before the surface is used as a source.
  cairo_surface_mark_dirty(s);
  cairo_save(p.Cr());
  cairo_scale(p.Cr(), scale, scale);
  cairo_set_source_surface(p.Cr(), s, 0, 0);
  // Nearest filtering makes an enlarged image show each pixel as a sharp square block.
  cairo_pattern_set_filter(cairo_get_source(p.Cr()), CAIRO_FILTER_NEAREST);
  cairo_paint(p.Cr());
  cairo_restore(p.Cr());
  cairo_surface_destroy(s);
}

void WritePng(Painter& p, const fs::path& path) {
  // The painter is flattened onto black so the PNG has no alpha channel; only its opaque parts
  // keep their colours.
  const std::vector<uint32_t> px = p.Flattened(Hex(0));
  Image flat{p.Width(), p.Height(), px};
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, flat.Width, flat.Height);
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < flat.Height; ++y)
    std::copy_n(flat.Pixels.begin() + static_cast<ptrdiff_t>(y) * flat.Width, flat.Width,
                reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * static_cast<size_t>(stride)));
  cairo_surface_mark_dirty(s);
  const cairo_status_t status = cairo_surface_write_to_png(s, path.string().c_str());
  cairo_surface_destroy(s);
  if (status != CAIRO_STATUS_SUCCESS) throw ArtError("cannot write " + path.string());
}

// The top and bottom halves of a picture twice enlarged, to look at the details.
void WriteHalves(const Image& image, const Fonts& fonts, const fs::path& stem) {
  for (int half = 0; half < 2; ++half) {
    // Integer halving drops the last row of an image with an odd height.
    Image part{image.Width, image.Height / 2, {}};
    part.Pixels.assign(image.Pixels.begin() + static_cast<ptrdiff_t>(half) * part.Width * part.Height,
                       image.Pixels.begin() + static_cast<ptrdiff_t>(half + 1) * part.Width * part.Height);
    Painter z(part.Width * 2, part.Height * 2, fonts);
    PaintImage(z, part, 2);
    WritePng(z, stem.string() + (half == 0 ? "Top2x.png" : "Bottom2x.png"));
  }
}

// Stand-ins for the controls the editor draws: beige faces with dark text,
// light value texts on the dark areas.
void MockButton(Painter& p, const Box& b, const char* text) {
  p.FillRect(b, Hex(0xC4B9A1));
  p.Outline(b, Hex(0x4A4036));
  // A null text, as for the two scale buttons, draws only the face; a text too wide for its box
  // makes TextIn throw and stops the previews.
  if (text) p.TextIn(b, text, Font{9, false}, Hex(0x202020), Align::Centre);
}

void MockEditor(Painter& p) {
  namespace L = layout;
  const struct {
    const Box& At;
    const char* Text;
  } buttons[] = {{L::kPreset, "Preset..."}, {L::kAB, "A"},
                 {L::kCopy, "Copy"},        {L::kReset, "Reset"},
                 {L::kKnobButton, "Knob"},  {L::kOverlay, "Release"},
                 {L::kCopyTo, "Copy to"},   {L::kInvert, "Invert"},
                 {L::kScaleDown, nullptr},  {L::kScaleUp, nullptr},
                 {L::kUndo, "Undo"},        {L::kRedo, "Redo"},
                 {L::kCurveReset, "Reset"}, {L::kDisplayMode, "In/Out"},
                 {L::kMidSide, "Off"},      {L::kCurveMode, "Normal"},
                 {L::kFluffy, "Off"},       {L::kDetector, "Env"},
                 {L::kWeighting, "A"},      {L::kOrder[0], "Dyn"},
                 {L::kOrder[1], "Gain"},    {L::kOrder[2], "Width"},
                 {L::kOrder[3], "Pan"}};
  for (const auto& b : buttons) MockButton(p, b.At, b.Text);
  for (int i = 0; i < L::kEnvelopes; ++i)
    MockButton(p, {L::kSelector.X + i * L::kSelectorItem, L::kSelector.Y, L::kSelectorItem, L::kSelector.H},
               L::kEnvelopeNames[i]);
  const Colour light = Hex(0xE8E0D0);
  p.TextIn(L::kVersion, "2.5.1", Font{9, false}, light, Align::Centre);
  p.TextIn(L::kReadout, "1.20 kHz  -12.5 dB", Font{9, false}, light, Align::Right);
  p.TextIn(L::kSlopeValue, "3.0 dB/o", Font{9, false}, light, Align::Centre);
  p.TextIn(L::kOutputValue, "0.0 dB", Font{9, false}, light, Align::Centre);
  p.TextIn(L::kRmsDiff, "-1.2", Font{9, false}, light, Align::Centre);
  p.FillRect(L::kClip, Hex(0x802020));
  p.TextIn({L::kAxisBottom.X, L::kAxisBottom.Y, 60, 16}, "20 Hz", Font{9, false}, light);
  p.TextIn({L::kAxisLeft.X, L::kAxisLeft.Y, L::kAxisLeft.W, 16}, "0 dB", Font{9, false}, light, Align::Right);
  p.TextIn({L::kAxisRight.X, L::kAxisRight.Y, L::kAxisRight.W, 16}, "+12", Font{9, false}, light);
}

void WritePreviews(const std::vector<SkinPicture>& skins, const std::vector<std::vector<uint8_t>>& files,
                   const Fonts& fonts, const fs::path& folder) {
  fs::create_directories(folder);
  // Each file as decoded, for viewers that show PNG only.
  for (size_t i = 0; i < files.size(); ++i) {
    // The previews are decoded from the encoded JPEG bytes, so they show the compression as the
    // editor receives it.
    const Image decoded = Decode(files[i]);
    Painter p(decoded.Width, decoded.Height, fonts);
    PaintImage(p, decoded);
    WritePng(p, folder / (skins[i].Name + ".png"));
  }
  const Image sheet = Decode(files[0]), alpha = Decode(files[1]), background = Decode(files[2]),
              knobMode = Decode(files[4]);
  namespace K = layout::knobmode;
  // The editor: the two knobs at their ends, and with the knob-mode view over
  // it, 27 knobs spread over the frames.
  Image editor = background;
  Blit(editor, sheet, alpha, 0, static_cast<int>(layout::kSlopeKnob.X), static_cast<int>(layout::kSlopeKnob.Y));
  Blit(editor, sheet, alpha, 134, static_cast<int>(layout::kOutputKnob.X), static_cast<int>(layout::kOutputKnob.Y));
  // The view is copied before the mock controls are drawn, so they show only in EditorPreview.
  Image view = editor;
  {
    Painter p(editor.Width, editor.Height, fonts);
    PaintImage(p, editor);
    MockEditor(p);
    WritePng(p, folder / "EditorPreview.png");
    WriteHalves({p.Width(), p.Height(), p.Flattened(Hex(0))}, fonts, folder / "Editor");
  }
  WriteHalves(Decode(files[3]), fonts, folder / "HelpImage");
  // The knob-mode picture's rows replace the editor's rows from y = 32 down, as the editor places
  // that view.
  for (int y = 0; y < K::kHeight; ++y)
    std::copy_n(knobMode.Pixels.begin() + static_cast<ptrdiff_t>(y) * K::kWidth, K::kWidth,
                view.Pixels.begin() + static_cast<ptrdiff_t>(y + 32) * view.Width);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < layout::kEnvelopes; ++c)
      Blit(view, sheet, alpha, (r * layout::kEnvelopes + c) * 134 / 26, static_cast<int>(K::kColumnLeft[c]),
           static_cast<int>(K::kRowTop[r]) + 32);
  {
    Painter p(view.Width, view.Height, fonts);
    PaintImage(p, view);
    WritePng(p, folder / "KnobModePreview.png");
  }
  // Five frames four times enlarged, on a panel's colour.
  Image zoom{5 * 48, 48, std::vector<uint32_t>(5 * 48 * 48, Pixel(palette::kKnobUnder))};
  // The frames taken are 0, 33, 67, 100 and 134.
  for (int i = 0; i < 5; ++i) Blit(zoom, sheet, alpha, i * 134 / 4, i * 48, 0);
  Painter p(zoom.Width * 4, zoom.Height * 4, fonts);
  PaintImage(p, zoom, 4);
  WritePng(p, folder / "KnobZoom.png");
}

int Run(int argc, char** argv) {
  fs::path out, preview;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // --preview takes the next argument as its folder; the first argument without a leading dash
    // is the output folder.
    if (a == "--preview" && i + 1 < argc)
      preview = argv[++i];
    else if (out.empty() && !a.empty() && a[0] != '-')
      out = a;
    else
      out.clear(), i = argc;
  }
  if (out.empty()) {
    std::fprintf(stderr, "usage: kes_skingen OUTDIR [--preview DIR]\n");
    return 2;
  }
  // The fonts are read from the folder that KES_SKINGEN_FONT_DIR names, and are shared by every
  // drawing and preview.
  const Fonts fonts(KES_SKINGEN_FONT_DIR);
  const std::vector<SkinPicture> skins = DrawSkins(fonts);
  fs::create_directories(out);
  std::vector<std::vector<uint8_t>> files;
  for (const SkinPicture& s : skins) {
    std::vector<uint8_t> bytes;
    if (!platform::ui::EncodeJpeg(s.Pixels.data(), s.Width, s.Height, s.Quality, bytes, s.Progressive))
      throw ArtError("cannot encode " + s.Name);
    const fs::path path = out / (s.Name + ".jpg");
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open or write leaves the stream failed, and the flush check then reports it.
    if (!f.flush()) throw ArtError("cannot write " + path.string());
    // The encoded bytes are kept so the previews can decode exactly what was written.
    files.push_back(std::move(bytes));
  }
  if (!preview.empty()) WritePreviews(skins, files, fonts, preview);
  return 0;
}

}  // namespace

}  // namespace skingen

int main(int argc, char** argv) {
  try {
    return skingen::Run(argc, argv);
  } catch (const std::exception& e) {
    // Every ArtError, as well as any other standard exception, ends here with its message and exit
    // status 1; a usage error returns 2 instead.
    std::fprintf(stderr, "kes_skingen: %s\n", e.what());
    return 1;
  }
}
