#include "engine/data/maps/MapData.h"

#include <lz4.h>

#include <bit>
#include <cstring>
#include <utility>

#include "engine/data/events/EventDataReader.h"
#include "engine/data/events/EventDataServices.h"

namespace {

constexpr std::size_t kHeaderSize = 20;
constexpr std::size_t kBodyStart = 25;
constexpr std::size_t kCompressedBodyStart = 33;
constexpr std::int32_t kStorageLz4 = 101;
// Smallest encodings, used to bound counts by the bytes that remain.
constexpr std::size_t kMinEventBytes = 30;
constexpr std::size_t kMinPageBytes = 73;
// An LZ4 block expands at most about 255 times.
constexpr std::int64_t kLz4MaxRatio = 255;

constexpr const char* kNoFileNameText =
    "マップファイル名が設定されていないマップに移動しようとしました。";
constexpr const char* kNoFileNameFromSaveText =
    "マップファイル名が設定されていないマップに移動しようとしました。\r\n* TIPS:「セーブ」でなく「セーブデータへの書き込み」処理で【新規に】作成されたデータをロードした可能性があります。それはロードできません。";
constexpr const char* kMissingMapText = "マップファイル %s がありません";
constexpr const char* kUnreadableMapText =
    "マップデータ %s を読み込めませんでした。\r\n"
    "・ファイルが破損している可能性があります。\r\n"
    "・マップファイルではない可能性があります。\r\n"
    "・ゲーム作成ツールが古い可能性があります、最新版でお試しください。";

void ShowUnreadable(const std::string& name) {
  GetEventDataServices().messageBox(FormatUiText(EventDataUiText(kUnreadableMapText), name),
                                    EventDataUiText("マップ移動エラー"), NoticeButtons::Ok, false);
}

bool SignatureIsPlain(const std::vector<std::uint8_t>& image) {
  return image[10] == 'M' && image[11] == 'O' && image[12] == 'S' && image[13] == 'S' &&
         image[14] == 'M';
}

// Option bytes: an int32 count n, then n bytes into the front of the list, which grows to n
// and never shrinks.
bool ReadOptionBytes(EventDataReader& reader, std::vector<std::uint8_t>& bytes) {
  const std::int32_t count = reader.Int32();
  if (!reader.CountFits(count, 1)) return false;
  if (bytes.size() < static_cast<std::size_t>(count)) bytes.resize(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) bytes[i] = reader.Byte();
  return !reader.broken();
}

// An int32 read of a position without moving: the -1 that stands for "no tiles".
bool NextIsNoTiles(const EventDataReader& reader, const std::vector<std::uint8_t>& image) {
  if (reader.remaining() < 4) return false;
  const std::uint8_t* p = image.data() + reader.position();
  return p[0] == 0xFF && p[1] == 0xFF && p[2] == 0xFF && p[3] == 0xFF;
}

static_assert(std::endian::native == std::endian::little, "tiles are copied as stored");

bool ReadTiles(EventDataReader& reader, const std::vector<std::uint8_t>& image, MapData& map) {
  const std::int32_t width = map.header.width;
  const std::int32_t height = map.header.height;
  const std::int64_t cells = static_cast<std::int64_t>(width) * height;
  if (width < 0 || height < 0 || cells > kMaxMapCells) return false;
  const bool noTiles = NextIsNoTiles(reader, image);
  if (noTiles) {
    reader.Int32();
  } else if (!reader.CountFits(cells * 3, 4)) {
    return false;
  }
  map.layers.assign(3, std::vector<std::vector<std::int32_t>>(
                           static_cast<std::size_t>(width),
                           std::vector<std::int32_t>(static_cast<std::size_t>(height), kNoTile)));
  if (noTiles) return true;
  // Column by column straight from the buffer; the bounds were tested above.
  const std::uint8_t* p = image.data() + reader.position();
  for (auto& layer : map.layers) {
    for (auto& column : layer) {
      std::memcpy(column.data(), p, column.size() * 4);
      p += column.size() * 4;
    }
  }
  reader.Skip(static_cast<std::size_t>(cells) * 3 * 4);
  return !reader.broken();
}

}  // namespace

MapHeader::MapHeader() : name(EventDataUiText("なし")) {}

MapData::MapData() {
  layers.assign(3, std::vector<std::vector<std::int32_t>>(
                       static_cast<std::size_t>(header.width),
                       std::vector<std::int32_t>(static_cast<std::size_t>(header.height), kNoTile)));
}

bool ReadMapEventHeader(EventDataReader& reader, MapEvent& event) {
  reader.Int32();  // not used by the player
  event.eventId = reader.Int32();
  event.name = reader.String(kMapTextLimit);
  event.x = reader.Int32();
  event.y = reader.Int32();
  event.pageCount = reader.Int32();
  return ReadOptionBytes(reader, event.eventOptions);
}

bool ReadEventPage(EventDataReader& reader, EventPage& page) {
  reader.Byte();
  page.graphicNumber = reader.Int32();
  page.graphicFile = reader.String(kMapTextLimit);
  page.direction = reader.Byte();
  page.pattern = reader.Byte();
  page.opacity = reader.Byte();
  page.blendMode = reader.Byte();
  page.startType = reader.Byte();
  for (auto& flag : page.conditionFlags) flag = reader.Byte();
  for (auto& variable : page.conditionVariables) variable = reader.Int32();
  for (auto& value : page.conditionValues) value = reader.Int32();
  // A refused route count is no reason to stop: the commands follow the route's ten bytes.
  ReadMoveRoute(reader, page.moveRoute);
  page.commandCount = reader.Int32();
  if (reader.broken()) return false;
  if (!ReadCommandList(reader, page.commandCount, page.commandList)) return false;
  if (!ReadOptionBytes(reader, page.pageOptions)) return false;
  reader.Byte();
  return !reader.broken();
}

