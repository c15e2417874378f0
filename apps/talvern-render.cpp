// talvern-render: a small command-line VST 2.x, CLAP and VST3 host. It loads a
// plug-in (ours by default, any VST 2.x, CLAP or VST3 plug-in by path), renders an audio
// file through it like a DAW would, and loads and saves program and bank
// files. See Usage() for the command line.
//
// Errors are one line on stderr beginning "talvern-render: "; the exit code
// is 2 for a bad command line and 1 for every other failure. Outputs (audio,
// program and bank files) are written to temporary files beside their targets
// and renamed over them only when the whole run has succeeded (all of them,
// or none: see hostkit::CommitAll), so a failed run leaves existing files as
// they were. Every target is checked before any work is done.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "hostkit/ClapHost.h"
#include "hostkit/FileUtil.h"
#include "hostkit/Host.h"
#include "hostkit/PluginLibrary.h"
#include "hostkit/PresetFile.h"
#include "hostkit/Vst3Host.h"
#if KES_HAVE_LV2
#include "hostkit/Lv2Host.h"
#endif

#if defined(KES_HAVE_SNDFILE)
#include "apps/SoundFile.h"
#endif

namespace {

// Exit codes carried by RunError and returned from main: 1 for any failure, 2 for a bad command
// line.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
// The default block size, and the largest one ParseOptions accepts: 1 << 20 is 1,048,576 frames.
constexpr int kDefaultBlock = 512;
constexpr int kMaxBlock = 1 << 20;
// The size limit handed to ReadWholeFile for --fxp and --fxb files: 256 << 20 bytes, which is 256
// MiB.
constexpr size_t kMaxPresetFileBytes = size_t{256} << 20;
// OpenInput rejects an input whose header declares a rate at or below zero or above this.
constexpr int kMaxSampleRate = 10'000'000;
constexpr int64_t kMaxFrames = int64_t{1} << 40;  // far beyond any real file
constexpr size_t kTextCapacity = 256;             // host buffer for plug-in texts
// The rate used when there is no audio file to take one from: SaveStateOnly and Info start the
// plug-in at 44100 Hz.
constexpr float kStateOnlySampleRate = 44100.0f;

// A failure that ends the run with a message and an exit code.
struct RunError {
  // Printed by main after "talvern-render: ". Code stays kExitFailure unless the thrower passes
  // kExitUsage.
  std::string Message;
  int Code = kExitFailure;
};

// Throws rather than exiting, so objects such as Session are destroyed while the exception unwinds
// to main. Their destructors still run on every failure path.
[[noreturn]] void Fail(const std::string& message, int code = kExitFailure) { throw RunError{message, code}; }

// The cast to unsigned char keeps std::tolower away from negative char values, which it does not
// accept.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Strips only spaces and tabs. A string made only of those becomes empty; for example " a b\t"
// becomes "a b".
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

std::string Quote(const std::string& s) { return "\"" + s + "\""; }

// The whole string must be one base-10 integer. Trailing text fails through *end, overflow through
// errno (ERANGE), and leading whitespace fails by the explicit check, since strtoll would
// otherwise skip it. So "12x" and " 12" fail, while "-3" passes and is left to the caller's range
// check.
bool ParseInt(const std::string& s, long long& v) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  v = std::strtoll(s.c_str(), &end, 10);
  return errno == 0 && end && *end == 0 && !std::isspace(static_cast<unsigned char>(s[0]));
}

// No sign and no spaces allowed. SelectProgram and ApplyOtherSettings use this to tell an index
// from a name, so "-1" counts as a name.
bool AllDigits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// ---------------------------------------------------------------- options

struct ParamSetting {
  // The name as typed, trimmed of spaces and tabs. Case is folded only at lookup time.
  std::string Name;
  float Value = 0;
};

// An empty string means the option was not given. HasProgram is kept apart from Program so that an
// empty --program value still counts as given.
struct Options {
  std::string Plugin;
  std::string In, Out;
  std::string Program;
  bool HasProgram = false;
  std::string Fxp, Fxb, SaveFxp, SaveFxb;
  std::vector<ParamSetting> Params;
  int Block = kDefaultBlock;
  // Empty means no explicit sample type. ChooseOutputFormat then picks the type from the input and
  // OUT's extension.
  std::string OutType;
};

