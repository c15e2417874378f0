/*
 * Implements the plug-in's effect module: it declares the host parameters and callbacks, builds
 * the processing objects when the host fires OnCreate, and processes the audio blocks. Parameter
 * changes and editor requests are stored as atomics or as lock-guarded fields on the calling
 * thread. Each block's TakeOverRequests applies them at its start, taking the module lock only
 * when it is free. Blocks run in 128-sample pieces through the staging delayer, added noise, the
 * optional audition filter and the engine. About 15 times a second the smoothed spectrum goes to
 * the editor, and a publish that cannot get the lock is retried on later blocks.
 */
#include "effect/EffParams.h"

#include <cmath>

#include "dsp/VecOps.h"
#include "host/RegUtils.h"
#include "host/VSTWrapper.h"
#include "platform/Clock.h"
#include "state/PresetMan.h"

// Smoothing per display update, in dB, indexed by SpectrumSpeed; AnalysisUpdate turns it into
// 10^(dB/20). The default index 5 gives -25 dB, about 0.056, so each update moves a level about
// 5.6% toward its new value.
const int kSpectrumSpeedDb[kSpectrumSpeeds] = {-50, -45, -40, -35, -30, -25, -20, -15, -5, -3};

namespace {

constexpr int kPiece = 128;  // samples per processing piece
// Byte size of the legacy chunk; SetChunkAlt reads it and OnGetLegacyParams reports it.
constexpr int kLegacyDataSize = 1800;
// Clip detection sees the auditioned band 6.02 dB up.
const float kAuditionGain = static_cast<float>(std::pow(10.0, 0.3));

// Parameter indexes.
enum { piMainOut = 0, piInSlope, piUnused0, piFluffy, piDetectr, piMSMode, piUnused1, piCDisabl, piCMode };

}  // namespace

// Declare runs between these calls, so the change handlers, which use FEngine, run only after
// OnCreate has made it.
TEffParameters::TEffParameters(TComponent* owner) : TComponent(owner) {
  ParamHost = new TVSTParameterHost(this);
  ParamHost->SetName("ParamHost");
  ParamHost->BeginLoading();
  Declare();
  ParamHost->EndLoading();  // OnCreate, then every parameter's value once
}

TEffParameters::~TEffParameters() {
  // The host's OnDestroy needs this module whole: destroy it first.
  delete ParamHost;
  ParamHost = nullptr;
  // Destroy may already have run FreeProcessing; resetting an empty pointer does nothing.
  FreeProcessing();
}

