/*
 * Builds the reference editor inside the test process and uses it. The constructor installs the
 * headless window system and attaches the library. It instantiates a plug-in through the same
 * factory as the library's `main` and opens its editor in a headless host window at (kHostX,
 * kHostY). The destructor undoes these steps in reverse. BuildReference drives one such editor,
 * recording its pixels, every control's box, the popups, the help and the dialog buttons where the
 * editor asks itself. LooksLikeReference compares a real window's pixels with those under the
 * header's tolerance, and SaveIfAsked and RenderWithProgram serve the same suite.
 */
#include "InProcessEditor.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "E2EFixture.h"
#include "classlib/Dialogs.h"
#include "editor/FrmEditor.h"
#include "host/DAudioEffect.h"
#include "host/VSTEditorBase.h"
#include "host/VSTWrapper.h"
#include "platform/testing/PngWriter.h"
#include "platform/ui/HeadlessWindows.h"
#include "plugin/PluginFactory.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace e2e {
namespace {

// The library's `main`, with its own factory, built into this process.
AEffect* InProcessMain(audioMasterCallback audioMaster) { return PluginMainWith(audioMaster, PluginFactory()); }

// Where the headless host window sits: not at the origin, like the real window's parent.
constexpr int32_t kHostX = 70, kHostY = 50;

}  // namespace

#if !defined(_WIN32)
// Only variables that are set now are saved, and the destructor restores just those, so it puts
// back exactly what it found.
NoDesktopDialogs::NoDesktopDialogs() {
  for (const char* name : {"PATH", "KESTRUNE_MESSAGE_LOG"})
    if (const char* value = std::getenv(name)) FSaved.emplace_back(name, value);
  const std::string empty = std::string(KES_E2E_CONFIG_DIR) + "/no-dialog-programs";
  // The mkdir result is not checked: a folder left by an earlier run does just as well, since all
  // that matters is that PATH leads to a folder with no programs in it.
  mkdir(empty.c_str(), 0700);
  setenv("PATH", empty.c_str(), 1);
  unsetenv("KESTRUNE_MESSAGE_LOG");
}

NoDesktopDialogs::~NoDesktopDialogs() {
  for (const auto& [name, value] : FSaved) setenv(name.c_str(), value.c_str(), 1);
}
#endif

namespace {}  // namespace

// The window system is swapped in before anything can create a window, and the previous one is
// kept so the destructor can put it back.
InProcessEditor::InProcessEditor() : FWs(std::make_unique<platform::ui::HeadlessWindowSystem>()) {
  FPrevious = platform::ui::SetWindowSystem(FWs.get());
  SetApplicationTitle("Kestrune Talvern VST");
  LibraryAttachWith(CreateSkinModule);
  FHost = std::make_unique<hostkit::Host>();
  // Every early return leaves FForm null, so Ok() reports the failure; the destructor still runs
  // and only closes what exists.
  if (!FHost->Instantiate(InProcessMain)) return;
  FHost->Start();
  const platform::ui::Handle parent =
      FWs->CreateHostWindow({kHostX, kHostY, kHostX + kEditorW - 1, kHostY + kEditorH - 1});
  // Any reply but 1 means the editor did not open, and FForm stays null.
  if (FHost->Dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(parent)) != 1) return;
  auto* effect = static_cast<AudioEffect*>(FHost->Effect()->object);
  auto* editor = dynamic_cast<TVSTEditorBase*>(effect->getEditor());
  // Either cast can come out null; then FForm is null and Ok() is false.
  FForm = editor ? dynamic_cast<TFormEditor*>(editor->Form()) : nullptr;
  // The opening's posted messages, the canvas's refresh interval and the display's first paint.
  Idle(10);
}

InProcessEditor::~InProcessEditor() {
  // The editor is closed before the instance. The host is destroyed before LibraryDetach, and the
  // window system is restored last, after nothing of the plug-in can still draw.
  if (FHost && FHost->Effect()) {
    FHost->Dispatch(effEditClose);
    FHost->Close();
  }
  FHost.reset();
  LibraryDetach();
  platform::ui::SetWindowSystem(FPrevious);
}

void InProcessEditor::Press(int x, int y) {
  FWs->MouseMove(kHostX + x, kHostY + y);
  FWs->MouseDown(0, kHostX + x, kHostY + y);
  FWs->MouseUp(0, kHostX + x, kHostY + y);
  Idle(3);
}

// Each round first moves the headless manual clock by 20 ms, so the editor's timers come due;
// Idle(10) covers 200 ms.
void InProcessEditor::Idle(int times) {
  for (int i = 0; i < times; ++i) {
    FWs->Advance(20);
    FHost->Dispatch(effEditIdle);
  }
}

