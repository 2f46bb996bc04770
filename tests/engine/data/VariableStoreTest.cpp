/*
 * Checks how variable IDs lead to places in the game's state: the range an ID falls in picks a
 * literal, a variable list, a character on the map, a system string or a database field. The
 * fixture fills the databases, the store and the map, and the tests then read, write or append by
 * ID and look at the state behind it. Refused accesses are seen through env.reports, and watch
 * lines through env.debugLines. Both keep growing within a test, so tests clear them before
 * counting. An access by ID also uses up store.mapIdOverride, so tests set it again before each
 * access that needs it.
 */
#include "engine/data/VariableStore.h"
#include "tests/engine/data/DataTestSupport.h"
#include "tests/engine/data/FakeGameState.h"
#include "tests/engine/data/RunningGameFixture.h"

namespace {

// A running game: a store linked to its screen state, a map with events and a party, and
// databases with one type each.
class VariableStoreTest : public RunningGameTest {
 protected:
  // The order matters: Reset takes the sizes of the variable sets from the record counts of the
  // System DB types, so the databases must be filled before it runs. Reset(3) makes three common
  // events, numbered 0 to 2.
  void SetUp() override {
    RunningGameTest::SetUp();
    // System DB: 24 types; type 14 sizes the normal variables (100), 15 the spare set 1 (3).
    Database& system = GetSystemDatabase();
    system.types.assign(24, InitDatabaseType());
    system.types[14].records.resize(100);
    system.types[15].records.resize(3);
    // Each type gets a number field followed by a text field, and two records: 11 and "a", then 22
    // and "b". The System DB has only its type 0 replaced, because types 14 and 15 must keep the
    // record counts set above.
    for (Database* db : {&GetUserDatabase(), &GetVariableDatabase(), &system}) {
      DatabaseType type;
      type.fieldCodes = {1000, 2000};
      type.records = {{{11}, {"a"}, {}}, {{22}, {"b"}, {}}};
      if (db == &system) {
        db->types[0] = type;
      } else {
        db->types = {type};
      }
      db->settings = {InitDatabaseTypeSettings()};
    }
    store.Init();
    store.Reset(3);
    map.events[4].graphic = "ev4.png";
    map.events[4].x = 9;
    // Places are held in half tiles. An odd negative value shows the rounding: -5 half tiles must
    // read as -2 tiles, not -3.
    map.events[4].y = -5;
    map.party[0].graphic = "hero.png";
    map.party[2].x = 14;
  }