void TEffParameters::Declare() {
  TVSTParameterHost& h = *ParamHost;
  h.CanMono = true;
  h.CanProcessReplacing = true;
  h.SetInChannelCount(2);
  h.SetOutChannelCount(2);
  h.MaxInChannelCount = 0;
  h.MaxOutChannelCount = 0;
  h.UniqueId = "KsEf";
  h.EditorWidth = 600;
  h.EditorHeight = 480;
  h.DefaultProgramName = "Default";
  h.SetProgramCount(kProgramCount);
  h.ProductName = "Kestrune Talvern VST";
  h.HasEditor = true;
  h.IsMIDI = false;
  h.IsDynamicIO = false;
  h.CheckConnections = false;

  using Real = double (TEffParameters::*)(TVSTParameter*);
  using Change = void (TEffParameters::*)(TVSTParameter*);
  // One row per parameter: its range is 0..max, it starts at def, real gives its real value, and
  // text or realText choose its display.
  struct Decl {
    const char* name;
    const char* label;
    int32_t max;
    int32_t def;
    Real real;
    bool realText;  // "%.1f" of the real value
    TVSTParamOnGetStrValue text;
    Change change;
  };
  // Any non-zero value shows the first word, so Detectr shows "Env" for each value from 1 to 10.
  auto words = [](const char* on, const char* off) {
    return TVSTParamOnGetStrValue([on, off](TVSTParameter* p) { return std::string(p->CurValue() ? on : off); });
  };
  // MainOut's default of 500000 maps to 0 dB, and InSlope's default of 300000 maps to 3.0 dB/o.
  const Decl decls[] = {
      {"MainOut", "dB", 1000000, 500000, &TEffParameters::MainOutReal, true, {}, &TEffParameters::MainOutChange},
      {"InSlope", "dB/o", 1000000, 300000, &TEffParameters::InSlopeReal, true, {}, &TEffParameters::InSlopeChange},
      {"unused0", "", 10, 0, &TEffParameters::PlainReal, false, {}, nullptr},
      {"Fluffy", "", 1, 0, &TEffParameters::PlainReal, false, words("On", "Off"), &TEffParameters::FluffyChange},
      {"Detectr", "", 10, 0, &TEffParameters::PlainReal, false, words("Env", "Peak"), &TEffParameters::DetectorChange},
      {"MSMode", "", 9, 0, &TEffParameters::PlainReal, false, TVSTParamOnGetStrValue([](TVSTParameter* p) {
         // Value 1 shows "Mid" and 2 shows "Side"; 0 and 3 to 9 show "Off".
         return std::string(p->CurValue() == 1 ? "Mid" : p->CurValue() == 2 ? "Side" : "Off");
       }),
       &TEffParameters::MSModeChange},
      {"unused1", "", 1, 0, &TEffParameters::PlainReal, false, {}, nullptr},
      {"CDisabl", "", 1, 0, &TEffParameters::PlainReal, false, {}, nullptr},
      {"CMode", "", 10, 0, &TEffParameters::PlainReal, false, words("Inverted", "Normal"),
       &TEffParameters::CModeChange},
  };
  // realText takes precedence over a text handler, and rows without a change handler get no
  // OnParamChange.
  for (const Decl& d : decls) {
    TVSTParameter* p = h.Parameters().Add();
    p->Tag = 0;
    p->DisplayLabel = d.label;
    p->SetName(d.name);
    p->SetMaxValue(d.max);
    p->SetMinValue(0);
    p->SetDefValue(d.def);
    p->SetCurValue(d.def);
    if (d.realText)
      p->OnGetStrValue = TVSTParamOnGetStrValue::Bind(this, &TEffParameters::RealText);
    else if (d.text.Bound())
      p->OnGetStrValue = d.text;
    p->SetOnGetRealValue(TVSTParamOnGetRealValue::Bind(this, d.real));
    if (d.change) p->OnParamChange = TVSTOnParamChange::Bind(this, d.change);
    p->IsPackaged = false;
  }

  h.OnGetPreset = TVSTOnGetPreset::Bind(this, &TEffParameters::GetPreset);
  h.OnSetPreset = TVSTOnSetPreset::Bind(this, &TEffParameters::SetPreset);
  h.OnSetChunkAlt = TVSTOnSetChunkAlt::Bind(this, &TEffParameters::SetChunkAlt);
  // The first call only needs the pointer, so its size output is dropped; the second call only
  // needs the size.
  h.OnGetDefaultBank = [] {
    int32_t size;
    return static_cast<const void*>(FactoryBankChunk(size));
  };
  h.OnGetDefaultBankSize = [] {
    int32_t size;
    FactoryBankChunk(size);
    return size;
  };
  // chunkSize matches what SetChunkAlt passes to LoadLegacy.
  h.OnGetLegacyParams = [](int32_t& programs, int32_t& chunkParams, int32_t& params, int32_t& chunkSize) {
    programs = 17;
    chunkParams = 16;
    params = 6;
    chunkSize = kLegacyDataSize;
  };
  h.OnProcessS2S = TVSTOnProcess::Bind(this, &TEffParameters::ProcessS2S);
  h.OnProcessS2Sm = TVSTOnProcess::Bind(this, &TEffParameters::ProcessS2Sm);
  h.OnNewSamplingFrequency = TNotifyEvent::Bind(this, &TEffParameters::NewSamplingFrequency);
  h.OnClear = TNotifyEvent::Bind(this, &TEffParameters::Clear);
  h.OnCreate = TNotifyEvent::Bind(this, &TEffParameters::Create);
  h.OnDestroy = TNotifyEvent::Bind(this, &TEffParameters::Destroy);
  // The plug-in entry binds the editor form; without it opening is refused.
  h.OnCreateEditor = [](void*) -> TComponent* { return nullptr; };
  h.OnGetVersion = [] { return kPluginVersion; };
  // The link is cleared under the lock, so the audio thread's posts find no editor after the
  // editor closes.
  h.OnEditorClosed = [this](TObject*) { SetEditorLink(nullptr); };
  // The idle handler runs on the window's thread, so it may wait for the lock and post a pending
  // colour refresh.
  h.OnEditorIdle = [this] { FlushEditorPosts(true); };
}

