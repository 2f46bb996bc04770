/*
 * Tests how the slot of a parallel common event gains and loses its running context. Each test
 * fills a CommonEventList and a variable map, then calls the update with a lookup function; the
 * slot ends up with one context while the event should run and none otherwise. FakeContext
 * replaces the real context type and records what the update did to it, so the templates can be
 * checked without an interpreter.
 */
#include "engine/data/events/ParallelCommonEvent.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Stands in for the interpreter's event context: what the slot update touches.
struct FakeContext {
  int resets = 0;
  int resetActive = -1;
  // The starting values of resetActive, commandList and parallel all differ from what a started
  // context must hold (0, null and 1), so a field the update fails to set shows up. The pointer 1
  // is only compared, not dereferenced.
  const EventCommandList* commandList = reinterpret_cast<const EventCommandList*>(1);
  int parallel = 0;
};

// Nothing in these tests calls this directly. The update template finds it by argument-dependent
// lookup, so it has to stay in the same namespace as FakeContext.
void ResetEventContext(FakeContext& context, int active) {
  ++context.resets;
  context.resetActive = active;
}

struct Fixture {
  CommonEventList list;
  std::map<std::int32_t, std::int32_t> variables;
  // The lambda holds the address of this Fixture, so a copied or moved Fixture would still read
  // the old one's variables. Ids that were not set read as 0.
  std::function<std::int32_t(std::int32_t)> get = [this](std::int32_t id) {
    auto it = variables.find(id);
    return it == variables.end() ? 0 : it->second;
  };
};

TEST(ParallelCommonEventTest, ConditionsDecideWhetherTheEventRuns) {
  struct Case {
    // The low four bits are the start type and the high four the comparison operator: 0x12 is type
    // 2 with operator 1.
    std::uint8_t startByte;
    std::int32_t value;      // of the condition variable
    std::int32_t compare;
    bool runs;
  };
  // For the bit test, 7 & 5 gives 5 and holds, while 6 & 5 gives 4 and fails. 0x73 runs despite
  // its unknown operator because start type 3 skips the condition.
  const Case cases[] = {
      {0x02, 6, 5, true},  {0x02, 5, 5, false},  // >
      {0x12, 5, 5, true},  {0x12, 4, 5, false},  // >=
      {0x22, 5, 5, true},  {0x22, 6, 5, false},  // =
      {0x32, 5, 5, true},  {0x32, 6, 5, false},  // <=
      {0x42, 4, 5, true},  {0x42, 5, 5, false},  // <
      {0x52, 4, 5, true},  {0x52, 5, 5, false},  // !=
      {0x62, 7, 5, true},  {0x62, 6, 5, false},  // all bits of c
      {0x62, 0, 0, true},                        // c = 0 always holds
      {0x72, 5, 5, false}, {0xF2, 5, 5, false},  // unknown operators never hold
      {0x03, 0, 5, true},  {0x73, 0, 5, true},   // start type 3 always runs
      {0x01, 6, 5, false}, {0x00, 6, 5, false},  // auto start and called only never
  };
  for (const Case& c : cases) {
    Fixture f;
    f.list.Resize(1);
    f.list[0].startByte = c.startByte;
    f.list[0].conditionVariable = 2000010;
    f.list[0].conditionValue = c.compare;
    f.variables[2000010] = c.value;
    ParallelCommonEventSlot<FakeContext> slot;
    UpdateParallelCommonEvent(slot, f.list, f.get);
    EXPECT_EQ(slot.contexts.size(), c.runs ? 1u : 0u)
        << std::hex << int(c.startByte) << " v=" << c.value << " c=" << c.compare;
    if (c.runs) {
      EXPECT_EQ(slot.contexts[0].resetActive, 0);
      EXPECT_EQ(slot.contexts[0].commandList, nullptr);
      EXPECT_EQ(slot.contexts[0].parallel, 1);
    }
  }
}

TEST(ParallelCommonEventTest, ContextsStopWhenTheConditionFailsAndRestartFresh) {
  Fixture f;
  f.list.Resize(1);
  f.list[0].startByte = 0x22;  // = , parallel
  f.list[0].conditionVariable = 2000001;
  f.list[0].conditionValue = 1;
  ParallelCommonEventSlot<FakeContext> slot;

  const struct {
    std::int32_t value;
    std::size_t contexts;
  } steps[] = {{0, 0}, {1, 1}, {1, 1}, {0, 0}, {1, 1}};
  for (const auto& step : steps) {
    f.variables[2000001] = step.value;
    UpdateParallelCommonEvent(slot, f.list, f.get);
    ASSERT_EQ(slot.contexts.size(), step.contexts);
  }
  // A context that was left alone is not reset again; the restarted one is fresh.
  EXPECT_EQ(slot.contexts[0].resets, 1);
}

TEST(ParallelCommonEventTest, SelfVariableConditionsReadTheEventsOwnVariables) {
  Fixture f;
  f.list.Resize(8);
  f.list[7].startByte = 0x22;
  // Id 1600000 + n means variable n of the event itself. For event 7 and n = 3 the lookup must ask
  // for 15000000 + 700 + 3 = 15000703.
  f.list[7].conditionVariable = 1600000 + 3;
  f.list[7].conditionValue = 9;
  f.variables[15000000 + 7 * 100 + 3] = 9;
  ParallelCommonEventSlot<FakeContext> slot{7, {}};
  UpdateParallelCommonEvent(slot, f.list, f.get);
  EXPECT_EQ(slot.contexts.size(), 1u);
}

TEST(ParallelCommonEventTest, ASlotForAnEventNoLongerInTheListStops) {
  Fixture f;
  f.list.Resize(1);
  // Index 5 lies outside the list of one event, so the update must drop the context without
  // reading an event there.
  ParallelCommonEventSlot<FakeContext> slot{5, {FakeContext{}}};
  UpdateParallelCommonEvent(slot, f.list, f.get);
  EXPECT_TRUE(slot.contexts.empty());
}

TEST(ParallelCommonEventTest, SlotsAreMadeForParallelEventsOnly) {
  Fixture f;
  f.list.Resize(5);
  f.list[1].startByte = 0x03;
  f.list[2].startByte = 0x01;
  f.list[3].startByte = 0x22;  // = 0 holds while the variable is 0
  f.list[3].conditionVariable = 2000005;
  f.list[4].startByte = 0x02;  // > 0 does not hold
  f.list[4].conditionVariable = 2000005;
  const auto slots = MakeParallelCommonEventSlots<FakeContext>(f.list, f.get);
  // Event 4 gets a slot although its condition fails, because a later update may start it. Making
  // the slots already evaluates the conditions once, which is why slots 0 and 1 hold a context at
  // once.
  ASSERT_EQ(slots.size(), 3u);
  EXPECT_EQ(slots[0].commonEventIndex, 1);
  EXPECT_EQ(slots[1].commonEventIndex, 3);
  EXPECT_EQ(slots[2].commonEventIndex, 4);
  EXPECT_EQ(slots[0].contexts.size(), 1u);
  EXPECT_EQ(slots[1].contexts.size(), 1u);
  EXPECT_EQ(slots[2].contexts.size(), 0u);
}

}  // namespace
