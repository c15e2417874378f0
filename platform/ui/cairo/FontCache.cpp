/*
 * Loads the three embedded fonts into FreeType once, on first call to EmbeddedFace, and wraps each
 * as a Cairo font face with its Windows line metrics. The function-local static makes this first
 * use thread-safe, and the set is deliberately never freed. A face that fails to load, or all of
 * them if FreeType does not start, stays as an EmbeddedFont with a null Face.
 */
#include "platform/ui/cairo/FontCache.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include "platform/ui/cairo/EmbeddedFonts.h"

namespace platform::ui::detail {

namespace {

struct Faces {
  FT_Library Library = nullptr;
  EmbeddedFont Font[3];
};

EmbeddedFont LoadFace(FT_Library library, const unsigned char* data, size_t size) {
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(library, data, static_cast<FT_Long>(size), 0, &face) != 0) return {};
  EmbeddedFont font;
  // If the font reports no units per em, 2048 is used as the divisor.
  const double em = face->units_per_EM > 0 ? face->units_per_EM : 2048;
  // The OS/2 Windows metrics are used when present with a non-zero ascent; otherwise the generic
  // ascender and descender, where the descender is negative and so is negated.
  if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2)); os2 && os2->usWinAscent) {
    font.Ascent = os2->usWinAscent / em;
    font.Descent = os2->usWinDescent / em;
  } else {
    font.Ascent = face->ascender / em;
    font.Descent = -face->descender / em;
  }
  font.Face = cairo_ft_font_face_create_for_ft_face(face, 0);
  // The FT_Face lives as long as the Cairo face that uses it.
  static const cairo_user_data_key_t key{};
  // The user data's destroy callback calls FT_Done_Face when Cairo frees the face.
  if (cairo_font_face_status(font.Face) != CAIRO_STATUS_SUCCESS ||
      cairo_font_face_set_user_data(font.Face, &key, face, [](void* f) { FT_Done_Face(static_cast<FT_Face>(f)); }) !=
          CAIRO_STATUS_SUCCESS) {
    cairo_font_face_destroy(font.Face);
    FT_Done_Face(face);
    return {};
  }
  return font;
}

const Faces& Shared() {
  // Never torn down: font faces may be in use by surfaces until the very end.
  static Faces* faces = [] {
    auto* f = new Faces;
    if (FT_Init_FreeType(&f->Library) != 0) {
      f->Library = nullptr;
      return f;
    }
    // The load order follows FaceKind (Regular, Bold, Symbols), which EmbeddedFace uses as the
    // index.
    f->Font[0] = LoadFace(f->Library, fonts::kTahoma, fonts::kTahomaSize);
    f->Font[1] = LoadFace(f->Library, fonts::kTahomaBold, fonts::kTahomaBoldSize);
    f->Font[2] = LoadFace(f->Library, fonts::kMarlett, fonts::kMarlettSize);
    return f;
  }();
  return *faces;
}

}  // namespace

const EmbeddedFont& EmbeddedFace(FaceKind kind) { return Shared().Font[static_cast<int>(kind)]; }

}  // namespace platform::ui::detail
