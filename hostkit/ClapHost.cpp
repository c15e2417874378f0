/*
 * A test host for CLAP plug-ins. Open loads the library, checks and initializes clap_entry, then
 * makes and initializes one instance of the factory's first plug-in. Close undoes these steps in
 * reverse. The public methods wrap the plug-in's extensions, and Start and Stop pair activate with
 * start_processing. The host callbacks are static functions that reach the ClapPlugin through
 * host_data (Of) or an event list's ctx. They record what the plug-in asks for, with the lists
 * kept under FMutex and the counters held in atomics, so the audio and main threads can both
 * report into them.
 */
#include "hostkit/ClapHost.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <utility>

#include "platform/DynamicLibrary.h"

namespace hostkit {
namespace {

#if defined(_WIN32)
// Chosen at compile time, and used alike for the support check, GUI creation and the clap_window
// given to set_parent.
constexpr const char* kWindowApi = CLAP_WINDOW_API_WIN32;
#else
constexpr const char* kWindowApi = CLAP_WINDOW_API_X11;
#endif

// An input event list over a vector of value events, given as they are.
struct InEvents {
  std::vector<clap_event_param_value> Events;
  clap_input_events List{};
  explicit InEvents(const std::vector<ParamEvent>& events) {
    for (const ParamEvent& e : events) {
      clap_event_param_value v{};
      // The header's size is the full event struct, with flags 0 and the caller's sample time.
      v.header = {sizeof v, e.Time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
      v.param_id = e.Id;
      v.note_id = -1;
      // The -1 values are CLAP wildcards, so each value event applies to every note, port, channel
      // and key.
      v.port_index = v.channel = v.key = -1;
      v.value = e.Value;
      Events.push_back(v);
    }
    // The callbacks find the events through ctx == this, so an InEvents must stay at one address
    // while List is in use, and copying or moving it would leave ctx on the old object.
    List.ctx = this;
    List.size = [](const clap_input_events* l) -> uint32_t {
      return static_cast<uint32_t>(static_cast<const InEvents*>(l->ctx)->Events.size());
    };
    List.get = [](const clap_input_events* l, uint32_t i) -> const clap_event_header* {
      const auto& ev = static_cast<const InEvents*>(l->ctx)->Events;
      // An index past the end gives nullptr instead of reading beyond the vector.
      return i < ev.size() ? &ev[i].header : nullptr;
    };
  }
};

struct OutStream {
  std::vector<uint8_t> Bytes;
  // Every write is appended whole and reports all n bytes, so the plug-in never sees a short
  // write.
  clap_ostream Stream{this, [](const clap_ostream* s, const void* b, uint64_t n) -> int64_t {
                        auto* o = static_cast<OutStream*>(s->ctx);
                        const auto* p = static_cast<const uint8_t*>(b);
                        o->Bytes.insert(o->Bytes.end(), p, p + n);
                        return static_cast<int64_t>(n);
                      }};
};

struct InStream {
  const std::vector<uint8_t>* Bytes = nullptr;
  // Piece caps the bytes handed out per read call, so a test can make a plug-in handle short
  // reads.
  size_t Pos = 0, Piece = 4096;
  clap_istream Stream{
      this, [](const clap_istream* s, void* b, uint64_t n) -> int64_t {
        auto* i = static_cast<InStream*>(s->ctx);
        // Pos never passes the size, so the remainder does not wrap. With 10000 bytes, Piece 4096
        // and n 8192, the reads return 4096, 4096 and 1808, then 0 to mark the end.
        const size_t k = std::min<size_t>({static_cast<size_t>(n), i->Piece, i->Bytes->size() - i->Pos});
        if (k) std::memcpy(b, i->Bytes->data() + i->Pos, k);
        i->Pos += k;
        return static_cast<int64_t>(k);
      }};
};

}  // namespace

ClapPlugin::ClapPlugin() {
  FHost.clap_version = CLAP_VERSION;
  // host_data lets each static callback find this object through Of.
  FHost.host_data = this;
  FHost.name = "hostkit";
  FHost.vendor = "Kestrune Test Host";
  FHost.url = "";
  FHost.version = "1";
  FHost.get_extension = &HostExtension;
  FHost.request_restart = &HostRequest;
  // Restart and process requests share one handler that ignores them.
  FHost.request_process = &HostRequest;
  FHost.request_callback = &RequestCallback;
}

ClapPlugin::~ClapPlugin() { Close(); }

// The GUI is destroyed before the plug-in stops, and the plug-in is destroyed before the entry's
// deinit. The library is freed last, since the code of all of these lives in it. Calling this
// twice is harmless because each step clears its pointer or flag.
void ClapPlugin::Close() {
  if (FPlugin) {
    GuiDestroy();
    Stop();
    FPlugin->destroy(FPlugin);
    FPlugin = nullptr;
  }
  // deinit runs only when init succeeded.
  if (FEntry && FEntryInit) FEntry->deinit();
  FEntryInit = false;
  FEntry = nullptr;
  if (FLibrary) platform::FreeSharedLibrary(FLibrary);
  FLibrary = nullptr;
}

bool ClapPlugin::Open(const std::string& path) {
  // Reopening first releases everything from the earlier Open.
  Close();
  // The thread that opens the plug-in becomes its main thread, and MainThreadOnly compares against
  // it.
  FMainThread = std::this_thread::get_id();
  std::string why;
  // On each failure below, the parts already loaded stay held until Close or the destructor
  // releases them.
  FLibrary = platform::LoadSharedLibrary(path, why);
  if (!FLibrary) {
    FError = "cannot load " + path + ": " + why;
    return false;
  }
  FEntry = static_cast<const clap_plugin_entry*>(platform::FindLibrarySymbol(FLibrary, "clap_entry"));
  if (!FEntry) {
    FError = path + " has no CLAP entry (clap_entry)";
    return false;
  }
  // The version and both required entry functions are checked before init is called.
  if (!clap_version_is_compatible(FEntry->clap_version) || !FEntry->init || !FEntry->get_factory) {
    FError = path + ": unsupported CLAP version";
    return false;
  }
  if (!FEntry->init(path.c_str())) {
    FError = path + ": the CLAP entry's init failed";
    return false;
  }
  FEntryInit = true;
  const auto* factory = static_cast<const clap_plugin_factory*>(FEntry->get_factory(CLAP_PLUGIN_FACTORY_ID));
  // Only descriptor 0 is used, and FDesc is assigned inside the condition.
  if (!factory || factory->get_plugin_count(factory) < 1 || !(FDesc = factory->get_plugin_descriptor(factory, 0))) {
    FError = path + " offers no CLAP plug-in";
    return false;
  }
  FPlugin = factory->create_plugin(factory, &FHost, FDesc->id);
  if (!FPlugin) {
    FError = path + ": the factory made no plug-in";
    return false;
  }
  // A plug-in whose init fails is destroyed at once, so FPlugin is never left holding an
  // uninitialized instance.
  if (!FPlugin->init(FPlugin)) {
    FPlugin->destroy(FPlugin);
    FPlugin = nullptr;
    FError = path + ": the plug-in's init failed";
    return false;
  }
  return true;
}

std::vector<std::string> ClapPlugin::Features() const {
  std::vector<std::string> f;
  // The features array is null-terminated. Without a descriptor or features the result is empty.
  for (const char* const* p = FDesc ? FDesc->features : nullptr; p && *p; ++p) f.push_back(*p);
  return f;
}
std::string ClapPlugin::Name() { return FDesc && FDesc->name ? FDesc->name : ""; }
std::string ClapPlugin::Vendor() { return FDesc && FDesc->vendor ? FDesc->vendor : ""; }
std::string ClapPlugin::Version() { return FDesc && FDesc->version ? FDesc->version : ""; }

// Only port 0 in the given direction counts. The result is 0 without the audio-ports extension,
// with no port, or when get fails.
int ClapPlugin::PortChannels(bool input) {
  const auto* ports = Extension<clap_plugin_audio_ports>(CLAP_EXT_AUDIO_PORTS);
  clap_audio_port_info info{};
  if (!ports || ports->count(FPlugin, input) < 1 || !ports->get(FPlugin, 0, input, &info)) return 0;
  return static_cast<int>(info.channel_count);
}

uint32_t ClapPlugin::Latency() {
  const auto* l = Extension<clap_plugin_latency>(CLAP_EXT_LATENCY);
  return l ? l->get(FPlugin) : 0;
}

std::vector<ParamInfo> ClapPlugin::Params() {
  std::vector<ParamInfo> out;
  const auto* p = Extension<clap_plugin_params>(CLAP_EXT_PARAMS);
  const uint32_t n = p ? p->count(FPlugin) : 0;
  // Entries whose get_info fails are skipped, so a position in the result can differ from the
  // plug-in's own index.
  for (uint32_t i = 0; i < n; ++i) {
    clap_param_info info{};
    if (!p->get_info(FPlugin, i, &info)) continue;
    ParamInfo d;
    d.Id = info.id;
    // strnlen bounds the name by its buffer, so an unterminated name is not read past.
    d.Name.assign(info.name, strnlen(info.name, sizeof info.name));
    d.Min = info.min_value;
    d.Max = info.max_value;
    d.Default = info.default_value;
    d.Stepped = (info.flags & CLAP_PARAM_IS_STEPPED) != 0;
    d.Hidden = (info.flags & CLAP_PARAM_IS_HIDDEN) != 0;
    out.push_back(d);
  }
  return out;
}

double ClapPlugin::GetParam(uint32_t id) {
  const auto* p = Extension<clap_plugin_params>(CLAP_EXT_PARAMS);
  // It starts as NaN, so without the params extension the caller gets NaN.
  double v = std::nan("");
  if (p) p->get_value(FPlugin, id, &v);
  return v;
}

std::string ClapPlugin::ParamText(uint32_t id, double value) {
  const auto* p = Extension<clap_plugin_params>(CLAP_EXT_PARAMS);
  char buf[CLAP_NAME_SIZE] = {};
  // Passing NaN asks for the text of the current value.
  if (std::isnan(value)) value = GetParam(id);
  if (!p || !p->value_to_text(FPlugin, id, value, buf, sizeof buf)) return {};
  return std::string(buf, strnlen(buf, sizeof buf));
}

bool ClapPlugin::TextToValue(uint32_t id, const std::string& text, double& value) {
  const auto* p = Extension<clap_plugin_params>(CLAP_EXT_PARAMS);
  return p && p->text_to_value(FPlugin, id, text.c_str(), &value);
}

bool ClapPlugin::SetParam(uint32_t id, double value) {
  bool known = false;
  // Only ids that Params lists are accepted. The value then goes out as one event at time 0
  // through params.flush, without needing an audio block.
  for (const ParamInfo& d : Params()) known = known || d.Id == id;
  if (!known) return false;
  Flush({{0, id, value}});
  return true;
}

bool ClapPlugin::Start(double sampleRate, uint32_t maxFrames) {
  if (!FPlugin || FActive) return false;
  // The minimum block is 1 and the maximum is maxFrames. A second Start while active returns
  // false. The result reports activation only, even if start_processing failed.
  FActive = FPlugin->activate(FPlugin, sampleRate, 1, maxFrames);
  FProcessing = FActive && FPlugin->start_processing(FPlugin);
  return FActive;
}

void ClapPlugin::Stop() {
  if (!FPlugin) return;
  // These are undone in the reverse order of Start, and both flags end cleared whatever the
  // plug-in did.
  if (FProcessing) FPlugin->stop_processing(FPlugin);
  if (FActive) FPlugin->deactivate(FPlugin);
  FProcessing = FActive = false;
}

clap_process_status ClapPlugin::ProcessRaw(const float* const* in, float* const* out, uint32_t channels,
                                           uint32_t frames, const std::vector<ParamEvent>& events) {
  InEvents inEvents(events);
  clap_output_events outEvents{this, &PushEvent};
  // There is one input bus and one output bus, of 32-bit buffers with the same channel count.
  clap_audio_buffer inBuf{const_cast<float**>(in), nullptr, channels, 0, 0};
  clap_audio_buffer outBuf{const_cast<float**>(out), nullptr, channels, 0, 0};
  clap_process p{};
  // -1 tells the plug-in that no steady sample clock is given.
  p.steady_time = -1;
  p.frames_count = frames;
  p.audio_inputs = &inBuf;
  p.audio_outputs = &outBuf;
  p.audio_inputs_count = p.audio_outputs_count = 1;
  p.in_events = &inEvents.List;
  p.out_events = &outEvents;
  // FPlugin must be open. Events the plug-in outputs go through PushEvent into Record.
  return FPlugin->process(FPlugin, &p);
}

void ClapPlugin::Process(const float* const* in, float* const* out, uint32_t channels, uint32_t frames,
                         const std::vector<ParamEvent>& events) {
  std::vector<ParamEvent> sorted(events);
  // The sort is stable, so events sharing a time keep their order: times 5(a), 0, 5(b) become 0,
  // 5(a), 5(b).
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const ParamEvent& a, const ParamEvent& b) { return a.Time < b.Time; });
  ProcessRaw(in, out, channels, frames, sorted);
}

