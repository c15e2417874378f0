#include "formats/EffectAdapter.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>

#include "formats/StateBlob.h"
#include "host/DAEffectX.h"

namespace formats {
namespace {

// Text buffers handed to the effect: far more than the 8 characters its texts
// may have, so a longer one is cut here, never written past.
constexpr size_t kTextBuffer = 256;
constexpr VstIntPtr kHostVersion = 2400;
constexpr size_t kMaxPresetFile = size_t{16} << 20;

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The leading number of a text ("-12.0 dB" -> -12), false when there is none.
bool LeadingNumber(const std::string& s, double& v) {
  const std::string t = Trim(s);
  if (t.empty()) return false;
  char* end = nullptr;
  v = std::strtod(t.c_str(), &end);
  return end != t.c_str() && std::isfinite(v);
}

std::string Text(AEffect* e, VstInt32 opcode, VstInt32 index) {
  char buf[kTextBuffer] = {};
  e->dispatcher(e, opcode, index, 0, buf, 0);
  buf[kTextBuffer - 1] = 0;
  return buf;
}

double PlainOf(const ParamDesc& d, float value) {
  return d.Steps ? std::round(static_cast<double>(value) * d.Steps) : static_cast<double>(value);
}

// Marks an effect record with whom its host calls belong to (the record's
// field for its host's use): an adapter's live effect, or a probe.
struct Mark {
  EffectAdapter* Adapter = nullptr;
  Probe* ForProbe = nullptr;
};
// The same while the entry runs: the effect calls back from its constructor,
// before its record has the mark.
thread_local Mark gCreating;

AEffect* MakeEffect(PluginEntry entry, audioMasterCallback callback, Mark mark) {
  gCreating = mark;
  AEffect* e = entry(callback);
  gCreating = {};
  if (e && e->magic != kEffectMagic) return nullptr;  // not an effect record: nothing in it can be called
  if (e) e->user = new Mark(mark);
  return e;
}

void CloseEffect(AEffect* e) {
  Mark* mark = static_cast<Mark*>(e->user);
  e->dispatcher(e, effClose, 0, 0, nullptr, 0);
  delete mark;
}

}  // namespace

// ---------------------------------------------------------------- the probe

// The shared probe of one entry. Its parameter list is described once, when
// it is made; its texts come from setting a value and reading the display,
// one caller at a time (Hold). It answers its effect's host calls itself: it
// is never edited, sized or shown, so it reports nothing to anyone.
class Probe {
public:
  // The probe of this entry, made when no adapter holds one; null when the
  // entry gives no effect. The registry holds the probes weakly and is never
  // destroyed: a probe closes with the last adapter that holds it, never
  // from the library's unload, after its detach has taken the skin module.
  static std::shared_ptr<Probe> Acquire(PluginEntry entry, const std::string& vendor, const std::string& product) {
    struct Registry {
      std::mutex Lock;
      std::vector<std::pair<PluginEntry, std::weak_ptr<Probe>>> Probes;
    };
    static Registry* registry = new Registry;
    std::lock_guard<std::mutex> g(registry->Lock);
    auto& probes = registry->Probes;
    probes.erase(std::remove_if(probes.begin(), probes.end(), [](const auto& p) { return p.second.expired(); }),
                 probes.end());
    for (const auto& p : probes)
      if (p.first == entry)
        if (std::shared_ptr<Probe> live = p.second.lock()) return live;
    std::shared_ptr<Probe> probe(new Probe(vendor, product));
    probe->FEffect = MakeEffect(entry, &Probe::Callback, {nullptr, probe.get()});
    if (!probe->FEffect) return nullptr;
    probe->FEffect->dispatcher(probe->FEffect, effOpen, 0, 0, nullptr, 0);
    probe->Describe();
    probes.emplace_back(entry, probe);
    return probe;
  }
  ~Probe() {
    if (FEffect) CloseEffect(FEffect);
  }
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;

  const std::vector<ParamDesc>& Params() const { return FParams; }
  // The lock every text call holds.
  std::unique_lock<std::mutex> Hold() { return std::unique_lock<std::mutex>(FLock); }
  // The display text of a value (the effect's normalized value); the caller holds the lock.
  std::string TextAt(int32_t index, float value) {
    FEffect->setParameter(FEffect, index, value);
    return Trim(Text(FEffect, effGetParamDisplay, index));
  }

private:
  Probe(std::string vendor, std::string product) : FVendor(std::move(vendor)), FProduct(std::move(product)) {}

