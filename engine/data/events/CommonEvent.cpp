#include "engine/data/events/CommonEvent.h"

#include <algorithm>

#include "engine/data/events/EventDataReader.h"
#include "engine/data/events/EventDataServices.h"

namespace {

constexpr std::size_t kHeaderSize = 10;
// Lead byte, section 1 with one command and no bytes, one level byte.
constexpr std::size_t kMinRecordBytes = 33;

constexpr std::uint8_t kLevelEnd1 = 0x8E;
constexpr std::uint8_t kLevel2a = 0x8F;
constexpr std::uint8_t kLevel2b = 0x90;
constexpr std::uint8_t kLevel3 = 0x91;
constexpr std::uint8_t kLevel4 = 0x92;

void ShowVersionMessage() {
  EventDataMessageBox(
      "コモンイベントファイルの読み込みに失敗しました。\r\nデータのバージョンが違う可能性があります、最新ツールでロードしてください。",
      "読み込み失敗", NoticeButtons::Ok);
}

template <typename T>
void GrowTo(std::vector<T>& list, std::size_t count) {
  if (list.size() < count) list.resize(count);
}

// Reads a count of strings into the front of list, growing it to the count.
bool ReadStrings(EventDataReader& reader, std::vector<std::string>& list, std::size_t limit) {
  const std::int32_t count = reader.Int32();
  if (!reader.CountFits(count, 4)) return false;
  GrowTo(list, static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) list[i] = reader.String(limit);
  return !reader.broken();
}

bool ReadSection2(EventDataReader& reader, CommonEvent& event) {
  if (!ReadStrings(reader, event.textList, kCommonEventNameLimit)) return false;

  std::int32_t count = reader.Int32();
  if (!reader.CountFits(count, 1)) return false;
  GrowTo(event.settingBytes, static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) event.settingBytes[i] = reader.Byte();

  count = reader.Int32();
  if (!reader.CountFits(count, 4)) return false;
  GrowTo(event.textLists, static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) {
    if (!ReadStrings(reader, event.textLists[i], kCommonEventNameLimit)) return false;
  }

  count = reader.Int32();
  if (!reader.CountFits(count, 4)) return false;
  GrowTo(event.numberLists, static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int32_t length = reader.Int32();
    if (!reader.CountFits(length, 4)) return false;
    auto& numbers = event.numberLists[i];
    GrowTo(numbers, static_cast<std::size_t>(length));
    for (std::int32_t k = 0; k < length; ++k) numbers[k] = reader.Int32();
  }

  count = reader.Int32();
  if (!reader.CountFits(count, 4)) return false;
  GrowTo(event.valueList, static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) event.valueList[i] = reader.Int32();
  return !reader.broken();
}

// What a level byte asks for: stop reading as damaged, end the record, or go on.
enum class Level { Damaged, End, Next };

Level TakeLevel(EventDataReader& reader, std::uint8_t endValue, std::uint8_t nextValue,
                bool zeroIsDamage = true) {
  const std::uint8_t level = reader.Byte();
  if (reader.broken()) return Level::Damaged;
  if (level == 0 && zeroIsDamage) return Level::Damaged;
  if (level == endValue) return Level::End;
  if (level == nextValue) return Level::Next;
  ShowVersionMessage();
  return Level::End;
}

bool SignatureIsPlain(const std::vector<std::uint8_t>& image) {
  return image[1] == 'M' && image[4] == 'O' && image[5] == 'S' && image[7] == 'S' &&
         image[8] == 'C';
}

}  // namespace

void InitCommonEvent(CommonEvent& event) { event = CommonEvent(); }

void DestroyCommonEvent(CommonEvent& event) { event = CommonEvent(); }

void CommonEventList::Resize(std::size_t count) {
  if (events_.size() > count) events_.resize(count);
  events_.reserve(count);
  while (events_.size() < count) events_.push_back(std::make_unique<CommonEvent>());
  for (std::size_t i = 0; i < events_.size(); ++i) events_[i]->id = static_cast<std::int32_t>(i);
}

CommonEventList& CommonEvents() {
  static CommonEventList list;
  return list;
}

void SetCommonEventCount(std::int32_t count) {
  CommonEvents().Resize(static_cast<std::size_t>(std::clamp(count, 0, kMaxCommonEvents)));
}

