// The variables section of save data.
#include "engine/data/DataServices.h"
#include "engine/data/VariableStore.h"

namespace {

// Stores the variable lists in save data and reads them back in the same order: the random value,
// map-event self variables, variable sets, string variables, then the numbers and strings of
// common events. Each list follows its own count, and the data carries no tags, so a change to one
// side needs the same change to the other. The reader gives up with false at the first failed read
// or refused count. Lists read up to then keep their new contents, so the store may be partly
// replaced.
constexpr std::int32_t kMaxSets = 9999;
constexpr std::int32_t kMaxCommonEvents = 10000;

// A count that the rest of the save can hold, items taking at least itemBytes each.
bool ReadBoundedCount(SaveBuffer& save, std::int32_t& count, std::int32_t itemBytes,
                      std::int32_t limit) {
  // The product is taken in 64 bits: a count of 0x7FFFFFFF with 4-byte items would overflow int32
  // and could slip past the bounds check.
  if (!save.ReadInt32(count)) return false;
  if (count < 0 || count > limit) return false;
  if (!save.Bounds(static_cast<std::int64_t>(count) * itemBytes)) return false;
  return true;
}

// Lists of int32 behind a one-byte count, as the map and common-event lists are saved.
bool ReadByteCountedNumbers(SaveBuffer& save, std::vector<std::int32_t>& values) {
  std::uint8_t n = 0;
  if (!save.ReadByte(n)) return false;
  // One count byte allows at most 255 values, so this asks for 1020 bytes at the most.
  if (!save.Bounds(static_cast<std::int64_t>(n) * 4)) return false;
  values.assign(n, 0);
  for (auto& value : values) {
    if (!save.ReadInt32(value)) return false;
  }
  return true;
}

}  // namespace

void VariableStore::WriteVariablesToSave(SaveBuffer& save) {
  save.WriteInt32(GetDataServices().gameRandom(1, 0));
  save.WriteInt32(static_cast<std::int32_t>(mapEventSelfVariables.size()));
  for (const auto& events : mapEventSelfVariables) {
    save.WriteInt32(static_cast<std::int32_t>(events.size()));
    for (const auto& slots : events) {
      const std::uint8_t n = static_cast<std::uint8_t>(slots.size());
      save.WriteByte(n);
      // The loop runs to the byte that was written, not to the list's size, so the reader finds
      // exactly as many values as the count announces.
      for (std::size_t i = 0; i < n; ++i) save.WriteInt32(slots[i]);
    }
  }
  save.WriteInt32(static_cast<std::int32_t>(variableSets.size()));
  for (const auto& set : variableSets) {
    save.WriteInt32(static_cast<std::int32_t>(set.size()));
    for (std::int32_t value : set) save.WriteInt32(value);
  }
  save.WriteInt32(static_cast<std::int32_t>(stringVariables.size()));
  for (const auto& text : stringVariables) save.WriteString(text);
  save.WriteInt32(static_cast<std::int32_t>(commonEventSelfNumbers.size()));
  for (const auto& numbers : commonEventSelfNumbers) {
    const std::uint8_t n = static_cast<std::uint8_t>(numbers.size());
    save.WriteByte(n);
    for (std::size_t i = 0; i < n; ++i) save.WriteInt32(numbers[i]);
  }
  save.WriteInt32(static_cast<std::int32_t>(commonEventSelfStrings.size()));
  for (const auto& strings : commonEventSelfStrings) {
    const std::uint8_t n = static_cast<std::uint8_t>(strings.size());
    save.WriteByte(n);
    for (std::size_t i = 0; i < n; ++i) save.WriteString(strings[i]);
  }
}

bool VariableStore::ReadVariablesFromSave(SaveBuffer& save, bool applySeed) {
  std::int32_t seed = 0;
  // The value is read even when applySeed is false, because the lists behind it are found only by
  // position.
  if (!save.ReadInt32(seed)) return false;
  if (applySeed) GetDataServices().gameRandom(2, seed);

  // Every count is bounded by the bytes that remain before anything is allocated.
  std::int32_t mapCount = 0;
  // A map takes at least 4 bytes, its int32 event count; an event below takes at least 1, its
  // count byte.
  if (!ReadBoundedCount(save, mapCount, 4, 0x7FFFFFFF)) return false;
  mapEventSelfVariables.resize(static_cast<std::size_t>(mapCount));
  for (auto& events : mapEventSelfVariables) {
    std::int32_t eventCount = 0;
    if (!ReadBoundedCount(save, eventCount, 1, 0x7FFFFFFF)) return false;
    events.resize(static_cast<std::size_t>(eventCount));
    for (auto& slots : events) {
      if (!ReadByteCountedNumbers(save, slots)) return false;
    }
  }

  std::int32_t setCount = 0;
  if (!ReadBoundedCount(save, setCount, 4, kMaxSets)) return false;
  variableSets.resize(static_cast<std::size_t>(setCount));
  for (auto& set : variableSets) {
    std::int32_t n = 0;
    if (!ReadBoundedCount(save, n, 4, 0x7FFFFFFF)) return false;
    // Sets only grow here: with 200 values in memory and 150 saved, values 150 to 199 keep what
    // they held before the read.
    if (set.size() < static_cast<std::size_t>(n)) set.resize(static_cast<std::size_t>(n), 0);
    // The count's bytes are there (checked above): the set is read as one run.
    if (!save.ReadInt32Run(set.data(), n)) return false;
  }

  std::int32_t stringCount = 0;
  // The smallest size of a saved string depends on the save version: 4 bytes from version 111 on,
  // 2 before. Taking 4 for an older save could refuse a valid count.
  if (!ReadBoundedCount(save, stringCount, save.version >= 111 ? 4 : 2, 0x7FFFFFFF)) return false;
  // As with the sets, strings beyond the saved count stay in place with their current text.
  if (stringVariables.size() < static_cast<std::size_t>(stringCount)) {
    stringVariables.resize(static_cast<std::size_t>(stringCount));
  }
  for (std::int32_t i = 0; i < stringCount; ++i) {
    if (!save.ReadString(stringVariables[static_cast<std::size_t>(i)])) return false;
  }

  std::int32_t ceCount = 0;
  if (!ReadBoundedCount(save, ceCount, 1, kMaxCommonEvents)) return false;
  // This list takes exactly the saved count, so it can also shrink, and each event's numbers are
  // replaced as a whole.
  commonEventSelfNumbers.resize(static_cast<std::size_t>(ceCount));
  for (auto& numbers : commonEventSelfNumbers) {
    if (!ReadByteCountedNumbers(save, numbers)) return false;
  }

  std::int32_t ceStringCount = 0;
  if (!ReadBoundedCount(save, ceStringCount, 1, kMaxCommonEvents)) return false;
  commonEventSelfStrings.resize(static_cast<std::size_t>(ceStringCount));
  for (auto& strings : commonEventSelfStrings) {
    std::uint8_t n = 0;
    if (!save.ReadByte(n)) return false;
    strings.assign(n, std::string());
    for (auto& text : strings) {
      if (!save.ReadString(text)) return false;
    }
  }
  return true;
}

void WriteVariablesToSave(SaveBuffer& save, VariableStore& store) {
  store.WriteVariablesToSave(save);
}

bool ReadVariablesFromSave(SaveBuffer& save, VariableStore& store, bool applySeed) {
  return store.ReadVariablesFromSave(save, applySeed);
}