// Crops the editor's rows out of the whole screen: row y starts at screen index (50 + y) *
// ScreenWidth + 70.
std::vector<uint32_t> InProcessEditor::Pixels() {
  const std::vector<uint32_t> screen = FWs->Screen();
  std::vector<uint32_t> px(static_cast<size_t>(kEditorW) * kEditorH);
  for (int32_t y = 0; y < kEditorH; ++y)
    std::copy_n(screen.begin() + static_cast<ptrdiff_t>((kHostY + y) * FWs->ScreenWidth() + kHostX), kEditorW,
                px.begin() + static_cast<ptrdiff_t>(y) * kEditorW);
  return px;
}

EditorReference BuildReference() {
  EditorReference r;
  InProcessEditor ed;
  // A failed build returns a reference whose Pixels is empty, which is how callers can tell it
  // failed.
  if (!ed.Ok()) return r;
  r.Pixels = ed.Pixels();
  const TFormEditor& f = ed.Form();
  const TGraphicTLScreen& display = *f.TLScreen;
  for (int kind = 0; kind < kEnvelopeKinds; ++kind) {
    // The kind-th selector item's middle: Left + kind * ItemWidth + ItemWidth / 2, at half the
    // group's height.
    r.EnvelopeTab[kind] = {f.GroupCurEnv->Left() + kind * f.GroupCurEnv->ItemWidth() + f.GroupCurEnv->ItemWidth() / 2,
                           f.GroupCurEnv->Top() + f.GroupCurEnv->Height() / 2};
    // A default curve runs from x = 0 to x = 1 at its kind's default value.
    r.CurveStart[kind] = {display.Left() + display.PositionToColumn(0.0),
                          display.Top() + display.ValueToRow(kEnvelopeDefaults[kind])};
  }
  // ZeroRow and the other display points are screen rows of the editor, so the display's Top is
  // added to its own row.
  r.ZeroRow = display.Top() + display.ValueToRow(0.0);
  r.OutputKnob = {f.GraphicKnob4->Left() + f.GraphicKnob4->Width() / 2,
                  f.GraphicKnob4->Top() + f.GraphicKnob4->Height() / 2};
  r.GridSample = {display.Left() + display.Width() / 2, display.Top() + display.ValueToRow(0.5)};
  // Where every control is.
  auto boxes = [&](const TWinControl& form, int top) {
    for (int i = 0; i < form.ControlCount(); ++i) {
      const TControl* c = form.Controls(i);
      if (!c->Name().empty()) r.Boxes[c->Name()] = {c->Left(), top + c->Top(), c->Width(), c->Height()};
    }
  };
  boxes(f, 0);
  boxes(*f.HelpForm(), f.HelpForm()->Top());
  boxes(*f.KnobsForm(), f.KnobsForm()->Top());
  // The popups as they open, and the help.
  for (TGraphicButton* b : {f.ButtonCopy, f.ButtonMon, f.ButtonPreset}) {
    ed.Press(b->Left() + b->Width() / 2, b->Top() + b->Height() / 2);
    if (const TGraphicList* list = b->PopupList()) {
      r.Boxes[b->Name() + ".list"] = {list->Left(), list->Top(), list->Width(), list->Height()};
      r.WithPopup[b->Name()] = ed.Pixels();
    }
    ed.Press(kAwayFromControls.X, kAwayFromControls.Y);
  }
  // The help hot spot; the press at (300, 200) that follows closes the help again before the
  // dialog step.
  ed.Press(f.GraphicImage1->Left() + 7, f.GraphicImage1->Top() + 10);
  r.WithHelp = ed.Pixels();
  ed.Press(300, 200);
#if !defined(_WIN32)
  // The editor's own dialog, where the desktop has no dialog program.
  {
    // The dialog environment lasts only for this block, so the rest of the process sees its own
    // PATH again.
    NoDesktopDialogs none;
    // The script runs inside the dialog's modal loop, where no host idle happens. It records the
    // Yes and No buttons and then clicks No, so the loop ends and knob mode is not entered.
    ed.Windows().SetModalScript([&] {
      if (const TFormDialogOverlay* o = f.Dialogs()->Overlay())
        for (const char* text : {"Yes", "No"})
          if (const TGraphicButton* b = o->Button(text))
            r.Boxes[std::string("dialog.") + text] = {b->Left(), b->Top(), b->Width(), b->Height()};
      // operator[] yields a zero box when no No button was recorded. The window system takes
      // screen points, hence the host offset added to the editor point.
      const EditorBox no = r.Boxes["dialog.No"];
      ed.Windows().MouseMove(kHostX + no.Centre().X, kHostY + no.Centre().Y);
      ed.Windows().MouseDown(0, kHostX + no.Centre().X, kHostY + no.Centre().Y);
      ed.Windows().MouseUp(0, kHostX + no.Centre().X, kHostY + no.Centre().Y);
    });
    ed.Press(f.ButtonKnobs->Left() + 10, f.ButtonKnobs->Top() + 8);
    // Cleared so later modal loops in this editor do not replay the script.
    ed.Windows().SetModalScript(nullptr);
  }
#endif
  r.DisplayMiddle = {display.Left() + display.Width() / 2, display.Top() + display.ValueToRow(kEnvelopeDefaults[0])};
  // One pixel row in envelope value: with a display 301 pixels high, 1 / 300.
  r.ValuePixel = 1.0 / (display.Height() - 1);
  return r;
}

