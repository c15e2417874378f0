// The library entry, the five record entry points and the base dispatcher,
// driven through a real AEffect record with an effect class of the test's own.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/DAudioEffect.h"
#include "host/VSTWrapper.h"
#include "params/VSTParameterHost.h"
#include "platform/Fpu.h"
#include "platform/testing/RecordingMessageBox.h"
#include "platform/testing/TestRegistry.h"

namespace {

using platform::testing::RecordingMessageBox;
using platform::testing::TestRegistry;

// What the host's floating-point unit looks like: round toward zero, 53-bit
// precision, flush-to-zero in SSE. Exceptions stay masked so nothing traps.
constexpr uint16_t kHostCw = 0x0E7F;
constexpr uint32_t kHostMxcsr = 0xFF80;

struct FpuState {
  uint16_t cw;
  uint32_t mxcsr;
};
// Reads the x87 control word and MXCSR together so that a test can compare both registers in one
// value.
FpuState ReadFpu() { return {platform::GetX87ControlWord(), platform::GetMxcsr()}; }

// The constructor saves the thread's registers and loads the host-like values; the destructor
// restores the saved ones. A test therefore leaves the FPU as it found it once the scope ends.
class HostFpu {
public:
  HostFpu() : FSaved(ReadFpu()) {
    platform::SetX87ControlWord(kHostCw);
    platform::SetMxcsr(kHostMxcsr);
  }
  ~HostFpu() {
    platform::SetX87ControlWord(FSaved.cw);
    platform::SetMxcsr(FSaved.mxcsr);
  }

private:
  FpuState FSaved;
};

// Reports a fixed rectangle and counts close and update calls, so the dispatcher's editor opcodes
// can be observed from the test.
class TestEditor : public AEffEditor {
public:
  using AEffEditor::AEffEditor;
  VstIntPtr getRect(ERect** r) override {
    // The rectangle is stored in a member, so the pointer handed back through r stays valid after
    // the call; the test reads bottom as 30.
    rect = {0, 0, 30, 40};
    *r = &rect;
    return 1;
  }
  // Returns 1 so that effEditOpen reports success once the base class has done its part.
  VstIntPtr open(void* p) override {
    AEffEditor::open(p);
    return 1;
  }
  void close() override { ++closes; }
  void update() override { ++updates; }
  ERect rect{};
  int closes = 0, updates = 0;
};

// Shared by reference between the fixture and its effect. The flags choose which overrides throw,
// destroyed counts destructor runs, inside keeps the FPU state seen by each process call, and
// lastSet keeps the last value given to setParameter.
struct Probe {
  bool throwOnProcess = false, throwOnClose = false, throwOnParam = false;
  int destroyed = 0;
  std::vector<FpuState> inside;  // the state our code ran with
  float lastSet = -1;
};

class TestEffect : public AudioEffect {
public:
  // 3 programs and 2 parameters, which RecordIsFilledAsPublished reads back as numPrograms and
  // numParams.
  TestEffect(audioMasterCallback cb, Probe& probe) : AudioEffect(cb, 3, 2), FProbe(probe) {}
  ~TestEffect() override { ++FProbe.destroyed; }
  // Records the FPU state before it can throw, so the FPU test sees failing calls too; process
  // adds to out[0], while processReplacing overwrites it.
  void process(float**, float** out, VstInt32 n) override {
    FProbe.inside.push_back(ReadFpu());
    // The overrides throw the library's Exception, a std::runtime_error and a plain int, so each
    // kind of catch in the entry points is exercised.
    if (FProbe.throwOnProcess) throw Exception("boom");
    for (VstInt32 i = 0; i < n; ++i) out[0][i] += 1.0f;
  }
  void processReplacing(float**, float** out, VstInt32 n) override {
    FProbe.inside.push_back(ReadFpu());
    if (FProbe.throwOnProcess) throw std::runtime_error("std failure");
    for (VstInt32 i = 0; i < n; ++i) out[0][i] = 2.0f;
  }
  void setParameter(VstInt32, float v) override {
    if (FProbe.throwOnParam) throw 42;  // not an exception class at all
    FProbe.lastSet = v;
  }
  float getParameter(VstInt32 index) override {
    // The index goes into the message, which the exception test expects as "bad index 7".
    if (FProbe.throwOnParam) throw Exception("bad index " + std::to_string(index));
    return 0.25f;
  }
  // A throwing close lets the tests check that a failed effClose leaves the object alive.
  void close() override {
    if (FProbe.throwOnClose) throw Exception("cannot close");
  }
  // Fixed at 0.5 so that effGetVu gives 16384 in BaseDispatcherTable.
  float getVu() override { return 0.5f; }
  // The editor is attached after construction; EditorOpcodesReachTheEditor checks that the
  // record's flags then include effFlagsHasEditor.
  void AttachEditor() { setEditor(new TestEditor(this)); }

private:
  Probe& FProbe;
};

// Each host callback is recorded as opcode, index and value; the fixtures clear it in SetUp.
std::vector<std::vector<VstIntPtr>> gHostCalls;
// What TestHost answers to audioMasterVersion. Tests set 0 to act as a host without a version, and
// MainTest::SetUp puts back 2400.
VstIntPtr gVersionAnswer = 2400;

// Every other opcode gets 0, which isInputConnected takes as "connected".
VstIntPtr TestHost(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr value, void*, float) {
  gHostCalls.push_back({opcode, index, value});
  if (opcode == audioMasterVersion) return gVersionAnswer;
  return 0;
}

// boxes records message boxes instead of showing them. Each test closes its record with effClose,
// which destroys the effect.
class EntryTest : public ::testing::Test {
protected:
  void SetUp() override { gHostCalls.clear(); }
  RecordingMessageBox boxes;
  Probe probe;
  // The effect is created with new and reached afterwards only through its AEffect record.
  AEffect* Make() { return (new TestEffect(TestHost, probe))->getAeffect(); }
};

TEST_F(EntryTest, RecordIsFilledAsPublished) {
  AEffect* e = Make();
  EXPECT_EQ(e->magic, FourCC("VstP"));
  EXPECT_EQ(e->numPrograms, 3);
  EXPECT_EQ(e->numParams, 2);
  EXPECT_EQ(e->numInputs, 1);
  EXPECT_EQ(e->numOutputs, 2);
  EXPECT_EQ(e->flags, 0);
  EXPECT_EQ(e->uniqueID, FourCC("NoEf"));
  EXPECT_EQ(e->version, 1);
  EXPECT_EQ(e->ioRatio, 1.0f);
  EXPECT_EQ(e->dispatcher, &dispatchEffectClass);
  EXPECT_EQ(e->processReplacing, &processClassReplacing);
  // effClose returns 1 and destroys the effect exactly once.
  EXPECT_EQ(e->dispatcher(e, effClose, 0, 0, nullptr, 0), 1);
  EXPECT_EQ(probe.destroyed, 1);
}

TEST_F(EntryTest, BaseDispatcherTable) {
  AEffect* e = Make();
  struct Case {
    VstInt32 opcode;
    VstIntPtr value;
    VstIntPtr expected;
  } cases[] = {
      {effIdentify, 0, FourCC("NvEf")},
      {effGetVu, 0, 16384},  // 0.5 * 32767 rounded
      {effGetProgram, 0, 0},
      {effEditGetRect, 0, 0},
      {effEditOpen, 0, 0},
      {effEditClose, 0, 0},
      {effEditIdle, 0, 0},
      {effEditDraw, 0, 0},
      {effEditMouse, 0, 0},
      {effEditKey, 0, 0},
      {effEditTop, 0, 0},
      {effEditSleep, 0, 0},
      {effGetChunk, 0, 0},
      {effSetChunk, 0, 0},
      {24 + 1000, 0, 0},
  };
  // Each opcode gets a pointer to an ERect* preset to a non-null dummy value; with no editor
  // attached, every editor opcode is expected to answer 0, and so is an unknown opcode.
  for (const Case& c : cases) {
    ERect* rect = reinterpret_cast<ERect*>(0x1);
    EXPECT_EQ(e->dispatcher(e, c.opcode, 0, c.value, &rect, 0), c.expected) << "opcode " << c.opcode;
  }
  // Program switch only below the program count; negative values pass the test.
  e->dispatcher(e, effSetProgram, 0, 2, nullptr, 0);
  EXPECT_EQ(e->dispatcher(e, effGetProgram, 0, 0, nullptr, 0), 2);
  e->dispatcher(e, effSetProgram, 0, 3, nullptr, 0);
  EXPECT_EQ(e->dispatcher(e, effGetProgram, 0, 0, nullptr, 0), 2);
  e->dispatcher(e, effSetProgram, 0, -1, nullptr, 0);
  EXPECT_EQ(e->dispatcher(e, effGetProgram, 0, 0, nullptr, 0), -1);
  // The sample rate travels in the float argument, while the block size travels in value.
  e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, 48000.0f);
  e->dispatcher(e, effSetBlockSize, 0, 256, nullptr, 0);
  auto* fx = static_cast<TestEffect*>(e->object);
  EXPECT_EQ(fx->getSampleRate(), 48000.0f);
  EXPECT_EQ(fx->getBlockSize(), 256);
  // None of these opcodes may raise a message box.
  EXPECT_TRUE(boxes.Boxes().empty());
  e->dispatcher(e, effClose, 0, 0, nullptr, 0);
}

