// The one memory budget type the texts, graphs and sounds share: its limit and the
// environment's override, the room a run gets (its reads' room too), what is unused freed
// least recently used first before a refusal and the run tried once more, and the refusal with
// the bytes held, asked and the limit.
#include "engine/data/MemoryBudget.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <limits>
#include <string>

#include "engine/data/TextBudget.h"
#include "platform/base/FileReadRoom.h"

namespace {

constexpr const char* kBudgetTestDetail = "memory for tests: %lld bytes held, %lld more asked, at most %lld";

// Things held, oldest first: a pinned part and a part a reclaimer may free.
struct BudgetHoldings {
  std::int64_t pinned = 0;
  std::deque<std::int64_t> cached;
  int freed = 0;
  std::int64_t Held() const {
    std::int64_t total = pinned;
    for (std::int64_t bytes : cached) total += bytes;
    return total;
  }
  bool FreeOldest() {
    if (cached.empty()) return false;
    cached.pop_front();
    ++freed;
    return true;
  }
};

TEST(MemoryBudget, ARunPastTheRoomFreesWhatIsUnusedOldestFirstThenIsRefused) {
  struct Case {
    const char* what;
    std::int64_t pinned;
    std::deque<std::int64_t> cached;
    std::int64_t asked;
    bool fits;
    int freed;           // cached parts freed for it
    int attempts;        // runs of the attempt
    std::int64_t held;   // in the refusal
  };
  // A limit of 1000 bytes.
  const Case cases[] = {
      {"fits at once", 100, {300}, 600, true, 0, 1, 0},
      {"the oldest part makes way", 100, {300, 200}, 600, true, 1, 2, 0},
      {"both parts make way", 100, {300, 200}, 850, true, 2, 2, 0},
      {"nothing frees enough", 500, {300}, 600, false, 1, 1, 500},
      {"nothing to free", 500, {}, 600, false, 0, 1, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BudgetHoldings holdings{c.pinned, c.cached};
    MemoryBudget budget(nullptr, 1000, kBudgetTestDetail, [&] { return holdings.Held(); });
    budget.AddReclaimer(&holdings, [&](std::int64_t) { return holdings.FreeOldest(); });
    int attempts = 0;
    const bool fits = budget.Run([&](std::int64_t room) -> std::int64_t {
      ++attempts;
      EXPECT_EQ(room, 1000 - holdings.Held());
      // The reads of the attempt have the same room.
      EXPECT_EQ(ZdFileReadRoom().load(), room);
      return c.asked <= room ? 0 : c.asked;
    });
    EXPECT_EQ(fits, c.fits);
    EXPECT_EQ(holdings.freed, c.freed);
    EXPECT_EQ(attempts, c.attempts);
    MemoryBudget::Refusal refusal;
    EXPECT_EQ(budget.LastRefused(refusal), !c.fits);
    if (!c.fits) {
      EXPECT_EQ(budget.RefusalText(refusal),
                "memory for tests: " + std::to_string(c.held) + " bytes held, 600 more asked, at most 1000");
    }
    // Outside a run the reads have no room limit.
    EXPECT_EQ(ZdFileReadRoom().load(), std::numeric_limits<std::int64_t>::max());
  }
}

// The reads of an attempt take from its room; an attempt whose read was refused for room is
// refused for the bytes the read asked.
TEST(MemoryBudget, AReadInsideARunTakesFromItsRoom) {
  MemoryBudget budget(nullptr, 1000, kBudgetTestDetail);
  EXPECT_TRUE(budget.Run([](std::int64_t) -> std::int64_t {
    EXPECT_TRUE(ZdFileReadTake(300));
    EXPECT_TRUE(ZdFileReadTake(700));
    EXPECT_FALSE(ZdFileReadTake(1));
    EXPECT_EQ(ZdFileReadRoom().load(), 0);
    return 0;
  }));
  EXPECT_FALSE(budget.Run([](std::int64_t) -> std::int64_t {
    return ZdFileReadTake(1200) ? 0 : MemoryBudget::ReadRefused();
  }));
  MemoryBudget::Refusal refusal;
  ASSERT_TRUE(budget.LastRefused(refusal));
  EXPECT_EQ(refusal.asked, 1200);
  EXPECT_EQ(ZdFileReadRefused().load(), 0);
  // A run inside another gives the outer one its room back.
  EXPECT_TRUE(budget.Run([&](std::int64_t) -> std::int64_t {
    EXPECT_TRUE(ZdFileReadTake(400));
    MemoryBudget inner(nullptr, 100, kBudgetTestDetail);
    EXPECT_TRUE(inner.Admit(100));
    EXPECT_EQ(ZdFileReadRoom().load(), 600);
    return 0;
  }));
}

TEST(MemoryBudget, TheLimitIsTheEnvironmentsOrTheFallback) {
  ::setenv("ZD_MEMORY_BUDGET_TEST", "4096", 1);
  MemoryBudget budget("ZD_MEMORY_BUDGET_TEST", 1000, kBudgetTestDetail);
  EXPECT_EQ(budget.Limit(), 4096);
  budget.SetLimit(10);
  EXPECT_EQ(budget.Limit(), 10);
  EXPECT_FALSE(budget.Admit(11));
  EXPECT_TRUE(budget.Admit(10));
  ::setenv("ZD_MEMORY_BUDGET_TEST", "not a number", 1);
  budget.SetLimit(0);
  EXPECT_EQ(budget.Limit(), 1000);
  ::unsetenv("ZD_MEMORY_BUDGET_TEST");
}

// The budget for texts is one of the kind, with the words of its report.
TEST(MemoryBudget, TheTextsBudgetKeepsItsOwnDetailLine) {
  MemoryBudget::Refusal refusal{12, 34, 56};
  EXPECT_EQ(TextMemoryBudget().RefusalText(refusal), "12 bytes of texts held, 34 more asked, at most 56");
  EXPECT_EQ(DataFileBudget().Limit(), std::int64_t{256} << 20);
  EXPECT_EQ(DataFileBudget().RefusalText(refusal), "memory for a data file: 12 bytes held, 34 more asked, at most 56");
}

}  // namespace
