/*
 * Implements the effect object that the host drives. Programs live in FBank as preset objects:
 * Snapshot copies the live parameters into one, Apply pushes one back into the parameters, and
 * setProgram snapshots the outgoing slot before applying the new one. Chunks are written into a
 * ring of four buffers per kind. Loading tries the current format first and then the older
 * fixed-size layout described by OnGetLegacyParams. The user default program sits in the registry
 * in 4096-byte pieces. Each process call builds a fresh process record and picks a handler by
 * channel counts.
 */
#include "host/VSTEffectBase.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

#include "classlib/Dialogs.h"
#include "host/HostLimits.h"
#include "host/RegUtils.h"
#include "host/VSTEditorBase.h"
#include "host/VSTWrapper.h"

bool HostIsSteinberg = false;

namespace {

// Old chunks and default programs larger than this are refused outright (a
// hostile registry or host cannot make us allocate without bound).
constexpr int32_t kMaxStoredProgram = 16 * 1024 * 1024;
// Largest piece stored as one registry value. A 10000-byte program gives pieces 0, 1 and 2 of
// 4096, 4096 and 1808 bytes.
constexpr uint32_t kRegistryPiece = 4096;

// The default program is stored in pieces of at most kRegistryPiece bytes,
// as the values "DefaultPreset0", "DefaultPreset1", ...: calls
// piece(name, offset, length) for each piece of a size-byte program in order,
// and stops (returning false) at the first piece that returns false.
template <class F>
bool forEachRegistryPiece(uint32_t size, F piece) {
  // A size of zero calls piece never and returns true.
  for (uint32_t n = 0, off = 0; off < size; ++n, off += kRegistryPiece)
    if (!piece("DefaultPreset" + std::to_string(n), off, std::min(kRegistryPiece, size - off))) return false;
  return true;
}

}  // namespace

// The base class is sized from the parameter host's program count and parameter count. FDataModule
// owns the module from here on.
TVSTEffectBase::TVSTEffectBase(audioMasterCallback master, TVSTParameterHost* paramHost, TComponent*& dataModule)
    : AudioEffectX(master, paramHost->ProgramCount(), paramHost->Parameters().Count()),
      FParamHost(paramHost),
      FDataModule(dataModule) {
  // The caller's reference is cleared before anything can throw, so only FDataModule frees the
  // module, including on the failure path below.
  dataModule = nullptr;
  try {
    Construct();
  } catch (...) {
    // The destructor will not run: free what is already ours, then report.
    ReleaseOwned();
    // ReleaseOwned has already freed the editor, the bank and the module, so the rethrown
    // constructor failure leaks nothing this object took.
    throw;
  }
}