TEST_F(EntryTest, EditorOpcodesReachTheEditor) {
  AEffect* e = Make();
  auto* fx = static_cast<TestEffect*>(e->object);
  fx->AttachEditor();
  EXPECT_EQ(e->flags & effFlagsHasEditor, effFlagsHasEditor);
  ERect* rect = nullptr;
  EXPECT_EQ(e->dispatcher(e, effEditGetRect, 0, 0, &rect, 0), 1);
  ASSERT_NE(rect, nullptr);
  EXPECT_EQ(rect->bottom, 30);
  EXPECT_EQ(e->dispatcher(e, effEditGetRect, 0, 0, nullptr, 0), 1);  // no place to write: no crash
  EXPECT_EQ(e->dispatcher(e, effEditOpen, 0, 0, nullptr, 0), 1);
  auto* ed = static_cast<TestEditor*>(fx->getEditor());
  // One posted update followed by two idle calls must give exactly one update, so the first idle
  // consumes the pending request.
  ed->postUpdate();
  e->dispatcher(e, effEditIdle, 0, 0, nullptr, 0);
  e->dispatcher(e, effEditIdle, 0, 0, nullptr, 0);
  e->dispatcher(e, effEditClose, 0, 0, nullptr, 0);
  EXPECT_EQ(ed->updates, 1);
  EXPECT_EQ(ed->closes, 1);
  e->dispatcher(e, effClose, 0, 0, nullptr, 0);
}

