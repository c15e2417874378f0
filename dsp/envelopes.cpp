/*
 * Holds the per-kind tables that turn a normalised envelope value into a band setting and its
 * text, and the plain functions that keep TEnvelope records within the header's invariants.
 * TEnvelopeCurve filters a record's points to strictly increasing x and evaluates them
 * piecewise-linearly with a forward-only cursor; SimplifyEnvelopeRecord and the engine's band
 * table use it. Reset, store, clamp and simplify each rewrite one record in place.
 * LoadLegacyEnvelopeSet decodes the older little-endian chunk into a copy of a default set and
 * writes the caller's set only once every record has been read.
 */
#include "dsp/envelopes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/ByteOrder.h"

const float kEnvelopeDefaults[kEnvelopeKinds] = {1.0f, 0.25f, 0.5f, 0.75f, 1.0f, 0.5f, 1.0f, 0.5f, 0.5f};
const char* const kEnvelopeLabels[kEnvelopeKinds] = {"Thresh",   "Attack",   "Release", "Ratio", "Wet Mix",
                                                     "Out Gain", "St. Link", "Width",   "Pan"};

namespace {

double identity(double v) { return v; }

// A plain number: "%.1f dB" with the unit, "%.0f" without, and so on.
template <int kScale, const char* kUnitFormat, const char* kPlainFormat>
void numberText(double setting, bool withUnit, char* buf, size_t size) {
  // kScale converts the setting to the shown unit: an attack of v = 0.5 is 0.001 · 400^0.5 = 0.02
  // s, and times 1000 that prints "20 ms"; a fraction of 0.35 times 100 prints "35 %".
  std::snprintf(buf, size, withUnit ? kUnitFormat : kPlainFormat, kScale * setting);
}

constexpr char kDbFormat[] = "%.1f dB";
constexpr char kMsFormat[] = "%.0f ms";
constexpr char kPercentFormat[] = "%.0f %%";
constexpr char kWholeFormat[] = "%.0f";

// Ratios at or above 1 expand ("1:r"), below 1 compress ("1/r:1").
void ratioText(double r, bool, char* buf, size_t size) {
  if (r >= 1.0)
    std::snprintf(buf, size, "1:%.2f", r);
  else
    std::snprintf(buf, size, "%.2f:1", 1.0 / r);
}

// 0.5 is the centre; above it the band moves left, below it right.
void panText(double p, bool, char* buf, size_t size) {
  // Only exactly 0.5 reads "C"; p = 0.75 reads "L 50" and p = 0.2 reads "R 60".
  if (p == 0.5)
    std::snprintf(buf, size, "C");
  else if (p > 0.5)
    std::snprintf(buf, size, "L %.0f", (p - 0.5) / 0.5 * 100.0);
  else
    std::snprintf(buf, size, "R %.0f", (0.5 - p) / 0.5 * 100.0);
}

}  // namespace

const TEnvelopeKindInfo kEnvelopeKindInfo[kEnvelopeKinds] = {
    // Threshold: -50 dB at 0 up to 0 dB at 1.
    {[](double v) { return (1.0 - v) * -50.0; }, &numberText<1, kDbFormat, kWholeFormat>},
    // Attack: 1 ms to 400 ms, exponential.
    {[](double v) { return 0.001 * std::pow(400.0, v); }, &numberText<1000, kMsFormat, kWholeFormat>},
    // Release: 1 ms to 2000 ms, exponential.
    {[](double v) { return 0.001 * std::pow(2000.0, v); }, &numberText<1000, kMsFormat, kWholeFormat>},
    // Ratio: 1/9 at 0 rising to 1 at 0.75, then linearly to 3 at 1.
    {[](double v) { return v >= 0.75 ? (v - 0.75) / 0.25 * 2.0 + 1.0 : 1.0 / (9.0 - v / 0.75 * 8.0); }, &ratioText},
    // Wet mix: the fraction of the processed band.
    {&identity, &numberText<100, kPercentFormat, kWholeFormat>},
    // Output gain: -18 dB to +18 dB.
    {[](double v) { return (v - 0.5) * 36.0; }, &numberText<1, kDbFormat, kWholeFormat>},
    // Stereo link: the fraction of the other channel's detector.
    {&identity, &numberText<100, kPercentFormat, kWholeFormat>},
    // Width: the side signal's factor, 0 to 2.
    {[](double v) { return 2.0 * v; }, &numberText<100, kPercentFormat, kWholeFormat>},
    // Pan position, 0.5 centre.
    {&identity, &panText},
};