bool ReadCommonEvent(EventDataReader& reader, CommonEvent& event) {
  event.textList.assign(11, std::string());
  event.settingBytes.assign(10, 0);
  event.textLists.assign(10, {});
  event.numberLists.assign(10, {});
  event.valueList.assign(5, 0);

  if (reader.Byte() == 0) return false;

  // Section 1: what the player runs.
  event.id = reader.Int32();
  event.startByte = reader.Byte();
  event.conditionVariable = reader.Int32();
  event.conditionValue = reader.Int32();
  event.optionByte1 = reader.Byte();
  event.optionByte2 = reader.Byte();
  event.name = reader.String(kCommonEventNameLimit);
  const std::int32_t commandCount = reader.Int32();
  if (reader.broken()) return false;
  if (!ReadCommandList(reader, commandCount, event.commands)) return false;
  const std::int32_t byteCount = reader.Int32();
  if (!reader.CountFits(byteCount, 1)) return false;
  GrowTo(event.byteList, static_cast<std::size_t>(byteCount));
  for (std::int32_t i = 0; i < byteCount; ++i) event.byteList[i] = reader.Byte();
  if (byteCount >= 1) event.byteListText = reader.String(kCommonEventNameLimit);
  if (reader.broken()) return false;

  const std::uint8_t level = reader.Byte();
  if (reader.broken() || level == 0) return false;
  if (level == kLevelEnd1) return true;
  if (level != kLevel2a && level != kLevel2b) ShowVersionMessage();

  if (!ReadSection2(reader, event)) return false;
  Level next = TakeLevel(reader, kLevel2a, kLevel2b);
  if (next != Level::Next) return next == Level::End;

  event.slotNumber = reader.Int32();
  for (auto& text : event.slotTexts) text = reader.String(kCommonEventSlotTextLimit);
  if (reader.broken()) return false;
  next = TakeLevel(reader, kLevel2b, kLevel3);
  if (next != Level::Next) return next == Level::End;

  event.sectionText = reader.String(kCommonEventLongTextLimit);
  if (reader.broken()) return false;
  next = TakeLevel(reader, kLevel3, kLevel4);
  if (next != Level::Next) return next == Level::End;

  event.returnValueText = reader.String(kCommonEventLongTextLimit);
  event.returnValueId = reader.Int32();
  if (reader.broken()) return false;
  // The last level byte has no damaged value: anything but its own ends with the message.
  const std::uint8_t last = reader.Byte();
  if (reader.broken()) return false;
  if (last != kLevel4) ShowVersionMessage();
  return true;
}

std::int32_t ReadCommonEventImage(std::vector<std::uint8_t>& image, const std::string& path,
                                  CommonEventList& list) {
  if (image.size() < kHeaderSize) return 0;
  const std::uint8_t seeds[3] = {image[0], image[3], image[9]};
  const bool seeded = seeds[0] != 0 || seeds[1] != 0 || seeds[2] != 0;
  auto& services = GetEventDataServices();
  if (!SignatureIsPlain(image) && seeded &&
      !services.decodeDataFile(image, static_cast<std::int32_t>(kHeaderSize),
                               static_cast<std::int32_t>(image.size()), 3, seeds, 0, path)) {
    return 0;
  }
  EventDataReader reader(image.data(), image.size(), kHeaderSize, image[6] == 'U');

  const std::uint8_t format = reader.Byte();
  if (format != 0x8F && format != 0x90 && format != 0x91 && format != 0xC9 && format != 0xCA) {
    return 0;
  }
  const std::int32_t count = reader.Int32();
  if (!reader.CountFits(count, kMinRecordBytes) || count > kMaxCommonEvents) return 0;
  list.Resize(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) {
    const bool read = ReadCommonEvent(reader, list[i]);
    list[i].id = i;
    if (!read) {
      services.messageBox(
          FormatUiText(EventDataUiText("コモンイベントファイル \"%s\"が破損しています。"), path),
          "Error", NoticeButtons::Ok, true);
      return 0;
    }
  }
  const std::uint8_t trailer = reader.Byte();
  if (reader.broken() || (trailer != 0x8F && trailer != 0x90 && trailer != 0x91)) return 0;
  if (seeded && !services.decodeDataFile(image, static_cast<std::int32_t>(kHeaderSize),
                                         static_cast<std::int32_t>(reader.position()), 0,
                                         nullptr, image[2], path)) {
    return 0;
  }
  return 1;
}

std::int32_t ReadCommonEventFile(const std::string& fileName) {
  auto& services = GetEventDataServices();
  const std::string path = services.dataPath() + fileName;
  std::vector<std::uint8_t> image;
  if (!services.loadDataFile(path, image)) {
    EventDataMessageBox("コモンイベントデータの読み込みに失敗しました", "読み込みエラー",
                        NoticeButtons::Ok);
    return 0;
  }
  return ReadCommonEventImage(image, path, CommonEvents());
}

std::int32_t InsertCommonEventImage(const std::vector<std::uint8_t>& image, std::int32_t first,
                                    CommonEventList& list) {
  EventDataReader probe(image.data(), image.size(), 0, false);
  const std::uint32_t magic = static_cast<std::uint32_t>(probe.Int32());
  if (probe.broken() || (magic != kCommonFileMagicCodePage && magic != kCommonFileMagicUtf8)) {
    return -1;
  }
  EventDataReader reader(image.data(), image.size(), 4, magic == kCommonFileMagicUtf8);
  const std::int32_t count = reader.Int32();
  // A count the file cannot hold, or a place outside the list's range, changes nothing.
  if (first < 0 || !reader.CountFits(count, kMinRecordBytes)) return -1;
  const std::int64_t end = static_cast<std::int64_t>(first) + count;
  if (end > kMaxCommonEvents) return -1;
  list.Resize(std::max<std::size_t>(list.size(), static_cast<std::size_t>(end)));
  for (std::int32_t i = 0; i < count; ++i) {
    CommonEvent& event = list[static_cast<std::size_t>(first) + i];
    ReadCommonEvent(reader, event);
    event.id = first + i;
    if (reader.broken()) return i;
  }
  return count;
}

std::int32_t InsertCommonEventFile(const std::string& path, std::int32_t first) {
  std::vector<std::uint8_t> image;
  if (!GetEventDataServices().loadDataFile(path, image)) return -1;
  return InsertCommonEventImage(image, first, CommonEvents());
}
