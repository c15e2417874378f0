#pragma once
// The built plug-in in its formats, side by side in this process: the VST 2.x
// library through hostkit's VST 2.x host, Talvern.clap through its CLAP host,
// Talvern.vst3 through its VST3 host, Talvern.lv2 through its LV2 host (Linux).

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "hostkit/ClapHost.h"
#if KES_HAVE_LV2
#include "hostkit/Lv2Host.h"
#endif
#include "hostkit/Plugin.h"
#include "hostkit/PluginLibrary.h"
#include "hostkit/Vst3Host.h"
#include "hostkit/VstPlugin.h"
#include "tests/e2e/E2EFixture.h"

namespace formats_test {

// A file beside the VST 2.x library the build made.
inline std::string BesideVst2(const char* name) {
  const std::string vst = hostkit::DefaultPluginPath();
  const size_t cut = vst.find_last_of("\\/");
  return (cut == std::string::npos ? std::string() : vst.substr(0, cut + 1)) + name;
}
inline std::string ClapPath() { return BesideVst2("Talvern.clap"); }
inline std::string Vst3Path() { return BesideVst2("Talvern.vst3"); }
inline std::string Lv2Path() { return BesideVst2("Talvern.lv2"); }

// The plug-in opened by one of hostkit's hosts; null (and a failure) when it does not open.
template <class P>
std::unique_ptr<P> OpenWith(const std::string& path) {
  auto p = std::make_unique<P>();
  if (!p->Open(path)) {
    ADD_FAILURE() << p->Error();
    return nullptr;
  }
  return p;
}
inline std::unique_ptr<hostkit::ClapPlugin> NewClap() { return OpenWith<hostkit::ClapPlugin>(ClapPath()); }
inline std::unique_ptr<hostkit::Vst3Plugin> NewVst3() { return OpenWith<hostkit::Vst3Plugin>(Vst3Path()); }
#if KES_HAVE_LV2
inline std::unique_ptr<hostkit::Lv2Plugin> NewLv2() { return OpenWith<hostkit::Lv2Plugin>(Lv2Path()); }
#endif
inline std::unique_ptr<hostkit::VstPlugin> NewVst() {
  return OpenWith<hostkit::VstPlugin>(hostkit::DefaultPluginPath());
}

constexpr double kRate = 44100;
constexpr size_t kFrames = 44100;  // one second
// The effect's parameters by index (their ids in CLAP and VST3).
constexpr uint32_t kMainOut = 0, kInSlope = 1, kFluffy = 3, kDetectr = 4, kMSMode = 5, kCMode = 8;

// One second of the end-to-end suites' test signal.
struct Signal {
  std::vector<float> L, R;
  Signal() { e2e::TestSignal(L, R, kFrames); }
};
inline const Signal& Input() {
  static const Signal s;
  return s;
}

// A stereo signal rendered through a plug-in in blocks of `block`, with the
// events of each block (times relative to the signal's start).
struct Rendered {
  std::vector<float> L, R;
};
inline Rendered RenderThrough(hostkit::Plugin& p, const std::vector<float>& inL, const std::vector<float>& inR,
                              uint32_t block, const std::vector<hostkit::ParamEvent>& events = {}, bool mono = false) {
  Rendered out;
  out.L.assign(inL.size(), 0.0f);
  out.R.assign(inL.size(), 0.0f);
  for (size_t pos = 0; pos < inL.size(); pos += block) {
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(block, inL.size() - pos));
    std::vector<hostkit::ParamEvent> here;
    for (const hostkit::ParamEvent& e : events)
      if (e.Time >= pos && e.Time < pos + n) here.push_back({static_cast<uint32_t>(e.Time - pos), e.Id, e.Value});
    const float* in[2] = {inL.data() + pos, (mono ? inL : inR).data() + pos};
    float* o[2] = {out.L.data() + pos, out.R.data() + pos};
    p.Process(in, o, mono ? 1 : 2, n, here);
  }
  return out;
}

inline bool Finite(const Rendered& r) {
  for (const auto* ch : {&r.L, &r.R})
    for (float v : *ch)
      if (!std::isfinite(v)) return false;
  return true;
}

}  // namespace formats_test