  static VstIntPtr Callback(AEffect* effect, VstInt32 opcode, VstInt32, VstIntPtr, void* ptr, float) {
    const Mark* m = effect && effect->user ? static_cast<const Mark*>(effect->user) : &gCreating;
    switch (opcode) {
      case audioMasterVersion: return kHostVersion;
      case audioMasterGetSampleRate: return 44100;
      case audioMasterGetVendorString:
      case audioMasterGetProductString:
        if (!ptr || !m->ForProbe) return 0;
        std::snprintf(static_cast<char*>(ptr), 64, "%s",
                      (opcode == audioMasterGetVendorString ? m->ForProbe->FVendor : m->ForProbe->FProduct).c_str());
        return 1;
      case audioMasterGetVendorVersion: return 1;
      default: return 0;
    }
  }

  void Describe() {
    AEffect* p = FEffect;
    for (int32_t i = 0; i < p->numParams; ++i) {
      ParamDesc d;
      d.Index = i;
      d.Name = Trim(Text(p, effGetParamName, i));
      d.Label = Trim(Text(p, effGetParamLabel, i));
      const float start = p->getParameter(p, i);
      // Steps: the smallest value that does not read back as 0 reads back as
      // one step (values map to the nearest of Steps + 1 integers).
      double lo = 0, hi = 1;
      for (int k = 0; k < 40; ++k) {
        const double mid = 0.5 * (lo + hi);
        p->setParameter(p, i, static_cast<float>(mid));
        (p->getParameter(p, i) > 0.0f ? hi : lo) = mid;
      }
      p->setParameter(p, i, static_cast<float>(hi));
      const double step = p->getParameter(p, i);
      p->setParameter(p, i, 1.0f);
      const bool top = p->getParameter(p, i) == 1.0f;
      const double steps = step > 0 ? std::round(1.0 / step) : 0;
      if (top && steps >= 1 && steps <= EffectAdapter::kMaxSteps && std::fabs(step * steps - 1.0) < 1e-4)
        d.Steps = static_cast<int32_t>(steps);
      bool anyText = false;
      for (float v : {0.0f, 0.5f, 1.0f}) {
        p->setParameter(p, i, v);
        anyText = anyText || !Trim(Text(p, effGetParamDisplay, i)).empty();
      }
      d.Hidden = !anyText;
      p->setParameter(p, i, start);
      d.Default = PlainOf(d, start);
      FParams.push_back(d);
    }
  }

  std::string FVendor, FProduct;
  AEffect* FEffect = nullptr;
  std::mutex FLock;
  std::vector<ParamDesc> FParams;
};

// ---------------------------------------------------------------- the adapter

EffectAdapter::EffectAdapter(Listener* listener, std::string vendor, std::string product)
    : FListener(listener), FVendor(std::move(vendor)), FProduct(std::move(product)) {}

std::unique_ptr<EffectAdapter> EffectAdapter::Create(PluginEntry entry, Listener* listener,
                                                     const std::string& hostVendor, const std::string& hostProduct) {
  if (!entry) return nullptr;
  std::unique_ptr<EffectAdapter> a(new EffectAdapter(listener, hostVendor, hostProduct));
  a->FEffect = MakeEffect(entry, &EffectAdapter::Callback, {a.get(), nullptr});
  if (!a->FEffect) return nullptr;
  a->FProbe = Probe::Acquire(entry, hostVendor, hostProduct);
  if (!a->FProbe) return nullptr;  // the destructor closes the live one
  a->Dispatch(effOpen);
  a->FParams = a->FProbe->Params();
  return a;
}

EffectAdapter::~EffectAdapter() {
  if (!FEffect) return;
  if (FEditorOpen) Dispatch(effEditClose);
  if (FActive) Dispatch(effMainsChanged, 0, 0);
  CloseEffect(FEffect);
  // The probe goes with the last adapter that holds it (FProbe's release).
}

VstIntPtr EffectAdapter::Callback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                  float opt) {
  const Mark* m = effect && effect->user ? static_cast<const Mark*>(effect->user) : &gCreating;
  if (opcode == audioMasterVersion) return kHostVersion;
  return m->Adapter ? m->Adapter->Answer(opcode, index, value, ptr, opt) : 0;
}

