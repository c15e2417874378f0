/*
 * Puts a VST 2.x effect behind the format-neutral Plugin interface and chooses which host class
 * opens a given path. Open loads the library, builds the effect through FHost, checks its magic
 * and sends effOpen. Start then sets the rate and block size and switches the effect on, Process
 * runs blocks split at parameter events, and Stop switches it off. The destructor stops first and
 * closes FHost last. OpenPlugin tries CLAP, then LV2 when built in, then VST3, and hands every
 * other path to VST 2.x.
 */
#include "hostkit/VstPlugin.h"

#include <algorithm>
#include <cmath>

#include "hostkit/ClapHost.h"
#include "hostkit/Vst3Host.h"
#if KES_HAVE_LV2
#include "hostkit/Lv2Host.h"
#endif

namespace hostkit {
namespace {
// Size of the text buffer that each Host::Text query gets.
constexpr size_t kText = 256;
}

// Stop runs first so the effect gets its effMainsChanged off while FHost still holds it.
VstPlugin::~VstPlugin() {
  Stop();
  FHost.Close();
}

bool VstPlugin::Open(const std::string& path) {
  if (!FLib.Load(path)) {
    FError = FLib.Error();
    return false;
  }
  FHost.RecordCalls = false;
  AEffect* e = FHost.Instantiate(FLib.Entry());
  if (!e) {
    FError = path + ": the plug-in's entry returned no effect";
    return false;
  }
  // A record without the VST 2.x magic never gets effOpen; FHost lets go of it through Detach.
  if (e->magic != kEffectMagic) {
    FHost.Detach();
    FError = path + ": not a VST 2.x effect record";
    return false;
  }
  FHost.Dispatch(effOpen);
  return true;
}

std::string VstPlugin::Name() { return FHost.Text(effGetProductString, 0, kText); }
std::string VstPlugin::Vendor() { return FHost.Text(effGetVendorString, 0, kText); }
std::string VstPlugin::Version() { return std::to_string(FHost.Effect()->version); }
int VstPlugin::Inputs() { return FHost.Effect()->numInputs; }
int VstPlugin::Outputs() { return FHost.Effect()->numOutputs; }
// A negative initialDelay is reported as 0.
uint32_t VstPlugin::Latency() { return static_cast<uint32_t>(std::max(0, FHost.Effect()->initialDelay)); }

std::vector<ParamInfo> VstPlugin::Params() {
  std::vector<ParamInfo> out;
  for (int i = 0; i < FHost.Effect()->numParams; ++i) {
    ParamInfo d;
    d.Id = static_cast<uint32_t>(i);
    d.Name = FHost.Text(effGetParamName, i, kText);
    // The default is the value the effect holds when the list is built, since VST 2.x gives no
    // separate default.
    d.Default = FHost.GetParameter(i);
    out.push_back(d);
  }
  return out;
}

double VstPlugin::GetParam(uint32_t id) { return FHost.GetParameter(static_cast<int>(id)); }

std::string VstPlugin::ParamText(uint32_t id, double value) {
  const int i = static_cast<int>(id);
  // NaN asks for the text of the current value. Any other value is set for a moment, its display
  // read and the old value set back, so the effect sees two parameter changes.
  if (std::isnan(value)) return FHost.Text(effGetParamDisplay, i, kText);
  const float old = FHost.GetParameter(i);
  FHost.SetParameter(i, static_cast<float>(value));
  std::string t = FHost.Text(effGetParamDisplay, i, kText);
  FHost.SetParameter(i, old);
  return t;
}

bool VstPlugin::SetParam(uint32_t id, double value) {
  // Ids are parameter indexes, so an id at or past numParams is refused.
  if (id >= static_cast<uint32_t>(FHost.Effect()->numParams)) return false;
  FHost.SetParameter(static_cast<int>(id), static_cast<float>(value));
  return true;
}

bool VstPlugin::Start(double sampleRate, uint32_t maxFrames) {
  // Answers keeps whole numbers, so 44100.5 is stored as 44100 while effSetSampleRate gets the
  // float.
  FHost.Answers.SampleRate = static_cast<VstIntPtr>(sampleRate);
  FHost.Answers.BlockSize = static_cast<VstIntPtr>(maxFrames);
  FHost.Dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate));
  FHost.Dispatch(effSetBlockSize, 0, static_cast<VstIntPtr>(maxFrames));
  FHost.Dispatch(effMainsChanged, 0, 1);
  FStarted = true;
  return true;
}

