/*
 * Reads common event records from a data file with a checked header or from an insertable file
 * that starts with a magic number. Both ways fill the one cursor from GetDataFileCursor, take each
 * record through ReadCommonEvent into a CommonEventList, and release the cursor afterwards. A
 * record is a row of sections with a level byte after each, which tells whether another follows,
 * so shorter records are accepted. Failures of the first kind give 0, while an insertion gives -1
 * or the number of events read before the data broke off.
 */
#include "engine/data/events/CommonEvent.h"

#include <algorithm>

#include "engine/data/DataFileCursor.h"
#include "engine/data/DataServices.h"
#include "engine/data/events/EventDataRead.h"

namespace {

// Lead byte, section 1 with one command and no bytes, one level byte.
constexpr std::int64_t kMinRecordBytes = 33;

// The same value can mean "go on" after one section and "end" after the next. After section 2, a
// record with every section carries 0x90, 0x91, 0x92, 0x92; one that stops after its section text
// carries 0x90, 0x91, 0x91.
constexpr std::uint8_t kLevelEnd1 = 0x8E;
constexpr std::uint8_t kLevel2a = 0x8F;
constexpr std::uint8_t kLevel2b = 0x90;
constexpr std::uint8_t kLevel3 = 0x91;
constexpr std::uint8_t kLevel4 = 0x92;

void ShowVersionMessage() {
  GetDataServices().messageBox(
      UiText("読み込み失敗"),
      UiText("コモンイベントファイルの読み込みに失敗しました。\r\nデータのバージョンが違う可能性があります、最新ツールでロードしてください。"));
}

// Never shrinks: a file count of 3 for a list preset to 11 entries fills the first three and
// leaves the other eight at their defaults, while a count of 14 makes it 14 long.
template <typename T>
void GrowTo(std::vector<T>& list, std::size_t count) {
  if (list.size() < count) list.resize(count);
}

// Reads a count of strings into the front of list, growing it to the count.
bool ReadStrings(DataFileCursor& cursor, std::vector<std::string>& list, std::size_t limit) {
  const std::int32_t count = cursor.ReadInt32();
  if (!CursorFits(cursor, count, 4)) return false;
  GrowTo(list, static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) list[i] = ReadLimitedString(cursor, limit);
  return !cursor.broken;
}

bool ReadSection2(DataFileCursor& cursor, CommonEvent& event) {
  if (!ReadStrings(cursor, event.textList, kCommonEventNameLimit)) return false;

  std::int32_t count = cursor.ReadInt32();
  if (!CursorFits(cursor, count, 1)) return false;
  GrowTo(event.settingBytes, static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) event.settingBytes[i] = cursor.ReadByte();

  count = cursor.ReadInt32();
  // Four bytes is the least a nested list can take: its own count, with nothing after it.
  if (!CursorFits(cursor, count, 4)) return false;
  GrowTo(event.textLists, static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) {
    if (!ReadStrings(cursor, event.textLists[i], kCommonEventNameLimit)) return false;
  }

  count = cursor.ReadInt32();
  if (!CursorFits(cursor, count, 4)) return false;
  GrowTo(event.numberLists, static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int32_t length = cursor.ReadInt32();
    if (!CursorFits(cursor, length, 4)) return false;
    auto& numbers = event.numberLists[i];
    GrowTo(numbers, static_cast<std::size_t>(length));
    for (std::int32_t k = 0; k < length; ++k) numbers[k] = cursor.ReadInt32();
  }

  count = cursor.ReadInt32();
  if (!CursorFits(cursor, count, 4)) return false;
  GrowTo(event.valueList, static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) event.valueList[i] = cursor.ReadInt32();
  return !cursor.broken;
}

// What a level byte asks for: stop reading as damaged, end the record, or go on.
enum class Level { Damaged, End, Next };

// Called with 0x8F and 0x90, a 0x8F gives End, a 0x90 gives Next and a 0 gives Damaged. Any other
// byte shows the version message and gives End, so the record is kept with what was read up to
// there.
Level TakeLevel(DataFileCursor& cursor, std::uint8_t endValue, std::uint8_t nextValue,
                bool zeroIsDamage = true) {
  const std::uint8_t level = cursor.ReadByte();
  if (cursor.broken) return Level::Damaged;
  if (level == 0 && zeroIsDamage) return Level::Damaged;
  if (level == endValue) return Level::End;
  if (level == nextValue) return Level::Next;
  ShowVersionMessage();
  return Level::End;
}

// The body of CommonEvent.dat after the header, at the cursor: format byte, events, trailer,
// and the checksum test. The cursor's buffer is released at the end.
std::int32_t ReadCommonEventBody(DataFileCursor& cursor, const std::string& path,
                                 CommonEventList& list) {
  // Whatever part is damaged (a file cut short, zeros, noise), the player hears of it.
  const auto damaged = [&path] {
    ReportDamagedStartUpFile(
        "Error", FormatText(UiText("コモンイベントファイル \"%s\"が破損しています。").c_str(), path.c_str()),
        path);
    return 0;
  };
  const std::uint8_t format = cursor.ReadByte();
  if (cursor.broken ||
      (format != 0x8F && format != 0x90 && format != 0x91 && format != 0xC9 && format != 0xCA)) {
    return damaged();
  }
  const std::int32_t count = cursor.ReadInt32();
  // Both tests come before Resize, so a refused count leaves the list as it was.
  if (!CursorFits(cursor, count, kMinRecordBytes) || count > kMaxCommonEvents) return damaged();
  list.Resize(static_cast<std::size_t>(count));
  CommandListStorage storage;
  for (std::int32_t i = 0; i < count; ++i) {
    const bool read = ReadCommonEvent(cursor, list[i], &storage);
    // Reading the record has overwritten the id with the one in the file. The index is put back
    // before the result is tested, so a damaged record has its place as id too.
    list[i].id = i;
    if (!read) return damaged();
  }
  const std::uint8_t trailer = cursor.ReadByte();
  if (cursor.broken || (trailer != 0x8F && trailer != 0x90 && trailer != 0x91)) return damaged();
  // Runs last, over the file named by path, so a failed test gives 0 with the events already in
  // the list.
  if (!TestDataFileChecksum(path, kCommonEventHeader)) return 0;
  return 1;
}

// The events of a ".common" file at the cursor, from index first on.
std::int32_t InsertCommonEventsAtCursor(DataFileCursor& cursor, std::int32_t first,
                                        CommonEventList& list) {
  const std::uint32_t magic = static_cast<std::uint32_t>(cursor.ReadInt32());
  if (cursor.broken || (magic != kCommonFileMagicCodePage && magic != kCommonFileMagicUtf8)) {
    return -1;
  }
  // Set before the first record, since the texts in it are read through this cursor.
  cursor.textIsUtf8 = magic == kCommonFileMagicUtf8 ? 1 : 0;
  const std::int32_t count = cursor.ReadInt32();
  // A count the file cannot hold, or a place outside the list's range, changes nothing.
  if (first < 0 || !CursorFits(cursor, count, kMinRecordBytes)) return -1;
  // Added in 64 bits, as a large first plus count could overflow 32 bits before the limit is
  // tested.
  const std::int64_t end = static_cast<std::int64_t>(first) + count;
  if (end > kMaxCommonEvents) return -1;
  // Events outside the inserted range are kept. With 50 events, inserting 5 at 10 overwrites 10 to
  // 14 and the size stays 50; inserting 5 at 60 makes it 65, with fresh records at 50 to 59.
  list.Resize(std::max<std::size_t>(list.size(), static_cast<std::size_t>(end)));
  CommandListStorage storage;
  for (std::int32_t i = 0; i < count; ++i) {
    CommonEvent& event = list[static_cast<std::size_t>(first) + i];
    ReadCommonEvent(cursor, event, &storage);
    event.id = first + i;
    // i counts the events before the one where the data broke off; that one keeps the fields it
    // got.
    if (cursor.broken) return i;
  }
  return count;
}

}  // namespace

