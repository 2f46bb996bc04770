/*
 * Checks the lookup from a common event's name to its place in the list: a rebuild fills the map
 * from a list, a search reads it, and a clear empties it. The map, the record of inserted files
 * and the list behind CommonEvents() outlive a single test, so the fixture clears the first two
 * before each test and all three after it.
 */
#include "engine/data/events/CommonEventNames.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

class CommonEventNamesTest : public ::testing::Test {
 protected:
  void SetUp() override { ClearCommonEventNameMaps(); }
  void TearDown() override {
    ClearCommonEventNameMaps();
    CommonEvents().Clear();
  }
  static void Name(CommonEventList& list, const std::vector<std::string>& names) {
    list.Clear();
    list.Resize(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) list[i].name = names[i];
  }
};

TEST_F(CommonEventNamesTest, EveryNamedEventMapsToItsIndexAndTheLaterOfTwoNamesWins) {
  struct Case {
    std::vector<std::string> names;
    std::map<std::string, std::int32_t> expected;
  };
  // In the fourth row "A" stands at 0, 2 and 4, and each later one replaces the index before it,
  // leaving 4. The empty name at 1 gets no entry but still counts as a place, so "B" is 3.
  const Case cases[] = {
      {{}, {}},
      {{""}, {}},  // the single empty entry a new game starts from
      {{"", "開始", "時計"}, {{"開始", 1}, {"時計", 2}}},
      {{"A", "", "A", "B", "A"}, {{"A", 4}, {"B", 3}}},
      {{"a", "A", "a "}, {{"a", 0}, {"A", 1}, {"a ", 2}}},  // names are compared exactly
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.names.size() << " events");
    CommonEventList list;
    Name(list, c.names);
    ClearCommonEventNameMaps();
    RebuildCommonEventNameMap(list);
    EXPECT_EQ(CommonEventNameMap(), c.expected);
    for (const auto& [name, index] : c.expected) {
      // No list index is negative, so -5 shows whether the search wrote a result.
      std::int32_t found = -5;
      EXPECT_TRUE(FindCommonEventByName(name, found)) << name;
      EXPECT_EQ(found, index) << name;
    }
    std::int32_t untouched = -5;
    EXPECT_FALSE(FindCommonEventByName("", untouched));
    EXPECT_FALSE(FindCommonEventByName("missing", untouched));
    EXPECT_EQ(untouched, -5);
  }
}

TEST_F(CommonEventNamesTest, ClearingEmptiesTheNamesAndTheInsertedFiles) {
  CommonEventList list;
  Name(list, {"old", "kept"});
  RebuildCommonEventNameMap(list);
  InsertedCommonEventFiles()["extra.common"] = 2;
  ClearCommonEventNameMaps();
  EXPECT_TRUE(CommonEventNameMap().empty());
  EXPECT_TRUE(InsertedCommonEventFiles().empty());

  // The global list is what the new game reads the file into.
  Name(CommonEvents(), {"", "new"});
  // Called without a list, the rebuild takes its names from CommonEvents().
  RebuildCommonEventNameMap();
  std::int32_t index = -1;
  EXPECT_FALSE(FindCommonEventByName("old", index));
  ASSERT_TRUE(FindCommonEventByName("new", index));
  EXPECT_EQ(index, 1);
}

}  // namespace
