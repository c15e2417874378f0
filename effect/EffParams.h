#pragma once
// TEffParameters: the plug-in's parameter data module. It owns the one
// TVSTParameterHost, declares the nine host parameters and the host-facing
// properties on it, and implements every handler: value mapping and change
// handling, programs and chunks, the legacy format description, the version,
// the built-in bank, and the processing chain (staging, denormal noise,
// audition filter, engine, output staging, clip statistics, analysis).
//
// Threads: parameter handlers run on whichever host thread changes a value;
// processing runs on the host's audio thread, one call at a time (the effect
// base's process lock). The module lock guards the editor link, the editor's
// filter request, the display's spectrum arrays and the engine's envelope
// state. Nothing on the audio path allocates, and the audio thread never waits
// for the user interface:
// - it only tries the module lock (a polling lock, so its release never has a
//   sleeper to wake); when the user interface holds it, the block runs with
//   the settings it has and takes the change at the next block, and a display
//   update is published at the next block;
// - the requests the parameter handlers make (M/S mode, curve mode) and the
//   meter and clip resets are single atomic words, taken over at the next block;
// - a handler's refresh of the editor is posted when the lock is free: at once,
//   at the next block or at the editor's next idle, whichever comes first.
// The user interface keeps its hold short: a program is read outside the lock
// and only swapped in under it.

#include <atomic>
#include <cstdint>
#include <memory>

#include "classlib/Classes.h"
#include "dsp/chstats.h"
#include "dsp/kesfilter.h"
#include "dsp/outdelay.h"
#include "dsp/talvern.h"
#include "params/VSTParameterHost.h"
#include "sync/SyncObject.h"

// What the processing side publishes to an open editor. The editor form
// implements it; messages are posted, never handled on the audio thread.
class TEffEditorLink {
public:
  virtual ~TEffEditorLink() = default;
  virtual void PostToEditor(int message, intptr_t value) = 0;
  // The display's spectrum arrays (32 bands, dB), written under the module lock.
  virtual void SetSpectrum(const double* levelDb, const double* gainDb) = 0;
  virtual void ClearSpectrum() = 0;
  // A program was loaded (under the module lock, on the loading thread): put
  // its envelopes on the display and post the refreshes.
  virtual void ProgramLoaded() = 0;
};

// Messages posted to the editor form.
enum : int {
  emRepaintDisplay = 5120,
  emRefreshColours = 5121,
  emRefreshModes = 5122,
  emRmsDifference = 5124,
  emClearRms = 5125,
  emSampleRate = 5126,
  emClipIndicator = 5127,
  emRefreshOrder = 5128,
  emRefreshKnobs = 5129,
};

constexpr int kSpectrumSpeeds = 10;
extern const int kSpectrumSpeedDb[kSpectrumSpeeds];
constexpr int32_t kPluginVersion = 132353;  // 2.5.1
// Programs the plug-in has: the factory bank's seventeen.
constexpr int kProgramCount = 17;

class TEffParameters : public TComponent {
public:
  explicit TEffParameters(TComponent* owner);
  ~TEffParameters() override;

  TVSTParameterHost* ParamHost = nullptr;

  // Module state (see the class comment for which lock guards what).
  TSyncObject* Lock() const { return FLock.get(); }
  TTalvern* Engine() const { return FEngine.get(); }
  TKesFilter* Filter() const { return FFilter.get(); }
  TChannelStats* Stats() const { return FStats.get(); }
  // Attaches or detaches the editor (under the module lock).
  void SetEditorLink(TEffEditorLink* link);
  TEffEditorLink* EditorLink() const { return FEditor; }
  int32_t DisplayInterval() const { return FDisplayInterval; }
  // The low-level noise added to the input starts from the time of day; tests
  // that compare two instances' output bit for bit give both the same start.
  void SetNoiseSeed(uint32_t seed) { FNoiseState = seed; }

  // User-interface requests, taken over by the audio thread at the next block.
  void RequestFilter(bool enabled, float frequency, float bandwidth);
  void RequestMeterReset();
  void RequestClipReset();
  // The M/S mode last asked for through "MSMode".
  int32_t RequestedMSMode() const { return FRequestedMSMode; }