void TVSTEffectBase::Construct() {
  TVSTParameterHost& h = *FParamHost;

  // Value changes requested by the editor go through setParameterAutomated with the parameter's
  // index.
  h.OnRequestValue = [this](TVSTParameter* p, float v) { setParameterAutomated(p->Index(), v); };
  // The editor's begin and end of a drag become beginEdit and endEdit for the host.
  h.OnEditGesture = [this](TVSTParameter* p, bool begin) {
    if (begin)
      beginEdit(p->Index());
    else
      endEdit(p->Index());
  };
  // The compare buttons, reached through the parameter host.
  h.OnCompareCopy = [this] { CompareCopy(); };
  h.OnCompareExchange = [this] { CompareExchange(); };
  h.OnCompareReset = [this] { CompareReset(); };
  h.OnPresetMenuFill = TGenPopupEvent::Bind(this, &TVSTEffectBase::PresetMenuFill);
  h.OnPresetMenuCommand = TGenPopupCommandEvent::Bind(this, &TVSTEffectBase::PresetMenuCommand);

  // With no current program, CurrentSlot gives null, so neither setChunk nor the setProgram(0)
  // below snapshots live values over a slot before any program was applied.
  curProgram = -1;
  // In 2.3 mode the channel counts are widened to their maxima before they are reported to the
  // host.
  if (VST23Mode()) {
    if (h.MaxInChannelCount > 0) h.SetInChannelCount(h.MaxInChannelCount);
    if (h.MaxOutChannelCount > 0) h.SetOutChannelCount(h.MaxOutChannelCount);
  }
  setNumInputs(h.InChannelCount());
  setNumOutputs(h.OutChannelCount());
  canMono(h.CanMono);
  canProcessReplacing(h.CanProcessReplacing);
  programsAreChunks(true);

  // The id is padded with 'x' to four characters, and any characters past the fourth are ignored.
  // The four are packed first-character-highest, so "AB" becomes "ABxx", that is 0x41427878.
  std::string id = h.UniqueId;
  while (id.size() < 4) id += 'x';
  setUniqueID(static_cast<VstInt32>((static_cast<uint32_t>(static_cast<unsigned char>(id[0])) << 24) |
                                    (static_cast<uint32_t>(static_cast<unsigned char>(id[1])) << 16) |
                                    (static_cast<uint32_t>(static_cast<unsigned char>(id[2])) << 8) |
                                    static_cast<uint32_t>(static_cast<unsigned char>(id[3]))));

  // The editor is owned through the base's editor pointer and deleted in ReleaseOwned.
  if (h.HasEditor) setEditor(new TVSTEditorBase(this, FParamHost));

  // Every declared channel starts connected. resume refreshes these flags in 2.3 mode.
  for (int i = 0; i < h.InChannelCount(); ++i) h.InputConnected[i] = true;
  for (int i = 0; i < h.OutChannelCount(); ++i) h.OutputConnected[i] = true;

  // The older layout: each program holds one 4-byte single per parameter (or per chunk parameter
  // when that count is nonzero) plus chunkSize own bytes. Each bank holds the programs followed by
  // 41-byte names.
  if (h.OnGetLegacyParams.Bound()) {
    int32_t programs = 0, chunkParams = 0, params = 0, chunkSize = 0;
    h.OnGetLegacyParams(programs, chunkParams, params, chunkSize);
    FOldProgramCount = programs;
    FOldChunkParameterCount = chunkParams;
    FOldParameterCount = params;
    // For example, chunkParams 0, params 10 and chunkSize 8 give 8 + 40 = 48 bytes per program.
    FOldProgramSize = chunkSize + 4 * (chunkParams != 0 ? chunkParams : params);
    // Continuing the example, 16 programs give 16 × (48 + 41) = 1424 bytes.
    FOldBankSize = programs * (FOldProgramSize + 41);
  }

  // The initial bank: the built-in one, or fresh defaults.
  bool bankLoaded = false;
  // The built-in bank goes through setChunk, so it may use either format. Without a size event the
  // older bank size is assumed.
  if (h.OnGetDefaultBank.Bound()) {
    const void* bank = h.OnGetDefaultBank();
    if (bank) {
      VstInt32 size = h.OnGetDefaultBankSize.Bound() ? h.OnGetDefaultBankSize() : FOldBankSize;
      bankLoaded = setChunk(const_cast<void*>(bank), size, false) != 0;
    }
  }
  // Slot 0 is skipped here because the step below fills it.
  if (!bankLoaded) {
    FBank.Clear();
    for (int i = 0; i < h.ProgramCount(); ++i) FBank.Add(nullptr, true)->Name = h.DefaultProgramName;
    for (int i = 1; i < h.ProgramCount(); ++i) InitDefaults(*FBank.Program(i));
  }
  // Program 0, also in a loaded bank, is replaced by the stored user default program, or failing
  // that by the defaults.
  if (TPresetObject* p0 = FBank.Program(0)) {
    if (!LoadDefaultProgram(*p0)) InitDefaults(*p0);
  }

  // Since FInitialised is still false, Apply sets values directly rather than requesting them.
  setProgram(0);
  TVSTParameters& params = h.Parameters();
  // The declared defaults are kept as factory defaults. Program 0's values then become each
  // parameter's default.
  for (int i = 0; i < params.Count(); ++i) params.Items(i)->FactoryDefValue = params.Items(i)->DefValue();
  for (int i = 0; i < params.Count(); ++i) params.Items(i)->SetDefValue(params.Items(i)->CurValue());
  // The compare copy starts equal to program 0.
  CompareCopy();
  setInitialDelay(h.DoDelayGet());

  // The buffer is zeroed so a host that writes nothing leaves an empty string.
  char vendor[kHostVendorCapacity] = {};
  if (getHostVendorString(vendor)) {
    vendor[kHostVendorCapacity - 1] = 0;  // a host that forgot the zero
    FHostVendor = vendor;
  }
  if (FHostVendor == "Steinberg") HostIsSteinberg = true;
  // From now on Apply requests values through RequestNormalized instead of setting them.
  FInitialised = true;
}

