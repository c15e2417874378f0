/*
 * Shows message boxes and a file chooser inside an editor's own window instead of as separate
 * system dialogs. Each TInEditorDialogs registers itself in a global list, and while any are
 * registered one router is installed as the platform's message-box and file-dialog fallback; the
 * router passes each request to the dialogs of the calling thread's editor. For a request,
 * NewOverlay builds a TFormDialogOverlay over a dimmed snapshot of the host, SetupMessage or
 * SetupFile lays out its panel, labels, list and buttons, and RunOverlay spins a modal loop until
 * the overlay records an answer or its window is gone. The caller then reads the answer and
 * deletes the overlay.
 */
#include "gfx/FrmDialogOverlay.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>

#include "gfx/ButtonFace.h"

using platform::MsgAnswer;

namespace {

constexpr uint32_t kFace = 0x00A1B9C4;        // the editor's button colour (0x00BBGGRR)
constexpr uint32_t kBackground = 0x00202020;  // behind the panel when the host shows nothing yet
constexpr int32_t kMargin = 12, kButtonW = 64, kButtonH = 18, kGap = 8;
// The file list shows kListRows rows of kRowH pixels; labels are also kRowH high.
constexpr int32_t kListRows = 12, kRowH = 16;

// The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// std::sort is not stable, so names that differ only in case end up in an unspecified order.
bool LessNoCase(const std::string& a, const std::string& b) { return Lower(a) < Lower(b); }

// The folder's parent ("/a/b/" -> "/a/"); the root stays.
std::string ParentOf(const std::string& folder) {
  if (folder.size() <= 1) return folder;
  // The search starts before the trailing separator: "/a/b/" (size 5) searches from index 3, finds
  // '/' at 2 and gives "/a/"; "/a/" gives "/"; a name with no earlier '/' comes back unchanged.
  const size_t cut = folder.find_last_of('/', folder.size() - 2);
  return cut == std::string::npos ? folder : folder.substr(0, cut + 1);
}

bool IsFolder(const std::string& path) {
  // With the error_code overload, a missing or unreadable path gives false instead of throwing.
  std::error_code ec;
  return !path.empty() && std::filesystem::is_directory(path, ec);
}

std::string WithSeparator(std::string folder) {
  // An empty folder becomes "/".
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

// ---------------------------------------------------------------- panel and field

TDialogPanel::TDialogPanel(TComponent* owner) : TGraphicElement(owner) { SetOpaque(true); }

void TDialogPanel::SetCaption(const std::string& v) {
  if (v == FCaption) return;
  FCaption = v;
  Redraw();
}

// The panel is a raised face with a strip at 0.55 of the face colour across its top kCaptionHeight
// pixels, and the white caption is centred vertically in that strip.
void TDialogPanel::PaintTo(TLinearBitmap& bitmap) {
  platform::ui::Surface* s = bitmap.Canvas();
  if (!s || Width() <= 0 || Height() <= 0) return;
  DrawButtonFace(bitmap, 0, 0, Width(), Height(), Color(), false, true, std::string(), taLeftJustify, 0, Font());
  const uint32_t strip = ScaleColor(0.55, Color());
  s->SetBrush(strip, platform::ui::BrushStyle::Solid);
  s->FillRect(2, 2, Width() - 2, kCaptionHeight);
  s->SetFont({Font().Name, Font().Height, Font().Bold});
  const platform::ui::Point ext = s->TextExtent(FCaption);
  s->SetTextColor(0x00FFFFFF);
  s->TextOut(kMargin, 2 + (kCaptionHeight - 2 - ext.Y) / 2, FCaption);
}

TGraphicEdit::TGraphicEdit(TComponent* owner) : TGraphicElement(owner) { SetOpaque(true); }

void TGraphicEdit::SetText(const std::string& v) {
  if (v == FText) return;
  // The equality test uses the untruncated value, so an over-long string that truncates to the
  // current text still redraws.
  FText = v.substr(0, kMaxLength);
  Redraw();
}

void TGraphicEdit::Type(char c) {
  const auto u = static_cast<unsigned char>(c);
  // Control characters and DEL are dropped, as is anything past kMaxLength.
  if (u < 32 || u == 127 || FText.size() >= kMaxLength) return;
  FText += c;
  Redraw();
}

void TGraphicEdit::Backspace() {
  if (FText.empty()) return;
  FText.pop_back();
  Redraw();
}

void TGraphicEdit::PaintTo(TLinearBitmap& bitmap) {
  platform::ui::Surface* s = bitmap.Canvas();
  if (!s || Width() <= 0 || Height() <= 0) return;
  s->SetBrush(0x00FFFFFF, platform::ui::BrushStyle::Solid);
  s->FillRect(0, 0, Width(), Height());
  s->SetBrush(0x00404040, platform::ui::BrushStyle::Solid);
  s->FrameRect(0, 0, Width(), Height());
  s->SetFont({Font().Name, Font().Height, Font().Bold});
  // With no text, "A" is measured only to get a line height for centring.
  const platform::ui::Point ext = s->TextExtent(FText.empty() ? std::string("A") : FText);
  // The end of a long name stays in view, where the typing happens.
  const int32_t room = Width() - 8, x = std::min(4, room - (FText.empty() ? 0 : ext.X) + 4);
  const int32_t y = (Height() - ext.Y) / 2;
  s->SetTextColor(0x00000000);
  if (!FText.empty()) s->TextOut(x, y, FText);
  if (!ShowCaret) return;
  // The caret is a 1-pixel bar just past the text's end, inset 3 pixels top and bottom.
  const int32_t caret = x + (FText.empty() ? 0 : ext.X) + 1;
  s->SetBrush(0x00000000, platform::ui::BrushStyle::Solid);
  s->FillRect(caret, 3, caret + 1, Height() - 3);
}

// ---------------------------------------------------------------- the overlay

TFormDialogOverlay::TFormDialogOverlay(TVCLForm* host, const std::vector<TVCLForm*>& embedded)
    : TVCLForm(nullptr), FHost(host) {
  // The overlay covers the whole host and stays hidden until Present.
  NoClickFocus = true;
  SetOpaque(true);
  SetVisible(false);
  SetBounds(0, 0, host->Width(), host->Height());
  SetFont(host->Font());

  // Behind the panel: what the host shows now (its canvas and its shown
  // embedded forms), dimmed.
  FBackdrop = new TGraphicContainer(this);
  const int32_t w = Width(), h = Height();
  // Pixels that no canvas covers keep kBackground.
  std::vector<uint32_t> px(static_cast<size_t>(w) * static_cast<size_t>(h), kBackground);
  auto lay = [&](TGraphicCanvas* c, int32_t left, int32_t top) {
    if (!c) return;
    c->RenderPending();  // a popup just closed must not show behind the dialog
    if (!c->Bitmap().Bits()) return;
    const TLinearBitmap& b = c->Bitmap();
    for (int32_t y = 0; y < b.Height(); ++y)
      for (int32_t x = 0; x < b.Width(); ++x) {
        // Each source pixel is offset by its form's and canvas's position, and pixels falling
        // outside the overlay are clipped.
        const int32_t tx = left + c->Left() + x, ty = top + c->Top() + y;
        if (tx < 0 || ty < 0 || tx >= w || ty >= h) continue;
        const uint32_t p = b.Bits()[static_cast<size_t>(y) * static_cast<size_t>(b.Width()) + static_cast<size_t>(x)];
        px[static_cast<size_t>(ty) * static_cast<size_t>(w) + static_cast<size_t>(tx)] =
            ((p >> 2) & 0x003F3F3F) + ((p >> 3) & 0x001F1F1F);  // 3/8 of each channel
      }
  };
  // The host's canvas goes down first, then each visible embedded form on top at its own offset;
  // hidden or null children are skipped.
  lay(host->FirstCanvas(), 0, 0);
  for (TVCLForm* child : embedded)
    if (child && child->Visible()) lay(child->FirstCanvas(), child->Left(), child->Top());
  TPicture picture;
  picture.Assign(w, h, px.data());
  FBackdrop->SetPicture(picture);

  GraphicCanvas1 = new TGraphicCanvas(this);
  GraphicCanvas1->SetName("GraphicCanvas1");
  GraphicCanvas1->SetParent(this);
  GraphicCanvas1->SetBounds(0, 0, w, h);
  GraphicCanvas1->SetColor(kBackground);
  GraphicCanvas1->SetContainer(FBackdrop);
  GraphicCanvas1->SetRefreshInterval(45);

  Panel = new TDialogPanel(this);
  Panel->SetParent(this);
  Panel->SetGfxCanvas(GraphicCanvas1);
  Panel->SetColor(kFace);
  // NewOverlay catches this and returns null, and the request then reports itself unhandled.
  if (!CreateWindowIn(host->Handle())) throw Exception("The dialog's window could not be created");
}

TFormDialogOverlay::~TFormDialogOverlay() = default;

int32_t TFormDialogOverlay::TextWidth(const std::string& text) {
  platform::ui::Surface* s = GraphicCanvas1->Bitmap().Canvas();
  // Without a drawing surface, widths are estimated at 7 pixels per character.
  if (!s) return static_cast<int32_t>(text.size()) * 7;
  s->SetFont({Font().Name, Font().Height, Font().Bold});
  return s->TextExtent(text).X;
}

TGraphicLabel* TFormDialogOverlay::AddLabel(const std::string& text, int32_t left, int32_t top, int32_t width) {
  auto* l = new TGraphicLabel(this);
  l->SetParent(this);
  l->SetBounds(left, top, width, kRowH);
  l->SetGfxCanvas(GraphicCanvas1);
  l->SetCaption(text);
  return l;
}

TGraphicButton* TFormDialogOverlay::AddButton(const std::string& text, int32_t left, int32_t top, MsgAnswer answer) {
  auto* b = new TGraphicButton(this);
  b->SetParent(this);
  b->SetBounds(left, top, kButtonW, kButtonH);
  b->SetGfxCanvas(GraphicCanvas1);
  b->SetColor(kFace);
  b->SetAlignment(taCenter);
  TStringList values;
  values.Add(text);
  b->SetValues(values);
  // FButtons and FAnswers grow together, so index i of one matches index i of the other in
  // ButtonClick.
  b->OnAltClick = TNotifyEvent::Bind(this, &TFormDialogOverlay::ButtonClick);
  FButtons.push_back(b);
  FAnswers.push_back(answer);
  return b;
}

// Matches on a button's first value, which AddButton sets to its label; gives null when none
// matches.
TGraphicButton* TFormDialogOverlay::Button(const std::string& text) const {
  for (TGraphicButton* b : FButtons)
    if (b->Values().Count() > 0 && b->Values().Strings(0) == text) return b;
  return nullptr;
}

void TFormDialogOverlay::SetupMessage(const std::string& caption, const std::string& text,
                                      platform::MsgButtons buttons) {
  FButtonSet = buttons;
  // The wrap width leaves 20 pixels on each side of the panel plus its margins.
  const int32_t widest = Width() - 40 - 2 * kMargin;
  // The text's own lines, each wrapped at spaces where it is wider than the panel can be.
  std::vector<std::string> lines;
  const std::string all = platform::WithLineFeeds(text);
  size_t start = 0;
  // Each line of the text is split at '\n', then at single spaces. A word too wide for the panel
  // on its own still gets its own unbroken line, and an empty line becomes a blank row.
  for (;;) {
    const size_t end = all.find('\n', start);
    const std::string line = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string current;
    size_t pos = 0;
    while (pos <= line.size()) {
      const size_t space = line.find(' ', pos);
      const std::string word = line.substr(pos, space == std::string::npos ? std::string::npos : space - pos);
      const std::string tried = current.empty() ? word : current + " " + word;
      if (!current.empty() && TextWidth(tried) > widest) {
        lines.push_back(current);
        current = word;
      } else {
        current = tried;
      }
      if (space == std::string::npos) break;
      pos = space + 1;
    }
    lines.push_back(current);
    if (end == std::string::npos) break;
    start = end + 1;
  }

  std::vector<std::pair<std::string, MsgAnswer>> set;
  // The first entry is what Return answers; any button set other than Yes/No and OK/Cancel gets a
  // single OK.
  switch (buttons) {
    case platform::MB_BUTTONS_YESNO: set = {{"Yes", platform::MB_ANSWER_YES}, {"No", platform::MB_ANSWER_NO}}; break;
    case platform::MB_BUTTONS_OKCANCEL:
      set = {{"OK", platform::MB_ANSWER_OK}, {"Cancel", platform::MB_ANSWER_CANCEL}};
      break;
    default: set = {{"OK", platform::MB_ANSWER_OK}}; break;
  }
  // For two buttons the row is 2 * 64 + 8 = 136 pixels wide.
  const int32_t row = static_cast<int32_t>(set.size()) * kButtonW + static_cast<int32_t>(set.size() - 1) * kGap;
  int32_t textW = TextWidth(caption) + kMargin;
  for (const std::string& l : lines) textW = std::max(textW, TextWidth(l));
  // The panel width is the wider of the text (the caption plus a margin counts too) and the button
  // row, plus margins, held between 220 and Width() - 20. Text 300 wide gives 324.
  const int32_t pw = std::clamp(std::max(textW, row) + 2 * kMargin, 220, Width() - 20);
  // Stacked from the top: the caption strip, a margin, one row per line, a margin, the button row
  // and a last margin.
  const int32_t ph = TDialogPanel::kCaptionHeight + kMargin + static_cast<int32_t>(lines.size()) * kRowH + kMargin +
                     kButtonH + kMargin;
  const int32_t px = (Width() - pw) / 2, py = (Height() - ph) / 2;
  Panel->SetBounds(px, py, pw, ph);
  Panel->SetCaption(caption);
  int32_t y = py + TDialogPanel::kCaptionHeight + kMargin;
  for (const std::string& l : lines) {
    Lines.push_back(AddLabel(l, px + kMargin, y, pw - 2 * kMargin));
    y += kRowH;
  }
  // The button row is centred in the panel.
  int32_t x = px + (pw - row) / 2;
  for (const auto& [label, answer] : set) {
    AddButton(label, x, py + ph - kMargin - kButtonH, answer);
    x += kButtonW + kGap;
  }
}

void TFormDialogOverlay::SetupFile(const platform::FileDialogRequest& request) {
  FFileMode = true;
  FRequest = request;
  const size_t bar = request.Filter.find('|');
  const std::string pattern = bar == std::string::npos ? std::string() : request.Filter.substr(bar + 1);
  // Only a pattern that starts with "*." sets the extension: "Banks|*.FXB" gives ".fxb". Otherwise
  // the default extension is used, lower-cased, with a dot added.
  FExtension = pattern.rfind("*.", 0) == 0 ? Lower(pattern.substr(1)) : "." + Lower(request.DefaultExt);

  // The panel is at most 420 pixels wide, and height is fixed by the rows below.
  const int32_t pw = std::min(Width() - 40, 420);
  const int32_t ph = TDialogPanel::kCaptionHeight + kMargin + kRowH + 4 + (kListRows + 2) * kRowH + 8 + kButtonH + 8 +
                     kButtonH + kMargin;
  const int32_t px = (Width() - pw) / 2, py = (Height() - ph) / 2;
  Panel->SetBounds(px, py, pw, ph);
  Panel->SetCaption(request.Title);
  int32_t y = py + TDialogPanel::kCaptionHeight + kMargin;
  FolderLabel = AddLabel("", px + kMargin, y, pw - 2 * kMargin);
  FolderLabel->SetIsFilePath(true);
  y += kRowH + 4;
  // A caret-less edit drawn one pixel larger all round serves only as the white, framed well
  // behind the list.
  ListWell = new TGraphicEdit(this);
  ListWell->SetParent(this);
  ListWell->SetBounds(px + kMargin - 1, y - 1, pw - 2 * kMargin + 2, (kListRows + 2) * kRowH + 2);
  ListWell->SetGfxCanvas(GraphicCanvas1);
  ListWell->ShowCaret = false;
  Files = new TGraphicList(this);
  Files->SetParent(this);
  Files->SetDirDown(true);
  Files->SetBounds(px + kMargin, y, pw - 2 * kMargin, 0);
  Files->SetItemHeight(kRowH);
  Files->SetShowItemCount(kListRows);
  Files->SetBorder(4);
  Files->SetColor(0x00E8EEF0);
  Files->SetGfxCanvas(GraphicCanvas1);
  Files->SetCommandCallback(TOnListCommand::Bind(this, &TFormDialogOverlay::FileCommand));
  y += (kListRows + 2) * kRowH + 8;
  NameCaption = AddLabel(request.Save ? "File name:" : "File:", px + kMargin, y + 1, 72);
  NameField = new TGraphicEdit(this);
  NameField->SetParent(this);
  NameField->SetBounds(px + kMargin + 76, y, pw - 2 * kMargin - 76, kButtonH);
  NameField->SetGfxCanvas(GraphicCanvas1);
  // Only a save dialog shows a caret and takes typing; an open dialog fills the name from the
  // list.
  NameField->ShowCaret = request.Save;
  y += kButtonH + 8;
  // Cancel sits at the right and the OK-type button to its left.
  AddButton("Cancel", px + pw - kMargin - kButtonW, y, platform::MB_ANSWER_CANCEL);
  AddButton(request.Save ? "Save" : "Open", px + pw - kMargin - 2 * kButtonW - kGap, y, platform::MB_ANSWER_OK);

  std::string folder = request.InitialDir;
  // Backslashes become '/'. A missing folder falls back to $HOME, then to the root.
  for (char& c : folder)
    if (c == '\\') c = '/';
  if (!IsFolder(folder)) {
    const char* home = std::getenv("HOME");
    folder = home && IsFolder(home) ? home : "/";
  }
  ShowFolder(WithSeparator(folder));
}

void TFormDialogOverlay::ShowFolder(const std::string& folder) {
  FFolder = folder;
  // Without its trailing separator, so a shortened path keeps the folder's own name.
  FolderLabel->SetCaption(folder.size() > 1 ? folder.substr(0, folder.size() - 1) : folder);
  std::vector<std::string> folders, files;
  std::error_code ec;
  // Iterating with an error_code means a listing error ends the loop with whatever was gathered,
  // instead of throwing.
  for (std::filesystem::directory_iterator it(folder, std::filesystem::directory_options::skip_permission_denied, ec),
       end;
       !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Names starting with '.' are hidden.
    if (name.empty() || name[0] == '.') continue;
    std::error_code kind;
    if (it->is_directory(kind)) {
      // The trailing '/' is what FileCommand uses to tell folders from files.
      folders.push_back(name + "/");
    } else if (Lower(it->path().extension().string()) == FExtension) {
      files.push_back(name);
    }
  }
  std::sort(folders.begin(), folders.end(), LessNoCase);
  std::sort(files.begin(), files.end(), LessNoCase);
  FEntries.clear();
  // The order is "../" (except at the root), then folders, then files, each sorted without regard
  // to case. Each item's object is its index in FEntries.
  if (folder != "/") FEntries.push_back("../");
  FEntries.insert(FEntries.end(), folders.begin(), folders.end());
  FEntries.insert(FEntries.end(), files.begin(), files.end());
  TStringList items;
  for (size_t i = 0; i < FEntries.size(); ++i) items.AddObject(FEntries[i], static_cast<intptr_t>(i));
  Files->SetItems(items);
  Files->SetItemIndex(-1);
}

void TFormDialogOverlay::FileCommand(int32_t row) {
  // Rows outside FEntries are ignored.
  if (row < 0 || row >= static_cast<int32_t>(FEntries.size())) return;
  const std::string entry = FEntries[static_cast<size_t>(row)];
  if (entry == "../") {
    ShowFolder(ParentOf(FFolder));
  } else if (entry.back() == '/') {
    ShowFolder(FFolder + entry);
  } else if (!FRequest.Save && NameField->Text() == entry) {
    Confirm();  // a second press on the chosen file opens it
  } else {
    NameField->SetText(entry);
  }
}

void TFormDialogOverlay::Confirm() {
  std::string name = NameField->Text();
  // An empty name keeps the dialog open.
  if (name.empty()) return;
  // When saving, the default extension is added only if the name has no dot at all.
  if (FRequest.Save && !FRequest.DefaultExt.empty() && name.find('.') == std::string::npos)
    name += "." + FRequest.DefaultExt;
  const std::string path = FFolder + name;
  std::error_code ec;
  const bool exists = std::filesystem::exists(path, ec);
  // An open dialog accepts only an existing path; a save over an existing file must be confirmed
  // with Yes.
  if (!FRequest.Save && !exists) return;
  if (FRequest.Save && exists &&
      platform::ShowMessageBox(FRequest.Title, name + " already exists.\nDo you want to replace it?",
                               platform::MB_ICON_WARNING, platform::MB_BUTTONS_YESNO) != platform::MB_ANSWER_YES)
    return;
  FFileName = path;
  Finish(platform::MB_ANSWER_OK);
}

// Only records the answer; the loop in RunOverlay sees Answered() and returns.
void TFormDialogOverlay::Finish(MsgAnswer answer) {
  FAnswered = true;
  FAnswer = answer;
}

void TFormDialogOverlay::ButtonClick(TObject* sender) {
  for (size_t i = 0; i < FButtons.size(); ++i) {
    if (FButtons[i] != sender) continue;
    // In file mode the OK button goes through Confirm, which may decline and leave the dialog
    // open; Cancel answers at once.
    if (FFileMode && FAnswers[i] == platform::MB_ANSWER_OK)
      Confirm();
    else
      Finish(FAnswers[i]);
    return;
  }
}

void TFormDialogOverlay::Present() {
  Show();
  SetFocus();
}

bool TFormDialogOverlay::FormMessage(TMessage& m) {
  namespace msg = platform::ui::msg;
  namespace vk = platform::ui::vk;
  // Every key-down is consumed. Return answers the first button, and Escape gives Cancel for files
  // or SafeAnswer for the button set.
  if (m.Msg == msg::KeyDown) {
    switch (m.WParam) {
      case vk::Return:
        if (FFileMode)
          Confirm();
        else
          Finish(FAnswers.front());
        break;
      case vk::Escape: Finish(FFileMode ? platform::MB_ANSWER_CANCEL : platform::SafeAnswer(FButtonSet)); break;
      case vk::Back:
        if (FFileMode && FRequest.Save) NameField->Backspace();
        break;
      default: break;
    }
    m.Result = 0;
    return true;
  }
  if (m.Msg == msg::Char) {
    const char c = static_cast<char>(m.WParam);
    // Typing reaches the name only when saving, and separators are refused so the name cannot
    // leave the shown folder.
    if (FFileMode && FRequest.Save && c != '/' && c != '\\') NameField->Type(c);
    m.Result = 0;
    return true;
  }
  // Messages other than key-down and char are passed on unhandled.
  return false;
}

// ---------------------------------------------------------------- the ports' fallback

namespace {

// Guards gHosts, which lists every live TInEditorDialogs.
std::mutex gHostsLock;
std::vector<TInEditorDialogs*> gHosts;

// The dialogs of the calling thread's editor: the one whose window the
// application uses for its dialogs, else the one opened last.
TInEditorDialogs* PickHost() {
  std::lock_guard<std::mutex> guard(gHostsLock);
  TInEditorDialogs* last = nullptr;
  for (TInEditorDialogs* d : gHosts) {
    // Only dialogs created on the calling thread qualify; with none, the result is null.
    if (!d->OnItsThread()) continue;
    if (d->Host()->HandleAllocated() && d->Host()->Handle() == Application().Handle) return d;
    last = d;
  }
  return last;
}

// A single object serves as both fallbacks and returns false when no editor on this thread takes
// the request.
class TDialogRouter : public platform::MessageBoxFallback, public platform::FileDialogFallback {
public:
  bool Show(const std::string& caption, const std::string& text, platform::MsgIcon icon, platform::MsgButtons buttons,
            MsgAnswer& answer) override {
    TInEditorDialogs* d = PickHost();
    return d && d->Show(caption, text, icon, buttons, answer);
  }
  bool Run(const platform::FileDialogRequest& request, std::string& fileName, bool& chosen) override {
    TInEditorDialogs* d = PickHost();
    return d && d->Run(request, fileName, chosen);
  }
};

TDialogRouter gRouter;

}  // namespace

TInEditorDialogs::TInEditorDialogs(TVCLForm* host, std::vector<TVCLForm*> embedded)
    : FHost(host), FEmbedded(std::move(embedded)), FThread(std::this_thread::get_id()) {
  std::lock_guard<std::mutex> guard(gHostsLock);
  gHosts.push_back(this);
  // The first registration installs the router as both fallbacks.
  if (gHosts.size() == 1) {
    platform::SetMessageBoxFallback(&gRouter);
    platform::SetFileDialogFallback(&gRouter);
  }
}

TInEditorDialogs::~TInEditorDialogs() {
  std::lock_guard<std::mutex> guard(gHostsLock);
  gHosts.erase(std::remove(gHosts.begin(), gHosts.end(), this), gHosts.end());
  // After the last one goes, the router is removed only where it is still installed, so a fallback
  // set by someone else stays.
  if (gHosts.empty()) {
    if (platform::CurrentMessageBoxFallback() == &gRouter) platform::SetMessageBoxFallback(nullptr);
    if (platform::CurrentFileDialogFallback() == &gRouter) platform::SetFileDialogFallback(nullptr);
  }
}

void TInEditorDialogs::RunOverlay(TFormDialogOverlay* overlay) {
  // FOpen is a stack, so nested overlays are popped in the reverse order they were pushed.
  FOpen.push_back(overlay);
  overlay->Present();
  const platform::ui::Handle window = overlay->Handle();
  platform::ui::WindowSystem& ws = platform::ui::Windows();
  // The loop also ends when the overlay's window is destroyed, for example with the editor. The
  // answer is then unset, and callers fall back.
  ws.RunModal([&] { return overlay->Answered() || !ws.IsWindow(window); });
  FOpen.pop_back();
}

TFormDialogOverlay* TInEditorDialogs::NewOverlay() {
  // What was asked of the host before (a popup closing, say) reaches its
  // canvas first, so the dialog's backdrop shows the host as it is.
  int rounds = 0;
  // The predicate is false on its first call and true on its second, so exactly one round of
  // pending messages is handled first.
  platform::ui::Windows().RunModal([&] { return rounds++ > 0; });
  try {
    return new TFormDialogOverlay(FHost, FEmbedded);
  } catch (const Exception&) {
    return nullptr;
  }
}

bool TInEditorDialogs::Show(const std::string& caption, const std::string& text, platform::MsgIcon,
                            platform::MsgButtons buttons, MsgAnswer& answer) {
  // Fails when called off the editor's thread or before the host has a window. The icon is not
  // drawn.
  if (!OnItsThread() || !FHost->HandleAllocated()) return false;
  TFormDialogOverlay* overlay = NewOverlay();
  if (!overlay) return false;
  overlay->SetupMessage(caption, text, buttons);
  RunOverlay(overlay);
  // A dialog closed without an answer gives the safe answer for its buttons.
  answer = overlay->Answered() ? overlay->Answer() : platform::SafeAnswer(buttons);
  delete overlay;
  return true;
}

bool TInEditorDialogs::Run(const platform::FileDialogRequest& request, std::string& fileName, bool& chosen) {
  if (!OnItsThread() || !FHost->HandleAllocated()) return false;
  TFormDialogOverlay* overlay = NewOverlay();
  if (!overlay) return false;
  overlay->SetupFile(request);
  RunOverlay(overlay);
  // fileName changes only when the OK path finished through Confirm.
  chosen = overlay->Answered() && overlay->Answer() == platform::MB_ANSWER_OK;
  if (chosen) fileName = overlay->FileName();
  delete overlay;
  return true;
}
