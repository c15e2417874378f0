#pragma once
// A small CLAP host: it loads a .clap library, calls its entry and factory,
// makes one instance of its first plug-in and drives it as a DAW does: the
// plug-in's extensions (audio ports, parameters, state, GUI, timers, preset
// load), blocks with parameter events, flushes. It answers the plug-in's host
// calls and records them (flush and rescan requests, resize requests, timers,
// the events the plug-in sends back), so tests can check what a host gets.
//
// The thread that opens the plug-in is its main thread; Process may run on
// another one (the audio thread). Timers and the plug-in's callback requests
// (on_main_thread) run when the owner calls RunTimers, as a host's GUI loop
// would. Host calls the interface allows on the main thread only (rescan,
// mark_dirty, request_resize) are counted when they come from elsewhere.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "formats/clap/ClapAbi.h"
#include "hostkit/Plugin.h"

namespace hostkit {

// One event the plug-in sent back (from process or flush).
struct ClapOutEvent {
  uint16_t Type = 0;  // CLAP_EVENT_PARAM_VALUE, _GESTURE_BEGIN, _GESTURE_END, ...
  uint32_t Time = 0;
  uint32_t Id = 0;
  double Value = 0;  // values only
};

class ClapPlugin final : public Plugin {
public:
  ClapPlugin();
  ~ClapPlugin() override;
  ClapPlugin(const ClapPlugin&) = delete;
  ClapPlugin& operator=(const ClapPlugin&) = delete;

  // Loads the library and makes and initializes the instance; false with
  // Error() set otherwise.
  bool Open(const std::string& path);
  const std::string& Error() const { return FError; }
  const clap_plugin* Raw() const { return FPlugin; }
  const clap_plugin_descriptor* Descriptor() const { return FDesc; }
  const clap_plugin_entry* Entry() const { return FEntry; }
  template <class T>
  const T* Extension(const char* id) const {
    return FPlugin ? static_cast<const T*>(FPlugin->get_extension(FPlugin, id)) : nullptr;
  }
  std::vector<std::string> Features() const;

  // ---- Plugin
  std::string Format() const override { return "CLAP"; }
  std::string Name() override;
  std::string Vendor() override;
  std::string Version() override;
  int Inputs() override { return PortChannels(true); }
  int Outputs() override { return PortChannels(false); }
  uint32_t Latency() override;
  std::vector<ParamInfo> Params() override;
  double GetParam(uint32_t id) override;
  std::string ParamText(uint32_t id, double value) override;
  bool SetParam(uint32_t id, double value) override;
  bool Start(double sampleRate, uint32_t maxFrames) override;
  void Stop() override;
  void Process(const float* const* in, float* const* out, uint32_t channels, uint32_t frames,
               const std::vector<ParamEvent>& events) override;
  bool SaveState(std::vector<uint8_t>& bytes) override;
  bool LoadState(const std::vector<uint8_t>& bytes) override;
  int ProgramCount() override { return 0; }
  // A program by index through preset-load (the plug-in's own location).
  bool SelectProgram(int index) override;

  // ---- CLAP specifics for the tests
  // The raw process call: a status, the events given as they are (any order).
  clap_process_status ProcessRaw(const float* const* in, float* const* out, uint32_t channels, uint32_t frames,
                                 const std::vector<ParamEvent>& events);
  // params.flush with these events (none: only to collect the plug-in's).
  void Flush(const std::vector<ParamEvent>& events = {});
  // State load from raw bytes, read in pieces of `piece` bytes.
  bool LoadStateBytes(const std::vector<uint8_t>& bytes, size_t piece = 4096);
  bool TextToValue(uint32_t id, const std::string& text, double& value);
  bool LoadPreset(uint32_t kind, const char* location, const char* key);
  int PortChannels(bool input);

  // GUI: create for the platform's API, embed in `parent` (an X11 window id
  // or an HWND), destroy.
  bool GuiCreate();
  bool GuiSetParent(uintptr_t parent);
  bool GuiSize(uint32_t& width, uint32_t& height);
  void GuiDestroy();
  // Calls on_main_thread when the plug-in asked for it, then on_timer for
  // every registered timer (the host's GUI loop).
  void RunTimers();
  size_t TimerCount();

  // What the plug-in asked of its host, and the events it sent.
  std::vector<ClapOutEvent> TakeEvents();
  int FlushRequests() const { return FFlushRequests.load(); }
  int Rescans() const { return FRescans.load(); }
  int DirtyMarks() const { return FDirty.load(); }
  // Main-thread host calls the plug-in made on another thread.
  int OffMainThreadCalls() const { return FOffMainThread.load(); }
  std::vector<std::pair<uint32_t, uint32_t>> ResizeRequests();
  std::vector<std::string> PresetErrors();

private:
  static const void* CLAP_ABI HostExtension(const clap_host* h, const char* id);
  static void CLAP_ABI HostRequest(const clap_host*) {}
  static void CLAP_ABI RequestCallback(const clap_host* h);
  void MainThreadOnly();
  static ClapPlugin& Of(const clap_host* h) { return *static_cast<ClapPlugin*>(h->host_data); }
  static void CLAP_ABI Rescan(const clap_host* h, uint32_t);
  static void CLAP_ABI ClearParam(const clap_host*, clap_id, uint32_t) {}
  static void CLAP_ABI RequestFlush(const clap_host* h);
  static void CLAP_ABI ResizeHintsChanged(const clap_host*) {}
  static bool CLAP_ABI RequestResize(const clap_host* h, uint32_t w, uint32_t height);
  static bool CLAP_ABI RequestShow(const clap_host*) { return true; }
  static bool CLAP_ABI RequestHide(const clap_host*) { return true; }
  static void CLAP_ABI GuiClosed(const clap_host*, bool) {}
  static bool CLAP_ABI RegisterTimer(const clap_host* h, uint32_t period, clap_id* id);
  static bool CLAP_ABI UnregisterTimer(const clap_host* h, clap_id id);
  static void CLAP_ABI MarkDirty(const clap_host* h);
  static void CLAP_ABI PresetError(const clap_host* h, uint32_t, const char*, const char*, int32_t, const char* msg);
  static void CLAP_ABI PresetLoaded(const clap_host*, uint32_t, const char*, const char*) {}
  static bool CLAP_ABI PushEvent(const clap_output_events* list, const clap_event_header* e);
  void Record(const clap_event_header* e);
  void Close();

  clap_host FHost{};
  void* FLibrary = nullptr;
  const clap_plugin_entry* FEntry = nullptr;
  bool FEntryInit = false;
  const clap_plugin_descriptor* FDesc = nullptr;
  const clap_plugin* FPlugin = nullptr;
  bool FActive = false, FProcessing = false, FGui = false;
  std::string FError;
  std::mutex FMutex;  // the records below
  std::vector<ClapOutEvent> FEvents;
  std::vector<std::pair<uint32_t, uint32_t>> FResizes;
  std::vector<std::string> FPresetErrors;
  std::vector<clap_id> FTimers;
  clap_id FNextTimer = 1;
  std::atomic<int> FFlushRequests{0}, FRescans{0}, FDirty{0}, FOffMainThread{0};
  std::atomic<bool> FCallbackRequested{false};
  std::thread::id FMainThread;
};

}  // namespace hostkit
