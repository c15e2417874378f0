#pragma once
// A VST 2.x plug-in behind the format-neutral Plugin interface: the library
// and one instance driven by hostkit::Host. Parameter ids are indexes, values
// the interface's normalized 0..1; state is the bank chunk.

#include <string>

#include "hostkit/Host.h"
#include "hostkit/Plugin.h"
#include "hostkit/PluginLibrary.h"

namespace hostkit {

class VstPlugin final : public Plugin {
public:
  VstPlugin() = default;
  ~VstPlugin() override;
  bool Open(const std::string& path);
  const std::string& Error() const { return FError; }
  Host& Vst() { return FHost; }

  std::string Format() const override { return "VST 2.x"; }
  std::string Name() override;
  std::string Vendor() override;
  std::string Version() override;
  int Inputs() override;
  int Outputs() override;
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
  int ProgramCount() override;
  bool SelectProgram(int index) override;

private:
  PluginLibrary FLib;  // declared first: outlives the instance
  Host FHost;
  std::string FError;
  bool FStarted = false;
};

}  // namespace hostkit