// Each entry point catches what escapes and reports "Exception during "name": message". A
// std::exception reports what(), anything else reports "unknown exception", and the dispatcher
// adds three numbers in parentheses, ending with the index 3 and value -2 it was given.
TEST_F(EntryTest, ExceptionsBecomeMessagesAndNeutralResults) {
  AEffect* e = Make();
  probe.throwOnProcess = true;
  probe.throwOnParam = true;
  float buf[4] = {5, 5, 5, 5};
  float* outs[2] = {buf, buf};
  e->process(e, outs, outs, 4);
  e->processReplacing(e, outs, outs, 4);
  // A throwing getParameter gives 0 to the host.
  EXPECT_EQ(e->getParameter(e, 7), 0.0f);
  e->setParameter(e, 1, 0.5f);
  // Both process calls throw before they write, so buf keeps its 5s.
  EXPECT_EQ(buf[0], 5.0f);  // the block is left as it was
  probe.throwOnClose = true;
  // A failing close returns 0 and does not destroy the effect; once throwOnClose is cleared, a
  // second effClose returns 1 and destroys it.
  EXPECT_EQ(e->dispatcher(e, effClose, 3, -2, nullptr, 0), 0);
  EXPECT_EQ(probe.destroyed, 0);  // survives a failing close
  EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{
                               "Exception during \"processClass\": boom",
                               "Exception during \"processClassReplacing\": std failure",
                               "Exception during \"getParameterClass\": bad index 7",
                               "Exception during \"setParameterClass\": unknown exception",
                               "Exception during \"dispatchEffectClass\": cannot close (1 3 -2)",
                           }));
  probe.throwOnClose = false;
  EXPECT_EQ(e->dispatcher(e, effClose, 0, 0, nullptr, 0), 1);
  EXPECT_EQ(probe.destroyed, 1);
}

