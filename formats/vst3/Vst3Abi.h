/*
 * Declares the VST3 interfaces as abstract classes whose method order gives the method tables the
 * binary interface expects, along with the plain records passed through them, the interface ids
 * and the result codes. MakeTuid builds the ids at compile time in the platform's byte order, and
 * SameId compares them. Objects pass between plug-in and host as FUnknown pointers: queryInterface
 * with an interface's iid gives another interface on the same object, and addRef and release keep
 * it alive. The static_asserts at the end pin the records' offsets and sizes, so a change that
 * would move a field stops the build.
 */
#pragma once
// The VST3 binary interface, declared from its published description: the
// reference-counted base interface, the interface ids, the plug-in factory,
// the component, the audio processor, the edit controller with its units and
// program lists, parameter changes, streams, the plug-in view with its frame
// and the Linux run loop, and the host application. Ids, layouts, constants
// and the order of the methods are those the interface publishes; only what
// the adapter (formats/vst3) and the host (hostkit) use is declared.
//
// Interfaces are C++ classes of pure virtual methods without a virtual
// destructor, so their method tables have the published order on every
// compiler that lays them out as COM does (GCC and MinGW among them). Methods
// use the standard calling convention on 32-bit Windows. Records have the
// platform's natural alignment (which is what the interface asks for on
// Windows and Linux); their sizes are checked below.

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(_WIN32) && !defined(_WIN64)
// Only 32-bit Windows needs a named calling convention; other targets use the default one, so the
// macro is empty there.
#define KES_VST3_CALL __stdcall
#else
#define KES_VST3_CALL
#endif

namespace vst3 {

using tresult = int32_t;
using TBool = uint8_t;
using char16 = char16_t;
using TChar = char16;
using String128 = char16[128];
using FIDString = const char*;
using ParamID = uint32_t;
using ParamValue = double;
using UnitID = int32_t;
using ProgramListID = int32_t;
using MediaType = int32_t;
using BusDirection = int32_t;
using BusType = int32_t;
using IoMode = int32_t;
using SpeakerArrangement = uint64_t;
using Sample32 = float;
using Sample64 = double;

// ---------------------------------------------------------------- result codes
// Windows uses the COM values; other systems small integers.
#if defined(_WIN32)
constexpr tresult kNoInterface = static_cast<tresult>(0x80004002u);
constexpr tresult kResultOk = 0;
constexpr tresult kResultFalse = 1;
constexpr tresult kInvalidArgument = static_cast<tresult>(0x80070057u);
constexpr tresult kNotImplemented = static_cast<tresult>(0x80004001u);
constexpr tresult kInternalError = static_cast<tresult>(0x80004005u);
constexpr tresult kNotInitialized = static_cast<tresult>(0x8000FFFFu);
#else
// Elsewhere the codes are small integers, and kNoInterface is the only negative one.
constexpr tresult kNoInterface = -1;
constexpr tresult kResultOk = 0;
constexpr tresult kResultFalse = 1;
constexpr tresult kInvalidArgument = 2;
constexpr tresult kNotImplemented = 3;
constexpr tresult kInternalError = 4;
constexpr tresult kNotInitialized = 5;
#endif
// kResultTrue has the same value as kResultOk, so a yes answer and a success cannot be told apart.
constexpr tresult kResultTrue = kResultOk;

// ---------------------------------------------------------------- ids
// A 16-byte id, written as four 32-bit numbers. On Windows the bytes follow
// the COM GUID layout (first number little-endian, the second as two
// little-endian halves, the rest big-endian); elsewhere all are big-endian.
struct Tuid {
  char Bytes[16];
  // The conversion lets a Tuid be passed where a TUID or FIDString is taken, as a pointer to its
  // 16 bytes.
  constexpr operator const char*() const { return Bytes; }
};
using TUID = char[16];

// Lays out each number in the byte order described above; for l1 = 0x11223344 and l2 = 0x55667788,
// the first eight bytes are 11 22 33 44 55 66 77 88 off Windows and 44 33 22 11 66 55 88 77 on
// Windows.
constexpr Tuid MakeTuid(uint32_t l1, uint32_t l2, uint32_t l3, uint32_t l4) {
  auto b = [](uint32_t v, int shift) { return static_cast<char>((v >> shift) & 0xFF); };
#if defined(_WIN32)
  return Tuid{{b(l1, 0), b(l1, 8), b(l1, 16), b(l1, 24), b(l2, 16), b(l2, 24), b(l2, 0), b(l2, 8), b(l3, 24), b(l3, 16),
               b(l3, 8), b(l3, 0), b(l4, 24), b(l4, 16), b(l4, 8), b(l4, 0)}};
#else
  return Tuid{{b(l1, 24), b(l1, 16), b(l1, 8), b(l1, 0), b(l2, 24), b(l2, 16), b(l2, 8), b(l2, 0), b(l3, 24), b(l3, 16),
               b(l3, 8), b(l3, 0), b(l4, 24), b(l4, 16), b(l4, 8), b(l4, 0)}};
#endif
}
// False for a null pointer; otherwise a must point at 16 readable bytes.
inline bool SameId(const void* a, const Tuid& b) { return a && std::memcmp(a, b.Bytes, 16) == 0; }

// ---------------------------------------------------------------- base

class FUnknown {
public:
  // Writes the interface asked for by iid into obj; addRef and release return the new reference
  // count.
  virtual tresult KES_VST3_CALL queryInterface(const TUID iid, void** obj) = 0;
  virtual uint32_t KES_VST3_CALL addRef() = 0;
  virtual uint32_t KES_VST3_CALL release() = 0;
  // Each interface's id is a static constant, so it takes no room in the object or in its method
  // table.
  static constexpr Tuid iid = MakeTuid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);

protected:
  // Never deleted through an interface (objects delete themselves in
  // release()); not virtual, which would add to the method table.
  ~FUnknown() = default;
};

