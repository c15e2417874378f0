/*
 * Bridges an effect written to the VST 2.x model, reached through EffectAdapter, into the VST 3
 * interfaces. A process-wide factory creates Instance objects, and each one serves as component,
 * audio processor, edit controller, unit info and connection point in a single reference-counted
 * object. Host calls convert normalized values to the effect's plain values, merge each block's
 * automation into a time-sorted change list for Process, and move state through size-checked
 * stream reads and writes. Edits and display changes the effect reports through Listener reach the
 * host's component handler on the UI thread, either at once or from the view's timer-driven Idle.
 * View hosts the effect's editor in the host's window, and Instance::Terminate detaches an open
 * view before it releases the handler and destroys the adapter.
 */
#include "formats/vst3/Vst3Plugin.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "formats/StateBlob.h"
#include "host/DAEffectX.h"
#include "platform/ByteOrder.h"

#ifndef KES_VERSION_TEXT
// Used as the version text in the factory's class info when the build does not define one.
#define KES_VERSION_TEXT "0"
#endif

namespace formats::vst3 {
namespace {

using namespace ::vst3;

#if defined(_WIN32)
// isPlatformTypeSupported and attached compare the host's type string with this one, so on Windows
// only an HWND parent is accepted.
constexpr const char* kWindowType = kPlatformTypeHWND;
#else
// Off Windows the parent is an X11 window ID to embed into, and attached also registers a run-loop
// timer.
constexpr const char* kWindowType = kPlatformTypeX11EmbedWindowID;
#endif

// The run loop's timer for the editor's idle calls (its events, timers and
// paints run from effEditIdle on Linux).
constexpr uint64_t kIdlePeriodMs = 20;
// Parameter points one block can carry at their samples; more are applied at
// the block's end.
constexpr size_t kMaxChanges = 4096;
// What the host is told of the effect's tail when the effect does not say:
// one second, so a host that stops calling silent plug-ins never cuts the
// filter bank's ringing or a release.
constexpr double kDefaultTailSeconds = 1.0;

// ---------------------------------------------------------------- helpers

// Every entry from the host: no exception crosses into it.
template <class R, class F>
R Guarded(R fallback, F&& f) {
  // f's result is returned unchanged; an exception of any type is swallowed and the fallback
  // returned instead, e.g. kInternalError for the tresult methods and 0.0 for getParamNormalized.
  try {
    return f();
  } catch (...) {
    return fallback;
  }
}

// The effect's texts are single-byte (Latin-1); the interface's are UTF-16.
void CopyText16(char16* to, size_t capacity, const std::string& text) {
  // A null target or zero capacity writes nothing; otherwise at most capacity-1 characters are
  // copied and the text is always terminated, so "Output" into capacity 4 becomes "Out". Each byte
  // is widened as unsigned, so 0xE9 becomes U+00E9 and not a negative value.
  if (!to || capacity == 0) return;
  const size_t n = std::min(text.size(), capacity - 1);
  for (size_t i = 0; i < n; ++i) to[i] = static_cast<char16>(static_cast<unsigned char>(text[i]));
  to[n] = 0;
}
// Same truncation and termination as CopyText16, for the factory's 8-bit fields; callers pass
// sizeof of the target array as the capacity.
void CopyText8(char* to, size_t capacity, const std::string& text) {
  if (!to || capacity == 0) return;
  const size_t n = std::min(text.size(), capacity - 1);
  std::memcpy(to, text.data(), n);
  to[n] = 0;
}
// A host's UTF-16 text, at most `capacity` units (a String128 may lack its end).
std::string FromText16(const char16* from, size_t capacity) {
  std::string s;
  // Stops at the first zero or after capacity units, whichever comes first; units at or above 256
  // become '?', so each unit yields one byte. A null pointer gives an empty string.
  for (size_t i = 0; from && i < capacity && from[i]; ++i) s += from[i] < 256 ? static_cast<char>(from[i]) : '?';
  return s;
}

// Reads exactly n bytes; false when the stream ends or fails first.
bool ReadExactly(IBStream* s, uint8_t* to, size_t n) {
  // Reads in pieces of at most 1 << 20 bytes so each count fits the stream's int32_t argument. A
  // read reporting zero, a negative count or more than asked counts as failure, so a stream that
  // keeps returning kResultOk without data cannot loop here.
  while (n > 0) {
    int32_t got = 0;
    const int32_t want = static_cast<int32_t>(std::min<size_t>(n, 1 << 20));
    if (s->read(to, want, &got) != kResultOk || got <= 0 || got > want) return false;
    to += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

// Writes in the same 1 << 20-byte pieces as ReadExactly; an empty vector writes nothing and
// succeeds.
bool WriteAll(IBStream* s, const std::vector<uint8_t>& bytes) {
  for (size_t done = 0; done < bytes.size();) {
    int32_t wrote = 0;
    const int32_t want = static_cast<int32_t>(std::min<size_t>(bytes.size() - done, 1 << 20));
    if (s->write(const_cast<uint8_t*>(bytes.data() + done), want, &wrote) != kResultOk || wrote <= 0 || wrote > want)
      return false;
    done += static_cast<size_t>(wrote);
  }
  return true;
}

// Reference counting shared by the plug-in's objects: they start with one
// reference, the creator's.
class RefCounted {
public:
  // Returns the count after the increment.
  uint32_t AddRef() { return ++FRefs; }
  // destroy runs only when this release brings the count to zero, and receives self so each owning
  // class supplies its own delete; after a 0 is returned the object is gone.
  uint32_t Release(const void* self, void (*destroy)(const void*)) {
    const uint32_t n = --FRefs;
    if (n == 0) destroy(self);
    return n;
  }

private:
  // Starts at 1 for the creator, who holds that reference without calling AddRef and must release
  // it, as createInstance does.
  std::atomic<uint32_t> FRefs{1};
};

// Declared ahead so Instance can keep a pointer to its open view; the members that call into View
// are defined after it.
class View;

// ---------------------------------------------------------------- the instance

class Instance final : public IComponent,
                       public IAudioProcessor,
                       public IEditController,
                       public IUnitInfo,
                       public IConnectionPoint,
                       public Listener {
public:
  // Only the entry is kept; the effect is made in initialize. Reserving kMaxChanges up front lets
  // TakeChanges fill its vectors during process without growing them.
  explicit Instance(PluginEntry entry) : FEntry(entry) {
    FChanges.reserve(kMaxChanges);
    FSorted.reserve(kMaxChanges);
    FOrder.reserve(kMaxChanges);
  }
  // A host that releases without calling terminate still gets the editor closed, the handler
  // released and the effect freed.
  ~Instance() { Terminate(); }

  // IComponent is the base used as this object's FUnknown, matching what queryInterface gives for
  // FUnknown.
  FUnknown* Unknown() { return static_cast<IComponent*>(this); }
  // Null before initialize and after terminate; the view checks it on each use.
  EffectAdapter* Effect() { return FA.get(); }

  // ---- FUnknown
  tresult KES_VST3_CALL queryInterface(const TUID want, void** obj) override {
    // All interfaces are bases of this one object, so the component, processor and controller a
    // host asks for are the same instance; each success adds a reference the caller must release.
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    if (SameId(want, FUnknown::iid) || SameId(want, IPluginBase::iid) || SameId(want, IComponent::iid))
      *obj = static_cast<IComponent*>(this);
    else if (SameId(want, IAudioProcessor::iid))
      *obj = static_cast<IAudioProcessor*>(this);
    else if (SameId(want, IEditController::iid))
      *obj = static_cast<IEditController*>(this);
    else if (SameId(want, IUnitInfo::iid))
      *obj = static_cast<IUnitInfo*>(this);
    else if (SameId(want, IConnectionPoint::iid))
      *obj = static_cast<IConnectionPoint*>(this);
    else
      return kNoInterface;
    addRef();
    return kResultOk;
  }
  uint32_t KES_VST3_CALL addRef() override { return FRefs.AddRef(); }
  uint32_t KES_VST3_CALL release() override {
    return FRefs.Release(this, [](const void* p) { delete static_cast<const Instance*>(p); });
  }

  // ---- IPluginBase (one for the component and the controller: a second
  // initialize of the same object, as the controller, changes nothing)
  tresult KES_VST3_CALL initialize(FUnknown* context) override {
    // A second call, as the controller after the component, returns at once because FA exists. The
    // thread making the first call is recorded as the UI thread that OnUiThread compares with.
    return Guarded(kInternalError, [&] {
      if (FA) return kResultOk;
      std::string hostName;
      IHostApplication* app = nullptr;
      if (context && context->queryInterface(IHostApplication::iid, reinterpret_cast<void**>(&app)) == kResultOk &&
          app) {
        String128 name = {};
        if (app->getName(name) == kResultOk) hostName = FromText16(name, 128);
        app->release();
      }
      FMainThread = std::this_thread::get_id();
      FA = EffectAdapter::Create(FEntry, this, "", hostName);
      // A failed creation leaves FA null, so later calls report not initialized and initialize can
      // be tried again.
      if (!FA) return kInternalError;
      // Starts FLastProgram at the effect's own program so Tick does not take it for a change.
      FLastProgram = FA->Program();
      return kResultOk;
    });
  }
  // Leaves FA null; a later initialize creates a fresh effect.
  tresult KES_VST3_CALL terminate() override {
    return Guarded(kInternalError, [&] {
      Terminate();
      return kResultOk;
    });
  }

  // ---- IComponent
  tresult KES_VST3_CALL getControllerClassId(TUID) override { return kNotImplemented; }  // this object is one
  tresult KES_VST3_CALL setIoMode(IoMode) override { return kResultOk; }
  // One main audio bus each way and no event buses.
  int32_t KES_VST3_CALL getBusCount(MediaType type, BusDirection dir) override {
    return type == kAudio && (dir == kInput || dir == kOutput) ? 1 : 0;
  }
  tresult KES_VST3_CALL getBusInfo(MediaType type, BusDirection dir, int32_t index, BusInfo& bus) override {
    if (type != kAudio || (dir != kInput && dir != kOutput) || index != 0) return kInvalidArgument;
    std::memset(&bus, 0, sizeof bus);
    bus.mediaType = kAudio;
    bus.direction = dir;
    // Mono only after setBusArrangements accepted kArrMono; stereo otherwise.
    bus.channelCount = FMono ? 1 : 2;
    CopyText16(bus.name, 128, dir == kInput ? "Input" : "Output");
    bus.busType = kMain;
    bus.flags = BusInfo::kDefaultActive;
    return kResultOk;
  }
  tresult KES_VST3_CALL getRoutingInfo(RoutingInfo&, RoutingInfo&) override { return kResultFalse; }
  tresult KES_VST3_CALL activateBus(MediaType type, BusDirection dir, int32_t index, TBool) override {
    return type == kAudio && (dir == kInput || dir == kOutput) && index == 0 ? kResultOk : kInvalidArgument;
  }
  // Activation uses the last accepted setup, or FSetup's defaults when the host never sent one.
  tresult KES_VST3_CALL setActive(TBool state) override {
    return Guarded(kInternalError, [&] {
      if (!FA) return kNotInitialized;
      if (state)
        FA->Activate(FSetup.sampleRate, static_cast<uint32_t>(FSetup.maxSamplesPerBlock));
      else
        FA->Deactivate();
      return kResultOk;
    });
  }
  tresult KES_VST3_CALL setState(IBStream* stream) override {
    return Guarded(kInternalError, [&] {
      if (!FA) return kNotInitialized;
      if (!stream) return kInvalidArgument;
      // The header tells the chunk's size, so only our bytes are read (a
      // host's stream may go on past them), and a huge size is refused unread.
      std::vector<uint8_t> bytes(kStateHeaderSize);
      // Only the fixed-size header is read first; a stream shorter than that fails here with the
      // effect's state untouched.
      if (!ReadExactly(stream, bytes.data(), bytes.size())) return kResultFalse;
      // The little-endian 32-bit word at byte 20 of the header is taken as the chunk's length.
      const size_t chunk = platform::LoadLE32(bytes.data() + 20);
      // Refuses an empty chunk and any length that would take header plus chunk past
      // kMaxStateBytes; written as a subtraction so the sum cannot overflow, and checked before
      // any memory is allocated for it.
      if (chunk == 0 || chunk > kMaxStateBytes - kStateHeaderSize) return kResultFalse;
      std::string why;
      StateView probe;
      // Header checks before the chunk is read (a foreign blob stops here).
      std::vector<uint8_t> head(bytes);
      // The copy gets one chunk byte and a length field of 1, so DecodeState checks the header
      // against this effect's unique id and program count before the real chunk is read; probe and
      // why are scratch for this check.
      head.resize(kStateHeaderSize + 1);
      platform::StoreLE32(head.data() + 20, 1);
      if (!DecodeState(head.data(), head.size(), FA->UniqueId(), FA->ProgramCount(), probe, why)) return kResultFalse;
      bytes.resize(kStateHeaderSize + chunk);
      // Exactly chunk bytes are read after the header, so whatever the host's stream holds beyond
      // them stays unread.
      if (!ReadExactly(stream, bytes.data() + kStateHeaderSize, chunk)) return kResultFalse;
      // The whole blob, header and chunk, goes to LoadState; FLastProgram is then synced so Tick
      // does not report the loaded program as an editor change.
      if (!FA->LoadState(bytes.data(), bytes.size(), why)) return kResultFalse;
      FLastProgram = FA->Program();
      return kResultOk;
    });
  }
  tresult KES_VST3_CALL getState(IBStream* stream) override {
    return Guarded(kInternalError, [&] {
      if (!FA) return kNotInitialized;
      if (!stream) return kInvalidArgument;
      const std::vector<uint8_t> bytes = FA->SaveState();
      // An empty save is reported as kResultFalse and nothing is written.
      return !bytes.empty() && WriteAll(stream, bytes) ? kResultOk : kResultFalse;
    });
  }

  // ---- IAudioProcessor
  tresult KES_VST3_CALL setBusArrangements(SpeakerArrangement* ins, int32_t numIns, SpeakerArrangement* outs,
                                           int32_t numOuts) override {
    // Refused while the effect is active and unless exactly one input and one output arrangement
    // are given.
    if (!ins || !outs || numIns != 1 || numOuts != 1 || (FA && FA->Active())) return kResultFalse;
    // Both sides must match and be stereo or mono; mono in with stereo out is refused and FMono
    // keeps its value.
    if (ins[0] != outs[0] || (ins[0] != kArrStereo && ins[0] != kArrMono)) return kResultFalse;
    FMono = ins[0] == kArrMono;
    return kResultTrue;
  }
  tresult KES_VST3_CALL getBusArrangement(BusDirection dir, int32_t index, SpeakerArrangement& arr) override {
    if ((dir != kInput && dir != kOutput) || index != 0) return kInvalidArgument;
    arr = FMono ? kArrMono : kArrStereo;
    return kResultOk;
  }
  // Only 32-bit float processing; process checks the sample size again.
  tresult KES_VST3_CALL canProcessSampleSize(int32_t size) override {
    return size == kSample32 ? kResultTrue : kResultFalse;
  }
  uint32_t KES_VST3_CALL getLatencySamples() override {
    // Reports the effect's initialDelay, with a negative delay taken as 0.
    return FA ? static_cast<uint32_t>(std::max(0, FA->Record()->initialDelay)) : 0;
  }
  tresult KES_VST3_CALL setupProcessing(ProcessSetup& setup) override {
    // Refuses 64-bit samples, a rate that is zero, negative, NaN or infinite (the !(x > 0) form
    // also catches NaN) and non-positive block sizes.
    if (setup.symbolicSampleSize != kSample32 || !(setup.sampleRate > 0) || !std::isfinite(setup.sampleRate) ||
        setup.maxSamplesPerBlock <= 0)
      return kResultFalse;
    // Refused while active, so the setup Activate used stays the one in effect until deactivation.
    if (FA && FA->Active()) return kResultFalse;
    FSetup = setup;
    return kResultOk;
  }
  // Only reports whether the effect is active; nothing is changed.
  tresult KES_VST3_CALL setProcessing(TBool) override { return FA && FA->Active() ? kResultOk : kResultFalse; }
  tresult KES_VST3_CALL process(ProcessData& data) override {
    return Guarded(kInternalError, [&] {
      if (!FA || !FA->Active()) return kNotInitialized;
      if (data.symbolicSampleSize != kSample32) return kResultFalse;
      // A negative numSamples is processed as 0 frames; the block's parameter points are merged
      // first so Process receives them sorted with their offsets.
      const uint32_t frames = static_cast<uint32_t>(std::max(0, data.numSamples));
      TakeChanges(data.inputParameterChanges, frames);
      const AudioBusBuffers* in = data.numInputs > 0 ? data.inputs : nullptr;
      const AudioBusBuffers* out = data.numOutputs > 0 ? data.outputs : nullptr;
      // A missing bus or one without 32-bit channel pointers gives 0 channels; others are clamped
      // to 0..2, so a bus wider than stereo passes only its first two channels.
      auto channels = [](const AudioBusBuffers* b) {
        return b && b->channelBuffers32 ? static_cast<uint32_t>(std::clamp(b->numChannels, 0, 2)) : 0u;
      };
      FA->Process(in ? in->channelBuffers32 : nullptr, channels(in), out ? out->channelBuffers32 : nullptr,
                  channels(out), frames, FChanges.data(), FChanges.size());
      if (out) {
        // Each output bus is marked non-silent after every block, whatever the effect wrote.
        for (int32_t b = 0; b < data.numOutputs; ++b) data.outputs[b].silenceFlags = 0;
      }
      return kResultOk;
    });
  }
  uint32_t KES_VST3_CALL getTailSamples() override {
    if (!FA) return kNoTail;
    // Asked through the effect's VST 2.x dispatcher. 1 means no tail; a count above 1 is passed on
    // as samples, capped at 0x7FFFFFFF; 0 or a negative answer uses the default second at the
    // current rate, so 1.0 × 48000 gives 48000 samples.
    const VstIntPtr tail = FA->Record()->dispatcher(FA->Record(), effGetTailSize, 0, 0, nullptr, 0);
    if (tail == 1) return kNoTail;  // the VST 2.x answer for "none"
    if (tail > 1) return static_cast<uint32_t>(std::min<VstIntPtr>(tail, 0x7FFFFFFF));
    return static_cast<uint32_t>(kDefaultTailSeconds * FSetup.sampleRate);
  }

  // ---- IEditController
  tresult KES_VST3_CALL setComponentState(IBStream*) override {
    // Nothing is read from the stream; setState has already loaded the one shared state.
    return FA ? kResultOk : kNotInitialized;  // the component's state is this object's own
  }
  // setState and getState serve the component and the controller alike (one
  // method each for both interfaces): a host that also saves and restores the
  // controller's state gets the same state again, which loads the same.
  int32_t KES_VST3_CALL getParameterCount() override { return FA ? static_cast<int32_t>(FA->Params().size()) + 1 : 0; }
  tresult KES_VST3_CALL getParameterInfo(int32_t index, ParameterInfo& info) override {
    return Guarded(kInternalError, [&] {
      // Indices below the effect's parameter count map to parameters whose id is their effect
      // index; the one index past them is the program parameter getParameterCount adds.
      if (!FA || index < 0 || index >= getParameterCount()) return kInvalidArgument;
      std::memset(&info, 0, sizeof info);
      info.unitId = kRootUnitId;
      if (index == static_cast<int32_t>(FA->Params().size())) {
        info.id = kProgramParamId;
        CopyText16(info.title, 128, "Program");
        CopyText16(info.shortTitle, 128, "Program");
        // Programs minus one: 8 programs give 7 steps, and one or no program gives 0.
        info.stepCount = std::max(0, FA->ProgramCount() - 1);
        info.defaultNormalizedValue = 0;
        info.flags = ParameterInfo::kCanAutomate | ParameterInfo::kIsList | ParameterInfo::kIsProgramChange;
        return kResultOk;
      }
      const ParamDesc& d = FA->Params()[static_cast<size_t>(index)];
      info.id = static_cast<ParamID>(d.Index);
      CopyText16(info.title, 128, d.Name);
      CopyText16(info.shortTitle, 128, d.Name);
      CopyText16(info.units, 128, d.Label);
      info.stepCount = d.Steps;
      // The plain default divided by the maximum, as plain values run from 0 to Max.
      info.defaultNormalizedValue = d.Default / d.Max();
      // Hidden parameters are reported hidden and read-only; visible ones are automatable, and a
      // list only when they have more than one step.
      if (d.Hidden)
        info.flags = ParameterInfo::kIsHidden | ParameterInfo::kIsReadOnly;
      else
        info.flags = ParameterInfo::kCanAutomate | (d.Steps > 1 ? ParameterInfo::kIsList : 0);
      return kResultOk;
    });
  }
  tresult KES_VST3_CALL getParamStringByValue(ParamID id, ParamValue value, String128 string) override {
    return Guarded(kInternalError, [&] {
      if (!FA || !string) return kInvalidArgument;
      // NaN is refused; other values are clamped to 0..1, then scaled by Max, so 0.25 with Max 4
      // is shown as the effect's text for 1.0.
      if (std::isnan(value)) return kResultFalse;
      value = std::clamp(value, 0.0, 1.0);
      if (id == kProgramParamId) {
        CopyText16(string, 128, FA->ProgramName(ProgramOf(value)));
        return kResultOk;
      }
      // Ids at or past the effect's parameter count are refused.
      if (!Known(id)) return kInvalidArgument;
      const int32_t index = static_cast<int32_t>(id);
      CopyText16(string, 128, FA->ValueText(index, value * Max(index), false));
      return kResultOk;
    });
  }
  tresult KES_VST3_CALL getParamValueByString(ParamID id, TChar* string, ParamValue& value) override {
    return Guarded(kInternalError, [&] {
      if (!FA || !string) return kInvalidArgument;
      const std::string text = FromText16(string, 128);
      // Program text must equal a program's name exactly; the first match wins, so with duplicate
      // names the lower index is returned.
      if (id == kProgramParamId) {
        for (int32_t p = 0; p < FA->ProgramCount(); ++p) {
          if (FA->ProgramName(p) == text) {
            value = ProgramValue(p);
            return kResultOk;
          }
        }
        return kResultFalse;
      }
      if (!Known(id)) return kInvalidArgument;
      const int32_t index = static_cast<int32_t>(id);
      double plain = 0;
      // The effect parses the text to a plain value, which is divided by Max to normalize.
      if (!FA->ParseText(index, text, plain)) return kResultFalse;
      value = plain / Max(index);
      return kResultOk;
    });
  }
  ParamValue KES_VST3_CALL normalizedParamToPlain(ParamID id, ParamValue value) override {
    if (!FA || std::isnan(value)) return 0;
    value = std::clamp(value, 0.0, 1.0);
    if (id == kProgramParamId) return ProgramOf(value);
    if (!Known(id)) return 0;
    const ParamDesc& d = FA->Params()[id];
    // Stepped parameters give the step number, round(value × Steps), so 0.5 with 4 steps is 2;
    // unstepped ones return the clamped normalized value.
    return d.Steps ? std::round(value * d.Steps) : value;
  }
  ParamValue KES_VST3_CALL plainParamToNormalized(ParamID id, ParamValue plain) override {
    if (!FA || std::isnan(plain)) return 0;
    // Program numbers are clamped to 0..1e6 and rounded before being normalized.
    if (id == kProgramParamId) return ProgramValue(static_cast<int32_t>(std::lround(std::clamp(plain, 0.0, 1e6))));
    if (!Known(id)) return 0;
    const double max = Max(static_cast<int32_t>(id));
    // Other plain values are clamped into 0..Max and divided by it: 3 with Max 4 gives 0.75.
    return std::clamp(plain, 0.0, max) / max;
  }
  ParamValue KES_VST3_CALL getParamNormalized(ParamID id) override {
    return Guarded(0.0, [&] {
      if (!FA) return 0.0;
      // The current program's position in 0..1, as ProgramValue computes it.
      if (id == kProgramParamId) return ProgramValue(FA->Program());
      if (!Known(id)) return 0.0;
      const int32_t index = static_cast<int32_t>(id);
      return FA->GetPlain(index) / Max(index);
    });
  }
  tresult KES_VST3_CALL setParamNormalized(ParamID id, ParamValue value) override {
    return Guarded(kInternalError, [&] {
      if (!FA) return kNotInitialized;
      if (std::isnan(value)) return kResultFalse;
      value = std::clamp(value, 0.0, 1.0);
      if (id == kProgramParamId) {
        const int32_t program = ProgramOf(value);
        // Only a different program is applied; FLastProgram is synced so Tick does not repeat the
        // notice, and the host is asked to re-read parameter values.
        if (program != FA->Program()) {
          FA->SetProgram(program);
          FLastProgram = program;
          Restart(kParamValuesChanged);
        }
        return kResultOk;
      }
      if (!Known(id)) return kInvalidArgument;
      const int32_t index = static_cast<int32_t>(id);
      // Plain parameters are scaled by Max and set without a restart request.
      FA->SetPlain(index, value * Max(index));
      return kResultOk;
    });
  }
  tresult KES_VST3_CALL setComponentHandler(IComponentHandler* handler) override {
    // The same handler again is a no-op, so its reference is not taken twice.
    if (handler == FHandler) return kResultOk;
    // The old handler and its unit handler are released before the new one is kept; a null handler
    // just clears both.
    ReleaseHandler();
    FHandler = handler;
    if (FHandler) {
      FHandler->addRef();
      IUnitHandler* units = nullptr;
      // The unit handler is kept only when the handler offers it; the query has already counted
      // the reference ReleaseHandler drops.
      if (FHandler->queryInterface(IUnitHandler::iid, reinterpret_cast<void**>(&units)) == kResultOk) FUnits = units;
    }
    return kResultOk;
  }
  IPlugView* KES_VST3_CALL createView(FIDString name) override;

  // ---- IUnitInfo: the root unit with the effect's programs
  int32_t KES_VST3_CALL getUnitCount() override { return 1; }
  tresult KES_VST3_CALL getUnitInfo(int32_t index, UnitInfo& info) override {
    // One root unit, without a parent, whose program list is the effect's programs.
    if (index != 0) return kInvalidArgument;
    std::memset(&info, 0, sizeof info);
    info.id = kRootUnitId;
    info.parentUnitId = kNoParentUnitId;
    CopyText16(info.name, 128, "Root");
    info.programListId = kProgramListId;
    return kResultOk;
  }
  // The program list exists only once the effect is created.
  int32_t KES_VST3_CALL getProgramListCount() override { return FA ? 1 : 0; }
  tresult KES_VST3_CALL getProgramListInfo(int32_t index, ProgramListInfo& info) override {
    if (!FA || index != 0) return kInvalidArgument;
    std::memset(&info, 0, sizeof info);
    info.id = kProgramListId;
    CopyText16(info.name, 128, "Programs");
    info.programCount = FA->ProgramCount();
    return kResultOk;
  }
  tresult KES_VST3_CALL getProgramName(ProgramListID list, int32_t index, String128 name) override {
    return Guarded(kInternalError, [&] {
      // Names come from the effect; the index must be inside its program count.
      if (!FA || list != kProgramListId || index < 0 || index >= FA->ProgramCount() || !name) return kInvalidArgument;
      CopyText16(name, 128, FA->ProgramName(index));
      return kResultOk;
    });
  }
  tresult KES_VST3_CALL getProgramInfo(ProgramListID, int32_t, const char*, String128) override { return kResultFalse; }
  tresult KES_VST3_CALL hasProgramPitchNames(ProgramListID, int32_t) override { return kResultFalse; }
  tresult KES_VST3_CALL getProgramPitchName(ProgramListID, int32_t, int16_t, String128) override {
    return kResultFalse;
  }
  UnitID KES_VST3_CALL getSelectedUnit() override { return kRootUnitId; }
  // Only the root unit can be selected.
  tresult KES_VST3_CALL selectUnit(UnitID id) override { return id == kRootUnitId ? kResultOk : kInvalidArgument; }
  tresult KES_VST3_CALL getUnitByBus(MediaType, BusDirection, int32_t, int32_t, UnitID&) override {
    return kResultFalse;
  }
  tresult KES_VST3_CALL setUnitProgramData(int32_t, int32_t, IBStream*) override { return kNotImplemented; }

  // ---- IConnectionPoint: hosts that connect the component with its
  // controller connect this object with itself; there is nothing to say.
  tresult KES_VST3_CALL connect(IConnectionPoint* other) override { return other ? kResultOk : kInvalidArgument; }
  tresult KES_VST3_CALL disconnect(IConnectionPoint* other) override { return other ? kResultOk : kInvalidArgument; }
  // Messages are not handled; component and controller already share one object.
  tresult KES_VST3_CALL notify(IMessage*) override { return kResultFalse; }

  // ---- for the view (UI thread)
  void SetView(View* v) { FView = v; }
  // Null while no editor is open; View::attached refuses a second view while it is set.
  View* OpenView() const { return FView; }
  // The editor's idle call and what waits for the UI thread.
  void Idle() {
    if (!FA) return;
    FA->IdleEditor();
    Tick();
  }

private:
  // The parameter's plain maximum; throughout, normalized means plain divided by this.
  static double Max(int32_t index, const EffectAdapter& a) { return a.Params()[static_cast<size_t>(index)].Max(); }
  double Max(int32_t index) const { return Max(index, *FA); }
  // ParamID is unsigned, so only ids below the parameter count pass; FA must exist, and callers
  // test kProgramParamId before this.
  bool Known(ParamID id) const { return id < FA->Params().size(); }
  // Rounds onto program indices: with 8 programs, 0.5 × 7 = 3.5 rounds to 4; with one or no
  // program the result is 0.
  int32_t ProgramOf(double normalized) const {
    const int32_t last = std::max(0, FA->ProgramCount() - 1);
    return static_cast<int32_t>(std::lround(std::clamp(normalized, 0.0, 1.0) * last));
  }
  // Inverse of ProgramOf: program 4 of 8 gives 4/7 ≈ 0.571, which ProgramOf rounds back to 4. With
  // one or no program it returns 0, and out-of-range programs clamp into 0..1.
  double ProgramValue(int32_t program) const {
    const int32_t last = std::max(0, FA->ProgramCount() - 1);
    return last ? std::clamp(static_cast<double>(program) / last, 0.0, 1.0) : 0.0;
  }
  // True on the thread that ran initialize, taken as the host's UI thread.
  bool OnUiThread() const { return std::this_thread::get_id() == FMainThread; }

  void Restart(int32_t flags) {
    // Without a component handler the request is dropped.
    if (FHandler) FHandler->restartComponent(flags);
  }

  // The host's points, merged in time order (each queue's points are in
  // order; equal times keep the queues' order).
  void TakeChanges(IParameterChanges* changes, uint32_t frames) {
    // Cleared first, so only this block's points reach Process.
    FChanges.clear();
    FOrder.clear();
    const int32_t queues = changes ? changes->getParameterCount() : 0;
    for (int32_t q = 0; q < queues; ++q) {
      IParamValueQueue* queue = changes->getParameterData(q);
      if (!queue) continue;
      const ParamID id = queue->getParameterId();
      // Program points become program-change entries; points for unknown ids are dropped.
      const bool program = id == kProgramParamId;
      if (!program && !Known(id)) continue;
      const int32_t points = queue->getPointCount();
      // Collection stops once kMaxChanges points are held, counted across all queues.
      for (int32_t k = 0; k < points && FChanges.size() < kMaxChanges; ++k) {
        int32_t offset = 0;
        ParamValue value = 0;
        // A point the queue fails to give, or a NaN value, is skipped; others are clamped to 0..1.
        if (queue->getPoint(k, offset, value) != kResultOk || std::isnan(value)) continue;
        value = std::clamp(value, 0.0, 1.0);
        ParamChange c;
        // Offsets are clamped into 0..frames, so a negative offset applies at the block's start.
        c.Time = static_cast<uint32_t>(std::clamp<int64_t>(offset, 0, frames));
        c.Index = program ? ParamChange::kProgramChange : static_cast<int32_t>(id);
        // Program points carry the program index; others carry value × Max.
        c.Plain = program ? ProgramOf(value) : value * Max(c.Index);
        // Seq is the point's position in FChanges, recording the order queues and points were
        // read.
        FOrder.push_back({c.Time, static_cast<uint32_t>(FChanges.size())});
        FChanges.push_back(c);
      }
    }
    // std::sort is not stable; Seq as second key gives what a stable sort would. Points (64, seq
    // 0), (0, seq 1), (64, seq 2) come out as seq 1, 0, 2.
    std::sort(FOrder.begin(), FOrder.end(),
              [](const Key& a, const Key& b) { return a.Time != b.Time ? a.Time < b.Time : a.Seq < b.Seq; });
    FSorted.clear();
    for (const Key& k : FOrder) FSorted.push_back(FChanges[k.Seq]);
    // A swap, not a copy: FChanges ends up sorted, and both vectors keep their reserved capacity
    // for the next block.
    FChanges.swap(FSorted);
  }

  // ---- Listener (edits and changes the effect reports)
  void EditsPending() override {
    // Edits reported on the UI thread go to the host at once; from other threads they wait in the
    // effect's queue until Tick.
    if (OnUiThread()) DeliverEdits();
  }
  // Defined after View, as it calls into the open view.
  bool ResizeRequested(int w, int h) override;
  void DisplayChanged() override {
    // Off the UI thread only the flag is set; the next Tick sends the notice.
    if (OnUiThread())
      NotifyDisplay();
    else
      FDisplayDirty.store(true);
  }
  void NotifyDisplay() {
    // The flag is cleared before notifying, so a change reported during the notice sets it again
    // and is not lost. The host then re-reads values and the unit handler hears that all program
    // names may have changed.
    FDisplayDirty.store(false);
    if (FA) FLastProgram = FA->Program();
    Restart(kParamValuesChanged);
    if (FUnits) FUnits->notifyProgramListChange(kProgramListId, kAllProgramInvalid);
  }
  // Edits reported on another thread, display changes, and a program the
  // editor's own menu chose: handed to the host from the UI thread.
  void Tick() {
    if (!FA) return;
    if (!FA->Edits().Empty()) DeliverEdits();
    // A program the editor switched by itself shows up as a difference from FLastProgram and is
    // reported like a display change.
    if (FDisplayDirty.load() || FA->Program() != FLastProgram) NotifyDisplay();
  }

  void DeliverEdits() {
    if (!FA) return;
    std::vector<ParamEdit> edits;
    bool overflowed = false;
    // The queue is drained into a local list before any host call, and it is drained even when no
    // handler exists.
    FA->Edits().TryDrain([&](const ParamEdit& e) { edits.push_back(e); }, overflowed);
    if (!FHandler) return;  // no host to tell: the edits are spent
    for (const ParamEdit& e : edits) {
      const ParamID id = static_cast<ParamID>(e.Index);
      switch (e.What) {
        case ParamEdit::Begin: FHandler->beginEdit(id); break;
        // The effect's value is converted by ToPlain, then divided by Max to give the host a
        // normalized value.
        case ParamEdit::Change: FHandler->performEdit(id, FA->ToPlain(e.Index, e.Value) / Max(e.Index)); break;
        case ParamEdit::End: FHandler->endEdit(id); break;
      }
    }
    // An overflow reported by the drain is answered by asking the host to re-read the parameter
    // values.
    if (overflowed) Restart(kParamValuesChanged);
  }

  // The unit handler is released before the component handler; both pointers are cleared, so a
  // second call does nothing.
  void ReleaseHandler() {
    if (FUnits) FUnits->release();
    FUnits = nullptr;
    if (FHandler) FHandler->release();
    FHandler = nullptr;
  }
  // Defined after View because it calls View::Detach.
  void Terminate();

  // TakeChanges' sort key: the point's block offset and its position in FChanges.
  struct Key {
    uint32_t Time, Seq;
  };

  RefCounted FRefs;
  PluginEntry FEntry;
  // Null outside initialize…terminate, so the methods that use it check it first.
  std::unique_ptr<EffectAdapter> FA;
  // Counted reference taken in setComponentHandler and released in ReleaseHandler.
  IComponentHandler* FHandler = nullptr;
  // Reference from the handler's queryInterface; null when the host offers no unit handler.
  IUnitHandler* FUnits = nullptr;
  View* FView = nullptr;  // the view whose editor is open (it holds a reference to this)
  // Used when setActive comes before any setupProcessing: real-time, 32-bit samples, 1024-sample
  // blocks at 44100 Hz.
  ProcessSetup FSetup{kRealtime, kSample32, 1024, 44100.0};
  // Set only by setBusArrangements; decides the channel count of both buses.
  bool FMono = false;
  // Written in initialize; the default id matches no thread until then.
  std::thread::id FMainThread{};
  // Atomic because DisplayChanged may set it off the UI thread while Tick reads it.
  std::atomic<bool> FDisplayDirty{false};
  // -1 until initialize syncs it with the effect.
  int32_t FLastProgram = -1;
  // FSorted is scratch for the merge in TakeChanges; FChanges holds the sorted list given to
  // Process.
  std::vector<ParamChange> FChanges, FSorted;
  std::vector<Key> FOrder;
};

// ---------------------------------------------------------------- the view

class View final : public IPlugView, public IPlugViewContentScaleSupport, public ITimerHandler {
public:
  // The view holds a reference to its instance for its whole life, so the instance outlives the
  // view even if the host releases it first.
  explicit View(Instance* owner) : FOwner(owner) { FOwner->addRef(); }
  ~View() {
    // Detaches before dropping the reference, closing the editor while the effect still exists.
    Detach();
    FOwner->release();
  }

  // ---- FUnknown
  tresult KES_VST3_CALL queryInterface(const TUID want, void** obj) override {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    if (SameId(want, FUnknown::iid) || SameId(want, IPlugView::iid))
      *obj = static_cast<IPlugView*>(this);
    else if (SameId(want, IPlugViewContentScaleSupport::iid))
      *obj = static_cast<IPlugViewContentScaleSupport*>(this);
    else if (SameId(want, ITimerHandler::iid))
      *obj = static_cast<ITimerHandler*>(this);
    else
      return kNoInterface;
    addRef();
    return kResultOk;
  }
  uint32_t KES_VST3_CALL addRef() override { return FRefs.AddRef(); }
  uint32_t KES_VST3_CALL release() override {
    return FRefs.Release(this, [](const void* p) { delete static_cast<const View*>(p); });
  }

  // ---- IPlugView
  tresult KES_VST3_CALL isPlatformTypeSupported(FIDString type) override {
    // Exact string match against the one window type of this platform.
    return type && std::strcmp(type, kWindowType) == 0 ? kResultTrue : kResultFalse;
  }
  tresult KES_VST3_CALL attached(void* parent, FIDString type) override {
    return Guarded(kInternalError, [&] {
      EffectAdapter* a = FOwner->Effect();
      // One editor per instance: refused when the effect is gone, this view is already attached,
      // or another view holds the instance.
      if (!a || FAttached || FOwner->OpenView()) return kResultFalse;
      if (!parent || isPlatformTypeSupported(type) != kResultTrue) return kInvalidArgument;
      // The editor opens into the host's parent window before the view is marked attached, so a
      // failed open leaves no state behind.
      if (!a->OpenEditor(parent)) return kResultFalse;
      FAttached = true;
      FOwner->SetView(this);
#if !defined(_WIN32)
      // Needs a frame from setFrame that offers IRunLoop; the reference it gives is kept in
      // FRunLoop when the 20 ms timer is registered and released otherwise, leaving the editor
      // without idle calls.
      IRunLoop* loop = nullptr;
      if (FFrame && FFrame->queryInterface(IRunLoop::iid, reinterpret_cast<void**>(&loop)) == kResultOk && loop) {
        if (loop->registerTimer(static_cast<ITimerHandler*>(this), kIdlePeriodMs) == kResultOk)
          FRunLoop = loop;
        else
          loop->release();
      }
#endif
      return kResultOk;
    });
  }
  tresult KES_VST3_CALL removed() override {
    return Guarded(kInternalError, [&] {
      if (!FAttached) return kResultFalse;
      Detach();
      return kResultOk;
    });
  }
  tresult KES_VST3_CALL onWheel(float) override { return kResultFalse; }
  tresult KES_VST3_CALL onKeyDown(char16, int16_t, int16_t) override { return kResultFalse; }
  tresult KES_VST3_CALL onKeyUp(char16, int16_t, int16_t) override { return kResultFalse; }
  tresult KES_VST3_CALL getSize(ViewRect* size) override {
    return Guarded(kInternalError, [&] {
      int w = 0, h = 0;
      if (!size) return kInvalidArgument;
      // The editor's size at origin 0,0; fails when the effect is gone or reports no size.
      if (!FOwner->Effect() || !FOwner->Effect()->EditorSize(w, h)) return kResultFalse;
      *size = {0, 0, w, h};
      return kResultOk;
    });
  }
  tresult KES_VST3_CALL onSize(ViewRect* size) override {
    // Accepts only the editor's exact size: a rect from 100 to 740 is 640 wide and fits a 640-wide
    // editor, any other width is refused.
    ViewRect now{};
    if (!size) return kInvalidArgument;
    if (getSize(&now) != kResultOk) return kResultFalse;
    return size->right - size->left == now.right && size->bottom - size->top == now.bottom ? kResultOk : kResultFalse;
  }
  tresult KES_VST3_CALL onFocus(TBool) override { return kResultOk; }
  // The frame belongs to the host and outlives the view's use of it (not counted).
  tresult KES_VST3_CALL setFrame(IPlugFrame* frame) override {
    FFrame = frame;
    return kResultOk;
  }
  // The editor has one fixed size.
  tresult KES_VST3_CALL canResize() override { return kResultFalse; }
  tresult KES_VST3_CALL checkSizeConstraint(ViewRect* rect) override {
    // Moves the proposed rect to the editor's size, keeping its top-left: left 100 with a 640-wide
    // editor gives right 740.
    ViewRect now{};
    if (!rect) return kInvalidArgument;
    if (getSize(&now) != kResultOk) return kResultFalse;
    rect->right = rect->left + now.right;
    rect->bottom = rect->top + now.bottom;
    return kResultTrue;
  }

  // ---- IPlugViewContentScaleSupport: the factor is kept for the editor's
  // scaling; the editor draws at its one size for now.
  tresult KES_VST3_CALL setContentScaleFactor(float factor) override {
    // Zero, negative, NaN and infinite factors are refused; accepted ones are only stored.
    if (!(factor > 0) || !std::isfinite(factor)) return kInvalidArgument;
    FScale = factor;
    return kResultOk;
  }

  // ---- ITimerHandler (the host's run loop)
  void KES_VST3_CALL onTimer() override {
    // Exceptions from the editor's idle stop here, at the host's run loop; ticks that arrive after
    // detach do nothing.
    Guarded(0, [&] {
      if (FAttached) FOwner->Idle();
      return 0;
    });
  }

  // The plug-in asks the host for a new size (the editor's own request).
  bool RequestResize(int w, int h) {
    // Needs a frame and a positive size, and succeeds only when the host's resizeView returns
    // kResultOk.
    if (!FFrame || w <= 0 || h <= 0) return false;
    ViewRect r{0, 0, w, h};
    return FFrame->resizeView(this, &r) == kResultOk;
  }

  // Closes the editor and stops the timer; also when the instance is
  // terminated with the view open.
  void Detach() {
    // The timer goes first, so no onTimer reaches an editor being closed; the run loop's reference
    // is released with it.
    if (FRunLoop) {
      FRunLoop->unregisterTimer(static_cast<ITimerHandler*>(this));
      FRunLoop->release();
      FRunLoop = nullptr;
    }
    // The editor is closed only if this view opened it and the effect still exists.
    if (FAttached && FOwner->Effect()) FOwner->Effect()->CloseEditor();
    // Clears the instance's pointer only when it points to this view, so a view that never
    // attached cannot clear another's.
    if (FOwner->OpenView() == this) FOwner->SetView(nullptr);
    FAttached = false;
  }

private:
  RefCounted FRefs;
  // Counted reference taken in the constructor and dropped in the destructor.
  Instance* FOwner;
  // Not counted; set by setFrame.
  IPlugFrame* FFrame = nullptr;
  // Counted reference held only while the timer is registered.
  IRunLoop* FRunLoop = nullptr;
  bool FAttached = false;
  // Set by setContentScaleFactor; starts at 1.
  float FScale = 1.0f;
};

IPlugView* KES_VST3_CALL Instance::createView(FIDString name) {
  return Guarded(static_cast<IPlugView*>(nullptr), [&]() -> IPlugView* {
    // Only the editor view type, and only when the effect has an editor; the new view's one
    // reference belongs to the caller.
    if (!FA || !FA->HasEditor() || !name || std::strcmp(name, kViewTypeEditor) != 0) return nullptr;
    return new View(this);
  });
}

// The effect's resize requests go to the open view's frame; with no view open they fail.
bool Instance::ResizeRequested(int w, int h) { return FView && FView->RequestResize(w, h); }

// The view is detached while FA still exists, then the host's handler is released, then the effect
// destroyed; a second call finds none of them and does nothing.
void Instance::Terminate() {
  if (View* v = FView) {
    // The run loop may hold the view's last reference and drop it when the
    // timer is unregistered: the view lives until its detach is done.
    v->addRef();
    v->Detach();
    v->release();
  }
  ReleaseHandler();
  FA.reset();
}

// ---------------------------------------------------------------- the factory

class PluginFactory final : public IPluginFactory3 {
public:
  // The entry is kept to hand to each new Instance.
  explicit PluginFactory(PluginEntry entry) : FEntry(entry) {}

  tresult KES_VST3_CALL queryInterface(const TUID want, void** obj) override {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    // One object answers for all four factory interfaces.
    if (!SameId(want, FUnknown::iid) && !SameId(want, IPluginFactory::iid) && !SameId(want, IPluginFactory2::iid) &&
        !SameId(want, IPluginFactory3::iid))
      return kNoInterface;
    *obj = static_cast<IPluginFactory3*>(this);
    addRef();
    return kResultOk;
  }
  uint32_t KES_VST3_CALL addRef() override;
  uint32_t KES_VST3_CALL release() override;

  tresult KES_VST3_CALL getFactoryInfo(PFactoryInfo* info) override {
    if (!info) return kInvalidArgument;
    // Only vendor and the Unicode flag are filled; the other fields stay zero.
    std::memset(info, 0, sizeof *info);
    CopyText8(info->vendor, sizeof info->vendor, kVendor);
    info->flags = PFactoryInfo::kUnicode;
    return kResultOk;
  }
  // One class.
  int32_t KES_VST3_CALL countClasses() override { return 1; }
  tresult KES_VST3_CALL getClassInfo(int32_t index, PClassInfo* info) override {
    if (index != 0 || !info) return kInvalidArgument;
    // Zeroed first, so fields not set here reach the host empty.
    std::memset(info, 0, sizeof *info);
    std::memcpy(info->cid, kClassId.Bytes, 16);
    info->cardinality = kManyInstances;
    CopyText8(info->category, sizeof info->category, kVstAudioEffectClass);
    CopyText8(info->name, sizeof info->name, kPluginName);
    return kResultOk;
  }
  tresult KES_VST3_CALL getClassInfo2(int32_t index, PClassInfo2* info) override {
    if (index != 0 || !info) return kInvalidArgument;
    std::memset(info, 0, sizeof *info);
    std::memcpy(info->cid, kClassId.Bytes, 16);
    info->cardinality = kManyInstances;
    CopyText8(info->category, sizeof info->category, kVstAudioEffectClass);
    CopyText8(info->name, sizeof info->name, kPluginName);
    CopyText8(info->subCategories, sizeof info->subCategories, kSubCategories);
    CopyText8(info->vendor, sizeof info->vendor, kVendor);
    CopyText8(info->version, sizeof info->version, KES_VERSION_TEXT);
    CopyText8(info->sdkVersion, sizeof info->sdkVersion, kInterfaceVersion);
    return kResultOk;
  }
  tresult KES_VST3_CALL getClassInfoUnicode(int32_t index, PClassInfoW* info) override {
    if (index != 0 || !info) return kInvalidArgument;
    // Name, vendor and versions are widened into 64-unit UTF-16 fields; category and subcategories
    // stay 8-bit.
    std::memset(info, 0, sizeof *info);
    std::memcpy(info->cid, kClassId.Bytes, 16);
    info->cardinality = kManyInstances;
    CopyText8(info->category, sizeof info->category, kVstAudioEffectClass);
    CopyText16(info->name, 64, kPluginName);
    CopyText8(info->subCategories, sizeof info->subCategories, kSubCategories);
    CopyText16(info->vendor, 64, kVendor);
    CopyText16(info->version, 64, KES_VERSION_TEXT);
    CopyText16(info->sdkVersion, 64, kInterfaceVersion);
    return kResultOk;
  }
  tresult KES_VST3_CALL setHostContext(FUnknown*) override { return kResultOk; }
  tresult KES_VST3_CALL createInstance(FIDString cid, FIDString want, void** obj) override {
    return Guarded(kInternalError, [&] {
      if (!obj) return kInvalidArgument;
      *obj = nullptr;
      // Only the first 16 bytes of cid are compared with the class id.
      if (!cid || !want || std::memcmp(cid, kClassId.Bytes, 16) != 0) return kNoInterface;
      Instance* p = new Instance(FEntry);
      // When want is unknown the query fails, the release below drops the only reference and
      // deletes the instance, and obj stays null.
      const tresult r = p->queryInterface(want, obj);
      p->release();  // the creator's reference: what queryInterface gave the host stays
      return r;
    });
  }

private:
  // Subcategories for the class info, separated by '|'.
  static constexpr const char kSubCategories[] = "Fx|Dynamics|EQ";
  static constexpr const char kInterfaceVersion[] = "VST 3.7.0";
  RefCounted FRefs;
  PluginEntry FEntry;
};

// One factory per process while a host holds it; the last release frees it.
std::mutex gFactoryLock;
// Null while no host holds the factory; read and written only under gFactoryLock.
PluginFactory* gFactory = nullptr;

uint32_t KES_VST3_CALL PluginFactory::addRef() { return FRefs.AddRef(); }
uint32_t KES_VST3_CALL PluginFactory::release() {
  // The lock is held across the decrement, so Factory cannot hand out gFactory between its last
  // release and its deletion and clearing.
  std::lock_guard<std::mutex> g(gFactoryLock);
  return FRefs.Release(this, [](const void* p) {
    delete static_cast<const PluginFactory*>(p);
    gFactory = nullptr;
  });
}

}  // namespace

::vst3::IPluginFactory* Factory(PluginEntry entry) {
  // Each call leaves the caller one more reference: an existing factory is addRef'd, a new one
  // starts at one.
  std::lock_guard<std::mutex> g(gFactoryLock);
  if (gFactory) {
    gFactory->addRef();
  } else {
    // A failed allocation returns null to the host without throwing, and the next call tries
    // again.
    gFactory = new (std::nothrow) PluginFactory(entry);
  }
  return gFactory;
}

}  // namespace formats::vst3
