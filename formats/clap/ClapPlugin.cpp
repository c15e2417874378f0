/*
 * Presents an effect adapter, built from a VST 2.x style PluginEntry, to a host as one CLAP
 * plug-in. The factory lists a single descriptor and creates a heap Plugin per request, whose
 * function table finds its Plugin again through plugin_data. Init must come first: it records the
 * main thread, caches the host's extensions and creates the adapter, and most other callbacks
 * refuse or do nothing while that adapter is null. Parameter values enter through Process or
 * Flush, and the adapter's own edits leave as value and gesture events. Adapter notifications from
 * other threads set atomic flags and ask the host for a main-thread callback, which then acts on
 * them.
 */
#include "formats/clap/ClapPlugin.h"

#include "formats/StateBlob.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#ifndef KES_VERSION_TEXT
#define KES_VERSION_TEXT "0"
#endif

namespace formats::clap {
namespace {

#if defined(_WIN32)
// GuiSupported and GuiSetParent accept only this API name, and GuiPreferred offers it.
constexpr const char* kWindowApi = CLAP_WINDOW_API_WIN32;
#else
constexpr const char* kWindowApi = CLAP_WINDOW_API_X11;
#endif

// Idle calls for the editor on Linux (its events, timers and paints run from
// effEditIdle); a host's GUI timer at this period.
constexpr uint32_t kIdlePeriodMs = 20;
// Parameter events one block can carry at their samples; more are applied at
// the block's end.
constexpr size_t kMaxChanges = 4096;
// One byte past the largest accepted state: StateLoad stops reading once it holds this many, so an
// oversized stream is refused without being read to its end.
constexpr size_t kMaxStateRead = kMaxStateBytes + 1;

// The list ends in nullptr, as CLAP requires.
const char* const kFeatures[] = {"audio-effect", "stereo", "compressor", "expander", "equalizer", nullptr};

// Shared by the factory listing, every instance and Descriptor(); FactoryCreate only accepts this
// descriptor's id.
const clap_plugin_descriptor kDescriptor = {
    CLAP_VERSION,
    kPluginId,
    "Kestrune Talvern",
    "Kestrune",
    "",
    "",
    "",
    KES_VERSION_TEXT,
    "Stereo spectral dynamics processor: 39 bands, each with its own compressor/expander, gain, width and pan",
    kFeatures,
};

// Written by Factory and read by FactoryCreate; while Factory has not been called it stays null
// and creation fails.
std::atomic<PluginEntry> gEntry{nullptr};

// Copies text into a host buffer of `capacity` bytes, always terminated.
void CopyText(char* to, size_t capacity, const std::string& text) {
  // A zero capacity is refused here because capacity - 1 below would wrap around.
  if (!to || capacity == 0) return;
  // For example, "Output" into an 8-byte buffer copies 6 bytes with the terminator at index 6, and
  // a 20-character text keeps 7 bytes plus the terminator.
  const size_t n = std::min(text.size(), capacity - 1);
  std::memcpy(to, text.data(), n);
  to[n] = 0;
}

// Every entry from the host: no exception crosses into it.
template <class F, class R>
R Guarded(R fallback, F&& f) {
  try {
    return f();
  } catch (...) {
    // Any exception becomes the caller's fallback, such as false, nullptr or CLAP_PROCESS_ERROR.
    return fallback;
  }
}
// For entries with no result, an exception is swallowed.
template <class F>
void Guarded(F&& f) {
  try {
    f();
  } catch (...) {
  }
}

// One per host instance, deleted by its own Destroy; it also receives the adapter's Listener
// notifications.
class Plugin final : public Listener {
public:
  // FChanges is reserved at kMaxChanges and TakeParamEvents never pushes past that, so the audio
  // thread never reallocates it.
  Plugin(const clap_host* host, PluginEntry entry) : FHost(host), FEntry(entry) {
    FClap.desc = &kDescriptor;
    FClap.plugin_data = this;
    FClap.init = &Init;
    FClap.destroy = &Destroy;
    FClap.activate = &Activate;
    FClap.deactivate = &Deactivate;
    FClap.start_processing = &StartProcessing;
    FClap.stop_processing = &StopProcessing;
    FClap.reset = &Reset;
    FClap.process = &Process;
    FClap.get_extension = &GetExtension;
    FClap.on_main_thread = &OnMainThread;
    FChanges.reserve(kMaxChanges);
  }
  // The handle given to the host stays valid until Destroy, since it lives inside this heap
  // object.
  const clap_plugin* Clap() const { return &FClap; }

private:
  // plugin_data was set to this in the constructor.
  static Plugin& Of(const clap_plugin* p) { return *static_cast<Plugin*>(p->plugin_data); }
  template <class T>
  const T* HostExt(const char* id) const {
    // Null when the host has no get_extension or lacks the extension.
    return FHost->get_extension ? static_cast<const T*>(FHost->get_extension(FHost, id)) : nullptr;
  }