// Goes to stdout for --help (exit 0) and to stderr when there are no arguments (exit 2). The two
// %d fields take kMaxBlock and kDefaultBlock, in that order.
void Usage(std::FILE* to) {
  std::fprintf(to,
               "usage: talvern-render [--plugin PATH] --in IN --out OUT [options]\n"
               "       talvern-render [--plugin PATH] [--fxb FILE] [--program N|NAME] [--fxp FILE]\n"
               "                      [--param NAME=VALUE ...] (--save-fxp FILE | --save-fxb FILE)\n"
               "       talvern-render --info [PLUGIN]\n"
               "\n"
               "Renders IN through a VST 2.x, a CLAP (PATH ending in .clap), a VST3 plug-in\n"
               "(PATH ending in .vst3: a bundle or its binary) or an LV2 bundle (Linux, PATH\n"
               "ending in .lv2) into OUT, in IN's format and\n"
               "sample type (or the container OUT's extension names, e.g. .flac, .aiff, .ogg).\n"
               "Mono and stereo files; a mono file is given to a stereo plug-in as the same\n"
               "buffer for both inputs (the plug-in's mono processing), and OUT gets the\n"
               "plug-in's first output.\n"
               "\n"
               "  --plugin PATH       the plug-in library (default: Talvern next to this program,\n"
               "                      or $KESTRUNE_PLUGIN)\n"
               "  --in IN, --out OUT  audio files (any format libsndfile reads and writes)\n"
               "  --out-type TYPE     write OUT as pcm16, pcm24, pcm32, float or double instead\n"
               "  --block N           processing block size in frames, 1..%d (default %d)\n"
               "  --fxb FILE          load a bank file (chunk variant) into the plug-in\n"
               "  --program N|NAME    select a program by index (from 0) or by name (exact,\n"
               "                      else ignoring case)\n"
               "  --fxp FILE          load a program file (chunk variant) into the current program\n"
               "  --param NAME=VALUE  set a parameter, NAME as the plug-in names it (ignoring\n"
               "                      case), VALUE the normalized host value from 0 to 1\n"
               "  --save-fxp FILE     save the current program as a program file\n"
               "  --save-fxb FILE     save all programs as a bank file\n"
               "  --info [PLUGIN]     describe the plug-in: IDs, channels, parameters, programs\n"
               "\n"
               "A CLAP plug-in takes --program N, --fxp and --param, a VST3 or LV2 plug-in\n"
               "--program N (LV2: its presets) and --param (bank files and saving program\n"
               "files need a VST 2.x plug-in).\n"
               "Settings apply in this order: bank, program, program file, parameters. Which\n"
               "program is current after a bank has been loaded is up to the plug-in; add\n"
               "--program to be sure.\n"
               "The saved files hold the state the audio was rendered with (taken after the\n"
               "settings, before processing). Outputs replace existing files only when the\n"
               "whole run succeeds. The real-time factor (audio seconds per wall-clock second)\n"
               "is printed at the end.\n",
               kMaxBlock, kDefaultBlock);
}

// Every argument must be a known option. A repeated option overwrites the earlier value, except
// --param, which adds to a list. Errors found here exit with code 2. The checks after the loop
// look at the options together, not one at a time.
Options ParseOptions(const std::vector<std::string>& args) {
  Options o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next argument as the value and moves i past it, failing with code 2 at the end of
    // the list. A value that looks like an option is still taken: "--out --block" sets Out to
    // "--block".
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) Fail("missing value for " + a, kExitUsage);
      return args[++i];
    };
    if (a == "--plugin")
      o.Plugin = value();
    else if (a == "--in")
      o.In = value();
    else if (a == "--out")
      o.Out = value();
    else if (a == "--fxp")
      o.Fxp = value();
    else if (a == "--fxb")
      o.Fxb = value();
    else if (a == "--save-fxp")
      o.SaveFxp = value();
    else if (a == "--save-fxb")
      o.SaveFxb = value();
    else if (a == "--out-type")
      o.OutType = value();
    else if (a == "--program") {
      o.Program = value();
      o.HasProgram = true;
    } else if (a == "--block") {
      const std::string& v = value();
      long long n = 0;
      // ParseInt rejects non-numbers and overflow. The range check keeps the value between 1 and
      // kMaxBlock, which also makes the int cast below lossless.
      if (!ParseInt(v, n) || n < 1 || n > kMaxBlock)
        Fail("--block takes a frame count from 1 to " + std::to_string(kMaxBlock) + ", not " + Quote(v), kExitUsage);
      o.Block = static_cast<int>(n);
    } else if (a == "--param") {
      const std::string& v = value();
      // rfind splits at the last '=', so a name may itself contain '='. For example, "a=b=0.3"
      // gives the name "a=b" and the value "0.3".
      size_t eq = v.rfind('=');
      if (eq == std::string::npos || Trim(v.substr(0, eq)).empty())
        Fail("--param takes NAME=VALUE, not " + Quote(v), kExitUsage);
      std::string num = Trim(v.substr(eq + 1));
      char* end = nullptr;
      // An empty value becomes NaN so the check below rejects it. The end check rejects trailing
      // text such as "0.5x", isfinite rejects "inf" and "nan", and the range 0..1 is inclusive.
      double d = num.empty() ? std::numeric_limits<double>::quiet_NaN() : std::strtod(num.c_str(), &end);
      if (num.empty() || !end || *end != 0 || !std::isfinite(d) || d < 0.0 || d > 1.0)
        Fail("--param " + Trim(v.substr(0, eq)) + ": the value must be a number from 0 to 1, not " + Quote(num),
             kExitUsage);
      o.Params.push_back({Trim(v.substr(0, eq)), static_cast<float>(d)});
    } else {
      Fail("unknown option " + Quote(a) + " (see --help)", kExitUsage);
    }
  }
  // True when exactly one of the two is given.
  if (o.In.empty() != o.Out.empty()) Fail("--in and --out go together", kExitUsage);
  if (o.In.empty() && o.SaveFxp.empty() && o.SaveFxb.empty())
    Fail("nothing to do: give --in and --out, or --save-fxp / --save-fxb (see --help)", kExitUsage);
  if (!o.OutType.empty() && o.In.empty()) Fail("--out-type needs --in and --out", kExitUsage);
  // The default is resolved only after parsing, so an explicit --plugin always takes precedence.
  if (o.Plugin.empty()) o.Plugin = hostkit::DefaultPluginPath();
  return o;
}

// ---------------------------------------------------------------- plug-in

// One loaded and opened plug-in instance, suspended and closed on every path.
class Session {
public:
  // Stop suspends a started plug-in and closes the host. This also happens when Fail unwinds
  // through a Session.
  ~Session() { Stop(); }

  // Must come before Start. Load fails on a library that won't load, an entry returning null, or a
  // record without the VST 2.x magic.
  void Load(const std::string& path) {
    FPath = path;
    if (!FLib.Load(path)) Fail(FLib.Error());
    FHost.RecordCalls = false;
    FEffect = FHost.Instantiate(FLib.Entry());
    if (!FEffect) Fail(path + ": the plug-in's entry returned no effect");
    if (FEffect->magic != kEffectMagic) {
      FHost.Detach();  // nothing in it can be called
      Fail(path + ": not a VST 2.x effect record");
    }
  }