TVSTEffectBase::~TVSTEffectBase() { ReleaseOwned(); }

// The editor goes first, because its destructor reports the close to the parameter host while the
// programs still exist.
void TVSTEffectBase::ReleaseOwned() {
  delete editor;
  editor = nullptr;
  for (uint8_t*& b : FProgramChunks) {
    FreeChunk(b);
    b = nullptr;
  }
  for (uint8_t*& b : FBankChunks) {
    FreeChunk(b);
    b = nullptr;
  }
  FCompare.reset();
  FBank.Clear();
  FDataModule.reset();
}

// ---------------------------------------------------------------------------
// Programs

void TVSTEffectBase::Snapshot(TPresetObject& p) {
  // Each parameter's normalized value is stored under its name at index 0. OnGetPreset may then
  // add the plug-in's own data.
  p.Clear();
  TVSTParameters& params = FParamHost->Parameters();
  for (int i = 0; i < params.Count(); ++i) p.SetSingle(params.Items(i)->Name(), 0, params.Items(i)->NormalizedValue());
  FParamHost->OnGetPreset(&p);
}

// Same layout as Snapshot, filled with normalized defaults, and completed by OnGetDefaultPreset.
void TVSTEffectBase::InitDefaults(TPresetObject& p) {
  p.Clear();
  TVSTParameters& params = FParamHost->Parameters();
  for (int i = 0; i < params.Count(); ++i)
    p.SetSingle(params.Items(i)->Name(), 0, static_cast<float>(params.Items(i)->NormalizedDefault()));
  FParamHost->OnGetDefaultPreset(&p);
}

// The plug-in's own data is applied before the parameters. A parameter missing from the preset
// falls back to its normalized default.
void TVSTEffectBase::Apply(TPresetObject& p) {
  FParamHost->OnSetPreset(&p);
  TVSTParameters& params = FParamHost->Parameters();
  for (int i = 0; i < params.Count(); ++i) {
    TVSTParameter* par = params.Items(i);
    float v = p.GetSingle(par->Name(), 0, static_cast<float>(par->NormalizedDefault()));
    if (FInitialised)
      par->RequestNormalized(v);
    else
      par->SetNormalized(v);
  }
}

TPresetObject* TVSTEffectBase::CurrentSlot() { return curProgram < 0 ? nullptr : FBank.Program(curProgram); }

// The program number is clamped, so with 16 programs 20 becomes 15 and −3 becomes 0. With zero
// programs the clamp leaves −1 and no slot is current.
void TVSTEffectBase::setProgram(VstInt32 program) {
  TSyncLock lock(FProgramLock);
  if (program < 0) program = 0;
  if (program >= numPrograms) program = numPrograms - 1;
  // The outgoing slot takes the live values first, so edits made to it survive the switch.
  if (TPresetObject* slot = CurrentSlot()) Snapshot(*slot);
  curProgram = program;
  if (TPresetObject* p = FBank.Program(program)) Apply(*p);
}

void TVSTEffectBase::setProgramName(char* name) {
  // A name that is not terminated is cut at 4096 characters.
  if (!name) return;
  TSyncLock lock(FProgramLock);
  if (curProgram >= 0 && curProgram < FBank.ProgramCount())
    FBank.Root()->Child(curProgram)->Name = std::string(name, strnlen(name, 4096));
}

