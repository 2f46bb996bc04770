// The player's budget for decoded pictures and movies over a stand-in for the library's graphs:
// a load sees the room the budget has left through the decoders' size check, a picture that
// would pass it is refused before it is decoded, and deleted graphs give their room back.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <utility>

#include "app/PictureMemoryBudget.h"
#include "platform/base/ImageSizeBudget.h"

namespace {

// Graphs as the library keeps them, and a decoder that asks the size check with the size its
// header declares before it makes a graph, as every decoder of the library does.
class FakeGraphs {
 public:
  PictureMemoryBudget::GraphSize SizeQuery() {
    return [this](int graph, int& width, int& height) {
      const auto it = sizes_.find(graph);
      if (it == sizes_.end()) return false;
      width = it->second.first;
      height = it->second.second;
      return true;
    };
  }
  // The load of a file that declares width x height: a new graph, or -1 when refused.
  int Decode(int width, int height) {
    if (!ZdImageSizeAllowed(width, height)) return -1;
    sizes_[next_] = {width, height};
    return next_++;
  }
  int Redecode(int graph, int width, int height) {
    if (!ZdImageSizeAllowed(width, height)) return -1;
    sizes_[graph] = {width, height};
    return 0;
  }
  void Forget(int graph) { sizes_.erase(graph); }

 private:
  std::map<int, std::pair<int, int>> sizes_;
  int next_ = 100;
};

// 20,000 bytes. A load needs room for its pixels twice: the decoded image and its graph.
constexpr std::int64_t kLimit = 20000;

TEST(PictureMemoryBudget, ALoadThatWouldPassTheBudgetIsRefusedBeforeItIsDecoded) {
  FakeGraphs graphs;
  PictureMemoryBudget budget(kLimit, graphs.SizeQuery());
  const int first = budget.Load([&] { return graphs.Decode(40, 40); });
  ASSERT_NE(first, -1);
  EXPECT_EQ(budget.Held(), 6400);
  // 13,600 bytes are left, 6,800 for one picture: 34 x 50 (6,800) fits exactly, 34 x 51 (6,936)
  // does not.
  EXPECT_EQ(budget.Load([&] { return graphs.Decode(34, 51); }), -1);
  EXPECT_EQ(budget.Held(), 6400);
  const int second = budget.Load([&] { return graphs.Decode(34, 50); });
  ASSERT_NE(second, -1);
  EXPECT_EQ(budget.Held(), 13200);
  // 3,400 for the next: 1 x 851 (3,404) does not fit.
  EXPECT_EQ(budget.Load([&] { return graphs.Decode(1, 851); }), -1);
  EXPECT_EQ(budget.Held(), 13200);
  // Outside a load the decoders have no room limit: the library's own images are not the game's.
  EXPECT_EQ(ZdImageDecodeRoom().load(), std::numeric_limits<std::int64_t>::max());
  EXPECT_TRUE(ZdImageSizeAllowed(16384, 3906));
}

TEST(PictureMemoryBudget, DeletedGraphsGiveTheirRoomBack) {
  struct Case {
    const char* what;
    bool throughBudget;  // deleted through the player's delete, else by other ways (a new game)
  };
  for (const Case& c : {Case{"the player's delete", true}, Case{"deleted elsewhere", false}}) {
    SCOPED_TRACE(c.what);
    FakeGraphs graphs;
    PictureMemoryBudget budget(kLimit, graphs.SizeQuery());
    // 50 x 50 (10,000 bytes) fits once, with 20,000 left; not again with 10,000 left.
    const int first = budget.Load([&] { return graphs.Decode(50, 50); });
    ASSERT_NE(first, -1);
    ASSERT_EQ(budget.Load([&] { return graphs.Decode(50, 50); }), -1);
    graphs.Forget(first);
    if (c.throughBudget) budget.Deleted(first);
    EXPECT_EQ(budget.Held(), 0);
    EXPECT_NE(budget.Load([&] { return graphs.Decode(50, 50); }), -1);
    EXPECT_EQ(budget.Held(), 10000);
  }
}

TEST(PictureMemoryBudget, AReloadCountsTheNewPixelsInPlaceOfTheOld) {
  FakeGraphs graphs;
  PictureMemoryBudget budget(kLimit, graphs.SizeQuery());
  const int graph = budget.Load([&] { return graphs.Decode(40, 40); });
  ASSERT_NE(graph, -1);
  // With the old 6,400 bytes given back, 20,000 are left, 10,000 for the new pixels: 50 x 50
  // fits, 50 x 51 does not.
  EXPECT_EQ(budget.Reload(graph, [&] { return graphs.Redecode(graph, 50, 51); }), -1);
  EXPECT_EQ(budget.Held(), 6400);
  EXPECT_EQ(budget.Reload(graph, [&] { return graphs.Redecode(graph, 50, 50); }), 0);
  EXPECT_EQ(budget.Held(), 10000);
  EXPECT_EQ(budget.Reload(graph, [&] { return graphs.Redecode(graph, 10, 10); }), 0);
  EXPECT_EQ(budget.Held(), 400);
}

TEST(PictureMemoryBudget, AGraphLoadedAgainAtItsSizeAlwaysFits) {
  FakeGraphs graphs;
  PictureMemoryBudget budget(kLimit, graphs.SizeQuery());
  const int first = budget.Load([&] { return graphs.Decode(50, 50); });  // 10,000 of 20,000
  ASSERT_NE(first, -1);
  ASSERT_NE(budget.Load([&] { return graphs.Decode(35, 35); }), -1);  // 4,900 of the 5,000 left
  // Half of 5,100 + 10,000 is less than the first graph's 10,000 bytes: its restore still fits,
  // one pixel more does not.
  EXPECT_EQ(budget.Reload(first, [&] { return graphs.Redecode(first, 50, 50); }), 0);
  EXPECT_EQ(budget.Reload(first, [&] { return graphs.Redecode(first, 1, 2501); }), -1);
  EXPECT_EQ(budget.Held(), 14900);
}

}  // namespace
