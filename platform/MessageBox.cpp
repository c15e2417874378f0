/*
 * Routes message boxes: an installed backend takes every box; otherwise, when KESTRUNE_MESSAGE_LOG
 * names a file, the box is appended there and gets the safe answer; otherwise the OS part shows
 * it. Backend and fallback live in atomic pointers whose setters return the previous one.
 */
#include "platform/MessageBox.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace platform {

MsgAnswer OsMessageBox(const std::string& caption, const std::string& text, MsgIcon icon, MsgButtons buttons);

static std::atomic<MessageBoxBackend*> gBackend{nullptr};
static std::atomic<MessageBoxFallback*> gFallback{nullptr};

MessageBoxFallback* SetMessageBoxFallback(MessageBoxFallback* fallback) { return gFallback.exchange(fallback); }
MessageBoxFallback* CurrentMessageBoxFallback() { return gFallback.load(); }

std::string WithLineFeeds(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // A CR followed by LF is dropped and the LF is copied on the next turn; a lone CR becomes LF,
    // so "a\r\nb\rc" gives "a\nb\nc".
    if (text[i] != '\r') {
      out += text[i];
    } else if (i + 1 >= text.size() || text[i + 1] != '\n') {
      out += '\n';
    }
  }
  return out;
}

MsgAnswer SafeAnswer(MsgButtons buttons) {
  switch (buttons) {
    case MB_BUTTONS_OKCANCEL: return MB_ANSWER_CANCEL;
    case MB_BUTTONS_YESNO: return MB_ANSWER_NO;
    default: return MB_ANSWER_OK;
  }
}

MessageBoxBackend* SetMessageBoxBackend(MessageBoxBackend* backend) { return gBackend.exchange(backend); }

MsgAnswer ShowMessageBox(const std::string& caption, const std::string& text, MsgIcon icon, MsgButtons buttons) {
  if (MessageBoxBackend* b = gBackend.load()) return b->Show(caption, text, icon, buttons);
  if (const char* log = std::getenv("KESTRUNE_MESSAGE_LOG"); log && *log) {
    // A log file that cannot be opened is skipped silently, and the box still gets the safe answer
    // without reaching the OS.
    if (FILE* f = std::fopen(log, "ab")) {
      std::fprintf(f, "[%s] %s\n", caption.c_str(), text.c_str());
      std::fclose(f);
    }
    return SafeAnswer(buttons);
  }
  return OsMessageBox(caption, text, icon, buttons);
}

}  // namespace platform
