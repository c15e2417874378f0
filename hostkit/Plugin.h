#pragma once
// A plug-in as the render host and the tests see it, whatever its format:
// parameters by id with plain values in the plug-in's own ranges, processing
// of 32-bit float blocks with parameter changes at samples, state as bytes,
// programs by index. hostkit's VST 2.x host (VstPlugin), CLAP host
// (ClapPlugin), VST3 host (Vst3Plugin) and LV2 host (Lv2Plugin, Linux) implement it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace hostkit {

struct ParamInfo {
  uint32_t Id = 0;
  std::string Name;
  double Min = 0, Max = 1, Default = 0;
  bool Stepped = false;
  bool Hidden = false;
};

// A parameter change at a sample of the next block (plain value).
struct ParamEvent {
  uint32_t Time = 0;
  uint32_t Id = 0;
  double Value = 0;
};

class Plugin {
public:
  virtual ~Plugin() = default;

  virtual std::string Format() const = 0;  // "VST 2.x", "CLAP", "VST3", "LV2"
  virtual std::string Name() = 0;
  virtual std::string Vendor() = 0;
  virtual std::string Version() = 0;
  virtual int Inputs() = 0;  // channels of the main input and output
  virtual int Outputs() = 0;
  virtual uint32_t Latency() = 0;

  virtual std::vector<ParamInfo> Params() = 0;
  virtual double GetParam(uint32_t id) = 0;
  // The text of a value of the parameter (the current one when value is NaN).
  virtual std::string ParamText(uint32_t id, double value) = 0;
  // Outside processing; false when the plug-in has no such parameter.
  virtual bool SetParam(uint32_t id, double value) = 0;

  // Ready for blocks of up to maxFrames at this rate; Stop ends it.
  virtual bool Start(double sampleRate, uint32_t maxFrames) = 0;
  virtual void Stop() = 0;
  // Replaces `out` with the processed `in` (channels each way; one input
  // channel is mono). Events in time order, applied at their samples.
  virtual void Process(const float* const* in, float* const* out, uint32_t channels, uint32_t frames,
                       const std::vector<ParamEvent>& events) = 0;

  virtual bool SaveState(std::vector<uint8_t>& bytes) = 0;
  virtual bool LoadState(const std::vector<uint8_t>& bytes) = 0;

  virtual int ProgramCount() = 0;
  virtual bool SelectProgram(int index) = 0;
};

// Loads the plug-in at `path` by its format (".clap": CLAP; ".vst3": a VST3
// bundle or file; ".lv2": an LV2 bundle, Linux; otherwise a VST 2.x library) and makes one instance; null
// with `error` set when it cannot.
std::unique_ptr<Plugin> OpenPlugin(const std::string& path, std::string& error);
bool IsClapPath(const std::string& path);
bool IsLv2Path(const std::string& path);

}  // namespace hostkit
