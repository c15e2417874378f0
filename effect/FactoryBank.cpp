// The built-in bank: seventeen factory programs, written as a table and turned
// into the bank chunk the effect base starts from (built once, on first use).
//
// Per program: its one line of intent; the level it gives the demo mix (the
// generated mix of scripts/demo.sh, peaking at -1.6 dBFS) as the change of
// RMS against the dry mix in dB, measured past the first half second as the
// demo's "level" figure is (tests/programs measures it again to 0.1 dB and
// checks that no program takes the demo mix or a drum loop above -0.5 dBFS;
// the README's table repeats the figures); the nine parameters as host values
// 0..1 (MainOut 0.5 is 0 dB, 0.5 + dB/24 above it and 0.5 + dB/96 below it;
// InSlope 0.3 is the neutral 3 dB/octave); the nine envelopes as points
// (x: 0 = 25 Hz .. 1 = 20 kHz, logarithmic; an envelope without points keeps
// its flat default); the level weighting and the stage order.
//
// Envelope values: Thresh v -> (1 - v) * -50 dB; Attack 1 ms * 400^v;
// Release 1 ms * 2000^v; Ratio 0.75 is 1:1, below compresses (0.65 ~ 2:1,
// 0.55 ~ 3:1, 0.45 ~ 4:1, 0.1 ~ 8:1), above expands; Out Gain (v - 0.5) * 36 dB;
// Width 2v; Pan 0.5 centre. Handy x positions: 0.2 ~ 100 Hz, 0.35 ~ 270 Hz,
// 0.5 ~ 700 Hz, 0.72 ~ 3 kHz, 0.83 ~ 6 kHz, 0.92 ~ 11 kHz.
#include <mutex>
#include <vector>

#include "dsp/talvern.h"
#include "effect/EffParams.h"
#include "state/PresetMan.h"
#include "sync/SyncObject.h"

