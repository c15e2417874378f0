// TVSTEffectBase through its real AEffect record: construction, the 2.x
// opcode table, programs, chunks in both formats, compare copy, the default
// program in the registry, the process record and handler choice.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "HostFixture.h"

namespace hosttest {
namespace {

// A default Instance uses the fixture's declarations, so the record should show four programs,
// three parameters, two ins and outs, and the delay of 7 from OnDelayGet. The second instance
// passes editor=true and id "AB", and the test expects that id to become FourCC("ABxx").
TEST_F(HostTest, ConstructionFillsTheRecord) {
  Instance fx;
  AEffect* e = fx.record;
  EXPECT_EQ(e->numPrograms, 4);
  EXPECT_EQ(e->numParams, 3);
  EXPECT_EQ(e->numInputs, 2);
  EXPECT_EQ(e->numOutputs, 2);
  EXPECT_EQ(e->flags, effFlagsCanMono | effFlagsCanReplacing | effFlagsProgramChunks);
  EXPECT_EQ(e->uniqueID, FourCC("KsEf"));
  EXPECT_EQ(e->version, 1);
  EXPECT_EQ(e->initialDelay, 7);
  EXPECT_EQ(fx.Dispatch(effGetProgram), 0);
  Instance withEditor(true, "AB");
  EXPECT_EQ(withEditor.record->flags & effFlagsHasEditor, effFlagsHasEditor);
  EXPECT_EQ(withEditor.record->uniqueID, FourCC("ABxx"));
  ERect* rect = nullptr;
  // The rectangle comes from the declared EditorWidth 600 and EditorHeight 480, so it is answered
  // with no editor open.
  EXPECT_EQ(withEditor.Dispatch(effEditGetRect, 0, 0, &rect), 1);  // before any open
  ASSERT_NE(rect, nullptr);
  EXPECT_EQ(rect->bottom, 480);
  EXPECT_EQ(rect->right, 600);
  EXPECT_EQ(withEditor.Dispatch(effEditOpen), 0);  // no form handler: refused
}

// Construction applies programs through OnSetPreset, so the throw here escapes the TVSTEffectBase
// constructor. The effect takes the module through the reference parameter: m is set to nullptr,
// and OnDestroy must have run.
TEST_F(HostTest, AFailingConstructionFreesTheModuleOnce) {
  auto* module = new TestModule();
  bool destroyed = false;
  module->host->OnSetPreset = [](TPresetObject*) { throw Exception("bad program"); };
  module->host->OnDestroy = [&](TObject*) { destroyed = true; };
  TComponent* m = module;
  EXPECT_THROW(
      {
        auto* fx = new TVSTEffectBase(LogHost, module->host, m);
        (void)fx;
      },
      Exception);
  EXPECT_EQ(m, nullptr);   // the effect had taken it
  EXPECT_TRUE(destroyed);  // and freed it (the sanitizer lane sees any leak)
}

// Each row is one dispatcher call and its expected answer. effCanDo matches case-sensitively, and
// an empty or null text answers 0. effCanBeAutomated answers 1 even for index 99, past the three
// parameters. The vendor version is whatever OnGetVersion returns.
TEST_F(HostTest, VersionTwoOpcodes) {
  Instance fx;
  struct Case {
    VstInt32 opcode;
    VstInt32 index;
    VstIntPtr value;
    const char* text;
    VstIntPtr expected;
  } cases[] = {
      {effCanDo, 0, 0, "receiveVstTimeInfo", 1},
      {effCanDo, 0, 0, "ReceiveVstTimeInfo", 0},
      {effCanDo, 0, 0, "", 0},
      {effCanDo, 0, 0, nullptr, 0},
      {effGetVstVersion, 0, 0, nullptr, 2},
      {effKeysRequired, 0, 0, nullptr, 1},
      {effGetPlugCategory, 0, 0, nullptr, 1},
      {effGetVendorVersion, 0, 0, nullptr, 0x20501},
      {effCanBeAutomated, 99, 0, nullptr, 1},
      {effGetNumProgramCategories, 0, 0, nullptr, 1},
      {effString2Parameter, 0, 0, nullptr, 0},
      {effCopyProgram, 0, 0, nullptr, 0},
      {effConnectOutput, 0, 1, nullptr, 1},
      {effGetTailSize, 0, 0, nullptr, 0},
      {effSetBypass, 0, 1, nullptr, 0},
      {effGetIcon, 0, 0, nullptr, 0},
      {effVendorSpecific, 1, 2, nullptr, 0},
      {effProcessEvents, 0, 0, nullptr, 1},
      {effGetInputProperties, 0, 0, nullptr, 0},
      {effIdle, 0, 0, nullptr, 0},
  };
  // The opcode is streamed so a failing row can be told apart from the others.
  for (const Case& c : cases)
    EXPECT_EQ(fx.Dispatch(c.opcode, c.index, c.value, const_cast<char*>(c.text)), c.expected) << c.opcode;
  // The wheel request is answered whether or not an editor exists; 0.0 is a step down.
  EXPECT_EQ(fx.Dispatch(effVendorSpecific, FourCC("stCA"), FourCC("Whee"), nullptr, 0.0f), 1);
  // The product string is ProductName until PluginName is set, and then PluginName wins.
  EXPECT_EQ(fx.Text(effGetVendorString), "Kestrune");
  EXPECT_EQ(fx.Text(effGetProductString), "Kestrune Talvern VST");
  fx.module->host->PluginName = "Short Name";
  EXPECT_EQ(fx.Text(effGetProductString), "Short Name");
}

// The combined opcode stores 64 and 96000 in the effect alone. The separate opcodes reach the
// parameter host and fire its handlers once each.
TEST_F(HostTest, BlockSizeAndRateTogetherStoreWithoutTellingTheParameterHost) {
  Instance fx;
  int rates = 0, blocks = 0;
  fx.module->host->OnNewSamplingFrequency = [&](TObject*) { ++rates; };
  fx.module->host->OnNewBlockSize = [&](TObject*) { ++blocks; };
  EXPECT_EQ(fx.Dispatch(effSetBlockSizeAndSampleRate, 0, 64, nullptr, 96000.0f), 1);
  EXPECT_EQ(fx.effect->getBlockSize(), 64);
  EXPECT_EQ(fx.effect->getSampleRate(), 96000.0f);
  EXPECT_EQ(rates + blocks, 0);
  fx.Dispatch(effSetSampleRate, 0, 0, nullptr, 48000.4f);
  fx.Dispatch(effSetBlockSize, 0, 128);
  // The host holds a whole-number rate: 48000.4f reads back as 48000.
  EXPECT_EQ(fx.module->host->SampleRate(), 48000);
  EXPECT_EQ(fx.module->host->BlockSize(), 128);
  // Rates nothing can work with are ignored.
  for (float bad : {0.0f, -44100.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
    fx.Dispatch(effSetSampleRate, 0, 0, nullptr, bad);
  EXPECT_EQ(fx.module->host->SampleRate(), 48000);
  // Each counter is still 1, so zero, negative, NaN and infinite rates fired nothing and left
  // 48000 in place.
  EXPECT_EQ(rates, 1);
  EXPECT_EQ(blocks, 1);
}

// Gain, Mode and Flag have maxima of 1000000, 9 and 1. setParameter scales the normalized value by
// the maximum, and getParameter divides back, so Mode at 4 reads 4/9.
TEST_F(HostTest, ParametersThroughTheRecord) {
  Instance fx;
  AEffect* e = fx.record;
  e->setParameter(e, 1, 0.5f);  // range 0..9: 4.5 rounds to 4
  EXPECT_EQ(fx.Param(1)->CurValue(), 4);
  EXPECT_FLOAT_EQ(e->getParameter(e, 1), 4.0f / 9.0f);
  // Index -1 and index 3 fall outside the three parameters. Setting them changes nothing, and
  // reading them gives 0.
  e->setParameter(e, -1, 1.0f);
  e->setParameter(e, 3, 1.0f);
  EXPECT_EQ(e->getParameter(e, 3), 0.0f);
  EXPECT_EQ(e->getParameter(e, -7), 0.0f);
  EXPECT_EQ(fx.Text(effGetParamName, 0), "Gain");
  EXPECT_EQ(fx.Text(effGetParamLabel, 0), "dB");
  // The display text comes from the fixture's OnGetStrValue, which prefixes "v" to the current
  // value.
  EXPECT_EQ(fx.Text(effGetParamDisplay, 1), "v4");
  // Text zeroes the first byte before dispatching, so an index past the parameters leaves the
  // empty string.
  EXPECT_EQ(fx.Text(effGetParamName, 3), "");
  EXPECT_EQ(fx.Text(effGetParamDisplay, -1), "");
  // Texts are bounded at 8 characters and a zero.
  fx.Param(0)->DisplayLabel = "a label far too long";
  EXPECT_EQ(fx.Text(effGetParamLabel, 0), "a label ");
}

TEST_F(HostTest, AutomationOnlyAfterStartUp) {
  Instance fx;
  // Start-up applied programs with SetNormalized: the host heard nothing.
  EXPECT_TRUE(log.automated.empty());
  // Program 2 is edited in the bank directly, so the live parameters differ from it only once it
  // is selected.
  TPresetObject* p2 = fx.effect->Bank().Program(2);
  p2->SetSingle("Gain", 0, 1.0f);
  p2->SetSingle("Mode", 0, 0.0f);  // equal to the live value: no request
  fx.Dispatch(effSetProgram, 0, 2);
  ASSERT_EQ(log.automated.size(), 1u);
  // The one automate call carries the normalized Gain, 1.0. Mode was already 0, so it sent
  // nothing.
  EXPECT_EQ(log.automated[0], 1.0f);
  EXPECT_EQ(fx.Param(0)->CurValue(), 1000000);  // the automation came back through setParameter
}

// state 11 and Gain 100 are live settings that were never stored. Leaving program 0 must save them
// so that returning restores them.
TEST_F(HostTest, ProgramsSwitchStoreAndName) {
  Instance fx;
  fx.module->state = 11;
  fx.Param(0)->SetCurValue(100);
  fx.Dispatch(effSetProgram, 0, 1);  // program 0 keeps the live settings
  EXPECT_EQ(fx.module->state, -1);   // program 1 holds the declared defaults: no state entry
  fx.Dispatch(effSetProgram, 0, 0);
  EXPECT_EQ(fx.module->state, 11);
  EXPECT_EQ(fx.Param(0)->CurValue(), 100);
  // -5, 4 (one past the last of four) and 1000 are ignored, so only 3 takes effect.
  for (VstIntPtr v : {VstIntPtr(-5), VstIntPtr(4), VstIntPtr(1000), VstIntPtr(3)}) fx.Dispatch(effSetProgram, 0, v);
  EXPECT_EQ(fx.Dispatch(effGetProgram), 3);

  char longName[] = "A program name longer than twenty-four characters";
  fx.Dispatch(effSetProgramName, 0, 0, longName);
  // Names are cut to their first 24 characters, both when read as the current program and when
  // read by index.
  EXPECT_EQ(fx.Text(effGetProgramName), std::string(longName, 24));
  EXPECT_EQ(fx.Text(effGetProgramNameIndexed, 3, -1), std::string(longName, 24));
  EXPECT_EQ(fx.Text(effGetProgramNameIndexed, 0, 0), "Default");
  // Each pair has either an index outside 0..3 or a category other than the accepted -1 and 0.
  // Each gets 0, and the null buffer is never written.
  for (auto [index, category] : {std::pair{4, 0}, {-1, 0}, {0, 1}, {0, -2}})
    EXPECT_EQ(fx.Dispatch(effGetProgramNameIndexed, index, category, nullptr), 0);
  char buf[32] = "untouched";
  EXPECT_EQ(fx.Dispatch(effGetProgramNameIndexed, 0, 7, buf), 0);
  EXPECT_STREQ(buf, "untouched");
}

// Seven chunks are fetched in a row, each with a different state. Only the last four, states 3 to
// 6, are checked against their copies; the test claims nothing about the first three.
TEST_F(HostTest, FourMostRecentChunksStayValid) {
  Instance fx;
  std::vector<std::vector<uint8_t>> copies;
  std::vector<uint8_t*> pointers;
  for (int i = 0; i < 7; ++i) {
    fx.module->state = i;
    void* data = nullptr;
    VstIntPtr n = fx.Dispatch(effGetChunk, 1, 0, &data);
    ASSERT_GT(n, 0);
    pointers.push_back(static_cast<uint8_t*>(data));
    copies.emplace_back(pointers.back(), pointers.back() + n);
  }
  for (int i = 3; i < 7; ++i)
    EXPECT_EQ(std::memcmp(pointers[static_cast<size_t>(i)], copies[static_cast<size_t>(i)].data(),
                          copies[static_cast<size_t>(i)].size()),
              0);
  // Each chunk carries the state of its moment.
  TPresetObject p;
  // Chunk 5 is parsed on its own through TPresetObject, which shows that the chunk holds the state
  // as it stood when it was fetched.
  ASSERT_TRUE(p.ReadChunk(copies[5].data(), copies[5].size()));
  EXPECT_EQ(p.GetInteger("_State", 0, -1), 5);
  // With no pointer to fill, effGetChunk answers 0.
  EXPECT_EQ(fx.Dispatch(effGetChunk, 1, 0, nullptr), 0);  // no place for the pointer
}

// Index 1 on effGetChunk and effSetChunk means one program, and index 0 means the whole bank. The
// program chunk carries both the preset state and the parameter values.
TEST_F(HostTest, ChunksTravelBetweenInstances) {
  Instance a, b;
  a.module->state = 42;
  a.Param(0)->SetCurValue(123456);
  a.Param(2)->SetCurValue(1);
  std::vector<uint8_t> program = a.Chunk(true);
  EXPECT_EQ(b.Dispatch(effSetChunk, 1, static_cast<VstIntPtr>(program.size()), program.data()), 1);
  EXPECT_EQ(b.module->state, 42);
  EXPECT_EQ(b.Param(0)->CurValue(), 123456);
  EXPECT_EQ(b.Param(2)->CurValue(), 1);

  char name[] = "Renamed";
  a.Dispatch(effSetProgram, 0, 2);
  a.Dispatch(effSetProgramName, 0, 0, name);
  // The state is changed after the switch, so the bank chunk must take the live settings into
  // program 2 for c to see 7 there.
  a.module->state = 7;
  std::vector<uint8_t> bank = a.Chunk(false);
  Instance c;
  EXPECT_EQ(c.Dispatch(effSetChunk, 0, static_cast<VstIntPtr>(bank.size()), bank.data()), 1);
  EXPECT_EQ(c.Text(effGetProgramNameIndexed, 2, -1), "Renamed");
  c.Dispatch(effSetProgram, 0, 2);
  EXPECT_EQ(c.module->state, 7);
}

// The last three rows use a valid chunk cut short. 51 bytes is one less than the old program's
// 3*4+40 bytes. 20 bytes is too short for any bank. Every row must return 0.
TEST_F(HostTest, JunkChunksAreRefusedAndChangeNothing) {
  Instance fx;
  fx.module->state = 5;
  fx.Param(0)->SetCurValue(777);
  std::vector<uint8_t> good = fx.Chunk(true);
  std::vector<uint8_t> junk(300, 0x5A);
  struct Case {
    void* data;
    VstIntPtr size;
    VstInt32 program;
  } cases[] = {
      {nullptr, 100, 1},
      {junk.data(), -1, 1},
      {junk.data(), 0, 0},
      {junk.data(), static_cast<VstIntPtr>(junk.size()), 1},
      {junk.data(), static_cast<VstIntPtr>(junk.size()), 0},
      {good.data(), static_cast<VstIntPtr>(good.size() / 2), 1},
      {good.data(), 51, 1},  // one byte short of the old program size
      {good.data(), 20, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(fx.Dispatch(effSetChunk, c.program, c.size, c.data), 0) << c.size;
  // A refused chunk must leave the state and parameters as they were: neither the state of 5 nor
  // the Gain of 777 moves.
  EXPECT_EQ(fx.module->state, 5);
  EXPECT_EQ(fx.Param(0)->CurValue(), 777);
}

TEST_F(HostTest, OldFormatProgramAndBank) {
  Instance fx;
  // Old program: 3 singles, then 40 bytes of the plug-in's own.
  std::vector<uint8_t> old(52, 0);
  float values[3] = {0.25f, 1.0f, 1.0f};
  std::memcpy(old.data(), values, sizeof values);
  // Byte 12 is the first byte after the singles. OnSetChunkAlt receives it as the start of its
  // data.
  old[12] = 0xAB;
  fx.Param(2)->SetCurValue(1);  // not among the first two: goes back to its DefValue (0)
  EXPECT_EQ(fx.Dispatch(effSetChunk, 1, 52, old.data()), 1);
  EXPECT_EQ(fx.module->legacyFirstByte, 0xAB);
  EXPECT_EQ(fx.module->legacyParam0, 0.25f);
  // The singles scale by each maximum: 0.25*1000000 gives 250000, and 1.0*9 gives 9.
  EXPECT_EQ(fx.Param(0)->CurValue(), 250000);
  EXPECT_EQ(fx.Param(1)->CurValue(), 9);
  EXPECT_EQ(fx.Param(2)->CurValue(), 0);

  // Old bank: four programs, then one 41-byte name field per program.
  std::vector<uint8_t> bank(4 * (52 + 41), 0);
  for (int i = 0; i < 4; ++i) {
    // Program i gets Gain 0.1*i, so its Gain value is i*100000 once it is selected.
    float v[3] = {0.1f * static_cast<float>(i), 0.0f, 0.0f};
    std::memcpy(bank.data() + i * 52, v, sizeof v);
    std::string name = "Old " + std::to_string(i);
    std::memcpy(bank.data() + 4 * 52 + i * 41, name.data(), name.size());
  }
  std::memset(bank.data() + 4 * 52 + 3 * 41, 'N', 41);  // a name field without any zero
  EXPECT_EQ(fx.Dispatch(effSetChunk, 0, static_cast<VstIntPtr>(bank.size()), bank.data()), 1);
  EXPECT_EQ(fx.Text(effGetProgramNameIndexed, 1, -1), "Old 1");
  // A name field with no zero is cut like any other name, to 24 characters.
  EXPECT_EQ(fx.Text(effGetProgramNameIndexed, 3, -1), std::string(24, 'N'));
  fx.Dispatch(effSetProgram, 0, 2);
  EXPECT_EQ(fx.Param(0)->CurValue(), 200000);
  fx.Dispatch(effSetProgram, 0, 3);  // the last program of the block is read too
  EXPECT_EQ(fx.Param(0)->CurValue(), 300000);
  // A bank one byte short of 372 is refused.
  EXPECT_EQ(fx.Dispatch(effSetChunk, 0, static_cast<VstIntPtr>(bank.size() - 1), bank.data()), 0);
}

// CompareCopy snapshots state 1 and Gain 10. CompareExchange then swaps that snapshot with the
// live state 2 and Gain 20, so a second exchange brings 2 and 20 back.
TEST_F(HostTest, CompareCopyAndExchange) {
  Instance fx;
  fx.module->state = 1;
  fx.Param(0)->SetCurValue(10);
  fx.effect->CompareCopy();
  fx.module->state = 2;
  fx.Param(0)->SetCurValue(20);
  fx.effect->CompareExchange();  // live <- copy, copy <- live
  EXPECT_EQ(fx.module->state, 1);
  EXPECT_EQ(fx.Param(0)->CurValue(), 10);
  fx.module->host->CompareExchangeClick(nullptr);  // the editor button's way
  EXPECT_EQ(fx.module->state, 2);
  EXPECT_EQ(fx.Param(0)->CurValue(), 20);
}

// pcSetDefault stores the current program in the registry. The length goes in as decimal text
// under KsEfDefaultPresetLen, and the bytes are split into 4096-byte values KsEfDefaultPreset0, 1,
// 2 and so on.
TEST_F(HostTest, DefaultProgramInTheRegistry) {
  {
    Instance fx;
    fx.module->state = 99;
    fx.module->bigBlock.resize(9000);
    uint32_t x = 2463534242u;  // xorshift noise: incompressible, so the chunk spans three pieces
    for (uint8_t& byte : fx.module->bigBlock) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      byte = static_cast<uint8_t>(x);
    }
    fx.Param(0)->SetCurValue(4242);
    fx.effect->PresetMenuCommand(nullptr, pcSetDefault);
    uint32_t type;
    std::string len, piece;
    ASSERT_TRUE(reg.Get(key, "KsEfDefaultPresetLen", type, len));
    int size = std::stoi(len);
    // More than 8192 bytes means two full pieces plus a third.
    EXPECT_GT(size, 8192);
    ASSERT_TRUE(reg.Get(key, "KsEfDefaultPreset0", type, piece));
    EXPECT_EQ(type, platform::REG_TYPE_BINARY);
    EXPECT_EQ(piece.size(), 4096u);
    ASSERT_TRUE(reg.Get(key, "KsEfDefaultPreset2", type, piece));
    // The last piece holds the rest: size minus 2*4096.
    EXPECT_EQ(piece.size(), static_cast<size_t>(size - 8192));
    EXPECT_EQ(boxes.Boxes().back().Caption, "Default preset");
    EXPECT_EQ(boxes.Boxes().back().Icon, platform::MB_ICON_WARNING);
    EXPECT_EQ(boxes.Texts().back(),
              "Current program has been stored as a default program.\r\rEach newly created instance of this "
              "plug-in will use it as its initial program.");
  }
  {
    // A new instance reads the stored program at start-up, and it becomes each parameter's
    // DefValue as well as its current value.
    Instance fresh;  // starts from the stored program
    EXPECT_EQ(fresh.module->state, 99);
    EXPECT_EQ(fresh.Param(0)->CurValue(), 4242);
    EXPECT_EQ(fresh.Param(0)->DefValue(), 4242);  // the starting program is the default
    fresh.effect->PresetMenuCommand(nullptr, pcResetDefault);
    EXPECT_EQ(boxes.Texts().back(), "Default preset has been reset to its original state.");
    // pcResetDefault deletes the pieces, and DefValue returns to the declared 500000.
    EXPECT_EQ(fresh.Param(0)->DefValue(), 500000);  // back to the factory default
    EXPECT_FALSE(reg.Has(key, "KsEfDefaultPreset0"));
    EXPECT_FALSE(reg.Has(key, "KsEfDefaultPreset2"));
    EXPECT_TRUE(reg.Has(key, "KsEfDefaultPresetLen"));  // the length values stay
  }
  // The stored length now names missing pieces: the declared defaults are used.
  Instance after;
  EXPECT_EQ(after.Param(0)->CurValue(), 500000);
}

// The stored program is also found under the names without the "KsEf" prefix. Each hostile case
// then puts a value in a registry of its own, and each must fall back to the declared defaults: a
// negative length, a non-numeric length, a huge length, a piece too short, or a piece of the right
// size that is junk.
TEST_F(HostTest, DefaultProgramUnderTheOlderNamesAndHostileValues) {
  std::vector<uint8_t> chunk;
  {
    Instance fx;
    fx.module->state = 31;
    chunk = fx.Chunk(true);
  }
  // These are the names without the "KsEf" prefix.
  reg.PutString(key, "DefaultPresetLen", std::to_string(chunk.size()));
  reg.Put(key, "DefaultPreset0", platform::REG_TYPE_BINARY, std::string(chunk.begin(), chunk.end()));
  {
    Instance fx;
    EXPECT_EQ(fx.module->state, 31);
  }
  struct Case {
    std::string len;
    std::string piece;
  } cases[] = {
      {"-5", ""},
      {"abc", ""},
      {"2147483647", ""},
      {std::to_string(chunk.size()), "short"},
      {std::to_string(chunk.size()), std::string(chunk.size(), '\xEE')},
  };
  for (const Case& c : cases) {
    platform::testing::TestRegistry hostile;
    hostile.PutString(key, "KsEfDefaultPresetLen", c.len);
    if (!c.piece.empty()) hostile.Put(key, "KsEfDefaultPreset0", platform::REG_TYPE_BINARY, c.piece);
    Instance fx;
    EXPECT_EQ(fx.module->state, -1) << c.len;  // declared defaults: no state entry
    EXPECT_EQ(fx.Param(0)->CurValue(), 500000);
    fx.effect->ResetDefaultProgram();  // never loops over absurd piece counts
  }
}

// The pieces of the stored default program are read through one open key
// (the settings read once per load), and a length no program may have is
// refused before a single piece is asked for.
TEST_F(HostTest, DefaultProgramPiecesAreReadThroughOneKeyAndAbsurdLengthsReadNone) {
  // Opens counts key openings. Pieces counts queries for a name in which a digit follows
  // "DefaultPreset", so the piece values are counted and the Len value is not.
  class Counting : public platform::testing::TestRegistry {
  public:
    platform::RegKey OpenRead(const std::string& path) override {
      ++Opens;
      return TestRegistry::OpenRead(path);
    }
    bool Query(platform::RegKey key, const std::string& name, uint32_t* type, void* data, uint32_t* size) override {
      const size_t at = name.find("DefaultPreset");
      // "DefaultPreset" is 13 characters, so name[at + 13] is the character after it. That is '3'
      // in "KsEfDefaultPreset3" and 'L' in "KsEfDefaultPresetLen".
      if (at != std::string::npos && name.size() > at + 13 && name[at + 13] >= '0' && name[at + 13] <= '9') ++Pieces;
      return TestRegistry::Query(key, name, type, data, size);
    }
    int Opens = 0, Pieces = 0;
  };
  std::vector<uint8_t> chunk;
  {
    Instance fx;
    fx.module->state = 57;
    fx.module->bigBlock.assign(20000, 0);
    // 20000 bytes of noise push the chunk past 4*4096 bytes, so store writes a fifth piece.
    uint32_t x = 88172645u;  // incompressible: five pieces
    for (uint8_t& byte : fx.module->bigBlock) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      byte = static_cast<uint8_t>(x);
    }
    chunk = fx.Chunk(true);
  }
  ASSERT_GT(chunk.size(), 4u * 4096);
  auto store = [&](Counting& r, const std::string& len) {
    r.PutString(key, "KsEfDefaultPresetLen", len);
    // off steps through the chunk 4096 bytes at a time, and n numbers the pieces. std::min clips
    // the last piece at the chunk's end.
    for (size_t off = 0, n = 0; off < chunk.size(); off += 4096, ++n)
      r.Put(key, "KsEfDefaultPreset" + std::to_string(n), platform::REG_TYPE_BINARY,
            std::string(chunk.begin() + static_cast<std::ptrdiff_t>(off),
                        chunk.begin() + static_cast<std::ptrdiff_t>(std::min(chunk.size(), off + 4096))));
  };
  {
    Counting r;
    store(r, std::to_string(chunk.size()));
    // The counter is reset after the values are stored, so only the instance's own reads are
    // counted.
    r.Opens = 0;
    Instance fx;
    EXPECT_EQ(fx.module->state, 57);
    EXPECT_EQ(r.Opens, 1);       // the lengths and all five pieces through one key
    EXPECT_EQ(r.Pieces, 2 * 5);  // each piece: its size, then its bytes
  }
  // 16777217 is one past 2^24. The test expects this length, INT32_MAX and a negative length to be
  // refused before any piece is queried.
  for (const char* len : {"16777217", "2147483647", "-5"}) {
    Counting r;
    store(r, len);
    r.Pieces = 0;
    Instance fx;
    EXPECT_EQ(r.Pieces, 0) << len;
    EXPECT_EQ(fx.module->state, -1) << len;  // declared defaults
  }
}

// Replacing is -1 for processReplacing and 0 for process. The record has a slot past the two
// channels, which must be null and not connected.
TEST_F(HostTest, ProcessRecordAndHandlerChoice) {
  Instance fx;
  float a[4] = {}, b[4] = {}, o0[4] = {}, o1[4] = {};
  float* in[2] = {a, b};
  float* same[2] = {a, a};
  float* missing[2] = {a, nullptr};
  float* out[2] = {o0, o1};
  AEffect* e = fx.record;
  e->processReplacing(e, in, out, 4);
  EXPECT_EQ(fx.module->handler, "S2S");
  const TVSTProcessRecord& r = fx.module->lastRecord;
  EXPECT_EQ(r.Replacing, -1);
  EXPECT_EQ(r.SampleFrames, 4);
  EXPECT_EQ(r.InCount, 2);
  EXPECT_EQ(r.Inputs[1], b);
  EXPECT_EQ(r.Inputs[2], nullptr);
  EXPECT_EQ(r.InConnected[1], 1);
  EXPECT_EQ(r.InConnected[2], 0);  // past the counts: never connected
  EXPECT_EQ(r.OutConnected[2], 0);
  // When both inputs point at one buffer, the second counts as not connected, and the mono-input
  // handler is chosen.
  e->process(e, same, out, 3);
  EXPECT_EQ(fx.module->handler, "S2Sm");
  EXPECT_EQ(fx.module->lastRecord.Replacing, 0);
  EXPECT_EQ(fx.module->lastRecord.InConnected[1], 0);
  // A null second input also leads to the mono-input handler.
  e->processReplacing(e, missing, out, 2);
  EXPECT_EQ(fx.module->handler, "S2Sm");
  // After effConnectInput with value 0, input 1 stays unconnected even though a real buffer is
  // passed.
  fx.Dispatch(effConnectInput, 1, 0);  // the host disconnects input 1
  e->processReplacing(e, in, out, 1);
  EXPECT_EQ(fx.module->lastRecord.InConnected[1], 0);
  EXPECT_EQ(fx.module->lastRecord.InConnected[0], 1);

  struct Layout {
    int in, out;
    const char* handler;
  } layouts[] = {{1, 1, "M2M"}, {1, 2, "S2Sm"}, {1, 3, ""}, {3, 2, "Any"}, {2, 4, "Any"}};
  // The channel counts pick the handler: 1x1 gives M2M, 1x2 gives S2Sm, 3x2 and 2x4 give Any, and
  // 1x3 calls none, which leaves handler empty.
  for (const Layout& l : layouts) {
    fx.module->host->SetInChannelCount(l.in);
    fx.module->host->SetOutChannelCount(l.out);
    fx.module->handler.clear();
    float* many[4] = {a, b, a, b};
    e->processReplacing(e, many, many, 1);
    EXPECT_EQ(fx.module->handler, l.handler) << l.in << "x" << l.out;
  }
}

TEST_F(HostTest, ResumeAsksForConnectionsInVersion23ModeAndSuspendClears) {
  // The host answers 0 for input 0 and 1 for input 1. The test expects 0 to be read as connected.
  log.pinAnswers = {0, 1};  // input 1 is not connected
  Instance fx;
  fx.Dispatch(effMainsChanged, 0, 1);
  EXPECT_TRUE(fx.module->host->InputConnected[0]);
  EXPECT_FALSE(fx.module->host->InputConnected[1]);
  fx.Dispatch(effMainsChanged, 0, 0);
  // Suspending calls OnClear once.
  EXPECT_EQ(fx.module->clears, 1);
  // Only the global HostVersion drops here; the log still answers 2400. The global alone decides
  // whether resume asks about pins.
  HostVersion = 2200;  // below 2.3: no connection queries
  log.Clear();
  fx.Dispatch(effMainsChanged, 0, 1);
  for (const auto& c : log.calls) EXPECT_NE(c[0], audioMasterPinConnected);
}

// The vendor is asked during construction. Only an exact "Steinberg" sets the flag; "SteinbergX"
// does not.
TEST_F(HostTest, HostVendorDecidesHostIsSteinberg) {
  HostIsSteinberg = false;
  log.vendor = "SteinbergX";
  { Instance fx; }
  EXPECT_FALSE(HostIsSteinberg);
  log.vendor = std::string(64, 'V');  // no terminating zero within 64 bytes
  {
    Instance fx;
    // A vendor filling all 64 bytes with no zero is kept as 64 characters.
    EXPECT_EQ(fx.effect->HostVendor(), std::string(64, 'V'));
  }
  log.answerVendor = false;
  {
    Instance fx;
    // If the host refuses to answer, the vendor is empty.
    EXPECT_EQ(fx.effect->HostVendor(), "");
  }
  log.answerVendor = true;
  log.vendor = "Steinberg";
  { Instance fx; }
  EXPECT_TRUE(HostIsSteinberg);
  log.vendor = "Other";
  { Instance fx; }
  EXPECT_TRUE(HostIsSteinberg);  // never reset
  // The flag is a process-wide global, so it is cleared here for the tests that follow.
  HostIsSteinberg = false;
}

}  // namespace
}  // namespace hosttest