void TVSTEffectBase::getProgramName(char* name) {
  TSyncLock lock(FProgramLock);
  std::string n;
  if (curProgram >= 0 && curProgram < FBank.ProgramCount()) n = FBank.Root()->Child(curProgram)->Name;
  CopyText(name, kProgramNameCapacity, n);
}

bool TVSTEffectBase::getProgramNameIndexed(VstInt32 category, VstInt32 index, char* text) {
  // Only category −1 or 0 is answered. An index inside numPrograms but past the bank gives an
  // empty name and still succeeds.
  if ((category != -1 && category != 0) || index < 0 || index >= numPrograms) return false;
  TSyncLock lock(FProgramLock);
  std::string n = index < FBank.ProgramCount() ? FBank.Root()->Child(index)->Name : std::string();
  CopyText(text, kProgramNameCapacity, n);
  return true;
}

// ---------------------------------------------------------------------------
// Parameters

void TVSTEffectBase::setParameter(VstInt32 index, float value) {
  // Host writes outside the parameter range are ignored.
  if (index < 0 || index >= FParamHost->Parameters().Count()) return;
  FParamHost->Parameters().Items(index)->SetNormalized(value);
}

float TVSTEffectBase::getParameter(VstInt32 index) {
  if (index < 0 || index >= FParamHost->Parameters().Count()) return 0.0f;
  return FParamHost->Parameters().Items(index)->NormalizedValue();
}

void TVSTEffectBase::getParameterLabel(VstInt32 index, char* label) {
  bool ok = index >= 0 && index < FParamHost->Parameters().Count();
  CopyText(label, kParamTextCapacity, ok ? FParamHost->Parameters().Items(index)->DisplayLabel : std::string());
}

void TVSTEffectBase::getParameterDisplay(VstInt32 index, char* text) {
  bool ok = index >= 0 && index < FParamHost->Parameters().Count();
  CopyText(text, kParamTextCapacity, ok ? FParamHost->Parameters().Items(index)->ValueText() : std::string());
}

void TVSTEffectBase::getParameterName(VstInt32 index, char* text) {
  bool ok = index >= 0 && index < FParamHost->Parameters().Count();
  CopyText(text, kParamTextCapacity, ok ? FParamHost->Parameters().Items(index)->Name() : std::string());
}

// ---------------------------------------------------------------------------
// Chunks

VstInt32 TVSTEffectBase::getChunk(void** data, bool isPreset) {
  // The live values are snapshotted first, so a preset or bank chunk reflects what the host hears
  // now.
  TSyncLock lock(FProgramLock);
  if (TPresetObject* slot = CurrentSlot()) Snapshot(*slot);
  uint8_t** buffers = isPreset ? FProgramChunks : FBankChunks;
  int& index = isPreset ? FProgramChunkIndex : FBankChunkIndex;
  // The index steps 0→3→2→1→0. A buffer handed to the host stays valid until three more chunks of
  // the same kind have been requested.
  index = index == 0 ? 3 : index - 1;
  FreeChunk(buffers[index]);
  buffers[index] = nullptr;
  uint32_t length = 0;
  if (isPreset) {
    TPresetObject* slot = CurrentSlot();
    // With no current slot, the chunk of an empty preset is returned.
    TPresetObject empty;
    buffers[index] = (slot ? *slot : empty).WriteChunk(length);
  } else {
    buffers[index] = FBank.WriteChunk(length);
  }
  if (data) *data = buffers[index];
  return static_cast<VstInt32>(length);
}