  void Start(float sampleRate, int block) {
    // The Answers values are set before FHost.Start, so they are already in place while it runs.
    // The sample rate is truncated to an integer here.
    FHost.Answers.SampleRate = static_cast<VstIntPtr>(sampleRate);
    FHost.Answers.BlockSize = block;
    FHost.Start(sampleRate, block);
    // Lets Stop know whether effMainsChanged with 0 is owed.
    FStarted = true;
  }

  // May run twice: once from the render paths and once from the destructor. On the second call
  // FStarted is false, so only Close repeats.
  void Stop() {
    if (FStarted) FHost.Dispatch(effMainsChanged, 0, 0);
    FStarted = false;
    FHost.Close();
  }

  AEffect* Effect() const { return FEffect; }
  hostkit::Host& Host() { return FHost; }
  const std::string& Path() const { return FPath; }
  // Reads an opcode's text through the host into a buffer of kTextCapacity (256) bytes.
  std::string Text(VstInt32 opcode, VstInt32 index, VstIntPtr value = 0) {
    return FHost.Text(opcode, index, kTextCapacity, value);
  }

private:
  hostkit::PluginLibrary FLib;  // declared first: outlives the instance
  hostkit::Host FHost;
  AEffect* FEffect = nullptr;
  bool FStarted = false;
  std::string FPath;
};

// Prefers effGetProgramNameIndexed. If that name is empty, it switches to the program, reads its
// name, and switches back, so the current program is the same on return. The result may still be
// empty.
std::string ProgramNameAt(Session& s, int index) {
  std::string name = s.Text(effGetProgramNameIndexed, index, -1);
  if (!name.empty()) return name;
  // Plug-ins without indexed names: select the program and ask its name.
  VstIntPtr current = s.Host().Dispatch(effGetProgram);
  s.Host().Dispatch(effSetProgram, 0, index);
  name = s.Text(effGetProgramName, 0);
  s.Host().Dispatch(effSetProgram, 0, current);
  return name;
}

// Digits select by index. Any other text selects by name: first an exact match, then a match that
// ignores case and surrounding blanks. The first hit wins in each pass. For names {"Pad", "pad "},
// "pad " picks 1 in the exact pass, while "PAD" finds no exact match and picks 0 in the second
// pass.
void SelectProgram(Session& s, const std::string& which) {
  const int count = s.Effect()->numPrograms;
  int index = -1;
  if (AllDigits(which)) {
    long long n = 0;
    // Indices at or above numPrograms fail, and so does a number too large for ParseInt. With zero
    // programs, every index fails.
    if (!ParseInt(which, n) || n >= count)
      Fail("program " + which + " does not exist (the plug-in has " + std::to_string(count) + " programs, from 0)");
    index = static_cast<int>(n);
  } else {
    std::vector<std::string> names;
    // All names are collected before matching, because ProgramNameAt may switch programs while it
    // reads them.
    for (int i = 0; i < count; ++i) names.push_back(ProgramNameAt(s, i));
    for (int i = 0; i < count && index < 0; ++i)
      if (names[static_cast<size_t>(i)] == which) index = i;
    for (int i = 0; i < count && index < 0; ++i)
      if (Lower(Trim(names[static_cast<size_t>(i)])) == Lower(Trim(which))) index = i;
    if (index < 0) Fail("no program named " + Quote(which));
  }
  // The program is switched only after a match, so a failed lookup leaves the current program as
  // it was.
  s.Host().Dispatch(effSetProgram, 0, index);
}

// Reads every parameter name once, lowercased and trimmed, even when no --param was given.
// Settings are applied in command-line order, so a name given twice ends at its last value. When
// two parameters share a name, the lower index wins.
void SetParameters(Session& s, const std::vector<ParamSetting>& params) {
  std::vector<std::string> names;
  for (int i = 0; i < s.Effect()->numParams; ++i) names.push_back(Lower(Trim(s.Text(effGetParamName, i))));
  for (const ParamSetting& p : params) {
    auto it = std::find(names.begin(), names.end(), Lower(p.Name));
    if (it == names.end()) Fail("no parameter named " + Quote(p.Name) + " (--info lists them)");
    // The position in the name list is the parameter index; p.Value is the normalized 0..1 value.
    s.Host().SetParameter(static_cast<int>(it - names.begin()), p.Value);
  }
}

void RequireChunks(Session& s, const std::string& what) {
  // --fxp, --fxb, --save-fxp and --save-fxb all go through this check.
  if (!(s.Effect()->flags & effFlagsProgramChunks))
    Fail(s.Path() + " does not keep its state as chunks; " + what + " needs a plug-in that does");
}

// Reads and checks a program or bank file; the plug-in is not touched yet.
std::vector<uint8_t> ReadPresetBytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  std::string error;
  // Runs before the plug-in is loaded, so an unreadable or oversized file fails the run early.
  if (!hostkit::ReadWholeFile(path, kMaxPresetFileBytes, bytes, error)) Fail(error);
  return bytes;
}