// A negative or corrupt count reads as 0 and anything above 32 as 32, so loops over Points never
// leave the array.
int UsablePointCount(const TEnvelope& e) { return std::clamp<int32_t>(e.PointCount, 0, kMaxEnvelopePoints); }

TEnvelopeCurve::TEnvelopeCurve(const TEnvelope& e) : FKept(0), FSegment(-1), FHold(e.DefValue) {
  const int count = UsablePointCount(e);
  for (int i = 0; i < count; ++i) {
    double x = e.Points[i].x;
    // A point is kept only if its x lies above the last kept x: xs 0, 0.5, 0.3, 0.5, 0.8 keep 0,
    // 0.5 and 0.8. Dropping an equal x also keeps the divisor in ValueAt non-zero.
    if (FKept == 0 || x > FX[FKept - 1]) {
      FX[FKept] = x;
      FY[FKept] = e.Points[i].y;
      ++FKept;
    }
  }
  if (FKept == 1) FHold = FY[0];
}

double TEnvelopeCurve::ValueAt(double p) {
  if (FKept < 2) return FHold;
  // The cursor below stops at the last segment (FKept - 2), so positions past the last x
  // extrapolate it; with xs 0, 0.5, 1 and p = 0.7 it moves to segment 1 and stays there for any
  // larger p.
  if (FSegment < 0) FSegment = 0;
  while (p > FX[FSegment + 1] && FSegment < FKept - 2) ++FSegment;
  const int j = FSegment;
  // With points (0, 0.2) and (0.5, 0.6), p = 0.25 gives 0.2 + 0.25 · 0.4 / 0.5 = 0.4.
  return FY[j] + (p - FX[j]) * (FY[j + 1] - FY[j]) / (FX[j + 1] - FX[j]);
}

void ResetEnvelopeRecord(TEnvelope& e, int kind) {
  std::memset(&e, 0, sizeof e);
  const float def = (kind >= 0 && kind < kEnvelopeKinds) ? kEnvelopeDefaults[kind] : 0.0f;
  e.MinValue = 0.0f;
  e.MaxValue = 1.0f;
  e.DefValue = def;
  e.Points[0] = {0.0f, def};
  e.Points[1] = {1.0f, def};
  e.PointCount = 2;
}

void ResetEnvelopeSet(TEnvelopeSet& set) {
  std::memset(&set, 0, sizeof set);
  set.Version = 2;
  for (int i = 0; i < kStageSlots; ++i) set.Ordering[i] = i;
  for (int k = 0; k < kEnvelopeKinds; ++k) ResetEnvelopeRecord(set.Envelopes[k], k);
}

void StoreEnvelopeRecord(TEnvelope& target, const TEnvelope& src) {
  const float minValue = target.MinValue, maxValue = target.MaxValue, defValue = target.DefValue;
  // memcpy needs distinct objects, so storing a record onto itself only re-applies the kept fields
  // and the count clamp.
  if (&target != &src) std::memcpy(&target, &src, sizeof target);
  target.MinValue = minValue;
  target.MaxValue = maxValue;
  target.DefValue = defValue;
  target.PointCount = UsablePointCount(target);
}

void ClampEnvelopeRecord(TEnvelope& e, int kind) {
  const float def = (kind >= 0 && kind < kEnvelopeKinds) ? kEnvelopeDefaults[kind] : 0.0f;
  auto unit = [](float v, float nanValue) { return std::isnan(v) ? nanValue : std::clamp(v, 0.0f, 1.0f); };
  e.PointCount = UsablePointCount(e);
  for (int i = 0; i < e.PointCount; ++i) {
    e.Points[i].x = unit(e.Points[i].x, 0.0f);
    e.Points[i].y = unit(e.Points[i].y, def);
  }
  e.DefValue = unit(e.DefValue, def);
}