void ClapPlugin::Flush(const std::vector<ParamEvent>& events) {
  const auto* p = Extension<clap_plugin_params>(CLAP_EXT_PARAMS);
  // Without the params extension nothing is sent and nothing is collected.
  if (!p) return;
  InEvents inEvents(events);
  clap_output_events outEvents{this, &PushEvent};
  p->flush(FPlugin, &inEvents.List, &outEvents);
}

bool ClapPlugin::SaveState(std::vector<uint8_t>& bytes) {
  const auto* s = Extension<clap_plugin_state>(CLAP_EXT_STATE);
  OutStream o;
  // On failure the caller's bytes are left unchanged.
  if (!s || !s->save(FPlugin, &o.Stream)) return false;
  bytes = std::move(o.Bytes);
  return true;
}

bool ClapPlugin::LoadState(const std::vector<uint8_t>& bytes) { return LoadStateBytes(bytes); }

bool ClapPlugin::LoadStateBytes(const std::vector<uint8_t>& bytes, size_t piece) {
  const auto* s = Extension<clap_plugin_state>(CLAP_EXT_STATE);
  InStream i;
  i.Bytes = &bytes;
  // A piece of 0 becomes 1, because a zero-length read would look like the end of the stream.
  i.Piece = std::max<size_t>(1, piece);
  return s && s->load(FPlugin, &i.Stream);
}

