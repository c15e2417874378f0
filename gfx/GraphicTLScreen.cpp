/*
 * Implements TGraphicTLScreen, an editor for a TEnvelope curve drawn over per-band level or gain
 * bars, and TGraphicTLLabel, the axis strip that labels it. Positions 0 .. 1 map to columns
 * through FMinFreq .. FMaxFreq, values map to rows through FMinGain .. FMaxGain, and
 * EnvelopePositionToFrequency turns positions into hertz for readouts and tick texts. A mouse
 * press picks a drag mode (move points, rubber band or audition); MouseMove dispatches on it and
 * MouseUp ends it. Edits are reported through OnUpdateEnvelope, and most of them first store the
 * earlier state in a ring of undo slots with PushUndo. PaintTo copies the curve, overlay and
 * spectrum under FLock, when one is set, and draws from the copies; labels subscribe to the
 * screen's notify host and redraw on its code 2 notifications.
 */
#include "gfx/GraphicTLScreen.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>

#include "dsp/talvern.h"
#include "gfx/ElementClip.h"

using platform::ui::BrushStyle;
using platform::ui::PenStyle;
using platform::ui::Point;
using platform::ui::Surface;
using platform::ui::Windows;

namespace {

// Lime fills selected points and points inside a live rubber band, and draws the band's dotted
// outline; black is the 3-pixel outline drawn under every curve.
constexpr uint32_t kLime = 0x0000FF00;
constexpr uint32_t kBlack = 0x00000000;
constexpr long double kPi = 3.141592653589793238462643383279502884L;

// Nearest integer, ties to even; NaN reads 0 and huge values are held far
// outside any control so the conversion stays defined.
int32_t RoundPixel(long double v) {
  if (std::isnan(v)) return 0;
  v = std::clamp(v, -1.0e6L, 1.0e6L);
  return static_cast<int32_t>(std::nearbyint(v));
}

float Clamp(float v, float lo, float hi) {
  // A NaN becomes lo, so callers that want another fallback (Sanitize uses the default for values)
  // must replace NaN before calling.
  if (std::isnan(v)) return lo;
  return v < lo ? lo : (v > hi ? hi : v);
}

// Makes a record safe to draw and edit: a point count the record can hold,
// a finite value range within 0 .. 1, finite positions in 0 .. 1 and values
// within the range. The order of the points is kept.
void Sanitize(TEnvelope& e) {
  e.PointCount = std::clamp<int32_t>(e.PointCount, 0, kMaxEnvelopePoints);
  // The negated test also catches NaN, which fails every comparison and so falls back to the full
  // range.
  if (!(e.MinValue >= 0.0f && e.MinValue <= 1.0f)) e.MinValue = 0.0f;
  if (!(e.MaxValue >= 0.0f && e.MaxValue <= 1.0f)) e.MaxValue = 1.0f;
  if (e.MinValue > e.MaxValue) std::swap(e.MinValue, e.MaxValue);
  // A NaN default is replaced first because Clamp would otherwise turn it into MinValue rather
  // than the middle of the range.
  if (std::isnan(e.DefValue)) e.DefValue = 0.5f * (e.MinValue + e.MaxValue);
  e.DefValue = Clamp(e.DefValue, e.MinValue, e.MaxValue);
  for (int32_t i = 0; i < e.PointCount; ++i) {
    e.Points[i].x = Clamp(e.Points[i].x, 0.0f, 1.0f);
    if (std::isnan(e.Points[i].y)) e.Points[i].y = e.DefValue;
    e.Points[i].y = Clamp(e.Points[i].y, e.MinValue, e.MaxValue);
  }
}

// Bar height fraction: 0 at the top; held at 0 from below, and NaN or values
// beyond the bottom edge draw nothing visible.
long double BarFraction(long double t) {
  // Spectrum levels are divided by -50 before they get here, so the initial -100 dB gives t = 2:
  // the bar's top is twice the height down, below the control, and nothing shows.
  if (std::isnan(t) || t > 2.0L) return 2.0L;
  return t > 0.0L ? t : 0.0L;
}

}  // namespace

double EnvelopePositionToFrequency(double p) { return std::exp(p * std::log(800.0) + std::log(25.0)); }

// Precision falls as the frequency grows: 48.8 gives "48.8 Hz", 707 gives "707 Hz", 1500 gives
// "1.50 kHz" and 20000 gives "20.0 kHz"; without the unit the kilohertz forms end in a bare "k".
std::string FormatFrequency(double f, bool withUnit) {
  char buf[48];
  if (f < 100.0)
    std::snprintf(buf, sizeof buf, withUnit ? "%.1f Hz" : "%.1f", f);
  else if (f < 1000.0)
    std::snprintf(buf, sizeof buf, withUnit ? "%.0f Hz" : "%.0f", f);
  else if (f < 10000.0)
    std::snprintf(buf, sizeof buf, withUnit ? "%.2f kHz" : "%.2fk", f / 1000.0);
  else
    std::snprintf(buf, sizeof buf, withUnit ? "%.1f kHz" : "%.1fk", f / 1000.0);
  return buf;
}

// Enters the lock when one is set; every step is skipped without it.
class TGraphicTLScreen::TOptionalLock {
public:
  explicit TOptionalLock(TSyncObject* lock) : FLock(lock) {
    if (FLock) FLock->Enter();
  }
  ~TOptionalLock() {
    if (FLock) FLock->Leave();
  }
  TOptionalLock(const TOptionalLock&) = delete;
  TOptionalLock& operator=(const TOptionalLock&) = delete;

private:
  TSyncObject* FLock;
};

// Starts with a flat two-point line at the middle value, and copies it into FDragSnapshot so that
// the snapshot is never left uninitialised.
TGraphicTLScreen::TGraphicTLScreen(TComponent* owner) : TGraphicElement(owner), FNotify(this), FUndo(kUndoSlots) {
  std::memset(&FEnv, 0, sizeof FEnv);
  FEnv.PointCount = 2;
  FEnv.Points[0] = {0.0f, 0.5f};
  FEnv.Points[1] = {1.0f, 0.5f};
  FEnv.MinValue = 0.0f;
  FEnv.MaxValue = 1.0f;
  FEnv.DefValue = 0.5f;
  FDragSnapshot = FEnv;
  std::memset(&FOverlay, 0, sizeof FOverlay);
  for (TUndoSlot& slot : FUndo) std::memset(&slot, 0, sizeof slot);
  for (int i = 0; i < kBands; ++i) {
    // -100 dB draws no bar (see BarFraction) and a gain of 0 puts the mode-3 bars at the middle
    // line.
    SpectrumLevel[i] = -100.0;
    SpectrumGain[i] = 0.0;
  }
  SetBounds(Left(), Top(), 300, 200);
  SetOpaque(false);
}