// DecodePresetFile checks the file's kind and compares it against the plug-in's uniqueID. Only the
// chunk variant is accepted. The last SetChunk argument is true for a program and false for a
// bank, and a return of 0 counts as rejection.
void LoadPresetFile(Session& s, const std::string& path, const std::vector<uint8_t>& bytes, hostkit::PresetKind kind) {
  const bool program = kind == hostkit::PresetKind::Program;
  RequireChunks(s, program ? "--fxp" : "--fxb");
  hostkit::PresetFile file;
  std::string error;
  if (!hostkit::DecodePresetFile(bytes, kind, s.Effect()->uniqueID, file, error)) Fail(path + ": " + error);
  if (file.Chunk.empty()) Fail(path + ": the " + std::string(program ? "program" : "bank") + " file holds no chunk");
  VstIntPtr accepted = s.Host().SetChunk(file.Chunk.data(), static_cast<VstInt32>(file.Chunk.size()), program);
  if (accepted == 0) Fail(path + ": the plug-in rejected the " + (program ? "program" : "bank") + " file");
  if (program) {
    // The stored name is copied and given a terminating NUL so it can be passed as a C string.
    std::vector<char> name(file.ProgramName.begin(), file.ProgramName.end());
    name.push_back(0);
    s.Host().Dispatch(effSetProgramName, 0, 0, name.data());
  }
}

// Builds the header from the effect record. Count is numParams for a program file and numPrograms
// for a bank file. The chunk comes from the plug-in's current state, so this must run after
// ApplySettings for the saved file to match the rendered audio.
std::vector<uint8_t> EncodeState(Session& s, hostkit::PresetKind kind) {
  const bool program = kind == hostkit::PresetKind::Program;
  RequireChunks(s, program ? "--save-fxp" : "--save-fxb");
  hostkit::PresetFile file;
  file.Kind = kind;
  file.PluginId = s.Effect()->uniqueID;
  file.PluginVersion = s.Effect()->version;
  file.Count = program ? s.Effect()->numParams : s.Effect()->numPrograms;
  if (program) file.ProgramName = s.Text(effGetProgramName, 0);
  file.Chunk = s.Host().GetChunk(program);
  if (file.Chunk.empty()) Fail(s.Path() + ": the plug-in returned no " + (program ? "program" : "bank") + " chunk");
  return hostkit::EncodePresetFile(file);
}

// Bank, program, program file, parameters: each later step refines the one
// before (a program is chosen from the loaded bank, and so on).
void ApplySettings(Session& s, const Options& o, const std::vector<uint8_t>& fxb, const std::vector<uint8_t>& fxp) {
  if (!o.Fxb.empty()) LoadPresetFile(s, o.Fxb, fxb, hostkit::PresetKind::Bank);
  if (o.HasProgram) SelectProgram(s, o.Program);
  if (!o.Fxp.empty()) LoadPresetFile(s, o.Fxp, fxp, hostkit::PresetKind::Program);
  SetParameters(s, o.Params);
}

// The program and bank files asked for, encoded from the current state and
// written to their temporary files.
struct StateOutputs {
  // Each PendingFile lives behind a unique_ptr, so its address stays fixed for the pointer list
  // Commit builds.
  std::vector<std::unique_ptr<hostkit::PendingFile>> Files;

  void Capture(Session& s, const Options& o) {
    // The program file is encoded before the bank. Each one is written to its temporary file at
    // once, and only Commit replaces the targets.
    if (!o.SaveFxp.empty()) Add(o.SaveFxp, EncodeState(s, hostkit::PresetKind::Program));
    if (!o.SaveFxb.empty()) Add(o.SaveFxb, EncodeState(s, hostkit::PresetKind::Bank));
  }
  void Add(const std::string& path, const std::vector<uint8_t>& bytes) {
    auto f = std::make_unique<hostkit::PendingFile>();
    std::string error;
    // Create comes before Write. The first failure ends the run with that step's message.
    if (!f->Create(path, error) || !f->Write(bytes, error)) Fail(error);
    Files.push_back(std::move(f));
  }
  // Replaces every target, the audio output `also` with them, or none.
  void Commit(hostkit::PendingFile* also = nullptr) {
    // The audio output, when given, goes last in the list handed to CommitAll.
    std::vector<hostkit::PendingFile*> all;
    for (auto& f : Files) all.push_back(f.get());
    if (also) all.push_back(also);
    std::string error;
    if (!hostkit::CommitAll(all, error)) Fail(error);
  }
};

// Every output target is checked before the plug-in is loaded, so that a run
// does not do all its work and then fail on a target it could never write.
void CheckOutputs(const Options& o) {
  std::vector<std::string> targets;
  // The targets are checked in this order: audio output, program file, bank file. Empty ones are
  // skipped.
  for (const std::string* t : {&o.Out, &o.SaveFxp, &o.SaveFxb})
    if (!t->empty()) targets.push_back(*t);
  std::string error;
  for (size_t i = 0; i < targets.size(); ++i) {
    if (!hostkit::CheckOutputTarget(targets[i], error)) Fail(error);
    // Each target is compared with every earlier one through weakly_canonical, so "a.fxp" and
    // "./a.fxp" clash. If canonicalizing either path reports an error, the pair is not treated as
    // the same target.
    for (size_t j = 0; j < i; ++j) {
      std::error_code ea, eb;
      if (std::filesystem::weakly_canonical(targets[i], ea) == std::filesystem::weakly_canonical(targets[j], eb) &&
          !ea && !eb)
        Fail(targets[i] + " is named for two outputs");
    }
  }
}

// ---------------------------------------------------------------- rendering

