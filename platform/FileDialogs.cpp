/*
 * Routes file dialogs: an installed backend, when one is set, answers every request, and otherwise
 * the OS part does. The backend and the fallback sit in atomic pointers that any thread may swap,
 * and each setter returns the pointer it replaced.
 */
#include "platform/FileDialogs.h"

#include <atomic>

namespace platform {

bool OsFileDialog(const FileDialogRequest& request, std::string& fileName);

static std::atomic<FileDialogBackend*> gBackend{nullptr};
static std::atomic<FileDialogFallback*> gFallback{nullptr};

FileDialogFallback* SetFileDialogFallback(FileDialogFallback* fallback) { return gFallback.exchange(fallback); }
FileDialogFallback* CurrentFileDialogFallback() { return gFallback.load(); }

FileDialogBackend* SetFileDialogBackend(FileDialogBackend* backend) { return gBackend.exchange(backend); }

bool RunFileDialog(const FileDialogRequest& request, std::string& fileName) {
  // The backend pointer is loaded once, so a swap during the call does not affect this request.
  if (FileDialogBackend* b = gBackend.load()) return b->Run(request, fileName);
  return OsFileDialog(request, fileName);
}

char PathSeparator() {
#if defined(_WIN32)
  return '\\';
#else
  return '/';
#endif
}

}  // namespace platform