class IPluginBase : public FUnknown {
public:
  // Receives the host's context object; terminate is the call that undoes it.
  virtual tresult KES_VST3_CALL initialize(FUnknown* context) = 0;
  virtual tresult KES_VST3_CALL terminate() = 0;
  static constexpr Tuid iid = MakeTuid(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);

protected:
  ~IPluginBase() = default;
};

// Stream seek modes.
enum : int32_t { kIBSeekSet = 0, kIBSeekCur = 1, kIBSeekEnd = 2 };

class IBStream : public FUnknown {
public:
  // Byte counts are 32-bit, and the count actually moved comes back through the last pointer.
  virtual tresult KES_VST3_CALL read(void* buffer, int32_t numBytes, int32_t* numBytesRead) = 0;
  virtual tresult KES_VST3_CALL write(void* buffer, int32_t numBytes, int32_t* numBytesWritten) = 0;
  // pos counts from the start, the current position or the end, according to the kIBSeek modes
  // above; the new position comes back through result.
  virtual tresult KES_VST3_CALL seek(int64_t pos, int32_t mode, int64_t* result) = 0;
  virtual tresult KES_VST3_CALL tell(int64_t* pos) = 0;
  static constexpr Tuid iid = MakeTuid(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);

protected:
  ~IBStream() = default;
};

// ---------------------------------------------------------------- factory

struct PFactoryInfo {
  // Bits that can be combined in flags.
  enum : int32_t { kClassesDiscardable = 1 << 0, kComponentNonDiscardable = 1 << 3, kUnicode = 1 << 4 };
  // The fixed character fields take 64 + 256 + 128 bytes, and with the 4-byte flags they make the
  // 452 asserted below.
  char vendor[64];
  char url[256];
  char email[128];
  int32_t flags;
};

// The largest int32, for the cardinality fields below.
constexpr int32_t kManyInstances = 0x7FFFFFFF;

// A 16-byte id, a 4-byte cardinality and 32 and 64 characters make 116 bytes.
struct PClassInfo {
  TUID cid;
  int32_t cardinality;
  char category[32];
  char name[64];
};

// Starts with PClassInfo's fields, so classFlags lands at 116; with 128 characters and three
// fields of 64 after it, the record is 440 bytes.
struct PClassInfo2 {
  TUID cid;
  int32_t cardinality;
  char category[32];
  char name[64];
  uint32_t classFlags;
  char subCategories[128];
  char vendor[64];
  char version[64];
  char sdkVersion[64];
};