class Progress {
public:
  // Shown only when asked and the total is positive, which also keeps the division in Update away
  // from zero.
  Progress(int64_t total, bool show) : FTotal(total), FShow(show && total > 0) {}
  ~Progress() { Finish(); }
  void Update(int64_t done) {
    if (!FShow) return;
    // Redraws only when the whole percentage changes. The min keeps it at 100 when more frames
    // arrive than declared. For 500 of 2000 frames, percent is 25 and 10 of the 40 cells are
    // filled.
    int percent = static_cast<int>(std::min<int64_t>(100, done * 100 / FTotal));
    if (percent == FLast) return;
    FLast = percent;
    constexpr int kWidth = 40;
    char bar[kWidth + 1];
    int filled = percent * kWidth / 100;
    for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '.';
    bar[kWidth] = 0;
    // The leading \r rewrites the same terminal line on each update.
    std::fprintf(stderr, "\r[%s] %3d%%", bar, percent);
    std::fflush(stderr);
  }
  // Ends the bar's line once, and only if something was drawn. Clearing FShow stops the
  // destructor's call from adding a second newline.
  void Finish() {
    if (FShow && FLast >= 0) std::fprintf(stderr, "\n");
    FShow = false;
  }

private:
  int64_t FTotal;
  bool FShow;
  int FLast = -1;
};

// The formats other than VST 2.x, driven through the format-neutral plug-in.
bool IsOtherFormat(const std::string& path) {
  return hostkit::IsClapPath(path) || hostkit::IsVst3Path(path) || hostkit::IsLv2Path(path);
}

#if defined(KES_HAVE_SNDFILE)

// Opens and checks the input; fills the output's format.
void OpenInput(const Options& o, render::SoundReader& reader, render::SoundInfo& outInfo) {
  std::string error;
  if (!reader.Open(o.In, error)) Fail(error);
  const render::SoundInfo& in = reader.Info();
  if (in.Channels < 1 || in.Channels > 2)
    Fail(o.In + " has " + std::to_string(in.Channels) + " channels; only mono and stereo files are supported");
  if (in.SampleRate <= 0 || in.SampleRate > kMaxSampleRate)
    Fail(o.In + " declares an impossible sample rate of " + std::to_string(in.SampleRate) + " Hz");
  if (!reader.Truncation().empty()) Fail(o.In + " is truncated: " + reader.Truncation());
  if (in.Frames < 0 || in.Frames > kMaxFrames)
    Fail(o.In + " declares an impossible length of " + std::to_string(in.Frames) + " frames");
  bool usage = false;
  if (!render::ChooseOutputFormat(in, o.Out, o.OutType, outInfo, error, usage))
    Fail(error, usage ? kExitUsage : kExitFailure);
}

// Count(1, "input") gives "1 input"; Count(2, "input") gives "2 inputs".
std::string Count(int n, const char* noun) { return std::to_string(n) + " " + noun + (n == 1 ? "" : "s"); }

// The plug-in needs at least as many inputs and outputs as the file has channels. So a mono file
// passes on a stereo plug-in, and a stereo file fails on a mono one.
void CheckChannels(Session& s, const Options& o, int channels) {
  const AEffect* e = s.Effect();
  if (e->numInputs < channels)
    Fail(s.Path() + " has " + Count(e->numInputs, "input") + "; " + o.In + " has " + Count(channels, "channel"));
  if (e->numOutputs < channels)
    Fail(s.Path() + " has " + Count(e->numOutputs, "output") + "; " + o.In + " has " + Count(channels, "channel"));
}

struct RenderStats {
  int64_t Frames = 0;
  double Seconds = 0;
};

// Streams the input through the plug-in in blocks of o.Block frames (the last
// one shorter) into the writer.
// One block through the plug-in: inputs, outputs, frames.
using BlockFn = std::function<void(float**, float**, size_t)>;

// Buffers are sized max(n, 1) so the pointer arrays are never empty. Each block is deinterleaved
// into the inputs, run, and the first `channels` outputs are reinterleaved and written. The
// callers' channel checks keep outs[c] in range. With 1300 frames and a block of 512, the reads
// give 512, 512 and 276, and the short read ends the loop. With exactly 1024 frames, a third read
// returns 0 instead.
RenderStats Process(const Options& o, size_t numIn, size_t numOut, const BlockFn& run, render::SoundReader& reader,
                    render::SoundWriter& writer) {
  const size_t channels = static_cast<size_t>(reader.Info().Channels);
  const size_t block = static_cast<size_t>(o.Block);
  std::vector<std::vector<float>> ins(std::max<size_t>(numIn, 1), std::vector<float>(block, 0.0f));
  std::vector<std::vector<float>> outs(std::max<size_t>(numOut, 1), std::vector<float>(block, 0.0f));
  std::vector<float*> inPtrs, outPtrs;
  for (auto& b : ins) inPtrs.push_back(b.data());
  for (auto& b : outs) outPtrs.push_back(b.data());
  // A mono file is one buffer given as both inputs: a plug-in that can process
  // mono (VST 2.x hosts signal it this way) then runs its mono path.
  const bool monoPair = channels == 1 && numIn >= 2;
  if (monoPair) inPtrs[1] = inPtrs[0];
  // One interleaved block, reused for both the input read and the output written back.
  std::vector<float> frame(block * channels);

  const int64_t total = reader.Info().Frames;
  // The bar is shown only on a terminal and only for files over ten seconds long: at 44100 Hz,
  // more than 441,000 frames.
  Progress progress(total, hostkit::IsTerminal(stderr) && total > int64_t{10} * reader.Info().SampleRate);
  RenderStats stats;
  std::string error;
  for (;;) {
    const size_t n = reader.Read(frame.data(), block);
    if (n == 0) break;
    // Inputs beyond the file's channels stay silent.
    for (size_t i = 0; i < numIn; ++i) {
      float* dst = ins[i].data();
      if (monoPair && i == 1) continue;  // the same buffer as input 0
      if (i < channels) {
        for (size_t f = 0; f < n; ++f) dst[f] = frame[f * channels + i];
      } else {
        // Only the first n frames are cleared, which is all that run will see.
        std::fill(dst, dst + n, 0.0f);
      }
    }
    // The last block may be shorter than the buffers; n tells the plug-in how many frames are
    // valid.
    run(inPtrs.data(), outPtrs.data(), n);
    for (size_t c = 0; c < channels; ++c)
      for (size_t f = 0; f < n; ++f) frame[f * channels + c] = outs[c][f];
    if (!writer.Write(frame.data(), n, error)) Fail(error);
    stats.Frames += static_cast<int64_t>(n);
    progress.Update(stats.Frames);
    // A short read means the end of the file, so there is no need for one more read returning 0.
    if (n < block) break;
  }
  progress.Finish();
  // Checked after the loop, because a read error and the end of the file both end it.
  if (std::string e2 = reader.Error(); !e2.empty()) Fail("cannot read " + o.In + ": " + e2);
  // When the reader reports an exact length, the frames rendered must equal the declared count.
  if (reader.ExactLength() && stats.Frames != total)
    Fail(o.In + " ended after " + std::to_string(stats.Frames) + " of its " + std::to_string(total) +
         " frames (truncated file?)");
  return stats;
}

