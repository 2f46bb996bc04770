// Common events: the command lists that belong to no map, read from CommonEvent.dat and from
// inserted ".common" files into one global list whose records never move.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/data/events/EventCommand.h"

class DataFileCursor;

struct CommonEvent {
  std::int32_t id = 0;
  std::string name;
  std::u16string wideName;
  // Low four bits: start type (1 auto start, 2 parallel while the condition holds, 3 parallel
  // always, others only called); high four bits: the condition's compare operator.
  std::uint8_t startByte = 0x20;
  std::int32_t conditionVariable = 2000000;
  std::int32_t conditionValue = 0;
  std::uint8_t optionByte1 = 0;
  std::uint8_t optionByte2 = 0;
  EventCommandList commands = EventCommandList(1);  // one default command, made in place
  std::vector<std::uint8_t> byteList{0};
  std::string byteListText;
  std::u16string wideByteListText;
  std::vector<std::string> textList = std::vector<std::string>(11);
  std::vector<std::u16string> wideTextList = std::vector<std::u16string>(11);
  std::vector<std::uint8_t> settingBytes = std::vector<std::uint8_t>(10);
  std::vector<std::vector<std::string>> textLists = std::vector<std::vector<std::string>>(10);
  std::vector<std::vector<std::u16string>> wideTextLists =
      std::vector<std::vector<std::u16string>>(10);
  std::vector<std::vector<std::int32_t>> numberLists =
      std::vector<std::vector<std::int32_t>>(10);
  std::vector<std::int32_t> valueList = std::vector<std::int32_t>(5);
  std::array<std::string, 100> slotTexts;
  std::array<std::u16string, 100> wideSlotTexts;
  std::int32_t slotNumber = 0;
  std::string sectionText;
  std::u16string wideSectionText;
  // Self variable whose value a call hands back (15000000 + index x 100 + this); -1 none.
  std::int32_t returnValueId = -1;
  std::string returnValueText;
  std::u16string wideReturnValueText;

  std::int32_t startType() const { return startByte & 0x0F; }
  std::int32_t compareOperator() const { return startByte >> 4; }
};

void InitCommonEvent(CommonEvent& event);
void DestroyCommonEvent(CommonEvent& event);

// The list of common events. Records live in storage of their own, so a record's address
// stays the same while the list grows, shrinks at its end or is read over in place:
// compiled commands and running contexts point into them.
class CommonEventList {
 public:
  std::size_t size() const { return events_.size(); }
  bool empty() const { return events_.empty(); }
  CommonEvent& operator[](std::size_t index) { return *events_[index]; }
  const CommonEvent& operator[](std::size_t index) const { return *events_[index]; }
  // New events are fresh records; surplus events are destroyed from the end; every id
  // becomes its index.
  void Resize(std::size_t count);
  void Clear() { events_.clear(); }

 private:
  std::vector<std::unique_ptr<CommonEvent>> events_;
};

// The game's common events.
CommonEventList& CommonEvents();

// Most common events a game may hold (their self variables must stay below the database
// ranges, and saves count them up to 10000); larger counts are refused as damaged data.
constexpr std::int32_t kMaxCommonEvents = 100000;

// Text limits of one record, terminating zero included.
constexpr std::size_t kCommonEventNameLimit = 512;
constexpr std::size_t kCommonEventSlotTextLimit = 256;
constexpr std::size_t kCommonEventLongTextLimit = 2048;

// Reads one record at the cursor into an existing event. False when the record is damaged
// (a zero lead or level byte, a command count below 1, a negative count, a text over its
// limit, or data that ends inside it); the fields read so far stay. The command lists of one
// file share the storage given (see ReadCommandList).
bool ReadCommonEvent(DataFileCursor& cursor, CommonEvent& event, CommandListStorage* storage = nullptr);

// Resizes the global list (see CommonEventList::Resize).
void SetCommonEventCount(std::int32_t count);

// Reads CommonEvent.dat (name relative to the data folder, e.g. "BasicData/CommonEvent.dat")
// into the global list: 1 on success, 0 on every failure.
std::int32_t ReadCommonEventFile(const std::string& fileName);
// The same over a file image already in memory, into the given list; path names the file in
// messages and in the checksum test.
std::int32_t ReadCommonEventImage(std::vector<std::uint8_t> image, const std::string& path,
                                  CommonEventList& list);

// Reads a ".common" file into the global list from index first on: the number of events read,
// or -1 when the file cannot be opened or has no valid magic number.
std::int32_t InsertCommonEventFile(const std::string& path, std::int32_t first);
std::int32_t InsertCommonEventImage(std::vector<std::uint8_t> image, std::int32_t first,
                                    CommonEventList& list);

// Magic numbers of ".common" files.
constexpr std::uint32_t kCommonFileMagicCodePage = 0x030C386C;
constexpr std::uint32_t kCommonFileMagicUtf8 = 0x030C386D;