// Every entry point runs once succeeding and once throwing; after each round the registers must
// hold the host values again, and inside each process call they must hold the plug-in's values.
TEST_F(EntryTest, HostFloatingPointStateIsRestoredOnEveryPath) {
  AEffect* e = Make();
  float buf[4] = {};
  float* outs[1] = {buf};
  for (bool fail : {false, true}) {
    probe.throwOnProcess = fail;
    probe.throwOnParam = fail;
    // Constructed inside the loop, so each round starts from the host values and the test thread's
    // own registers return at the end of the iteration.
    HostFpu host;
    e->processReplacing(e, outs, outs, 4);
    e->process(e, outs, outs, 4);
    e->getParameter(e, 0);
    e->setParameter(e, 0, 0.1f);
    e->dispatcher(e, effIdentify, 0, 0, nullptr, 0);
    FpuState after = ReadFpu();
    EXPECT_EQ(after.cw, kHostCw) << "fail=" << fail;
    EXPECT_EQ(after.mxcsr, kHostMxcsr) << "fail=" << fail;
  }
  // Only process and processReplacing append to inside, so the loop above must have reached them.
  ASSERT_FALSE(probe.inside.empty());
  for (const FpuState& s : probe.inside) {
    EXPECT_EQ(s.cw & 0x0F3F, 0x033F);  // masked, 64-bit precision, nearest
    // The low six bits are masked off, so only the rest of MXCSR is compared.
    EXPECT_EQ(s.mxcsr & 0xFFC0, 0x1F80u);
  }
  probe.throwOnProcess = probe.throwOnParam = false;
  e->dispatcher(e, effClose, 0, 0, nullptr, 0);
}

// The guard skips loading a register that already holds the wanted value and
// clears x87 exception flags only when some are pending; whatever the host
// hands over, inside the plug-in's values hold with no flag pending, and the
// host gets its registers back exactly.
TEST(FpuGuard, GivesThePluginItsStateAndTheHostItsOwnBack) {
  // what labels a failure; cw and mxcsr are loaded before the guard is made; pendingFlag leaves an
  // x87 exception flag raised when the guard starts.
  struct Case {
    const char* what;
    uint16_t cw;
    uint32_t mxcsr;
    bool pendingFlag;
  };
  const Case cases[] = {
      {"host state differs", kHostCw, kHostMxcsr, false},
      {"host already in the plug-in's state", platform::kPluginFpuControlWord, platform::kPluginMxcsr, false},
      {"plug-in's state with an x87 flag pending", platform::kPluginFpuControlWord, platform::kPluginMxcsr, true},
      {"host state with an x87 flag pending", kHostCw, kHostMxcsr | 0x20, true},
  };
  // The test thread's own registers, restored after every case.
  const FpuState saved = ReadFpu();
  for (const Case& c : cases) {
    platform::SetX87ControlWord(c.cw);
    platform::SetMxcsr(c.mxcsr);
    if (c.pendingFlag) {
      volatile long double one = 1.0L, zero = 0.0L;
      volatile long double q = one / zero;  // masked: sets the zero-divide flag only
      (void)q;
    }
    uint16_t sw = 0;
    FpuState inside{};
    {
      platform::FpuGuard guard;
      inside = ReadFpu();
      // Stores the x87 status word while the guard is live; its low six bits must be zero, meaning
      // no flag is pending.
      __asm__ __volatile__("fnstsw %0" : "=m"(sw));
    }
    const FpuState after = ReadFpu();
    // The registers are restored before the assertions, so gtest reports under the thread's own
    // state.
    platform::SetX87ControlWord(saved.cw);
    platform::SetMxcsr(saved.mxcsr);
    // Bit 6 of the control word is reserved and reads back as 1.
    EXPECT_EQ(inside.cw & ~0x40, platform::kPluginFpuControlWord & ~0x40) << c.what;
    EXPECT_EQ(inside.mxcsr, platform::kPluginMxcsr) << c.what;
    EXPECT_EQ(sw & 0x3F, 0) << c.what;
    // After the guard, the host's registers must be back exactly, apart from the reserved bit 6.
    EXPECT_EQ(after.cw & ~0x40, c.cw & ~0x40) << c.what;
    EXPECT_EQ(after.mxcsr, c.mxcsr) << c.what;
  }
}