bool ClapPlugin::LoadPreset(uint32_t kind, const char* location, const char* key) {
  const auto* p = Extension<clap_plugin_preset_load>(CLAP_EXT_PRESET_LOAD);
  // It falls back to the compat id when the plug-in does not offer the final one.
  if (!p) p = Extension<clap_plugin_preset_load>(CLAP_EXT_PRESET_LOAD_COMPAT);
  return p && p->from_location(FPlugin, kind, location, key);
}

bool ClapPlugin::SelectProgram(int index) {
  // The key is the index in decimal, with no location, so index 3 gives key "3".
  const std::string key = std::to_string(index);
  return LoadPreset(CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, key.c_str());
}

bool ClapPlugin::GuiCreate() {
  const auto* g = Extension<clap_plugin_gui>(CLAP_EXT_GUI);
  if (!g || !g->is_api_supported(FPlugin, kWindowApi, false) || !g->create(FPlugin, kWindowApi, false)) return false;
  // FGui is set only after create succeeds, and GuiDestroy relies on it.
  FGui = true;
  return true;
}

bool ClapPlugin::GuiSetParent(uintptr_t parent) {
  const auto* g = Extension<clap_plugin_gui>(CLAP_EXT_GUI);
  clap_window w{};
  w.api = kWindowApi;
#if defined(_WIN32)
  // parent is an HWND on Windows and an X11 window id elsewhere.
  w.win32 = reinterpret_cast<void*>(parent);
#else
  w.x11 = static_cast<unsigned long>(parent);
#endif
  // show is called only after set_parent succeeds.
  return g && g->set_parent(FPlugin, &w) && g->show(FPlugin);
}

