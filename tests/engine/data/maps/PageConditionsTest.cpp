/*
 * Tests whether an event page's conditions pass for a given event number. PageWith copies the
 * listed conditions into a page, and TestPageConditions reads the operands through a lookup
 * function passed in by the test. The cases cover the operators, the ids that are redirected to
 * the event itself, and event numbers at the ends of the integer range.
 */
#include <gtest/gtest.h>

#include <map>

#include "engine/data/maps/MapData.h"

namespace {

struct Condition {
  std::uint8_t flags;
  std::int32_t variable;
  std::int32_t value;
};

// A page has room for four conditions, so the list must not be longer. Entries not given keep
// their defaults, which count as unused.
EventPage PageWith(std::vector<Condition> conditions) {
  EventPage page;
  for (std::size_t k = 0; k < conditions.size(); ++k) {
    page.conditionFlags[k] = conditions[k].flags;
    page.conditionVariables[k] = conditions[k].variable;
    page.conditionValues[k] = conditions[k].value;
  }
  return page;
}

TEST(PageConditionsTest, ConditionsCompareTheirOperandsForTheEvent) {
  std::map<std::int32_t, std::int32_t> vars = {
      {2000000, 5},
      {2000001, 12},
      {1000000 + 10 * 12 + 3, 5},  // self variable 3 of event 12
      {1000000 + 7, 44},           // self variable 7 of event 0
      {9100000 + 10 * 12 + 2, 8},  // information 2 of event 12
      {2000002, 6},
  };
  auto get = [&](std::int32_t id) {
    // Ids below 1000000 are plain numbers and stand for themselves; larger ones are looked up and
    // read as 0 when absent.
    if (id < 1000000) return id;
    auto it = vars.find(id);
    return it == vars.end() ? 0 : it->second;
  };
  struct Case {
    const char* what;
    std::vector<Condition> conditions;
    bool passes;
  };
  // The lowest flag bit marks a condition as used and the high four bits choose the operator. For
  // event 12, id 1100003 becomes 1000000 + 120 + 3 and 9190002 becomes 9100000 + 120 + 2. As a
  // left operand 1000007 also moves to event 12 and reads 0, but as a right operand it stays with
  // event 0 and reads 44.
  const Case cases[] = {
      {"no condition in use", {}, true},
      {"first condition unused hides the others", {{0x20, 2000000, 0}, {0x21, 2000000, 99}}, true},
      {"> holds", {{0x01, 2000000, 4}}, true},
      {"> fails", {{0x01, 2000000, 5}}, false},
      {">= holds", {{0x11, 2000000, 5}}, true},
      {"= holds", {{0x21, 2000000, 5}}, true},
      {"<= fails", {{0x31, 2000000, 4}}, false},
      {"< holds", {{0x41, 2000000, 6}}, true},
      {"!= fails", {{0x51, 2000000, 5}}, false},
      {"AND compares with the stored value", {{0x61, 2000002, 4}}, true},
      {"AND fails", {{0x61, 2000002, 1}}, false},
      {"unknown operator never passes", {{0x71, 2000000, 5}}, false},
      {"value read from a variable", {{0x21, 2000001, 2000001}}, true},
      {"self variable of this event", {{0x21, 1100000 + 3, 5}}, true},
      {"self variable 1000000+7 maps to this event too", {{0x21, 1000000 + 7, 0}}, true},
      {"value 1000000+7 is not remapped", {{0x21, 2000000 + 1, 1000000 + 7}}, false},
      {"value 1000000+7 reads event 0", {{0x21, 44, 1000000 + 7}}, true},
      {"event information of this event", {{0x21, 9190002, 8}}, true},
      {"value from this event's information", {{0x21, 8, 9190002}}, true},
      {"second condition fails", {{0x21, 2000000, 5}, {0x21, 2000001, 11}}, false},
      {"four conditions pass", {{0x21, 2000000, 5}, {0x01, 2000001, 11}, {0x41, 2000002, 7},
                                {0x51, 2000000, 6}}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TestPageConditions(PageWith(c.conditions), 12, get), c.passes) << c.what;
  }
}

TEST(PageConditionsTest, EventNumbersNoMapHoldsDoNotTrap) {
  auto get = [](std::int32_t) { return 0; };
  const EventPage page = PageWith({{0x21, 1100001, 9190001}});
  // Ten times INT32_MAX or INT32_MIN does not fit in 32 bits, so the id arithmetic must cope with
  // overflow. The lookup returns 0 for any id, so the equality holds whatever id results.
  for (std::int32_t event : {INT32_MAX, INT32_MIN, -1}) {
    EXPECT_TRUE(TestPageConditions(page, event, get)) << event;
  }
}

}  // namespace
