// Which slots of a function-pointer table still hold the body a fresh table starts with (the
// answer of a library without that part). A table is a row of function pointers, so its slots
// are compared pointer by pointer with a fresh one; the names come from the caller's list, and a
// slot missing from it shows as "slot N" so a slot added later is noticed.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace zd_test {

using SlotName = std::pair<std::size_t, const char*>;  // offset in the table, name

// `ZD_SLOT(InputHost, WriteLog)` -> {offsetof(InputHost, WriteLog), "WriteLog"}.
#define ZD_SLOT(Table, name) ::zd_test::SlotName{offsetof(Table, name), #name}

template <class Table>
std::vector<std::string> SlotsAtFreshBody(const Table& table, const std::vector<SlotName>& names) {
  static_assert(sizeof(Table) % sizeof(void (*)()) == 0, "a table holds function pointers only");
  const Table fresh{};
  std::vector<std::string> atFresh;
  for (std::size_t at = 0; at < sizeof(Table); at += sizeof(void (*)())) {
    if (std::memcmp(reinterpret_cast<const char*>(&table) + at, reinterpret_cast<const char*>(&fresh) + at,
                    sizeof(void (*)())) != 0) {
      continue;
    }
    std::string name = "slot " + std::to_string(at / sizeof(void (*)()));
    for (const SlotName& n : names) {
      if (n.first == at) name = n.second;
    }
    atFresh.push_back(name);
  }
  return atFresh;
}

}  // namespace zd_test