// ---------------------------------------------------------------------------
// Parameters

double TEffParameters::MainOutReal(TVSTParameter* p) {
  double x = static_cast<double>(p->CurValue()) / p->MaxValue();
  // Values above the midpoint map linearly from 0 to +12 dB, the rest from -48 to 0 dB. For
  // example, 750000 gives 6 dB, 0 gives -48 dB and 500000 gives -0.0.
  return x > 0.5 ? (x - 0.5) * 2 * 12 : (1 - x / 0.5) * -48;
}

// 0 to 10 dB/o, linear in the raw value.
double TEffParameters::InSlopeReal(TVSTParameter* p) { return static_cast<double>(p->CurValue()) / p->MaxValue() * 10; }

double TEffParameters::PlainReal(TVSTParameter* p) { return p->CurValue(); }

std::string TEffParameters::RealText(TVSTParameter* p) {
  std::string s = Format("%.1f", p->RealValue());
  // A small negative value, including MainOut's -0 at its midpoint, formats as "-0.0" and is shown
  // as "0.0".
  return s == "-0.0" ? "0.0" : s;
}

void TEffParameters::MainOutChange(TVSTParameter* p) {
  // dB to amplitude factor: 6 dB gives about 1.995.
  FEngine->SetOutputGain(static_cast<float>(std::pow(10.0, p->RealValue() / 20)));
}

void TEffParameters::InSlopeChange(TVSTParameter* p) { FEngine->SetSlope(static_cast<float>(p->RealValue())); }

void TEffParameters::FluffyChange(TVSTParameter* p) {
  // SquareGain is 1 while Fluffy is off and 0 while it is on.
  FEngine->SquareGain = p->CurValue() == 0 ? 1 : 0;
  RefreshColoursSoon();
}

void TEffParameters::DetectorChange(TVSTParameter* p) { FEngine->EnvDetector = p->CurValue(); }

void TEffParameters::MSModeChange(TVSTParameter* p) {
  FRequestedMSMode = p->CurValue();
  // The atomic is taken by the next block's TakeOverRequests, which also clears the engine when
  // the mode changes.
  FMSRequest.store(p->CurValue(), std::memory_order_release);
  RefreshColoursSoon();
}

void TEffParameters::CModeChange(TVSTParameter* p) {
  // Any non-zero CMode requests the inverted curve, and 0 the normal one.
  FCurveRequest.store(p->CurValue() != 0 ? 1 : 0, std::memory_order_release);
}

void TEffParameters::RefreshColoursSoon() {
  // The flag is set before the flush, so a flush that misses the lock leaves it for the next block
  // or the editor's idle.
  FColoursPending.store(true, std::memory_order_release);
  FlushEditorPosts(false);
}

void TEffParameters::FlushEditorPosts(bool mayWait) {
  // Nothing is pending, or the lock does not exist yet or any more (before Create, after
  // FreeProcessing).
  if (!FColoursPending.load(std::memory_order_acquire) || !FLock) return;
  if (mayWait)
    FLock->Enter();
  else if (!FLock->TryEnter())
    return;  // the next block or the editor's next idle posts it
  // The exchange lets only one of the racing flushes post; with no editor linked, the request is
  // dropped.
  if (FColoursPending.exchange(false, std::memory_order_acq_rel) && FEditor) FEditor->PostToEditor(emRefreshColours, 0);
  FLock->Leave();
}

// ---------------------------------------------------------------------------
// Programs

// The engine copies its set under the module lock and writes the program without it.
void TEffParameters::GetPreset(TPresetObject* p) { FEngine->SaveToProgram(*p); }

void TEffParameters::SetPreset(TPresetObject* p) {
  // Read the program outside the lock; swap the whole set in under it.
  const TEnvelopeSet set = FEngine->ReadProgram(*p);
  TSyncLock lock(*FLock);
  FEngine->UseSet(set);
  // Under the lock, FEditor cannot be cleared between the test and the call.
  if (FEditor) RefreshEditor();
}

