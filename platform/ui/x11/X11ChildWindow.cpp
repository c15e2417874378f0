#include <X11/Xlib.h>

#include "platform/ui/ChildWindow.h"

namespace platform::ui {

uintptr_t LastChildWindow(uintptr_t parent) {
  if (!parent) return 0;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 0;
  // A dead parent is an X error: answered here, not by the process's handler.
  XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  Window root = 0, up = 0, *children = nullptr;
  unsigned count = 0;
  uintptr_t child = 0;
  if (XQueryTree(display, static_cast<Window>(parent), &root, &up, &children, &count) && count > 0)
    child = children[count - 1];  // the stacking order's top: the newest
  if (children) XFree(children);
  XSync(display, False);
  XSetErrorHandler(previous);
  XCloseDisplay(display);
  return child;
}

}  // namespace platform::ui
