#pragma once
// The process's FreeType library and the embedded faces as Cairo font faces,
// created once on first use (thread-safe) and kept for the process's life.

#include <cairo.h>

namespace platform::ui::detail {

enum class FaceKind { Regular, Bold, Symbols };

struct EmbeddedFont {
  cairo_font_face_t* Face = nullptr;  // null when FreeType could not load it; not owned by the caller
  // The Windows line metrics (OS/2 usWinAscent and usWinDescent) in ems: GDI
  // places and measures text by them, so the Cairo surface does too.
  double Ascent = 0, Descent = 0;
};

const EmbeddedFont& EmbeddedFace(FaceKind kind);

}  // namespace platform::ui::detail