// If the control goes away during a point drag, the pointer hidden by DragPoints is shown again.
TGraphicTLScreen::~TGraphicTLScreen() { RestoreCursor(); }

// ---------------------------------------------------------------- properties

void TGraphicTLScreen::SetColour(uint32_t& field, uint32_t c) {
  // Shared by the colour properties; the caller passes the member to change, and an unchanged
  // colour costs no redraw.
  if (field == c) return;
  field = c;
  Redraw();
}

void TGraphicTLScreen::SetMinGain(double v) {
  if (v == FMinGain) return;
  FMinGain = v;
  RequestRedraw();
}

void TGraphicTLScreen::SetMaxGain(double v) {
  if (v == FMaxGain) return;
  FMaxGain = v;
  RequestRedraw();
}

void TGraphicTLScreen::SetDisplayMode(int32_t v) {
  if (v == FDisplayMode) return;
  FDisplayMode = v;
  // Code 2 with param 1 tells the vertical TGraphicTLLabel strips to redraw, since their
  // right-justified numbers depend on the display mode.
  FNotify.Notify(2, 1);
  RequestRedraw();
}

void TGraphicTLScreen::SetSampleRate(int32_t v) {
  if (v == FSampleRate) return;
  FSampleRate = v;
  RequestRedraw();
}

void TGraphicTLScreen::RequestRedraw() {
  // The latch coalesces requests: the first one after a paint clears it and calls Redraw, and
  // later ones do nothing until PaintTo sets it again.
  if (!FRedrawLatch.exchange(false)) return;
  Redraw();
}

// ---------------------------------------------------------------- mappings

long double TGraphicTLScreen::ExactColumn(double p) const {
  // With a range of 0 to 1 and a width of 300, p = 0.5 gives 149.5, which RoundPixel turns into
  // 150.
  return (static_cast<long double>(p) - FMinFreq) / (static_cast<long double>(FMaxFreq) - FMinFreq) * (Width() - 1);
}

long double TGraphicTLScreen::ExactRow(double v) const {
  long double h1 = Height() - 1;
  // Rows grow downward, so the maximum value lands on row 0 and the minimum on row h - 1; with a
  // range of 0 to 1 and a height of 200, v = 0.25 gives 149.25.
  return h1 - (static_cast<long double>(v) - FMinGain) / (static_cast<long double>(FMaxGain) - FMinGain) * h1;
}

int32_t TGraphicTLScreen::PositionToColumn(double p) const { return RoundPixel(ExactColumn(p)); }

int32_t TGraphicTLScreen::ValueToRow(double v) const { return RoundPixel(ExactRow(v)); }

float TGraphicTLScreen::ColumnToPosition(double x) const {
  // The inverse of ExactColumn without rounding, so x = 149.5 at width 300 returns exactly 0.5 for
  // a 0 .. 1 range.
  return static_cast<float>(FMinFreq + (static_cast<long double>(FMaxFreq) - FMinFreq) * x / (Width() - 1));
}

float TGraphicTLScreen::RowToValue(double y) const {
  long double h = Height();
  // The inverse of ExactRow: with a height of 200 and a range of 0 to 1, y = 149.25 gives (200 -
  // 149.25 - 1) / 199 = 0.25.
  return static_cast<float>(FMinGain + (h - y - 1) / (h - 1) * (static_cast<long double>(FMaxGain) - FMinGain));
}

float TGraphicTLScreen::ShiftPosition(double p, double dx) const {
  // Moves a position by dx pixels in screen space, so drag deltas move points the same distance on
  // screen whatever the range is.
  long double c = ExactColumn(p) + dx;
  return static_cast<float>(FMinFreq + (static_cast<long double>(FMaxFreq) - FMinFreq) * c / (Width() - 1));
}

float TGraphicTLScreen::ShiftValue(double v, double dy) const {
  // A positive dy (pointer moving down) lowers the value, matching ExactRow's downward rows.
  long double y = ExactRow(v) + dy;
  long double h = Height();
  return static_cast<float>(FMinGain + (h - y - 1) / (h - 1) * (static_cast<long double>(FMaxGain) - FMinGain));
}

std::string TGraphicTLScreen::ValueText(double v, bool withUnit) const {
  std::string text;
  TTalvern::FormatEnvelopeValue(FEnvelopeKind, withUnit, static_cast<float>(v), text);
  return text;
}

// ---------------------------------------------------------------- interface

void TGraphicTLScreen::EditEnvelope(const TEnvelope& envelope, int32_t kind) {
  {
    // The lock covers only the state change; the label refresh, notify and redraw happen after it
    // is released.
    TOptionalLock lock(FLock);
    FEnv = envelope;
    Sanitize(FEnv);
    FEnvelopeKind = kind;
    std::fill(std::begin(FSelected), std::end(FSelected), false);
    FSelectedCount = 0;
    // Slots saved for the earlier curve are dropped, and the undo and redo flags are both reported
    // off.
    ResetUndo();
  }
  // A visible readout is rewritten with the stored value and position, so its text follows the new
  // kind's formatting.
  if (FFreqLabel && !FFreqLabel->Caption().empty()) ShowReadout(FReadoutValue, FReadoutPos);
  // The vertical labels redraw because ValueText depends on the envelope kind that was just set.
  FNotify.Notify(2, 1);
  RequestRedraw();
}

void TGraphicTLScreen::SetOverlay(const TEnvelope& envelope) {
  {
    TOptionalLock lock(FLock);
    // The overlay is a second, read-only curve; PaintTo draws it before the edited curve, which
    // stays on top.
    FOverlay = envelope;
    Sanitize(FOverlay);
  }
  RequestRedraw();
}

void TGraphicTLScreen::HideOverlay() {
  {
    TOptionalLock lock(FLock);
    // PaintTo draws the overlay only with more than one point, so a count of zero hides it.
    FOverlay.PointCount = 0;
  }
  RequestRedraw();
}

void TGraphicTLScreen::ResetCurve() {
  {
    TOptionalLock lock(FLock);
    // The state is saved before the change, so Undo returns to the curve as it was.
    PushUndo();
    // Entries past the two kept points are zeroed, so stale points never reach OnUpdateEnvelope.
    std::memset(FEnv.Points, 0, sizeof FEnv.Points);
    FEnv.Points[0] = {0.0f, FEnv.DefValue};
    FEnv.Points[1] = {1.0f, FEnv.DefValue};
    FEnv.PointCount = 2;
    ClearSelection();
    FireUpdate();
  }
  RequestRedraw();
}

