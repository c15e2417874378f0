/*
 * Hosts one VST3 audio processor for the render host and the tests, on Windows and Linux. Open
 * loads the module, enters it, picks the first audio-effect class from the factory, creates its
 * component and edit controller, and joins the two when they are separate objects. Parameters are
 * shown as plain values: 0 to stepCount for stepped ones, 0 to 1 otherwise. SetParam and Process
 * turn those into normalized points that each block hands over as short-lived parameter-change
 * objects. Edits, restarts, resizes, timers and host reference counts are recorded on host-owned
 * objects for the tests. Close undoes Open in reverse order, and the destructor calls it before
 * freeing those objects.
 */
#include "hostkit/Vst3Host.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <filesystem>
#include <utility>

#include "platform/DynamicLibrary.h"

namespace hostkit {
namespace {

using namespace vst3;

#if defined(_WIN32)
constexpr const char* kWindowType = kPlatformTypeHWND;
#if defined(_WIN64)
constexpr const char* kBundleArch = "x86_64-win";
#else
constexpr const char* kBundleArch = "x86-win";
#endif
constexpr const char* kBinarySuffix = ".vst3";
#else
constexpr const char* kWindowType = kPlatformTypeX11EmbedWindowID;
constexpr const char* kBundleArch = "x86_64-linux";
constexpr const char* kBinarySuffix = ".so";
#endif

// Stops at the first zero or after `capacity` units; any unit of 256 or more becomes '?'.
std::string FromText16(const char16* s, size_t capacity) {
  std::string out;
  for (size_t i = 0; s && i < capacity && s[i]; ++i) out += s[i] < 256 ? static_cast<char>(s[i]) : '?';
  return out;
}
// Each byte is widened on its own, with no UTF-8 decoding; at most capacity-1 units are written
// plus a terminator, so capacity must be at least 1.
void ToText16(const std::string& s, char16* to, size_t capacity) {
  const size_t n = std::min(s.size(), capacity - 1);
  for (size_t i = 0; i < n; ++i) to[i] = static_cast<char16>(static_cast<unsigned char>(s[i]));
  to[n] = 0;
}
// Fixed-size SDK fields need not be terminated, so the length is bounded by strnlen.
std::string Bounded(const char* s, size_t capacity) { return std::string(s, strnlen(s, capacity)); }

}  // namespace

// References the plug-in kept or gave back too often on the host's
// short-lived objects (streams, parameter changes).
struct Vst3Plugin::Tally {
  // The references the plug-in still holds on destroyed stream and change objects, summed as each
  // object's count minus the host's own one.
  std::atomic<int> Held{0};
  // Set once any such object's lowest count fell below one.
  std::atomic<bool> Over{false};
  void Take(const HostRefs& r) {
    Held += r.Count() - 1;
    if (r.Lowest() < 1) Over = true;
  }
};

// ---------------------------------------------------------------- host objects

#define KES_HOST_REFCOUNT                                           \
  uint32_t KES_VST3_CALL addRef() override { return Refs.Add(); }   \
  uint32_t KES_VST3_CALL release() override { return Refs.Drop(); } \
  HostRefs Refs;

struct Vst3Plugin::HostApp final : IHostApplication {
  tresult KES_VST3_CALL queryInterface(const TUID want, void** obj) override {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    // Only FUnknown and IHostApplication are answered.
    if (!SameId(want, FUnknown::iid) && !SameId(want, IHostApplication::iid)) return kNoInterface;
    *obj = static_cast<IHostApplication*>(this);
    addRef();
    return kResultOk;
  }
  KES_HOST_REFCOUNT
  tresult KES_VST3_CALL getName(String128 name) override {
    if (!name) return kInvalidArgument;
    // Writes the host name into the caller's 128-unit buffer.
    ToText16("hostkit", name, 128);
    return kResultOk;
  }
  // Declines to create any host-side object.
  tresult KES_VST3_CALL createInstance(TUID, TUID, void** obj) override {
    if (obj) *obj = nullptr;
    return kResultFalse;
  }
};

struct Vst3Plugin::Handler final : IComponentHandler, IUnitHandler {
  tresult KES_VST3_CALL queryInterface(const TUID want, void** obj) override {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    if (SameId(want, FUnknown::iid) || SameId(want, IComponentHandler::iid))
      *obj = static_cast<IComponentHandler*>(this);
    else if (SameId(want, IUnitHandler::iid))
      *obj = static_cast<IUnitHandler*>(this);
    else
      return kNoInterface;
    addRef();
    return kResultOk;
  }
  KES_HOST_REFCOUNT
  tresult KES_VST3_CALL beginEdit(ParamID id) override { return Record({Vst3Edit::Begin, id, 0}); }
  tresult KES_VST3_CALL performEdit(ParamID id, ParamValue v) override { return Record({Vst3Edit::Perform, id, v}); }
  tresult KES_VST3_CALL endEdit(ParamID id) override { return Record({Vst3Edit::End, id, 0}); }
  // Each set bit of `flags` is counted on its own, so flags 0b101 raises both Flags[0] and
  // Flags[2].
  tresult KES_VST3_CALL restartComponent(int32_t flags) override {
    for (int b = 0; b < 32; ++b)
      if (flags & (1 << b)) ++Flags[b];
    return kResultOk;
  }
  tresult KES_VST3_CALL notifyUnitSelection(UnitID) override { return kResultOk; }
  // Only counted; the program names are not re-read here.
  tresult KES_VST3_CALL notifyProgramListChange(ProgramListID, int32_t) override {
    ++ListChanges;
    return kResultOk;
  }
  // The lock lets a controller report edits from another thread while the tests take them.
  tresult Record(const Vst3Edit& e) {
    std::lock_guard<std::mutex> g(Lock);
    Edits.push_back(e);
    return kResultOk;
  }
  std::mutex Lock;
  std::vector<Vst3Edit> Edits;
  std::atomic<int> Flags[32] = {};
  std::atomic<int> ListChanges{0};
};

struct Vst3Plugin::Frame final : IPlugFrame, IRunLoop {
  tresult KES_VST3_CALL queryInterface(const TUID want, void** obj) override {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    // IRunLoop is offered only off Windows, where the X11 view needs the host's loop.
    if (SameId(want, FUnknown::iid) || SameId(want, IPlugFrame::iid)) *obj = static_cast<IPlugFrame*>(this);
#if !defined(_WIN32)
    else if (SameId(want, IRunLoop::iid))
      *obj = static_cast<IRunLoop*>(this);
#endif
    else
      return kNoInterface;
    addRef();
    return kResultOk;
  }
  KES_HOST_REFCOUNT
  tresult KES_VST3_CALL resizeView(IPlugView* view, ViewRect* r) override {
    if (!view || !r) return kInvalidArgument;
    {
      std::lock_guard<std::mutex> g(Lock);
      // Records the asked width and height, then gives the view its new rectangle at once through
      // onSize.
      Resizes.emplace_back(r->right - r->left, r->bottom - r->top);
    }
    return view->onSize(r);
  }
  // The run loop: timers are kept with a reference until unregistered.
  tresult KES_VST3_CALL registerEventHandler(IEventHandler* h, int) override {
    // Event handlers are accepted but not kept.
    return h ? kResultOk : kInvalidArgument;
  }
  tresult KES_VST3_CALL unregisterEventHandler(IEventHandler* h) override { return h ? kResultOk : kInvalidArgument; }
  tresult KES_VST3_CALL registerTimer(ITimerHandler* h, uint64_t) override {
    if (!h) return kInvalidArgument;
    // The reference taken here is dropped in unregisterTimer.
    h->addRef();
    std::lock_guard<std::mutex> g(Lock);
    Timers.push_back(h);
    return kResultOk;
  }
  tresult KES_VST3_CALL unregisterTimer(ITimerHandler* h) override {
    std::unique_lock<std::mutex> g(Lock);
    auto it = std::find(Timers.begin(), Timers.end(), h);
    if (it == Timers.end()) return kInvalidArgument;
    Timers.erase(it);
    g.unlock();
    // Released after the unlock: a release that reaches back into the frame would block on the
    // non-recursive mutex if it were still held.
    h->release();
    return kResultOk;
  }
  std::mutex Lock;
  std::vector<ITimerHandler*> Timers;
  std::vector<std::pair<int, int>> Resizes;
};

// A memory stream; reads hand out at most Piece bytes per call.
struct Vst3Plugin::Stream final : IBStream {
  explicit Stream(Vst3Plugin::Tally& t) : Counts(t) {}
  // The plug-in's leftover references on this stream are added to the tally when it goes out of
  // scope.
  ~Stream() { Counts.Take(Refs); }
  tresult KES_VST3_CALL queryInterface(const TUID want, void** obj) override {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    if (!SameId(want, FUnknown::iid) && !SameId(want, IBStream::iid)) return kNoInterface;
    *obj = static_cast<IBStream*>(this);
    addRef();
    return kResultOk;
  }
  KES_HOST_REFCOUNT
  tresult KES_VST3_CALL read(void* buffer, int32_t n, int32_t* got) override {
    if (got) *got = 0;
    if (!buffer || n < 0) return kInvalidArgument;
    // Takes the smallest of the request, Piece and the bytes left. With 10 bytes and Piece 4,
    // reads of 100 return 4, 4, 2 and then 0, still with kResultOk.
    const size_t k = std::min({static_cast<size_t>(n), Piece, Bytes.size() - std::min(Pos, Bytes.size())});
    if (k) std::memcpy(buffer, Bytes.data() + Pos, k);
    Pos += k;
    if (got) *got = static_cast<int32_t>(k);
    return kResultOk;
  }
  tresult KES_VST3_CALL write(void* buffer, int32_t n, int32_t* wrote) override {
    if (wrote) *wrote = 0;
    if (!buffer || n < 0) return kInvalidArgument;
    // A seek past the end followed by a write fills the gap with zeros.
    if (Pos > Bytes.size()) Bytes.resize(Pos);
    const auto* p = static_cast<const uint8_t*>(buffer);
    // Overwrites the bytes that already exist from Pos on and appends the rest. With 6 bytes, Pos
    // 4 and n 5, two bytes are overwritten, three are added, and both size and Pos become 9.
    const size_t overlap = std::min(Bytes.size() - Pos, static_cast<size_t>(n));
    std::copy(p, p + overlap, Bytes.begin() + static_cast<std::ptrdiff_t>(Pos));
    Bytes.insert(Bytes.end(), p + overlap, p + n);
    Pos += static_cast<size_t>(n);
    if (wrote) *wrote = n;
    return kResultOk;
  }
  tresult KES_VST3_CALL seek(int64_t pos, int32_t mode, int64_t* result) override {
    // A position past the end is allowed; reads there return nothing.
    int64_t base = mode == kIBSeekSet   ? 0
                   : mode == kIBSeekCur ? static_cast<int64_t>(Pos)
                                        : static_cast<int64_t>(Bytes.size());
    if (mode < kIBSeekSet || mode > kIBSeekEnd || base + pos < 0) return kInvalidArgument;
    Pos = static_cast<size_t>(base + pos);
    if (result) *result = static_cast<int64_t>(Pos);
    return kResultOk;
  }
  tresult KES_VST3_CALL tell(int64_t* pos) override {
    if (!pos) return kInvalidArgument;
    *pos = static_cast<int64_t>(Pos);
    return kResultOk;
  }
  Tally& Counts;
  std::vector<uint8_t> Bytes;
  // Piece is unlimited unless LoadStateBytes sets it.
  size_t Pos = 0, Piece = SIZE_MAX;
};

namespace {
// One parameter's points for a block, kept in the order they were added.
struct ValueQueue final : IParamValueQueue {
  tresult KES_VST3_CALL queryInterface(const TUID want, void** obj) override {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    if (!SameId(want, FUnknown::iid) && !SameId(want, IParamValueQueue::iid)) return kNoInterface;
    *obj = static_cast<IParamValueQueue*>(this);
    addRef();
    return kResultOk;
  }
  KES_HOST_REFCOUNT
  ParamID KES_VST3_CALL getParameterId() override { return Id; }
  int32_t KES_VST3_CALL getPointCount() override { return static_cast<int32_t>(Points.size()); }
  tresult KES_VST3_CALL getPoint(int32_t i, int32_t& offset, ParamValue& value) override {
    if (i < 0 || i >= getPointCount()) return kInvalidArgument;
    offset = Points[static_cast<size_t>(i)].first;
    value = Points[static_cast<size_t>(i)].second;
    return kResultOk;
  }
  // Appends without sorting or merging, so the new index is always the old point count.
  tresult KES_VST3_CALL addPoint(int32_t offset, ParamValue value, int32_t& index) override {
    index = static_cast<int32_t>(Points.size());
    Points.emplace_back(offset, value);
    return kResultOk;
  }
  ParamID Id = 0;
  std::vector<std::pair<int32_t, double>> Points;
};
}  // namespace

// The block's changes: one queue per parameter, in the order first seen.
struct Vst3Plugin::Changes final : IParameterChanges {
  // Groups the points by id in the order each id first appears, keeping each id's points in their
  // given order.
  Changes(Vst3Plugin::Tally& t, const std::vector<Vst3Point>& points) : Counts(t) {
    for (const Vst3Point& p : points) {
      auto it = std::find_if(Queues.begin(), Queues.end(), [&](const ValueQueue& q) { return q.Id == p.Id; });
      if (it == Queues.end()) {
        Queues.emplace_back();
        it = Queues.end() - 1;
        it->Id = p.Id;
      }
      it->Points.emplace_back(p.Offset, p.Value);
    }
  }
  ~Changes() {
    // The tally takes both this object's references and those of each of its queues.
    Counts.Take(Refs);
    for (const ValueQueue& q : Queues) Counts.Take(q.Refs);
  }
  tresult KES_VST3_CALL queryInterface(const TUID want, void** obj) override {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    if (!SameId(want, FUnknown::iid) && !SameId(want, IParameterChanges::iid)) return kNoInterface;
    *obj = static_cast<IParameterChanges*>(this);
    addRef();
    return kResultOk;
  }
  KES_HOST_REFCOUNT
  int32_t KES_VST3_CALL getParameterCount() override { return static_cast<int32_t>(Queues.size()); }
  IParamValueQueue* KES_VST3_CALL getParameterData(int32_t i) override {
    return i >= 0 && i < getParameterCount() ? &Queues[static_cast<size_t>(i)] : nullptr;
  }
  // Returns the existing queue for an id, so a plug-in writing twice to the same id gets one
  // queue.
  IParamValueQueue* KES_VST3_CALL addParameterData(const ParamID& id, int32_t& index) override {
    for (size_t i = 0; i < Queues.size(); ++i) {
      if (Queues[i].Id == id) {
        index = static_cast<int32_t>(i);
        return &Queues[i];
      }
    }
    index = static_cast<int32_t>(Queues.size());
    Queues.emplace_back();
    Queues.back().Id = id;
    return &Queues.back();
  }
  Tally& Counts;
  std::deque<ValueQueue> Queues;  // grows without moving the queues handed out
};

// ---------------------------------------------------------------- loading

Vst3Plugin::Vst3Plugin() : FTally(new Tally), FApp(new HostApp), FHandler(new Handler), FFrame(new Frame) {}

// Close runs first because the plug-in may still call the app, handler or frame while it is
// terminated and released; those objects are deleted only afterwards.
Vst3Plugin::~Vst3Plugin() {
  Close();
  delete FFrame;
  delete FHandler;
  delete FApp;
  delete FTally;
}

// Trailing slashes are dropped first, keeping at least one character, so "Foo.vst3/" counts and
// ".vst3" alone does not.
bool IsVst3Path(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && (p.back() == '/' || p.back() == '\\')) p.pop_back();
  return p.size() > 5 && p.compare(p.size() - 5, 5, ".vst3") == 0;
}

