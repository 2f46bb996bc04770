/*
 * Checks the extended variable operation, which fetches a value from a character, a map position,
 * the system or a picture and combines it with the target variable. The operators are tested
 * directly through CombineOperationPlus, the rest through commands run against recording map
 * services. Options packs operator, category and position query into one word, and Plus wraps it
 * in a command whose last two numbers mean something different in each category. The report about
 * positions off the map is given once, so its test has to reset that state.
 */
#include <unistd.h>

#include <climits>
#include <cstdio>

#include "engine/event/commands/MapCommands.h"
#include "tests/engine/event/commands/MapCommandTestSupport.h"

namespace datacmdtest {
namespace {

// Option word: operator, category, query of category 2 (and the flags given).
std::int32_t Options(std::int32_t op, std::int32_t category, std::int32_t flags = 0x10,
                     std::int32_t positionQuery = 0) {
  return flags | (op << 8) | (category << 12) | (positionQuery << 16);
}
EventCommand Plus(std::int32_t target, std::int32_t options, std::int32_t a3, std::int32_t a4) {
  return MakeCommand(cmd::kVariableOperationPlus, 0, {target, options, a3, a4});
}

using OperationPlusTest = MapCommandTest;

TEST(CombineOperationPlus, OperatorsAgainstHandComputedResults) {
  struct Case {
    std::int32_t op, c, v, expected;
  };
  // c is the target's current value and v the fetched one. Products are formed wider than 32 bits:
  // 70000 * 70000 is 4900000000 and is held at 2000000000. Operator 8 ignores c and gives the size
  // of v, where INT_MIN, having no positive counterpart, becomes INT_MAX.
  const Case cases[] = {
      {0, 9, -7, -7},
      {1, 2000000000, 5, 2000000000},   // saturates at the wide range
      {2, -2000000000, 5, -2000000000},
      {3, 70000, 70000, 2000000000},
      {4, 17, 0, 17},                   // a divisor of 0 counts as 1
      {4, -17, 5, -3},                  // toward zero
      {4, INT_MIN, -1, INT_MIN},        // no trap
      {5, 17, 0, 0},
      {5, -17, 5, -2},
      {5, INT_MIN, -1, 0},
      {6, 3, -7, 3},
      {7, 3, -7, -7},
      {8, 123, -7, 7},
      {8, 123, 0, 0},
      {8, 0, INT_MIN, INT_MAX},
  };
  for (const Case& c : cases) {
    std::int32_t result = 0;
    ASSERT_TRUE(CombineOperationPlus(c.op, c.c, c.v, result)) << c.op;
    EXPECT_EQ(result, c.expected) << "op " << c.op << " c " << c.c << " v " << c.v;
  }
  std::int32_t untouched = 99;
  // An unknown operator answers false and must leave the result alone, so that the caller writes
  // nothing.
  EXPECT_FALSE(CombineOperationPlus(9, 1, 1, untouched));
  EXPECT_EQ(untouched, 99);
}

TEST_F(OperationPlusTest, CharacterPositionsWrapOnTheMap) {
  struct Case {
    std::int32_t x, query, expected;
  };
  map.width = 20;
  // Half-tile x -1 on a 20-tile-wide map: tile 19, half tile 39.
  for (const Case& c : {Case{-1, 0, 19}, Case{-1, 2, 39}, Case{41, 0, 0}, Case{41, 2, 1}, Case{7, 0, 3}}) {
    map.party[0].x = c.x;
    Run({Plus(1, Options(0, 1), -2, c.query)});
    EXPECT_EQ(V(1), c.expected) << c.x << " query " << c.query;
  }
  map.party[0].y = 5;
  map.height = 15;
  // For y, half tile 5 lies on tile 2; query 1 asks for the tile and query 3 for the half tile.
  Run({Plus(1, Options(0, 1), -2, 1), Plus(2, Options(0, 1), -2, 3)});
  EXPECT_EQ(V(1), 2);
  EXPECT_EQ(V(2), 5);
}

TEST_F(OperationPlusTest, CharacterQueriesByReferenceAndMissingCharacters) {
  map.events[4].height = 12;
  map.party[2].direction = 8;
  SetV(9, 4);
  SetV(1, 50);
  SetV(2, 50);
  SetV(3, 50);
  Run({Plus(1, Options(0, 1), kVar + 9, 4),   // the event ID from a variable
       Plus(2, Options(1, 1), -4, 5),         // follower 2, added
       Plus(3, Options(0, 1), 77, 4),         // no such event: -1
       Plus(4, Options(0, 1), -1, 4)});       // a common event runs no map event: -1
  EXPECT_EQ(V(1), 12);
  EXPECT_EQ(V(2), 58);
  EXPECT_EQ(V(3), -1);
  EXPECT_EQ(V(4), -1);
}

TEST_F(OperationPlusTest, MapPositionQueriesTakeTilesOrHalfTiles) {
  map.positionAnswers[3] = 1;
  SetV(5, 6);
  // Tile 6,2 is asked for as half tiles 12,4; with 0x20 set, 7,9 goes through undoubled. Query 20
  // does not reach the map at all, so the log has two entries, and its result is 0.
  Run({Plus(1, Options(0, 2, 0x10, 3), kVar + 5, 2),          // tiles: doubled
       Plus(2, Options(0, 2, 0x10 | 0x20, 3), 7, 9),           // half tiles as given
       Plus(3, Options(0, 2, 0x10, 20), 1, 1)});               // no query 20
  EXPECT_EQ(map.log, (std::vector<std::string>{"position 3 12,4 tiles", "position 3 7,9"}));
  EXPECT_EQ(V(1), 1);
  EXPECT_EQ(V(3), 0);
}

// Tiles at the ends of int32 double past it: the query is asked at a place on the same side of
// the 20 x 15 map, far outside it, on the same cell of the repeating map (the same remainder
// of 40 and 30 half tiles), never at an overflowed one.
TEST_F(OperationPlusTest, FarPositionsKeepTheirSideAndCell) {
  struct Case {
    std::int32_t x, y, flags;
    std::int64_t halfX, halfY;  // the place asked for, in half tiles
  };
  const Case cases[] = {
      {1 << 30, INT32_MIN, 0x10, 2147483648LL, -4294967296LL},
      {INT32_MAX, -(1 << 30), 0x10, 4294967294LL, -2147483648LL},
      {INT32_MIN, INT32_MAX, 0x10 | 0x20, -2147483648LL, 2147483647LL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
    map.log.clear();
    SetV(5, c.x);
    SetV(6, c.y);
    Run({Plus(1, Options(0, 2, c.flags, 3), kVar + 5, kVar + 6)});
    ASSERT_EQ(map.log.size(), 1u);
    // Read as 64-bit numbers so that a large logged position is not cut off before it is compared.
    long long x = 0, y = 0;
    ASSERT_EQ(std::sscanf(map.log[0].c_str(), "position 3 %lld,%lld", &x, &y), 2) << map.log[0];
    EXPECT_EQ(x > 40, c.halfX > 0) << x;
    EXPECT_EQ(y > 30, c.halfY > 0) << y;
    EXPECT_TRUE(x > 40 || x < 0) << x;
    EXPECT_TRUE(y > 30 || y < 0) << y;
    // The % of a negative number is negative or zero in C++, so adding the size and reducing again
    // gives the cell: -4294967296 leaves -16 by 30, which becomes 14.
    EXPECT_EQ(((x % 40) + 40) % 40, ((c.halfX % 40) + 40) % 40);
    EXPECT_EQ(((y % 30) + 30) % 30, ((c.halfY % 30) + 30) % 30);
  }
}

TEST_F(OperationPlusTest, OutsideThePositionReportsOnceInTestPlay) {
  // The report is given once per reset, so it is armed here and again at the end, whichever test
  // ran before or comes next.
  ResetOperationPlusReport();
  GetDataServices().isTestPlay = [] { return true; };
  map.width = 20;
  map.height = 15;
  // x 20 is one past the last tile and reports. -1 is outside too but stays silent after that, and
  // 19,14 is the last valid place.
  Run({Plus(1, Options(0, 2, 0x10, 2), 20, 3), Plus(1, Options(0, 2, 0x10, 2), -1, 3),
       Plus(1, Options(0, 2, 0x10, 2), 19, 14)});
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].detail, "指定した位置 X 20 Y 3  （マップ限界 X 19  Y 14）");
  EXPECT_EQ(map.log.size(), 3u) << "the queries still run";
  ResetOperationPlusReport();
}

TEST_F(OperationPlusTest, SystemQueries) {
  struct Case {
    std::int32_t query, expected;
  };
  map.width = 25;
  map.height = 18;
  map.frameValue = 1234;
  // Indexing creates the entry, so these two lines put two events on the map, which query 26
  // counts.
  map.events[1];
  map.events[2];
  outside.bgm = 7;
  engine::World().transfer = {};
  for (const Case& c : {Case{0, 3}, Case{1, 7}, Case{2, -1}, Case{15, 25}, Case{16, 18}, Case{17, 0},
                        Case{25, 1234}, Case{26, 2}, Case{99, 0}}) {
    // A start value that no case expects, so a result of 0 proves that the variable was written.
    SetV(1, 55);
    Run({Plus(1, Options(0, 3), c.query, 0)});
    EXPECT_EQ(V(1), c.expected) << c.query;
  }
  engine::World().transfer = {true, 9, 0, 0};
  Run({Plus(1, Options(0, 3), 0, 0)});
  EXPECT_EQ(V(1), 9) << "a pending transfer names its target";
  engine::World().transfer = {};
}

TEST_F(OperationPlusTest, LanguageRowsAndRowsOutsideTheTable) {
  struct Case {
    std::int32_t row, expected;
  };
  // Rows 0 to 6 map to language numbers; 7 and -1 lie outside the table and fall back to 1.
  for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{2, 6}, Case{3, 5}, Case{4, 4}, Case{5, 2}, Case{6, 3},
                        Case{7, 1}, Case{-1, 1}}) {
    outside.languageRow = c.row;
    Run({Plus(1, Options(0, 3), 24, 0)});
    EXPECT_EQ(V(1), c.expected) << c.row;
  }
}

