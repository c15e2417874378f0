/*
 * Opens a document through an installed opener when one is set, else through the OS part; an empty
 * path is refused before either is asked.
 */
#include "platform/Shell.h"

#include <atomic>

namespace platform {

bool OsOpenDocument(const std::string& path);

static std::atomic<DocumentOpener*> gOpener{nullptr};

DocumentOpener* SetDocumentOpener(DocumentOpener* opener) { return gOpener.exchange(opener); }

bool OpenDocument(const std::string& path) {
  if (path.empty()) return false;
  if (DocumentOpener* o = gOpener.load()) return o->Open(path);
  return OsOpenDocument(path);
}

}  // namespace platform