bool TVSTEffectBase::LoadOldProgram(const uint8_t* data, VstInt32 size) {
  // Only a block of exactly the older program size is accepted.
  if (FOldProgramSize <= 0 || size != FOldProgramSize) return false;
  TVSTParameters& params = FParamHost->Parameters();
  // The values are an array of singles, followed by the plug-in's own bytes.
  std::vector<float> values(
      static_cast<size_t>(FOldChunkParameterCount != 0 ? FOldChunkParameterCount : FOldParameterCount));
  // The singles are copied out because the host's bytes need not be aligned for float.
  if (!values.empty()) std::memcpy(values.data(), data, values.size() * sizeof(float));
  const uint8_t* own = data + values.size() * sizeof(float);
  FParamHost->OnSetChunkAlt(own, values.data());
  int n = FOldChunkParameterCount;
  // For example, chunk parameters 4 of 10 set parameters 0–3. Chunk parameters 12 of 10 give n =
  // 10, and parameters from n on get their defaults.
  if (n == 0 || n >= FOldParameterCount) n = FOldParameterCount;
  if (n > static_cast<int>(values.size())) n = static_cast<int>(values.size());
  for (int i = 0; i < params.Count(); ++i) {
    TVSTParameter* p = params.Items(i);
    if (i < n)
      p->SetNormalized(values[static_cast<size_t>(i)]);
    else
      p->SetCurValue(p->DefValue());
  }
  // The loaded values go into the current slot.
  if (TPresetObject* slot = CurrentSlot()) Snapshot(*slot);
  return true;
}

bool TVSTEffectBase::LoadOldBank(const uint8_t* data, VstInt32 size) {
  if (FOldBankSize <= 0 || size != FOldBankSize || FOldProgramCount <= 0) return false;
  FBank.Clear();
  // The 41-byte names follow all the programs.
  const uint8_t* names = data + static_cast<size_t>(FOldProgramCount) * static_cast<size_t>(FOldProgramSize);
  // Every program the block holds is read (the last one included).
  for (int i = 0; i < FOldProgramCount; ++i) {
    TBankObjectItem* item = FBank.Add(nullptr, true);
    const char* name = reinterpret_cast<const char*>(names + static_cast<size_t>(i) * 41);
    item->Name = std::string(name, strnlen(name, 41));
    // curProgram is pointed at slot i so LoadOldProgram's snapshot fills that slot. The live
    // parameters end at the last program's values until setChunk applies the current slot.
    VstInt32 saved = curProgram;
    curProgram = i;  // the snapshot of the old program goes into the new slot
    LoadOldProgram(data + static_cast<size_t>(i) * static_cast<size_t>(FOldProgramSize), FOldProgramSize);
    curProgram = saved;
  }
  return true;
}

// A bank holding fewer programs than declared is padded with default programs under the default
// name.
void TVSTEffectBase::FillBankToProgramCount() {
  while (FBank.ProgramCount() < FParamHost->ProgramCount()) {
    TBankObjectItem* item = FBank.Add(nullptr, true);
    item->Name = FParamHost->DefaultProgramName;
    InitDefaults(*item->Program());
  }
}

VstInt32 TVSTEffectBase::setChunk(void* data, VstInt32 byteSize, bool isPreset) {
  // Null data or a non-positive size is refused before any lock is taken.
  if (!data || byteSize <= 0) return 0;
  TSyncLock lock(FProgramLock);
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  if (isPreset) {
    TPresetObject* slot = CurrentSlot();
    bool ok = slot && slot->ReadChunk(bytes, static_cast<size_t>(byteSize));
    if (!ok) ok = LoadOldProgram(bytes, byteSize);
    if (!ok) return 0;
  } else {
    bool ok = FBank.ReadChunk(bytes, static_cast<size_t>(byteSize));
    if (!ok) ok = LoadOldBank(bytes, byteSize);
    if (!ok) return 0;
    FillBankToProgramCount();
  }
  // The live parameters follow whatever slot is current after the load.
  if (TPresetObject* slot = CurrentSlot()) Apply(*slot);
  return 1;
}

// ---------------------------------------------------------------------------
// Compare copy

void TVSTEffectBase::CompareCopy() {
  TSyncLock lock(FProgramLock);
  if (!FCompare) FCompare = std::make_unique<TPresetObject>();
  FCompare->Clear();
  Snapshot(*FCompare);
}