// A CLAP or VST3 plug-in: programs by number (VST3: its program parameter),
// program files through CLAP's preset loading, parameters by name with the
// value 0..1 across each one's range.

void ApplyOtherSettings(hostkit::Plugin& p, const Options& o) {
  // Rejects the options this path cannot honour: bank files and saving state (only VST 2.x), and
  // program files (only VST 2.x or CLAP). Programs must be chosen by number. Parameter values are
  // scaled linearly into each parameter's range.
  const std::string kind = p.Format() + " plug-in";
  if (!o.Fxb.empty() || !o.SaveFxp.empty() || !o.SaveFxb.empty())
    Fail(o.Plugin + " is a " + kind + "; bank files and saving program files need a VST 2.x plug-in");
  if (o.HasProgram) {
    long long n = -1;
    if (!AllDigits(o.Program) || !ParseInt(o.Program, n))
      Fail("a " + kind + "'s programs are chosen by number (--program N), not " + Quote(o.Program));
    // A number too large for int is clamped to 1 << 30 (1,073,741,824) rather than wrapped, so it
    // reaches SelectProgram as a large index.
    if (!p.SelectProgram(static_cast<int>(std::min<long long>(n, 1 << 30))))
      Fail("program " + o.Program + " does not exist in " + o.Plugin);
  }
  if (!o.Fxp.empty()) {
    auto* clap = dynamic_cast<hostkit::ClapPlugin*>(&p);
    if (!clap) Fail(o.Plugin + " is a " + kind + "; program files need a VST 2.x or CLAP plug-in");
    // The --fxp path is handed to the CLAP plug-in's preset loading as a file location. If that
    // fails, the last message from PresetErrors is reported, when there is one.
    if (!clap->LoadPreset(CLAP_PRESET_DISCOVERY_LOCATION_FILE, o.Fxp.c_str(), nullptr)) {
      const auto errors = clap->PresetErrors();
      Fail(o.Fxp + ": " + (errors.empty() ? "the plug-in rejected the program file" : errors.back()));
    }
  }
  const auto params = p.Params();
  for (const ParamSetting& ps : o.Params) {
    auto it = std::find_if(params.begin(), params.end(),
                           [&](const hostkit::ParamInfo& d) { return Lower(Trim(d.Name)) == Lower(ps.Name); });
    if (it == params.end()) Fail("no parameter named " + Quote(ps.Name) + " (--info lists them)");
    // Maps the 0..1 value linearly onto Min..Max. For a range of -24..24 and a value of 0.25, that
    // gives -12.
    p.SetParam(it->Id, it->Min + static_cast<double>(ps.Value) * (it->Max - it->Min));
  }
}

// Fails before the plug-in is opened when the targets or the input are bad. The mono flag is set
// before the channel check and Start. Settings are applied after Start. Only the audio output is
// committed, since ApplyOtherSettings rejects --save-fxp and --save-fxb.
int RenderOther(const Options& o) {
  CheckOutputs(o);
  render::SoundReader reader;
  render::SoundInfo outInfo;
  OpenInput(o, reader, outInfo);
  std::string error;
  std::unique_ptr<hostkit::Plugin> plugin = hostkit::OpenPlugin(o.Plugin, error);
  if (!plugin) Fail(error);
  const int channels = reader.Info().Channels;
  // A VST3 plug-in is told of a mono file's one channel each way.
  if (auto* v3 = dynamic_cast<hostkit::Vst3Plugin*>(plugin.get()); v3 && channels == 1) v3->SetMono(true);
  // One input is enough, because a mono file is fed to both buffers. Outputs must cover every file
  // channel.
  if (plugin->Inputs() < 1 || plugin->Outputs() < channels)
    Fail(o.Plugin + " has no " + (channels == 1 ? "mono" : "stereo") + " input and output");
  if (!plugin->Start(reader.Info().SampleRate, static_cast<uint32_t>(o.Block)))
    Fail(o.Plugin + ": the plug-in could not be activated");
  ApplyOtherSettings(*plugin, o);
  hostkit::PendingFile output;
  if (!output.Create(o.Out, error)) Fail(error);
  render::SoundWriter writer;
  if (!writer.Open(output.TempPath(), outInfo, error)) Fail(error);
  const auto t0 = std::chrono::steady_clock::now();
  // A mono file is the plug-in's mono path: one channel each way.
  const BlockFn run = [&](float** in, float** out, size_t n) {
    plugin->Process(in, out, static_cast<uint32_t>(channels), static_cast<uint32_t>(n), {});
  };
  // Two buffers each way whatever the file's channel count. For a mono file, Process gives input 1
  // the same buffer as input 0.
  RenderStats stats = Process(o, 2, 2, run, reader, writer);
  if (!writer.Close(error)) Fail(error);
  // Covers processing and closing the writer, from just after the writer was opened.
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  plugin->Stop();
  std::vector<hostkit::PendingFile*> all{&output};
  if (!hostkit::CommitAll(all, error)) Fail(error);
  const double audio = static_cast<double>(stats.Frames) / reader.Info().SampleRate;
  // The wall time is floored at 1 µs so a very fast run does not divide by zero. For example, 60 s
  // of audio in 2 s prints 30.0.
  std::printf("rendered %.3f s of audio in %.3f s (real-time factor %.1f)\n", audio, wall,
              audio / std::max(wall, 1e-6));
  return 0;
}