// A folder is taken as a bundle and mapped to its binary for this platform; any other path is
// returned unchanged. "/p/Foo.vst3/" has an empty filename, so the parent's name gives the stem
// "Foo", and the result on Linux is "/p/Foo.vst3/Contents/x86_64-linux/Foo.so".
std::string Vst3Plugin::BinaryPath(const std::string& bundle) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path p(bundle);
  if (!fs::is_directory(p, ec)) return bundle;
  fs::path base = p.filename();
  if (base.empty()) base = p.parent_path().filename();
  const std::string stem = base.stem().string();
  return (p / "Contents" / kBundleArch / (stem + kBinarySuffix)).string();
}

bool Vst3Plugin::Open(const std::string& path) {
  // Reusing the object releases whatever an earlier Open left, including a partial Open that
  // failed.
  Close();
  const std::string binary = BinaryPath(path);
  std::string why;
  FLibrary = platform::LoadSharedLibrary(binary, why);
  if (!FLibrary) {
    FError = "cannot load " + binary + ": " + why;
    return false;
  }
#if defined(_WIN32)
  // InitDll is optional on Windows; only a present one that fails stops the load.
  auto enter = reinterpret_cast<InitModuleProc>(platform::FindLibrarySymbol(FLibrary, "InitDll"));
  if (enter && !enter()) {
    FError = path + ": InitDll failed";
    return false;
  }
#else
  // On Linux ModuleEntry is required and is given the library handle.
  auto enter = reinterpret_cast<ModuleEntryProc>(platform::FindLibrarySymbol(FLibrary, "ModuleEntry"));
  if (!enter) {
    FError = path + " has no ModuleEntry";
    return false;
  }
  if (!enter(FLibrary)) {
    FError = path + ": ModuleEntry failed";
    return false;
  }
#endif
  // Marks the entry so Close calls the exit function only for a module that was entered.
  FEntered = true;
  auto getFactory = reinterpret_cast<GetFactoryProc>(platform::FindLibrarySymbol(FLibrary, "GetPluginFactory"));
  if (!getFactory || !(FFactory = getFactory())) {
    FError = path + " has no VST3 factory (GetPluginFactory)";
    return false;
  }
  IPluginFactory3* f3 = nullptr;
  // Only a version-3 factory is given the host context.
  if (FFactory->queryInterface(IPluginFactory3::iid, reinterpret_cast<void**>(&f3)) == kResultOk && f3) {
    f3->setHostContext(FApp);
    f3->release();
  }
  IPluginFactory2* f2 = nullptr;
  FFactory->queryInterface(IPluginFactory2::iid, reinterpret_cast<void**>(&f2));
  bool found = false;
  for (int32_t i = 0; i < FFactory->countClasses() && !found; ++i) {
    PClassInfo info{};
    // The first class whose category is exactly kVstAudioEffectClass is taken; the others are
    // skipped.
    if (FFactory->getClassInfo(i, &info) != kResultOk || Bounded(info.category, 32) != kVstAudioEffectClass) continue;
    found = true;
    // Zeroed first, so vendor and version stay empty when only the basic class info is known.
    std::memset(&FClass, 0, sizeof FClass);
    if (!f2 || f2->getClassInfo2(i, &FClass) != kResultOk) {
      std::memcpy(FClass.cid, info.cid, 16);
      std::memcpy(FClass.name, info.name, sizeof info.name);
      std::memcpy(FClass.category, info.category, sizeof info.category);
    }
  }
  if (f2) f2->release();
  if (!found) {
    FError = path + " offers no audio processor class";
    return false;
  }
  if (FFactory->createInstance(FClass.cid, IComponent::iid, reinterpret_cast<void**>(&FComponent)) != kResultOk ||
      !FComponent) {
    FComponent = nullptr;
    FError = path + ": the factory made no component";
    return false;
  }
  if (FComponent->initialize(FApp) != kResultOk) {
    FComponent->release();
    FComponent = nullptr;
    FError = path + ": the component's initialize failed";
    return false;
  }
  // The processor is the component's own IAudioProcessor; without one, Open fails below.
  FComponent->queryInterface(IAudioProcessor::iid, reinterpret_cast<void**>(&FProcessor));
  // A controller that is part of the component is used directly; otherwise the class the component
  // names is created and initialized on its own.
  if (FComponent->queryInterface(IEditController::iid, reinterpret_cast<void**>(&FController)) != kResultOk) {
    FController = nullptr;
    char cid[16];
    if (FComponent->getControllerClassId(cid) == kResultOk &&
        FFactory->createInstance(cid, IEditController::iid, reinterpret_cast<void**>(&FController)) == kResultOk &&
        FController) {
      FSeparate = true;
      FController->initialize(FApp);
      IConnectionPoint *a = nullptr, *b = nullptr;
      FComponent->queryInterface(IConnectionPoint::iid, reinterpret_cast<void**>(&a));
      FController->queryInterface(IConnectionPoint::iid, reinterpret_cast<void**>(&b));
      // Both sides are connected to each other so the component and controller can message each
      // other; Close disconnects them the same way.
      if (a && b) {
        a->connect(b);
        b->connect(a);
      }
      if (a) a->release();
      if (b) b->release();
    }
  }
  // A failure here leaves the component in place for the next Close to terminate and release.
  if (!FProcessor || !FController) {
    FError = path + ": no audio processor or edit controller";
    return false;
  }
  FController->setComponentHandler(FHandler);
  FController->queryInterface(IUnitInfo::iid, reinterpret_cast<void**>(&FUnits));
  // The controller learns the component's state, as hosts do after loading.
  std::vector<uint8_t> state;
  // Streams the component's state into the controller so its parameter values match before the
  // first query.
  if (SaveState(state)) {
    Stream s(*FTally);
    s.Bytes = state;
    FController->setComponentState(&s);
  }
  // The parameter list is cached once; Params, MaxOf and SetParam read this copy, not the
  // controller.
  FInfo = RawParams();
  return true;
}