// The same fields with 16-bit text: name sits at 16 + 4 + 32 = 52, its 128 bytes put classFlags at
// 180, subCategories puts vendor at 312, and three 128-byte fields end at 696.
struct PClassInfoW {
  TUID cid;
  int32_t cardinality;
  char category[32];
  char16 name[64];
  uint32_t classFlags;
  char subCategories[128];
  char16 vendor[64];
  char16 version[64];
  char16 sdkVersion[64];
};

class IPluginFactory : public FUnknown {
public:
  virtual tresult KES_VST3_CALL getFactoryInfo(PFactoryInfo* info) = 0;
  virtual int32_t KES_VST3_CALL countClasses() = 0;
  virtual tresult KES_VST3_CALL getClassInfo(int32_t index, PClassInfo* info) = 0;
  // Ids arrive as pointers to 16 bytes; obj receives the instance asked for.
  virtual tresult KES_VST3_CALL createInstance(FIDString cid, FIDString iid, void** obj) = 0;
  static constexpr Tuid iid = MakeTuid(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);

protected:
  ~IPluginFactory() = default;
};

// Each newer factory only appends methods, so its method table starts with its base's and the
// older calls keep their slots.
class IPluginFactory2 : public IPluginFactory {
public:
  virtual tresult KES_VST3_CALL getClassInfo2(int32_t index, PClassInfo2* info) = 0;
  static constexpr Tuid iid = MakeTuid(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);

protected:
  ~IPluginFactory2() = default;
};

class IPluginFactory3 : public IPluginFactory2 {
public:
  virtual tresult KES_VST3_CALL getClassInfoUnicode(int32_t index, PClassInfoW* info) = 0;
  virtual tresult KES_VST3_CALL setHostContext(FUnknown* context) = 0;
  static constexpr Tuid iid = MakeTuid(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);

protected:
  ~IPluginFactory3() = default;
};

// The category of audio processors in the factory's class list.
constexpr const char kVstAudioEffectClass[] = "Audio Module Class";

// ---------------------------------------------------------------- component

enum : MediaType { kAudio = 0, kEvent = 1 };
// Bus directions, and below them the bus types, used by the component's bus queries.
enum : BusDirection { kInput = 0, kOutput = 1 };
enum : BusType { kMain = 0, kAux = 1 };

// Three int32 put name at 12; the 256 bytes of String128 put busType at 268 and flags at 272, for
// 276 bytes in all.
struct BusInfo {
  enum : uint32_t { kDefaultActive = 1 << 0 };
  MediaType mediaType;
  BusDirection direction;
  int32_t channelCount;
  String128 name;
  BusType busType;
  uint32_t flags;
};

struct RoutingInfo {
  MediaType mediaType;
  int32_t busIndex;
  int32_t channel;
};

class IComponent : public IPluginBase {
public:
  virtual tresult KES_VST3_CALL getControllerClassId(TUID classId) = 0;
  virtual tresult KES_VST3_CALL setIoMode(IoMode mode) = 0;
  virtual int32_t KES_VST3_CALL getBusCount(MediaType type, BusDirection dir) = 0;
  // Fills bus for the bus picked by media type, direction and index.
  virtual tresult KES_VST3_CALL getBusInfo(MediaType type, BusDirection dir, int32_t index, BusInfo& bus) = 0;
  virtual tresult KES_VST3_CALL getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) = 0;
  virtual tresult KES_VST3_CALL activateBus(MediaType type, BusDirection dir, int32_t index, TBool state) = 0;
  virtual tresult KES_VST3_CALL setActive(TBool state) = 0;
  virtual tresult KES_VST3_CALL setState(IBStream* state) = 0;
  virtual tresult KES_VST3_CALL getState(IBStream* state) = 0;
  static constexpr Tuid iid = MakeTuid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);

protected:
  ~IComponent() = default;
};

// ---------------------------------------------------------------- processing

constexpr SpeakerArrangement kSpeakerL = 1 << 0;
// Arrangements are bitmasks of speaker bits: stereo is L | R, which is 3, and mono is the single M
// bit.
constexpr SpeakerArrangement kSpeakerR = 1 << 1;
constexpr SpeakerArrangement kSpeakerM = 1 << 19;
constexpr SpeakerArrangement kArrMono = kSpeakerM;
constexpr SpeakerArrangement kArrStereo = kSpeakerL | kSpeakerR;

