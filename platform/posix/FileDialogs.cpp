// Linux file dialogs through zenity or kdialog (the chosen name comes back
// on the program's standard output); without either, the fallback's.
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/FileDialogs.h"
#include "platform/posix/Exec.h"

namespace platform {

namespace {

// Succeeds only when a fallback is registered, it ran, and the user picked a file, so a cancel and
// a missing fallback both return false.
bool FallbackDialog(const FileDialogRequest& request, std::string& fileName) {
  bool chosen = false;
  FileDialogFallback* fallback = CurrentFileDialogFallback();
  return fallback && fallback->Run(request, fileName, chosen) && chosen;
}

}  // namespace

bool OsFileDialog(const FileDialogRequest& request, std::string& fileName) {
  const char* display = std::getenv("DISPLAY");
  // An empty DISPLAY counts as no display.
  if (!display || !*display || !(posix::OnPath("zenity") || posix::OnPath("kdialog")))
    return FallbackDialog(request, fileName);
  // "Description (*.ext)|*.ext" -> description and pattern.
  std::string desc = request.Filter, pattern = "*";
  // "Text (*.txt)|*.txt" splits into "Text (*.txt)" and "*.txt". Without a '|' the whole filter is
  // the description and the pattern is "*".
  if (size_t bar = request.Filter.find('|'); bar != std::string::npos) {
    desc = request.Filter.substr(0, bar);
    pattern = request.Filter.substr(bar + 1);
  }
  std::string start = request.InitialDir.empty() ? std::string() : request.InitialDir;
  std::string chosen;
  bool ok = false;
  // When both programs are installed, zenity is used.
  if (posix::OnPath("zenity")) {
    std::vector<std::string> args = {"zenity", "--file-selection", "--title=" + request.Title,
                                     "--file-filter=" + desc + " | " + pattern};
    if (request.Save) {
      args.push_back("--save");
      args.push_back("--confirm-overwrite");
    }
    if (!start.empty()) args.push_back("--filename=" + start);
    ok = posix::Capture(args, chosen);
  } else if (posix::OnPath("kdialog")) {
    // kdialog takes the start folder as a positional argument ("." when none) and the filter as
    // "pattern|description".
    ok = posix::Capture({"kdialog", "--title", request.Title, request.Save ? "--getsavefilename" : "--getopenfilename",
                         start.empty() ? "." : start, pattern + "|" + desc},
                        chosen);
  }
  // A cancel, an exit status other than 0 or empty output leaves fileName as it was.
  if (!ok) return false;
  // The extension is added only when the last path component has no dot. With DefaultExt "txt",
  // "/home/a.b/notes" becomes "/home/a.b/notes.txt" and "/home/x/notes.md" stays as it is. A name
  // without '/' makes find_last_of return npos, and npos + 1 wraps to 0, so the whole name is
  // searched.
  if (request.Save && !request.DefaultExt.empty() &&
      chosen.find('.', chosen.find_last_of('/') + 1) == std::string::npos)
    chosen += "." + request.DefaultExt;
  fileName = chosen;
  return true;
}

}  // namespace platform