// Tears down in reverse order of Open: view, processing, handler, units, controller, processor,
// component, factory, module exit, then the library itself, whose code every earlier call still
// runs in.
void Vst3Plugin::Close() {
  ReleaseView();
  Stop();
  if (FController) FController->setComponentHandler(nullptr);
  if (FUnits) FUnits->release();
  FUnits = nullptr;
  if (FSeparate && FController) {
    IConnectionPoint *a = nullptr, *b = nullptr;
    FComponent->queryInterface(IConnectionPoint::iid, reinterpret_cast<void**>(&a));
    FController->queryInterface(IConnectionPoint::iid, reinterpret_cast<void**>(&b));
    if (a && b) {
      a->disconnect(b);
      b->disconnect(a);
    }
    if (a) a->release();
    if (b) b->release();
    FController->terminate();
    // The count that release returns is recorded under a label so the tests can check what the
    // plug-in still holds.
    FFinal.emplace_back("controller", FController->release());
  } else if (FController) {
    // A controller that is the component itself is terminated with the component below, so here it
    // is only released.
    FController->release();
  }
  FController = nullptr;
  FSeparate = false;
  if (FProcessor) FProcessor->release();
  FProcessor = nullptr;
  if (FComponent) {
    FComponent->terminate();
    FFinal.emplace_back("component", FComponent->release());
  }
  FComponent = nullptr;
  if (FFactory) FFinal.emplace_back("factory", FFactory->release());
  FFactory = nullptr;
  if (FLibrary && FEntered) {
#if defined(_WIN32)
    auto leave = reinterpret_cast<ExitModuleProc>(platform::FindLibrarySymbol(FLibrary, "ExitDll"));
#else
    auto leave = reinterpret_cast<ExitModuleProc>(platform::FindLibrarySymbol(FLibrary, "ModuleExit"));
#endif
    if (leave) leave();
  }
  FEntered = false;
  if (FLibrary) platform::FreeSharedLibrary(FLibrary);
  FLibrary = nullptr;
  // Params returns nothing after Close.
  FInfo.clear();
}