void InitCommonEvent(CommonEvent& event) { event = CommonEvent(); }

// The object itself lives on as a default record at the same address.
void DestroyCommonEvent(CommonEvent& event) { event = CommonEvent(); }

void CommonEventList::Resize(std::size_t count) {
  if (events_.size() > count) events_.resize(count);
  // Growing may move the pointers, but not the records they own.
  events_.reserve(count);
  while (events_.size() < count) events_.push_back(std::make_unique<CommonEvent>());
  for (std::size_t i = 0; i < events_.size(); ++i) events_[i]->id = static_cast<std::int32_t>(i);
}

CommonEventList& CommonEvents() {
  static CommonEventList list;
  return list;
}

void SetCommonEventCount(std::int32_t count) {
  // Clamped while still signed: a negative count empties the list, where a cast alone would turn
  // it into a huge size.
  CommonEvents().Resize(static_cast<std::size_t>(std::clamp(count, 0, kMaxCommonEvents)));
}

bool ReadCommonEvent(DataFileCursor& cursor, CommonEvent& event, CommandListStorage* storage) {
  // The lists go back to their base lengths first, because GrowTo would otherwise leave surplus
  // entries from an earlier reading of the same event.
  event.textList.assign(11, std::string());
  event.settingBytes.assign(10, 0);
  event.textLists.assign(10, {});
  event.numberLists.assign(10, {});
  event.valueList.assign(5, 0);

  if (cursor.ReadByte() == 0) return false;

  // Section 1: what the player runs.
  event.id = cursor.ReadInt32();
  event.startByte = cursor.ReadByte();
  event.conditionVariable = cursor.ReadInt32();
  event.conditionValue = cursor.ReadInt32();
  event.optionByte1 = cursor.ReadByte();
  event.optionByte2 = cursor.ReadByte();
  event.name = ReadLimitedString(cursor, kCommonEventNameLimit);
  const std::int32_t commandCount = cursor.ReadInt32();
  // One test covers all the reads above, before the command count is put to use.
  if (cursor.broken) return false;
  if (!ReadCommandList(cursor, commandCount, event.commands, storage)) return false;
  const std::int32_t byteCount = cursor.ReadInt32();
  if (!CursorFits(cursor, byteCount, 1)) return false;
  GrowTo(event.byteList, static_cast<std::size_t>(byteCount));
  for (std::int32_t i = 0; i < byteCount; ++i) event.byteList[i] = cursor.ReadByte();
  // The text is present only when there are bytes; reading it after a count of 0 would swallow the
  // level byte that comes next.
  if (byteCount >= 1) event.byteListText = ReadLimitedString(cursor, kCommonEventNameLimit);
  if (cursor.broken) return false;

  const std::uint8_t level = cursor.ReadByte();
  if (cursor.broken || level == 0) return false;
  if (level == kLevelEnd1) return true;
  // Unlike in TakeLevel, two values lead on here, and an unknown one shows the message but section
  // 2 is still read.
  if (level != kLevel2a && level != kLevel2b) ShowVersionMessage();

  if (!ReadSection2(cursor, event)) return false;
  Level next = TakeLevel(cursor, kLevel2a, kLevel2b);
  // End makes the record a good one that stops here; Damaged makes it false. The later levels work
  // the same way.
  if (next != Level::Next) return next == Level::End;

  event.slotNumber = cursor.ReadInt32();
  // The file gives no count for these: all 100 texts are read, each with its own limit.
  for (auto& text : event.slotTexts) text = ReadLimitedString(cursor, kCommonEventSlotTextLimit);
  if (cursor.broken) return false;
  next = TakeLevel(cursor, kLevel2b, kLevel3);
  if (next != Level::Next) return next == Level::End;

  event.sectionText = ReadLimitedString(cursor, kCommonEventLongTextLimit);
  if (cursor.broken) return false;
  next = TakeLevel(cursor, kLevel3, kLevel4);
  if (next != Level::Next) return next == Level::End;

  event.returnValueText = ReadLimitedString(cursor, kCommonEventLongTextLimit);
  event.returnValueId = cursor.ReadInt32();
  if (cursor.broken) return false;
  // The last level byte has no damaged value: anything but its own ends with the message.
  const std::uint8_t last = cursor.ReadByte();
  if (cursor.broken) return false;
  if (last != kLevel4) ShowVersionMessage();
  return true;
}