void TGraphicTLScreen::InvertCurve() {
  TOptionalLock lock(FLock);
  // Mirrors each value about 0.5: 0.2 becomes 0.8.
  for (int32_t i = 0; i < FEnv.PointCount; ++i) FEnv.Points[i].y = 1.0f - FEnv.Points[i].y;
  FireUpdate();
  RequestRedraw();
}

void TGraphicTLScreen::ScaleCurve(bool down) {
  TOptionalLock lock(FLock);
  PushUndo();
  double c = 0.0;
  // The fixed point of the scaling depends on the kind: 0.75 for ekRatio, 0.5 for ekOutGain,
  // ekWidth and ekPan, and 0 for the rest.
  if (FEnvelopeKind == ekRatio)
    c = 0.75;
  else if (FEnvelopeKind == ekOutGain || FEnvelopeKind == ekWidth || FEnvelopeKind == ekPan)
    c = 0.5;
  // 10^0.075 is about 1.189 and 10^-0.075 about 0.841, so each step stretches or shrinks distances
  // from the centre by roughly 19% or 16%.
  double k = std::pow(10.0, down ? -0.075 : 0.075);
  for (int32_t i = 0; i < FEnv.PointCount; ++i) {
    // With c = 0.5 and y = 0.7, a step up gives 0.5 + 1.189 * 0.2 = 0.738 and a step down 0.668;
    // results are clamped to 0 .. 1.
    double y = c + k * (static_cast<double>(FEnv.Points[i].y) - c);
    FEnv.Points[i].y = static_cast<float>(y > 1.0 ? 1.0 : (y < 0.0 ? 0.0 : y));
  }
  FireUpdate();
  RequestRedraw();
}

void TGraphicTLScreen::ClearSpectrum() {
  for (int i = 0; i < kBands; ++i) {
    SpectrumLevel[i] = -100.0;
    SpectrumGain[i] = 0.0;
  }
  // This calls Redraw directly, so the redraw latch does not hold it back.
  Redraw();
}

// ---------------------------------------------------------------- selection, events

void TGraphicTLScreen::ClearSelection() {
  std::fill(std::begin(FSelected), std::end(FSelected), false);
  FSelectedCount = 0;
}

void TGraphicTLScreen::SelectPoint(int32_t i) {
  // Ignoring already selected points keeps FSelectedCount equal to the number of set flags.
  if (i < 0 || i >= kMaxEnvelopePoints || FSelected[i]) return;
  FSelected[i] = true;
  ++FSelectedCount;
}

void TGraphicTLScreen::FireUpdate() { OnUpdateEnvelope(this, FEnv); }

// Undo is offered while the current slot is not the oldest, and redo while it is not the newest.
void TGraphicTLScreen::FireUndoRedo() { OnSetUndoRedo(FUndoCurrent != FUndoOldest, FUndoCurrent != FUndoNewest); }

// ---------------------------------------------------------------- undo ring

void TGraphicTLScreen::SaveSlot() {
  // The slot at FUndoCurrent receives the live curve and its selection.
  TUndoSlot& slot = FUndo[FUndoCurrent];
  slot.Env = FEnv;
  std::copy(std::begin(FSelected), std::end(FSelected), slot.Selected);
  slot.SelectedCount = FSelectedCount;
}

void TGraphicTLScreen::LoadSlot() {
  const TUndoSlot& slot = FUndo[FUndoCurrent];
  FEnv = slot.Env;
  std::copy(std::begin(slot.Selected), std::end(slot.Selected), FSelected);
  FSelectedCount = slot.SelectedCount;
  RequestRedraw();
  FireUpdate();
}

void TGraphicTLScreen::ResetUndo() {
  FUndoNewest = FUndoOldest = FUndoCurrent = 0;
  OnSetUndoRedo(false, false);
}

void TGraphicTLScreen::PushUndo() {
  TOptionalLock lock(FLock);
  SaveSlot();
  // After the pre-edit state is saved, the ring advances; making the new slot the newest drops any
  // redo steps, and when the ring wraps onto the oldest slot that slot is given up, so at most
  // kUndoSlots - 1 steps can be undone.
  FUndoCurrent = (FUndoCurrent + 1) % kUndoSlots;
  FUndoNewest = FUndoCurrent;
  if (FUndoCurrent == FUndoOldest) FUndoOldest = (FUndoOldest + 1) % kUndoSlots;
  FireUndoRedo();
}

void TGraphicTLScreen::Undo() {
  TOptionalLock lock(FLock);
  // The live state is saved before stepping back, so Redo can return to it. Trace: curve A,
  // PushUndo saves A in slot 0 and moves to slot 1, the edit gives B; Undo saves B in slot 1 and
  // loads A from slot 0; Redo loads B from slot 1.
  SaveSlot();
  FUndoCurrent = (FUndoCurrent + kUndoSlots - 1) % kUndoSlots;
  FireUndoRedo();
  LoadSlot();
}

void TGraphicTLScreen::Redo() {
  TOptionalLock lock(FLock);
  FUndoCurrent = (FUndoCurrent + 1) % kUndoSlots;
  FireUndoRedo();
  LoadSlot();
}

// ---------------------------------------------------------------- point edits

void TGraphicTLScreen::InsertPoint(float p, float v) {
  int32_t n = FEnv.PointCount;
  // Needs the two end points and room for one more point.
  if (n >= kMaxEnvelopePoints || n < 2) return;
  // Only strictly between the end points; a click at or beyond either end inserts nothing.
  if (!(p > FEnv.Points[0].x && p < FEnv.Points[n - 1].x)) return;
  // Finds the first point at or right of p, the slot the new point takes: with points at 0, 0.5
  // and 1 and p = 0.3 it gives 1.
  int32_t i = 0;
  while (i < n && !(p <= FEnv.Points[i].x)) ++i;
  // Points and selection flags shift up together so each flag stays with its point.
  for (int32_t k = n; k > i; --k) {
    FEnv.Points[k] = FEnv.Points[k - 1];
    FSelected[k] = FSelected[k - 1];
  }
  // The new point is clamped into the value range and starts unselected.
  FEnv.Points[i] = {p, Clamp(v, FEnv.MinValue, FEnv.MaxValue)};
  FSelected[i] = false;
  FEnv.PointCount = n + 1;
  FireUpdate();
}

