// The editor as a user meets it: one row per control of the editor form,
// the knobs form and the help form (the popups and the help hot spot
// included), each a press where the control is on the screen, through the
// headless window system, on a real plug-in instance (the library's own
// factory). Where the control reacts to more, the row drags, turns the
// wheel, double-clicks, presses the right button or holds Alt, Ctrl or
// Shift. Each row asserts what the user then sees or gets: the popup's rows
// inside the window and the chosen entry's effect, the value text, the
// knob's picture, the host's value, the saved file, the question asked.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "RealEditor.h"
#include "dsp/envelopes.h"
#include "gfx/ButtonFace.h"
#include "gfx/GraphicList.h"
#include "platform/Shell.h"
#include "platform/testing/PngWriter.h"
#include "platform/testing/ScriptedFileDialog.h"

namespace {

namespace keys = platform::ui::keys;
using Point = std::pair<int32_t, int32_t>;

// The settings key under which Reg is read and written by the rows for the default preset, the
// help document, the spectrum speed and the help form's switches.
const char* const kSettingsKey = "Software\\Kestrune\\Kestrune Talvern VST";
// The envelope kinds' names in selector order: entry k names kind k, as in the copy popup and the
// overlay button's face.
const char* const kEnvelopeNames[9] = {"Thresh",   "Attack",   "Release", "Ratio", "Wet Mix",
                                       "Out Gain", "St. Link", "Width",   "Pan"};
// Host parameter indexes.
constexpr VstInt32 kMainOut = 0, kInSlope = 1, kFluffy = 3, kDetectr = 4, kMSMode = 5, kCMode = 8;
// Controls of the knobs form have tops relative to that form, so this is passed as formTop to
// every gesture on them.
constexpr int32_t kKnobsTop = 32;  // the knobs form's top in the editor

// Screen pixels are 0x00RRGGBB; colours are 0x00BBGGRR.
constexpr uint32_t ToScreen(uint32_t c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }

class Acceptance;
// A row's name is both gtest's parameter name and the suffix of the test's name, and its body runs
// on the fixture.
struct Row {
  const char* Name;
  std::function<void(Acceptance&)> Run;
};
// Lets gtest print a failing row as its name rather than as raw bytes.
void PrintTo(const Row& row, std::ostream* os) { *os << row.Name; }

// The using-declarations lift RealEditor's members into public view, so that the rows, which are
// lambdas outside the class, can reach them through t.
class Acceptance : public RealEditor, public ::testing::WithParamInterface<Row> {
public:
  using RealEditor::At;
  using RealEditor::Boxes;
  using RealEditor::Click;
  using RealEditor::ClickAt;
  using RealEditor::Dispatch;
  using RealEditor::E;
  using RealEditor::Engine;
  using RealEditor::Idle;
  using RealEditor::kHostX;
  using RealEditor::kHostY;
  using RealEditor::Module;
  using RealEditor::Reg;
  using RealEditor::Skin;
  using RealEditor::Ws;

  // The test's name contains a '/', since it is "Row/" followed by the row's name, and that would
  // make a subfolder, so it is replaced. The folder is emptied first, so files from an earlier run
  // cannot appear in the dialog listings that rows check exactly.
  void SetUp() override {
    RealEditor::SetUp();
    Open();
    F = Form();
    K = F->KnobsForm();
    H = F->HelpForm();
    std::string row = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(row.begin(), row.end(), '/', '-');
    Folder = std::filesystem::path(::testing::TempDir()) / ("acceptance-" + row);
    std::filesystem::remove_all(Folder);
    std::filesystem::create_directories(Folder);
  }
  // Keys are released first, so a row that failed while holding them leaves nothing held. The
  // removal takes an error_code, so a leftover file cannot throw out of TearDown.
  void TearDown() override {
    Ws.SetKeys(0);
    RealEditor::TearDown();
    std::error_code ignored;
    std::filesystem::remove_all(Folder, ignored);
  }

  // --- gestures, at screen points of the editor ---
  Point Centre(const TControl* c, int32_t formTop = 0) { return At(c, c->Width() / 2, c->Height() / 2, formTop); }
  void Press(const TControl* c, int32_t formTop = 0) { Click(c, formTop); }
  // Button 1 is the right button.
  void RightPress(const TControl* c, int32_t formTop = 0) { ClickAt(Centre(c, formTop), 1); }
  void DoubleClickAt(Point p) {
    Ws.MouseMove(p.first, p.second);
    // The pointer is moved first so the control sees the double click where it is hovered, then
    // one idle lets the editor react.
    Ws.DoubleClick(0, p.first, p.second);
    Idle();
  }
  void WheelAt(Point p, int notches) {
    Ws.MouseMove(p.first, p.second);
    // Each notch is 120 wheel units.
    Ws.Wheel(120 * notches, p.first, p.second);
    Idle();
  }
  // A press, `steps` moves that together go (dx, dy), and the release, with
  // the button and the keys given held throughout. The moves are relative,
  // as a mouse's are: each goes on from wherever the pointer is, also after
  // a control has moved it (a knob holds it at the press point; the display
  // keeps it on the dragged point).
  // alsoRight: the right button goes down too, after the left one.
  void DragAt(Point p, int32_t dx, int32_t dy, uint32_t held = 0, int steps = 4, bool alsoRight = false) {
    // The keys are set before the press, so the control sees them from the press on.
    Ws.SetKeys(held);
    Ws.MouseMove(p.first, p.second);
    Ws.MouseDown(0, p.first, p.second);
    if (alsoRight) Ws.MouseDown(1, p.first, p.second);
    int32_t x = 0, y = 0;
    // Each move adds the difference between two integer shares, so the steps always sum to exactly
    // (dx, dy). For dx = 37 in 10 steps they are 3, 4, 4, 3, 4, 4, 3, 4, 4, 4. The cursor is read
    // each time because a knob or the display may have moved it.
    for (int i = 1; i <= steps; ++i) {
      Ws.GetCursorPos(x, y);
      Ws.MouseMove(x + dx * i / steps - dx * (i - 1) / steps, y + dy * i / steps - dy * (i - 1) / steps);
    }
    Ws.GetCursorPos(x, y);
    // The release happens where the pointer really is, which may differ from p + (dx, dy) when a
    // control holds it.
    Ws.MouseUp(0, x, y);
    if (alsoRight) Ws.MouseUp(1, x, y);
    Ws.SetKeys(0);
    Idle();
  }
  void MoveAway() {
    // The editor's bottom-right pixel, so the pointer no longer hovers the display or a point, and
    // hover readouts clear.
    Ws.MouseMove(kHostX + 599, kHostY + 479);
    Idle();
  }

  // --- what the user sees ---
  // The pixels of a control's rectangle on the screen.
  std::vector<uint32_t> PixelsOf(const TControl* c, int32_t formTop = 0) {
    // Row-major, control-sized, starting at the control's screen origin; rows compare it pixel by
    // pixel before and after a gesture.
    const std::vector<uint32_t> screen = Ws.Screen();
    std::vector<uint32_t> px;
    const Point o = At(c, 0, 0, formTop);
    for (int32_t y = 0; y < c->Height(); ++y)
      for (int32_t x = 0; x < c->Width(); ++x)
        px.push_back(screen[static_cast<size_t>((o.second + y) * Ws.ScreenWidth() + o.first + x)]);
    return px;
  }
  uint32_t PixelAt(Point p) { return Ws.ScreenPixel(p.first, p.second); }
  // The editor as the screen shows it, as a PNG in $KES_SCREENSHOT_DIR when that is set.
  void Screenshot(const char* name) {
    const char* dir = std::getenv("KES_SCREENSHOT_DIR");
    // The copy below assumes a 600 x 480 editor at the host offset, like Pixels of the reference.
    if (!dir || !*dir) return;
    const std::vector<uint32_t> screen = Ws.Screen();
    std::vector<uint32_t> px(600 * 480);
    for (int32_t y = 0; y < 480; ++y)
      for (int32_t x = 0; x < 600; ++x)
        px[static_cast<size_t>(y * 600 + x)] =
            screen[static_cast<size_t>((kHostY + y) * Ws.ScreenWidth() + kHostX + x)];
    platform::testing::WritePng(std::string(dir) + "/" + name + ".png", px.data(), 600, 480);
  }
  // A form whose handle was never allocated has never been shown, so the window system is asked
  // only about one that has.
  bool Shown(TCustomForm* form) { return form && form->HandleAllocated() && Ws.IsVisible(form->Handle()); }
  // The face text a button shows.
  static std::string Face(const TGraphicButton* b) { return b->Values().Strings(b->ItemIndex()); }
  // The host's text for a parameter, as its generic view shows it.
  std::string HostText(VstInt32 index) {
    // Zeroed so the text is terminated even when the plug-in writes nothing.
    char text[64] = {};
    Dispatch(effGetParamDisplay, index, 0, text);
    return text;
  }
  float HostValue(VstInt32 index) { return E->getParameter(E, index); }
  TEnvelope Record(int kind) {
    // The engine's record is copied while the module's lock is held, so the audio side cannot
    // change it halfway; the copy is returned outside the lock.
    TSyncLock lock(*Module->Lock());
    return *Engine().EnvelopeRecord(kind);
  }
  // The screen point of point i of the curve on the display.
  Point CurvePoint(int i) {
    const TGraphicTLScreen& d = *F->TLScreen;
    // Goes from the display's own copy of the curve, not the engine's, through its column and row
    // mappings to screen coordinates.
    return At(&d, d.PositionToColumn(d.Envelope().Points[i].x), d.ValueToRow(d.Envelope().Points[i].y));
  }
  // A curve of the current envelope through these points, as the editor shows it.
  void UseCurve(std::initializer_list<std::pair<float, float>> points) {
    // The record's other fields, such as DefValue, are kept and only the points are replaced.
    // Storing under the lock, posting kMsgShowEnvelopes and idling makes the display show the
    // curve before CurvePoint aims at it.
    TEnvelope e = Record(Engine().CurEnv());
    e.PointCount = 0;
    for (auto [x, y] : points) e.Points[e.PointCount++] = {x, y};
    {
      TSyncLock lock(*Module->Lock());
      Engine().StoreEnvelope(Engine().CurEnv(), e);
    }
    F->PostToHelper(TFormEditor::kMsgShowEnvelopes, 0);
    Idle();
  }