  // ---- Listener
  void EditsPending() override {
    // Asks the host to call Flush so that pending edits reach it outside processing.
    if (FHostParams && FHostParams->request_flush) FHostParams->request_flush(FHost);
  }
  // Non-positive sizes and hosts without request_resize get false; otherwise the host's answer is
  // returned.
  bool ResizeRequested(int w, int h) override {
    return FHostGui && FHostGui->request_resize && w > 0 && h > 0 &&
           FHostGui->request_resize(FHost, static_cast<uint32_t>(w), static_cast<uint32_t>(h));
  }
  // Both tell the host on its main thread: at once when called there, else
  // through its callback request (on_main_thread).
  void DisplayChanged() override {
    // Before Init, FMainThread is a default id that matches no thread, so the work goes through
    // Later.
    if (std::this_thread::get_id() == FMainThread)
      Rescan();
    else
      Later(FRescanPending);
  }
  // The host saved the state before this change: its copy is stale. Not for
  // loads the host asked for (state, presets): it knows of them.
  void StateEdited() override {
    if (std::this_thread::get_id() == FMainThread)
      MarkDirty();
    else
      Later(FDirtyPending);
  }
  // Only values and their text are rescanned; parameter info is not.
  void Rescan() {
    if (FHostParams && FHostParams->rescan)
      FHostParams->rescan(FHost, CLAP_PARAM_RESCAN_VALUES | CLAP_PARAM_RESCAN_TEXT);
  }
  void MarkDirty() {
    if (FHostState && FHostState->mark_dirty) FHostState->mark_dirty(FHost);
  }
  // The flag is set before the request so that OnMainThread sees it; several calls before the
  // callback run lead to only one rescan or mark.
  void Later(std::atomic<bool>& pending) {
    pending.store(true);
    if (FHost->request_callback) FHost->request_callback(FHost);
  }