// The host calls of the VST 2.x interface, as the formats translate them.
VstIntPtr EffectAdapter::Answer(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
  switch (opcode) {
    case audioMasterAutomate: Edit(ParamEdit::Change, index, opt); return 0;
    case audioMasterBeginEdit: Edit(ParamEdit::Begin, index, 0); return 1;
    case audioMasterEndEdit: Edit(ParamEdit::End, index, 0); return 1;
    case audioMasterCurrentId: return 0;
    case audioMasterIdle: return 0;
    case audioMasterPinConnected: return 0;  // every pin connected
    case audioMasterWantMidi: return 0;
    case audioMasterGetTime: return 0;  // no time information: the formats pass none
    case audioMasterSizeWindow:
      return FListener && FListener->ResizeRequested(static_cast<int>(index), static_cast<int>(value)) ? 1 : 0;
    case audioMasterGetSampleRate: return static_cast<VstIntPtr>(FSampleRate);
    case audioMasterGetBlockSize: return static_cast<VstIntPtr>(FMaxFrames);
    case audioMasterGetCurrentProcessLevel: return 0;
    case audioMasterGetVendorString:
    case audioMasterGetProductString:
      if (!ptr) return 0;
      std::snprintf(static_cast<char*>(ptr), 64, "%s",
                    (opcode == audioMasterGetVendorString ? FVendor : FProduct).c_str());
      return 1;
    case audioMasterGetVendorVersion: return 1;
    case audioMasterCanDo: return ptr && std::strcmp(static_cast<const char*>(ptr), "sizeWindow") == 0 ? 1 : 0;
    case audioMasterUpdateDisplay:
      if (!FListener) return 1;
      FListener->DisplayChanged();
      if (std::this_thread::get_id() != FQuietThread.load()) FListener->StateEdited();
      return 1;
    default: return 0;
  }
}

void EffectAdapter::Edit(ParamEdit::Kind what, int32_t index, float value) {
  if (!ValidParam(index) || std::this_thread::get_id() == FQuietThread.load()) return;
  FEdits.Push({what, index, value});
  if (FDrainThread.load() == std::this_thread::get_id() || !FListener) return;
  FListener->EditsPending();
  if (what == ParamEdit::End) FListener->StateEdited();
}

EffectAdapter::DrainScope::DrainScope(EffectAdapter& a) : FA(a) { FA.FDrainThread.store(std::this_thread::get_id()); }
EffectAdapter::DrainScope::~DrainScope() { FA.FDrainThread.store(std::thread::id{}); }

VstIntPtr EffectAdapter::Dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
  return FEffect->dispatcher(FEffect, opcode, index, value, ptr, opt);
}

std::string EffectAdapter::ProductName() { return Text(FEffect, effGetProductString, 0); }

// ---------------------------------------------------------------- parameters

bool EffectAdapter::ToEffect(int32_t index, double plain, float& value) const {
  if (!ValidParam(index) || std::isnan(plain)) return false;
  const ParamDesc& d = FParams[static_cast<size_t>(index)];
  const double v = std::clamp(plain, 0.0, d.Max());
  value = d.Steps ? static_cast<float>(std::round(v) / d.Steps) : static_cast<float>(v);
  return true;
}

double EffectAdapter::ToPlain(int32_t index, float value) const {
  return ValidParam(index) ? PlainOf(FParams[static_cast<size_t>(index)], value) : 0;
}

double EffectAdapter::GetPlain(int32_t index) const {
  return ValidParam(index) ? ToPlain(index, FEffect->getParameter(FEffect, index)) : 0;
}

void EffectAdapter::SetPlain(int32_t index, double plain) {
  float v = 0;
  if (ToEffect(index, plain, v)) FEffect->setParameter(FEffect, index, v);
}

std::string EffectAdapter::ValueText(int32_t index, double plain, bool withUnit) {
  float v = 0;
  if (!ToEffect(index, plain, v)) return {};
  const ParamDesc& d = FParams[static_cast<size_t>(index)];
  if (d.Hidden) return std::to_string(static_cast<long>(ToPlain(index, v)));
  const auto hold = FProbe->Hold();
  std::string t = FProbe->TextAt(index, v);
  return d.Label.empty() || !withUnit ? t : t + " " + d.Label;
}

