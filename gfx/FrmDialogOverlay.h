#pragma once
// Message boxes and file dialogs drawn with the toolkit inside a form, for
// systems whose OS has no dialog program of its own (Linux without zenity or
// kdialog). While a TInEditorDialogs lives, the message box and file dialog
// ports hand it their dialogs; it shows each as a modal overlay over its
// form (TFormDialogOverlay: the form dimmed behind a panel with the caption,
// the text with its line breaks, and the buttons; or a small file chooser:
// the folder, its program or bank files, a name field when saving) and runs
// the window system's modal loop until the user answers.
//
// Threads: dialogs are shown only on the thread that made the form; one
// asked for on another thread is declined, and the port falls back to its
// own (stderr, or a cancelled file dialog).

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "gfx/GraphicButton.h"
#include "gfx/GraphicCanvas.h"
#include "gfx/GraphicLabel.h"
#include "gfx/GraphicList.h"
#include "platform/FileDialogs.h"
#include "platform/MessageBox.h"

// The dialog's panel: a raised face with the caption on a darker strip.
class TDialogPanel : public TGraphicElement {
public:
  static constexpr int32_t kCaptionHeight = 20;
  explicit TDialogPanel(TComponent* owner);
  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& v);
  void PaintTo(TLinearBitmap& bitmap) override;
  const char* ClassName() const override { return "TDialogPanel"; }

private:
  std::string FCaption;
};

// A one-line text field: typed characters go to its end, Backspace takes
// the last one away.
class TGraphicEdit : public TGraphicElement {
public:
  explicit TGraphicEdit(TComponent* owner);
  const std::string& Text() const { return FText; }
  // The caret after the text (off: a field the user does not type into).
  bool ShowCaret = true;
  void SetText(const std::string& v);
  // A character typed (printable ones only, at most kMaxLength in all).
  void Type(char c);
  void Backspace();
  void PaintTo(TLinearBitmap& bitmap) override;
  const char* ClassName() const override { return "TGraphicEdit"; }
  static constexpr size_t kMaxLength = 200;

private:
  std::string FText;
};

class TFormDialogOverlay : public TVCLForm {
public:
  // Covers host (a form with a window) as a child window, hidden until
  // Present. Behind the panel: what host and its embedded forms (those
  // shown now) show, dimmed.
  TFormDialogOverlay(TVCLForm* host, const std::vector<TVCLForm*>& embedded);
  ~TFormDialogOverlay() override;

  // A message box: caption, text (lines break at CR and LF, and long lines
  // wrap), the buttons of the set.
  void SetupMessage(const std::string& caption, const std::string& text, platform::MsgButtons buttons);
  // A file chooser for the request: the request's folder (else the home
  // folder), its subfolders and the files of the filter's extension.
  void SetupFile(const platform::FileDialogRequest& request);
  // Shows the overlay above everything of its host and takes the keys.
  void Present();

  bool Answered() const { return FAnswered; }
  // The message box's answer; for a file dialog OK or Cancel.
  platform::MsgAnswer Answer() const { return FAnswer; }
  // The chosen file's full name (file dialogs answered OK).
  const std::string& FileName() const { return FFileName; }

  // The controls, where the user sees them.
  TGraphicCanvas* GraphicCanvas1 = nullptr;
  TDialogPanel* Panel = nullptr;
  std::vector<TGraphicLabel*> Lines;  // a message's lines
  TGraphicLabel* FolderLabel = nullptr;
  TGraphicEdit* ListWell = nullptr;  // the list's area, also where it has no rows
  TGraphicList* Files = nullptr;
  TGraphicLabel* NameCaption = nullptr;
  TGraphicEdit* NameField = nullptr;
  // The button that shows text (null: none).
  TGraphicButton* Button(const std::string& text) const;
  // The folder shown (with its trailing separator).
  const std::string& Folder() const { return FFolder; }
  const char* ClassName() const override { return "TFormDialogOverlay"; }

protected:
  bool FormMessage(TMessage& m) override;

private:
  TGraphicButton* AddButton(const std::string& text, int32_t left, int32_t top, platform::MsgAnswer answer);
  TGraphicLabel* AddLabel(const std::string& text, int32_t left, int32_t top, int32_t width);
  void Finish(platform::MsgAnswer answer);
  void ButtonClick(TObject* sender);
  void ShowFolder(const std::string& folder);
  void FileCommand(int32_t row);
  void Confirm();
  int32_t TextWidth(const std::string& text);

  TVCLForm* FHost;
  TGraphicContainer* FBackdrop = nullptr;
  std::vector<TGraphicButton*> FButtons;
  std::vector<platform::MsgAnswer> FAnswers;
  platform::MsgButtons FButtonSet = platform::MB_BUTTONS_OK;
  bool FFileMode = false;
  platform::FileDialogRequest FRequest;
  std::string FFolder, FExtension;
  std::vector<std::string> FEntries;  // the list's rows: "../", folders "name/", files
  bool FAnswered = false;
  platform::MsgAnswer FAnswer = platform::MB_ANSWER_CANCEL;
  std::string FFileName;
};

class TInEditorDialogs : public platform::MessageBoxFallback, public platform::FileDialogFallback {
public:
  // Shows the dialogs over host while this object lives (created and freed
  // on the host's thread); embedded: the forms shown inside host, to dim
  // behind the dialogs with it.
  explicit TInEditorDialogs(TVCLForm* host, std::vector<TVCLForm*> embedded = {});
  ~TInEditorDialogs() override;
  TInEditorDialogs(const TInEditorDialogs&) = delete;
  TInEditorDialogs& operator=(const TInEditorDialogs&) = delete;

  bool Show(const std::string& caption, const std::string& text, platform::MsgIcon icon, platform::MsgButtons buttons,
            platform::MsgAnswer& answer) override;
  bool Run(const platform::FileDialogRequest& request, std::string& fileName, bool& chosen) override;
  // The overlay on the screen now (the innermost one), or null.
  TFormDialogOverlay* Overlay() const { return FOpen.empty() ? nullptr : FOpen.back(); }
  TVCLForm* Host() const { return FHost; }
  bool OnItsThread() const { return std::this_thread::get_id() == FThread; }

private:
  TFormDialogOverlay* NewOverlay();  // null when its window cannot be made
  // Shows the overlay and runs the modal loop until it is answered or gone.
  void RunOverlay(TFormDialogOverlay* overlay);

  TVCLForm* FHost;
  std::vector<TVCLForm*> FEmbedded;
  std::thread::id FThread;
  std::vector<TFormDialogOverlay*> FOpen;
};