  // --- popups ---
  // Presses b and checks what opens: the entries, every row drawn on the
  // screen inside the window of b's form, every entry whole in its row.
  TGraphicList* OpenPopup(TGraphicButton* b, const std::vector<std::string>& entries, int32_t formTop = 0) {
    // Opens b's popup with a press where b is shown; a button that opens nothing fails the row and
    // returns null, which Choose then asserts against.
    Press(b, formTop);
    TGraphicList* list = b->PopupList();
    if (!list) {
      ADD_FAILURE() << b->Name() << " opened no popup";
      return nullptr;
    }
    std::vector<std::string> shown;
    for (int i = 0; i < list->Items().Count(); ++i) shown.push_back(list->Items().Strings(i));
    EXPECT_EQ(shown, entries) << b->Name();
    const TWinControl* form = list->Parent();
    // Every edge of the list must lie within its parent form, not merely within the screen.
    EXPECT_TRUE(list->Left() >= 0 && list->Top() >= 0 && list->Left() + list->Width() <= form->Width() &&
                list->Top() + list->Height() <= form->Height())
        << b->Name() << "'s popup at " << list->Left() << "," << list->Top() << " size " << list->Width() << "x"
        << list->Height() << " leaves its " << form->Width() << "x" << form->Height() << " form";
    // Every row is drawn where it is: its left edge in the list's bevel colours.
    const uint32_t light = ToScreen(ScaleColor(1.4, list->Color())), dark = ToScreen(ScaleColor(0.71, list->Color()));
    // Sampled at x = 0, in the middle of each whole row that fits in the list's height.
    const int rows = list->Height() / list->ItemHeight();
    for (int r = 0; r < rows; ++r) {
      const uint32_t edge = PixelAt(At(list, 0, r * list->ItemHeight() + list->ItemHeight() / 2, formTop));
      EXPECT_TRUE(edge == light || edge == dark) << b->Name() << " row " << r << " shows " << std::hex << edge;
    }
    // Every entry fits between the list's borders, in the list's font.
    platform::ui::Surface* s = list->GfxCanvas()->Bitmap().Canvas();
    // Measured on the list's own canvas in its font. An entry fits when its width plus two borders
    // is at most the width less 2.
    s->SetFont({list->Font().Name, list->Font().Height, list->Font().Bold});
    for (const std::string& e : entries)
      EXPECT_LE(s->TextExtent(e).X + 2 * list->Border(), list->Width() - 2) << b->Name() << ": \"" << e << "\" is cut";
    return list;
  }
  // Presses the entry's row on the screen, scrolling to it with the arrows first.
  void Choose(TGraphicList* list, const std::string& entry, int32_t formTop = 0) {
    // An ASSERT in a void helper only ends this helper; the row itself goes on.
    ASSERT_NE(list, nullptr);
    int index = -1;
    // The last entry with that text wins when two match.
    for (int i = 0; i < list->Items().Count(); ++i)
      if (list->Items().Strings(i) == entry) index = i;
    ASSERT_GE(index, 0) << entry;
    const int32_t h = list->ItemHeight(), x = list->Width() / 2;
    // In scroll mode the first row is the up arrow, the next ShowItemCount rows are entries and
    // the row after them is the down arrow. With ShowItemCount 5, index 7 and FirstVisible 0, the
    // down arrow is pressed until FirstVisible is 3, then row 7 − 3 + 1 = 5 is pressed.
    if (list->ScrollMode()) {
      for (int guard = 0; guard < 64 && index >= list->FirstVisible() + list->ShowItemCount(); ++guard)
        ClickAt(At(list, x, (list->ShowItemCount() + 1) * h + h / 2, formTop));
      // Both loops stop after 64 presses, so a list that does not scroll cannot hang the row.
      for (int guard = 0; guard < 64 && index < list->FirstVisible(); ++guard) ClickAt(At(list, x, h / 2, formTop));
      ClickAt(At(list, x, (index - list->FirstVisible() + 1) * h + h / 2, formTop));
    } else {
      // Without scrolling, entry i simply has row i.
      ClickAt(At(list, x, index * h + h / 2, formTop));
    }
  }