namespace {

struct TFactoryEnvelope {
  int Count;  // 0: the kind's flat default
  TEnvelopePoint Points[6];
};

struct TFactoryProgram {
  const char* Name;
  const char* Intent;
  float DemoLevelDb;  // on the demo mix, measured
  float Params[9];    // MainOut, InSlope, unused0, Fluffy, Detectr, MSMode, unused1, CDisabl, CMode
  // Thresh, Attack, Release, Ratio, Wet Mix, Out Gain, St. Link, Width, Pan
  TFactoryEnvelope Envelopes[kEnvelopeKinds];
  int32_t Weighting;
  int32_t Ordering[kStageSlots];
};

constexpr TFactoryEnvelope Keep{0, {}};
constexpr TFactoryEnvelope Flat(float v) { return {2, {{0, v}, {1, v}}}; }
// A straight line from 25 Hz to 20 kHz.
constexpr TFactoryEnvelope Ramp(float lo, float hi) { return {2, {{0, lo}, {1, hi}}}; }

constexpr float kSlope = 0.3f;  // 3 dB/octave: no tilt

// One program per entry, laid out as a table.
// clang-format off
const TFactoryProgram kPrograms[] = {
    {"Default", "Neutral: the plain filter bank, nothing changed.", -0.1f,
     {0.5f, kSlope, 0, 0, 0, 0, 0, 0, 0},
     {Keep, Keep, Keep, Keep, Keep, Keep, Keep, Keep, Keep}, 0, {0, 1, -1, -1}},

    {"Radio Mix", "Dense and loud like broadcast: band envelopes followed within 1 ms from a low threshold, 1.5:1 in the bass rising to 3.3:1 in the highs, mids 3 dB forward, the top 3 dB down from 10 kHz, +5.7 dB out.", +2.0f,
     {0.7375f, kSlope, 0, 1, 1, 0, 0, 0, 0},
     {{3, {{0, 0.36f}, {0.5f, 0.32f}, {1, 0.34f}}}, Flat(0), Ramp(0.22f, 0.36f), Ramp(0.7f, 0.53f), Keep,
      {6, {{0, 0.5f}, {0.4f, 0.5f}, {0.6f, 0.583f}, {0.85f, 0.5f}, {0.9f, 0.417f}, {1, 0.417f}}}, Keep, Keep, Keep},
     0, {0, 1, -1, -1}},

    {"Big Club Mix", "Big low end and a wider top for club systems: +4 dB lows, a fast 2.2:1 on the peaks, 120 % width above 6 kHz, +0.2 dB out.", +2.4f,
     {0.508333f, kSlope, 0, 1, 0, 0, 0, 0, 0},
     {{3, {{0, 0.76f}, {0.5f, 0.6f}, {1, 0.65f}}}, Flat(0), Ramp(0.46f, 0.6f), Flat(0.64f), Keep,
      {4, {{0, 0.61f}, {0.2f, 0.61f}, {0.35f, 0.5f}, {1, 0.5f}}}, Keep,
      {4, {{0, 0.5f}, {0.72f, 0.5f}, {0.83f, 0.6f}, {1, 0.6f}}}, Keep},
     0, {0, 1, 2, -1}},

    {"Club Punch", "Punchy kick and bass: 3.7:1, slow attack lets transients through, +3 dB around 60-120 Hz, +0.4 dB out.", -0.7f,
     {0.516667f, kSlope, 0, 1, 0, 0, 0, 0, 0},
     {Flat(0.45f), Flat(0.7f), Flat(0.6f), Flat(0.5f), Keep,
      {5, {{0, 0.53f}, {0.1f, 0.583f}, {0.22f, 0.583f}, {0.35f, 0.5f}, {1, 0.5f}}}, Keep, Keep, Keep},
     0, {0, 1, -1, -1}},

    {"Flat Bass", "Even, controlled bass: a fast 2:1 from a low threshold below 200 Hz with +4.6 dB make-up, everything above untouched.", -0.4f,
     {0.5f, kSlope, 0, 1, 0, 0, 0, 0, 0},
     {{4, {{0, 0.2f}, {0.28f, 0.2f}, {0.4f, 1.0f}, {1, 1.0f}}}, Flat(0), Flat(0.43f),
      {4, {{0, 0.665f}, {0.28f, 0.665f}, {0.4f, 0.75f}, {1, 0.75f}}}, Keep,
      {4, {{0, 0.628f}, {0.28f, 0.628f}, {0.4f, 0.5f}, {1, 0.5f}}}, Keep, Keep, Keep},
     0, {0, 1, -1, -1}},

    {"Smooth Mix", "Gentle 1.3:1 in the lows to 2.5:1 in the highs, a 2 ms attack with a 50-110 ms release, and a softened top (-2 dB above 6 kHz).", -0.3f,
     {0.54f, kSlope, 0, 1, 0, 0, 0, 0, 0},
     {{3, {{0, 0.65f}, {0.5f, 0.6f}, {1, 0.66f}}}, Flat(0.13f), Ramp(0.52f, 0.62f), Ramp(0.72f, 0.61f), Keep,
      {4, {{0, 0.5f}, {0.72f, 0.5f}, {0.86f, 0.444f}, {1, 0.444f}}}, Keep, Keep, Keep},
     0, {0, 1, -1, -1}},

    {"Tape Compression", "Tape-like glue: soft and fast, from 1:1 in the bass to 4.7:1 in the highs, a little low bump, highs rolling off from 5 kHz (-2 dB at 10k).", +0.5f,
     {0.56f, kSlope, 0, 1, 0, 0, 0, 0, 0},
     {{3, {{0, 0.61f}, {0.5f, 0.49f}, {1, 0.96f}}}, Flat(0.1f), Ramp(0.7f, 0.42f), Ramp(0.75f, 0.4f), Keep,
      {5, {{0, 0.5f}, {0.16f, 0.542f}, {0.35f, 0.5f}, {0.8f, 0.5f}, {1, 0.39f}}}, Keep, Keep, Keep},
     0, {0, 1, -1, -1}},

    {"Solidify", "A firm, centred foundation: lows and low mids narrowed towards mono, the peaks held by a mild 3:1 to 2:1.", -0.7f,
     {0.5f, kSlope, 0, 1, 0, 0, 0, 0, 0},
     {{3, {{0, 0.9f}, {0.5f, 0.57f}, {1, 1.0f}}}, Flat(0.15f), Ramp(0.51f, 0.46f), Ramp(0.54f, 0.64f), Keep, Keep, Keep,
      {4, {{0, 0.2f}, {0.35f, 0.3f}, {0.6f, 0.45f}, {1, 0.5f}}}, Keep},
     0, {0, 1, 2, -1}},

    {"Better Balance", "Tames the extremes: a fast, gentle 1.3:1 from a low threshold on the lows and highs, only the peaks of the mids touched, A+C weighted.", -1.6f,
     {0.52f, kSlope, 0, 1, 0, 0, 0, 0, 0},
     {{5, {{0, 0.3f}, {0.3f, 0.41f}, {0.5f, 0.98f}, {0.75f, 0.41f}, {1, 0.3f}}}, Flat(0.08f), Flat(0.5f),
      {3, {{0, 0.72f}, {0.5f, 0.7f}, {1, 0.72f}}}, Keep,
      {3, {{0, 0.51f}, {0.5f, 0.5f}, {1, 0.51f}}}, Keep, Keep, Keep},
     4, {0, 1, -1, -1}},

    {"Deeper", "More weight: +4 dB below 150 Hz, shelving back to flat by 400 Hz, and -2.1 dB out so the boost does not clip; no dynamics.", +1.4f,
     {0.478125f, kSlope, 0, 0, 0, 0, 0, 0, 0},
     {Keep, Keep, Keep, Keep, Keep, {4, {{0, 0.61f}, {0.25f, 0.61f}, {0.4f, 0.5f}, {1, 0.5f}}}, Keep, Keep, Keep},
     0, {1, -1, -1, -1}},

    {"Lightness", "Lighter and airier: -3 dB in the low end, +2 dB above 8 kHz.", -2.6f,
     {0.5f, kSlope, 0, 0, 0, 0, 0, 0, 0},
     {Keep, Keep, Keep, Keep, Keep,
      {6, {{0, 0.417f}, {0.25f, 0.417f}, {0.42f, 0.5f}, {0.8f, 0.5f}, {0.9f, 0.555f}, {1, 0.555f}}},
      Keep, Keep, Keep},
     0, {1, -1, -1, -1}},

    {"Mastering Compression", "Gentle bus compression from a low threshold, 1.2:1 in the bass rising to 1.85:1 in the highs, 1 ms attack, 14-28 ms release, +1.5 dB.", +0.6f,
     {0.5625f, kSlope, 0, 1, 1, 0, 0, 0, 0},
     {{3, {{0, 0.22f}, {0.5f, 0.42f}, {1, 0.68f}}}, Flat(0), Ramp(0.345f, 0.44f), Ramp(0.75f, 0.67f), Keep, Keep, Keep, Keep, Keep},
     0, {0, 1, -1, -1}},

    {"Open Highs", "Presence and air: +4 dB above 6 kHz, no dynamics.", -0.1f,
     {0.5f, kSlope, 0, 0, 0, 0, 0, 0, 0},
     {Keep, Keep, Keep, Keep, Keep, {4, {{0, 0.5f}, {0.7f, 0.5f}, {0.83f, 0.61f}, {1, 0.61f}}}, Keep, Keep, Keep},
     0, {1, -1, -1, -1}},

    {"Openness", "A wider, more open image: 130 % width above 300 Hz and +1.5 dB air.", -0.1f,
     {0.5f, kSlope, 0, 0, 0, 0, 0, 0, 0},
     {Keep, Keep, Keep, Keep, Keep, {3, {{0, 0.5f}, {0.8f, 0.5f}, {1, 0.542f}}}, Keep,
      {4, {{0, 0.5f}, {0.36f, 0.5f}, {0.5f, 0.65f}, {1, 0.65f}}}, Keep},
     0, {2, 1, -1, -1}},

    {"Overcompression", "Deliberately squashed: squared gains from low thresholds, about 1.5:1 in the bass to 6:1 in the highs, 1 ms attack, 3-23 ms release, +7.1 dB out.", +1.9f,
     {0.795833f, kSlope, 0, 0, 0, 0, 0, 0, 0},
     {{3, {{0, 0.18f}, {0.5f, 0.31f}, {1, 0.27f}}}, Flat(0), Ramp(0.41f, 0.14f), Ramp(0.73f, 0.61f), Keep, Keep, Keep, Keep, Keep},
     0, {0, 1, -1, -1}},

    {"Transparency", "Barely there: 1.3:1 to 2.2:1 at half wet, mostly on the mids, a touch of air; the sound stays itself.", -0.7f,
     {0.5f, kSlope, 0, 1, 0, 0, 0, 0, 0},
     {{3, {{0, 0.81f}, {0.5f, 0.29f}, {1, 1.0f}}}, Flat(0), Ramp(0.68f, 0.35f), Ramp(0.72f, 0.64f), Flat(0.5f),
      {3, {{0, 0.5f}, {0.85f, 0.5f}, {1, 0.514f}}}, Keep, Keep, Keep},
     0, {0, 1, -1, -1}},

    {"Soft Press", "A soft hand on the dynamics: up to 1.85:1 in the highs from a low threshold at 70 % wet, a fast attack, releasing slowly in the bass.", -0.3f,
     {0.52f, kSlope, 0, 1, 0, 0, 0, 0, 0},
     {{3, {{0, 0.56f}, {0.5f, 0.35f}, {1, 0.52f}}}, Flat(0.03f), Ramp(0.73f, 0.21f), Ramp(0.745f, 0.67f), Flat(0.7f), Keep, Keep, Keep, Keep},
     0, {0, 1, -1, -1}},
};
// clang-format on

static_assert(sizeof kPrograms / sizeof kPrograms[0] == kProgramCount, "the bank holds a program for every slot");

const char* const kParamNames[9] = {"MainOut", "InSlope", "unused0", "Fluffy", "Detectr",
                                    "MSMode",  "unused1", "CDisabl", "CMode"};

std::vector<uint8_t> BuildBank() {
  TSyncObject lock;
  TTalvern engine(44100, &lock);
  TBankObject bank;
  for (const TFactoryProgram& fp : kPrograms) {
    engine.ResetAll();
    for (int k = 0; k < kEnvelopeKinds; ++k) {
      const TFactoryEnvelope& fe = fp.Envelopes[k];
      if (fe.Count == 0) continue;
      TEnvelope e = *engine.EnvelopeRecord(k);
      e.PointCount = fe.Count;
      for (int i = 0; i < fe.Count; ++i) e.Points[i] = fe.Points[i];
      engine.StoreEnvelope(k, e);
    }
    engine.SetWeighting(fp.Weighting);
    for (int s = 0; s < kStageSlots; ++s) engine.SetOrdering(s, fp.Ordering[s]);
    TBankObjectItem* item = bank.Add(nullptr, true);
    item->Name = fp.Name;
    TPresetObject& p = *item->Program();
    for (int i = 0; i < 9; ++i) p.SetSingle(kParamNames[i], 0, fp.Params[i]);
    TSyncLock hold(lock);
    engine.SaveToProgram(p);
  }
  uint32_t length = 0;
  uint8_t* chunk = bank.WriteChunk(length);
  std::vector<uint8_t> bytes(chunk, chunk + length);
  FreeChunk(chunk);
  return bytes;
}

}  // namespace

const uint8_t* FactoryBankChunk(int32_t& size) {
  static const std::vector<uint8_t> bank = BuildBank();
  size = static_cast<int32_t>(bank.size());
  return bank.data();
}

TFactoryProgramInfo FactoryProgramInfo(int program) {
  if (program < 0 || program >= kProgramCount) return {"", "", 0.0f};
  const TFactoryProgram& p = kPrograms[program];
  return {p.Name, p.Intent, p.DemoLevelDb};
}