// ---------------------------------------------------------------- description

std::string Vst3Plugin::Name() { return Bounded(FClass.name, sizeof FClass.name); }
// An empty class vendor falls back to the factory's vendor.
std::string Vst3Plugin::Vendor() {
  std::string v = Bounded(FClass.vendor, sizeof FClass.vendor);
  if (v.empty() && FFactory) {
    PFactoryInfo info{};
    if (FFactory->getFactoryInfo(&info) == kResultOk) v = Bounded(info.vendor, sizeof info.vendor);
  }
  return v;
}
std::string Vst3Plugin::Version() { return Bounded(FClass.version, sizeof FClass.version); }
uint32_t Vst3Plugin::Latency() { return FProcessor ? FProcessor->getLatencySamples() : 0; }

// Channels of the first audio bus in the given direction; 0 when there is no bus or its info
// fails.
int Vst3Plugin::BusChannels(BusDirection dir) {
  BusInfo bus{};
  if (!FComponent || FComponent->getBusCount(kAudio, dir) < 1 ||
      FComponent->getBusInfo(kAudio, dir, 0, bus) != kResultOk)
    return 0;
  return bus.channelCount;
}

// Only allowed before Start, and only a kResultTrue answer counts: one mono or stereo bus is asked
// for on each side.
bool Vst3Plugin::SetMono(bool mono) {
  if (!FProcessor || FActive) return false;
  SpeakerArrangement in = mono ? kArrMono : kArrStereo, out = in;
  return FProcessor->setBusArrangements(&in, 1, &out, 1) == kResultTrue;
}