bool ReadMapImage(MapData& mapData, std::vector<std::uint8_t>& image, const std::string& path,
                  const std::string& name) {
  // The map is read into a fresh record and taken whole only when it was read to its end;
  // any failure leaves the emptied state of a load.
  MapData map;
  map.layers.clear();
  auto fail = [&]() {
    mapData.reserved.fill(0);
    mapData.header = MapHeader();
    mapData.layers.clear();
    mapData.events.clear();
    ShowUnreadable(name);
    return false;
  };
  if (image.size() < kBodyStart) return fail();

  const std::uint8_t seeds[3] = {image[0], image[3], image[9]};
  const bool seeded = seeds[0] != 0 || seeds[1] != 0 || seeds[2] != 0;
  auto& services = GetEventDataServices();
  if (!SignatureIsPlain(image) && seeded &&
      !services.decodeDataFile(image, static_cast<std::int32_t>(kHeaderSize),
                               static_cast<std::int32_t>(image.size()), 3, seeds, 0, path)) {
    return fail();
  }
  const bool utf8 = image[16] == 'U';
  EventDataReader head(image.data(), image.size(), kHeaderSize, utf8);
  const std::int32_t storage = head.Int32();
  const std::uint8_t version = head.Byte();
  if (version < 101 || version > 103) return fail();

  // A compressed body is replaced by an image of the first 33 bytes and the decompressed
  // block; every later position, the checksum range included, is a position in it.
  std::vector<std::uint8_t> expanded;
  std::vector<std::uint8_t>* body = &image;
  std::size_t start = kBodyStart;
  if (storage == kStorageLz4) {
    const std::int32_t plainSize = head.Int32();
    const std::int32_t packedSize = head.Int32();
    if (head.broken() || plainSize < 0 || packedSize < 0 ||
        static_cast<std::size_t>(packedSize) > head.remaining() ||
        static_cast<std::int64_t>(plainSize) > static_cast<std::int64_t>(packedSize) * kLz4MaxRatio + 16) {
      return fail();
    }
    expanded.resize(kCompressedBodyStart + static_cast<std::size_t>(plainSize));
    std::memcpy(expanded.data(), image.data(), kCompressedBodyStart);
    const int produced = LZ4_decompress_safe(
        reinterpret_cast<const char*>(image.data() + kCompressedBodyStart),
        reinterpret_cast<char*>(expanded.data() + kCompressedBodyStart), packedSize, plainSize);
    // The block must hold exactly the declared body.
    if (produced != plainSize) return fail();
    body = &expanded;
    start = kCompressedBodyStart;
  }

  EventDataReader reader(body->data(), body->size(), start, utf8);
  map.header.name = reader.String(kMapTextLimit);
  map.header.tilesetNumber = reader.Int32();
  map.header.width = reader.Int32();
  map.header.height = reader.Int32();
  map.header.eventCount = reader.Int32();
  if (reader.broken() || !ReadTiles(reader, *body, map)) return fail();

  if (!reader.CountFits(map.header.eventCount, kMinEventBytes)) return fail();
  map.events.reserve(static_cast<std::size_t>(map.header.eventCount));
  for (std::int32_t e = 0; e < map.header.eventCount; ++e) {
    map.events.emplace_back();
    MapEvent& event = map.events.back();
    reader.Byte();
    if (!ReadMapEventHeader(reader, event)) return fail();
    if (event.pageCount > 0 && !reader.CountFits(event.pageCount, kMinPageBytes)) return fail();
    for (std::int32_t k = 0; k < event.pageCount; ++k) {
      if (k > 0) event.pages.emplace_back();
      if (!ReadEventPage(reader, event.pages.back())) return fail();
    }
    reader.Byte();
    // Insertion keeps the events in ascending ID order; an equal ID stops the move, so
    // events with the same ID keep their file order.
    for (std::size_t i = map.events.size() - 1;
         i > 0 && map.events[i].eventId < map.events[i - 1].eventId; --i) {
      std::swap(map.events[i], map.events[i - 1]);
    }
  }
  reader.Byte();
  if (reader.broken()) return fail();
  if (seeded && !services.decodeDataFile(*body, static_cast<std::int32_t>(kHeaderSize),
                                         static_cast<std::int32_t>(reader.position()), 0,
                                         nullptr, (*body)[2], path)) {
    return fail();
  }
  mapData = std::move(map);
  return true;
}

bool ReadMapFile(MapData& mapData, const std::string& name) {
  auto& services = GetEventDataServices();
  const std::string path = services.dataPath() + name;
  std::vector<std::uint8_t> image;
  if (!services.loadDataFile(path, image)) {
    std::string text;
    if (name.empty()) {
      text = EventDataUiText(kNoFileNameText);
    } else if (name == "<<ERROR>>") {
      text = EventDataUiText(kNoFileNameFromSaveText);
    } else {
      text = FormatUiText(EventDataUiText(kMissingMapText), path);
    }
    services.messageBox(text, EventDataUiText("読み込みエラー"), NoticeButtons::OkCancel, false);
    return false;
  }
  return ReadMapImage(mapData, image, path, name);
}

std::int32_t FindMapEventIndex(const MapData& mapData, std::int32_t eventId) {
  for (std::size_t i = 0; i < mapData.events.size(); ++i) {
    if (mapData.events[i].eventId == eventId) return static_cast<std::int32_t>(i);
  }
  return -1;
}
