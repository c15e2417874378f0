#pragma once
// The reference for the on-screen editor suite: the plug-in's editor built in
// the test process from the same libraries the plug-in is linked from (the
// same factory as the library's `main`), shown in the headless window system. A
// real window's pixels are compared with its render, and its display gives
// the curve's geometry for pointer gestures.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dsp/envelopes.h"
#include "hostkit/Host.h"

class TFormEditor;
namespace platform::ui {
class HeadlessWindowSystem;
class WindowSystem;
}  // namespace platform::ui

namespace e2e {

constexpr int kEditorW = 600, kEditorH = 480;

// One instance of the in-process plug-in with its editor open in a headless
// host window. The headless window system (and the skin module) are installed
// for this object's lifetime only, so the tests' real windows never go
// through it; one such object lives at a time.
class InProcessEditor {
public:
  InProcessEditor();
  ~InProcessEditor();
  InProcessEditor(const InProcessEditor&) = delete;
  InProcessEditor& operator=(const InProcessEditor&) = delete;

  // False when the instance or its editor could not be made.
  bool Ok() const { return FForm != nullptr; }
  TFormEditor& Form() { return *FForm; }
  // effEditIdle `times`, 20 ms of the manual clock before each.
  void Idle(int times = 1);
  // A click at a point of the editor, then a few idle calls.
  void Press(int x, int y);
  platform::ui::HeadlessWindowSystem& Windows() { return *FWs; }
  // The editor's 600 x 480 pixels (0x00RRGGBB, rows top-down) as composed on the screen.
  std::vector<uint32_t> Pixels();

private:
  std::unique_ptr<platform::ui::HeadlessWindowSystem> FWs;
  platform::ui::WindowSystem* FPrevious = nullptr;
  std::unique_ptr<hostkit::Host> FHost;
  TFormEditor* FForm = nullptr;
};

// A point of the editor window (its client coordinates).
struct EditorPoint {
  int X = 0, Y = 0;
};

// A control's rectangle in the editor window.
struct EditorBox {
  int X = 0, Y = 0, W = 0, H = 0;
  EditorPoint Centre() const { return {X + W / 2, Y + H / 2}; }
};

// What the suite compares with and aims at, from a default instance's editor
// built in this process.
struct EditorReference {
  // Every control of the editor, help and knobs forms by name ("ButtonCopy",
  // "SwitchSetupSnapping", "KnobThreshM", ...), and the popup lists as they
  // open ("ButtonCopy.list", ...); with the dialog's buttons where the editor
  // asks itself ("dialog.Yes", Linux).
  std::map<std::string, EditorBox> Boxes;
  // The editor with a button's popup open (by the button's name), and with the help shown.
  std::map<std::string, std::vector<uint32_t>> WithPopup;
  std::vector<uint32_t> WithHelp;
  std::vector<uint32_t> Pixels;             // 600 x 480; empty when the editor could not be built
  EditorPoint EnvelopeTab[kEnvelopeKinds];  // the middle of each envelope's item of the selector
  EditorPoint CurveStart[kEnvelopeKinds];   // the first point of each envelope's default curve
  int ZeroRow = 0;                          // the display's row of the value 0 (the curves' lowest)
  EditorPoint OutputKnob;                   // the "Output" knob's centre
  EditorPoint GridSample;                   // a point of a grid line, drawn in the display's own colour
  EditorPoint DisplayMiddle;                // the display's middle column, at the default "Thresh" curve
  double ValuePixel = 0;                    // one pixel of the display in envelope value
};
EditorReference BuildReference();
// A point of the editor that no control covers (a press there closes a popup).
constexpr EditorPoint kAwayFromControls{300, 472};

#if !defined(_WIN32)
// A Linux desktop without zenity or kdialog while it lives: no dialog program
// on PATH and no message log, so the plug-in's message boxes and file
// dialogs show inside its editor.
class NoDesktopDialogs {
public:
  NoDesktopDialogs();
  ~NoDesktopDialogs();
  NoDesktopDialogs(const NoDesktopDialogs&) = delete;
  NoDesktopDialogs& operator=(const NoDesktopDialogs&) = delete;

private:
  std::vector<std::pair<std::string, std::string>> FSaved;
};
#endif

// How closely a real window's pixels must match the reference render. Both
// come from the same drawing code writing 32-bit pixels (Cairo image surfaces
// on Linux, GDI bitmaps on Windows), so they may part only where coverage is
// rounded: the antialiased edges of glyphs, by a few levels, at a few pixels.
// So every pixel is within kRenderLevels of the reference in each channel,
// except at most kRenderLoosePixels, and each of those lies on an edge of the
// reference (a neighbour differs from it by more than kRenderEdge levels),
// where glyph outlines are. A control moved by one pixel changes at least a
// whole side of it (the smallest control is 13 pixels high), a missing one
// pixels away from the edges as well (EditorReferenceTest moves and hides
// every control of the form to show it).
constexpr int kRenderLevels = 2, kRenderLoosePixels = 8, kRenderEdge = 48;

// Success when a real window's pixels match the reference render within that tolerance.
testing::AssertionResult LooksLikeReference(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want);

// Saves pixels of the editor's size as a PNG in $KES_SCREENSHOT_DIR when that is set.
void SaveIfAsked(const char* name, const std::vector<uint32_t>& pixels);

// The stereo output of a fresh instance of the built library for the test
// signal, after the given program chunk (none: the default program).
struct Stereo {
  std::vector<float> L, R;
};
Stereo RenderWithProgram(const std::vector<uint8_t>* program);

}  // namespace e2e