// Symbolic sample sizes and process modes, as carried in ProcessSetup and ProcessData.
enum : int32_t { kSample32 = 0, kSample64 = 1 };
enum : int32_t { kRealtime = 0, kPrefetch = 1, kOffline = 2 };
// A tail of 0 means none, and all bits set mean the tail never ends.
constexpr uint32_t kNoTail = 0;
constexpr uint32_t kInfiniteTail = 0xFFFFFFFFu;

// Three int32 end at 12, and the double sampleRate is aligned to 16, giving 24 bytes.
struct ProcessSetup {
  int32_t processMode;
  int32_t symbolicSampleSize;
  int32_t maxSamplesPerBlock;
  double sampleRate;
};

struct AudioBusBuffers {
  int32_t numChannels;
  // Bit n marks channel n as silent.
  uint64_t silenceFlags;
  // One pointer to the array of channel pointers, read through the member that matches the
  // symbolic sample size.
  union {
    Sample32** channelBuffers32;
    Sample64** channelBuffers64;
  };
};

class IParamValueQueue : public FUnknown {
public:
  virtual ParamID KES_VST3_CALL getParameterId() = 0;
  virtual int32_t KES_VST3_CALL getPointCount() = 0;
  // Gives the point at index as a sample offset within the block and a normalized value.
  virtual tresult KES_VST3_CALL getPoint(int32_t index, int32_t& sampleOffset, ParamValue& value) = 0;
  virtual tresult KES_VST3_CALL addPoint(int32_t sampleOffset, ParamValue value, int32_t& index) = 0;
  static constexpr Tuid iid = MakeTuid(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);

protected:
  ~IParamValueQueue() = default;
};

// One value queue per parameter that changed in the block, reached by index.
class IParameterChanges : public FUnknown {
public:
  virtual int32_t KES_VST3_CALL getParameterCount() = 0;
  virtual IParamValueQueue* KES_VST3_CALL getParameterData(int32_t index) = 0;
  virtual IParamValueQueue* KES_VST3_CALL addParameterData(const ParamID& id, int32_t& index) = 0;
  static constexpr Tuid iid = MakeTuid(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);

protected:
  ~IParameterChanges() = default;
};

class IEventList;       // not used: the effect takes no events
struct ProcessContext;  // not used: the effect needs no transport

// Five int32 take 20 bytes; the pointers follow at 24 on 64-bit targets, where they are aligned to
// 8, and at 20 on 32-bit ones, giving 24 + 7 × 8 = 80 and 20 + 7 × 4 = 48 bytes.
struct ProcessData {
  int32_t processMode;
  int32_t symbolicSampleSize;
  int32_t numSamples;
  int32_t numInputs;
  int32_t numOutputs;
  AudioBusBuffers* inputs;
  AudioBusBuffers* outputs;
  IParameterChanges* inputParameterChanges;
  IParameterChanges* outputParameterChanges;
  IEventList* inputEvents;
  IEventList* outputEvents;
  ProcessContext* processContext;
};

class IAudioProcessor : public FUnknown {
public:
  // One arrangement per bus on each side, with the counts given beside them.
  virtual tresult KES_VST3_CALL setBusArrangements(SpeakerArrangement* inputs, int32_t numIns,
                                                   SpeakerArrangement* outputs, int32_t numOuts) = 0;
  virtual tresult KES_VST3_CALL getBusArrangement(BusDirection dir, int32_t index, SpeakerArrangement& arr) = 0;
  virtual tresult KES_VST3_CALL canProcessSampleSize(int32_t symbolicSampleSize) = 0;
  virtual uint32_t KES_VST3_CALL getLatencySamples() = 0;
  virtual tresult KES_VST3_CALL setupProcessing(ProcessSetup& setup) = 0;
  virtual tresult KES_VST3_CALL setProcessing(TBool state) = 0;
  virtual tresult KES_VST3_CALL process(ProcessData& data) = 0;
  virtual uint32_t KES_VST3_CALL getTailSamples() = 0;
  static constexpr Tuid iid = MakeTuid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);

protected:
  ~IAudioProcessor() = default;
};

// ---------------------------------------------------------------- edit controller