namespace {

// The largest absolute difference among the three low bytes; the top byte is ignored. For 0x102030
// against 0x122A30 this gives max(0, 10, 2) = 10.
int ChannelDiff(uint32_t a, uint32_t b) {
  int worst = 0;
  for (int shift : {0, 8, 16})
    worst = std::max(worst, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
  return worst;
}

// The 3 x 3 neighbourhood is searched, skipping neighbours outside the editor; the pixel itself
// differs by 0 and never counts.
bool OnAnEdge(const std::vector<uint32_t>& px, int x, int y) {
  const uint32_t c = px[static_cast<size_t>(y) * kEditorW + x];
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      const int nx = x + dx, ny = y + dy;
      if (nx < 0 || ny < 0 || nx >= kEditorW || ny >= kEditorH) continue;
      if (ChannelDiff(c, px[static_cast<size_t>(ny) * kEditorW + nx]) > kRenderEdge) return true;
    }
  return false;
}

}  // namespace

testing::AssertionResult LooksLikeReference(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want) {
  const size_t n = static_cast<size_t>(kEditorW) * kEditorH;
  // A wrong size is reported before any indexing, so a failed capture cannot read out of range.
  if (got.size() != n || want.size() != n)
    return testing::AssertionFailure() << "sizes " << got.size() << " and " << want.size() << ", not " << n;
  int loose = 0, offEdge = 0, worst = 0;
  int minX = kEditorW, minY = kEditorH, maxX = -1, maxY = -1;
  for (int y = 0; y < kEditorH; ++y)
    for (int x = 0; x < kEditorW; ++x) {
      const size_t i = static_cast<size_t>(y) * kEditorW + x;
      const int d = ChannelDiff(got[i], want[i]);
      worst = std::max(worst, d);
      // Pixels within kRenderLevels only feed the worst difference; the rest are counted, checked
      // for an edge, and widen the box.
      if (d <= kRenderLevels) continue;
      ++loose;
      if (!OnAnEdge(want, x, y)) ++offEdge;
      minX = std::min(minX, x);
      minY = std::min(minY, y);
      maxX = std::max(maxX, x);
      maxY = std::max(maxY, y);
    }
  // Both conditions must hold: at most kRenderLoosePixels loose pixels, and every one of them on
  // an edge of the reference.
  const bool ok = loose <= kRenderLoosePixels && offEdge == 0;
  testing::AssertionResult r = ok ? testing::AssertionSuccess() : testing::AssertionFailure();
  r << loose << " pixels differ by more than " << kRenderLevels << " levels (" << offEdge
    << " of them off the reference's edges), by up to " << worst << " levels";
  // Without loose pixels the bounds still hold their starting values, so they are left out.
  if (loose > 0) r << ", within (" << minX << "," << minY << ")-(" << maxX << "," << maxY << ")";
  return r;
}

void SaveIfAsked(const char* name, const std::vector<uint32_t>& pixels) {
  const char* dir = std::getenv("KES_SCREENSHOT_DIR");
  // Nothing is written when the variable is unset or empty, or when the pixels are not exactly one
  // editor's size.
  if (!dir || !*dir || pixels.size() != static_cast<size_t>(kEditorW) * kEditorH) return;
#if defined(_WIN32)
  // A Unix folder reaches a Windows program through Wine's Z: drive.
  const std::string path = std::string(dir[0] == '/' ? "Z:" : "") + dir + "/" + name;
#else
  const std::string path = std::string(dir) + "/" + name;
#endif
  // A failed write fails the test without stopping it, with the path in the message.
  EXPECT_TRUE(platform::testing::WritePng(path, pixels.data(), kEditorW, kEditorH)) << path;
}

Stereo RenderWithProgram(const std::vector<uint8_t>* program) {
  Stereo out;
  auto h = NewInstance();
  if (!h) {
    ADD_FAILURE() << "no instance";
    return out;
  }
  if (program) {
    // The last argument marks the chunk as a single program; the plug-in must answer 1.
    EXPECT_EQ(h->SetChunk(program->data(), static_cast<VstInt32>(program->size()), true), 1);
  }
  std::vector<float> l, r;
  TestSignal(l, r, 44100);
  // Rendered in 512-frame blocks over one second of the test signal at 44100 frames.
  Render(*h, l, r, out.L, out.R, 512);
  return out;
}

}  // namespace e2e