bool ClapPlugin::GuiSize(uint32_t& width, uint32_t& height) {
  const auto* g = Extension<clap_plugin_gui>(CLAP_EXT_GUI);
  return g && g->get_size(FPlugin, &width, &height);
}

void ClapPlugin::GuiDestroy() {
  const auto* g = Extension<clap_plugin_gui>(CLAP_EXT_GUI);
  if (g && FGui) g->destroy(FPlugin);
  FGui = false;
}

void ClapPlugin::RunTimers() {
  // exchange clears the request before the callback runs, so a request made inside on_main_thread
  // is kept for the next round.
  if (FPlugin && FCallbackRequested.exchange(false) && FPlugin->on_main_thread) FPlugin->on_main_thread(FPlugin);
  const auto* t = Extension<clap_plugin_timer_support>(CLAP_EXT_TIMER_SUPPORT);
  if (!t) return;
  std::vector<clap_id> ids;
  {
    std::lock_guard<std::mutex> g(FMutex);
    // The ids are copied under the lock and the calls are made without it, so on_timer can
    // register or unregister timers without locking FMutex again.
    ids = FTimers;
  }
  for (clap_id id : ids) t->on_timer(FPlugin, id);
}

size_t ClapPlugin::TimerCount() {
  std::lock_guard<std::mutex> g(FMutex);
  return FTimers.size();
}

std::vector<ClapOutEvent> ClapPlugin::TakeEvents() {
  std::lock_guard<std::mutex> g(FMutex);
  // Each event is returned once, since the list is left empty.
  return std::exchange(FEvents, {});
}

std::vector<std::pair<uint32_t, uint32_t>> ClapPlugin::ResizeRequests() {
  std::lock_guard<std::mutex> g(FMutex);
  return FResizes;
}

std::vector<std::string> ClapPlugin::PresetErrors() {
  std::lock_guard<std::mutex> g(FMutex);
  return FPresetErrors;
}

// ---------------------------------------------------------------- host side

