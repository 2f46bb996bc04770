/*
 * Writes and reads system values and system strings, both by kind and by variable number, where
 * number 9000000 + kind is a value and 9900000 + kind a string. The cases place input directly in
 * the fake screen state, engine, map or basic settings, or write through one access form and read
 * through another. Clamps, ignored writes and fallback results are therefore seen from outside,
 * and the fakes show where a write really arrived. The fakes must be installed before the store is
 * initialised, and a store's owner decides which screen state it reads.
 */
#include "engine/data/VariableStore.h"
#include "tests/engine/data/DataTestSupport.h"
#include "tests/engine/data/FakeGameState.h"
#include "tests/engine/data/RunningGameFixture.h"

namespace {

class SystemValuesTest : public RunningGameTest {
 protected:
  // The base set-up runs first, so that the screen state, map and engine are already in place when
  // the store is initialised.
  void SetUp() override {
    RunningGameTest::SetUp();
    store.Init();
  }
};

// The value passed in and the one that must come back; they are equal where a kind takes the value
// unchanged.
struct WriteCase {
  std::int32_t kind, written, read;
};

TEST_F(SystemValuesTest, GameStateWritesFollowTheirRules) {
  // With this setting at 16, writing -1 to kinds 1, 2 and 3 must read back as 8, 152 and 160. Only
  // -1 is replaced that way: the case that writes -2 to kind 1 gets -2 back.
  GetBasicData().byteSettings[0] = 16;
  // The cases mix several rules. Kind 5 keeps the low 16 bits, so 70000 becomes 70000 - 65536 =
  // 4464. Kind 125 is held between 1 and 10, so 12 gives 10 and 0 gives 1. Kind 134 turns 256 into
  // 1, which a cut to one byte would have made 0.
  const std::vector<WriteCase> cases = {
      {0, 4, 4},
      {1, -1, 8},
      {2, -1, 152},
      {3, -1, 160},
      {4, -1, 85},
      {1, -2, -2},
      {5, 70000, 4464},
      {15, 0, 1},
      {16, -9, 1},
      {42, 5, 3},
      {42, -1, 0},
      {74, 7, 1},
      {100, -5, 0},
      {122, 3, 1},
      {123, -1, 0},
      {125, 12, 10},
      {125, 0, 1},
      {129, 20000, 10000},
      {131, -200000, -99999},
      {134, 256, 1},
      {36, -2, -2},
      {87, 3, 3},
      {26, 1234, 1234},
      {27, 60, 60},
  };
  // The store is not reset between cases, so a kind listed twice, such as 42, also shows that the
  // second write replaces the first.
  for (const auto& c : cases) {
    SetSystemValue(store, c.kind, c.written);
    EXPECT_EQ(GetSystemValue(store, c.kind), c.read) << c.kind << " <- " << c.written;
    EXPECT_EQ(GetVariable(9000000 + c.kind), c.read) << c.kind;
    EXPECT_EQ(GetSystemValue(c.kind), c.read) << c.kind;  // the global store's form
  }
}

TEST_F(SystemValuesTest, ReadOnlyAndUnknownKinds) {
  // The 5 is put straight into the screen state, so reading 5 after writing 9 proves that the
  // write was dropped.
  for (std::int32_t kind : {24, 31, 32, 39, 49, 50, 121}) {
    screen.values[static_cast<std::size_t>(kind)] = 5;
    SetSystemValue(store, kind, 9);
    EXPECT_EQ(GetSystemValue(store, kind), 5) << kind;
  }
  // These kinds answer -1 whatever is written, and so do numbers outside the range of kinds, such
  // as 500 and -1.
  for (std::int32_t kind : {34, 38, 58, 86, 92, 99, 103, 124, 147, 149, 500, -1}) {
    SetSystemValue(store, kind, 9);
    EXPECT_EQ(GetSystemValue(store, kind), -1) << kind;
  }
  EXPECT_EQ(GetSystemValue(store, 113), 0);
  EXPECT_EQ(GetSystemValue(store, 115), ProgramVersion);
  EXPECT_EQ(GetSystemValue(store, 118), 32);
}

TEST_F(SystemValuesTest, CountersOnlyWritableFromVersion230) {
  // The fixture sets 350, so the version is lowered to each side of the limit: at 229 the write of
  // 50 is ignored and at 230 the same write is taken.
  GetBasicData().shortSettings[15] = 229;
  SetSystemValue(store, 26, 50);
  EXPECT_EQ(GetSystemValue(store, 26), 0);
  GetBasicData().shortSettings[15] = 230;
  SetSystemValue(store, 26, 50);
  EXPECT_EQ(GetSystemValue(store, 26), 50);
}

TEST_F(SystemValuesTest, EngineValuesAndTheirClamps) {
  // The value goes into the engine directly, past any setter, so the limit of 1999 must be applied
  // on reading.
  engine.values[30] = 5000;
  EXPECT_EQ(GetSystemValue(store, 30), 1999);
  for (const WriteCase& c :
       {WriteCase{22, 9, 3}, WriteCase{23, -4, 0}, WriteCase{120, 7, 2}, WriteCase{146, 5, 1},
        WriteCase{148, 9000, 5000}, WriteCase{148, -9, -1}, WriteCase{95, 80, 80},
        WriteCase{52, 130, 130}}) {
    SetSystemValue(store, c.kind, c.written);
    EXPECT_EQ(GetSystemValue(store, c.kind), c.read) << c.kind;
  }
  SetSystemValue(store, 12, 1);  // read-only
  // The check uses count because indexing the map would itself create the entry.
  EXPECT_EQ(engine.values.count(12), 0u);
  SetSystemValue(store, 48, 5);  // only -1 means something
  EXPECT_EQ(engine.values.count(48), 0u);
  SetSystemValue(store, 48, -1);
  EXPECT_EQ(engine.values[48], -1);
}

TEST_F(SystemValuesTest, DateModeAndTimeOffsetAreWritable) {
  // The clock stands at midnight and the offset is 5 * 3600 + 61 = 18061 seconds, so the time
  // reads 05:01:01 on the same day.
  engine.now = 86400 * 365;  // 1971-01-01 00:00:00 UTC
  SetSystemValue(store, 75, 1);
  SetSystemValue(store, 83, 3600 * 5 + 61);
  EXPECT_EQ(GetSystemValue(store, 75), 1);
  EXPECT_EQ(GetSystemValue(store, 83), 18061);
  EXPECT_EQ(GetSystemValue(store, 87), 0);  // follower 1's shadow is left alone
  EXPECT_EQ(GetSystemValue(store, 77), 1971);
  EXPECT_EQ(GetSystemValue(store, 78), 1);
  EXPECT_EQ(GetSystemValue(store, 79), 1);
  EXPECT_EQ(GetSystemValue(store, 80), 5);
  EXPECT_EQ(GetSystemValue(store, 81), 1);
  EXPECT_EQ(GetSystemValue(store, 82), 1);
}

TEST_F(SystemValuesTest, ScreenSizeKind) {
  struct Case {
    std::int16_t width, height;
    std::int32_t kind;
  };
  // Three sizes have a number of their own; 1024 by 768 matches none of them and gives -1.
  for (const Case& c :
       {Case{320, 240, 0}, Case{640, 480, 1}, Case{800, 600, 2}, Case{1024, 768, -1}}) {
    GetBasicData().shortSettings[16] = c.width;
    GetBasicData().shortSettings[17] = c.height;
    EXPECT_EQ(GetSystemValue(store, 84), c.kind) << c.width;
  }
}

TEST_F(SystemValuesTest, RandomSeedReadsAndWrites) {
  SetVariable(9000110, 4242);
  // The write through the variable number must reach the seed kept by the data services, not a
  // copy in the store.
  EXPECT_EQ(env.randomSeed, 4242);
  EXPECT_EQ(GetVariable(9000110), 4242);
}

TEST_F(SystemValuesTest, EffectsOnlyForTheRunningGame) {
  SetSystemValue(store, 125, 4);
  SetSystemValue(store, 0, 4);
  // The one entry names the kind, the new value and the value before it. The write to kind 0 adds
  // none.
  EXPECT_EQ(engine.effects, std::vector<std::string>{"125=4<-0"});
  // A stored snapshot's store has its own screen state: values change, nothing plays.
  PlainScreenStateValues snapshotScreen;
  VariableStore snapshot;
  snapshot.owner = &snapshotScreen;
  SetSystemValue(snapshot, 125, 6);
  SetSystemValue(snapshot, 104, 6);
  EXPECT_EQ(GetSystemValue(snapshot, 125), 6);
  EXPECT_EQ(GetSystemValue(store, 125), 4);
  EXPECT_EQ(engine.effects.size(), 1u);
  EXPECT_EQ(engine.values.count(104), 0u);
  // A store without an owner has no screen state to read and must answer 0.
  VariableStore ownerless;
  EXPECT_EQ(GetSystemValue(ownerless, 0), 0);
}

TEST_F(SystemValuesTest, SystemStrings) {
  map.party[0].graphic = "hero.png";
  map.party[5].graphic = "five.png";
  engine.strings[26] = "head";
  // The slash at the end is there to be cut off: the string reads back as BasicData.
  engine.strings[73] = "BasicData/";
  engine.strings[99] = "hidden";
  EXPECT_EQ(GetStringVariable(9900010), "hero.png");
  EXPECT_EQ(GetStringVariable(9900015), "five.png");
  EXPECT_EQ(GetStringVariable(9900026), "head");
  EXPECT_EQ(GetStringVariable(9900073), "BasicData");
  EXPECT_EQ(GetStringVariable(9900099), "");
  EXPECT_EQ(GetStringVariable(9900071), "");  // no pad
  engine.pads = 1;
  struct PadCase {
    std::int32_t kind;
    const char* name;
  };
  // Kinds 0 to 9 have names; 10 and -1 lie just outside and give the question marks.
  for (const PadCase& c :
       {PadCase{0, "UNKNOWN"}, PadCase{2, "XBOX_ONE"}, PadCase{9, "SWITCH_HORI_PAD"},
        PadCase{10, "?????"}, PadCase{-1, "?????"}}) {
    engine.padKind = c.kind;
    EXPECT_EQ(GetSystemString(71), c.name);
  }
  // The literal is split because a hex escape takes every hex digit that follows, so an a right
  // behind \x01 would be read as part of it. The stored path has a single slash where the control
  // bytes stood and another where the double slash was.
  SetStringVariable(9900011, nullptr, std::string("chara\x01\x02\x01") + "a//b.png");
  EXPECT_EQ(map.party[1].graphic, "chara/a/b.png");
  SetStringVariable(9900027, nullptr, "tail");
  EXPECT_EQ(engine.strings[27], "tail");
  SetStringVariable(9900025, nullptr, "read only");
  EXPECT_EQ(engine.strings.count(25), 0u);
  // With two followers the write to slot 4 is dropped and the graphic stays empty.
  map.followers = 2;
  SetStringVariable(9900014, nullptr, "x.png");
  EXPECT_EQ(map.party[4].graphic, "");
}

}  // namespace