  // ---- plug-in
  static bool CLAP_ABI Init(const clap_plugin* p) {
    return Guarded(false, [&] {
      Plugin& s = Of(p);
      // A second Init on the same instance fails.
      if (s.FA) return false;
      s.FMainThread = std::this_thread::get_id();
      s.FHostParams = s.HostExt<clap_host_params>(CLAP_EXT_PARAMS);
      s.FHostGui = s.HostExt<clap_host_gui>(CLAP_EXT_GUI);
      s.FHostTimer = s.HostExt<clap_host_timer_support>(CLAP_EXT_TIMER_SUPPORT);
      s.FHostState = s.HostExt<clap_host_state>(CLAP_EXT_STATE);
      s.FHostPreset = s.HostExt<clap_host_preset_load>(CLAP_EXT_PRESET_LOAD);
      // Falls back to the compatibility id for hosts that only offer that one.
      if (!s.FHostPreset) s.FHostPreset = s.HostExt<clap_host_preset_load>(CLAP_EXT_PRESET_LOAD_COMPAT);
      // A null host vendor or name is passed as an empty string; Init fails if the adapter cannot
      // be created.
      s.FA = EffectAdapter::Create(s.FEntry, &s, s.FHost->vendor ? s.FHost->vendor : "",
                                   s.FHost->name ? s.FHost->name : "");
      return s.FA != nullptr;
    });
  }
  static void CLAP_ABI Destroy(const clap_plugin* p) {
    Guarded([&] {
      Plugin* s = &Of(p);
      // The timer and editor are closed while the adapter still exists; after delete, the host's
      // clap_plugin pointer is freed along with the object.
      s->CloseGui();
      delete s;
    });
  }
  static bool CLAP_ABI Activate(const clap_plugin* p, double rate, uint32_t, uint32_t maxFrames) {
    return Guarded(false, [&] {
      Plugin& s = Of(p);
      // Refuses a second activation, a zero, negative, NaN or infinite rate, and maxFrames of
      // zero; the minimum frame count is ignored.
      if (!s.FA || s.FA->Active() || !(rate > 0) || !std::isfinite(rate) || maxFrames == 0) return false;
      s.FA->Activate(rate, maxFrames);
      return true;
    });
  }
  static void CLAP_ABI Deactivate(const clap_plugin* p) {
    Guarded([&] {
      if (Of(p).FA) Of(p).FA->Deactivate();
    });
  }
  // Succeeds only while activated; stopping needs no work.
  static bool CLAP_ABI StartProcessing(const clap_plugin* p) { return Of(p).FA && Of(p).FA->Active(); }
  static void CLAP_ABI StopProcessing(const clap_plugin*) {}
  static void CLAP_ABI Reset(const clap_plugin* p) {
    Guarded([&] {
      if (Of(p).FA) Of(p).FA->Reset();
    });
  }

  // The host's parameter values among `in`: at their sample into FChanges
  // (up to its capacity), or, with `now`, applied at once.
  size_t TakeParamEvents(const clap_input_events* in, bool now, uint32_t from = 0) {
    // Returns the index of the first event not taken, or the event count when all were taken. For
    // example, a list of 5000 value events and nothing else queues 4096 and returns 4096.
    const uint32_t n = in && in->size ? in->size(in) : 0;
    for (uint32_t k = from; k < n; ++k) {
      const clap_event_header* h = in->get(in, k);
      // Events from other spaces, other types and headers too short for a value event are skipped.
      if (!h || h->space_id != CLAP_CORE_EVENT_SPACE_ID || h->type != CLAP_EVENT_PARAM_VALUE ||
          h->size < sizeof(clap_event_param_value))
        continue;
      const auto* e = reinterpret_cast<const clap_event_param_value*>(h);
      // Ids at or past the parameter count are dropped.
      if (e->param_id >= FA->Params().size()) continue;
      const auto index = static_cast<int32_t>(e->param_id);
      if (now) {
        FA->SetPlain(index, e->value);
      } else if (FChanges.size() < kMaxChanges) {
        FChanges.push_back({h->time, index, e->value});
      } else {
        return k;
      }
    }
    return n;
  }