// For VST 2.x, preset files are read before loading, channels are checked before Start, and the
// state files are captured after the settings and before any audio is processed. The audio and
// state files are then committed together.
int Render(const Options& o) {
  if (IsOtherFormat(o.Plugin)) return RenderOther(o);
  CheckOutputs(o);
  render::SoundReader reader;
  render::SoundInfo outInfo;
  OpenInput(o, reader, outInfo);
  std::vector<uint8_t> fxb = o.Fxb.empty() ? std::vector<uint8_t>() : ReadPresetBytes(o.Fxb);
  std::vector<uint8_t> fxp = o.Fxp.empty() ? std::vector<uint8_t>() : ReadPresetBytes(o.Fxp);

  Session session;
  session.Load(o.Plugin);
  CheckChannels(session, o, reader.Info().Channels);
  session.Start(static_cast<float>(reader.Info().SampleRate), o.Block);
  ApplySettings(session, o, fxb, fxp);
  StateOutputs state;
  state.Capture(session, o);

  hostkit::PendingFile output;
  std::string error;
  if (!output.Create(o.Out, error)) Fail(error);
  render::SoundWriter writer;
  if (!writer.Open(output.TempPath(), outInfo, error)) Fail(error);
  const auto t0 = std::chrono::steady_clock::now();
  const AEffect* e = session.Effect();
  // Uses processReplacing only when the flag is set and the pointer is present. Otherwise it falls
  // back to process, which adds into the output buffers. That is why the outputs are zeroed first
  // on that path.
  const bool replacing = (e->flags & effFlagsCanReplacing) && e->processReplacing;
  // Fails before the first block, while no output has been committed.
  if (!replacing && !e->process) Fail(session.Path() + " has no process function");
  const BlockFn run = [&](float** in, float** out, size_t n) {
    if (replacing) {
      session.Host().ProcessReplacing(in, out, static_cast<VstInt32>(n));
    } else {
      for (int c = 0; c < e->numOutputs; ++c) std::fill(out[c], out[c] + n, 0.0f);
      session.Host().Process(in, out, static_cast<VstInt32>(n));
    }
  };
  // A negative input count is treated as zero.
  RenderStats stats = Process(o, static_cast<size_t>(std::max(e->numInputs, 0)), static_cast<size_t>(e->numOutputs),
                              run, reader, writer);
  if (!writer.Close(error)) Fail(error);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // The plug-in is suspended before commit. The destructor later runs Stop again, which then only
  // closes.
  session.Stop();

  // The program, bank and audio files are replaced together or not at all.
  state.Commit(&output);
  const double audio = static_cast<double>(stats.Frames) / reader.Info().SampleRate;
  std::printf("rendered %.3f s of audio in %.3f s (real-time factor %.1f)\n", audio, wall,
              audio / std::max(wall, 1e-6));
  return 0;
}

#else

// Builds without libsndfile fail every --in/--out run with exit code 1. Fail never returns, so no
// return value is needed.
int Render(const Options&) { Fail("rendering needs libsndfile; this build has none"); }

#endif

// Loads settings and saves program or bank files, without audio.
int SaveStateOnly(const Options& o) {
  // This path handles only VST 2.x, since saving needs chunks.
  if (IsOtherFormat(o.Plugin))
    Fail(o.Plugin + " is a " + (hostkit::IsClapPath(o.Plugin) ? "CLAP" : "VST3") +
         " plug-in; saving program and bank files needs a VST 2.x plug-in");
  CheckOutputs(o);
  std::vector<uint8_t> fxb = o.Fxb.empty() ? std::vector<uint8_t>() : ReadPresetBytes(o.Fxb);
  std::vector<uint8_t> fxp = o.Fxp.empty() ? std::vector<uint8_t>() : ReadPresetBytes(o.Fxp);
  Session session;
  session.Load(o.Plugin);
  // There is no audio, so the rate is fixed and no channel check is made.
  session.Start(kStateOnlySampleRate, o.Block);
  ApplySettings(session, o, fxb, fxp);
  StateOutputs state;
  state.Capture(session, o);
  // The plug-in is suspended before the files replace their targets.
  session.Stop();
  state.Commit();
  return 0;
}

// ---------------------------------------------------------------- --info

std::string FlagNames(VstInt32 flags) {
  // Known flag names are listed in table order and joined with ", ". For example, the replacing
  // and chunks bits give "replacing, chunks". Bits outside the table are not named, and "none"
  // means no listed bit is set.
  static const std::pair<VstInt32, const char*> names[] = {
      {effFlagsHasEditor, "editor"},
      {effFlagsHasClip, "clip"},
      {effFlagsHasVu, "vu"},
      {effFlagsCanMono, "mono"},
      {effFlagsCanReplacing, "replacing"},
      {effFlagsProgramChunks, "chunks"},
      {effFlagsIsSynth, "synth"},
      {effFlagsNoSoundInStop, "no-sound-in-stop"},
  };
  std::string s;
  for (auto [bit, name] : names)
    if (flags & bit) s += std::string(s.empty() ? "" : ", ") + name;
  return s.empty() ? "none" : s;
}

