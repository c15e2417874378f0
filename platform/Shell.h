#pragma once
// Port: opening a document with the desktop's handler, without waiting for it.
// Win32: ShellExecuteA "open", maximised. Linux: xdg-open, started and left to run.
// Tests install a recording backend with SetDocumentOpener.

#include <string>

namespace platform {

class DocumentOpener {
public:
  virtual ~DocumentOpener() = default;
  virtual bool Open(const std::string& path) = 0;
};

// False when the handler could not be started; nothing is reported.
bool OpenDocument(const std::string& path);
DocumentOpener* SetDocumentOpener(DocumentOpener* opener);

}  // namespace platform