void TGraphicTLScreen::DeleteSelected() {
  int32_t n = FEnv.PointCount, kept = 0;
  TEnvelopePoint points[kMaxEnvelopePoints];
  bool flags[kMaxEnvelopePoints] = {};
  // Unselected points are kept; selected middle points are removed and uncounted; selected end
  // points stay, still selected, but are reset to the default value, so the curve always keeps
  // both ends.
  for (int32_t i = 0; i < n; ++i) {
    if (!FSelected[i]) {
      points[kept] = FEnv.Points[i];
      flags[kept++] = false;
    } else if (i == 0 || i == n - 1) {
      points[kept] = {FEnv.Points[i].x, FEnv.DefValue};
      flags[kept++] = true;
    } else {
      --FSelectedCount;
    }
  }
  std::memset(FEnv.Points, 0, sizeof FEnv.Points);
  std::copy(points, points + kept, FEnv.Points);
  // The whole flag array is copied, so flags past the new count are cleared.
  std::copy(flags, flags + kMaxEnvelopePoints, FSelected);
  FEnv.PointCount = kept;
  FireUpdate();
}

// ---------------------------------------------------------------- hit tests

int32_t TGraphicTLScreen::PointAt(int32_t x, int32_t y) const {
  // Searching from the last point finds the one painted on top, since PaintTo draws points in
  // index order; the hit area is 6 pixels each way.
  for (int32_t k = FEnv.PointCount - 1; k >= 0; --k) {
    if (std::abs(PositionToColumn(FEnv.Points[k].x) - x) <= 6 && std::abs(ValueToRow(FEnv.Points[k].y) - y) <= 6)
      return k;
  }
  return -1;
}

int32_t TGraphicTLScreen::SegmentAt(int32_t x, int32_t y) const {
  int32_t best = -1;
  double bestDistance = 0.0;
  for (int32_t k = 0; k + 1 < FEnv.PointCount; ++k) {
    double ax = PositionToColumn(FEnv.Points[k].x), ay = ValueToRow(FEnv.Points[k].y);
    double dx = PositionToColumn(FEnv.Points[k + 1].x) - ax, dy = ValueToRow(FEnv.Points[k + 1].y) - ay;
    double len2 = dx * dx + dy * dy;
    if (len2 <= 0.0) continue;
    // t is the projection of the pointer onto the segment; outside 0 .. 1 the pointer is beyond an
    // end, and the segment is skipped.
    double t = ((x - ax) * dx + (y - ay) * dy) / len2;
    if (t < 0.0 || t > 1.0) continue;
    // The perpendicular distance: for a segment from (0, 100) to (100, 100) and a click at (50,
    // 103), t = 0.5 and the distance is 300 / 100 = 3, within the 4-pixel limit.
    double distance = std::fabs((x - ax) * dy - (y - ay) * dx) / std::sqrt(len2);
    if (best < 0 || distance < bestDistance) {
      best = k;
      bestDistance = distance;
    }
  }
  return best >= 0 && bestDistance <= 4.0 ? best : -1;
}

void TGraphicTLScreen::UpdateBandRect() {
  // The 6-pixel margin matches PointAt's tolerance, so a point whose hit square touches the band
  // counts as inside.
  FBandLeft = std::min(FAnchorX, FCornerX) - 6;
  FBandRight = std::max(FAnchorX, FCornerX) + 6;
  FBandTop = std::min(FAnchorY, FCornerY) - 6;
  FBandBottom = std::max(FAnchorY, FCornerY) + 6;
}

bool TGraphicTLScreen::InsideBand(int32_t px, int32_t py) const {
  // A press without movement spans no area and selects nothing.
  if (FAnchorX == FCornerX && FAnchorY == FCornerY) return false;
  return px >= FBandLeft && px <= FBandRight && py >= FBandTop && py <= FBandBottom;
}

// ---------------------------------------------------------------- readout, cursor

void TGraphicTLScreen::ShowReadout(double value, double position) {
  // The value and position are kept so EditEnvelope can rewrite the readout with a new kind.
  FReadoutValue = value;
  FReadoutPos = position;
  if (!FFreqLabel) return;
  FFreqLabel->SetCaption(FormatFrequency(EnvelopePositionToFrequency(position), true) + " | " + ValueText(value, true));
}

void TGraphicTLScreen::ClearReadout() {
  if (FFreqLabel) FFreqLabel->SetCaption("");
}

// The window under the pointer is the one the mouse messages come from, so
// a point inside the client rectangle is over the display.
void TGraphicTLScreen::HoverReadout(int32_t x, int32_t y) {
  if (x >= 0 && y >= 0 && x < Width() && y < Height())
    ShowReadout(RowToValue(y), ColumnToPosition(x));
  else
    ClearReadout();
}

void TGraphicTLScreen::WarpCursor(int32_t x, int32_t y) {
  ClientToScreen(x, y);
  int32_t cx = 0, cy = 0;
  // Nothing is done when the pointer is already there, so no pending flag is set for a move that
  // never comes.
  if (Windows().GetCursorPos(cx, cy) && cx == x && cy == y) return;
  // The flag makes MouseMove swallow the move caused by the warp, so it is not counted as drag
  // distance.
  FWarpPending = true;
  Windows().SetCursorPos(x, y);
}

void TGraphicTLScreen::HideCursor() {
  if (FCursorHidden) return;
  // The window is remembered so RestoreCursor shows the pointer on the same window it was hidden
  // on.
  FCursorWindow = ParentHandle();
  Windows().ShowCursor(FCursorWindow, false);
  FCursorHidden = true;
}

void TGraphicTLScreen::RestoreCursor() {
  if (!FCursorHidden) return;
  FCursorHidden = false;
  Windows().ShowCursor(FCursorWindow, true);
  FCursorWindow = 0;
}

void TGraphicTLScreen::SetAudition(int32_t x) {
  // Columns outside the control are held to its edges before conversion.
  x = std::clamp<int32_t>(x, 0, std::max<int32_t>(Width() - 1, 0));
  double f = EnvelopePositionToFrequency(ColumnToPosition(x));
  // The tone is held to between 25 Hz and 0.45 times the sample rate (19845 Hz at 44100); when the
  // top is below 25 Hz, the later test wins and gives 25 Hz.
  double top = 0.45 * FSampleRate;
  if (!(f <= top)) f = top;
  if (!(f >= 25.0)) f = 25.0;
  FAuditionFreq = static_cast<float>(f);
}

// ---------------------------------------------------------------- mouse