struct ParameterInfo {
  // Bits that can be combined in flags.
  enum : int32_t {
    kCanAutomate = 1 << 0,
    kIsReadOnly = 1 << 1,
    kIsWrapAround = 1 << 2,
    kIsList = 1 << 3,
    kIsHidden = 1 << 4,
    kIsProgramChange = 1 << 15,
    kIsBypass = 1 << 16,
  };
  // A 4-byte id and three 256-byte strings put stepCount at 772 and the double default at 776,
  // already 8-aligned; unitId sits at 784 and flags at 788, for 792 bytes in all.
  ParamID id;
  String128 title;
  String128 shortTitle;
  String128 units;
  int32_t stepCount;
  ParamValue defaultNormalizedValue;
  UnitID unitId;
  int32_t flags;
};

// Flags for restartComponent, combined with OR.
enum : int32_t {
  kReloadComponent = 1 << 0,
  kIoChanged = 1 << 1,
  kParamValuesChanged = 1 << 2,
  kLatencyChanged = 1 << 3,
  kParamTitlesChanged = 1 << 4,
};

// The name passed to createView to ask for the editor.
constexpr const char kViewTypeEditor[] = "editor";

class IComponentHandler : public FUnknown {
public:
  // Together these bracket a user's edit of a parameter: begin, one or more values, end.
  virtual tresult KES_VST3_CALL beginEdit(ParamID id) = 0;
  virtual tresult KES_VST3_CALL performEdit(ParamID id, ParamValue valueNormalized) = 0;
  virtual tresult KES_VST3_CALL endEdit(ParamID id) = 0;
  virtual tresult KES_VST3_CALL restartComponent(int32_t flags) = 0;
  static constexpr Tuid iid = MakeTuid(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);

protected:
  ~IComponentHandler() = default;
};

class IPlugView;

class IEditController : public IPluginBase {
public:
  virtual tresult KES_VST3_CALL setComponentState(IBStream* state) = 0;
  virtual tresult KES_VST3_CALL setState(IBStream* state) = 0;
  virtual tresult KES_VST3_CALL getState(IBStream* state) = 0;
  virtual int32_t KES_VST3_CALL getParameterCount() = 0;
  virtual tresult KES_VST3_CALL getParameterInfo(int32_t paramIndex, ParameterInfo& info) = 0;
  virtual tresult KES_VST3_CALL getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) = 0;
  virtual tresult KES_VST3_CALL getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) = 0;
  // These two convert between a parameter's normalized value and its plain scale.
  virtual ParamValue KES_VST3_CALL normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;
  virtual ParamValue KES_VST3_CALL plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;
  virtual ParamValue KES_VST3_CALL getParamNormalized(ParamID id) = 0;
  virtual tresult KES_VST3_CALL setParamNormalized(ParamID id, ParamValue value) = 0;
  virtual tresult KES_VST3_CALL setComponentHandler(IComponentHandler* handler) = 0;
  virtual IPlugView* KES_VST3_CALL createView(FIDString name) = 0;
  static constexpr Tuid iid = MakeTuid(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);

protected:
  ~IEditController() = default;
};

// ---------------------------------------------------------------- units and programs

constexpr UnitID kRootUnitId = 0;
// -1 marks no parent unit, no program list, or no valid program.
constexpr UnitID kNoParentUnitId = -1;
constexpr ProgramListID kNoProgramListId = -1;
constexpr int32_t kAllProgramInvalid = -1;

// 4 + 4 + 256 bytes put programListId at 264, for 268 bytes in all.
struct UnitInfo {
  UnitID id;
  UnitID parentUnitId;
  String128 name;
  ProgramListID programListId;
};

// 4 + 256 bytes put programCount at 260, for 264 bytes in all.
struct ProgramListInfo {
  ProgramListID id;
  String128 name;
  int32_t programCount;
};

class IUnitHandler : public FUnknown {
public:
  virtual tresult KES_VST3_CALL notifyUnitSelection(UnitID unitId) = 0;
  virtual tresult KES_VST3_CALL notifyProgramListChange(ProgramListID listId, int32_t programIndex) = 0;
  static constexpr Tuid iid = MakeTuid(0x4B5147F8, 0x4654486B, 0x8DAB30BA, 0x163A3C56);

protected:
  ~IUnitHandler() = default;
};

