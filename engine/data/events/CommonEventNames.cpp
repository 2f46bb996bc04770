/*
 * Each map is a function-local static, built on the first call, and callers get a reference to the
 * one live map, not a copy.
 */
#include "engine/data/events/CommonEventNames.h"

std::map<std::string, std::int32_t>& CommonEventNameMap() {
  static std::map<std::string, std::int32_t> names;
  return names;
}

std::map<std::string, std::int32_t>& InsertedCommonEventFiles() {
  static std::map<std::string, std::int32_t> files;
  return files;
}

void ClearCommonEventNameMaps() {
  CommonEventNameMap().clear();
  InsertedCommonEventFiles().clear();
}

void RebuildCommonEventNameMap(const CommonEventList& events) {
  std::map<std::string, std::int32_t>& names = CommonEventNameMap();
  for (std::size_t i = 0; i < events.size(); ++i) {
    // Assignment overwrites: events 3 and 7 both named "Door" leave 7 in the map.
    if (!events[i].name.empty()) names[events[i].name] = static_cast<std::int32_t>(i);
  }
}

void RebuildCommonEventNameMap() { RebuildCommonEventNameMap(CommonEvents()); }

bool FindCommonEventByName(const std::string& name, std::int32_t& index) {
  const std::map<std::string, std::int32_t>& names = CommonEventNameMap();
  const auto found = names.find(name);
  if (found == names.end()) return false;
  // Written on a hit alone; a miss leaves the caller's index untouched.
  index = found->second;
  return true;
}