void SimplifyEnvelopeRecord(TEnvelope& e) {
  const int count = UsablePointCount(e);
  float first = e.DefValue, last = e.DefValue, mid = e.DefValue;
  if (count > 0) {
    first = e.Points[0].y;
    last = e.Points[count - 1].y;
    // The curve is built from the old points before they are cleared; with one kept point it
    // returns that point's y, with none it returns DefValue, so an empty record becomes a flat
    // curve.
    TEnvelopeCurve curve(e);
    mid = static_cast<float>(curve.ValueAt(0.5));
  }
  std::memset(e.Points, 0, sizeof e.Points);
  e.PointCount = 3;
  e.Points[0] = {0.0f, first};
  e.Points[1] = {0.5f, mid};
  e.Points[2] = {1.0f, last};
}

void SanitizeEnvelopeSetIndices(TEnvelopeSet& set) {
  set.CurEnv = std::clamp<int32_t>(set.CurEnv, 0, kEnvelopeKinds - 1);
  set.OvrEnv = std::clamp<int32_t>(set.OvrEnv, 0, kEnvelopeKinds);
  set.DisplayMode = std::clamp<int32_t>(set.DisplayMode, 0, 3);
  set.GraphVisible = set.GraphVisible != 0 ? 1 : 0;  // a flag: any other value means knob mode
}

namespace {
int32_t readInt32(const uint8_t* p) {
  const uint32_t v = platform::LoadLE32(p);
  int32_t r;
  std::memcpy(&r, &v, sizeof r);
  return r;
}
float readSingle(const uint8_t* p) {
  int32_t bits = readInt32(p);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}
}  // namespace

bool LoadLegacyEnvelopeSet(TEnvelopeSet& set, const TEnvelopeSet& defaults, const void* data, size_t size) {
  // The four settings words end at 1668 + 16; every record read lies below that, since 8 · 208 =
  // 1664.
  if (!data || size < kLegacyMinSize) return false;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  TEnvelopeSet loaded;
  // Starting from the defaults leaves the ninth kind (pan) and every field the chunk lacks at
  // their default values.
  std::memcpy(&loaded, &defaults, sizeof loaded);
  loaded.Version = 2;
  loaded.DisplayMode = readInt32(bytes + kLegacyDisplayModeOffset);
  loaded.CurEnv = readInt32(bytes + kLegacyDisplayModeOffset + 4);
  loaded.OvrEnv = readInt32(bytes + kLegacyDisplayModeOffset + 8);
  loaded.Weighting = readInt32(bytes + kLegacyDisplayModeOffset + 12);
  for (int i = 0; i < kStageSlots; ++i) loaded.Ordering[i] = i;
  loaded.GraphVisible = 0;
  // Record k starts at 208 · k: sixteen (x, y) pairs in bytes 0 .. 127, the count at 128, then
  // min, max and default at 132, 136 and 140.
  for (int k = 0; k < 8; ++k) {
    const uint8_t* rec = bytes + kLegacyRecordSize * static_cast<size_t>(k);
    TEnvelope& e = loaded.Envelopes[k];
    // A legacy record holds at most 16 points; a count beyond that is cut to
    // 16, and an empty or negative count keeps the default curve.
    const int count = std::clamp<int32_t>(readInt32(rec + 128), 0, kLegacyPoints);
    if (count > 0) {
      for (int i = 0; i < count; ++i) {
        e.Points[i].x = readSingle(rec + 8 * i);
        e.Points[i].y = readSingle(rec + 8 * i + 4);
      }
      e.PointCount = count;
    }
    // Limits and default are taken raw; ClampEnvelopeRecord then forces the points and DefValue
    // into 0 .. 1, but not MinValue or MaxValue.
    e.MinValue = readSingle(rec + 132);
    e.MaxValue = readSingle(rec + 136);
    e.DefValue = readSingle(rec + 140);
    ClampEnvelopeRecord(e, k);
  }
  std::memcpy(&set, &loaded, sizeof set);
  return true;
}