class IUnitInfo : public FUnknown {
public:
  virtual int32_t KES_VST3_CALL getUnitCount() = 0;
  virtual tresult KES_VST3_CALL getUnitInfo(int32_t unitIndex, UnitInfo& info) = 0;
  virtual int32_t KES_VST3_CALL getProgramListCount() = 0;
  virtual tresult KES_VST3_CALL getProgramListInfo(int32_t listIndex, ProgramListInfo& info) = 0;
  // Writes the name of one program of list listId into a 128-character buffer.
  virtual tresult KES_VST3_CALL getProgramName(ProgramListID listId, int32_t programIndex, String128 name) = 0;
  virtual tresult KES_VST3_CALL getProgramInfo(ProgramListID listId, int32_t programIndex, const char* attributeId,
                                               String128 attributeValue) = 0;
  virtual tresult KES_VST3_CALL hasProgramPitchNames(ProgramListID listId, int32_t programIndex) = 0;
  virtual tresult KES_VST3_CALL getProgramPitchName(ProgramListID listId, int32_t programIndex, int16_t midiPitch,
                                                    String128 name) = 0;
  virtual UnitID KES_VST3_CALL getSelectedUnit() = 0;
  virtual tresult KES_VST3_CALL selectUnit(UnitID unitId) = 0;
  virtual tresult KES_VST3_CALL getUnitByBus(MediaType type, BusDirection dir, int32_t busIndex, int32_t channel,
                                             UnitID& unitId) = 0;
  virtual tresult KES_VST3_CALL setUnitProgramData(int32_t listOrUnitId, int32_t programIndex, IBStream* data) = 0;
  static constexpr Tuid iid = MakeTuid(0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1);

protected:
  ~IUnitInfo() = default;
};

// ---------------------------------------------------------------- messages between parts

class IMessage;  // never sent: the single-component effect has no other part to talk to

class IConnectionPoint : public FUnknown {
public:
  virtual tresult KES_VST3_CALL connect(IConnectionPoint* other) = 0;
  virtual tresult KES_VST3_CALL disconnect(IConnectionPoint* other) = 0;
  virtual tresult KES_VST3_CALL notify(IMessage* message) = 0;
  static constexpr Tuid iid = MakeTuid(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);

protected:
  ~IConnectionPoint() = default;
};

class IHostApplication : public FUnknown {
public:
  // Writes the host's name into a 128-character buffer.
  virtual tresult KES_VST3_CALL getName(String128 name) = 0;
  virtual tresult KES_VST3_CALL createInstance(TUID cid, TUID iid, void** obj) = 0;
  static constexpr Tuid iid = MakeTuid(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);

protected:
  ~IHostApplication() = default;
};

// ---------------------------------------------------------------- the view

struct ViewRect {
  // Edges, so the width is right − left and the height is bottom − top.
  int32_t left, top, right, bottom;
};

// Platform type names passed to isPlatformTypeSupported and attached.
constexpr const char kPlatformTypeHWND[] = "HWND";
constexpr const char kPlatformTypeX11EmbedWindowID[] = "X11EmbedWindowID";

class IPlugFrame;

class IPlugView : public FUnknown {
public:
  virtual tresult KES_VST3_CALL isPlatformTypeSupported(FIDString type) = 0;
  // parent is a platform window of the kind that type names.
  virtual tresult KES_VST3_CALL attached(void* parent, FIDString type) = 0;
  virtual tresult KES_VST3_CALL removed() = 0;
  virtual tresult KES_VST3_CALL onWheel(float distance) = 0;
  virtual tresult KES_VST3_CALL onKeyDown(char16 key, int16_t keyCode, int16_t modifiers) = 0;
  virtual tresult KES_VST3_CALL onKeyUp(char16 key, int16_t keyCode, int16_t modifiers) = 0;
  virtual tresult KES_VST3_CALL getSize(ViewRect* size) = 0;
  virtual tresult KES_VST3_CALL onSize(ViewRect* newSize) = 0;
  virtual tresult KES_VST3_CALL onFocus(TBool state) = 0;
  virtual tresult KES_VST3_CALL setFrame(IPlugFrame* frame) = 0;
  virtual tresult KES_VST3_CALL canResize() = 0;
  virtual tresult KES_VST3_CALL checkSizeConstraint(ViewRect* rect) = 0;
  static constexpr Tuid iid = MakeTuid(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);

protected:
  ~IPlugView() = default;
};