void TEffParameters::SetChunkAlt(const void* data, PArrayOfSingle) {
  FEngine->LoadLegacy(data, kLegacyDataSize);  // read outside the lock, swapped in under it
  TSyncLock lock(*FLock);
  if (FEditor) RefreshEditor();
}

void TEffParameters::RefreshEditor() { FEditor->ProgramLoaded(); }

void TEffParameters::SetEditorLink(TEffEditorLink* link) {
  TSyncLock lock(*FLock);
  FEditor = link;
  // The next block's TakeOverRequests sees this and resets the engine meters.
  if (link) FMeterResetPending = true;  // the meters restart when the editor opens
}

void TEffParameters::RequestFilter(bool enabled, float frequency, float bandwidth) {
  TSyncLock lock(*FLock);
  // These plain fields are guarded by the lock here and in TakeOverRequests, which applies them
  // only when it gets the lock.
  FFilterPending = true;
  FFilterEnabledRequest = enabled;
  FFilterFreq = frequency;
  FFilterBW = bandwidth;
}

void TEffParameters::RequestMeterReset() { FMeterResetPending.store(true, std::memory_order_release); }

void TEffParameters::RequestClipReset() { FClipResetPending.store(true, std::memory_order_release); }

// ---------------------------------------------------------------------------
// Processing objects

void TEffParameters::Create(TObject*) {
  // Shared with the audio thread, which only tries it: its waiters poll.
  FLock = std::make_unique<TSyncObject>(TLockWaiting::Polling);
  // Setup values live under the registry root plus the product name; speed index 5 is the default.
  const std::string key = RegistryRoot + ParamHost->ProductName;
  SpectrumSpeed = RegReadInteger(key, "SpectrumSpeed", 5);
  if (SpectrumSpeed < 0 || SpectrumSpeed >= kSpectrumSpeeds) SpectrumSpeed = 5;  // hostile values
  Snapping = RegReadBool(key, "Snapping", false);
  AutoOverlay = RegReadBool(key, "AutoOverlay", true);
  PreOutGain = RegReadBool(key, "PreOutGain", true);
  const int32_t fs = ParamHost->SampleRate();
  FEngine = std::make_unique<TTalvern>(fs, FLock.get());
  FFilter = std::make_unique<TKesFilter>(fs);
  FFilter->SetType(kFilterBandPass);
  FStaging = std::make_unique<TOutDelayer>(4, 0, 1, kPiece);
  FStats = std::make_unique<TChannelStats>(2, fs);
  // Seed: the time of day as a fraction of a day, in billionths.
  double dayFraction = platform::LocalSecondsOfDay() / 86400.0;
  // For example, noon gives 0.5 of a day, so the seed is 500000000; the seed stays between 0 and
  // 1000000000.
  FNoiseState = static_cast<uint32_t>(std::lround(dayFraction * 1000000000.0));
  // One display update every fs/15 samples; at 48000 Hz that is every 3200 samples.
  FDisplayInterval = static_cast<int32_t>(std::lround(fs / 15.0));
  // Smoothed gains start at unity, 0 dB before the log in PublishToEditor.
  for (double& g : FGain) g = 1.0;
}

void TEffParameters::Destroy(TObject*) { FreeProcessing(); }

void TEffParameters::FreeProcessing() {
  // In reverse order of creation: the engine holds the lock.
  FStats.reset();
  FStaging.reset();
  FFilter.reset();
  FEngine.reset();
  FLock.reset();
}

void TEffParameters::NewSamplingFrequency(TObject*) {
  const int32_t fs = ParamHost->SampleRate();
  FEngine->SetSampleRate(fs);
  FFilter->SetSampleRate(fs);
  FStats->SetSampleRate(fs);
  FDisplayInterval = static_cast<int32_t>(std::lround(fs / 15.0));
  // Kept at least 1, so the modulo in AnalysisUpdate cannot divide by zero.
  if (FDisplayInterval < 1) FDisplayInterval = 1;
  // The post is made under the lock, so the editor link cannot go away during it.
  TSyncLock lock(*FLock);
  if (FEditor) FEditor->PostToEditor(emSampleRate, fs);
}