// The live values and the stored copy swap places. With no stored copy yet, the first exchange
// only stores the live values.
void TVSTEffectBase::CompareExchange() {
  TSyncLock lock(FProgramLock);
  auto live = std::make_unique<TPresetObject>();
  Snapshot(*live);
  if (FCompare) Apply(*FCompare);
  FCompare = std::move(live);
}

// The current slot is reloaded from the user default or the defaults and applied. The parameters'
// defaults then become those values.
void TVSTEffectBase::CompareReset() {
  TSyncLock lock(FProgramLock);
  TPresetObject* slot = CurrentSlot();
  if (!slot) return;
  if (!LoadDefaultProgram(*slot)) InitDefaults(*slot);
  Apply(*slot);
  TVSTParameters& params = FParamHost->Parameters();
  for (int i = 0; i < params.Count(); ++i) params.Items(i)->SetDefValue(params.Items(i)->CurValue());
}

// ---------------------------------------------------------------------------
// The user default program in the registry

std::string TVSTEffectBase::RegistryKey() const { return RegistryRoot + FParamHost->ProductName; }

void TVSTEffectBase::StoreDefaultProgram() {
  {
    TSyncLock lock(FProgramLock);
    void* data = nullptr;
    // getChunk also refreshes the current slot from the live values, so the stored program is what
    // the user hears.
    VstInt32 size = getChunk(&data, true);
    const std::string key = RegistryKey(), u = FParamHost->UniqueId;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // Piece names carry the unique id as prefix. A 5000-byte program writes 4096 and 904 bytes,
    // with the length "5000" stored as text.
    forEachRegistryPiece(static_cast<uint32_t>(size), [&](const std::string& name, uint32_t off, uint32_t length) {
      RegWriteBinary(key, u + name, bytes + off, length);
      return true;
    });
    RegWriteString(key, u + "DefaultPresetLen", std::to_string(size));
  }
  // The dialog comes after the lock is released, so the program lock is not held while it is
  // shown.
  MessageDlg(
      "Current program has been stored as a default program.\r\rEach newly created instance of this plug-in will "
      "use it as its initial program.",
      "Default preset", platform::MB_ICON_WARNING);
}

bool TVSTEffectBase::LoadDefaultProgram(TPresetObject& program) {
  const std::string u = FParamHost->UniqueId;
  // One open key for the lengths and every piece: the settings are read once
  // per load, however many pieces there are.
  TRegKeyReader reg(RegistryKey());
  if (!reg.Opened()) return false;
  int size = reg.ReadInteger(u + "DefaultPresetLen", FOldProgramSize);
  // A missing own length reads back as the older program size. That value, or zero, falls back to
  // the shared length.
  if (size == 0 || size == FOldProgramSize) size = reg.ReadInteger("DefaultPresetLen", FOldProgramSize);
  // A length no program may have is refused before any piece is read.
  if (size <= 0 || size > kMaxStoredProgram) return false;
  // The bytes grow with the pieces found: a length naming pieces that are
  // not there allocates no more than was found.
  std::vector<uint8_t> bytes;
  // Each piece under the plug-in's own name, else under the older shared one.
  const bool read =
      forEachRegistryPiece(static_cast<uint32_t>(size), [&](const std::string& name, uint32_t off, uint32_t length) {
        // The buffer grows per piece before the read, so a failing piece stops growth at what was
        // already found.
        bytes.resize(static_cast<size_t>(off) + length);
        return reg.ReadBinary(u + name, bytes.data() + off, length) || reg.ReadBinary(name, bytes.data() + off, length);
      });
  if (!read) return false;
  if (program.ReadChunk(bytes.data(), bytes.size())) return true;
  // An old-format default program sets the live parameters; keep its snapshot.
  if (size != FOldProgramSize) return false;
  TSyncLock lock(FProgramLock);
  // LoadOldProgram changes the live parameters, so the result is snapshotted into program.
  if (!LoadOldProgram(bytes.data(), size)) return false;
  Snapshot(program);
  return true;
}