void TGraphicTLScreen::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  TGraphicElement::MouseDown(button, shift, x, y);
  if (Designing()) return;
  {
    TOptionalLock lock(FLock);
    // A warp left pending from an earlier drag would otherwise swallow the first move of this
    // press.
    FWarpPending = false;
    if (button == mbRight) {
      // A right press selects every point.
      for (int32_t i = 0; i < FEnv.PointCount; ++i) FSelected[i] = true;
      FSelectedCount = FEnv.PointCount;
    } else if (button == mbLeft) {
      int32_t point = PointAt(x, y);
      // Segments are tested only when no point is hit, so points win over the lines between them.
      int32_t segment = point < 0 ? SegmentAt(x, y) : -1;
      if (shift & ssDouble) {
        // A double click inserts a point at the pointer, or deletes the selection; with nothing
        // selected it deletes just the point under the pointer.
        PushUndo();
        if (point < 0) {
          InsertPoint(ColumnToPosition(x), RowToValue(y));
        } else {
          if (FSelectedCount == 0) SelectPoint(point);
          DeleteSelected();
        }
        ClearSelection();
      } else if ((shift & ssCtrl) && point >= 0) {
        // Ctrl on a point resets the whole selection to the default value when there is one,
        // otherwise only that point.
        PushUndo();
        if (FSelectedCount > 0) {
          for (int32_t i = 0; i < FEnv.PointCount; ++i)
            if (FSelected[i]) FEnv.Points[i].y = FEnv.DefValue;
        } else {
          FEnv.Points[point].y = FEnv.DefValue;
        }
        FireUpdate();
      } else if (point >= 0 || segment >= 0) {
        if (point >= 0) {
          if (!FSelected[point]) {
            if (!(shift & ssShift)) ClearSelection();
            SelectPoint(point);
          }
          // For a point drag the offsets are the point's pixel minus the pointer, so DragPoints
          // can keep the pointer at the same spot relative to the point.
          FGrabOffsetX = PositionToColumn(FEnv.Points[point].x) - x;
          FGrabOffsetY = ValueToRow(FEnv.Points[point].y) - y;
        } else {
          // A plain press on a segment whose two ends are not both selected replaces the
          // selection; Shift adds to it.
          if (!(shift & ssShift) && (!FSelected[segment] || !FSelected[segment + 1])) ClearSelection();
          SelectPoint(segment);
          SelectPoint(segment + 1);
          // For a segment drag the offsets hold the press position itself, which DragPoints uses
          // as the column and row to track.
          FGrabOffsetX = x;
          FGrabOffsetY = y;
        }
        FDragMode = TDragMode::MovePoints;
        FDragStarted = false;
        FPointDrag = point >= 0;
        // FGrabbed is -1 for a segment drag, which DragPoints treats as a grab that allows
        // horizontal moves.
        FGrabbed = FGrabbedSnap = point;
        // Each move is recomputed from this snapshot and its selection, not from the previous
        // move.
        FDragSnapshot = FEnv;
        std::copy(std::begin(FSelected), std::end(FSelected), FSelectedSnap);
        FSelectedCountSnap = FSelectedCount;
        FLastX = x;
        FLastY = y;
        FAccumX = FAccumY = 0.0f;
      } else if (shift & ssCtrl) {
        // Ctrl on empty space plays a band-pass tone at the pointer's frequency for the rest of
        // the drag.
        FDragMode = TDragMode::Audition;
        SetAudition(x);
        OnChangeBandpassFilter(true, FAuditionFreq, 0.7f);
      } else {
        // A plain press starts a new selection and Shift extends the old one.
        if (!(shift & ssShift)) ClearSelection();
        FDragMode = TDragMode::RubberBand;
        FAnchorX = FCornerX = x;
        FAnchorY = FCornerY = y;
        UpdateBandRect();
      }
    }
  }
  RequestRedraw();
}

void TGraphicTLScreen::MouseMove(TShiftState shift, int32_t x, int32_t y) {
  TGraphicElement::MouseMove(shift, x, y);
  TOptionalLock lock(FLock);
  // The move caused by WarpCursor only resyncs the last position, so the next delta is measured
  // from where the pointer was put.
  if (FWarpPending) {
    FWarpPending = false;
    FLastX = x;
    FLastY = y;
    return;
  }
  switch (FDragMode) {
    case TDragMode::None: HoverReadout(x, y); break;
    case TDragMode::RubberBand:
      FCornerX = x;
      FCornerY = y;
      UpdateBandRect();
      RequestRedraw();
      // The readout follows the pointer only while it is inside the control.
      if (x >= 0 && y >= 0 && x < Width() && y < Height())
        ShowReadout(RowToValue(y), ColumnToPosition(x));
      else
        ClearReadout();
      break;
    case TDragMode::MovePoints: DragPoints(shift, x, y); break;
    case TDragMode::Audition:
      SetAudition(x);
      OnChangeBandpassFilter(true, FAuditionFreq, 0.7f);
      HoverReadout(x, y);
      RequestRedraw();
      break;
  }
}

