// The Linux message box and file dialog ports where the desktop has neither
// zenity nor kdialog: the fallback (the editor's own dialogs) when one is
// installed and takes the dialog, else stderr with the text's line breaks
// (CR as well as LF) and the safe answer, or a cancelled file dialog.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/FileDialogs.h"
#include "platform/MessageBox.h"

namespace {

// Each case pairs an input with its expected output: a lone CR becomes LF, CR LF collapses to one
// LF, but LF followed by CR counts as two breaks, so "a\n\rb" gives "a\n\nb"; text without CR and
// the empty string come back unchanged.
TEST(DialogPort, LineBreaksAreCrLfOrCrLfTurnedIntoLf) {
  const struct {
    const char* In;
    const char* Out;
  } cases[] = {{"a\rb", "a\nb"}, {"a\r\nb", "a\nb"}, {"a\n\rb", "a\n\nb"},
               {"a\r", "a\n"},   {"a\r\r", "a\n\n"}, {"no break", "no break"},
               {"", ""}};
  // The input is streamed after the assertion so that a failure names the case that broke.
  for (const auto& c : cases) EXPECT_EQ(platform::WithLineFeeds(c.In), c.Out) << c.In;
}

#if !defined(_WIN32)
// No dialog program on PATH, no box log.
class NoDesktopDialogs : public ::testing::Test {
protected:
  // PATH and the message log variable are saved first so that TearDown can put them back; PATH
  // then names only an empty temporary directory, so no dialog program can be found through it.
  void SetUp() override {
    if (const char* path = std::getenv("PATH")) FPath = path;
    const std::filesystem::path empty = std::filesystem::path(::testing::TempDir()) / "no-dialog-programs";
    std::filesystem::create_directories(empty);
    setenv("PATH", empty.c_str(), 1);
    // The log variable is removed for the test; TearDown sets it again only if it held a non-empty
    // value before.
    if (const char* log = std::getenv("KESTRUNE_MESSAGE_LOG")) FLog = log;
    unsetenv("KESTRUNE_MESSAGE_LOG");
  }
  void TearDown() override {
    setenv("PATH", FPath.c_str(), 1);
    if (!FLog.empty()) setenv("KESTRUNE_MESSAGE_LOG", FLog.c_str(), 1);
    // Both fallbacks are cleared here so that a ScriptedFallback from a finished test, already
    // destroyed, is never reached by a later test.
    platform::SetMessageBoxFallback(nullptr);
    platform::SetFileDialogFallback(nullptr);
  }
  std::string FPath, FLog;
};

// One object serves as both fallbacks. Takes decides whether it accepts each dialog, and Show
// keeps the text it received so a test can check that the text arrived unaltered.
class ScriptedFallback : public platform::MessageBoxFallback, public platform::FileDialogFallback {
public:
  bool Takes = true;
  std::string Text;
  bool Show(const std::string&, const std::string& text, platform::MsgIcon, platform::MsgButtons,
            platform::MsgAnswer& answer) override {
    Text = text;
    if (Takes) answer = platform::MB_ANSWER_YES;
    return Takes;
  }
  bool Run(const platform::FileDialogRequest&, std::string& fileName, bool& chosen) override {
    if (!Takes) return false;
    fileName = "/chosen/file.fxp";
    chosen = true;
    return true;
  }
};

TEST_F(NoDesktopDialogs, WithoutAnEditorTheTextGoesToStderrWithItsLineBreaksAndTheSafeAnswer) {
  // In both rounds, with no fallback and with one that declines, the box must go to stderr as
  // "title: text" with CR turned into LF and a newline at the end, and the yes/no box must answer
  // No.
  for (bool declining : {false, true}) {
    ScriptedFallback fallback;
    fallback.Takes = false;
    if (declining) platform::SetMessageBoxFallback(&fallback);
    testing::internal::CaptureStderr();
    const platform::MsgAnswer a = platform::ShowMessageBox("Entering knob mode", "may destroy the original\renvelope",
                                                           platform::MB_ICON_WARNING, platform::MB_BUTTONS_YESNO);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Entering knob mode: may destroy the original\nenvelope\n");
    EXPECT_EQ(a, platform::MB_ANSWER_NO);
    std::string file;
    // No file dialog fallback is installed in either round, so the dialog reports that nothing was
    // chosen.
    EXPECT_FALSE(platform::RunFileDialog({false, "Select which preset to load", "", "fxp", ""}, file));
  }
}

TEST_F(NoDesktopDialogs, WithAnEditorItsDialogsAnswer) {
  ScriptedFallback fallback;
  platform::SetMessageBoxFallback(&fallback);
  platform::SetFileDialogFallback(&fallback);
  testing::internal::CaptureStderr();
  EXPECT_EQ(
      platform::ShowMessageBox("Entering knob mode", "a\rb", platform::MB_ICON_WARNING, platform::MB_BUTTONS_YESNO),
      platform::MB_ANSWER_YES);
  // When the fallback takes the box, nothing reaches stderr and the text keeps its CR, so
  // line-break conversion happens only on the stderr path.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(fallback.Text, "a\rb");
  std::string file;
  EXPECT_TRUE(platform::RunFileDialog({false, "Select which preset to load", "", "fxp", ""}, file));
  EXPECT_EQ(file, "/chosen/file.fxp");
}
#endif

}  // namespace