void TVSTEffectBase::ResetDefaultProgram() {
  const std::string key = RegistryKey(), u = FParamHost->UniqueId;
  // −1 marks a missing own length, which then falls back to the shared length and finally to the
  // older program size.
  int size = RegReadInteger(key, u + "DefaultPresetLen", -1);
  if (size == -1) size = RegReadInteger(key, "DefaultPresetLen", FOldProgramSize);
  if (size > kMaxStoredProgram) size = kMaxStoredProgram;
  // Each piece is removed under both the prefixed and the shared name. A length of zero or less
  // removes nothing.
  forEachRegistryPiece(size > 0 ? static_cast<uint32_t>(size) : 0, [&](const std::string& name, uint32_t, uint32_t) {
    RegRemoveValue(key, u + name);
    RegRemoveValue(key, name);
    return true;
  });
  MessageDlg("Default preset has been reset to its original state.", "Default preset", platform::MB_ICON_WARNING);
}

// ---------------------------------------------------------------------------
// Processing side

void TVSTEffectBase::setSampleRate(float rate) {
  // A rate that is not a positive finite number of samples per second is
  // ignored: nothing downstream can work with it.
  if (!(rate >= 1.0f && rate <= 1.0e7f)) return;
  // The process lock keeps the rate from changing during a process call.
  TSyncLock lock(FProcessLock);
  sampleRate = rate;
  // The rate is rounded to whole samples per second, so 44100.4 becomes 44100.
  FParamHost->SetSampleRate(static_cast<int32_t>(std::nearbyint(rate)));
}

void TVSTEffectBase::setBlockSize(VstInt32 size) {
  TSyncLock lock(FProcessLock);
  blockSize = size;
  FParamHost->SetBlockSize(size);
}

void TVSTEffectBase::suspend() {
  TSyncLock lock(FProcessLock);
  // Clearing happens under the process lock, so it never overlaps a process call.
  FParamHost->DoClear();
}

void TVSTEffectBase::resume() {
  TSyncLock lock(FProcessLock);
  // The delay is reported again on each resume, since the plug-in may now give a different value.
  setInitialDelay(FParamHost->DoDelayGet());
  if (VST23Mode()) {
    // In 2.3 mode the host is asked afresh which channels are connected.
    for (int i = 0; i < FParamHost->InChannelCount(); ++i) FParamHost->InputConnected[i] = isInputConnected(i);
    for (int i = 0; i < FParamHost->OutChannelCount(); ++i) FParamHost->OutputConnected[i] = isOutputConnected(i);
  }
  if (FParamHost->IsMIDI) wantEvents(1);
}

VstInt32 TVSTEffectBase::processEvents(VstEvents* events) {
  TSyncLock lock(FProcessLock);
  FParamHost->DoProcessEvents(events);
  return 1;
}

void TVSTEffectBase::inputConnected(VstInt32 index, bool state) {
  // Indices outside kMaxChannels are ignored.
  if (index >= 0 && index < kMaxChannels) FParamHost->InputConnected[index] = state;
}

void TVSTEffectBase::outputConnected(VstInt32 index, bool state) {
  if (index >= 0 && index < kMaxChannels) FParamHost->OutputConnected[index] = state;
}

