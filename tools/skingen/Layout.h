#pragma once
// Where the editor puts its controls (left, top, width, height in editor
// pixels), so the pictures frame them and the help page points at them.

#include "tools/skingen/Painter.h"

namespace skingen::layout {

constexpr int kEditorWidth = 600, kEditorHeight = 480;

// Top row.
constexpr Box kPreset{20, 12, 60, 16}, kAB{80, 12, 60, 16}, kCopy{140, 12, 60, 16}, kReset{200, 12, 60, 16};
constexpr Box kVersion{516, 12, 41, 16};
constexpr Box kHelpSpot{582, 1, 15, 21};
constexpr Box kTitle{280, 6, 225, 24};

// Second row.
constexpr Box kKnobButton{6, 35, 35, 16};
constexpr Box kOverlayCaption{44, 36, 51, 16};
constexpr Box kOverlay{97, 36, 60, 16}, kCopyTo{157, 36, 53, 16}, kInvert{210, 36, 45, 16};
constexpr Box kScaleDown{255, 36, 15, 16}, kScaleUp{270, 36, 15, 16};
constexpr Box kUndo{285, 36, 45, 16}, kRedo{330, 36, 45, 16}, kCurveReset{375, 36, 45, 16};
constexpr Box kReadout{424, 36, 111, 16};

// The spectral display and its axis strips.
constexpr Box kDisplay{44, 52, 512, 286};
constexpr Box kAxisBottom{44, 339, 512, 16}, kAxisLeft{9, 52, 28, 286}, kAxisRight{561, 52, 34, 286};

// The envelope selector: nine items of 57 px.
constexpr Box kSelector{44, 359, 513, 16};
constexpr int kEnvelopes = 9;
constexpr double kSelectorItem = 57;
inline constexpr const char* kEnvelopeNames[kEnvelopes] = {"Thresh",   "Attack",   "Release", "Ratio", "Wet Mix",
                                                           "Out Gain", "St. Link", "Width",   "Pan"};

// Lower left and lower middle groups: buttons 60 wide, captions at their left.
constexpr Box kDisplayMode{109, 386, 60, 16}, kMidSide{109, 408, 60, 16}, kCurveMode{109, 430, 60, 16};
constexpr Box kFluffy{260, 386, 60, 16}, kDetector{260, 408, 60, 16}, kWeighting{260, 430, 60, 16};

// Knobs with their value texts below.
constexpr Box kSlopeKnob{366, 403, 48, 48}, kOutputKnob{448, 403, 48, 48};
constexpr Box kSlopeValue{362, 451, 56, 16}, kOutputValue{448, 451, 48, 16};

// Meters.
constexpr Box kRmsDiff{528, 444, 37, 15};
constexpr Box kClip{554, 388, 13, 13};

// Processing order: four stage buttons with arrows between them.
constexpr Box kOrder[4] = {{76, 452, 48, 16}, {146, 452, 48, 16}, {216, 452, 48, 16}, {286, 452, 48, 16}};

// The knob-mode view (its own picture, 600 x 348, placed at editor y 32).
namespace knobmode {
constexpr int kWidth = 600, kHeight = 348;
constexpr Box kGfxButton{6, 3, 35, 16};
constexpr double kColumnLeft[kEnvelopes] = {49, 106, 163, 220, 277, 334, 391, 448, 505};
constexpr double kKnobSize = 48;
constexpr double kRowTop[3] = {51, 151, 251};  // value labels at +48, 16 high
// Row captions (labels of the form) at the left of each row, and below them
// the frequency of the curves' end the row edits: top row the high end.
constexpr double kCaptionTop = 8, kCaptionWidth = 42, kCaptionHeight = 16;  // from the row's top
inline constexpr const char* kRowFrequency[3] = {"20 kHz", "707 Hz", "25 Hz"};
constexpr double kLabelWidth = 56;  // centred under the knob
constexpr double kHeadingTop = 30, kHeadingHeight = 16;
}  // namespace knobmode

// The setup controls of the help page.
namespace help {
constexpr Box kSpectrumSpeed{492, 346, 90, 18}, kSnapping{492, 364, 90, 18}, kAutoOverlay{492, 382, 90, 18};
constexpr Box kPreOutGain{492, 400, 90, 18}, kHelpButton{492, 426, 90, 18};
}  // namespace help

}  // namespace skingen::layout
