/*
 * Opens a file with the shell's "open" verb in a maximized window.
 */
#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include "platform/Shell.h"

namespace platform {

bool OsOpenDocument(const std::string& path) {
  HINSTANCE r = ShellExecuteA(nullptr, "open", path.c_str(), nullptr, "", SW_SHOWMAXIMIZED);
  // ShellExecute returns a value above 32 on success and an error code otherwise.
  return reinterpret_cast<INT_PTR>(r) > 32;
}

}  // namespace platform