  // The four registry settings.
  int32_t SpectrumSpeed = 5;
  bool Snapping = false;
  bool AutoOverlay = true;
  bool PreOutGain = true;

  // Smoothed analysis (per display band), for the editor and for tests.
  const double* SmoothedLevels() const { return FLevel; }
  const double* SmoothedGains() const { return FGain; }
  const char* ClassName() const override { return "TEffParameters"; }

private:
  void Declare();
  // Parameter handlers.
  double MainOutReal(TVSTParameter* p);
  double InSlopeReal(TVSTParameter* p);
  double PlainReal(TVSTParameter* p);
  std::string RealText(TVSTParameter* p);
  void MainOutChange(TVSTParameter* p);
  void InSlopeChange(TVSTParameter* p);
  void FluffyChange(TVSTParameter* p);
  void DetectorChange(TVSTParameter* p);
  void MSModeChange(TVSTParameter* p);
  void CModeChange(TVSTParameter* p);
  // Program handlers.
  void GetPreset(TPresetObject* p);
  void SetPreset(TPresetObject* p);
  void SetChunkAlt(const void* data, PArrayOfSingle params);
  void RefreshEditor();
  // Processing side.
  void Create(TObject* sender);
  void Destroy(TObject* sender);
  void NewSamplingFrequency(TObject* sender);
  void Clear(TObject* sender);
  void ProcessS2S(PVSTProcessRecord r);
  void ProcessS2Sm(PVSTProcessRecord r);
  void ProcessBlock(PVSTProcessRecord r, bool stereo);
  void TakeOverRequests();
  void AnalysisUpdate(int32_t frames, bool stereo);
  // Writes the last analysis into the open editor, when the module lock is free.
  void PublishToEditor();
  // Posts the refreshes the handlers asked for; mayWait false: only when the
  // lock is free (any thread), true: the editor's thread.
  void FlushEditorPosts(bool mayWait);
  void RefreshColoursSoon();
  void FreeProcessing();

  std::unique_ptr<TSyncObject> FLock;
  std::unique_ptr<TTalvern> FEngine;
  std::unique_ptr<TKesFilter> FFilter;
  std::unique_ptr<TOutDelayer> FStaging;
  std::unique_ptr<TChannelStats> FStats;
  TEffEditorLink* FEditor = nullptr;

  // Pending requests: one atomic word each, or (the filter) under the module lock.
  static constexpr int32_t kNoRequest = INT32_MIN;
  TRelaxed<int32_t> FRequestedMSMode{0};
  std::atomic<int32_t> FMSRequest{kNoRequest};
  std::atomic<int32_t> FCurveRequest{kNoRequest};
  std::atomic<bool> FMeterResetPending{false};
  std::atomic<bool> FClipResetPending{false};
  std::atomic<bool> FColoursPending{false};  // emRefreshColours waits for the lock
  bool FFilterPending = false;
  bool FFilterEnabledRequest = false;
  float FFilterFreq = 1000.0f;
  float FFilterBW = 0.7f;

  // Audio side.
  bool FFilterEnabled = false;
  int32_t FDisplayInterval = 2940;
  int64_t FSamplesSinceUpdate = 0;
  int64_t FSamplesSinceCollection = 0;
  uint32_t FNoiseState = 0;
  double FLevel[kEnvelopeBands] = {};
  double FGain[kEnvelopeBands] = {};
  // The last analysis's display factors, and whether it still waits to be published.
  double FWeight[kEnvelopeBands] = {};
  double FOutFactor[kEnvelopeBands] = {};
  bool FPublishPending = false;
};

// The built-in bank of factory programs as a bank chunk (built once).
const uint8_t* FactoryBankChunk(int32_t& size);

// A factory program's name, its one line of intent, and the level it gives
// the demo mix (RMS change against the dry mix, dB). Empty for an index
// outside 0 .. kProgramCount - 1.
struct TFactoryProgramInfo {
  const char* Name;
  const char* Intent;
  float DemoLevelDb;
};
TFactoryProgramInfo FactoryProgramInfo(int program);