void TEffParameters::Clear(TObject*) {
  FEngine->Clear();
  FFilter->Clear();
  FStats->Reset();
  FSamplesSinceCollection = 0;
  // Levels restart at silence and gains at unity, and any unpublished spectrum is dropped.
  for (int i = 0; i < kEnvelopeBands; ++i) {
    FLevel[i] = 0.0;
    FGain[i] = 1.0;
  }
  FPublishPending = false;
  TSyncLock lock(*FLock);
  if (FEditor) {
    FEditor->ClearSpectrum();
    FEditor->PostToEditor(emClearRms, 0);
    FEditor->PostToEditor(emClipIndicator, 0);
  }
}

// ---------------------------------------------------------------------------
// The block chain

void TEffParameters::ProcessS2S(PVSTProcessRecord r) { ProcessBlock(r, true); }
void TEffParameters::ProcessS2Sm(PVSTProcessRecord r) { ProcessBlock(r, false); }

void TEffParameters::TakeOverRequests() {
  // Exchanging with kNoRequest reads and clears the request in one step, so each request is
  // applied once. A mode change clears the engine and restarts the band sample count.
  const int32_t ms = FMSRequest.exchange(kNoRequest, std::memory_order_acq_rel);
  if (ms != kNoRequest) {
    FEngine->Clear();
    FSamplesSinceCollection = 0;
    FEngine->MSMode = ms;
  }
  if (FMeterResetPending.exchange(false, std::memory_order_acq_rel)) FEngine->ResetMeters();
  {
    // The editor's link and filter request, when the user interface does not
    // hold the lock; otherwise at the next block.
    TSyncTryLock lock(*FLock);
    // Not held means the user interface has the lock; the link, filter and colour requests then
    // wait for a later block.
    if (lock.Held()) {
      const uint8_t metering = FEditor ? 1 : 0;
      // The band energies gather only while metering: their sample count starts with them.
      if (metering && !FEngine->Metering) FSamplesSinceCollection = 0;
      FEngine->Metering = metering;
      if (FFilterPending) {
        FFilterEnabled = FFilterEnabledRequest;
        if (FFilterEnabled) {
          FFilter->SetFrequency(FFilterFreq);
          FFilter->SetBandwidth(FFilterBW);
        }
        FFilterPending = false;
      }
      if (FColoursPending.exchange(false, std::memory_order_acq_rel) && FEditor)
        FEditor->PostToEditor(emRefreshColours, 0);
    }
  }
  if (FClipResetPending.exchange(false, std::memory_order_acq_rel)) FStats->Reset();
  const int32_t curve = FCurveRequest.exchange(kNoRequest, std::memory_order_acq_rel);
  if (curve != kNoRequest) FEngine->Inverted = static_cast<uint8_t>(curve);
}

void TEffParameters::ProcessBlock(PVSTProcessRecord r, bool stereo) {
  // A negative count from a broken host is no frames, everywhere below.
  const int32_t frames = std::max<int32_t>(r->SampleFrames, 0);
  TakeOverRequests();
  const int count = stereo ? 2 : 1;
  // Mid/side processing needs two channels and a non-zero mode.
  const bool msActive = stereo && FEngine->MSMode != 0;
  const bool metering = FEngine->Metering != 0;
  const float statsGain = FFilterEnabled ? kAuditionGain : 1.0f;
  double* const out0 = FStaging->Buffer(0);
  double* const out1 = FStaging->Buffer(1);
  for (int32_t done = 0; done < frames;) {
    // Pieces of at most 128 samples; for example, 300 frames run as 128, 128 and 44.
    const int n = static_cast<int>(std::min<int32_t>(frames - done, kPiece));
    FStaging->StageInput(r, count, count, n);
    // The count of 16-sample runs rounded up, so a 44-sample piece gives 3 runs; inputs sit at
    // buffer count onward (2 and 3 in stereo, 1 in mono).
    for (int i = 0; i < count; ++i) VecAddNoise(FStaging->Buffer(count + i), (n + 15) / 16, FNoiseState, 16);
    if (FFilterEnabled) {
      if (stereo)
        FFilter->ProcessStereo(FStaging->Buffer(2), FStaging->Buffer(3), n);
      else
        FFilter->ProcessMono(FStaging->Buffer(1), n);
    }
    const TTalvern::TChannelMode mode = !stereo    ? TTalvern::TChannelMode::Mono
                                        : msActive ? TTalvern::TChannelMode::MidSide
                                                   : TTalvern::TChannelMode::Stereo;
    FEngine->Process(FStaging->Buffer(count), FStaging->Buffer(count + 1), out0, out1, n, mode);
    FStaging->StageOutput(r, count, n, false, statsGain);
    // Statistics, and with them the clip counts, are gathered only while an editor is linked.
    if (metering) {
      const double* buffers[2] = {out0, out1};
      FStats->Analyse(buffers, count, statsGain, n);
    }
    done += n;
  }
  // The analysis runs once per block, on the block's whole frame count.
  AnalysisUpdate(frames, stereo);
}