TEST_F(EntryTest, AutomationAndPinQueriesCallTheHost) {
  AEffect* e = Make();
  auto* fx = static_cast<TestEffect*>(e->object);
  // Calls setParameter (lastSet becomes 0.75) and then exactly one audioMasterAutomate carrying
  // index 1.
  fx->setParameterAutomated(1, 0.75f);
  EXPECT_EQ(probe.lastSet, 0.75f);
  ASSERT_EQ(gHostCalls.size(), 1u);
  EXPECT_EQ(gHostCalls[0][0], audioMasterAutomate);
  EXPECT_EQ(gHostCalls[0][1], 1);
  // The value field tells the two queries apart: 0 for input pin 1 here, 1 for output pin 0 below.
  EXPECT_TRUE(fx->isInputConnected(1));  // the host answers 0: connected
  EXPECT_EQ(gHostCalls.back(), (std::vector<VstIntPtr>{audioMasterPinConnected, 1, 0}));
  fx->isOutputConnected(0);
  EXPECT_EQ(gHostCalls.back(), (std::vector<VstIntPtr>{audioMasterPinConnected, 0, 1}));
  gVersionAnswer = 0;
  // A host that answers 0 to the version query is treated as version 1.
  EXPECT_EQ(fx->getMasterVersion(), 1);
  gVersionAnswer = 2400;
  EXPECT_EQ(fx->getMasterVersion(), 2400);
  e->dispatcher(e, effClose, 0, 0, nullptr, 0);

  // Built on the stack with a null callback; every host query falls back to its default answer.
  TestEffect lonely(nullptr, probe);  // no host callback: every host call skipped
  lonely.setParameterAutomated(0, 0.5f);
  EXPECT_TRUE(lonely.isInputConnected(0));
  EXPECT_EQ(lonely.getMasterVersion(), 1);
}

// ---------------------------------------------------------------------------
// main

Probe* gMainProbe = nullptr;
// Counts TestModule destructions, so tests can check who frees the params module and how many
// times.
int gModulesFreed = 0;
// Make the two factory functions throw, to exercise main's failure messages.
bool gParamsThrow = false, gEffectThrow = false;

// A component owning a TVSTParameterHost. Its ProductName matches the tail of MainTest's registry
// key.
class TestModule : public TComponent {
public:
  TestModule() : TComponent(nullptr), host(new TVSTParameterHost(this)) { host->ProductName = "Kestrune Talvern VST"; }
  ~TestModule() override { ++gModulesFreed; }
  TVSTParameterHost* host;
};

// The first factory step: returns the module and hands its parameter host back through the
// reference.
TComponent* TestParams(TVSTParameterHost*& host) {
  if (gParamsThrow) throw Exception("no params");
  auto* m = new TestModule();
  host = m->host;
  return m;
}

// On success it deletes the module and clears the reference, leaving nothing for main to free;
// when it throws, the module is still set, and the failure test expects main to free it exactly
// once.
AudioEffect* TestCreateEffect(audioMasterCallback cb, TVSTParameterHost*, TComponent*& module) {
  if (gEffectThrow) throw Exception("no effect");
  delete module;
  module = nullptr;
  return new TestEffect(cb, *gMainProbe);
}

const TPluginFactory kTestFactory{TestParams, TestCreateEffect};

class MainTest : public ::testing::Test {
protected:
  // Resets every global a test may change, then attaches the library with a data module creator;
  // TearDown detaches it again.
  void SetUp() override {
    gMainProbe = &probe;
    gHostCalls.clear();
    gModulesFreed = 0;
    gParamsThrow = gEffectThrow = false;
    gVersionAnswer = 2400;
    LibraryAttachWith([]() -> TComponent* { return new TComponent(nullptr); });
  }
  void TearDown() override { LibraryDetach(); }
  AEffect* Main() { return PluginMainWith(TestHost, kTestFactory); }
  void Close(AEffect* e) {
    if (e) e->dispatcher(e, effClose, 0, 0, nullptr, 0);
  }
  // The registry key from which the start-up options are read.
  const std::string key = "Software\\Kestrune\\Kestrune Talvern VST";
  TestRegistry reg;
  RecordingMessageBox boxes;
  Probe probe;
};