const void* CLAP_ABI ClapPlugin::HostExtension(const clap_host*, const char* id) {
  // These tables are static and shared by all instances. Each callback reaches its own instance
  // through host_data. Any other id gives nullptr.
  static const clap_host_params params = {&Rescan, &ClearParam, &RequestFlush};
  static const clap_host_gui gui = {&ResizeHintsChanged, &RequestResize, &RequestShow, &RequestHide, &GuiClosed};
  static const clap_host_timer_support timers = {&RegisterTimer, &UnregisterTimer};
  static const clap_host_state state = {&MarkDirty};
  static const clap_host_preset_load preset = {&PresetError, &PresetLoaded};
  if (!id) return nullptr;
  if (!std::strcmp(id, CLAP_EXT_PARAMS)) return &params;
  if (!std::strcmp(id, CLAP_EXT_GUI)) return &gui;
  if (!std::strcmp(id, CLAP_EXT_TIMER_SUPPORT)) return &timers;
  if (!std::strcmp(id, CLAP_EXT_STATE)) return &state;
  if (!std::strcmp(id, CLAP_EXT_PRESET_LOAD)) return &preset;
  return nullptr;
}

void ClapPlugin::MainThreadOnly() {
  // Calls from another thread are only counted, not refused.
  if (std::this_thread::get_id() != FMainThread) ++FOffMainThread;
}
void CLAP_ABI ClapPlugin::Rescan(const clap_host* h, uint32_t) {
  Of(h).MainThreadOnly();
  ++Of(h).FRescans;
}
// The request is counted but does not trigger a flush.
void CLAP_ABI ClapPlugin::RequestFlush(const clap_host* h) { ++Of(h).FFlushRequests; }
// RunTimers consumes this flag on its next call.
void CLAP_ABI ClapPlugin::RequestCallback(const clap_host* h) { Of(h).FCallbackRequested.store(true); }
void CLAP_ABI ClapPlugin::MarkDirty(const clap_host* h) {
  Of(h).MainThreadOnly();
  ++Of(h).FDirty;
}

bool CLAP_ABI ClapPlugin::RequestResize(const clap_host* h, uint32_t w, uint32_t height) {
  Of(h).MainThreadOnly();
  std::lock_guard<std::mutex> g(Of(h).FMutex);
  Of(h).FResizes.emplace_back(w, height);
  return true;
}

bool CLAP_ABI ClapPlugin::RegisterTimer(const clap_host* h, uint32_t, clap_id* id) {
  if (!id) return false;
  std::lock_guard<std::mutex> g(Of(h).FMutex);
  *id = Of(h).FNextTimer++;
  Of(h).FTimers.push_back(*id);
  return true;
}

bool CLAP_ABI ClapPlugin::UnregisterTimer(const clap_host* h, clap_id id) {
  std::lock_guard<std::mutex> g(Of(h).FMutex);
  auto& t = Of(h).FTimers;
  auto it = std::find(t.begin(), t.end(), id);
  // An unknown id, or one already removed, gives false.
  if (it == t.end()) return false;
  t.erase(it);
  return true;
}

void CLAP_ABI ClapPlugin::PresetError(const clap_host* h, uint32_t, const char*, const char*, int32_t,
                                      const char* msg) {
  std::lock_guard<std::mutex> g(Of(h).FMutex);
  // A null message is recorded as an empty string.
  Of(h).FPresetErrors.push_back(msg ? msg : "");
}

bool CLAP_ABI ClapPlugin::PushEvent(const clap_output_events* list, const clap_event_header* e) {
  if (!e) return false;
  static_cast<ClapPlugin*>(list->ctx)->Record(e);
  return true;
}

void ClapPlugin::Record(const clap_event_header* e) {
  ClapOutEvent r;
  r.Type = e->type;
  r.Time = e->time;
  // The size is checked before the cast, so a shorter header is never read as the full struct.
  // Other event types keep only Type and Time, with Id and Value left 0.
  if (e->type == CLAP_EVENT_PARAM_VALUE && e->size >= sizeof(clap_event_param_value)) {
    const auto* v = reinterpret_cast<const clap_event_param_value*>(e);
    r.Id = v->param_id;
    r.Value = v->value;
  } else if ((e->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || e->type == CLAP_EVENT_PARAM_GESTURE_END) &&
             e->size >= sizeof(clap_event_param_gesture)) {
    r.Id = reinterpret_cast<const clap_event_param_gesture*>(e)->param_id;
  }
  std::lock_guard<std::mutex> g(FMutex);
  FEvents.push_back(r);
}

}  // namespace hostkit