  // --- files ---
  std::string FileIn(const char* name) { return (Folder / name).string(); }
  std::vector<uint8_t> Bytes(const std::string& path) {
    // A missing file gives an empty vector, which the size assertions then catch.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  std::vector<uint8_t> Chunk(bool program) {
    void* data = nullptr;
    // Index 1 asks for the program chunk and 0 for the bank. The data stays the plug-in's, so it
    // is copied at once.
    const VstIntPtr size = Dispatch(effGetChunk, program ? 1 : 0, 0, &data);
    return std::vector<uint8_t>(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
  }
  // A preset menu command chosen with the pointer.
  void PresetCommand(const char* entry) {
    // Each command opens the menu afresh and checks all six entries before choosing one.
    Choose(OpenPopup(F->ButtonPreset,
                     {"Load preset", "Save preset", "Load bank", "Save bank", "Set as default", "Reset default"}),
           entry);
  }

  // Enters knob mode through the button and its question.
  void EnterKnobMode() {
    // The queued Yes answers the question the button asks; without it the knob form would not
    // show.
    Boxes.QueueAnswer(platform::MB_ANSWER_YES);
    Press(F->ButtonKnobs);
    ASSERT_TRUE(Shown(K));
  }

  // --- the editor's own dialogs (a Linux desktop without zenity or kdialog) ---
  // Plays the user in the editor's dialogs: each round of a dialog's modal
  // loop runs the next step (a step that finds no dialog fails the row).
  void Script(std::vector<std::function<void()>> steps) {
    // The script runs once per round of a dialog's modal loop. Rounds beyond the last step do
    // nothing, so ScriptDone tells whether every step ran.
    FSteps = std::move(steps);
    FStep = 0;
    Ws.SetModalScript([this] {
      if (FStep < FSteps.size()) FSteps[FStep++]();
    });
  }
  bool ScriptDone() const { return FStep == FSteps.size(); }
  // Null when no dialog is open.
  TFormDialogOverlay* Overlay() { return F->Dialogs()->Overlay(); }
  // A press and release where the user taps inside a dialog (no host idle:
  // the host is waiting for the dialog).
  void Tap(Point p) {
    Ws.MouseMove(p.first, p.second);
    Ws.MouseDown(0, p.first, p.second);
    Ws.MouseUp(0, p.first, p.second);
    // The host is blocked inside the dialog's modal loop, so instead of an idle only the manual
    // clock moves on, by 20 ms.
    Ws.Advance(20);
  }
  // The rows of a list, and a press on one (scrolling to it with the arrows first).
  static std::vector<std::string> ListRows(const TGraphicList* list) {
    std::vector<std::string> rows;
    for (int i = 0; i < list->Items().Count(); ++i) rows.push_back(list->Items().Strings(i));
    return rows;
  }
  // Like Choose, but without an idle after each press, and it only scrolls down towards the entry.
  void TapRow(TGraphicList* list, const std::string& entry) {
    int index = -1;
    for (int i = 0; i < list->Items().Count(); ++i)
      if (list->Items().Strings(i) == entry) index = i;
    ASSERT_GE(index, 0) << entry;
    const int32_t h = list->ItemHeight(), x = list->Width() / 2;
    // Returning a void call is just an early exit for a list without arrows.
    if (!list->ScrollMode()) return Tap(At(list, x, index * h + h / 2));
    for (int guard = 0; guard < 64 && index >= list->FirstVisible() + list->ShowItemCount(); ++guard)
      Tap(At(list, x, (list->ShowItemCount() + 1) * h + h / 2));
    Tap(At(list, x, (index - list->FirstVisible() + 1) * h + h / 2));
  }

  // The scripted file dialog hands out the queued answers and keeps every request in Requests,
  // which the preset rows inspect.
  platform::testing::ScriptedFileDialog Dialogs;
  // Records each document the help form asks to open, in Opened.
  RecordingOpener Opener;
  // The editor, knobs and help forms, taken in SetUp once the editor is open.
  TFormEditor* F = nullptr;
  TFormKnobs* K = nullptr;
  TFormHelp* H = nullptr;
  // A folder of the row's own under gtest's temporary folder, emptied in SetUp and removed in
  // TearDown.
  std::filesystem::path Folder;

private:
  // The current script's steps and the index of the next one to run.
  std::vector<std::function<void()>> FSteps;
  size_t FStep = 0;
};

#if !defined(_WIN32)
// A Linux desktop without zenity or kdialog: no dialog program on PATH, and
// the tests' recording backends out of the way, so the message box and file
// dialog ports reach the editor's own dialogs.
class NoDialogProgram {
public:
  // PATH is replaced with an empty folder, and both recording backends are set to null. The
  // previous backends are kept so the destructor can put them back in reverse order.
  NoDialogProgram() {
    if (const char* path = std::getenv("PATH")) FPath = path;
    const std::filesystem::path empty = std::filesystem::path(::testing::TempDir()) / "no-dialog-programs";
    std::filesystem::create_directories(empty);
    setenv("PATH", empty.c_str(), 1);
    FBoxes = platform::SetMessageBoxBackend(nullptr);
    FFiles = platform::SetFileDialogBackend(nullptr);
  }
  ~NoDialogProgram() {
    platform::SetFileDialogBackend(FFiles);
    platform::SetMessageBoxBackend(FBoxes);
    setenv("PATH", FPath.c_str(), 1);
  }

private:
  std::string FPath;
  platform::MessageBoxBackend* FBoxes;
  platform::FileDialogBackend* FFiles;
};
#endif

// Rows of the editor form's selector buttons: each press steps to the next
// value, and the host's own value text says what the face says.
Row ParameterButton(const char* name, TGraphicButton* TFormEditor::*button, VstInt32 index,
                    std::vector<std::string> faces) {
  // Press i expects faces[i % n] on the face and in the host's text, so the last press comes back
  // to the first face. With {"Off", "On"} that is "On" and then "Off". The normalized host value
  // times the parameter's maximum must equal that same index.
  return {name, [=](Acceptance& t) {
            TGraphicButton* b = t.F->*button;
            for (size_t i = 1; i <= faces.size(); ++i) {
              t.Press(b);
              const std::string face = faces[i % faces.size()];
              EXPECT_EQ(Acceptance::Face(b), face) << "press " << i;
              EXPECT_EQ(t.HostText(index), face) << "press " << i;
              EXPECT_FLOAT_EQ(t.HostValue(index) * b->ParamSrc()->Param()->MaxValue(),
                              static_cast<float>(i % faces.size()));
            }
          }};
}

// Rows of a parameter knob: a drag up by fast steps per pixel, slow steps
// with Shift or the right button, the wheel by twenty pixels, a double
// click back to the default; the host's value and text follow, and so do
// the knob's picture and its value text's (both back as they were when the
// value is).
Row ParameterKnob(const char* name, TGraphicKnob* TFormEditor::*knob, TGraphicText* TFormEditor::*text, VstInt32 index,
                  int32_t fast, std::function<double(double)> real) {
  // fast is value steps per pixel of a plain drag. Shift or the right button gives 100 per pixel,
  // and a wheel notch counts as 20 pixels. For the Output knob, with fast 400, ten pixels up add
  // 4000. The host value is CurValue divided by 1000000, and the host text is real() of that value
  // with one decimal.
  return {name, [=](Acceptance& t) {
            TGraphicKnob* k = t.F->*knob;
            TGraphicText* readout = t.F->*text;
            TVSTParameter* p = k->ParamSrc()->Param();
            const int32_t start = p->CurValue();
            // Captured before any gesture, so that dragging back can be checked to restore both
            // pictures exactly.
            const std::vector<uint32_t> startPicture = t.PixelsOf(k), startText = t.PixelsOf(readout);
            auto expectValue = [&](int32_t v, const char* what) {
              EXPECT_EQ(p->CurValue(), v) << what;
              EXPECT_FLOAT_EQ(t.HostValue(index), static_cast<float>(v) / 1000000.0f) << what;
              char expected[32];
              std::snprintf(expected, sizeof expected, "%.1f", real(v / 1e6));
              EXPECT_EQ(t.HostText(index), expected) << what;
            };
            // The drag back down undoes this one, so each later step again starts from start.
            t.DragAt(t.Centre(k), 0, -10);
            expectValue(start + 10 * fast, "dragged up 10 pixels");
            EXPECT_NE(t.PixelsOf(k), startPicture) << "the knob's picture did not turn";
            EXPECT_NE(t.PixelsOf(readout), startText) << "the value text did not change";
            t.DragAt(t.Centre(k), 0, 10);
            expectValue(start, "dragged back");
            EXPECT_EQ(t.PixelsOf(k), startPicture) << "the knob's picture did not turn back";
            EXPECT_EQ(t.PixelsOf(readout), startText) << "the value text did not come back";
            t.DragAt(t.Centre(k), 0, -10, keys::Shift);
            expectValue(start + 10 * 100, "Shift held");
            // Ten pixels down with both buttons held moves back exactly the 1000 that Shift added.
            t.DragAt(t.Centre(k), 0, 10, 0, 4, true);
            expectValue(start, "right button held");
            t.WheelAt(t.Centre(k), 1);
            expectValue(start + 20 * fast, "a wheel notch up");
            t.DoubleClickAt(t.Centre(k));
            // The double click sets the parameter's default, whatever value it had before.
            expectValue(p->DefValue(), "double-click");
            // A press in the corner, outside the round knob, turns nothing.
            t.DragAt(t.At(k, 1, 1), 0, -10);
            expectValue(p->DefValue(), "corner");
          }};
}

// Keeps a generated row name for the test binary's lifetime.
const char* Keep(std::string name) {
  // Each name sits in its own heap string, so its c_str() stays valid when the vector grows; a
  // short string moved with the vector could change its address.
  static std::vector<std::unique_ptr<std::string>> names;
  names.push_back(std::make_unique<std::string>(std::move(name)));
  return names.back()->c_str();
}

std::vector<Row> Rows() {
  std::vector<Row> rows = {
      // ---------------------------------------------------------------- the display
      {"Display_PressOnAPointSelectsIt",
       [](Acceptance& t) {
         // A flat curve with a middle point that no other point is near, so the press can only hit
         // point 1.
         t.UseCurve({{0.0f, 0.5f}, {0.5f, 0.5f}, {1.0f, 0.5f}});
         t.ClickAt(t.CurvePoint(1));
         EXPECT_TRUE(t.F->TLScreen->Selected(1));
         EXPECT_EQ(t.F->TLScreen->SelectedCount(), 1);
         // The pointer leaves the point before its pixel is read, so only the selection colour is
         // seen there.
         t.MoveAway();
         EXPECT_EQ(t.PixelAt(t.CurvePoint(1)), 0x00FF00u) << "a selected point is lime";
       }},
      {"Display_DragMovesAPointAndTheEngineHasIt",
       [](Acceptance& t) {
         t.UseCurve({{0.0f, 0.5f}, {0.5f, 0.5f}, {1.0f, 0.5f}});
         const TGraphicTLScreen& d = *t.F->TLScreen;
         // The record's point must land exactly 30 columns right and 40 rows up, read back through
         // the same mappings.
         t.DragAt(t.CurvePoint(1), 30, -40);
         const TEnvelope e = t.Record(0);
         EXPECT_EQ(d.PositionToColumn(e.Points[1].x), d.PositionToColumn(0.5) + 30);
         EXPECT_EQ(d.ValueToRow(e.Points[1].y), d.ValueToRow(0.5) - 40);
         EXPECT_NE(t.F->FreqLabel->Caption(), "") << "the readout names where the point is";
       }},
      {"Display_AltDragMovesATenthAsFar",
       [](Acceptance& t) {
         t.UseCurve({{0.0f, 0.5f}, {0.5f, 0.5f}, {1.0f, 0.5f}});
         const TGraphicTLScreen& d = *t.F->TLScreen;
         // 25 steps of 4 pixels, 100 pixels in all, with Alt held: the point should move 10
         // pixels' worth, within a tenth of a pixel.
         t.DragAt(t.CurvePoint(1), 0, -100, keys::Alt, 25);
         // With a 301-pixel display, one pixel is 1/300 of the value range.
         const double pixel = 1.0 / (d.Height() - 1);  // a pixel in value
         EXPECT_NEAR(t.Record(0).Points[1].y, 0.5 + 10 * pixel, 0.1 * pixel);
       }},
      {"Display_SegmentDragMovesBothEndsByTheVerticalDistanceOnly",
       [](Acceptance& t) {
         t.UseCurve({{0.0f, 0.5f}, {0.25f, 0.5f}, {0.75f, 0.5f}, {1.0f, 0.5f}});
         const TGraphicTLScreen& d = *t.F->TLScreen;
         const Point a = t.CurvePoint(1), b = t.CurvePoint(2);
         // The press lands halfway between points 1 and 2 on their row, which is the segment
         // itself. The 37 pixels of sideways drift must leave both x values as they were.
         t.DragAt({(a.first + b.first) / 2, a.second}, 37, -30, 0, 10);  // sideways drift
         const TEnvelope e = t.Record(0);
         const double pixel = 1.0 / (d.Height() - 1);
         for (int i : {1, 2}) {
           EXPECT_NEAR(e.Points[i].y, 0.5 + 30 * pixel, 0.01 * pixel) << i;
           EXPECT_FLOAT_EQ(e.Points[i].x, i == 1 ? 0.25f : 0.75f) << i;
         }
         // The point outside the dragged segment must not move.
         EXPECT_FLOAT_EQ(e.Points[0].y, 0.5f);
       }},
      {"Display_ShiftPressAddsToTheSelectionAndRightPressSelectsAll",
       [](Acceptance& t) {
         t.UseCurve({{0.0f, 0.5f}, {0.3f, 0.6f}, {0.6f, 0.4f}, {1.0f, 0.5f}});
         t.ClickAt(t.CurvePoint(1));
         t.Ws.SetKeys(keys::Shift);
         t.ClickAt(t.CurvePoint(2));
         t.Ws.SetKeys(0);
         EXPECT_EQ(t.F->TLScreen->SelectedCount(), 2);
         // A right press on empty display, at (100, 20), selects all four points.
         t.ClickAt(t.At(t.F->TLScreen, 100, 20), 1);
         EXPECT_EQ(t.F->TLScreen->SelectedCount(), 4);
       }},
      {"Display_CtrlPressOnAPointResetsItToTheDefault",
       [](Acceptance& t) {
         t.UseCurve({{0.0f, 0.5f}, {0.5f, 0.9f}, {1.0f, 0.5f}});
         t.Ws.SetKeys(keys::Control);
         t.ClickAt(t.CurvePoint(1));
         t.Ws.SetKeys(0);
         // Ctrl resets the point to the record's DefValue, not to 0.5.
         EXPECT_FLOAT_EQ(t.Record(0).Points[1].y, t.Record(0).DefValue);
       }},
      {"Display_DoubleClickInsertsAPointAndDeletesIt",
       [](Acceptance& t) {
         t.UseCurve({{0.0f, 0.5f}, {1.0f, 0.5f}});
         const TGraphicTLScreen& d = *t.F->TLScreen;
         // A spot on no curve point, at position 0.5 and value 0.8.
         const Point empty = t.At(&d, d.PositionToColumn(0.5), d.ValueToRow(0.8));
         t.DoubleClickAt(empty);
         ASSERT_EQ(t.Record(0).PointCount, 3);
         // Compared as rows, since the inserted value comes from a pixel and matches 0.8 only to a
         // row.
         EXPECT_EQ(d.ValueToRow(t.Record(0).Points[1].y), d.ValueToRow(0.8));
         t.DoubleClickAt(t.CurvePoint(1));
         EXPECT_EQ(t.Record(0).PointCount, 2);
       }},
      {"Display_DragOnEmptySpaceSelectsThePointsInsideTheBand",
       [](Acceptance& t) {
         t.UseCurve({{0.0f, 0.5f}, {0.3f, 0.5f}, {0.4f, 0.5f}, {0.8f, 0.5f}, {1.0f, 0.5f}});
         const Point a = t.CurvePoint(1), b = t.CurvePoint(2);
         // The band starts 15 pixels left of point 1 and 30 above it and ends 15 right of point 2
         // and 30 below, so it holds points 1 and 2 and no other.
         t.DragAt({a.first - 15, a.second - 30}, b.first - a.first + 30, 60);
         EXPECT_TRUE(t.F->TLScreen->Selected(1));
         EXPECT_TRUE(t.F->TLScreen->Selected(2));
         EXPECT_EQ(t.F->TLScreen->SelectedCount(), 2);
       }},
      {"Display_CtrlDragOnEmptySpaceAuditionsABandOfTheSound",
       [](Acceptance& t) {
         // A 1 kHz tone; the audition band at 100 Hz leaves almost nothing of it.
         auto rmsOfBlocks = [&](int blocks) {
           double sum = 0;
           int n = 0;
           // Static, so each call goes on with the sine where the last one stopped, without a jump
           // between measurements.
           static int64_t phase = 0;
           std::vector<float> l(512), r(512), ol(512), orr(512);
           for (int b = 0; b < blocks; ++b) {
             for (int i = 0; i < 512; ++i)
               l[i] = r[i] =
                   static_cast<float>(0.25 * std::sin(2 * 3.141592653589793 * 1000.0 * (phase + i) / 44100.0));
             phase += 512;
             float* in[2] = {l.data(), r.data()};
             float* out[2] = {ol.data(), orr.data()};
             t.E->processReplacing(t.E, in, out, 512);
             // Only the second half of the blocks is measured, after the sound has settled into
             // the new state.
             if (b < blocks / 2) continue;
             for (float v : ol) sum += static_cast<double>(v) * static_cast<double>(v), ++n;
           }
           return std::sqrt(sum / n);
         };
         const double open = rmsOfBlocks(40);
         const TGraphicTLScreen& d = *t.F->TLScreen;
         // Positions map to frequency as 25 * 800^p, so 100 Hz is p = log(4) / log(800), about
         // 0.207. The value 0.03 is near the bottom of the display.
         const Point p = t.At(&d, d.PositionToColumn(std::log(100.0 / 25.0) / std::log(800.0)), d.ValueToRow(0.03));
         t.Ws.SetKeys(keys::Control);
         t.Ws.MouseMove(p.first, p.second);
         t.Ws.MouseDown(0, p.first, p.second);
         // The button stays down while the 40 blocks are processed, so the audition lasts through
         // the whole measurement.
         const double auditioned = rmsOfBlocks(40);
         t.Ws.MouseUp(0, p.first, p.second);
         t.Ws.SetKeys(0);
         t.Idle();
         EXPECT_LT(auditioned, open * 0.1) << "the band far from the tone still lets it through";
         EXPECT_GT(rmsOfBlocks(40), open * 0.5) << "the whole sound is back after the release";
       }},
      {"FreqLabel_ShowsTheFrequencyAndValueUnderThePointer",
       [](Acceptance& t) {
         const TGraphicTLScreen& d = *t.F->TLScreen;
         const std::vector<uint32_t> before = t.PixelsOf(t.F->FreqLabel);
         t.Ws.MouseMove(t.At(&d, d.PositionToColumn(0.5), d.ValueToRow(0.5)).first,
                        t.At(&d, d.PositionToColumn(0.5), d.ValueToRow(0.5)).second);
         t.Idle();
         // The frequency is taken from the column's position rather than from 0.5, because the
         // readout names the pixel's own position: about 707 Hz when it is exactly 0.5.
         const double f = 25.0 * std::pow(800.0, static_cast<double>(d.ColumnToPosition(d.PositionToColumn(0.5))));
         EXPECT_EQ(t.F->FreqLabel->Caption(),
                   FormatFrequency(f, true) + " | " + d.ValueText(d.RowToValue(d.ValueToRow(0.5)), true));
         EXPECT_NE(t.PixelsOf(t.F->FreqLabel), before);
         t.MoveAway();
         // With the pointer away, the readout is empty.
         EXPECT_EQ(t.F->FreqLabel->Caption(), "");
       }},
      {"AxisStrips_FollowTheEnvelopeAndTheDisplayMode",
       [](Acceptance& t) {
         const std::vector<uint32_t> right = t.PixelsOf(t.F->GraphicTLLabel3), left = t.PixelsOf(t.F->GraphicTLLabel2),
                                     bottom = t.PixelsOf(t.F->GraphicTLLabel1);
         // The selector cells are pressed at k * 57 + 28 across, 8 down, as in every row that
         // picks an envelope.
         t.ClickAt(t.At(t.F->GroupCurEnv, 3 * 57 + 28, 8));  // "Ratio"
         EXPECT_NE(t.PixelsOf(t.F->GraphicTLLabel3), right) << "the value axis still shows the thresholds";
         t.Choose(t.OpenPopup(t.F->ButtonMon, {"In+Out", "Input", "Output", "Gains"}), "Gains");
         EXPECT_NE(t.PixelsOf(t.F->GraphicTLLabel2), left) << "the level axis did not change to the gains";
         EXPECT_EQ(t.PixelsOf(t.F->GraphicTLLabel1), bottom) << "the frequency axis changed";
         // Something is written on each strip: it is not the skin alone.
         TLinearBitmap& skin = t.Skin->Background->Bitmap();
         for (const TGraphicTLLabel* strip : {t.F->GraphicTLLabel1, t.F->GraphicTLLabel2, t.F->GraphicTLLabel3}) {
           const std::vector<uint32_t> px = t.PixelsOf(strip);
           int differ = 0;
           for (int32_t y = 0; y < strip->Height(); ++y)
             for (int32_t x = 0; x < strip->Width(); ++x)
               differ += px[static_cast<size_t>(y * strip->Width() + x)] !=
                         (skin.Bits()[(strip->Top() + y) * skin.Width() + strip->Left() + x] & 0xFFFFFF);
           EXPECT_GT(differ, 20) << strip->Name() << " shows no text";
         }
       }},
      // ---------------------------------------------------------------- programs and compare
      {"ButtonPreset_OpensDownwardWithAllSixCommandsWhole",
       [](Acceptance& t) {
         TGraphicList* list = t.OpenPopup(t.F->ButtonPreset, {"Load preset", "Save preset", "Load bank", "Save bank",
                                                              "Set as default", "Reset default"});
         ASSERT_NE(list, nullptr);
         t.Screenshot("preset-menu");
         // Its top is the button's bottom, so it opens straight below the button.
         EXPECT_EQ(list->Top(), t.F->ButtonPreset->Top() + t.F->ButtonPreset->Height()) << "opens below the button";
         EXPECT_GE(list->Width(), 86);
         // A press elsewhere closes it without a command.
         t.ClickAt(t.At(t.F, 300, 470));
         EXPECT_EQ(t.F->ButtonPreset->PopupList(), nullptr);
         // No dialog was asked for and no message box was shown.
         EXPECT_TRUE(t.Dialogs.Requests.empty());
         EXPECT_TRUE(t.Boxes.Boxes().empty());
       }},
      {"ButtonPreset_SavePresetThenLoadPresetBringsTheProgramBack",
       [](Acceptance& t) {
         // Set through the host's entry, not the knob, so only the save has to carry it.
         t.E->setParameter(t.E, kMainOut, 0.8f);
         const std::string file = t.FileIn("mine.fxp");
         // Queues the path the scripted dialog returns at its next request.
         t.Dialogs.Choose(file);
         t.PresetCommand("Save preset");
         ASSERT_EQ(t.Dialogs.Requests.size(), 1u);
         EXPECT_TRUE(t.Dialogs.Requests[0].Save);
         EXPECT_EQ(t.Dialogs.Requests[0].Title, "Select filename to save preset to");
         EXPECT_EQ(t.Dialogs.Requests[0].Filter, "Single program (*.fxp)|*.fxp");
         EXPECT_EQ(t.Dialogs.Requests[0].DefaultExt, "fxp");
         // The file is a 60-byte header followed by exactly the program chunk the host gets.
         const std::vector<uint8_t> bytes = t.Bytes(file), chunk = t.Chunk(true);
         ASSERT_GE(bytes.size(), 60u);
         EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "CcnK");
         EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 12), "FPCh");
         EXPECT_EQ(std::string(bytes.begin() + 16, bytes.begin() + 20), "KsEf");
         EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 60, bytes.end()), chunk);
         // A different value first, so the load has to bring 0.8 back.
         t.E->setParameter(t.E, kMainOut, 0.2f);
         t.Idle();
         t.Dialogs.Choose(file);
         t.PresetCommand("Load preset");
         ASSERT_EQ(t.Dialogs.Requests.size(), 2u);
         EXPECT_FALSE(t.Dialogs.Requests[1].Save);
         EXPECT_EQ(t.Dialogs.Requests[1].Title, "Select which preset to load");
         // The folder of the last file is where the next dialog starts.
         EXPECT_EQ(t.Dialogs.Requests[1].InitialDir, t.Folder.string() + platform::PathSeparator());
         EXPECT_FLOAT_EQ(t.HostValue(kMainOut), 0.8f);
         // The knob's value is the parameter scaled by 1000000: 0.8 gives 800000.
         EXPECT_EQ(t.F->GraphicKnob4->Value(), 800000);
         EXPECT_TRUE(t.Boxes.Boxes().empty());
       }},
      {"ButtonPreset_SaveBankThenLoadBankBringsTheBankBack",
       [](Acceptance& t) {
         t.E->setParameter(t.E, kInSlope, 0.9f);
         const std::string file = t.FileIn("all.fxb");
         t.Dialogs.Choose(file);
         t.PresetCommand("Save bank");
         ASSERT_EQ(t.Dialogs.Requests.size(), 1u);
         EXPECT_EQ(t.Dialogs.Requests[0].Title, "Select filename to save bank to");
         EXPECT_EQ(t.Dialogs.Requests[0].DefaultExt, "fxb");
         const std::vector<uint8_t> bytes = t.Bytes(file);
         // Bank files have a 160-byte header before the bank chunk.
         ASSERT_GE(bytes.size(), 160u);
         EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 12), "FBCh");
         EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 160, bytes.end()), t.Chunk(false));
         t.E->setParameter(t.E, kInSlope, 0.1f);
         t.Dialogs.Choose(file);
         t.PresetCommand("Load bank");
         EXPECT_EQ(t.Dialogs.Requests[1].Title, "Select which bank to load");
         EXPECT_FLOAT_EQ(t.HostValue(kInSlope), 0.9f);
         // 0.9 on the slope parameter shows as 900000 on its knob.
         EXPECT_EQ(t.F->GraphicKnob1->Value(), 900000);
       }},
      {"ButtonPreset_ALoadCancelledOrOfAForeignFileChangesNothing",
       [](Acceptance& t) {
         // A cancelled dialog must load nothing and say nothing.
         t.Dialogs.Cancel();
         t.PresetCommand("Load preset");
         EXPECT_TRUE(t.Boxes.Boxes().empty());
         const std::string file = t.FileIn("other.fxp");
         // A file that is not a valid preset; the load must end in one "File error" box and leave
         // the value as it was.
         std::ofstream(file, std::ios::binary) << "CcnK\0\0\0\0FPCh";
         const float before = t.HostValue(kMainOut);
         t.Dialogs.Choose(file);
         t.PresetCommand("Load preset");
         ASSERT_EQ(t.Boxes.Boxes().size(), 1u);
         EXPECT_EQ(t.Boxes.Boxes()[0].Caption, "File error");
         EXPECT_FLOAT_EQ(t.HostValue(kMainOut), before);
       }},
      {"ButtonPreset_SetAsDefaultIsWhatResetLoadsUntilResetDefault",
       [](Acceptance& t) {
         const std::string key = kSettingsKey;
         t.E->setParameter(t.E, kMainOut, 0.8f);
         // The program is stored under the settings key and confirmed with a box.
         t.PresetCommand("Set as default");
         EXPECT_TRUE(t.Reg.Has(key, "KsEfDefaultPresetLen"));
         ASSERT_EQ(t.Boxes.Boxes().size(), 1u);
         EXPECT_EQ(t.Boxes.Boxes()[0].Caption, "Default preset");
         // "Reset" loads the stored default: the host sees it, the knob shows it.
         t.E->setParameter(t.E, kMainOut, 0.3f);
         // Reset loads the stored program rather than the factory one.
         t.Press(t.F->ButtonReset);
         EXPECT_FLOAT_EQ(t.HostValue(kMainOut), 0.8f);
         // A double click on the Output knob gives the stored program's value as its default.
         t.DoubleClickAt(t.Centre(t.F->GraphicKnob4));
         EXPECT_FLOAT_EQ(t.HostValue(kMainOut), 0.8f) << "the default is the stored program's";
         // After this command the factory program is the default again: 0.5 for the Output
         // parameter.
         t.PresetCommand("Reset default");
         EXPECT_FALSE(t.Reg.Has(key, "KsEfDefaultPreset0"));
         ASSERT_EQ(t.Boxes.Boxes().size(), 2u);
         EXPECT_EQ(t.Boxes.Boxes()[1].Text, "Default preset has been reset to its original state.");
         t.DoubleClickAt(t.Centre(t.F->GraphicKnob4));
         EXPECT_FLOAT_EQ(t.HostValue(kMainOut), 0.5f) << "the factory default is back";
       }},
      {"ButtonCpyAndButtonXchg_CompareTheProgramWithItsCopy",
       [](Acceptance& t) {
         t.E->setParameter(t.E, kMainOut, 0.8f);
         // Copies the program to the compare slot; each press of ButtonXchg then swaps the two.
         t.Press(t.F->ButtonCpy);
         t.E->setParameter(t.E, kMainOut, 0.3f);
         t.Press(t.F->ButtonXchg);
         EXPECT_FLOAT_EQ(t.HostValue(kMainOut), 0.8f);
         EXPECT_EQ(t.F->GraphicKnob4->Value(), 800000);
         t.Press(t.F->ButtonXchg);
         EXPECT_FLOAT_EQ(t.HostValue(kMainOut), 0.3f);
         // The face after two swaps.
         EXPECT_EQ(Acceptance::Face(t.F->ButtonXchg), "A | B");
       }},
      {"ButtonReset_BringsBackTheDefaultProgram",
       [](Acceptance& t) {
         t.E->setParameter(t.E, kMainOut, 0.9f);
         // Both a parameter and the curve are changed, so the reset has to restore both.
         t.UseCurve({{0.0f, 0.2f}, {0.5f, 0.9f}, {1.0f, 0.2f}});
         t.Press(t.F->ButtonReset);
         EXPECT_FLOAT_EQ(t.HostValue(kMainOut), 0.5f);
         // An idle lets the display take the reset curve before it is read.
         t.Idle();
         EXPECT_EQ(t.F->TLScreen->Envelope().PointCount, 2) << "the display shows the default curve";
       }},
      // ---------------------------------------------------------------- the two knobs
      ParameterKnob("GraphicKnob4_OutputTurnsByDragWheelAndDoubleClick", &TFormEditor::GraphicKnob4,
                    &TFormEditor::GraphicText4, kMainOut, 400,
                    [](double x) { return x > 0.5 ? (x - 0.5) * 2 * 12 : (1 - x / 0.5) * -48 + 0.0; }),
      ParameterKnob("GraphicKnob1_SlopeTurnsByDragWheelAndDoubleClick", &TFormEditor::GraphicKnob1,
                    &TFormEditor::GraphicText1, kInSlope, 700, [](double x) { return x * 10; }),
      {"GraphicKnob1AndGraphicKnob4_AreDrawnOverTheSkin",
       [](Acceptance& t) {
         // Transparent knobs: the skin shows in the corners outside the round knob.
         TLinearBitmap& skin = t.Skin->Background->Bitmap();
         // Within 8 levels in every channel, allowing for antialiased blending at the corner
         // pixels.
         auto near = [](uint32_t a, uint32_t b) {
           for (int shift : {0, 8, 16})
             if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 8)
               return false;
           return true;
         };
         // (1, 1) to (46, 46) are a knob's corners, outside its round face.
         for (const TGraphicKnob* k : {t.F->GraphicKnob1, t.F->GraphicKnob4})
           for (auto [x, y] : {std::pair{1, 1}, std::pair{46, 1}, std::pair{1, 46}, std::pair{46, 46}})
             EXPECT_TRUE(
                 near(t.PixelAt(t.At(k, x, y)), skin.Bits()[(k->Top() + y) * skin.Width() + k->Left() + x] & 0xFFFFFF))
                 << k->Name() << " corner " << x << "," << y;
       }},
      {"GraphicText4_ShowsTheHostsTextWithItsUnit",
       [](Acceptance& t) {
         // At 0 the Output text is −48.0, from (1 − 0 / 0.5) × −48.
         t.E->setParameter(t.E, kMainOut, 0.0f);
         t.Idle();
         EXPECT_EQ(t.HostText(kMainOut), "-48.0");
         const std::vector<uint32_t> low = t.PixelsOf(t.F->GraphicText4);
         t.E->setParameter(t.E, kMainOut, 1.0f);
         t.Idle();
         EXPECT_NE(t.PixelsOf(t.F->GraphicText4), low) << "the readout did not follow the host";
       }},
      // ---------------------------------------------------------------- parameter buttons
      ParameterButton("GraphicButton1_FluffySaysWhatTheHostSays", &TFormEditor::GraphicButton1, kFluffy, {"Off", "On"}),
      ParameterButton("GraphicButton3_DetectorSaysWhatTheHostSays", &TFormEditor::GraphicButton3, kDetectr,
                      {"Peak", "Env"}),
      ParameterButton("GraphicButton2_CurveModeSaysWhatTheHostSays", &TFormEditor::GraphicButton2, kCMode,
                      {"Normal", "Inverted"}),
      {"GraphicButton4_MSModePopupChoosesWhatTheHostThenSays",
       [](Acceptance& t) {
         // The choices are made in the order Side, Mid, Off, so every choice changes the mode; it
         // ends on Off.
         for (const char* mode : {"Side", "Mid", "Off"}) {
           t.Choose(t.OpenPopup(t.F->GraphicButton4, {"Off", "Mid", "Side"}), mode);
           EXPECT_EQ(Acceptance::Face(t.F->GraphicButton4), mode);
           EXPECT_EQ(t.HostText(kMSMode), mode);
           t.Idle();
           // An idle runs before this check, so the colour reflects the new mode.
           EXPECT_EQ(t.F->GraphicButton4->Color(), std::string(mode) == "Off" ? TFormEditor::kFace : 0x00B48B8Bu);
         }
       }},
      {"GraphicButton1_ColourShowsSquaredGains",
       [](Acceptance& t) {
         // The starting "Off" has its own colour, and one press gives the plain face colour.
         EXPECT_EQ(t.F->GraphicButton1->Color(), 0x00B4AB8Bu) << "\"Off\": gains squared";
         t.Press(t.F->GraphicButton1);
         t.Idle();
         EXPECT_EQ(t.F->GraphicButton1->Color(), TFormEditor::kFace);
       }},
      // ---------------------------------------------------------------- envelope buttons
      {"ButtonOvrEnv_StepsTheOverlayAndRightPressSwitchesBack",
       [](Acceptance& t) {
         // OvrEnv counts from 1 for the first envelope, and 0 means no overlay, shown as "---".
         t.Press(t.F->ButtonOvrEnv);
         EXPECT_EQ(Acceptance::Face(t.F->ButtonOvrEnv), "Thresh");
         EXPECT_EQ(t.Engine().OvrEnv(), 1);
         EXPECT_GT(t.F->TLScreen->Overlay().PointCount, 1) << "the overlay is drawn";
         t.Press(t.F->ButtonOvrEnv);
         EXPECT_EQ(Acceptance::Face(t.F->ButtonOvrEnv), "Attack");
         // A right press turns the overlay off; the next right press brings back the last one,
         // "Attack".
         t.RightPress(t.F->ButtonOvrEnv);
         EXPECT_EQ(Acceptance::Face(t.F->ButtonOvrEnv), "---");
         EXPECT_EQ(t.Engine().OvrEnv(), 0);
         EXPECT_EQ(t.F->TLScreen->Overlay().PointCount, 0);
         t.RightPress(t.F->ButtonOvrEnv);
         EXPECT_EQ(Acceptance::Face(t.F->ButtonOvrEnv), "Attack");
       }},
      {"ButtonCopy_OpensInsideTheWindowWithTheEightOtherCurves",
       [](Acceptance& t) {
         // For cells 0, 4 and 8 the popup must list the other eight names in selector order.
         for (int cur : {0, 4, 8}) {
           t.ClickAt(t.At(t.F->GroupCurEnv, cur * 57 + 28, 8));
           std::vector<std::string> others;
           for (int k = 0; k < 9; ++k)
             if (k != cur) others.push_back(kEnvelopeNames[k]);
           ASSERT_NE(t.OpenPopup(t.F->ButtonCopy, others), nullptr) << cur;
           if (cur == 4) t.Screenshot("copy-to");
           EXPECT_GE(t.F->ButtonCopy->PopupList()->Width(), 60);
           t.ClickAt(t.At(t.F, 300, 470));  // elsewhere: closes without copying
           EXPECT_EQ(t.F->ButtonCopy->PopupList(), nullptr);
         }
       }},
      {"ButtonCopy_CopiesTheCurrentCurveOntoTheChosenOne",
       [](Acceptance& t) {
         // Cell 8 is "Pan", so the copy's target list is the eight before it.
         t.ClickAt(t.At(t.F->GroupCurEnv, 8 * 57 + 28, 8));  // "Pan"
         t.UseCurve({{0.0f, 0.1f}, {0.4f, 0.9f}, {1.0f, 0.3f}});
         while (Acceptance::Face(t.F->ButtonOvrEnv) != "Width") t.Press(t.F->ButtonOvrEnv);
         t.Choose(t.OpenPopup(t.F->ButtonCopy,
                              {"Thresh", "Attack", "Release", "Ratio", "Wet Mix", "Out Gain", "St. Link", "Width"}),
                  "Width");
         // Kind 7 is "Width" and kind 8 is "Pan"; after the copy, Width has Pan's points.
         const TEnvelope width = t.Record(7), pan = t.Record(8);
         ASSERT_EQ(width.PointCount, 3);
         for (int i = 0; i < 3; ++i) EXPECT_EQ(width.Points[i].y, pan.Points[i].y) << i;
         // The overlay is Width, so it shows the copied three-point curve.
         EXPECT_EQ(t.F->TLScreen->Overlay().PointCount, 3) << "the overlay shows the copy";
       }},
      {"ButtonUndoAndButtonRedo_TakeBackAndRedoAnEdit",
       [](Acceptance& t) {
         const TEnvelope original = t.Record(0);
         // With no history the press does nothing, and the button stays disabled.
         t.Press(t.F->ButtonUndo);  // nothing to undo yet
         EXPECT_FALSE(t.F->ButtonUndo->Enabled());
         // Dragging point 0 down 40 pixels gives something to undo.
         t.DragAt(t.CurvePoint(0), 0, 40);
         const TEnvelope edited = t.Record(0);
         ASSERT_NE(edited.Points[0].y, original.Points[0].y);
         EXPECT_TRUE(t.F->ButtonUndo->Enabled());
         t.Press(t.F->ButtonUndo);
         EXPECT_EQ(t.Record(0).Points[0].y, original.Points[0].y);
         EXPECT_TRUE(t.F->ButtonRedo->Enabled());
         t.Press(t.F->ButtonRedo);
         EXPECT_EQ(t.Record(0).Points[0].y, edited.Points[0].y);
       }},
      {"ButtonResetEnv_ResetsTheCurrentCurve",
       [](Acceptance& t) {
         t.UseCurve({{0.0f, 0.2f}, {0.5f, 0.9f}, {1.0f, 0.2f}});
         // The current curve is left with two points, both at its DefValue.
         t.Press(t.F->ButtonResetEnv);
         const TEnvelope e = t.Record(0);
         ASSERT_EQ(e.PointCount, 2);
         EXPECT_EQ(e.Points[0].y, e.DefValue);
         EXPECT_EQ(e.Points[1].y, e.DefValue);
       }},
      {"ButtonInvert_FlipsTheCurrentCurve",
       [](Acceptance& t) {
         t.UseCurve({{0.0f, 0.25f}, {1.0f, 0.5f}});
         // Inverting maps y to 1 − y: 0.25 becomes 0.75 and 0.5 stays.
         t.Press(t.F->ButtonInvert);
         EXPECT_FLOAT_EQ(t.Record(0).Points[0].y, 0.75f);
         EXPECT_FLOAT_EQ(t.Record(0).Points[1].y, 0.5f);
       }},
      {"ButtonAmplifAndButtonAtten_ScaleTheCurveUpAndDown",
       [](Acceptance& t) {
         t.UseCurve({{0.0f, 0.5f}, {1.0f, 0.5f}});
         // One amplify multiplies by 10^0.075, about 1.189. One attenuate undoes it and a second
         // leaves 10^−0.075.
         t.Press(t.F->ButtonAmplif);
         EXPECT_NEAR(t.Record(0).Points[0].y, 0.5 * std::pow(10.0, 0.075), 1e-6);
         t.Press(t.F->ButtonAtten);
         t.Press(t.F->ButtonAtten);
         EXPECT_NEAR(t.Record(0).Points[0].y, 0.5 * std::pow(10.0, -0.075), 1e-6);
       }},
      {"ButtonMon_PopupChoosesWhatTheDisplayShows",
       [](Acceptance& t) {
         t.Choose(t.OpenPopup(t.F->ButtonMon, {"In+Out", "Input", "Output", "Gains"}), "Output");
         EXPECT_EQ(Acceptance::Face(t.F->ButtonMon), "Output");
         // "Output" is entry 2 of the popup, and both the engine and the display take that index.
         EXPECT_EQ(t.Engine().DisplayMode(), 2);
         EXPECT_EQ(t.F->TLScreen->DisplayMode(), 2);
       }},
      {"ButtonWeighting_PopupChoosesTheWeighting",
       [](Acceptance& t) {
         t.Choose(t.OpenPopup(t.F->ButtonWeighting, {"Off", "Internal", "A", "C", "A+C"}), "A");
         // "A" is entry 2 of the popup.
         EXPECT_EQ(t.Engine().Weighting(), 2);
         EXPECT_EQ(t.F->ButtonWeighting->Color(), 0x008BB49Bu);
         t.Choose(t.OpenPopup(t.F->ButtonWeighting, {"Off", "Internal", "A", "C", "A+C"}), "Off");
         EXPECT_EQ(t.Engine().Weighting(), 0);
         EXPECT_EQ(t.F->ButtonWeighting->Color(), TFormEditor::kFace);
       }},
      // ---------------------------------------------------------------- readouts, version, knob mode, help
      {"LabelVersion_ShowsTheVersionAndAPressDoesNothing",
       [](Acceptance& t) {
         EXPECT_EQ(t.F->LabelVersion->Caption(), "v2.5.1");
         const std::vector<uint32_t> before = t.PixelsOf(t.F->LabelVersion);
         // A press on the version label must leave its pixels alone and open no help.
         t.Press(t.F->LabelVersion);
         EXPECT_EQ(t.PixelsOf(t.F->LabelVersion), before);
         EXPECT_FALSE(t.Shown(t.H));
       }},
      {"LabelRMSDiffAndClipButton_ShowTheAudioAndStartOverWhenPressed",
       [](Acceptance& t) {
         // Each block is followed by an idle, so the readouts and the clip button follow the
         // audio.
         auto play = [&](int blocks, double level) {
           static int64_t phase = 0;
           std::vector<float> l(512), r(512), ol(512), orr(512);
           for (int b = 0; b < blocks; ++b) {
             for (int i = 0; i < 512; ++i)
               l[i] = r[i] =
                   static_cast<float>(level * std::sin(2 * 3.141592653589793 * 1000.0 * (phase + i) / 44100.0));
             phase += 512;
             float* in[2] = {l.data(), r.data()};
             float* out[2] = {ol.data(), orr.data()};
             t.E->processReplacing(t.E, in, out, 512);
             t.Idle();
           }
         };
         // A 1.5 amplitude is above full scale and lights the clip button.
         play(40, 1.5);
         EXPECT_EQ(t.F->ClipButton->Color(), TFormEditor::kClipLit);
         EXPECT_NE(t.F->LabelRMSDiff->Caption(), "");
         // The press clears the clip, and quiet audio at 0.1 gives it no reason to light again.
         t.Press(t.F->ClipButton);
         play(10, 0.1);
         EXPECT_EQ(t.F->ClipButton->Color(), TFormEditor::kFace);
         // +12 dB out: the difference shown is 12 dB; after a press it starts over at the new 0 dB.
         t.E->setParameter(t.E, kMainOut, 1.0f);
         // The press starts the difference over, so only audio after it counts.
         t.Press(t.F->LabelRMSDiff);
         play(40, 0.25);
         EXPECT_NEAR(std::atof(t.F->LabelRMSDiff->Caption().c_str()), 12.0, 0.5);
         // 0.5 on Output is 0 dB, so after the next restart the difference is about 0.
         t.E->setParameter(t.E, kMainOut, 0.5f);
         t.Press(t.F->LabelRMSDiff);
         play(12, 0.25);
         EXPECT_NEAR(std::atof(t.F->LabelRMSDiff->Caption().c_str()), 0.0, 0.5) << t.F->LabelRMSDiff->Caption();
       }},
      {"ButtonKnobs_AsksFirstAndEntersKnobModeOnYes",
       [](Acceptance& t) {
         // Answered No first: the question must show its caption, Yes/No buttons and warning icon,
         // and nothing must change.
         t.Boxes.QueueAnswer(platform::MB_ANSWER_NO);
         t.Press(t.F->ButtonKnobs);
         ASSERT_EQ(t.Boxes.Boxes().size(), 1u);
         EXPECT_EQ(t.Boxes.Boxes()[0].Caption, "Entering knob mode");
         EXPECT_EQ(t.Boxes.Boxes()[0].Buttons, platform::MB_BUTTONS_YESNO);
         EXPECT_EQ(t.Boxes.Boxes()[0].Icon, platform::MB_ICON_WARNING);
         EXPECT_FALSE(t.Shown(t.K));
         EXPECT_EQ(t.Engine().GraphVisible(), 0);
         t.EnterKnobMode();
         EXPECT_EQ(t.Engine().GraphVisible(), 1);
         // Entering knob mode leaves the first curve with three points.
         EXPECT_EQ(t.Record(0).PointCount, 3);
       }},
      {"GraphicImage1_TheHotSpotShowsTheHelpOnAnyButton",
       [](Acceptance& t) {
         // Both the left (0) and the right (1) button open the help.
         for (int button : {0, 1}) {
           t.ClickAt(t.At(t.F->GraphicImage1, 7, 10), button);
           ASSERT_TRUE(t.Shown(t.H)) << button;
           TLinearBitmap& help = t.Skin->HelpImage->Bitmap();
           // The help picture covers the editor: the screen at (100, 100) is the help image's
           // pixel there.
           EXPECT_EQ(t.PixelAt(t.At(t.F, 100, 100)), help.Bits()[100 * help.Width() + 100] & 0xFFFFFF);
           t.ClickAt(t.At(t.H, 100, 100));
           EXPECT_FALSE(t.Shown(t.H));
         }
       }},
  };
  // The envelope selector: each cell chooses its curve, which the display shows.
  for (int kind = 0; kind < 9; ++kind)
    rows.push_back({Keep("GroupCurEnv_Cell" + std::to_string(kind) + "ChoosesItsCurve"), [kind](Acceptance& t) {
                      // A different cell is pressed first, so pressing kind is always a change and
                      // Auto Overlay has a previous curve to show.
                      const int previous = kind == 0 ? 4 : 0;  // a cell other than the one pressed
                      t.ClickAt(t.At(t.F->GroupCurEnv, previous * 57 + 28, 8));
                      t.ClickAt(t.At(t.F->GroupCurEnv, kind * 57 + 28, 8));
                      EXPECT_EQ(t.Engine().CurEnv(), kind);
                      EXPECT_EQ(t.F->GroupCurEnv->ItemIndex(), kind);
                      EXPECT_EQ(t.F->TLScreen->EnvelopeKind(), kind);
                      EXPECT_EQ(t.F->TLScreen->Envelope().Points[0].y, t.Record(kind).Points[0].y);
                      // Auto Overlay: the previous curve is now the overlay.
                      EXPECT_EQ(t.Engine().OvrEnv(), previous + 1);
                      EXPECT_EQ(Acceptance::Face(t.F->ButtonOvrEnv), kEnvelopeNames[previous]);
                    }});
  // The order buttons: a press steps the slot to the next stage, and the slot
  // that held that stage takes this slot's old one; a right press turns it off.
  for (int slot = 0; slot < 4; ++slot)
    rows.push_back(
        {Keep("OrderButton" + std::to_string(slot) + "_StepsItsStageAndRightPressTurnsItOff"), [slot](Acceptance& t) {
           // Indexed by stage + 1, since −1 is "Off".
           const char* const stages[5] = {"Off", "Comp", "O.Gain", "Width", "Pan"};
           int32_t order[4];
           for (int i = 0; i < 4; ++i) order[i] = t.Engine().Ordering(i);
           // The slot steps to the next stage, and from 3 it goes to −1 (Off). From −1 it steps to
           // 0, "Comp".
           const int32_t before = order[slot], next = before == 3 ? -1 : before + 1;
           int holder = -1;  // the slot that held the next stage
           // The first other slot that holds the next stage takes this slot's old stage; an Off
           // next has no holder.
           for (int i = 0; i < 4 && next >= 0; ++i)
             if (i != slot && order[i] == next && holder < 0) holder = i;
           t.Press(t.F->OrderButton(slot));
           EXPECT_EQ(t.Engine().Ordering(slot), next);
           EXPECT_EQ(Acceptance::Face(t.F->OrderButton(slot)), stages[next + 1]);
           if (holder >= 0) {
             EXPECT_EQ(t.Engine().Ordering(holder), before) << "slot " << holder;
             EXPECT_EQ(Acceptance::Face(t.F->OrderButton(holder)), stages[before + 1]);
           }
           // A right press turns the slot off and gives the plain face colour.
           t.RightPress(t.F->OrderButton(slot));
           EXPECT_EQ(t.Engine().Ordering(slot), -1);
           EXPECT_EQ(Acceptance::Face(t.F->OrderButton(slot)), "Off");
           EXPECT_EQ(t.F->OrderButton(slot)->Color(), TFormEditor::kFace);
         }});
  // ---------------------------------------------------------------- the knobs form
  rows.push_back({"ButtonGraph_LeavesKnobModeForTheCurves", [](Acceptance& t) {
                    t.EnterKnobMode();
                    // Knobs form controls take kKnobsTop as their form's top.
                    t.Press(t.K->ButtonGraph, kKnobsTop);
                    EXPECT_FALSE(t.Shown(t.K));
                    EXPECT_EQ(t.Engine().GraphVisible(), 0);
                    // Invert works again after the knob form is left, and the curve keeps knob
                    // mode's three points.
                    t.Press(t.F->ButtonInvert);  // the editor's own controls answer again
                    EXPECT_TRUE(t.F->TLScreen->Envelope().PointCount == 3);
                  }});
  for (int kind = 0; kind < 9; ++kind)
    for (int point = 0; point < 3; ++point) {
      const char* const ends[3] = {"H", "M", "L"};
      std::string name = kEnvelopeNames[kind];
      // Spaces and dots are dropped so the test's name stays a valid identifier: "St. Link"
      // becomes "StLink". H, M and L name points 0, 1 and 2.
      std::erase_if(name, [](char c) { return c == ' ' || c == '.'; });
      rows.push_back({Keep("KnobsForm_Knob" + name + ends[point] + "_DragsItsPointAndItsLabelShowsIt"),
                      [kind, point](Acceptance& t) {
                        t.EnterKnobMode();
                        TGraphicKnob* knob = t.K->Knob(kind, point);
                        const int32_t start = knob->Value();
                        const std::vector<uint32_t> picture = t.PixelsOf(knob, kKnobsTop);
                        // Values below half go up and the rest go down, so ten pixels of drag stay
                        // within range.
                        const bool up = start < 500000;
                        t.DragAt(t.Centre(knob, kKnobsTop), 0, up ? -10 : 10);
                        // Ten pixels give 12000, that is 1200 per pixel.
                        const int32_t v = start + (up ? 12000 : -12000);
                        EXPECT_EQ(knob->Value(), v);
                        // Kind 8 is inverted: its point's level is 1 − value / 1000000.
                        const float level = kind == 8 ? 1.0f - v / 1e6f : v / 1e6f;
                        EXPECT_NEAR(t.Record(kind).Points[point].y, level, 1e-6);
                        std::string text;
                        TTalvern::FormatEnvelopeValue(kind, true, t.Record(kind).Points[point].y, text);
                        // Each point's label has tag kind * 10 + point.
                        EXPECT_EQ(t.K->LabelOfTag(kind * 10 + point)->Caption(), text);
                        EXPECT_NE(t.PixelsOf(knob, kKnobsTop), picture) << "the knob's picture did not turn";
                      }});
    }
  rows.push_back({"KnobsForm_KnobWheelAndDoubleClick", [](Acceptance& t) {
                    t.EnterKnobMode();
                    TGraphicKnob* knob = t.K->Knob(1, 1);
                    const int32_t start = knob->Value();
                    t.WheelAt(t.Centre(knob, kKnobsTop), -1);
                    // One notch down counts as 20 pixels at 1200 each.
                    EXPECT_EQ(knob->Value(), start - 20 * 1200);
                    EXPECT_NEAR(t.Record(1).Points[1].y, (start - 20 * 1200) / 1e6, 1e-6);
                    t.DoubleClickAt(t.Centre(knob, kKnobsTop));
                    EXPECT_NEAR(t.Record(1).Points[1].y, t.Record(1).DefValue, 1e-6);
                  }});
  // ---------------------------------------------------------------- the help form
  rows.push_back({"HelpForm_APressOnThePictureClosesItAndOnAControlDoesNot", [](Acceptance& t) {
                    // The help opens from the hot spot; a press on one of its controls leaves it
                    // open, and a press on the picture closes it.
                    t.ClickAt(t.At(t.F->GraphicImage1, 7, 10));
                    t.Press(t.H->SwitchSetupSnapping);
                    EXPECT_TRUE(t.Shown(t.H));
                    t.ClickAt(t.At(t.H, 300, 200));
                    EXPECT_FALSE(t.Shown(t.H));
                  }});
  rows.push_back({"ButtonHelp_OpensTheHelpDocumentWhenThereIsOne", [](Acceptance& t) {
                    t.ClickAt(t.At(t.F->GraphicImage1, 7, 10));
                    // With no HelpIndex stored nothing is opened; once one is stored, the press
                    // opens that path and the help stays shown.
                    t.Press(t.H->ButtonHelp);
                    EXPECT_TRUE(t.Opener.Opened.empty());
                    t.Reg.PutString(kSettingsKey, "HelpIndex", "/usr/share/doc/talvern/index.html");
                    t.Press(t.H->ButtonHelp);
                    ASSERT_EQ(t.Opener.Opened.size(), 1u);
                    EXPECT_EQ(t.Opener.Opened[0], "/usr/share/doc/talvern/index.html");
                    EXPECT_TRUE(t.Shown(t.H));
                  }});
  rows.push_back({"SetupButtonSpeed_PopupScrollsToAndChoosesASpeed", [](Acceptance& t) {
                    t.ClickAt(t.At(t.F->GraphicImage1, 7, 10));
                    std::vector<std::string> speeds;
                    for (int i = 0; i < kSpectrumSpeeds; ++i)
                      speeds.push_back(std::to_string(kSpectrumSpeedDb[i]) + " dB");
                    // Entry 8 and then entry 0, so the second choice needs scrolling back if the
                    // list scrolls. The registry keeps the index as its first character.
                    for (int choice : {8, 0}) {
                      t.Choose(t.OpenPopup(t.H->SetupButtonSpeed, speeds), speeds[choice]);
                      EXPECT_EQ(t.Module->SpectrumSpeed, choice);
                      EXPECT_EQ(Acceptance::Face(t.H->SetupButtonSpeed), speeds[choice]);
                      uint32_t type = 0;
                      std::string stored;
                      ASSERT_TRUE(t.Reg.Get(kSettingsKey, "SpectrumSpeed", type, stored));
                      EXPECT_EQ(stored.substr(0, 1), std::to_string(choice));
                      EXPECT_TRUE(t.Shown(t.H));
                    }
                  }});
  // Pointers to members let one body serve each switch: its control, the module's setting and the
  // value name in the registry.
  struct SwitchRow {
    const char* Name;
    TGraphicSwitch* TFormHelp::*Switch;
    bool TEffParameters::*Setting;
    const char* Value;
  };
  for (const SwitchRow& s : {SwitchRow{"SwitchSetupSnapping_SnapsEditedPoints", &TFormHelp::SwitchSetupSnapping,
                                       &TEffParameters::Snapping, "Snapping"},
                             SwitchRow{"SwitchSetupAutoOverlay_TogglesAutoOverlay", &TFormHelp::SwitchSetupAutoOverlay,
                                       &TEffParameters::AutoOverlay, "AutoOverlay"},
                             SwitchRow{"SwitchSetupPreOutGain_TogglesPreOutGain", &TFormHelp::SwitchSetupPreOutGain,
                                       &TEffParameters::PreOutGain, "PreOutGain"}})
    rows.push_back({s.Name, [s](Acceptance& t) {
                      t.ClickAt(t.At(t.F->GraphicImage1, 7, 10));
                      TGraphicSwitch* sw = t.H->*s.Switch;
                      // Whatever the start, one press flips the setting and the switch and stores
                      // "0" or "1".
                      const bool before = t.Module->*s.Setting;
                      const std::vector<uint32_t> picture = t.PixelsOf(sw);
                      t.Press(sw);
                      EXPECT_EQ(t.Module->*s.Setting, !before);
                      EXPECT_EQ(sw->Checked(), !before);
                      EXPECT_NE(t.PixelsOf(sw), picture) << "the switch looks the same";
                      uint32_t type = 0;
                      std::string stored;
                      ASSERT_TRUE(t.Reg.Get(kSettingsKey, s.Value, type, stored));
                      EXPECT_EQ(stored.substr(0, 1), before ? "0" : "1");
                      if (s.Setting == &TEffParameters::Snapping) {
                        // Only Snapping is passed on to the display as well.
                        EXPECT_EQ(t.F->TLScreen->SnapToBands, !before);
                      }
                      t.RightPress(sw);  // the right button changes nothing
                      EXPECT_EQ(sw->Checked(), !before);
                    }});
