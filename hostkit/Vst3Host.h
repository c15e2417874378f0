#pragma once
// A small VST3 host: it loads a bundle (Name.vst3/Contents/<arch>/Name.so or
// .vst3, or a single .vst3 file), calls the module entry and the factory,
// makes the first audio processor class, initializes it, finds its edit
// controller (the same object, or a second one it creates and connects) and
// drives both as a DAW does: buses, processing setup, blocks with parameter
// changes at sample offsets, state through streams, parameter texts, the
// program list, the editor view in a parent window with a frame and (Linux) a
// run loop whose timers the owner runs.
//
// Every object the host hands to the plug-in (host application, component
// handler, frame and run loop, streams, parameter changes) counts its
// references, so tests can check that the plug-in releases each exactly as
// often as it took it; the host records what its own final releases of the
// plug-in's objects returned (0: the object is gone).
//
// The thread that opens the plug-in is its UI thread; Process may run on
// another one (the audio thread).

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "formats/vst3/Vst3Abi.h"
#include "hostkit/Plugin.h"

namespace hostkit {

// One call of the plug-in's component handler.
struct Vst3Edit {
  enum Kind { Begin, Perform, End } What = Perform;
  uint32_t Id = 0;
  double Value = 0;  // normalized (Perform only)
};

// A parameter point for ProcessRaw: normalized value, as the interface sends it.
struct Vst3Point {
  int32_t Offset = 0;
  uint32_t Id = 0;
  double Value = 0;
};

// A host object's reference count: 1 is the host's own reference.
class HostRefs {
public:
  uint32_t Add() { return static_cast<uint32_t>(++FRefs); }
  uint32_t Drop() {
    const int n = --FRefs;
    if (n < FLowest) FLowest = n;
    return static_cast<uint32_t>(n < 0 ? 0 : n);
  }
  int Count() const { return FRefs.load(); }
  int Lowest() const { return FLowest.load(); }

private:
  std::atomic<int> FRefs{1};
  std::atomic<int> FLowest{1};
};

class Vst3Plugin final : public Plugin {
public:
  Vst3Plugin();
  ~Vst3Plugin() override;
  Vst3Plugin(const Vst3Plugin&) = delete;
  Vst3Plugin& operator=(const Vst3Plugin&) = delete;

  // The binary inside a bundle for this platform (the path itself when it is
  // a file).
  static std::string BinaryPath(const std::string& bundle);

  bool Open(const std::string& path);
  // Ends the instance, the factory and the module as a host does; records the
  // final releases. Also run by the destructor.
  void Close();
  const std::string& Error() const { return FError; }

  vst3::IPluginFactory* Factory() const { return FFactory; }
  vst3::IComponent* Component() const { return FComponent; }
  vst3::IAudioProcessor* Processor() const { return FProcessor; }
  vst3::IEditController* Controller() const { return FController; }
  vst3::IUnitInfo* Units() const { return FUnits; }
  const vst3::PClassInfo2& ClassInfo() const { return FClass; }
  bool SingleComponent() const { return !FSeparate; }

  // ---- Plugin
  std::string Format() const override { return "VST3"; }
  std::string Name() override;
  std::string Vendor() override;
  std::string Version() override;
  int Inputs() override { return BusChannels(vst3::kInput); }
  int Outputs() override { return BusChannels(vst3::kOutput); }
  uint32_t Latency() override;
  // Every parameter the controller lists (the program-change one too), plain
  // values 0..stepCount (0..1 for continuous ones).
  std::vector<ParamInfo> Params() override;
  double GetParam(uint32_t id) override;
  std::string ParamText(uint32_t id, double value) override;  // with the unit
  // The controller's value now; the processor's with the next block.
  bool SetParam(uint32_t id, double value) override;
  bool Start(double sampleRate, uint32_t maxFrames) override;
  void Stop() override;
  void Process(const float* const* in, float* const* out, uint32_t channels, uint32_t frames,
               const std::vector<ParamEvent>& events) override;
  bool SaveState(std::vector<uint8_t>& bytes) override;
  bool LoadState(const std::vector<uint8_t>& bytes) override;
  int ProgramCount() override;
  // Through the program-change parameter.
  bool SelectProgram(int index) override;

  // ---- VST3 specifics for the tests
  std::vector<vst3::ParameterInfo> RawParams();
  // The process call as given: buffers (null allowed), channel counts, points.
  vst3::tresult ProcessRaw(const float* const* in, int32_t inChannels, float* const* out, int32_t outChannels,
                           int32_t frames, const std::vector<Vst3Point>& points);
  // Component state from raw bytes, read `piece` bytes at most per call.
  vst3::tresult LoadStateBytes(const std::vector<uint8_t>& bytes, size_t piece = 4096);
  std::string StringByValue(uint32_t id, double normalized, vst3::tresult* result = nullptr);
  vst3::tresult ValueByString(uint32_t id, const std::string& text, double& normalized);
  std::vector<std::string> ProgramNames();
  int BusChannels(vst3::BusDirection dir);
  bool SetMono(bool mono);

  // The editor view: create, embed in `parent` (an X11 window id or an HWND),
  // remove, release (removed first when it is still embedded).
  bool CreateView();
  vst3::IPlugView* View() const { return FView; }
  vst3::tresult Attach(uintptr_t parent);
  vst3::tresult Removed();
  bool ViewSize(int& width, int& height);
  void ReleaseView();
  // Calls every registered timer (the host's UI loop).
  void RunTimers();
  size_t TimerCount();

  // What the plug-in told its host.
  std::vector<Vst3Edit> TakeEdits();
  int Restarts(int32_t flag) const;
  std::vector<std::pair<int, int>> ResizeRequests();
  // References the plug-in still holds on the host's objects (0 when it
  // released each as often as it took it) and whether it ever released one
  // more often than that.
  int HeldHostReferences() const;
  bool OverReleased() const;
  // What the host's final releases returned, by object ("component",
  // "controller", "view", "factory"): 0 means the plug-in freed it.
  std::vector<std::pair<std::string, uint32_t>> FinalReleases() const { return FFinal; }

  struct Tally;
  struct HostApp;
  struct Handler;
  struct Frame;
  struct Stream;
  struct Changes;

private:
  double MaxOf(uint32_t id);
  void Queue(uint32_t id, double normalized);

  void* FLibrary = nullptr;
  bool FEntered = false;
  std::string FError;
  vst3::IPluginFactory* FFactory = nullptr;
  vst3::PClassInfo2 FClass{};
  vst3::IComponent* FComponent = nullptr;
  vst3::IAudioProcessor* FProcessor = nullptr;
  vst3::IEditController* FController = nullptr;
  vst3::IUnitInfo* FUnits = nullptr;
  vst3::IPlugView* FView = nullptr;
  bool FSeparate = false, FActive = false, FProcessing = false, FAttached = false;
  std::vector<vst3::ParameterInfo> FInfo;
  std::vector<std::pair<std::string, uint32_t>> FFinal;

  Tally* FTally;
  HostApp* FApp;
  Handler* FHandler;
  Frame* FFrame;
  std::mutex FPendingLock;
  std::vector<Vst3Point> FPending;  // SetParam values for the next block
};

bool IsVst3Path(const std::string& path);

}  // namespace hostkit