std::int32_t ReadCommonEventImage(std::vector<std::uint8_t> image, const std::string& path,
                                  CommonEventList& list) {
  PrepareDataFileCursor(std::move(image), path, kCommonEventHeader);
  DataFileCursor& cursor = GetDataFileCursor();
  const std::int32_t result = ReadCommonEventBody(cursor, path, list);
  // Released here because the body returns early from many places.
  cursor.Release();
  return result;
}

std::int32_t ReadCommonEventFile(const std::string& fileName) {
  const std::string path = EventDataPath() + fileName;
  if (!LoadDataFileIntoCursor(path, kCommonEventHeader)) {
    ReportDamagedStartUpFile(UiText("読み込みエラー"), UiText("コモンイベントデータの読み込みに失敗しました"), path);
    return 0;
  }
  DataFileCursor& cursor = GetDataFileCursor();
  const std::int32_t result = ReadCommonEventBody(cursor, path, CommonEvents());
  cursor.Release();
  return result;
}

std::int32_t InsertCommonEventImage(std::vector<std::uint8_t> image, std::int32_t first,
                                    CommonEventList& list) {
  DataFileCursor& cursor = GetDataFileCursor();
  // The image is loaded without a header to check; its first four bytes are the magic number.
  cursor.Load(std::move(image));
  const std::int32_t result = InsertCommonEventsAtCursor(cursor, first, list);
  cursor.Release();
  return result;
}

std::int32_t InsertCommonEventFile(const std::string& path, std::int32_t first) {
  CheckPathLength(path);
  std::vector<std::uint8_t> image;
  // A file that cannot be loaded gives -1 before the cursor or the list is touched.
  if (!GetDataServices().loadFile(path, image)) return -1;
  return InsertCommonEventImage(std::move(image), first, CommonEvents());
}