// Prints the fields shared by all formats, then each format's own identity lines (chosen by
// dynamic_cast), then channels, latency, parameters and the program count.
int InfoOther(const std::string& path) {
  std::string error;
  std::unique_ptr<hostkit::Plugin> p = hostkit::OpenPlugin(path, error);
  if (!p) Fail(error);
  std::printf("plug-in:    %s (%s)\n", path.c_str(), p->Format().c_str());
  std::printf("product:    %s\n", p->Name().c_str());
  std::printf("vendor:     %s\n", p->Vendor().c_str());
  if (auto* clap = dynamic_cast<hostkit::ClapPlugin*>(p.get())) {
    std::string features;
    for (const std::string& f : clap->Features()) features += (features.empty() ? "" : ", ") + f;
    std::printf("id:         %s\n", clap->Descriptor()->id);
    std::printf("version:    %s\n", p->Version().c_str());
    std::printf("features:   %s\n", features.c_str());
  }
  if (auto* v3 = dynamic_cast<hostkit::Vst3Plugin*>(p.get())) {
    std::string id;
    char hex[3];
    // Each byte of the class id becomes two uppercase hex digits. hex has room for those two
    // digits plus the NUL.
    for (char c : v3->ClassInfo().cid) {
      std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(c));
      id += hex;
    }
    std::printf("class id:   %s\n", id.c_str());
    std::printf("version:    %s\n", p->Version().c_str());
    std::printf("category:   %s\n", v3->ClassInfo().subCategories);
  }
#if KES_HAVE_LV2
  if (auto* lv2 = dynamic_cast<hostkit::Lv2Plugin*>(p.get())) {
    std::printf("uri:        %s\n", lv2->Uri().c_str());
    std::printf("version:    %s\n", p->Version().c_str());
  }
#endif
  std::printf("channels:   %d in, %d out\n", p->Inputs(), p->Outputs());
  std::printf("latency:    %u samples\n", p->Latency());
  const auto params = p->Params();
  std::printf("parameters: %zu\n", params.size());
  for (const hostkit::ParamInfo& d : params)
    std::printf("  %2u  %-8s %-14s %s%s(%g..%g)\n", d.Id, d.Name.c_str(), p->ParamText(d.Id, p->GetParam(d.Id)).c_str(),
                d.Stepped ? "stepped " : "", d.Hidden ? "hidden " : "", d.Min, d.Max);
  // The line is printed only when the plug-in has programs.
  if (p->ProgramCount() > 0) std::printf("programs:   %d\n", p->ProgramCount());
  return 0;
}

int Info(const std::string& path) {
  if (IsOtherFormat(path)) return InfoOther(path);
  Session s;
  s.Load(path);
  // The plug-in is started before it is queried, at the state-only rate and the default block
  // size.
  s.Start(kStateOnlySampleRate, kDefaultBlock);
  AEffect* e = s.Effect();
  std::printf("plug-in:    %s\n", path.c_str());
  std::printf("product:    %s\n", s.Text(effGetProductString, 0).c_str());
  std::printf("vendor:     %s\n", s.Text(effGetVendorString, 0).c_str());
  std::printf("unique id:  %s\n", hostkit::FourCCText(e->uniqueID).c_str());
  std::printf("version:    %d (vendor version %ld)\n", e->version,
              static_cast<long>(s.Host().Dispatch(effGetVendorVersion)));
  std::printf("channels:   %d in, %d out\n", e->numInputs, e->numOutputs);
  std::printf("flags:      0x%X (%s)\n", static_cast<unsigned>(e->flags), FlagNames(e->flags).c_str());
  std::printf("latency:    %d samples\n", e->initialDelay);
  std::printf("parameters: %d\n", e->numParams);
  // Each row shows the index, name, display text, label and current normalized value.
  for (int i = 0; i < e->numParams; ++i) {
    std::printf("  %2d  %-8s %-10s %-5s (%.6f)\n", i, s.Text(effGetParamName, i).c_str(),
                s.Text(effGetParamDisplay, i).c_str(), s.Text(effGetParamLabel, i).c_str(),
                static_cast<double>(s.Host().GetParameter(i)));
  }
  std::printf("programs:   %d\n", e->numPrograms);
  for (int i = 0; i < e->numPrograms; ++i)
    std::printf("  %2d  %s\n", i, s.Text(effGetProgramNameIndexed, i, -1).c_str());
  return 0;
}

int Run(const std::vector<std::string>& args) {
  // No arguments prints usage to stderr and exits with code 2.
  if (args.empty()) {
    Usage(stderr);
    return kExitUsage;
  }
  // --help, -h and --info are recognized only as the first argument. Anywhere else, ParseOptions
  // reports them as unknown options.
  if (args[0] == "--help" || args[0] == "-h") {
    Usage(stdout);
    return 0;
  }
  if (args[0] == "--info") {
    if (args.size() > 2) Fail("--info takes at most one plug-in path", kExitUsage);
    // Without a path, Info describes the default plug-in.
    return Info(args.size() > 1 ? args[1] : hostkit::DefaultPluginPath());
  }
  Options o = ParseOptions(args);
  // Without --in the run only saves state. ParseOptions has already made sure there is something
  // to save.
  return o.In.empty() ? SaveStateOnly(o) : Render(o);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    // argv[0] is dropped, so args holds only the options.
    return Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const RunError& e) {
    // Flushes output already printed to stdout, so it comes before the error line on a shared
    // terminal.
    std::fflush(stdout);
    std::fprintf(stderr, "talvern-render: %s\n", e.Message.c_str());
    return e.Code;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "talvern-render: %s\n", e.what());
    return kExitFailure;
  }
}