// A host without a version gets no instance and no message box, and no params module is even
// built.
TEST_F(MainTest, HostWithoutVersionGetsNothingAndNoMessage) {
  gVersionAnswer = 0;
  EXPECT_EQ(Main(), nullptr);
  EXPECT_TRUE(boxes.Boxes().empty());
  EXPECT_EQ(gModulesFreed, 0);
}

TEST_F(MainTest, CreatesAnInstanceAndSetsTheProcessWideNames) {
  HostFpu host;
  AEffect* e = Main();
  FpuState after = ReadFpu();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(after.cw, kHostCw);
  EXPECT_EQ(after.mxcsr, kHostMxcsr);
  // The version answered by the host during creation is stored process-wide.
  EXPECT_EQ(HostVersion, 2400);
  EXPECT_EQ(RegistryRoot, "Software\\Kestrune\\");
  EXPECT_EQ(MakerName, "Kestrune");
  EXPECT_TRUE(VST23Mode());
  // The version query comes before any other host call.
  EXPECT_EQ(gHostCalls.front(), (std::vector<VstIntPtr>{audioMasterVersion, 0, 0}));
  Close(e);
}

// Traced from the rows: "5" and "1" count as set, while "-3", "abc", "", "0" and "x" do not. With
// no flag, 2300 turns the mode on and 2299 leaves it off, and a disable flag turns it off even
// when forced or at 2400.
TEST_F(MainTest, StartUpOptionsParse) {
  struct Case {
    const char* force;  // nullptr: missing
    const char* disable;
    VstIntPtr version;
    bool force23, disable23, mode;
  } cases[] = {
      {"5", nullptr, 2000, true, false, true},     {"-3", nullptr, 2000, false, false, false},
      {"abc", nullptr, 2000, false, false, false}, {nullptr, nullptr, 2000, false, false, false},
      {"1", "1", 2400, true, true, false},         {nullptr, "7", 2400, false, true, false},
      {"", "0", 2300, false, false, true},         {"0", "x", 2299, false, false, false},
  };
  for (const Case& c : cases) {
    // A fresh registry for each case, so the values from one case do not leak into the next.
    TestRegistry fresh;
    if (c.force) fresh.PutString(key, "ForceVST23", c.force);
    if (c.disable) fresh.PutString(key, "DisableVST23", c.disable);
    gVersionAnswer = c.version;
    AEffect* e = Main();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(ForceVST23, c.force23) << (c.force ? c.force : "-");
    EXPECT_EQ(DisableVST23, c.disable23) << (c.disable ? c.disable : "-");
    EXPECT_EQ(VST23Mode(), c.mode);
    Close(e);
  }
}

TEST_F(MainTest, FailuresAreReportedWithTheirExactTexts) {
  gParamsThrow = true;
  EXPECT_EQ(Main(), nullptr);
  gParamsThrow = false;
  gEffectThrow = true;
  EXPECT_EQ(Main(), nullptr);
  // Only the effect step threw, so the module built by the params step was freed once, by main.
  EXPECT_EQ(gModulesFreed, 1);  // freed once, by main
  // Detaching without attaching again leaves no data module, so the next Main reports that it was
  // not created.
  LibraryDetach();
  gEffectThrow = false;
  EXPECT_EQ(Main(), nullptr);
  // A creator that throws is reported, and SkinModule stays null, so Main then fails with the same
  // data module message.
  LibraryAttachWith([]() -> TComponent* { throw Exception("no skin"); });
  EXPECT_EQ(SkinModule, nullptr);
  EXPECT_EQ(Main(), nullptr);
  EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{
                               "Exception during plug-in's params creation: no params",
                               "Exception during plug-in creation: no effect",
                               "Cannot initialize plug-in because its data module was not created",
                               "Exception during creation of plug-in data module: no skin",
                               "Cannot initialize plug-in because its data module was not created",
                           }));
}

}  // namespace