TEST_F(OperationPlusTest, MemoryFiguresAreMegabytesOfTheMachine) {
  // The plain base class is used in place of the recorder, so the figures come from the machine.
  MapCommandServices base;
  SetMapCommandServices(&base);
  Run({Plus(1, Options(0, 3), 22, 0), Plus(2, Options(0, 3), 23, 0)});
  const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
  // The product is formed in 64 bits, since the byte count can exceed 32, and shifted by 20 into
  // megabytes.
  EXPECT_EQ(V(2), static_cast<std::int32_t>((static_cast<std::int64_t>(pages) * pageSize) >> 20));
  EXPECT_GT(V(1), 0);
  EXPECT_LT(V(1), V(2));
}

TEST_F(OperationPlusTest, PicturesAndTheDisplayClamp) {
  outside.pictureX[5] = 100;
  SetV(4, 999999);
  // Picture 6 does not exist and gives -1, but an unknown query on it gives 0. The last command
  // adds to 999999 with flag 0x1 set and must stay there, where plain addition would go on up to
  // 2000000000.
  Run({Plus(1, Options(0, 4), 5, 2), Plus(2, Options(0, 4), 6, 2), Plus(3, Options(0, 4), 6, 9),
       Plus(4, Options(1, 4, 0x11), 5, 0)});
  EXPECT_EQ(V(1), 102);
  EXPECT_EQ(V(2), -1);
  EXPECT_EQ(V(3), 0);
  EXPECT_EQ(V(4), 999999);
}

TEST_F(OperationPlusTest, UnknownCategoryOrOperatorWritesNothing) {
  SetV(1, 42);
  // Category 5 and operator 9 are both unknown. The second command has a valid query, so the
  // operator alone must stop the write.
  Run({Plus(1, Options(0, 5), 0, 0), Plus(1, Options(9, 3), 15, 0)});
  EXPECT_EQ(V(1), 42);
}

}  // namespace
}  // namespace datacmdtest
