// The edges the other replay tests leave open: the entry count of a save's replay section
// against the bytes really there, and the first index at which a seed checkpoint is tested.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "engine/core/EngineServices.h"
#include "engine/core/replay/GameRandom.h"
#include "engine/core/replay/ReplayStream.h"
#include "engine/data/SaveBuffer.h"

// This test program refuses every single allocation above 64 MiB and remembers the largest
// one asked for: a reader that sizes its vectors by a count it has not checked against the
// bytes fails here instead of taking gigabytes.
namespace {
constexpr std::size_t kLargestAllowed = std::size_t{64} << 20;
std::atomic<std::size_t> gLargestRequest{0};

void* Allocate(std::size_t size) {
  std::size_t seen = gLargestRequest.load();
  while (size > seen && !gLargestRequest.compare_exchange_weak(seen, size)) {
  }
  if (size > kLargestAllowed) return nullptr;
  return std::malloc(size != 0 ? size : 1);
}
}  // namespace

void* operator new(std::size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace engine {
namespace {

class ReplayBoundsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetGameRandom();
    SetGameRandomTickSource([] { return 4321u; });
    SetReplayReportFunction([this](const std::string& m) { reports.push_back(m); });
    World().replayEnded = false;
  }
  void TearDown() override {
    SetGameRandomTickSource(nullptr);
    SetReplayReportFunction(nullptr);
    ResetGameRandom();
    World().replayEnded = false;
  }
  std::vector<std::string> reports;
};

// Every entry takes at least two bytes, so a count above half the bytes left is refused at
// once, with nothing sized by it; a count that exactly fills the bytes is read.
TEST_F(ReplayBoundsTest, CountIsCheckedAgainstTheBytesBeforeAnythingIsAllocated) {
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool ok;
    std::vector<std::uint8_t> tags;
  } cases[] = {
      {"largest count, two bytes", {1, 0xFF, 0xFF, 0xFF, 0x7F, 3, 1}, false, {250, 5}},
      {"2^28 entries, two bytes", {1, 0, 0, 0, 0x10, 3, 1}, false, {250, 5}},
      {"one entry more than the bytes hold", {1, 3, 0, 0, 0, 3, 1, 4, 2, 5}, false, {250, 5}},
      {"count that fills the bytes exactly", {1, 2, 0, 0, 0, 3, 1, 4, 2}, true, {3, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReplayStream stream;
    stream.tags = {250, 5};
    stream.values = {1, 2};
    SaveBuffer buffer;
    buffer.BeginReading(c.bytes);
    gLargestRequest = 0;
    bool ok = false;
    try {
      ok = ReadReplayStream(stream, buffer);
    } catch (const std::bad_alloc&) {
      ADD_FAILURE() << "the reader allocated for a count the bytes cannot hold";
      continue;
    }
    EXPECT_LE(gLargestRequest.load(), 4096u);
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(buffer.overflow != 0, !c.ok);
    EXPECT_EQ(stream.tags, c.tags);
  }
}

// A checkpoint is tested from index 10 on; at 0..9 a wrong seed passes in silence.
TEST_F(ReplayBoundsTest, CheckpointsAreTestedFromIndexTen) {
  const struct {
    int index;
    bool reported;
  } cases[] = {{0, false}, {1, false}, {9, false}, {10, true}, {11, true}, {200, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    reports.clear();
    GameRandom(2, 42);
    ReplayStream s;
    s.tags.assign(static_cast<std::size_t>(c.index), 0);
    s.values.assign(static_cast<std::size_t>(c.index), 0);
    s.tags.push_back(kReplaySeedCheckTag);
    s.values.push_back(41);
    s.tags.push_back(1);
    s.values.push_back(0x20);
    EXPECT_EQ(PlayReplayStep(s), 0x20);
    if (c.reported) {
      ASSERT_EQ(reports.size(), 1u);
      EXPECT_EQ(reports[0], "乱数シードが違います 保存=41 現在=42");
    } else {
      EXPECT_TRUE(reports.empty());
    }
  }
}

}  // namespace
}  // namespace engine
