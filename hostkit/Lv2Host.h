#pragma once
// A small LV2 host on lilv (Linux): it loads one bundle, makes an instance of
// its plug-in with the features a DAW gives (URID map and unmap, options with
// the block length) and drives it as a DAW does: control ports it owns and
// writes, blocks cut where a value changes, state saved and restored through
// lilv (the plug-in's state with the port values), presets applied through
// lilv. The raw state calls are open to the tests.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hostkit/Plugin.h"

namespace hostkit {

class Lv2Plugin final : public Plugin {
public:
  Lv2Plugin();
  ~Lv2Plugin() override;
  Lv2Plugin(const Lv2Plugin&) = delete;
  Lv2Plugin& operator=(const Lv2Plugin&) = delete;

  // A bundle folder (…/Talvern.lv2); false with Error() set otherwise.
  bool Open(const std::string& bundle);
  const std::string& Error() const { return FError; }
  std::string Uri() const;

  // ---- Plugin
  std::string Format() const override { return "LV2"; }
  std::string Name() override;
  std::string Vendor() override;
  std::string Version() override;
  int Inputs() override { return FAudioIn; }
  int Outputs() override { return FAudioOut; }
  uint32_t Latency() override { return 0; }
  std::vector<ParamInfo> Params() override { return FParams; }
  double GetParam(uint32_t id) override;
  std::string ParamText(uint32_t id, double value) override;
  // The port's value, applied by the plug-in at the next block.
  bool SetParam(uint32_t id, double value) override;
  bool Start(double sampleRate, uint32_t maxFrames) override;
  void Stop() override;
  void Process(const float* const* in, float* const* out, uint32_t channels, uint32_t frames,
               const std::vector<ParamEvent>& events) override;
  // lilv's state (Turtle): the plug-in's properties and the port values.
  bool SaveState(std::vector<uint8_t>& bytes) override;
  bool LoadState(const std::vector<uint8_t>& bytes) override;
  int ProgramCount() override { return static_cast<int>(FPresets.size()); }
  // The bundle's presets in the order of their URIs, applied through lilv.
  bool SelectProgram(int index) override;

  // ---- LV2 specifics for the tests
  std::string PresetLabel(int index);
  // The plug-in's own state calls: one property under `key` of `type`
  // handed to restore (the status it returns), and what save stores.
  int RestoreProperty(const std::string& key, const std::string& type, const std::vector<uint8_t>& bytes);
  int SaveProperties(std::map<std::string, std::vector<uint8_t>>& properties);
  // run() as a host may call it: any frame count, ports as they are.
  void RunRaw(uint32_t frames);
  void ConnectRaw(uint32_t port, void* data);
  void Activate();
  uint32_t Map(const std::string& uri);
  const char* Unmap(uint32_t id);
  // Control ports by index (the parameters come first).
  uint32_t ControlCount() const { return static_cast<uint32_t>(FValues.size()); }
  // The instance's raw handle (its LV2_Handle), for instance access.
  void* Handle();
  const void* Descriptor();

  // ---- the plug-in's UI (X11), as a host embeds it: in `parent`, with
  // instance access, resize and touch; idled by RunTimers. What the UI wrote
  // to the ports (and touched) is recorded, and its writes set the ports.
  struct UiWrite {
    enum Kind { Begin, Change, End } What = Change;
    uint32_t Port = 0;
    double Value = 0;
  };
  // False when the bundle has no UI or the UI refused (no parent, no
  // instance access: `instanceAccess` false leaves the feature out).
  bool UiOpen(uintptr_t parent, bool instanceAccess = true);
  void UiClose();
  bool UiIsOpen() const { return FUi != nullptr; }
  void RunTimers();
  std::vector<UiWrite> TakeUiWrites();
  std::vector<std::pair<int, int>> UiResizes() const { return FUiResizes; }
  uintptr_t UiWidget() const { return FUiWidget; }

  // lilv's port-value callbacks.
  void SetBySymbol(const char* symbol, double value);
  const float* ValueBySymbol(const char* symbol) const;

  struct World;

private:
  bool Instantiate(double rate);
  void ConnectControls();

  std::unique_ptr<World> FW;
  void* FUiLibrary = nullptr;
  const void* FUiDescriptor = nullptr;
  void* FUi = nullptr;
  const void* FUiIdle = nullptr;
  uintptr_t FUiWidget = 0;
  std::vector<UiWrite> FUiWrites;
  std::vector<std::pair<int, int>> FUiResizes;
  std::string FError;
  std::vector<ParamInfo> FParams;
  std::vector<float> FValues;
  std::vector<std::string> FSymbols;
  std::vector<std::string> FPresets;
  uint32_t FAudioIn = 0, FAudioOut = 0;
  std::vector<uint32_t> FInPorts, FOutPorts;
  std::vector<float> FScratch;
  double FRate = 44100;
  uint32_t FMaxFrames = 4096;
  bool FActive = false;
};

}  // namespace hostkit