std::vector<ParameterInfo> Vst3Plugin::RawParams() {
  std::vector<ParameterInfo> out;
  const int32_t n = FController ? FController->getParameterCount() : 0;
  for (int32_t i = 0; i < n; ++i) {
    ParameterInfo p{};
    if (FController->getParameterInfo(i, p) == kResultOk) out.push_back(p);
  }
  return out;
}

// Plain ranges come from stepCount: a parameter with stepCount 4 and default 0.5 normalized reads
// as Max 4, Default 2, Stepped.
std::vector<ParamInfo> Vst3Plugin::Params() {
  std::vector<ParamInfo> out;
  for (const ParameterInfo& p : FInfo) {
    ParamInfo d;
    d.Id = p.id;
    d.Name = FromText16(p.title, 128);
    d.Min = 0;
    d.Max = p.stepCount > 0 ? p.stepCount : 1;
    d.Default = p.defaultNormalizedValue * d.Max;
    d.Stepped = p.stepCount > 0;
    d.Hidden = (p.flags & ParameterInfo::kIsHidden) != 0;
    out.push_back(d);
  }
  return out;
}

// Unknown ids scale by 1, so their plain and normalized values are the same.
double Vst3Plugin::MaxOf(uint32_t id) {
  for (const ParameterInfo& p : FInfo)
    if (p.id == id) return p.stepCount > 0 ? p.stepCount : 1;
  return 1;
}