  void TearDown() override {
    RunningGameTest::TearDown();
    // The watch list is a global that outlives the fixture, so IDs left in it would add debug
    // lines to later tests.
    ValWatchList.clear();
  }
};

// A common event has 100 number places and 5 texts. The texts belong to slots 5 to 9, so slot 5 is
// at index 0.
TEST_F(VariableStoreTest, ResetShapesTheLists) {
  EXPECT_EQ(store.variableSets.size(), 10u);
  EXPECT_EQ(store.variableSets[0].size(), 100u);
  EXPECT_EQ(store.variableSets[1].size(), 3u);
  EXPECT_EQ(store.commonEventSelfNumbers.size(), 3u);
  EXPECT_EQ(store.commonEventSelfNumbers[2].size(), 100u);
  EXPECT_EQ(store.commonEventSelfStrings[2].size(), 5u);
  EXPECT_EQ(store.owner, &screen);
}

TEST_F(VariableStoreTest, SystemDatabaseWithTooFewTypes) {
  struct Case {
    std::size_t types;
    std::size_t normal, spare9;
  };
  // The counts go upwards from 15 so that type 14 keeps its 100 records throughout. Even so, 15
  // types give no normal variables: their size is taken only once there are 16. Type 15 is cut off
  // in the first round and comes back without its 3 records.
  for (const Case& c : {Case{15, 0, 0}, Case{16, 100, 0}, Case{20, 100, 0}, Case{24, 100, 0}}) {
    GetSystemDatabase().types.resize(c.types);
    store.Reset(0);
    ASSERT_EQ(store.variableSets.size(), 10u);
    EXPECT_EQ(store.variableSets[0].size(), c.normal) << c.types;
    EXPECT_EQ(store.variableSets[9].size(), c.spare9) << c.types;
  }
  // 15 types: the normal variables have no room, so a read gives 0 and a write is refused.
  GetSystemDatabase().types.resize(15);
  store.Reset(0);
  EXPECT_EQ(GetVariable(2000000), 0);
  SetVariable(2000000, 5);
  // The single report comes from the write; the read before it is silent.
  EXPECT_EQ(env.reports.size(), 1u);
}

// One ID with the expected results of GetVariable, GetStringVariable and IsNumericSlot. The text
// "<<ERROR>>" marks a place that gives no text, while "" is a text place that is empty or not
// there yet.
struct ReadCase {
  const char* name;
  std::int32_t id;
  std::int32_t number;
  const char* text;
  bool numeric;
};

TEST_F(VariableStoreTest, ReadsByRange) {
  SetVariable(1000000 + 40 + 5, 55);  // map 3, event 4, slot 5
  SetVariable(2000000 + 7, 70);       // normal variable 7
  SetVariable(2100000 + 2, 12);       // spare set 1, index 2
  SetStringVariable(3000000 + 1, nullptr, "s1");
  SetVariable(15000000 + 100 + 3, 13);  // common event 1, slot 3
  SetStringVariable(15000000 + 100 + 7, nullptr, "ce7");
  // Dropped here so that the count at the end covers only the reads of the table.
  env.reports.clear();
  // IDs are a range's base plus digits for the item and the slot. For example 9100040 is map event
  // 4, slot 0, whose x of 9 half tiles reads as 4 tiles, and 9180020 is follower 2 with 14 half
  // tiles, so 7. In the databases 1000000100 is type 0, data 1, field 0, which holds 22.
  const std::vector<ReadCase> cases = {
      {"negative literal", -5, -5, "<<ERROR>>", true},
      {"zero", 0, 0, "<<ERROR>>", true},
      {"largest literal", 999999, 999999, "<<ERROR>>", true},
      {"self variable", 1000045, 55, "<<ERROR>>", true},
      {"self variable, hundred-thousands digit ignored", 1100045, 55, "<<ERROR>>", true},
      {"self variable missing", 1000046, 0, "<<ERROR>>", true},
      {"this event unconverted", 1600000, 0, "<<ERROR>>", true},
      {"this common string slot", 1600007, 0, "<<ERROR>>", false},
      {"this common number slot", 1600010, 0, "<<ERROR>>", true},
      {"nothing 1700000", 1700000, 0, "<<ERROR>>", true},
      {"normal variable", 2000007, 70, "<<ERROR>>", true},
      {"normal beyond the set", 2000100, 0, "<<ERROR>>", true},
      {"spare set 1", 2100002, 12, "<<ERROR>>", true},
      {"string variable", 3000001, -1, "s1", false},
      {"string beyond the list", 3999999, -1, "", false},
      {"nothing 4000000", 4000000, 0, "<<ERROR>>", true},
      {"random 0..0", 8000000, 0, "<<ERROR>>", true},
      {"map event x", 9100040, 4, "<<ERROR>>", true},
      {"map event half-tile y", 9100043, -5, "<<ERROR>>", true},
      {"map event tiles y toward zero", 9100041, -2, "<<ERROR>>", true},
      {"map event graphic", 9100049, 0, "ev4.png", false},
      {"map event missing", 9100059, 0, "<<ERROR>>", false},
      {"player graphic", 9180009, 0, "hero.png", false},
      {"follower 2 x", 9180020, 7, "<<ERROR>>", true},
      {"member 6", 9180060, -1, "<<ERROR>>", true},
      {"this event info unconverted", 9190009, 0, "<<ERROR>>", false},
      {"system string", 9900000 + 50000, 0, "", false},
      {"end of system strings", 9999999, 0, "", false},
      {"nothing 10000000", 10000000, 0, "<<ERROR>>", true},
      {"common self number", 15000103, 13, "<<ERROR>>", true},
      {"common self string", 15000107, 0, "ce7", false},
      {"common self string absent", 15000209, 0, "", false},
      {"common self slot 10", 15000110, 0, "<<ERROR>>", true},
      {"common event missing", 15009903, 0, "<<ERROR>>", true},
      {"user db number", 1000000100, 22, "<<ERROR>>", true},
      {"user db string", 1000000101, 0, "b", false},
      {"variable db", 1100000000, 11, "<<ERROR>>", true},
      {"system db", 1300000001, 0, "a", false},
      {"nothing 1200000000", 1200000000, 0, "<<ERROR>>", true},
      {"nothing above the system db", 1400000000, 0, "<<ERROR>>", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetVariable(c.id), c.number) << c.name;
    EXPECT_EQ(GetStringVariable(c.id), c.text) << c.name;
    EXPECT_EQ(IsNumericSlot(c.id), c.numeric) << c.name;
  }
  // Only the number reads of string variables report.
  EXPECT_EQ(env.reports.size(), 2u);
}

// Each of the three accesses reports once, and the reads still return their fallback values, 0 and
// "<<ERROR>>".
TEST_F(VariableStoreTest, OldCommonSelfRangeIsReported) {
  EXPECT_EQ(GetVariable(1500000), 0);
  EXPECT_EQ(GetStringVariable(1599999), "<<ERROR>>");
  SetStringVariable(1500001, nullptr, "x");
  ASSERT_EQ(env.reports.size(), 3u);
  EXPECT_EQ(env.reports[0].message,
            "読込先IDが1500000～1600000[旧ｺﾓﾝｲﾍﾞﾝﾄｾﾙﾌ変数]です、読み込めません");
  EXPECT_EQ(env.reports[0].detail, "[point]");
}

// The amount above 8000000 is the highest number that can come up, and it is included: 8000010
// gives 0 to 10. The draws check the bounds only, not that both ends turn up.
TEST_F(VariableStoreTest, RandomNumbersStayInTheirRange) {
  for (int i = 0; i < 200; ++i) {
    const std::int32_t value = GetVariable(8000000 + 10);
    EXPECT_GE(value, 0);
    EXPECT_LE(value, 10);
  }
}

TEST_F(VariableStoreTest, MapOverrideHoldsForOneAccess) {
  store.mapIdOverride = 12;
  SetVariable(1000000 + 9990 + 3, 8);  // event 999, slot 3 on map 12
  // The lists grow just far enough to hold the written place: map 12 needs 13 maps, event 999
  // needs 1000 events and slot 3 needs 4 slots.
  ASSERT_EQ(store.mapEventSelfVariables.size(), 13u);
  EXPECT_EQ(store.mapEventSelfVariables[12].size(), 1000u);
  EXPECT_EQ(store.mapEventSelfVariables[12][999].size(), 4u);
  EXPECT_EQ(GetVariable(1009993), 0);  // current map 3
  // The write used up the first override, so it has to be set again to reach map 12.
  store.mapIdOverride = 12;
  EXPECT_EQ(GetVariable(1009993), 8);
  EXPECT_EQ(store.mapIdOverride, -1);
}

// Number writes fail in two ways. A literal, an unconverted "this event" ID and a string variable
// are passed over in silence; the IDs in the table below give one report each.
TEST_F(VariableStoreTest, NumberWritesThatAreIgnoredOrRefused) {
  SetVariable(5, 1);
  SetVariable(1600000, 1);
  SetVariable(3000000, 1);
  SetVariable(9190000, 1);
  EXPECT_TRUE(env.reports.empty());
  // The ignored write to 3000000 must not have grown the list of string variables either.
  EXPECT_TRUE(store.stringVariables.empty());
  // The three texts are the message, detail and point of the one expected report. For a place
  // beyond its set the message names the size needed, which is the index plus one: index 100 asks
  // for 101 and index 3 for 4.
  struct Case {
    std::int32_t id;
    const char* first;
    const char* second;
    const char* third;
  };
  const std::vector<Case> cases = {
      {2000100, "[point]",
       "エラー：以下の変数の保存領域が確保されていません、通常変数のサイズを101個に増やしてくださ"
       "い",
       "2000100"},
      {2100003, "[point]",
       "エラー：以下の変数の保存領域が確保されていません、予備変数1のサイズを4個に増やしてください",
       "2100003"},
      {15000105, "整数をコモンセルフの文字列域に代入しようとしました", "[point]", "15000105"},
      {1200000000, "格納先 1200000000 代入値 9  変数処理:エラー、代入できません", "[point]", ""},
  };
  for (const auto& c : cases) {
    env.reports.clear();
    SetVariable(c.id, 9);
    ASSERT_EQ(env.reports.size(), 1u) << c.id;
    EXPECT_EQ(env.reports[0].message, c.first);
    EXPECT_EQ(env.reports[0].detail, c.second);
    EXPECT_EQ(env.reports[0].point, c.third);
  }
}

// A text write grows lists on its way, unlike a number write beyond its variable set, which is
// refused. Writing index 4 makes five string variables.
TEST_F(VariableStoreTest, StringWritesByRange) {
  SetStringVariable(3000004, nullptr, "four");
  EXPECT_EQ(store.stringVariables.size(), 5u);
  SetStringVariable(15000000 + 500 + 9, nullptr, "nine");  // common event 5, beyond the list
  EXPECT_EQ(GetStringVariable(15000509), "nine");
  // Slot 9 was written first, so this write to a lower slot of the same event would reveal a list
  // that is cut or rebuilt.
  SetStringVariable(15000000 + 500 + 5, nullptr, "five");
  EXPECT_EQ(GetStringVariable(15000509), "nine");  // other slots keep their texts
  SetStringVariable(9100049, nullptr, "new.png");
  EXPECT_EQ(map.events[4].graphic, "new.png");
  // The order is part of the check: the event's page is set up before the graphic is given, and
  // the reload comes last.
  EXPECT_EQ(map.calls, (std::vector<std::string>{"page", "graphic:new.png", "reload"}));
  SetStringVariable(9180019, nullptr, "f1.png");
  EXPECT_EQ(map.party[1].graphic, "f1.png");
  // Slot 8 of an event takes no text and there is no member 6. Both writes are dropped without a
  // report.
  SetStringVariable(9100048, nullptr, "ignored");
  SetStringVariable(9180069, nullptr, "no member 6");
  EXPECT_TRUE(env.reports.empty());
  struct Case {
    std::int32_t id;
    const char* message;
    const char* point;
  };
  for (const Case& c :
       {Case{15000110, "文字列をコモンセルフの整数域に代入しようとしました", "格納先 15000110"},
        Case{2000000,
             "格納先 2000000 代入値「%d」  "
             "文字列操作：「文字列」を格納すべき場所に「変数」を代入しようとしました",
             ""},
        Case{1100000000, "可変DBの「変数」を格納すべき場所に「文字列」を代入しようとしました",
             "格納先 1100000000"}}) {
    env.reports.clear();
    // The text "%d" must appear unchanged in the first message about 2000000, which shows that a
    // written text is not used as a format string.
    SetStringVariable(c.id, nullptr, "%d");
    ASSERT_EQ(env.reports.size(), 1u) << c.id;
    EXPECT_EQ(env.reports[0].message, c.message);
    EXPECT_EQ(env.reports[0].point, c.point);
  }
}

// Writing to a record past the end adds the records up to it: data 50 makes 51, and data 3 makes 4
// out of 2. A wrong kind of value or a missing type is reported instead.
TEST_F(VariableStoreTest, DatabaseWritesExtendTheRecords) {
  SetVariable(1100000000 + 50 * 100, 5);  // Variable DB type 0, data 50, field 0
  EXPECT_EQ(GetVariableDatabase().GetDatabaseDataCount(0), 51);
  EXPECT_EQ(GetVariable(1100005000), 5);
  SetStringVariable(1000000301, nullptr, "c");  // User DB data 3, field 1
  EXPECT_EQ(GetUserDatabase().GetDatabaseDataCount(0), 4);
  EXPECT_EQ(GetStringVariable(1000000301), "c");
  SetVariable(1300000001, 1);  // a string field
  ASSERT_EQ(env.reports.size(), 1u);
  EXPECT_EQ(env.reports[0].message,
            "システムDBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました");
  // A missing type is reported once, by the write.
  env.reports.clear();
  SetVariable(1000000000 + 5 * 1000000, 1);
  ASSERT_EQ(env.reports.size(), 1u);
  EXPECT_EQ(env.reports[0].message,
            "【ユーザDB】エラー：存在しないタイプ番号 5 を読みに行っています");
}

// A database passed in takes the place of the Variable DB for that one call, for reads and writes
// alike. It starts here as a copy, so the game's own record still holds 11 at the end.
TEST_F(VariableStoreTest, OtherVariableDatabase) {
  Database other = GetVariableDatabase();
  other.types[0].records[0].numbers[0] = 999;
  EXPECT_EQ(GetVariable(1100000000, &other), 999);
  SetVariable(1100000000, 5, &other);
  EXPECT_EQ(other.types[0].records[0].numbers[0], 5);
  EXPECT_EQ(GetVariable(1100000000), 11);
}

// With 318 in shortSettings[15] a mere read of data 9 grows the type to 10 records. With 319 a
// read of data 20 gives 0 and leaves the count at 10.
TEST_F(VariableStoreTest, OldDataReadsCreateVariableRecords) {
  GetBasicData().shortSettings[15] = 318;
  EXPECT_EQ(GetVariable(1100000000 + 9 * 100), 0);
  EXPECT_EQ(GetVariableDatabase().GetDatabaseDataCount(0), 10);
  GetBasicData().shortSettings[15] = 319;
  EXPECT_EQ(GetVariable(1100000000 + 20 * 100), 0);
  EXPECT_EQ(GetVariableDatabase().GetDatabaseDataCount(0), 10);
}

// The target is map event 4 when mapEvent is set, otherwise party member 1.
struct CharacterWriteCase {
  const char* name;
  bool mapEvent;
  bool eightDirections;
  std::int32_t slot, value;
  std::int32_t expected;  // the slot read back
};

// The value read back can differ from the one written. The shadow keeps its low byte, so 258 reads
// as 2. Without eight directions a diagonal becomes a straight one: 7 turns into 2 on an event but
// into 8 on a follower. Direction 5 becomes 2 even with eight directions, and 40 is held to 9.
TEST_F(VariableStoreTest, CharacterWrites) {
  const std::vector<CharacterWriteCase> cases = {
      {"tiles x", true, false, 0, 6, 6},
      {"half tiles y", true, false, 3, 7, 7},
      {"height", false, false, 4, 12, 12},
      {"shadow low byte", true, false, 5, 258, 2},
      {"event diagonal", true, false, 6, 7, 2},
      {"follower diagonal up", false, false, 6, 7, 8},
      {"follower diagonal down", false, false, 6, 3, 2},
      {"eight directions keep", false, true, 6, 9, 9},
      {"five", true, true, 6, 5, 2},
      {"clamped high", true, true, 6, 40, 9},
      {"clamped low", true, false, 6, -4, 2},
      {"pixel offset x", true, false, 7, 10, 10},
      {"pixel offset y", false, false, 8, -3, -3},
  };
  for (const auto& c : cases) {
    // Both characters carry over from case to case, so the flag is set afresh for each one.
    map.events[4].eightDirections = c.eightDirections;
    map.party[1].eightDirections = c.eightDirections;
    const std::int32_t base = c.mapEvent ? 9100040 : 9180010;
    SetVariable(base + c.slot, c.value);
    EXPECT_EQ(GetVariable(base + c.slot), c.expected) << c.name;
  }
  EXPECT_EQ(map.events[4].x, 12);  // value x 2 in half tiles
}

// A place in tiles at the ends of int32 reaches the character doubled whole into half tiles.
TEST_F(VariableStoreTest, FarPlacesInTilesAreDoubledWhole) {
  SetVariable(9100040, INT32_MAX);
  SetVariable(9100041, INT32_MIN);
  // Twice 2147483647 is 4294967294, which does not fit 32 bits, so the doubling has to happen in
  // 64 bits before the character gets the value.
  EXPECT_EQ(map.events[4].givenX, 4294967294LL);
  EXPECT_EQ(map.events[4].givenY, -4294967296LL);
}

// The player's shadow also lands in values[36] and that of member 3 in values[89], which ID
// 9000089 reads. The screen values have 16 bits, so 70000 arrives as 70000 - 65536 = 4464.
TEST_F(VariableStoreTest, PartyShadowsAlsoGoToTheScreenState) {
  SetVariable(9180005, 70000);
  EXPECT_EQ(screen.values[36], static_cast<std::int16_t>(70000));
  SetVariable(9180035, 4);
  EXPECT_EQ(screen.values[89], 4);
  EXPECT_EQ(GetVariable(9000089), 4);
}

// The calls add up over the test: none at 316, one "page" from the event write at 317, and nothing
// more from the party write.
TEST_F(VariableStoreTest, EventPageIsSetUpFirstFromVersion317) {
  GetBasicData().shortSettings[15] = 316;
  SetVariable(9100045, 1);
  EXPECT_TRUE(map.calls.empty());
  GetBasicData().shortSettings[15] = 317;
  SetVariable(9100046, 2);
  SetVariable(9180015, 1);  // party members have no pages
  EXPECT_EQ(map.calls, std::vector<std::string>{"page"});
}

TEST_F(VariableStoreTest, WatchLines) {
  ValWatchList = {2000001, 2000003};
  int ran = 0;
  GetDataServices().runningEvent = [&ran](std::int32_t& mapEvent, std::int32_t& commonEvent,
                                          std::int32_t& line) {
    ++ran;
    mapEvent = 4;
    commonEvent = -1;
    line = 12;
  };
  SetVariable(2000001, 5);
  SetVariable(2000002, 6);
  // Only 2000001 is on the watch list, so the write to 2000002 adds no line.
  ASSERT_EQ(env.debugLines.size(), 1u);
  EXPECT_EQ(env.debugLines[0], "# ValWatch=>  2000001 = 5\r\n     -->[MapEv4/12行]");
  env.debugLines.clear();
  SetVariable(2000003, 8);
  // The watched write has just added its own line, which must not be counted with those of
  // LogValWatch.
  env.debugLines.clear();
  // Logs the watched IDs within the given range with their current values, so two lines come out
  // although nothing is written.
  LogValWatch(2000000, 2000010, nullptr);
  ASSERT_EQ(env.debugLines.size(), 2u);
  // Searching backwards from position 0 matches only at the start, so the rest of the line stays
  // unchecked.
  EXPECT_EQ(env.debugLines[1].rfind("# ValWatch=>  2000003 = 8", 0), 0u);
  ValWatchList = {3000000};
  SetStringVariable(3000000, nullptr, "100%");
  EXPECT_EQ(env.debugLines.back().rfind("# ValWatch=>  3000000 = 100%\r\n", 0), 0u);
}

// An append in place leaves the store exactly as a write of the joined text would: the lists
// grow the same way, the watch line shows the whole text and the map override is spent.
TEST_F(VariableStoreTest, AppendsInPlaceMatchWritesOfTheJoinedText) {
  ValWatchList = {3000000, 15000107};
  struct Case {
    const char* name;
    std::int32_t id;
    const char* before;  // null: never written
  };
  const Case cases[] = {
      {"string variable", 3000000, "ab"},
      {"string variable never written", 3000040, nullptr},
      {"common self slot 5", 15000105, "ab"},
      {"common self slot 9 never written", 15000209, nullptr},
      {"common event beyond the list", 15000707, nullptr},
  };
  for (const Case& c : cases) {
    std::vector<std::string> strings[2];
    std::vector<std::vector<std::string>> selfStrings[2];
    std::vector<std::string> lines[2];
    // Way 0 appends in place and way 1 writes the joined text. Each starts from a fresh Reset, so
    // the saved lists and debug lines can be compared directly.
    for (int way = 0; way < 2; ++way) {
      store.Reset(3);
      env.debugLines.clear();
      if (c.before != nullptr) SetStringVariable(c.id, nullptr, c.before);
      // Set after the preparing write, which would otherwise have used it up.
      store.mapIdOverride = 12;
      if (way == 0) {
        EXPECT_TRUE(AppendToStringVariable(c.id, "cd%d")) << c.name;
      } else {
        SetStringVariable(c.id, nullptr, GetStringVariable(c.id) + "cd%d");
      }
      EXPECT_EQ(store.mapIdOverride, -1) << c.name;
      strings[way] = store.stringVariables;
      selfStrings[way] = store.commonEventSelfStrings;
      lines[way] = env.debugLines;
    }
    // The store now holds what way 1 left; the comparisons below extend this result to way 0.
    EXPECT_EQ(GetStringVariable(c.id), std::string(c.before ? c.before : "") + "cd%d") << c.name;
    EXPECT_EQ(strings[0], strings[1]) << c.name;
    EXPECT_EQ(selfStrings[0], selfStrings[1]) << c.name;
    EXPECT_EQ(lines[0], lines[1]) << c.name;
  }
  EXPECT_TRUE(env.reports.empty());
}

TEST_F(VariableStoreTest, AppendOfTheVariableToItself) {
  SetStringVariable(3000001, nullptr, "abc");
  store.stringVariables[1].shrink_to_fit();  // the append must reallocate while reading itself
  ASSERT_TRUE(AppendToStringVariable(3000001, store.stringVariables[1]));
  EXPECT_EQ(GetStringVariable(3000001), "abcabc");
  const std::string big(1000, 'x');
  SetStringVariable(15000105, nullptr, big);
  // Slot 5 of common event 1 is text index 0, so the source is again the destination itself. At
  // 1000 characters the text is too long for a small-string buffer, which covers a source held on
  // the heap.
  ASSERT_TRUE(AppendToStringVariable(15000105, store.commonEventSelfStrings[1][0]));
  EXPECT_EQ(GetStringVariable(15000105), big + big);
}

// Places that do not hold their own text (or refuse texts) are left to the ordinary write:
// the append changes nothing, reports nothing and calls no neighbour.
TEST_F(VariableStoreTest, AppendRefusesPlacesThatDoNotHoldTheirOwnText) {
  SetSystemString(20, "sys");
  for (std::int32_t id : {2000000, 1000000, 1500005, 1600005, 9000000, 9100049, 9180009, 9900020, 15000110,
                          15000104, 1000000000, 1100000000, 1300000000, 8000000, -1}) {
    const auto strings = store.stringVariables;
    const auto selfStrings = store.commonEventSelfStrings;
    // A refused append must leave the override alone, because the ordinary write that follows
    // still needs it to find the right map.
    store.mapIdOverride = 12;
    EXPECT_FALSE(AppendToStringVariable(id, "x")) << id;
    EXPECT_FALSE(VariableStore::AppendsInPlace(id)) << id;
    EXPECT_EQ(store.mapIdOverride, 12) << id;
    EXPECT_EQ(store.stringVariables, strings) << id;
    EXPECT_EQ(store.commonEventSelfStrings, selfStrings) << id;
  }
  // 9900020 was among the IDs, so system string 20 must have kept its text.
  EXPECT_EQ(GetSystemString(20), "sys");
  EXPECT_EQ(map.events[4].graphic, "ev4.png");
  EXPECT_TRUE(map.calls.empty());
  EXPECT_TRUE(env.reports.empty());
}

}  // namespace
