// The player's budget for decoded pictures and movies over a stand-in for the library's graphs:
// a load sees the room the budget has left through the decoders' size check, a picture that
// would pass it is refused before it is decoded, and deleted graphs give their room back; a
// movie counts what it holds, and unused graphs make way before a load is refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <utility>
#include <vector>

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
  // The graph made last takes this size (a movie's frames).
  int Resize(int width, int height) {
    sizes_[next_ - 1] = {width, height};
    return next_ - 1;
  }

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

namespace {

// A movie decoder asks the movie's size check with its frame size, as the movie openers do.
int DecodeMovie(FakeGraphs& graphs, int width, int height) {
  if (!ZdMovieSizeAllowed(width, height)) return -1;
  return graphs.Decode(0, 0) == -1 ? -1 : graphs.Resize(width, height);
}

}  // namespace

// A movie holds its decoder's frames, its planes and the frames it decodes ahead, not a
// picture's 4 bytes a pixel: it is counted at that, and its load asks for that much room.
TEST(PictureMemoryBudget, AMovieCountsAndAsksForWhatItHolds) {
  struct Case {
    int width, height;
    std::int64_t bytes;  // by hand: 9 bytes a pixel and the frames ahead (1.5 bytes a pixel each)
  };
  // 320 x 240: 691,200 and 20 frames of 115,200 (64 MiB would hold more); 3840 x 2160:
  // 74,649,600 and 5 frames of 12,441,600 (64 MiB holds 5); 7984 x 7984: 573,698,304 and 2
  // frames of 95,616,384 (64 MiB holds none).
  for (const Case& c : {Case{320, 240, 691200 + 20 * 115200}, Case{3840, 2160, 74649600 + 5 * 12441600},
                        Case{7984, 7984, 573698304 + 2 * 95616384}}) {
    SCOPED_TRACE(c.width);
    EXPECT_EQ(ZdMovieHeldBytes(c.width, c.height), c.bytes);
    FakeGraphs graphs;
    // One byte short of the room the movie needs, then exactly that room.
    PictureMemoryBudget tight(c.bytes - 1, graphs.SizeQuery());
    EXPECT_EQ(tight.Load([&] { return DecodeMovie(graphs, c.width, c.height); }, true), -1);
    PictureMemoryBudget::Refusal refusal;
    ASSERT_TRUE(tight.LastLoadRefused(refusal));
    EXPECT_EQ(refusal.asked, c.bytes);
    EXPECT_EQ(refusal.held, 0);
    EXPECT_EQ(refusal.limit, c.bytes - 1);
    PictureMemoryBudget exact(c.bytes, graphs.SizeQuery());
    EXPECT_NE(exact.Load([&] { return DecodeMovie(graphs, c.width, c.height); }, true), -1);
    EXPECT_EQ(exact.Held(), c.bytes);
    EXPECT_FALSE(exact.LastLoadRefused(refusal));
  }
}

// Before a load is refused for room, the reclaimers free what is unused and the load is tried
// again; a load that still does not fit is refused with what is held, what it asked for and the
// budget, which the report names.
TEST(PictureMemoryBudget, UnusedGraphsMakeWayBeforeALoadIsRefused) {
  struct Case {
    const char* what;
    int cached;       // graphs of 50 x 50 (10,000 bytes) a reclaimer may free, oldest first
    int pinned;       // graphs of 30 x 30 (3,600 bytes) it may not
    bool loads;       // whether a 50 x 50 load (20,000 bytes of room) then succeeds
    std::int64_t held;  // bytes held afterwards
    int freed;          // cached graphs freed for it
  };
  constexpr std::int64_t kBudget = 30000;
  // 12,800 left beside 7,200 pinned and 10,000 cached; 10,000 left beside 20,000 cached (the
  // oldest is enough); 19,200 left beside 10,800 pinned.
  for (const Case& c : {Case{"a cached graph makes way", 1, 2, true, 17200, 1},
                        Case{"the oldest of two cached graphs makes way", 2, 0, true, 20000, 1},
                        Case{"nothing to free", 0, 3, false, 10800, 0}}) {
    SCOPED_TRACE(c.what);
    FakeGraphs graphs;
    PictureMemoryBudget budget(kBudget, graphs.SizeQuery());
    std::vector<int> cache;
    for (int i = 0; i < c.pinned; ++i) ASSERT_NE(budget.Load([&] { return graphs.Decode(30, 30); }), -1);
    for (int i = 0; i < c.cached; ++i) {
      const int graph = budget.Load([&] { return graphs.Decode(50, 50); });
      ASSERT_NE(graph, -1);
      cache.push_back(graph);
    }
    int freed = 0;
    budget.AddReclaimer(&cache, [&](std::int64_t) {
      if (cache.empty()) return false;
      graphs.Forget(cache.front());
      budget.Deleted(cache.front());
      cache.erase(cache.begin());
      ++freed;
      return true;
    });
    const int graph = budget.Load([&] { return graphs.Decode(50, 50); });
    EXPECT_EQ(graph != -1, c.loads);
    EXPECT_EQ(freed, c.freed);
    EXPECT_EQ(budget.Held(), c.held);
    PictureMemoryBudget::Refusal refusal;
    EXPECT_EQ(budget.LastLoadRefused(refusal), !c.loads);
    if (!c.loads) {
      EXPECT_EQ(refusal.held, 10800);
      EXPECT_EQ(refusal.asked, 20000);
      EXPECT_EQ(PictureMemoryBudget::RefusalDetail(refusal),
                "memory for pictures and movies: 10800 bytes held, 20000 more asked, at most 30000");
    }
    budget.RemoveReclaimer(&cache);
  }
}