// Recomputes the dragged points from the snapshot taken at the press, so
// points that pass each other swap order and come back when dragged back.
void TGraphicTLScreen::DragPoints(TShiftState shift, int32_t x, int32_t y) {
  // The first move pushes the undo state and hides the pointer, so a click that never moves leaves
  // no undo step.
  if (!FDragStarted) {
    PushUndo();
    FDragStarted = true;
    HideCursor();
  }
  // Alt gives fine control: each pixel counts as a tenth.
  float scale = (shift & ssAlt) ? 0.1f : 1.0f;
  FAccumX += static_cast<float>(x - FLastX) * scale;
  FAccumY += static_cast<float>(y - FLastY) * scale;

  FEnv = FDragSnapshot;
  std::copy(std::begin(FSelectedSnap), std::end(FSelectedSnap), FSelected);
  FSelectedCount = FSelectedCountSnap;
  const int32_t n = FEnv.PointCount;
  // The linked list: order[] holds point indices of the snapshot in list order.
  int32_t order[kMaxEnvelopePoints];
  int32_t length = n;
  for (int32_t i = 0; i < n; ++i) order[i] = i;

  const bool single = FSelectedCount == 1;
  // A single selected point moves both ways; several points move only horizontally in a point drag
  // and only vertically in a segment drag.
  const double dy = (!FPointDrag || single) ? static_cast<double>(FAccumY) : 0.0;
  const double dx = (FPointDrag || single) ? static_cast<double>(FAccumX) : 0.0;
  // Grabbing an end point freezes every position; the ends themselves never move horizontally.
  const bool grabbedMoves = FGrabbedSnap != 0 && FGrabbedSnap != n - 1;
  for (int32_t i = 0; i < n; ++i) {
    if (!FSelected[i]) continue;
    TEnvelopePoint& pt = FEnv.Points[i];
    pt.y = Clamp(ShiftValue(pt.y, dy), FEnv.MinValue, FEnv.MaxValue);
    if (grabbedMoves && i != 0 && i != n - 1) {
      float p = ShiftPosition(pt.x, dx);
      // Snaps to steps of 1/31, the spacing of the bars in PaintTo: 0.5 gives 15.5, rounded to
      // even 16, so 16/31, about 0.516.
      if (SnapToBands) p = static_cast<float>(std::nearbyint(static_cast<double>(p) * 31.0) / 31.0);
      int32_t column = PositionToColumn(p);
      // A moved point stays at least one pixel inside the end points.
      if (column <= PositionToColumn(FEnv.Points[0].x))
        p = ShiftPosition(FEnv.Points[0].x, 1.0);
      else if (column >= PositionToColumn(FEnv.Points[n - 1].x))
        p = ShiftPosition(FEnv.Points[n - 1].x, -1.0);
      p = Clamp(p, 0.0f, 1.0f);  // unsorted input can put the last point left of the first
      // The point is taken out of the order list and put back before the first point lying to its
      // right, so points that pass each other change places.
      int32_t at = 0;
      while (order[at] != i) ++at;
      std::copy(order + at + 1, order + length, order + at);
      --length;
      int32_t before = 0;
      while (before < length && !(FEnv.Points[order[before]].x > p)) ++before;
      std::copy_backward(order + before, order + length, order + length + 1);
      order[before] = i;
      ++length;
      pt.x = p;
    }
    if (i == FGrabbedSnap) {
      // The pointer is put back at the grabbed point's offset, so it stays on the point even where
      // the point is clamped.
      WarpCursor(PositionToColumn(pt.x) - FGrabOffsetX, ValueToRow(pt.y) - FGrabOffsetY);
      ShowReadout(pt.y, pt.x);
    }
  }

  TEnvelopePoint points[kMaxEnvelopePoints];
  bool flags[kMaxEnvelopePoints] = {};
  // The points and flags are rewritten in list order, and FGrabbed follows the grabbed point to
  // its new index.
  for (int32_t k = 0; k < n; ++k) {
    points[k] = FEnv.Points[order[k]];
    flags[k] = FSelected[order[k]];
    if (order[k] == FGrabbedSnap) FGrabbed = k;
  }
  std::copy(points, points + n, FEnv.Points);
  std::copy(flags, flags + kMaxEnvelopePoints, FSelected);

  // In a segment drag the readout shows the value at the press row moved by the drag, and the
  // pointer is held on the press column at that value's row.
  if (!FPointDrag) {
    float value = Clamp(ShiftValue(RowToValue(FGrabOffsetY), FAccumY), 0.0f, 1.0f);
    ShowReadout(value, ColumnToPosition(FGrabOffsetX));
    WarpCursor(FGrabOffsetX, ValueToRow(value));
  }
  RequestRedraw();
  // Set after any warp above; the swallowed warp move then replaces them with the warped position.
  FLastX = x;
  FLastY = y;
}

void TGraphicTLScreen::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  TGraphicElement::MouseUp(button, shift, x, y);
  TOptionalLock lock(FLock);
  // Only the left button ends a drag; the pointer is shown again whatever mode was active.
  if (button == mbLeft) {
    RestoreCursor();
    bool ended = true;
    switch (FDragMode) {
      case TDragMode::RubberBand:
        // The band's points are selected on release, matching the lime preview PaintTo drew during
        // the drag.
        for (int32_t i = 0; i < FEnv.PointCount; ++i)
          if (!FSelected[i] && InsideBand(PositionToColumn(FEnv.Points[i].x), ValueToRow(FEnv.Points[i].y)))
            SelectPoint(i);
        break;
      case TDragMode::MovePoints:
        // Only a drag that moved reports the final curve.
        if (FDragStarted) FireUpdate();
        break;
      // Releasing ends the audition tone.
      case TDragMode::Audition: OnChangeBandpassFilter(false, 1.0f, 1.0f); break;
      case TDragMode::None: ended = false; break;
    }
    FDragMode = TDragMode::None;
    FDragStarted = false;
    if (ended) RequestRedraw();
  }
  // Runs for any button once no drag is left, so the readout follows the pointer again.
  if (FDragMode == TDragMode::None) HoverReadout(x, y);
}

void TGraphicTLScreen::MouseLeave() {
  // While idle the readout is cleared; during an audition the tone stops, but the mode stays, so
  // the next move in Audition mode turns it on again.
  if (FDragMode == TDragMode::None)
    ClearReadout();
  else if (FDragMode == TDragMode::Audition)
    OnChangeBandpassFilter(false, 1.0f, 1.0f);
}

// ---------------------------------------------------------------- painting

void TGraphicTLScreen::DrawPolyline(Surface& s, const TEnvelope& e) {
  // The count is clamped again because the copy being drawn may not have passed Sanitize.
  const int32_t n = std::clamp<int32_t>(e.PointCount, 0, kMaxEnvelopePoints);
  if (n <= 0) return;
  const int32_t w = Width();
  const long double range = static_cast<long double>(FMaxFreq) - FMinFreq;
  std::vector<Point> run;
  auto flush = [&] {
    if (run.size() > 1) s.Polyline(run.data(), static_cast<int32_t>(run.size()));
    run.clear();
  };
  run.push_back({PositionToColumn(e.Points[0].x), ValueToRow(e.Points[0].y)});
  for (int32_t k = 1; k < n; ++k) {
    const TEnvelopePoint a = e.Points[k - 1], b = e.Points[k];
    // Each segment gets one extra piece per 10000 pixels of span, so at ordinary widths a segment
    // is a single straight step; NaN gives no extra pieces and at most 1000 are added.
    long double pieces = (static_cast<long double>(b.x) - a.x) / range * w / 10000.0L;
    int32_t count = std::isnan(pieces) ? 0 : static_cast<int32_t>(std::clamp(pieces, 0.0L, 1000.0L));
    for (int32_t j = 1; j <= count + 1; ++j) {
      long double t = static_cast<long double>(j) / (count + 1);
      int32_t px = RoundPixel(ExactColumn(static_cast<double>(a.x + t * (b.x - a.x))));
      int32_t py = RoundPixel(ExactRow(static_cast<double>(a.y + t * (b.y - a.y))));
      // A point left of the control restarts the run, so only the last point outside on the left
      // begins the visible line.
      if (px < 0) {
        flush();
        run.push_back({px, py});
        continue;
      }
      run.push_back({px, py});
      // The first point at or beyond the right edge ends the line, so later points are not drawn.
      if (px >= w) {
        flush();
        return;
      }
    }
  }
  flush();
}