void TEffParameters::AnalysisUpdate(int32_t frames, bool stereo) {
  if (frames < 0) frames = 0;
  FSamplesSinceUpdate += frames;
  FSamplesSinceCollection += frames;
  // Between updates, only a publish that earlier missed the lock is retried.
  if (FSamplesSinceUpdate < FDisplayInterval) {
    if (FPublishPending) PublishToEditor();
    return;
  }
  // The remainder carries over, which keeps the average rate at fs/15. For example, 3500 counted
  // against an interval of 3200 leaves 300.
  FSamplesSinceUpdate %= FDisplayInterval;
  const double c = static_cast<float>(std::pow(10.0, kSpectrumSpeedDb[SpectrumSpeed] / 20.0));
  double energy[kEnvelopeBands], gainPow[kEnvelopeBands];
  // Averages the gathered energies over the samples since the last collection; with no samples the
  // scale is 0.
  const float scale = FSamplesSinceCollection > 0 ? 1.0f / static_cast<float>(FSamplesSinceCollection) : 0.0f;
  FEngine->TakeSpectrum(energy, gainPow, PreOutGain, scale, stereo && FEngine->MSMode == 0, FOutFactor, FWeight);
  FSamplesSinceCollection = 0;
  for (int i = 0; i < kEnvelopeBands; ++i) {
    // One-pole smoothing: with c about 0.056, a level of 0 that meets a new value of 1 becomes
    // about 0.056.
    FLevel[i] = c * std::sqrt(std::fabs(energy[i])) + (1 - c) * FLevel[i];
    FGain[i] = c * std::sqrt(std::fabs(gainPow[i])) + (1 - c) * FGain[i];
  }
  // Set before the attempt, so a failed try is repeated by later blocks until one gets the lock.
  FPublishPending = true;
  PublishToEditor();
}

void TEffParameters::PublishToEditor() {
  TSyncTryLock lock(*FLock);
  if (!lock.Held()) return;  // the user interface holds it: the next block publishes
  // The pending flag is cleared even when no editor is linked, so nothing is kept for a later
  // editor.
  FPublishPending = false;
  if (!FEditor) return;
  constexpr double kDbPerNeper = 8.685889638065037;  // 20 / ln 10
  double levelDb[kEnvelopeBands], gainDb[kEnvelopeBands];
  for (int i = 0; i < kEnvelopeBands; ++i) {
    // The 1e-15 keeps the log finite at silence (about -300 dB); only levels get the +10 dB
    // offset.
    levelDb[i] = kDbPerNeper * std::log(FLevel[i] * FWeight[i] + 1e-15) + 10;
    gainDb[i] = kDbPerNeper * std::log(FGain[i] * FOutFactor[i] + 1e-15);
  }
  FEditor->SetSpectrum(levelDb, gainDb);
  FEditor->PostToEditor(emRepaintDisplay, 0);
  FEditor->PostToEditor(
      emRmsDifference,
      static_cast<intptr_t>(std::lround((FEngine->GetOutputLevel() - FEngine->GetInputLevel()) * 1000)));
  // The indicator is lit when either channel has counted a clip since the last reset.
  FEditor->PostToEditor(emClipIndicator, (FStats->ClipCount(0) > 0 || FStats->ClipCount(1) > 0) ? 1 : 0);
}
