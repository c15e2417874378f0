#pragma once
// The newest child window of a host's X11 window (X11 builds only): what a
// format that must name the editor's own window to its host reports after
// the editor opened in that parent. 0 when there is none or no display.
// (Implemented by the X11 window system, x11/X11Windows.cpp.)

#include <cstdint>

namespace platform::ui {

uintptr_t LastChildWindow(uintptr_t parent);

}  // namespace platform::ui