void TGraphicTLScreen::DrawAudition(Surface& s) {
  const int32_t w = Width(), h = Height();
  const double fs = FSampleRate;
  if (!(fs > 0.0) || w < 2) return;
  // The response is taken at every second column.
  const size_t entries = static_cast<size_t>(w / 2);
  if (FResponse.size() < entries) FResponse.resize(entries);
  size_t count = 0;
  for (; count < entries; ++count) {
    double f = EnvelopePositionToFrequency(ColumnToPosition(2.0 * static_cast<double>(count)));
    // u is the frequency as a fraction of half the sample rate; sampling stops once it passes 1.
    double u = 2.0 * f / fs;
    if (u > 1.0) break;
    FResponse[count] = static_cast<float>(u);
  }
  // Coefficients of a bilinear-transformed band-pass centred on FAuditionFreq with a bandwidth of
  // 0.7 octaves, the same 0.7 sent through OnChangeBandpassFilter; its peak gain is 0 dB.
  const double K = std::tan(static_cast<double>(kPi) * static_cast<double>(FAuditionFreq) / fs);
  const double sh = std::sinh(0.7 * std::log(2.0) / 2.0);
  const double a0 = 1.0 + K * sh + K * K;
  const double b0 = K * sh / a0, b2 = -K * sh / a0;
  const double a1 = 2.0 * (K * K - 1.0) / a0, a2 = (1.0 - K * sh + K * K) / a0;
  std::vector<Point> line;
  line.reserve(count);
  for (size_t j = 0; j < count; ++j) {
    // FResponse is reused as scratch: it holds u here and the gain in dB after this loop.
    const std::complex<double> z1 = std::polar(1.0, -static_cast<double>(kPi) * static_cast<double>(FResponse[j]));
    const std::complex<double> z2 = z1 * z1;
    const std::complex<double> hz = (b0 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2);
    // 10 * log10 of the squared magnitude is the gain in dB; NaN and extremes are held within
    // ±200.
    double db = 10.0 * std::log10(std::norm(hz));
    db = std::isnan(db) ? -200.0 : std::clamp(db, -200.0, 200.0);
    FResponse[j] = static_cast<float>(db);
    // 0 dB lands on the middle row and -25 dB on the bottom row.
    line.push_back({static_cast<int32_t>(2 * j), RoundPixel((db / -50.0 + 0.5) * (h - 1))});
  }
  s.SetPen(FLineOvrColour, 1, PenStyle::Solid);
  if (line.size() > 1) s.Polyline(line.data(), static_cast<int32_t>(line.size()));
}

void TGraphicTLScreen::PaintTo(TLinearBitmap& bitmap) {
  // Reopens the redraw latch, so the next RequestRedraw triggers a redraw.
  FRedrawLatch = true;
  Surface* s = bitmap.Canvas();
  const int32_t w = Width(), h = Height();
  if (!s || w <= 0 || h <= 0) return;
  TElementClip clip(bitmap, 0, 0, w - 1, h - 1);
  if (clip.Empty()) return;
  s->SetBrush(0, BrushStyle::Clear);

  s->SetPen(Color(), 1, PenStyle::Solid);
  // Eleven lines at values i/12, the same values TGraphicTLLabel::Ticks labels.
  for (int i = 1; i <= 11; ++i) {
    int32_t row = ValueToRow(i / 12.0);
    s->MoveTo(0, row);
    s->LineTo(w, row);
  }

  TEnvelope env, overlay;
  double level[kBands], gain[kBands];
  {
    // Only the copies are drawn, so the lock is not held while painting.
    TOptionalLock lock(FLock);
    env = FEnv;
    overlay = FOverlay;
    std::copy(std::begin(SpectrumLevel), std::end(SpectrumLevel), level);
    std::copy(std::begin(SpectrumGain), std::end(SpectrumGain), gain);
  }

  s->SetPen(0, 1, PenStyle::Clear);
  const long double h1 = h - 1;
  auto barRow = [&](long double t) { return RoundPixel(h1 * BarFraction(t)); };
  for (int i = 0; i < kBands; ++i) {
    // Band i sits at i/31 of the width, so the first and last bands sit on the edges.
    const int32_t c = RoundPixel(i / 31.0L * (w - 1));
    const long double in = level[i], out = static_cast<long double>(level[i]) + gain[i];
    switch (FDisplayMode) {
      case 0:
        s->SetBrush(FGfxColour, BrushStyle::Solid);
        // Level -50 dB maps to the bottom and 0 dB to the top: -25 dB reaches the middle. Mode 0
        // draws the input level on the left half and level plus gain on the right.
        s->FillRect(c - 5, barRow(in / -50.0L), c + 1, h + 1);
        s->SetBrush(FGfxColour2, BrushStyle::Solid);
        s->FillRect(c, barRow(out / -50.0L), c + 7, h + 1);
        break;
      case 1:
        s->SetBrush(FGfxColour, BrushStyle::Solid);
        s->FillRect(c - 5, barRow(in / -50.0L), c + 7, h + 1);
        break;
      case 2:
        s->SetBrush(FGfxColour2, BrushStyle::Solid);
        s->FillRect(c - 5, barRow(out / -50.0L), c + 7, h + 1);
        break;
      case 3: {
        long double g = std::isnan(gain[i]) ? 0.0L : std::clamp<long double>(gain[i], -100.0L, 100.0L);
        // Mode 3 draws gain from the middle line, ±6 dB reaching the top or bottom: a gain of 3
        // puts the top at a quarter of the height.
        const int32_t top = RoundPixel((0.5L - g / 12.0L) * h1), m = h / 2;
        s->SetBrush(FGfxColour, BrushStyle::Solid);
        if (top < m)
          s->FillRect(c - 5, top, c + 7, m + 2);
        else
          s->FillRect(c - 5, m, c + 7, top + 1);  // the bar hangs down from the middle
        break;
      }
      default: break;
    }
  }
  s->SetBrush(0, BrushStyle::Clear);

  // The audition response is drawn under the curves.
  if (FDragMode == TDragMode::Audition) DrawAudition(*s);

  if (overlay.PointCount > 1) {
    s->SetPen(kBlack, 3, PenStyle::Solid);
    DrawPolyline(*s, overlay);
    s->SetPen(FLineOvrColour, 1, PenStyle::Solid);
    DrawPolyline(*s, overlay);
  }

  // Each curve is drawn as a 3-pixel black line and then a 1-pixel coloured one, giving it an
  // outline.
  s->SetPen(kBlack, 3, PenStyle::Solid);
  DrawPolyline(*s, env);
  s->SetPen(FLineColour, 1, PenStyle::Solid);
  DrawPolyline(*s, env);
  const int32_t n = std::clamp<int32_t>(env.PointCount, 0, kMaxEnvelopePoints);
  for (int32_t k = 0; k < n; ++k) {
    const int32_t x = PositionToColumn(env.Points[k].x), y = ValueToRow(env.Points[k].y);
    // The end points are drawn larger.
    const int32_t e = (k == 0 || k == n - 1) ? 3 : 0;
    // During a rubber band drag, points inside the band are lit as a preview of the selection made
    // on release.
    const bool lit = FSelected[k] || (FDragMode == TDragMode::RubberBand && InsideBand(x, y));
    s->SetBrush(lit ? kLime : FLineColour, BrushStyle::Solid);
    s->FillRect(x - 3 - e, y - 3 - e, x + 5 + e, y + 5 + e);
  }
  s->SetBrush(0, BrushStyle::Clear);
  s->SetPen(kBlack, 1, PenStyle::Solid);

  if (FDragMode == TDragMode::RubberBand) {
    s->SetPen(kLime, 1, PenStyle::Dot);
    // One is added to the right and bottom edges so the rectangle covers both corner pixels.
    s->Rectangle(std::min(FAnchorX, FCornerX), std::min(FAnchorY, FCornerY), std::max(FAnchorX, FCornerX) + 1,
                 std::max(FAnchorY, FCornerY) + 1);
    s->SetPen(kBlack, 1, PenStyle::Solid);
  }
}