double Vst3Plugin::GetParam(uint32_t id) {
  // NaN when no controller is open.
  return FController ? FController->getParamNormalized(id) * MaxOf(id) : std::nan("");
}

std::string Vst3Plugin::StringByValue(uint32_t id, double normalized, tresult* result) {
  String128 s = {};
  const tresult r = FController ? FController->getParamStringByValue(id, normalized, s) : kNotInitialized;
  if (result) *result = r;
  return r == kResultOk ? FromText16(s, 128) : std::string();
}

tresult Vst3Plugin::ValueByString(uint32_t id, const std::string& text, double& normalized) {
  String128 s = {};
  ToText16(text, s, 128);
  return FController ? FController->getParamValueByString(id, s, normalized) : kNotInitialized;
}

// NaN asks for the current value; any other value is plain and divided by the range, so 2 on a
// 4-step parameter is asked for as 0.5.
std::string Vst3Plugin::ParamText(uint32_t id, double value) {
  const double normalized =
      std::isnan(value) ? (FController ? FController->getParamNormalized(id) : 0) : value / MaxOf(id);
  std::string t = StringByValue(id, normalized);
  for (const ParameterInfo& p : FInfo) {
    const std::string units = FromText16(p.units, 128);
    // Units are appended with a space, only when both the text and the units are non-empty.
    if (p.id == id && !units.empty() && !t.empty()) t += " " + units;
  }
  return t;
}

// Locked because Process empties this list on the audio side.
void Vst3Plugin::Queue(uint32_t id, double normalized) {
  std::lock_guard<std::mutex> g(FPendingLock);
  FPending.push_back({0, id, normalized});
}