bool EffectAdapter::ParseText(int32_t index, const std::string& typed, double& plain) {
  if (!ValidParam(index)) return false;
  const ParamDesc& d = FParams[static_cast<size_t>(index)];
  std::string want = Lower(Trim(typed));
  const std::string unit = Lower(d.Label);
  if (!unit.empty() && want.size() > unit.size() && want.compare(want.size() - unit.size(), unit.size(), unit) == 0)
    want = Trim(want.substr(0, want.size() - unit.size()));
  if (want.empty()) return false;
  double number = 0;
  const bool numeric = LeadingNumber(want, number);
  if (d.Hidden) {
    if (!numeric || number < 0 || number > d.Steps || number != std::floor(number)) return false;
    plain = number;
    return true;
  }
  const auto hold = FProbe->Hold();
  auto textAt = [&](double v) { return Lower(FProbe->TextAt(index, static_cast<float>(v))); };
  if (d.Steps) {
    for (int32_t k = 0; k <= d.Steps; ++k) {
      if (textAt(static_cast<double>(k) / d.Steps) == want) {
        plain = k;
        return true;
      }
    }
    return false;
  }
  // Continuous: the texts are numbers that rise (or fall) with the value.
  // Search the values that show the typed number and take their middle.
  double first = 0, last = 0;
  if (!numeric || !LeadingNumber(textAt(0), first) || !LeadingNumber(textAt(1), last) || first == last) return false;
  const bool rising = last > first;
  auto numberAt = [&](double v) {
    double n = 0;
    LeadingNumber(textAt(v), n);
    return rising ? n : -n;
  };
  const double target = rising ? number : -number;
  auto lowest = [&](auto&& pred) {  // the smallest value where pred holds (1 when none)
    double lo = 0, hi = 1;
    if (pred(0.0)) return 0.0;
    for (int k = 0; k < 40; ++k) {
      const double mid = 0.5 * (lo + hi);
      (pred(mid) ? hi : lo) = mid;
    }
    return hi;
  };
  const double from = lowest([&](double v) { return numberAt(v) >= target; });
  double to = lowest([&](double v) { return numberAt(v) > target; });
  if (to <= from) to = from;
  // Between the two, the text is the typed number; a number between two
  // texts (or beyond the range) gives the nearest value that shows a text.
  double v = 0.5 * (from + to);
  if (textAt(v) != textAt(from)) v = from;
  plain = std::clamp(v, 0.0, 1.0);
  return true;
}

// ---------------------------------------------------------------- processing

void EffectAdapter::Activate(double sampleRate, uint32_t maxFrames) {
  if (FActive) Deactivate();
  FSampleRate = sampleRate;
  FMaxFrames = std::max<uint32_t>(1, maxFrames);
  FSilence.assign(FMaxFrames, 0.0f);
  FScratch.assign(FMaxFrames, 0.0f);
  Dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate));
  Dispatch(effSetBlockSize, 0, static_cast<VstIntPtr>(FMaxFrames));
  Dispatch(effMainsChanged, 0, 1);
  FActive = true;
}

void EffectAdapter::Deactivate() {
  if (!FActive) return;
  Dispatch(effMainsChanged, 0, 0);
  FActive = false;
}

void EffectAdapter::Reset() {
  if (!FActive) return;
  Dispatch(effMainsChanged, 0, 0);
  Dispatch(effMainsChanged, 0, 1);
}

void EffectAdapter::Run(const float* const* in, float* const* out, uint32_t from, uint32_t to) {
  while (from < to) {
    const uint32_t n = std::min(to - from, FMaxFrames);
    float* i[2] = {const_cast<float*>(in[0] ? in[0] + from : FSilence.data()),
                   const_cast<float*>(in[1] ? in[1] + from : FSilence.data())};
    float* o[2] = {out[0] ? out[0] + from : FScratch.data(), out[1] ? out[1] + from : FScratch.data()};
    FEffect->processReplacing(FEffect, i, o, static_cast<VstInt32>(n));
    from += n;
  }
}

void EffectAdapter::Process(const float* const* in, uint32_t inChannels, float* const* out, uint32_t outChannels,
                            uint32_t frames, const ParamChange* changes, size_t changeCount) {
  if (!FActive) return;
  const float* i[2] = {inChannels > 0 && in ? in[0] : nullptr, nullptr};
  i[1] = inChannels > 1 && in ? in[1] : i[0];
  float* o[2] = {outChannels > 0 && out ? out[0] : nullptr, outChannels > 1 && out ? out[1] : nullptr};
  uint32_t pos = 0;
  for (size_t k = 0; k < changeCount; ++k) {
    const ParamChange& c = changes[k];
    float v = 0;
    const bool program = c.Index == ParamChange::kProgramChange;
    if (program ? !(c.Plain >= 0 && c.Plain < FEffect->numPrograms) : !ToEffect(c.Index, c.Plain, v)) continue;
    if (program && static_cast<int32_t>(c.Plain) == Program()) continue;  // no change: the edits stay
    const uint32_t at = std::clamp(c.Time, pos, frames);
    Run(i, o, pos, at);
    pos = at;
    if (program)
      SetProgram(static_cast<int32_t>(c.Plain));
    else
      FEffect->setParameter(FEffect, c.Index, v);
  }
  Run(i, o, pos, frames);
}