// ---------------------------------------------------------------- axis strips

TGraphicTLLabel::TGraphicTLLabel(TComponent* owner) : TGraphicElement(owner) {}

TGraphicTLLabel::~TGraphicTLLabel() {
  // The subscription is dropped so the screen never calls back into a destroyed label.
  if (FScreen) FScreen->NotifyHost().Unsubscribe(this);
}

void TGraphicTLLabel::SetScreen(TGraphicTLScreen* screen) {
  // Moving to another screen drops the old subscription first.
  if (FScreen) FScreen->NotifyHost().Unsubscribe(this);
  FScreen = screen;
  if (screen) screen->NotifyHost().Subscribe(this, TNotifyCallback::Bind(this, &TGraphicTLLabel::ScreenNotify));
  Redraw();
}

void TGraphicTLLabel::SetIsHorizontal(bool v) {
  FIsHorizontal = v;
  if (FScreen) Redraw();
}

void TGraphicTLLabel::SetAlignment(TAlignment v) {
  if (v == FAlignment) return;
  FAlignment = v;
  Redraw();
}

void TGraphicTLLabel::ScreenNotify(TObject*, uint32_t code, int32_t param) {
  // Code 0 clears FScreen, so neither the destructor nor SetScreen unsubscribes from it and
  // painting stops; code 2 redraws the strips named by param: 0 for horizontal, 1 for vertical.
  if (code == 0) {
    FScreen = nullptr;
    Redraw();
  } else if (code == 2 && ((param == 0 && FIsHorizontal) || (param == 1 && !FIsHorizontal))) {
    Redraw();
  }
}

void TGraphicTLLabel::PaintTo(TLinearBitmap& bitmap) {
  Surface* s = bitmap.Canvas();
  if (!s || Width() <= 0 || Height() <= 0) return;
  TElementClip clip(bitmap, 0, 0, Width() - 1, Height() - 1);
  if (clip.Empty()) return;
  if (Designing()) {
    s->SetBrush(0, BrushStyle::Clear);
    s->SetPen(kBlack, 1, PenStyle::Dash);
    s->Rectangle(0, 0, Width(), Height());
  }
  // Without a screen only the design-time frame is drawn.
  if (!FScreen) return;
  s->SetPen(kBlack, 1, PenStyle::Solid);
  s->SetBrush(0, BrushStyle::Clear);
  s->SetTextColor(Font().Color);
  for (const TTick& t : Ticks(*s)) s->TextOut(t.X, t.Y, t.Text);
}

std::vector<TGraphicTLLabel::TTick> TGraphicTLLabel::Ticks(Surface& s) const {
  std::vector<TTick> ticks;
  if (!FScreen) return ticks;
  s.SetFont({Font().Name, Font().Height, Font().Bold});
  const TGraphicTLScreen& screen = *FScreen;
  if (FIsHorizontal) {
    for (int i = 1; i <= 9; ++i) {
      // Nine ticks at tenths of the position range; for a 0 .. 1 range, 0.1 gives about 48.8 Hz
      // and 0.5 about 707 Hz.
      double p = screen.MinFreq() + (screen.MaxFreq() - screen.MinFreq()) * i / 10.0;
      std::string text = FormatFrequency(EnvelopePositionToFrequency(p), false);
      platform::ui::Point extent = s.TextExtent(text);
      // Centred on the screen's column, moved by the offset between the two controls so the ticks
      // line up with the screen.
      int32_t x = screen.PositionToColumn(p) + (screen.Left() - Left()) - extent.X / 2;
      ticks.push_back({text, x, (Height() - extent.Y) / 2, extent});
    }
    return ticks;
  }
  for (int i = 1; i <= 11; ++i) {
    // Values 11/12 down to 1/12, one per grid line of the screen.
    double v = 1.0 - i / 12.0;
    char buf[32];
    std::string text;
    if (FAlignment == taRightJustify) {
      // Right-justified strips show dB numbers: gain from -5 to 5 in display mode 3, otherwise
      // level, where v = 0.5 gives -25.
      std::snprintf(buf, sizeof buf, "%.0f", screen.DisplayMode() == 3 ? (v - 0.5) * 12.0 : (1.0 - v) * -50.0);
      text = buf;
    } else {
      text = screen.ValueText(v, false);
    }
    platform::ui::Point extent = s.TextExtent(text);
    int32_t x = FAlignment == taLeftJustify    ? 1
                : FAlignment == taRightJustify ? Width() - extent.X
                                               : (Width() - extent.X) / 2;
    // Centred on the grid row in the screen's coordinates, one pixel higher.
    int32_t y = screen.ValueToRow(v) + (screen.Top() - Top()) - extent.Y / 2 - 1;
    ticks.push_back({text, x, y, extent});
  }
  return ticks;
}