// Ids missing from the cached list are refused; the controller is always set, and while started
// the same value is also queued at sample 0 of the next block.
bool Vst3Plugin::SetParam(uint32_t id, double value) {
  bool known = false;
  for (const ParameterInfo& p : FInfo) known = known || p.id == id;
  if (!known || !FController) return false;
  const double normalized = value / MaxOf(id);
  FController->setParamNormalized(id, normalized);
  if (FActive) Queue(id, normalized);
  return true;
}

// ---------------------------------------------------------------- processing

bool Vst3Plugin::Start(double sampleRate, uint32_t maxFrames) {
  // Fails when already started; setupProcessing must succeed before the component is activated.
  if (!FProcessor || FActive) return false;
  ProcessSetup setup{kRealtime, kSample32, static_cast<int32_t>(maxFrames), sampleRate};
  if (FProcessor->setupProcessing(setup) != kResultOk) return false;
  FActive = FComponent->setActive(1) == kResultOk;
  // Activation alone makes Start succeed; FProcessing is kept apart so Stop turns off only what
  // was turned on.
  FProcessing = FActive && FProcessor->setProcessing(1) == kResultOk;
  return FActive;
}

void Vst3Plugin::Stop() {
  if (FProcessing && FProcessor) FProcessor->setProcessing(0);
  if (FActive && FComponent) FComponent->setActive(0);
  FProcessing = FActive = false;
}

tresult Vst3Plugin::ProcessRaw(const float* const* in, int32_t inChannels, float* const* out, int32_t outChannels,
                               int32_t frames, const std::vector<Vst3Point>& points) {
  // Both change objects live on the stack for this one call, and their leftover references are
  // tallied when it returns.
  Changes changes(*FTally, points);
  Changes outChanges(*FTally, {});
  AudioBusBuffers inBus{}, outBus{};
  inBus.numChannels = inChannels;
  // The SDK's buffers are non-const pointers, hence the casts; one input and one output bus are
  // passed.
  inBus.channelBuffers32 = const_cast<float**>(in);
  outBus.numChannels = outChannels;
  outBus.channelBuffers32 = const_cast<float**>(out);
  ProcessData d{};
  d.processMode = kRealtime;
  d.symbolicSampleSize = kSample32;
  d.numSamples = frames;
  d.numInputs = d.numOutputs = 1;
  d.inputs = &inBus;
  d.outputs = &outBus;
  d.inputParameterChanges = &changes;
  // The plug-in may write output changes here, but they are dropped after the call.
  d.outputParameterChanges = &outChanges;
  return FProcessor ? FProcessor->process(d) : kNotInitialized;
}

void Vst3Plugin::Process(const float* const* in, float* const* out, uint32_t channels, uint32_t frames,
                         const std::vector<ParamEvent>& events) {
  std::vector<Vst3Point> points;
  {
    std::lock_guard<std::mutex> g(FPendingLock);
    // The swap takes SetParam's pending values under the lock and leaves the list empty.
    points.swap(FPending);
  }
  std::vector<ParamEvent> sorted(events);
  // A stable sort keeps events with equal times in their given order; the queued SetParam points
  // come first, all at offset 0.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const ParamEvent& a, const ParamEvent& b) { return a.Time < b.Time; });
  // Each plain value is turned into a normalized point with the same divisor that Params uses.
  for (const ParamEvent& e : sorted) points.push_back({static_cast<int32_t>(e.Time), e.Id, e.Value / MaxOf(e.Id)});
  ProcessRaw(in, static_cast<int32_t>(channels), out, static_cast<int32_t>(channels), static_cast<int32_t>(frames),
             points);
}

// ---------------------------------------------------------------- state and programs

bool Vst3Plugin::SaveState(std::vector<uint8_t>& bytes) {
  // Fails without a component or when getState does not return kResultOk; `bytes` is untouched
  // then.
  if (!FComponent) return false;
  Stream s(*FTally);
  if (FComponent->getState(&s) != kResultOk) return false;
  bytes = std::move(s.Bytes);
  return true;
}

tresult Vst3Plugin::LoadStateBytes(const std::vector<uint8_t>& bytes, size_t piece) {
  if (!FComponent) return kNotInitialized;
  Stream s(*FTally);
  s.Bytes = bytes;
  // A piece size of 0 would stall reads, so it is raised to 1; small pieces test plug-ins that
  // must loop over partial reads.
  s.Piece = std::max<size_t>(1, piece);
  const tresult r = FComponent->setState(&s);
  // The controller gets the state only after the component accepted it, through a fresh stream
  // that starts at 0 with unlimited reads.
  if (r == kResultOk && FController) {
    Stream again(*FTally);
    again.Bytes = bytes;
    FController->setComponentState(&again);
  }
  return r;
}

bool Vst3Plugin::LoadState(const std::vector<uint8_t>& bytes) { return LoadStateBytes(bytes) == kResultOk; }