  // The effect's edits, as the host's events.
  void SendEdits(const clap_output_events* out) {
    // Without an output list nothing is drained, and edits stay queued in the adapter.
    if (!out || !out->try_push) return;
    bool overflowed = false;
    FA->Edits().TryDrain(
        [&](const ParamEdit& e) {
          if (e.What == ParamEdit::Change) {
            // Converts the adapter's value to plain units, the range ParamInfo reports (0 to Max).
            PushValue(out, e.Index, FA->ToPlain(e.Index, e.Value));
          } else {
            // Every edit other than Change becomes a gesture: Begin maps to begin, anything else
            // maps to end.
            clap_event_param_gesture g{};
            g.header = {sizeof g, 0, CLAP_CORE_EVENT_SPACE_ID,
                        static_cast<uint16_t>(e.What == ParamEdit::Begin ? CLAP_EVENT_PARAM_GESTURE_BEGIN
                                                                         : CLAP_EVENT_PARAM_GESTURE_END),
                        0};
            g.param_id = static_cast<clap_id>(e.Index);
            out->try_push(out, &g.header);
          }
        },
        overflowed);
    // When the drain reports overflow, every parameter's current value is pushed so that the host
    // catches up on what was dropped.
    if (overflowed)
      for (const ParamDesc& d : FA->Params()) PushValue(out, d.Index, FA->GetPlain(d.Index));
  }
  static void PushValue(const clap_output_events* out, int32_t index, double plain) {
    // A value of -1 in note_id, port, channel and key makes the value apply to all of them, as
    // CLAP defines.
    clap_event_param_value v{};
    v.header = {sizeof v, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    v.param_id = static_cast<clap_id>(index);
    v.note_id = -1;
    v.port_index = -1;
    v.channel = -1;
    v.key = -1;
    v.value = plain;
    out->try_push(out, &v.header);
  }

  static clap_process_status CLAP_ABI Process(const clap_plugin* p, const clap_process* pr) {
    return Guarded(CLAP_PROCESS_ERROR, [&] {
      Plugin& s = Of(p);
      // Processing before activation, or without a process struct, reports an error.
      if (!s.FA || !s.FA->Active() || !pr) return CLAP_PROCESS_ERROR;
      EffectAdapter::DrainScope scope(*s.FA);
      // Queued changes belong to one block only.
      s.FChanges.clear();
      const size_t taken = s.TakeParamEvents(pr->in_events, false);
      const clap_audio_buffer* in = pr->audio_inputs_count > 0 ? pr->audio_inputs : nullptr;
      const clap_audio_buffer* out = pr->audio_outputs_count > 0 ? pr->audio_outputs : nullptr;
      // Only 32-bit buffers are passed, with at most two channels each. A 6-channel input passes 2
      // channels, and a buffer without data32 passes 0.
      s.FA->Process(in ? in->data32 : nullptr, in && in->data32 ? std::min<uint32_t>(in->channel_count, 2) : 0,
                    out ? out->data32 : nullptr, out && out->data32 ? std::min<uint32_t>(out->channel_count, 2) : 0,
                    pr->frames_count, s.FChanges.data(), s.FChanges.size());
      // Events that did not fit in FChanges are applied at once, after the audio, starting at the
      // index TakeParamEvents returned; when everything fit, this loop does nothing.
      s.TakeParamEvents(pr->in_events, true, static_cast<uint32_t>(taken));
      // Edits go out after processing so that they include those made during this block.
      s.SendEdits(pr->out_events);
      return CLAP_PROCESS_CONTINUE;
    });
  }

  static void CLAP_ABI OnMainThread(const clap_plugin* p) {
    Guarded([&] {
      Plugin& s = Of(p);
      // exchange both reads and clears the flag, so each request is handled once; a flag set again
      // afterwards waits for the next callback.
      if (s.FRescanPending.exchange(false)) s.Rescan();
      if (s.FDirtyPending.exchange(false)) s.MarkDirty();
    });
  }

  // ---- audio ports: one main stereo port each way, or mono when chosen
  static uint32_t CLAP_ABI PortCount(const clap_plugin*, bool) { return 1; }
  static bool CLAP_ABI PortGet(const clap_plugin* p, uint32_t index, bool input, clap_audio_port_info* info) {
    if (index != 0 || !info) return false;
    // FMono comes from ConfigSelect.
    const bool mono = Of(p).FMono;
    std::memset(info, 0, sizeof *info);
    info->id = 0;
    CopyText(info->name, sizeof info->name, input ? "Input" : "Output");
    info->flags = CLAP_AUDIO_PORT_IS_MAIN;
    info->channel_count = mono ? 1 : 2;
    info->port_type = mono ? CLAP_PORT_MONO : CLAP_PORT_STEREO;
    info->in_place_pair = 0;
    return true;
  }
  // Config 0 is stereo and config 1 is mono; ConfigGet and ConfigSelect use the same numbering.
  static uint32_t CLAP_ABI ConfigCount(const clap_plugin*) { return 2; }
  static bool CLAP_ABI ConfigGet(const clap_plugin*, uint32_t index, clap_audio_ports_config* c) {
    if (index > 1 || !c) return false;
    std::memset(c, 0, sizeof *c);
    const bool mono = index == 1;
    c->id = index;
    CopyText(c->name, sizeof c->name, mono ? "Mono" : "Stereo");
    c->input_port_count = c->output_port_count = 1;
    c->has_main_input = c->has_main_output = true;
    c->main_input_channel_count = c->main_output_channel_count = mono ? 1 : 2;
    c->main_input_port_type = c->main_output_port_type = mono ? CLAP_PORT_MONO : CLAP_PORT_STEREO;
    return true;
  }
  static bool CLAP_ABI ConfigSelect(const clap_plugin* p, clap_id id) {
    Plugin& s = Of(p);
    // Fails before Init and while active, so the layout never changes under processing.
    if (id > 1 || !s.FA || s.FA->Active()) return false;
    s.FMono = id == 1;
    return true;
  }

  // ---- parameters
  static uint32_t CLAP_ABI ParamCount(const clap_plugin* p) {
    // Before Init the host sees no parameters.
    return Of(p).FA ? static_cast<uint32_t>(Of(p).FA->Params().size()) : 0;
  }
  static bool CLAP_ABI ParamInfo(const clap_plugin* p, uint32_t index, clap_param_info* info) {
    return Guarded(false, [&] {
      Plugin& s = Of(p);
      if (!s.FA || index >= s.FA->Params().size() || !info) return false;
      const ParamDesc& d = s.FA->Params()[index];
      std::memset(info, 0, sizeof *info);
      info->id = static_cast<clap_id>(d.Index);
      // Hidden parameters are not marked automatable; stepped parameters that are not hidden are
      // also marked as enums.
      info->flags = d.Hidden ? CLAP_PARAM_IS_HIDDEN : CLAP_PARAM_IS_AUTOMATABLE;
      if (d.Steps) info->flags |= CLAP_PARAM_IS_STEPPED;
      if (d.Steps && !d.Hidden) info->flags |= CLAP_PARAM_IS_ENUM;
      CopyText(info->name, sizeof info->name, d.Name);
      // The range is in plain units, from 0 to the descriptor's Max().
      info->min_value = 0;
      info->max_value = d.Max();
      info->default_value = d.Default;
      return true;
    });
  }
  static bool CLAP_ABI ParamValue(const clap_plugin* p, clap_id id, double* value) {
    Plugin& s = Of(p);
    // The id must pass both the adapter's ValidParam check and the count check.
    if (!s.FA || !value || !s.FA->ValidParam(static_cast<int32_t>(id)) || id >= s.FA->Params().size()) return false;
    *value = s.FA->GetPlain(static_cast<int32_t>(id));
    return true;
  }
  static bool CLAP_ABI ValueToText(const clap_plugin* p, clap_id id, double value, char* out, uint32_t capacity) {
    return Guarded(false, [&] {
      Plugin& s = Of(p);
      // A NaN value gets no text.
      if (!s.FA || id >= s.FA->Params().size() || !out || capacity == 0 || std::isnan(value)) return false;
      CopyText(out, capacity, s.FA->ValueText(static_cast<int32_t>(id), value));
      return true;
    });
  }
  static bool CLAP_ABI TextToValue(const clap_plugin* p, clap_id id, const char* text, double* value) {
    return Guarded(false, [&] {
      Plugin& s = Of(p);
      if (!s.FA || id >= s.FA->Params().size() || !text || !value) return false;
      return s.FA->ParseText(static_cast<int32_t>(id), text, *value);
    });
  }
  // Runs when the host is not processing, for example after request_flush from EditsPending:
  // incoming values are applied at once and then edits are sent.
  static void CLAP_ABI Flush(const clap_plugin* p, const clap_input_events* in, const clap_output_events* out) {
    Guarded([&] {
      Plugin& s = Of(p);
      if (!s.FA) return;
      EffectAdapter::DrainScope scope(*s.FA);
      s.TakeParamEvents(in, true);
      s.SendEdits(out);
    });
  }

  // ---- state
  static bool CLAP_ABI StateSave(const clap_plugin* p, const clap_ostream* stream) {
    return Guarded(false, [&] {
      Plugin& s = Of(p);
      if (!s.FA || !stream || !stream->write) return false;
      const std::vector<uint8_t> bytes = s.FA->SaveState();
      // An empty state counts as a failed save.
      if (bytes.empty()) return false;
      // Handles partial writes. For example, 10000 bytes written 4096 at a time take three calls
      // (4096, 4096, 1808); a zero, negative or oversized count fails the save.
      for (size_t done = 0; done < bytes.size();) {
        const int64_t n = stream->write(stream, bytes.data() + done, bytes.size() - done);
        if (n <= 0 || static_cast<uint64_t>(n) > bytes.size() - done) return false;
        done += static_cast<size_t>(n);
      }
      return true;
    });
  }
  static bool CLAP_ABI StateLoad(const clap_plugin* p, const clap_istream* stream) {
    return Guarded(false, [&] {
      Plugin& s = Of(p);
      if (!s.FA || !stream || !stream->read) return false;
      std::vector<uint8_t> bytes;
      uint8_t buf[16384];
      for (;;) {
        const int64_t n = stream->read(stream, buf, sizeof buf);
        // A negative count, or a claim of more bytes than the buffer holds, fails the load.
        if (n < 0 || static_cast<uint64_t>(n) > sizeof buf) return false;
        if (n == 0) break;
        bytes.insert(bytes.end(), buf, buf + n);
        if (bytes.size() >= kMaxStateRead) return false;  // larger than any state: refused unread
      }
      std::string why;
      // The reason text is not passed on to the host.
      if (!s.FA->LoadState(bytes.data(), bytes.size(), why)) return false;
      // Parameter display is refreshed; the state is not marked dirty, since the host asked for
      // this load.
      s.DisplayChanged();
      return true;
    });
  }

  static uint32_t CLAP_ABI Latency(const clap_plugin* p) {
    // A negative initialDelay is reported as zero.
    return Of(p).FA ? static_cast<uint32_t>(std::max(0, Of(p).FA->Record()->initialDelay)) : 0;
  }

  // ---- editor
  void CloseGui() {
    // The timer is unregistered only if it was registered, then the editor is closed; called by
    // Destroy and GuiDestroy.
    if (FTimerOn && FHostTimer && FHostTimer->unregister_timer) FHostTimer->unregister_timer(FHost, FTimer);
    FTimerOn = false;
    if (FA) FA->CloseEditor();
    FGui = false;
  }
  static bool CLAP_ABI GuiSupported(const clap_plugin* p, const char* api, bool floating) {
    // Embedded windows of the platform API only, and only when the adapter has an editor.
    return Of(p).FA && Of(p).FA->HasEditor() && !floating && api && std::strcmp(api, kWindowApi) == 0;
  }
  static bool CLAP_ABI GuiPreferred(const clap_plugin*, const char** api, bool* floating) {
    if (!api || !floating) return false;
    *api = kWindowApi;
    *floating = false;
    return true;
  }
  static bool CLAP_ABI GuiCreate(const clap_plugin* p, const char* api, bool floating) {
    Plugin& s = Of(p);
    // Only marks the GUI as created; the editor opens in GuiSetParent. A second create fails until
    // destroy.
    if (s.FGui || !GuiSupported(p, api, floating)) return false;
    s.FGui = true;
    return true;
  }
  static void CLAP_ABI GuiDestroy(const clap_plugin* p) {
    Guarded([&] { Of(p).CloseGui(); });
  }
  static bool CLAP_ABI GuiScale(const clap_plugin*, double) { return false; }
  static bool CLAP_ABI GuiSize(const clap_plugin* p, uint32_t* w, uint32_t* h) {
    return Guarded(false, [&] {
      int width = 0, height = 0;
      // Fails when the adapter cannot report its editor size.
      if (!Of(p).FA || !w || !h || !Of(p).FA->EditorSize(width, height)) return false;
      *w = static_cast<uint32_t>(width);
      *h = static_cast<uint32_t>(height);
      return true;
    });
  }
  static bool CLAP_ABI GuiCanResize(const clap_plugin*) { return false; }
  // Fixed in size: hosts that ask for hints (Qtractor) get that answer
  // rather than none.
  static bool CLAP_ABI GuiHints(const clap_plugin*, clap_gui_resize_hints* hints) {
    if (!hints) return false;
    *hints = {false, false, false, 0, 0};
    return true;
  }
  // Any proposed size is answered with the fixed editor size.
  static bool CLAP_ABI GuiAdjust(const clap_plugin* p, uint32_t* w, uint32_t* h) { return GuiSize(p, w, h); }
  static bool CLAP_ABI GuiSetSize(const clap_plugin* p, uint32_t w, uint32_t h) {
    uint32_t cw = 0, ch = 0;
    // Accepted only when it equals the current size: with an 800x600 editor, 800x600 succeeds and
    // 900x600 fails.
    return GuiSize(p, &cw, &ch) && cw == w && ch == h;
  }
  static bool CLAP_ABI GuiSetParent(const clap_plugin* p, const clap_window* window) {
    return Guarded(false, [&] {
      Plugin& s = Of(p);
      // The adapter is non-null here, because FGui is set only after GuiSupported saw it.
      if (!s.FGui || !window || !window->api || std::strcmp(window->api, kWindowApi) != 0) return false;
#if defined(_WIN32)
      void* parent = window->win32;
#else
      // An X11 window is an integer id, passed to the editor as a pointer value.
      void* parent = reinterpret_cast<void*>(static_cast<uintptr_t>(window->x11));
#endif
      if (!parent || !s.FA->OpenEditor(parent)) return false;
      // Registered once per open editor; the timer drives IdleEditor every kIdlePeriodMs.
      if (!s.FTimerOn && s.FHostTimer && s.FHostTimer->register_timer)
        s.FTimerOn = s.FHostTimer->register_timer(s.FHost, kIdlePeriodMs, &s.FTimer);
      return true;
    });
  }
  static bool CLAP_ABI GuiSetTransient(const clap_plugin*, const clap_window*) { return false; }
  static void CLAP_ABI GuiTitle(const clap_plugin*, const char*) {}
  // Showing and hiding change nothing; both report whether the editor is open.
  static bool CLAP_ABI GuiShow(const clap_plugin* p) { return Of(p).FA && Of(p).FA->EditorOpen(); }
  static bool CLAP_ABI GuiHide(const clap_plugin* p) { return Of(p).FA && Of(p).FA->EditorOpen(); }
  static void CLAP_ABI OnTimer(const clap_plugin* p, clap_id id) {
    Guarded([&] {
      Plugin& s = Of(p);
      // Ignores timers other than this instance's.
      if (s.FTimerOn && id == s.FTimer && s.FA) s.FA->IdleEditor();
    });
  }

  // ---- programs and program files
  static bool CLAP_ABI PresetLoad(const clap_plugin* p, uint32_t kind, const char* location, const char* key) {
    return Guarded(false, [&] {
      Plugin& s = Of(p);
      if (!s.FA) return false;
      std::string why;
      bool ok = false;
      if (kind == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN) {
        char* end = nullptr;
        // The key must be an entire decimal number below ProgramCount: "12" selects program 12 if
        // it exists, while "12a", "" or a negative value fail.
        const long n = key ? std::strtol(key, &end, 10) : -1;
        ok = key && *key && end && *end == 0 && n >= 0 && n < s.FA->ProgramCount() &&
             s.FA->SetProgram(static_cast<int32_t>(n));
        if (!ok) why = "no program " + std::string(key ? key : "(none)");
      } else if (kind == CLAP_PRESET_DISCOVERY_LOCATION_FILE && location) {
        ok = s.FA->LoadPresetFile(location, why);
      } else {
        why = "unknown preset location";
      }
      // On success the display refreshes and the host is told; on failure the host gets the reason
      // with status 0.
      if (ok) {
        s.DisplayChanged();
        if (s.FHostPreset && s.FHostPreset->loaded) s.FHostPreset->loaded(s.FHost, kind, location, key);
      } else if (s.FHostPreset && s.FHostPreset->on_error) {
        s.FHostPreset->on_error(s.FHost, kind, location, key, 0, why.c_str());
      }
      return ok;
    });
  }

  static const void* CLAP_ABI GetExtension(const clap_plugin* p, const char* id) {
    // These tables are shared by all instances; each callback finds its instance through Of.
    static const clap_plugin_audio_ports ports = {PortCount, PortGet};
    static const clap_plugin_audio_ports_config configs = {ConfigCount, ConfigGet, ConfigSelect};
    static const clap_plugin_params params = {ParamCount, ParamInfo, ParamValue, ValueToText, TextToValue, Flush};
    static const clap_plugin_state state = {StateSave, StateLoad};
    static const clap_plugin_latency latency = {Latency};
    static const clap_plugin_gui gui = {GuiSupported, GuiPreferred,    GuiCreate, GuiDestroy, GuiScale,
                                        GuiSize,      GuiCanResize,    GuiHints,  GuiAdjust,  GuiSetSize,
                                        GuiSetParent, GuiSetTransient, GuiTitle,  GuiShow,    GuiHide};
    static const clap_plugin_timer_support timer = {OnTimer};
    static const clap_plugin_preset_load preset = {PresetLoad};
    if (!id) return nullptr;
    const std::string e = id;
    if (e == CLAP_EXT_AUDIO_PORTS) return &ports;
    if (e == CLAP_EXT_AUDIO_PORTS_CONFIG) return &configs;
    if (e == CLAP_EXT_PARAMS) return &params;
    if (e == CLAP_EXT_STATE) return &state;
    if (e == CLAP_EXT_LATENCY) return &latency;
    // Offered only when the adapter has an editor.
    if (e == CLAP_EXT_GUI) return Of(p).FA && Of(p).FA->HasEditor() ? &gui : nullptr;
    if (e == CLAP_EXT_TIMER_SUPPORT) return &timer;
    if (e == CLAP_EXT_PRESET_LOAD || e == CLAP_EXT_PRESET_LOAD_COMPAT) return &preset;
    return nullptr;
  }

  clap_plugin FClap{};
  const clap_host* FHost;
  PluginEntry FEntry;
  std::unique_ptr<EffectAdapter> FA;
  const clap_host_params* FHostParams = nullptr;
  const clap_host_gui* FHostGui = nullptr;
  const clap_host_timer_support* FHostTimer = nullptr;
  const clap_host_state* FHostState = nullptr;
  const clap_host_preset_load* FHostPreset = nullptr;
  // The current block's parameter changes, in event order.
  std::vector<ParamChange> FChanges;
  bool FMono = false;
  // True from GuiCreate until CloseGui.
  bool FGui = false;
  bool FTimerOn = false;
  // Meaningful only while FTimerOn is true.
  clap_id FTimer = CLAP_INVALID_ID;
  std::thread::id FMainThread;
  // Set off the main thread by Later and cleared by OnMainThread.
  std::atomic<bool> FRescanPending{false}, FDirtyPending{false};
};

uint32_t CLAP_ABI FactoryCount(const clap_plugin_factory*) { return 1; }
const clap_plugin_descriptor* CLAP_ABI FactoryDescriptor(const clap_plugin_factory*, uint32_t index) {
  return index == 0 ? &kDescriptor : nullptr;
}
const clap_plugin* CLAP_ABI FactoryCreate(const clap_plugin_factory*, const clap_host* host, const char* id) {
  return Guarded(static_cast<const clap_plugin*>(nullptr), [&]() -> const clap_plugin* {
    PluginEntry entry = gEntry.load();
    // Refuses a missing entry or host, another plug-in id, or an incompatible host CLAP version.
    if (!entry || !host || !id || std::strcmp(id, kPluginId) != 0 || !clap_version_is_compatible(host->clap_version))
      return nullptr;
    // The host owns the handle from here on; Destroy frees it.
    return (new Plugin(host, entry))->Clap();
  });
}

const clap_plugin_factory kFactory = {FactoryCount, FactoryDescriptor, FactoryCreate};

}  // namespace

const clap_plugin_factory* Factory(PluginEntry entry) {
  // The latest entry is used by later FactoryCreate calls; the same factory is returned each time.
  gEntry.store(entry);
  return &kFactory;
}

const clap_plugin_descriptor* Descriptor() { return &kDescriptor; }

}  // namespace formats::clap
