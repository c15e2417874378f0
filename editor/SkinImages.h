#pragma once
// The skin pictures compiled into the library: JPEG files from
// editor/resources/skin, embedded at build time by resources/Skin.cmake.

#include <cstddef>
#include <cstdint>

// The JPEG bytes of the picture called name ("KnobGray", "KnobGrayAlpha",
// "Background", "HelpImage", "KnobModeImage"); false, leaving data and size
// alone, when there is none by that name.
bool SkinImage(const char* name, const uint8_t*& data, size_t& size);
