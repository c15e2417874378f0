/*
 * Opens a path with the desktop's default application through xdg-open, without waiting.
 */
#include "platform/Shell.h"
#include "platform/posix/Exec.h"

namespace platform {

bool OsOpenDocument(const std::string& path) {
  if (!posix::OnPath("xdg-open")) return false;
  return posix::Start({"xdg-open", path});
}

}  // namespace platform
