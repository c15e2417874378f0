#pragma once
// The shared part of the format adapters (CLAP, VST3, LV2): one VST 2.x
// effect, created through the plug-in's own entry with a host callback of the
// adapter's, and driven only through its effect record, as a VST 2.x host
// drives it. What the effect reports back (edits, size changes, display
// updates) goes to the format through Listener and the edit queue.
//
// Threads, as the formats define them: the main thread creates, activates,
// saves and loads state, asks for texts and runs the editor; the audio
// thread processes. Edits reported on the main thread while no processing
// runs there are announced through Listener::EditsPending (a format then asks
// its host for a flush); every edit waits in the queue until the format
// drains it on whichever thread it hands them to its host.
//
// Parameters are described from the effect itself: another instance of the
// effect, never processed (the probe), tells each parameter's steps, default
// and value texts without touching a live one. One probe serves every adapter
// over the same entry in the process (a session of 30 instances carries one
// extra effect, not 30): the first adapter makes it, the last one to go
// closes it, and a lock lets one caller at a time set and read it. A
// parameter with integer steps (at most kMaxSteps) has plain values
// 0..Steps; every other one normalized values 0..1. A parameter that shows no
// text for any value is a filler the host does not show (Hidden).

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "formats/EditQueue.h"
#include "host/DAEffect.h"

namespace formats {

using PluginEntry = AEffect* (*)(audioMasterCallback);

struct ParamDesc {
  int32_t Index = 0;
  std::string Name;   // as the effect names it
  std::string Label;  // its unit ("dB"), may be empty
  int32_t Steps = 0;  // 0: continuous (normalized values); else plain values 0..Steps
  bool Hidden = false;
  double Default = 0;  // plain
  double Max() const { return Steps ? Steps : 1.0; }
};

// A parameter change at a sample of the block. Index kProgramChange selects
// the program numbered Plain there instead.
struct ParamChange {
  static constexpr int32_t kProgramChange = -1;
  uint32_t Time = 0;
  int32_t Index = 0;
  double Plain = 0;
};

class Probe;

class Listener {
public:
  virtual ~Listener() = default;
  // Main thread: edits wait in the queue and no processing runs on this thread.
  virtual void EditsPending() {}
  // Main thread: the editor asks for a new size; true when the host agrees.
  virtual bool ResizeRequested(int /*width*/, int /*height*/) { return false; }
  // Values or texts changed beyond single edits (a program or a file was
  // loaded, by the host or by the effect itself).
  virtual void DisplayChanged() {}
  // The user changed the state through the effect itself: an edit gesture
  // ended on the main thread, or the effect changed what it shows outside a
  // load the host asked for. The host's saved copy is stale. Any thread.
  virtual void StateEdited() {}
};

class EffectAdapter {
public:
  static constexpr int32_t kMaxSteps = 128;

  // Creates the live effect (and the probe, when no adapter over this entry
  // has one); null when the entry gives no effect. hostVendor/hostProduct are what the effect is told of its host.
  static std::unique_ptr<EffectAdapter> Create(PluginEntry entry, Listener* listener, const std::string& hostVendor,
                                               const std::string& hostProduct);
  ~EffectAdapter();
  EffectAdapter(const EffectAdapter&) = delete;
  EffectAdapter& operator=(const EffectAdapter&) = delete;

  AEffect* Record() const { return FEffect; }
  int32_t UniqueId() const { return FEffect->uniqueID; }
  std::string ProductName();

  // ---- parameters
  const std::vector<ParamDesc>& Params() const { return FParams; }
  bool ValidParam(int32_t index) const { return index >= 0 && index < static_cast<int32_t>(FParams.size()); }
  double GetPlain(int32_t index) const;
  // Main thread, outside processing (processing takes its changes through Process).
  void SetPlain(int32_t index, double plain);
  // The effect's value for a plain value: clamped, steps rounded; false for NaN.
  bool ToEffect(int32_t index, double plain, float& value) const;
  double ToPlain(int32_t index, float value) const;
  // The value's text with its unit ("-12.0 dB", "Env"), or without it for a
  // format that shows units apart ("-12.0"); fillers show the step.
  std::string ValueText(int32_t index, double plain, bool withUnit = true);
  // The plain value whose text the user typed (with or without the unit, any
  // letter case); false when no value shows it.
  bool ParseText(int32_t index, const std::string& text, double& plain);

  // ---- processing
  // Main thread, while not processing.
  void Activate(double sampleRate, uint32_t maxFrames);
  void Deactivate();
  bool Active() const { return FActive; }
  uint32_t MaxFrames() const { return FMaxFrames; }
  // Audio thread, between Activate and Deactivate. Channel counts 1 or 2 (a
  // single input is the effect's mono path; a missing second output goes to
  // scratch); null or missing inputs are silence. The block is cut at every
  // change's time (changes in the order given; one earlier than the last is
  // applied at once, one at or past the end after the last sample) and into
  // pieces of at most MaxFrames.
  void Process(const float* const* in, uint32_t inChannels, float* const* out, uint32_t outChannels, uint32_t frames,
               const ParamChange* changes, size_t changeCount);
  // Audio thread: clears the effect's signal state (suspend and resume).
  void Reset();
  // Marks the calling thread as the one handing edits to the host right now
  // (process or flush): edits reported meanwhile are not announced.
  class DrainScope {
  public:
    explicit DrainScope(EffectAdapter& a);
    ~DrainScope();

  private:
    EffectAdapter& FA;
  };
  EditQueue& Edits() { return FEdits; }

  // ---- state and programs (main thread)
  std::vector<uint8_t> SaveState();
  // False (the effect unchanged) for a blob that is not a whole state of this
  // effect, or that the effect refuses.
  bool LoadState(const uint8_t* bytes, size_t size, std::string& why);
  int32_t ProgramCount() const { return FEffect->numPrograms; }
  int32_t Program();
  std::string ProgramName(int32_t index);
  bool SetProgram(int32_t index);
  // A .fxp or .fxb file (chunk variant) of this effect; false with a reason.
  bool LoadPresetFile(const std::string& path, std::string& why);

  // ---- editor (main thread)
  bool HasEditor() const { return (FEffect->flags & effFlagsHasEditor) != 0; }
  bool EditorSize(int& width, int& height);
  // parent: an X11 window id or an HWND; false when the effect refuses (no
  // display, a second open, a dead parent).
  bool OpenEditor(void* parent);
  void CloseEditor();
  bool EditorOpen() const { return FEditorOpen; }
  void IdleEditor();

private:
  EffectAdapter(Listener* listener, std::string vendor, std::string product);
  static VstIntPtr Callback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);
  VstIntPtr Answer(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);
  void Edit(ParamEdit::Kind what, int32_t index, float value);
  void Run(const float* const* in, float* const* out, uint32_t from, uint32_t to);
  VstIntPtr Dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0);

  Listener* FListener;
  std::string FVendor, FProduct;
  AEffect* FEffect = nullptr;
  std::shared_ptr<Probe> FProbe;
  std::vector<ParamDesc> FParams;
  EditQueue FEdits;
  std::atomic<std::thread::id> FDrainThread{};
  // Edits from this thread are the host's own loads: not reported. Atomic:
  // a program change inside a block marks the audio thread.
  std::atomic<std::thread::id> FQuietThread{};
  bool FActive = false;
  bool FEditorOpen = false;
  double FSampleRate = 44100;
  uint32_t FMaxFrames = 0;
  std::vector<float> FSilence, FScratch;
};

}  // namespace formats
