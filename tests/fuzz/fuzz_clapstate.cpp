// libFuzzer target: the state paths of the format adapters (CLAP and VST3,
// one target so the fuzzing time stays bounded). An instance of the adapter
// over a real effect loads the input as its state through the host's stream
// (read in pieces of a size the input picks), then processes a block of
// finite and non-finite input with parameter changes inside it. A refused
// state must leave the state as it was; an accepted one must save again; any
// output that is not a finite number, and any sanitizer report, fails the run.
//
// Input: a mode byte, a stream piece byte, then the body.
//   mode % 2 == 0: the body is the whole state blob (the header's checks);
//   mode % 2 == 1: a state with a valid header whose program is the body's
//                  first byte and whose chunk is a bank chunk built from the
//                  rest as fuzz_render's mode 3 builds it (resealed,
//                  deflated), so mutations reach the effect's bank reader.
//   (mode / 2) % 2: 0 the CLAP plug-in, 1 the VST3 plug-in.
#include <cstring>

#include "formats/StateBlob.h"
#include "formats/clap/ClapPlugin.h"
#include "formats/vst3/Vst3Plugin.h"
#include "tests/fuzz/FuzzPlugin.h"

namespace {

platform::testing::TestRegistry gRegistry;
platform::testing::RecordingMessageBox gBoxes;

// The plug-in entry as the library's `main` runs it, without the editor.
AEffect* FuzzEntry(audioMasterCallback host) {
  RegistryRoot = "Software\\Kestrune\\";
  MakerName = "Kestrune";
  HostVersion = 2400;
  auto* module = new TEffParameters(nullptr);
  TComponent* owned = module;
  return (new TVSTEffectBase(host, module->ParamHost, owned))->getAeffect();
}

const void* CLAP_ABI NoExtension(const clap_host*, const char*) { return nullptr; }
void CLAP_ABI NoRequest(const clap_host*) {}
const clap_host kHost = {CLAP_VERSION, nullptr, "fuzz", "fuzz", "", "1", NoExtension, NoRequest, NoRequest, NoRequest};

struct Reader {
  const uint8_t* Data;
  size_t Size, Pos = 0, Piece;
};
int64_t CLAP_ABI Read(const clap_istream* s, void* buffer, uint64_t size) {
  auto* r = static_cast<Reader*>(s->ctx);
  const size_t n = std::min<size_t>({static_cast<size_t>(size), r->Piece, r->Size - r->Pos});
  if (n) std::memcpy(buffer, r->Data + r->Pos, n);
  r->Pos += n;
  return static_cast<int64_t>(n);
}
int64_t CLAP_ABI Write(const clap_ostream* s, const void* buffer, uint64_t size) {
  auto* out = static_cast<std::vector<uint8_t>*>(s->ctx);
  out->insert(out->end(), static_cast<const uint8_t*>(buffer), static_cast<const uint8_t*>(buffer) + size);
  return static_cast<int64_t>(size);
}

struct Instance {
  const clap_plugin* P = nullptr;
  const clap_plugin_state* State = nullptr;
  Instance() {
    const clap_plugin_factory* f = formats::clap::Factory(&FuzzEntry);
    P = f->create_plugin(f, &kHost, formats::clap::kPluginId);
    fuzzstate::check(P && P->init(P), "the plug-in does not start");
    fuzzstate::check(P->activate(P, 44100, 1, 256), "the plug-in does not activate");
    State = static_cast<const clap_plugin_state*>(P->get_extension(P, CLAP_EXT_STATE));
  }
  std::vector<uint8_t> Save() {
    std::vector<uint8_t> out;
    clap_ostream s{&out, Write};
    fuzzstate::check(State->save(P, &s), "the state does not save");
    return out;
  }
};

void ProcessAndCheck(const clap_plugin* p) {
  constexpr uint32_t kFrames = 300;  // more than the announced 256: cut by the adapter
  std::vector<float> l(kFrames), r(kFrames), ol(kFrames), orr(kFrames);
  for (uint32_t i = 0; i < kFrames; ++i) {
    l[i] = static_cast<float>(0.5 * std::sin(0.07 * i));
    r[i] = static_cast<float>(0.3 * std::sin(0.011 * i));
  }
  l[10] = std::nanf("");
  r[11] = INFINITY;
  r[200] = 3e38f;
  float* in[2] = {l.data(), r.data()};
  float* out[2] = {ol.data(), orr.data()};
  clap_audio_buffer ib{in, nullptr, 2, 0, 0}, ob{out, nullptr, 2, 0, 0};
  clap_event_param_value ev{};
  ev.header = {sizeof ev, 150, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
  ev.param_id = 0;
  ev.value = 0.9;
  clap_input_events events{
      &ev, [](const clap_input_events*) -> uint32_t { return 1; },
      [](const clap_input_events* l, uint32_t) { return &static_cast<const clap_event_param_value*>(l->ctx)->header; }};
  clap_process pr{};
  pr.frames_count = kFrames;
  pr.audio_inputs = &ib;
  pr.audio_outputs = &ob;
  pr.audio_inputs_count = pr.audio_outputs_count = 1;
  pr.in_events = &events;
  fuzzstate::check(p->process(p, &pr) == CLAP_PROCESS_CONTINUE, "processing failed");
  for (uint32_t i = 0; i < kFrames; ++i)
    fuzzstate::check(std::isfinite(ol[i]) && std::isfinite(orr[i]), "output is not finite");
}

// ---- VST3: the component over the same effect, driven through the interface.
struct Stream final : vst3::IBStream {
  const uint8_t* Data = nullptr;
  size_t Size = 0, Pos = 0, Piece = 1;
  std::vector<uint8_t>* Out = nullptr;
  vst3::tresult KES_VST3_CALL queryInterface(const vst3::TUID, void** obj) override {
    if (obj) *obj = nullptr;
    return vst3::kNoInterface;
  }
  uint32_t KES_VST3_CALL addRef() override { return 1; }
  uint32_t KES_VST3_CALL release() override { return 1; }
  vst3::tresult KES_VST3_CALL read(void* buffer, int32_t n, int32_t* got) override {
    const size_t k = std::min<size_t>({static_cast<size_t>(std::max(n, 0)), Piece, Size - Pos});
    if (k) std::memcpy(buffer, Data + Pos, k);
    Pos += k;
    if (got) *got = static_cast<int32_t>(k);
    return vst3::kResultOk;
  }
  vst3::tresult KES_VST3_CALL write(void* buffer, int32_t n, int32_t* wrote) override {
    Out->insert(Out->end(), static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + n);
    if (wrote) *wrote = n;
    return vst3::kResultOk;
  }
  vst3::tresult KES_VST3_CALL seek(int64_t, int32_t, int64_t*) override { return vst3::kNotImplemented; }
  vst3::tresult KES_VST3_CALL tell(int64_t* pos) override {
    if (pos) *pos = static_cast<int64_t>(Pos);
    return vst3::kResultOk;
  }
};

// One change point for the block (MainOut at sample 150).
struct Queue final : vst3::IParamValueQueue {
  vst3::tresult KES_VST3_CALL queryInterface(const vst3::TUID, void**) override { return vst3::kNoInterface; }
  uint32_t KES_VST3_CALL addRef() override { return 1; }
  uint32_t KES_VST3_CALL release() override { return 1; }
  vst3::ParamID KES_VST3_CALL getParameterId() override { return 0; }
  int32_t KES_VST3_CALL getPointCount() override { return 1; }
  vst3::tresult KES_VST3_CALL getPoint(int32_t, int32_t& at, vst3::ParamValue& v) override {
    at = 150;
    v = 0.9;
    return vst3::kResultOk;
  }
  vst3::tresult KES_VST3_CALL addPoint(int32_t, vst3::ParamValue, int32_t&) override { return vst3::kResultFalse; }
};
struct Changes final : vst3::IParameterChanges {
  Queue Q;
  vst3::tresult KES_VST3_CALL queryInterface(const vst3::TUID, void**) override { return vst3::kNoInterface; }
  uint32_t KES_VST3_CALL addRef() override { return 1; }
  uint32_t KES_VST3_CALL release() override { return 1; }
  int32_t KES_VST3_CALL getParameterCount() override { return 1; }
  vst3::IParamValueQueue* KES_VST3_CALL getParameterData(int32_t) override { return &Q; }
  vst3::IParamValueQueue* KES_VST3_CALL addParameterData(const vst3::ParamID&, int32_t&) override { return nullptr; }
};

struct Vst3Instance {
  vst3::IComponent* C = nullptr;
  vst3::IAudioProcessor* A = nullptr;
  Vst3Instance() {
    vst3::IPluginFactory* f = formats::vst3::Factory(&FuzzEntry);
    fuzzstate::check(f && f->createInstance(formats::vst3::kClassId, vst3::IComponent::iid,
                                            reinterpret_cast<void**>(&C)) == vst3::kResultOk,
                     "the VST3 factory makes no component");
    fuzzstate::check(C->initialize(nullptr) == vst3::kResultOk, "the VST3 component does not start");
    C->queryInterface(vst3::IAudioProcessor::iid, reinterpret_cast<void**>(&A));
    vst3::ProcessSetup setup{vst3::kRealtime, vst3::kSample32, 256, 44100};
    fuzzstate::check(A && A->setupProcessing(setup) == vst3::kResultOk && C->setActive(1) == vst3::kResultOk,
                     "the VST3 component does not activate");
  }
  std::vector<uint8_t> Save() {
    std::vector<uint8_t> out;
    Stream s;
    s.Out = &out;
    fuzzstate::check(C->getState(&s) == vst3::kResultOk, "the VST3 state does not save");
    return out;
  }
  bool Load(const std::vector<uint8_t>& bytes, size_t piece) {
    Stream s;
    s.Data = bytes.data();
    s.Size = bytes.size();
    s.Piece = piece;
    return C->setState(&s) == vst3::kResultOk;
  }
  void ProcessAndCheck() {
    constexpr int32_t kFrames = 300;  // more than the announced 256: cut by the adapter
    std::vector<float> l(kFrames), r(kFrames), ol(kFrames), orr(kFrames);
    for (int32_t i = 0; i < kFrames; ++i) {
      l[static_cast<size_t>(i)] = static_cast<float>(0.5 * std::sin(0.07 * i));
      r[static_cast<size_t>(i)] = static_cast<float>(0.3 * std::sin(0.011 * i));
    }
    l[10] = std::nanf("");
    r[11] = INFINITY;
    float* in[2] = {l.data(), r.data()};
    float* out[2] = {ol.data(), orr.data()};
    vst3::AudioBusBuffers ib{}, ob{};
    ib.numChannels = ob.numChannels = 2;
    ib.channelBuffers32 = in;
    ob.channelBuffers32 = out;
    Changes changes;
    vst3::ProcessData d{};
    d.symbolicSampleSize = vst3::kSample32;
    d.numSamples = kFrames;
    d.numInputs = d.numOutputs = 1;
    d.inputs = &ib;
    d.outputs = &ob;
    d.inputParameterChanges = &changes;
    fuzzstate::check(A->process(d) == vst3::kResultOk, "VST3 processing failed");
    for (size_t i = 0; i < kFrames; ++i)
      fuzzstate::check(std::isfinite(ol[i]) && std::isfinite(orr[i]), "VST3 output is not finite");
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Instance instance;
  if (size < 3) return 0;
  const size_t piece = 1 + data[1] * 67u;
  fuzzstate::Bytes state;
  if (data[0] % 2 == 0) {
    state.assign(data + 2, data + size);
  } else {
    fuzzstate::Bytes shifted(data + 3, data + size);
    if (shifted.empty()) return 0;
    shifted[0] = 2;  // resealed and deflated, as fuzz_render's banks
    const fuzzstate::Bytes chunk = fuzzstate::chunkFromInput(shifted.data(), shifted.size(), 16, 6);
    if (chunk.empty()) return 0;
    formats::StateView v;
    v.UniqueId = FourCC("KsEf");
    v.EffectVersion = 1;
    v.Program = data[2] % 17;
    v.Chunk = chunk.data();
    v.ChunkSize = chunk.size();
    state = formats::EncodeState(v);
  }
  if ((data[0] / 2) % 2 == 1) {
    static Vst3Instance v3;
    const std::vector<uint8_t> before = v3.Save();
    const std::vector<uint8_t> exact(state);
    if (!v3.Load(exact, piece)) fuzzstate::check(v3.Save() == before, "a refused VST3 state changed the state");
    v3.ProcessAndCheck();
    v3.Save();
    gBoxes.Clear();
    return 0;
  }
  const std::vector<uint8_t> before = instance.Save();
  // An exact-size heap copy, so any read past the state is caught.
  std::vector<uint8_t> exact(state);
  Reader reader{exact.data(), exact.size(), 0, piece};
  clap_istream s{&reader, Read};
  const bool loaded = instance.State->load(instance.P, &s);
  if (!loaded) fuzzstate::check(instance.Save() == before, "a refused state changed the state");
  ProcessAndCheck(instance.P);
  instance.Save();
  gBoxes.Clear();
  return 0;
}