void TVSTEffectBase::BuildProcessRecord(TVSTProcessRecord& r, float** inputs, float** outputs, VstInt32 frames,
                                        bool replacing) {
  // Zeroing leaves every channel past the counts null and unconnected.
  std::memset(&r, 0, sizeof r);
  // Replacing is −1 for processReplacing and 0 for process.
  r.Replacing = replacing ? -1 : 0;
  // A negative count (a broken host) is no frames: handlers never see one.
  r.SampleFrames = frames < 0 ? 0 : frames;
  r.InCount = FParamHost->InChannelCount();
  r.OutCount = FParamHost->OutChannelCount();
  // The parameter model's connection flags fill the record's one for one.
  static_assert(std::extent_v<decltype(TVSTProcessRecord::InConnected)> ==
                std::extent_v<decltype(TVSTParameterHost::InputConnected)>);
  static_assert(std::extent_v<decltype(TVSTProcessRecord::OutConnected)> ==
                std::extent_v<decltype(TVSTParameterHost::OutputConnected)>);
  // Channels past the counts stay null and unconnected from the fill above;
  // a channel the host gave no buffer for counts as unconnected.
  for (int i = 0; i < r.InCount; ++i) {
    r.Inputs[i] = inputs ? inputs[i] : nullptr;
    r.InConnected[i] = (r.Inputs[i] && FParamHost->InputConnected[i]) ? 1 : 0;
  }
  for (int i = 0; i < r.OutCount; ++i) {
    r.Outputs[i] = outputs ? outputs[i] : nullptr;
    r.OutConnected[i] = (r.Outputs[i] && FParamHost->OutputConnected[i]) ? 1 : 0;
  }
  // A second input sharing the first one's buffer, both null included, counts as unconnected.
  if (r.Inputs[1] == r.Inputs[0]) r.InConnected[1] = 0;
}

// 1→1 uses M2M, 1→2 uses S2Sm, and 1 to any other count gets no handler, so nothing runs. 2→2 uses
// S2S only when a distinct second input exists, else S2Sm. Every other layout uses OnProcessAny.
static const TVSTOnProcess* ChooseHandler(TVSTParameterHost& h, const TVSTProcessRecord& r) {
  int in = h.InChannelCount(), out = h.OutChannelCount();
  if (in == 1 && out == 1) return &h.OnProcessM2M;
  if (in == 1 && out == 2) return &h.OnProcessS2Sm;
  if (in == 1) return nullptr;
  if (in == 2 && out == 2) return (r.Inputs[1] && r.Inputs[1] != r.Inputs[0]) ? &h.OnProcessS2S : &h.OnProcessS2Sm;
  return &h.OnProcessAny;
}

// Same path as processReplacing, but with Replacing 0 in the record.
void TVSTEffectBase::process(float** inputs, float** outputs, VstInt32 sampleFrames) {
  TSyncLock lock(FProcessLock);
  TVSTProcessRecord r;
  BuildProcessRecord(r, inputs, outputs, sampleFrames, false);
  if (const TVSTOnProcess* handler = ChooseHandler(*FParamHost, r)) FParamHost->DoProcess(*handler, &r);
}

void TVSTEffectBase::processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) {
  TSyncLock lock(FProcessLock);
  TVSTProcessRecord r;
  BuildProcessRecord(r, inputs, outputs, sampleFrames, true);
  if (const TVSTOnProcess* handler = ChooseHandler(*FParamHost, r)) FParamHost->DoProcess(*handler, &r);
}

// ---------------------------------------------------------------------------
// Identity

bool TVSTEffectBase::getVendorString(char* text) {
  CopyText(text, kVendorTextCapacity, MakerName);
  return true;
}

bool TVSTEffectBase::getProductString(char* text) {
  // An empty plug-in name falls back to the product name.
  CopyText(text, kVendorTextCapacity,
           FParamHost->PluginName.empty() ? FParamHost->ProductName : FParamHost->PluginName);
  return true;
}

VstInt32 TVSTEffectBase::getVendorVersion() { return FParamHost->DoGetVersion(); }

VstIntPtr TVSTEffectBase::vendorSpecific(VstInt32 index, VstIntPtr value, void*, float opt) {
  // The wheel message: a positive opt is one step up. It is answered with 1 even when no editor
  // exists.
  if (index == FourCC("stCA") && value == FourCC("Whee")) {
    if (auto* ed = dynamic_cast<TVSTEditorBase*>(editor)) ed->WheelStep(opt > 0.0f);
    return 1;
  }
  return 0;
}

// Only "receiveVstTimeInfo" is claimed. Null or any other text answers 0.
VstInt32 TVSTEffectBase::canDo(char* text) { return text && std::strcmp(text, "receiveVstTimeInfo") == 0 ? 1 : 0; }