class IPlugFrame : public FUnknown {
public:
  // The view asks the frame for a new size, given with the same edges as ViewRect.
  virtual tresult KES_VST3_CALL resizeView(IPlugView* view, ViewRect* newSize) = 0;
  static constexpr Tuid iid = MakeTuid(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);

protected:
  ~IPlugFrame() = default;
};

class IPlugViewContentScaleSupport : public FUnknown {
public:
  virtual tresult KES_VST3_CALL setContentScaleFactor(float factor) = 0;
  static constexpr Tuid iid = MakeTuid(0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F);

protected:
  ~IPlugViewContentScaleSupport() = default;
};

// The host's run loop on Linux, asked of the plug-in frame: timers and file
// descriptor handlers run on the host's UI thread.
class IEventHandler : public FUnknown {
public:
  // Called with a descriptor that was registered through registerEventHandler.
  virtual void KES_VST3_CALL onFDIsSet(int fd) = 0;
  static constexpr Tuid iid = MakeTuid(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983);

protected:
  ~IEventHandler() = default;
};

class ITimerHandler : public FUnknown {
public:
  virtual void KES_VST3_CALL onTimer() = 0;
  static constexpr Tuid iid = MakeTuid(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);

protected:
  ~ITimerHandler() = default;
};

class IRunLoop : public FUnknown {
public:
  virtual tresult KES_VST3_CALL registerEventHandler(IEventHandler* handler, int fd) = 0;
  virtual tresult KES_VST3_CALL unregisterEventHandler(IEventHandler* handler) = 0;
  // The timer period is in milliseconds; the handler is removed again with unregisterTimer.
  virtual tresult KES_VST3_CALL registerTimer(ITimerHandler* handler, uint64_t milliseconds) = 0;
  virtual tresult KES_VST3_CALL unregisterTimer(ITimerHandler* handler) = 0;
  static constexpr Tuid iid = MakeTuid(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);

protected:
  ~IRunLoop() = default;
};

// ---------------------------------------------------------------- the module's exports

using GetFactoryProc = IPluginFactory* (*)();
#if defined(_WIN32)
using InitModuleProc = bool (*)();  // InitDll
#else
using ModuleEntryProc = bool (*)(void*);  // ModuleEntry(the library's handle)
#endif
using ExitModuleProc = bool (*)();  // ExitDll, ModuleExit

// ---------------------------------------------------------------- layouts

static_assert(sizeof(Tuid) == 16);
// Each assert restates an offset or size worked out at its record, with separate 32-bit and 64-bit
// cases for ProcessData.
static_assert(sizeof(PFactoryInfo) == 452);
static_assert(sizeof(PClassInfo) == 116);
static_assert(offsetof(PClassInfo2, classFlags) == 116 && sizeof(PClassInfo2) == 440);
static_assert(offsetof(PClassInfoW, name) == 52 && offsetof(PClassInfoW, classFlags) == 180);
static_assert(offsetof(PClassInfoW, vendor) == 312 && sizeof(PClassInfoW) == 696);
static_assert(offsetof(BusInfo, name) == 12 && offsetof(BusInfo, busType) == 268 && sizeof(BusInfo) == 276);
static_assert(sizeof(RoutingInfo) == 12);
static_assert(offsetof(ProcessSetup, sampleRate) == 16 && sizeof(ProcessSetup) == 24);
static_assert(offsetof(AudioBusBuffers, silenceFlags) == 8 && offsetof(AudioBusBuffers, channelBuffers32) == 16);
static_assert(sizeof(AudioBusBuffers) == 24);
static_assert(offsetof(ProcessData, inputs) == 24 - (sizeof(void*) == 4 ? 4 : 0));
static_assert(sizeof(ProcessData) == (sizeof(void*) == 4 ? 48 : 80));
static_assert(offsetof(ParameterInfo, stepCount) == 772 && offsetof(ParameterInfo, defaultNormalizedValue) == 776);
static_assert(offsetof(ParameterInfo, unitId) == 784 && sizeof(ParameterInfo) == 792);
static_assert(offsetof(UnitInfo, programListId) == 264 && sizeof(UnitInfo) == 268);
static_assert(offsetof(ProgramListInfo, programCount) == 260 && sizeof(ProgramListInfo) == 264);
static_assert(sizeof(ViewRect) == 16);

}  // namespace vst3
