// Linux message boxes: zenity or kdialog when a display is set and one of
// them is installed; otherwise the fallback (the editor's own window) when it
// can show the box, else the text on stderr with the safe answer. Lines
// break at CR as well as at LF.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/MessageBox.h"
#include "platform/posix/Exec.h"

namespace platform {

MsgAnswer OsMessageBox(const std::string& caption, const std::string& text, MsgIcon icon, MsgButtons buttons) {
  const char* display = std::getenv("DISPLAY");
  const bool question = buttons != MB_BUTTONS_OK;
  const std::string lines = WithLineFeeds(text);
  if (display && *display) {
    int rc = -1;
    if (posix::OnPath("zenity")) {
      std::string kind = question                  ? "--question"
                         : icon == MB_ICON_ERROR   ? "--error"
                         : icon == MB_ICON_WARNING ? "--warning"
                                                   : "--info";
      rc = posix::Run({"zenity", kind, "--no-markup", "--title=" + caption, "--text=" + lines});
    } else if (posix::OnPath("kdialog")) {
      std::string kind = question                  ? "--yesno"
                         : icon == MB_ICON_ERROR   ? "--error"
                         : icon == MB_ICON_WARNING ? "--sorry"
                                                   : "--msgbox";
      rc = posix::Run({"kdialog", "--title", caption, kind, lines});
    }
    if (rc == 0) return question ? (buttons == MB_BUTTONS_YESNO ? MB_ANSWER_YES : MB_ANSWER_OK) : MB_ANSWER_OK;
    if (rc == 1) return SafeAnswer(buttons);
  }
  MsgAnswer answer = SafeAnswer(buttons);
  if (MessageBoxFallback* fallback = CurrentMessageBoxFallback();
      fallback && fallback->Show(caption, text, icon, buttons, answer))
    return answer;
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), lines.c_str());
  return SafeAnswer(buttons);
}

}  // namespace platform