// Names come only from the first program list; a name that cannot be read is kept as an empty
// string so the indices stay in line.
std::vector<std::string> Vst3Plugin::ProgramNames() {
  std::vector<std::string> names;
  ProgramListInfo list{};
  if (!FUnits || FUnits->getProgramListCount() < 1 || FUnits->getProgramListInfo(0, list) != kResultOk) return names;
  for (int32_t i = 0; i < list.programCount; ++i) {
    String128 s = {};
    names.push_back(FUnits->getProgramName(list.id, i, s) == kResultOk ? FromText16(s, 128) : std::string());
  }
  return names;
}

int Vst3Plugin::ProgramCount() { return static_cast<int>(ProgramNames().size()); }

// Uses the first parameter flagged as program change: index 0 to stepCount is its plain value, so
// with stepCount 3 index 2 is sent as 2/3. Without such a parameter it fails.
bool Vst3Plugin::SelectProgram(int index) {
  for (const ParameterInfo& p : FInfo) {
    if (!(p.flags & ParameterInfo::kIsProgramChange)) continue;
    if (index < 0 || index > p.stepCount) return false;
    return SetParam(p.id, index);
  }
  return false;
}

// ---------------------------------------------------------------- the view

bool Vst3Plugin::CreateView() {
  // Only one view at a time; a second call fails until ReleaseView.
  if (FView || !FController) return false;
  FView = FController->createView(kViewTypeEditor);
  if (!FView) return false;
  FView->setFrame(FFrame);
  return true;
}

tresult Vst3Plugin::Attach(uintptr_t parent) {
  if (!FView) return kNotInitialized;
  // Views that lack this platform's window type get kResultFalse without being attached.
  if (FView->isPlatformTypeSupported(kWindowType) != kResultTrue) return kResultFalse;
  const tresult r = FView->attached(reinterpret_cast<void*>(parent), kWindowType);
  // Only a successful attach is remembered, so ReleaseView calls removed just for views that were
  // attached.
  if (r == kResultOk) FAttached = true;
  return r;
}

tresult Vst3Plugin::Removed() {
  // Cleared even when there is no view, so a second Removed call reaches the view again.
  FAttached = false;
  return FView ? FView->removed() : kNotInitialized;
}

bool Vst3Plugin::ViewSize(int& width, int& height) {
  ViewRect r{};
  if (!FView || FView->getSize(&r) != kResultOk) return false;
  width = r.right - r.left;
  height = r.bottom - r.top;
  return true;
}

void Vst3Plugin::ReleaseView() {
  if (!FView) return;
  if (FAttached) Removed();  // the parent goes away first, as in a host
  FView->setFrame(nullptr);
  // The count returned by the view's release is recorded like those in Close.
  FFinal.emplace_back("view", FView->release());
  FView = nullptr;
}

void Vst3Plugin::RunTimers() {
  std::vector<ITimerHandler*> timers;
  {
    // The timers are copied and each gets a reference under the lock; onTimer then runs unlocked,
    // so a timer may register or unregister itself without blocking, and that reference keeps it
    // alive if it unregisters itself during the call.
    std::lock_guard<std::mutex> g(FFrame->Lock);
    timers = FFrame->Timers;
    for (ITimerHandler* t : timers) t->addRef();
  }
  for (ITimerHandler* t : timers) {
    t->onTimer();
    t->release();
  }
}

size_t Vst3Plugin::TimerCount() {
  std::lock_guard<std::mutex> g(FFrame->Lock);
  return FFrame->Timers.size();
}

// ---------------------------------------------------------------- records

std::vector<Vst3Edit> Vst3Plugin::TakeEdits() {
  std::lock_guard<std::mutex> g(FHandler->Lock);
  // Empties the record, so each edit is returned once.
  return std::exchange(FHandler->Edits, {});
}

// Sums the counts of every bit set in `flag`.
int Vst3Plugin::Restarts(int32_t flag) const {
  int n = 0;
  for (int b = 0; b < 32; ++b)
    if (flag & (1 << b)) n += FHandler->Flags[b].load();
  return n;
}

// A copy; the recorded resizes stay in place.
std::vector<std::pair<int, int>> Vst3Plugin::ResizeRequests() {
  std::lock_guard<std::mutex> g(FFrame->Lock);
  return FFrame->Resizes;
}

int Vst3Plugin::HeldHostReferences() const {
  // For each long-lived host object one reference is the host's own, so only the count above it is
  // added, together with the tally of the short-lived objects.
  return (FApp->Refs.Count() - 1) + (FHandler->Refs.Count() - 1) + (FFrame->Refs.Count() - 1) + FTally->Held.load();
}

bool Vst3Plugin::OverReleased() const {
  return FApp->Refs.Lowest() < 1 || FHandler->Refs.Lowest() < 1 || FFrame->Refs.Lowest() < 1 || FTally->Over.load();
}

}  // namespace hostkit