void VstPlugin::Stop() {
  // effMainsChanged off is sent only after a Start, and only while an effect exists.
  if (FStarted && FHost.Effect()) FHost.Dispatch(effMainsChanged, 0, 0);
  FStarted = false;
}

// A VST 2.x host changes parameters between blocks: the block is cut at each
// event's sample.
void VstPlugin::Process(const float* const* in, float* const* out, uint32_t channels, uint32_t frames,
                        const std::vector<ParamEvent>& events) {
  AEffect* e = FHost.Effect();
  // The replacing call is used only when the flag is set and the pointer is non-null.
  const bool replacing = (e->flags & effFlagsCanReplacing) && e->processReplacing;
  uint32_t pos = 0;
  // Runs the span from pos to `to` with every buffer pointer moved on by pos. Empty or backward
  // spans are skipped, so events at the same sample or out of order start no extra call.
  auto run = [&](uint32_t to) {
    if (to <= pos) return;
    // With one channel, channel 0 serves as both left and right.
    float* i[2] = {const_cast<float*>(in[0]) + pos, const_cast<float*>(in[channels > 1 ? 1 : 0]) + pos};
    float* o[2] = {out[0] + pos, out[channels > 1 ? 1 : 0] + pos};
    if (replacing) {
      FHost.ProcessReplacing(i, o, static_cast<VstInt32>(to - pos));
    } else {
      // The accumulating process adds into its outputs, so the span is cleared first.
      for (uint32_t c = 0; c < std::max(channels, 1u); ++c) std::fill(o[c], o[c] + (to - pos), 0.0f);
      FHost.Process(i, o, static_cast<VstInt32>(to - pos));
    }
    pos = to;
  };
  for (const ParamEvent& ev : events) {
    // With 256 frames and events at 64 and 300, the calls are run(64), set, then run(256), set,
    // then run(256), which does nothing. An event past the block therefore takes effect after the
    // whole block.
    run(std::min(ev.Time, frames));
    FHost.SetParameter(static_cast<int>(ev.Id), static_cast<float>(ev.Value));
  }
  run(frames);
}

bool VstPlugin::SaveState(std::vector<uint8_t>& bytes) {
  // Only effects that flag program chunks have state here; an empty chunk counts as failure.
  if (!(FHost.Effect()->flags & effFlagsProgramChunks)) return false;
  bytes = FHost.GetChunk(false);
  return !bytes.empty();
}

bool VstPlugin::LoadState(const std::vector<uint8_t>& bytes) {
  // Empty bytes are refused, and a SetChunk result of 0 counts as failure.
  return !bytes.empty() && FHost.SetChunk(bytes.data(), static_cast<VstInt32>(bytes.size()), false) != 0;
}

int VstPlugin::ProgramCount() { return FHost.Effect()->numPrograms; }

bool VstPlugin::SelectProgram(int index) {
  if (index < 0 || index >= ProgramCount()) return false;
  FHost.Dispatch(effSetProgram, 0, index);
  return true;
}

// The name must be longer than the suffix, so ".clap" alone does not match.
bool IsClapPath(const std::string& path) { return path.size() > 5 && path.compare(path.size() - 5, 5, ".clap") == 0; }
bool IsLv2Path(const std::string& path) {
  // One trailing slash is dropped, so "x.lv2/" matches like "x.lv2".
  const std::string p = !path.empty() && path.back() == '/' ? path.substr(0, path.size() - 1) : path;
  return p.size() > 4 && p.compare(p.size() - 4, 4, ".lv2") == 0;
}

// Once a suffix matches, a failed open returns that format's error and does not try the next
// format.
std::unique_ptr<Plugin> OpenPlugin(const std::string& path, std::string& error) {
  if (IsClapPath(path)) {
    auto p = std::make_unique<ClapPlugin>();
    if (p->Open(path)) return p;
    error = p->Error();
    return nullptr;
  }
#if KES_HAVE_LV2
  if (IsLv2Path(path)) {
    auto p = std::make_unique<Lv2Plugin>();
    if (p->Open(path)) return p;
    error = p->Error();
    return nullptr;
  }
#endif
  if (IsVst3Path(path)) {
    auto p = std::make_unique<Vst3Plugin>();
    if (p->Open(path)) return p;
    error = p->Error();
    return nullptr;
  }
  auto p = std::make_unique<VstPlugin>();
  if (p->Open(path)) return p;
  error = p->Error();
  return nullptr;
}

}  // namespace hostkit