// ---------------------------------------------------------------- state and programs

namespace {
// Edits the effect reports while the host itself loads something are not
// the user's: the calling thread is marked quiet for the call.
struct Quiet {
  Quiet(std::atomic<std::thread::id>& slot) : Slot(slot) { Slot.store(std::this_thread::get_id()); }
  ~Quiet() { Slot.store(std::thread::id{}); }
  std::atomic<std::thread::id>& Slot;
};
}  // namespace

std::vector<uint8_t> EffectAdapter::SaveState() {
  void* data = nullptr;
  const VstIntPtr size = Dispatch(effGetChunk, 0, 0, &data);
  if (!data || size <= 0) return {};
  StateView s;
  s.UniqueId = FEffect->uniqueID;
  s.EffectVersion = FEffect->version;
  s.Program = Program();
  s.Chunk = static_cast<const uint8_t*>(data);
  s.ChunkSize = static_cast<size_t>(size);
  return EncodeState(s);
}

bool EffectAdapter::LoadState(const uint8_t* bytes, size_t size, std::string& why) {
  StateView s;
  if (size > kMaxStateBytes) {
    why = "the state is larger than any this plug-in writes";
    return false;
  }
  if (!DecodeState(bytes, size, FEffect->uniqueID, FEffect->numPrograms, s, why)) return false;
  Quiet q(FQuietThread);
  if (Dispatch(effSetChunk, 0, static_cast<VstIntPtr>(s.ChunkSize), const_cast<uint8_t*>(s.Chunk)) == 0) {
    why = "the effect refused the state's chunk";
    return false;
  }
  Dispatch(effSetProgram, 0, s.Program);
  return true;
}

int32_t EffectAdapter::Program() { return static_cast<int32_t>(Dispatch(effGetProgram)); }

std::string EffectAdapter::ProgramName(int32_t index) {
  char buf[kTextBuffer] = {};
  Dispatch(effGetProgramNameIndexed, index, -1, buf);
  buf[kTextBuffer - 1] = 0;
  return buf;
}

bool EffectAdapter::SetProgram(int32_t index) {
  if (index < 0 || index >= FEffect->numPrograms) return false;
  Quiet q(FQuietThread);
  Dispatch(effSetProgram, 0, index);
  return true;
}

bool EffectAdapter::LoadPresetFile(const std::string& path, std::string& why) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    why = "cannot open " + path;
    return false;
  }
  std::vector<uint8_t> bytes;
  char buf[65536];
  while (f.read(buf, sizeof buf) || f.gcount() > 0) {
    bytes.insert(bytes.end(), buf, buf + f.gcount());
    if (bytes.size() > kMaxPresetFile) {
      why = path + " is too large for a program or bank file";
      return false;
    }
  }
  PresetChunk chunk;
  if (!DecodePresetChunk(bytes, FEffect->uniqueID, chunk, why)) return false;
  Quiet q(FQuietThread);
  if (Dispatch(effSetChunk, chunk.Program ? 1 : 0, static_cast<VstIntPtr>(chunk.Chunk.size()), chunk.Chunk.data()) ==
      0) {
    why = "the effect refused the file's chunk";
    return false;
  }
  if (chunk.Program) {
    std::vector<char> name(chunk.Name.begin(), chunk.Name.end());
    name.push_back(0);
    Dispatch(effSetProgramName, 0, 0, name.data());
  }
  return true;
}

// ---------------------------------------------------------------- editor

bool EffectAdapter::EditorSize(int& width, int& height) {
  ERect* r = nullptr;
  if (!HasEditor() || Dispatch(effEditGetRect, 0, 0, &r) == 0 || !r) return false;
  width = r->right - r->left;
  height = r->bottom - r->top;
  return width > 0 && height > 0;
}

bool EffectAdapter::OpenEditor(void* parent) {
  if (!HasEditor() || FEditorOpen) return false;
  FEditorOpen = Dispatch(effEditOpen, 0, 0, parent) != 0;
  return FEditorOpen;
}

void EffectAdapter::CloseEditor() {
  if (!FEditorOpen) return;
  Dispatch(effEditClose);
  FEditorOpen = false;
}

void EffectAdapter::IdleEditor() {
  if (FEditorOpen) Dispatch(effEditIdle);
}

}  // namespace formats