#if !defined(_WIN32)
  // ---------------------------------------------------------------- the editor's own dialogs
  rows.push_back({"ButtonKnobs_WithoutADesktopDialogProgramTheEditorAsksItself", [](Acceptance& t) {
                    // The question's lines are its text split at '\r'. On the last one find gives
                    // npos, and substr then takes the rest.
                    NoDialogProgram none;
                    std::vector<std::string> lines;
                    for (size_t start = 0;;) {
                      const size_t end = std::string(kKnobModeQuestion).find('\r', start);
                      lines.push_back(std::string(kKnobModeQuestion).substr(start, end - start));
                      if (end == std::string::npos) break;
                      start = end + 1;
                    }
                    for (const char* answer : {"No", "Yes"}) {
                      SCOPED_TRACE(answer);
                      // Taken before each answer, so the No round can check that the curve kept
                      // its point count.
                      const int32_t points = t.Record(0).PointCount;
                      const float first = t.Record(0).Points[0].y;
                      t.Script({[&] {
                        // The clock moves on so the dialog is painted before its pixels are read.
                        t.Ws.Advance(100);  // painted
                        TFormDialogOverlay* o = t.Overlay();
                        ASSERT_NE(o, nullptr);
                        EXPECT_TRUE(t.Shown(o));
                        EXPECT_EQ(o->Panel->Caption(), "Entering knob mode");
                        t.Screenshot("dialog-question");
                        std::vector<std::string> shown;
                        for (TGraphicLabel* l : o->Lines) shown.push_back(l->Caption());
                        EXPECT_EQ(shown, lines) << "the question's own line breaks";
                        // Each line whole inside the panel, the panel inside the editor.
                        platform::ui::Surface* s = o->GraphicCanvas1->Bitmap().Canvas();
                        s->SetFont({o->Font().Name, o->Font().Height, o->Font().Bold});
                        for (TGraphicLabel* l : o->Lines) {
                          EXPECT_LE(s->TextExtent(l->Caption()).X, l->Width()) << l->Caption();
                          EXPECT_LE(l->Left() + l->Width(), o->Panel->Left() + o->Panel->Width());
                        }
                        EXPECT_TRUE(o->Panel->Left() >= 0 && o->Panel->Top() >= 0 &&
                                    o->Panel->Left() + o->Panel->Width() <= 600 &&
                                    o->Panel->Top() + o->Panel->Height() <= 480);
                        ASSERT_NE(o->Button("Yes"), nullptr);
                        ASSERT_NE(o->Button("No"), nullptr);
                        const uint32_t light = ToScreen(ScaleColor(1.4, o->Button("Yes")->Color()));
                        // The Yes button's left edge, 8 down, is in its light bevel colour.
                        EXPECT_EQ(t.PixelAt(t.At(o->Button("Yes"), 0, 8)), light) << "the button is drawn";
                        // The editor lies dimmed behind it and takes no press.
                        const uint32_t behind = t.PixelAt(t.Centre(t.F->ButtonInvert));
                        TLinearBitmap& editor = t.F->GraphicCanvas1->Bitmap();
                        const uint32_t bright =
                            editor.Bits()[t.F->ButtonInvert->Top() * editor.Width() + t.F->ButtonInvert->Left() + 20];
                        EXPECT_LT(behind & 0xFF, (bright & 0xFF) / 2 + 1);
                        // A tap on Invert behind the dialog must leave the curve as it was.
                        t.Tap(t.Centre(t.F->ButtonInvert));
                        EXPECT_EQ(t.Record(0).Points[0].y, first) << "a press reached the editor behind";
                        t.Tap(t.Centre(o->Button(answer)));
                      }});
                      t.Press(t.F->ButtonKnobs);
                      EXPECT_TRUE(t.ScriptDone());
                      // Once answered, the dialog is gone, and the knob form shows only after Yes.
                      EXPECT_EQ(t.Overlay(), nullptr) << "the dialog stays after its answer";
                      EXPECT_EQ(t.Shown(t.K), std::string(answer) == "Yes");
                      EXPECT_EQ(t.Engine().GraphVisible(), std::string(answer) == "Yes" ? 1 : 0);
                      if (std::string(answer) == "No") {
                        EXPECT_EQ(t.Record(0).PointCount, points);
                      }
                    }
                    // Keys: Escape is the safe answer, Return the first button.
                    t.Press(t.K->ButtonGraph, kKnobsTop);
                    // Escape gives the safe answer (knob mode not entered), and Return gives the
                    // first button (entered).
                    t.Script({[&] { t.Ws.KeyDown(platform::ui::vk::Escape); }});
                    t.Press(t.F->ButtonKnobs);
                    EXPECT_FALSE(t.Shown(t.K));
                    t.Script({[&] { t.Ws.KeyDown(platform::ui::vk::Return); }});
                    t.Press(t.F->ButtonKnobs);
                    EXPECT_TRUE(t.Shown(t.K));
                  }});
  rows.push_back(
      {"ButtonPreset_WithoutADesktopDialogProgramTheEditorsChooserSavesAndLoads", [](Acceptance& t) {
         NoDialogProgram none;
         // A subfolder with a program file and a text file are set up, and the chooser starts in
         // the row's folder, taken from InitPresetFolder.
         const std::string folder = t.Folder.string() + "/";
         std::filesystem::create_directories(t.Folder / "sub");
         std::ofstream(t.Folder / "sub" / "deep.fxp") << "x";
         std::ofstream(t.Folder / "notes.txt") << "x";
         t.Reg.PutString(kSettingsKey, "InitPresetFolder", folder);
         // Save: the folder and its program files, a name typed, "Save".
         t.E->setParameter(t.E, kMainOut, 0.8f);
         t.Script({[&] {
           t.Ws.Advance(100);
           TFormDialogOverlay* o = t.Overlay();
           ASSERT_TRUE(o && o->Files && o->NameField);
           EXPECT_EQ(o->Panel->Caption(), "Select filename to save preset to");
           EXPECT_EQ(o->Folder(), folder);
           EXPECT_EQ(o->FolderLabel->Caption(), t.Folder.string());
           // Only folders and program files are listed; the text file is not, and no program has
           // been saved yet.
           EXPECT_EQ(Acceptance::ListRows(o->Files), (std::vector<std::string>{"../", "sub/"}));
           t.Ws.Type("mine");
           EXPECT_EQ(o->NameField->Text(), "mine");
           t.Ws.Advance(100);
           t.Screenshot("dialog-save");
           // Backspace, then "e", brings the typed name back to "mine" by way of an edit.
           t.Ws.KeyDown(platform::ui::vk::Back);
           t.Ws.Type("e");
           t.Tap(t.Centre(o->Button("Save")));
         }});
         t.PresetCommand("Save preset");
         ASSERT_TRUE(t.ScriptDone());
         // The chooser added the program extension to the typed name.
         ASSERT_TRUE(std::filesystem::exists(t.Folder / "mine.fxp"));
         const std::vector<uint8_t> saved = t.Bytes(folder + "mine.fxp");
         ASSERT_GE(saved.size(), 4u);
         EXPECT_EQ(std::string(saved.begin(), saved.begin() + 4), "CcnK");
         uint32_t type = 0;
         std::string stored;
         ASSERT_TRUE(t.Reg.Get(kSettingsKey, "InitPresetFolder", type, stored));
         EXPECT_EQ(stored.c_str(), folder);
         // Saved again under that name: asked first, inside the editor too.
         t.E->setParameter(t.E, kMainOut, 0.7f);
         // Two rounds: the chooser's, where the existing name is typed and confirmed, and then the
         // overwrite question's own modal loop.
         t.Script({[&] {
                     t.Ws.Type("mine.fxp");
                     t.Ws.KeyDown(platform::ui::vk::Return);
                   },
                   [&] {
                     TFormDialogOverlay* o = t.Overlay();
                     ASSERT_TRUE(o && !o->Lines.empty());
                     EXPECT_EQ(o->Lines[0]->Caption(), "mine.fxp already exists.");
                     t.Tap(t.Centre(o->Button("Yes")));
                   }});
         t.PresetCommand("Save preset");
         ASSERT_TRUE(t.ScriptDone());
         // Load: into the subfolder and back out, then the file, then "Open".
         t.E->setParameter(t.E, kMainOut, 0.2f);
         // Three rounds: into "sub/", back out with "../", then the file and "Open".
         t.Script({[&] {
                     TFormDialogOverlay* o = t.Overlay();
                     ASSERT_TRUE(o && o->Files);
                     EXPECT_EQ(o->Panel->Caption(), "Select which preset to load");
                     EXPECT_EQ(Acceptance::ListRows(o->Files), (std::vector<std::string>{"../", "sub/", "mine.fxp"}));
                     t.TapRow(o->Files, "sub/");
                   },
                   [&] {
                     TFormDialogOverlay* o = t.Overlay();
                     EXPECT_EQ(o->Folder(), folder + "sub/");
                     EXPECT_EQ(Acceptance::ListRows(o->Files), (std::vector<std::string>{"../", "deep.fxp"}));
                     t.TapRow(o->Files, "../");
                   },
                   [&] {
                     TFormDialogOverlay* o = t.Overlay();
                     t.TapRow(o->Files, "mine.fxp");
                     EXPECT_EQ(o->NameField->Text(), "mine.fxp");
                     t.Tap(t.Centre(o->Button("Open")));
                   }});
         t.PresetCommand("Load preset");
         ASSERT_TRUE(t.ScriptDone());
         // 0.7 is what the second save, the overwrite, stored.
         EXPECT_FLOAT_EQ(t.HostValue(kMainOut), 0.7f);
         // Cancelled: nothing changes, nothing is said.
         t.E->setParameter(t.E, kMainOut, 0.2f);
         // Cancelling the bank chooser must change nothing and leave no dialog.
         t.Script({[&] { t.Tap(t.Centre(t.Overlay()->Button("Cancel"))); }});
         t.PresetCommand("Load bank");
         EXPECT_TRUE(t.ScriptDone());
         EXPECT_FLOAT_EQ(t.HostValue(kMainOut), 0.2f);
         EXPECT_EQ(t.Overlay(), nullptr);
       }});
#endif
  return rows;
}

// Each instantiated row runs its body on a freshly set up fixture.
TEST_P(Acceptance, Row) { GetParam().Run(*this); }

// The test's name is the row's own name, so row names must be valid identifiers, which the
// generated names keep.
INSTANTIATE_TEST_SUITE_P(Editor, Acceptance, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& row) { return std::string(row.param.Name); });

}  // namespace
