#include "engine/data/maps/MapData.h"

#include <lz4.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <mutex>
#include <utility>

#include "engine/data/DataFileCursor.h"
#include "engine/data/MemoryBudget.h"
#include "engine/data/DataServices.h"
#include "engine/data/events/EventDataRead.h"
#include "platform/base/QuitRequest.h"

namespace {

constexpr std::size_t kCompressedBodyStart = 33;
constexpr std::int32_t kStorageLz4 = 101;
// Smallest encodings, used to bound counts by the bytes that remain.
constexpr std::int64_t kMinEventBytes = 30;
constexpr std::int64_t kMinPageBytes = 73;
// An LZ4 block expands at most about 255 times.
constexpr std::int64_t kLz4MaxRatio = 255;

constexpr const char* kNoFileNameText =
    "マップファイル名が設定されていないマップに移動しようとしました。";
constexpr const char* kNoFileNameFromSaveText =
    "マップファイル名が設定されていないマップに移動しようとしました。\r\n* TIPS:「セーブ」でなく「セーブデータへの書き込み」処理で【新規に】作成されたデータをロードした可能性があります。それはロードできません。";
constexpr const char* kMissingMapText = "マップファイル %s がありません";
constexpr const char* kUnreadableMapText =
    "エラー：マップデータ %s が読み込めませんでした。以下の可能性が考えられます。\r\n"
    "- ファイルが破損している。\r\n"
    "- マップファイル形式ではない。\r\n"
    "- このPelm.exeが古くて読み込めない(最新のPelm.exeで読み込んでみてください)";

// Largest expanded map body whose storage is kept for the next map.
constexpr std::size_t kKeptBodyBytes = 16u << 20;

// Events read between two looks for a request to quit.
constexpr std::int32_t kEventsBetweenQuitLooks = 256;

// Storage of the last expanded map body. The cursor that fills it belongs to the main thread,
// but a map whose tiles hold a body may be let go on any thread: the hand-over is locked.
std::mutex& BodyStorageLock() {
  static std::mutex lock;
  return lock;
}

std::vector<std::uint8_t>& BodyStorage() {
  static std::vector<std::uint8_t> storage;
  return storage;
}

// The expanded body of an LZ4 map, kept whole as the storage of its tile columns: the tiles
// are read where they were expanded instead of being copied out (a large map's tiles are most
// of its bytes). When the last column lets go, the body becomes the storage of the next one.
struct BodyTiles : ArgumentBlock {
  std::vector<std::uint8_t> body;
};

void ReleaseBodyTiles(ArgumentBlock* block) {
  auto* tiles = static_cast<BodyTiles*>(block);
  {
    const std::lock_guard<std::mutex> hold(BodyStorageLock());
    std::vector<std::uint8_t>& kept = BodyStorage();
    if (kept.capacity() < tiles->body.capacity() && tiles->body.capacity() <= kKeptBodyBytes) kept.swap(tiles->body);
  }
  delete tiles;
}

void ShowUnreadable(const std::string& name) {
  ReportDamagedStartUpFile(UiText("マップ移動エラー"), FormatText(UiText(kUnreadableMapText).c_str(), name.c_str()),
                           name);
}

// Option bytes: an int32 count n, then n bytes into the front of the list, which grows to n
// and never shrinks.
template <typename Bytes>
bool ReadOptionBytes(DataFileCursor& cursor, Bytes& bytes) {
  const std::int32_t count = cursor.ReadInt32();
  if (!CursorFits(cursor, count, 1)) return false;
  if (bytes.size() < static_cast<std::size_t>(count)) bytes.resize(static_cast<std::size_t>(count));
  // The bytes were found within the file: they are taken at once.
  if (count > 0) {
    std::memcpy(bytes.data(), cursor.buffer.data() + cursor.position, static_cast<std::size_t>(count));
    SkipRun(cursor, count, 1);
  }
  return true;
}

// The -1 that stands for "no tiles", looked at without moving.
bool NextIsNoTiles(const DataFileCursor& cursor) {
  if (!cursor.Has(4)) return false;
  for (int k = 0; k < 4; ++k) {
    if (cursor.ByteAt(cursor.position + k) != 0xFF) return false;
  }
  return true;
}

static_assert(std::endian::native == std::endian::little, "tiles are copied as stored");

// bodyTiles: when not null, the cursor holds an expanded body that the tiles may stay in; a
// block that will own the body is then made (one user held for the caller).
bool ReadTiles(DataFileCursor& cursor, MapData& map, BodyTiles** bodyTiles) {
  const std::int32_t width = map.header.width;
  const std::int32_t height = map.header.height;
  const std::int64_t cells = static_cast<std::int64_t>(width) * height;
  if (width < 0 || height < 0 || width > kMaxMapSide || height > kMaxMapSide ||
      cells > kMaxMapCells) {
    return false;
  }
  const bool noTiles = NextIsNoTiles(cursor);
  if (noTiles) {
    cursor.ReadInt32();
  } else if (!CursorFits(cursor, cells * 3, 4)) {
    return false;
  }
  // Every column is carved from one block and filled straight from the buffer (the bounds
  // were tested above), with no layer built first only to be copied and overwritten.
  const std::size_t columns = static_cast<std::size_t>(width);
  const std::size_t rows = static_cast<std::size_t>(height);
  if (cells == 0) {
    map.layers.Shape(3, columns, rows);
    return true;
  }
  const std::size_t total = static_cast<std::size_t>(cells) * 3;
  std::uint8_t* const at = cursor.buffer.data() + cursor.position;
  if (bodyTiles && !noTiles && reinterpret_cast<std::uintptr_t>(at) % alignof(std::int32_t) == 0) {
    // The body's storage stays where it is until the caller moves it into the block.
    auto* block = new BodyTiles();
    block->release = ReleaseBodyTiles;
    block->users = 1;
    *bodyTiles = block;
    ArgumentArena arena(0);
    arena.CarveFrom(block, reinterpret_cast<std::int32_t*>(at), total);
    map.layers.Shape(3, columns, rows, arena);
    cursor.position += static_cast<std::int32_t>(total * 4);
    return true;
  }
  map.layers.Shape(3, columns, rows);
  // Shape lays the columns of all three layers out one after another in the file's order,
  // so the cells are one run: a single copy (or fill) moves them at full memory speed.
  std::int32_t* const first = map.layers[0][0].data();
  if (noTiles) {
    std::fill(first, first + total, kNoTile);
  } else {
    std::memcpy(first, cursor.buffer.data() + cursor.position, total * 4);
    cursor.position += static_cast<std::int32_t>(total * 4);
  }
  return true;
}

}  // namespace

MapHeader::MapHeader() : name(UiText("なし")) {}

void TileLayers::Shape(std::size_t count, std::size_t width, std::size_t height) {
  ArgumentArena arena(count * width * height);
  Shape(count, width, height, arena);
}

void TileLayers::Shape(std::size_t count, std::size_t width, std::size_t height, ArgumentArena& arena) {
  std::vector<Layer> fresh(count);
  for (Layer& layer : fresh) {
    layer.resize(width);
    for (TileColumn& column : layer) arena.Give(column, height);
  }
  layers_.swap(fresh);
}

void TileLayers::assign(std::size_t count, const std::vector<std::vector<std::int32_t>>& layer) {
  std::size_t cells = 0;
  for (const auto& column : layer) cells += column.size();
  ArgumentArena arena(count * cells);
  std::vector<Layer> fresh(count);
  for (Layer& made : fresh) {
    made.resize(layer.size());
    for (std::size_t x = 0; x < layer.size(); ++x) {
      arena.Give(made[x], layer[x].size());
      std::copy(layer[x].begin(), layer[x].end(), made[x].begin());
    }
  }
  layers_.swap(fresh);
}

TileLayers::Plain TileLayers::ToPlain() const {
  Plain plain(layers_.size());
  for (std::size_t l = 0; l < layers_.size(); ++l) {
    plain[l].reserve(layers_[l].size());
    for (const TileColumn& column : layers_[l]) plain[l].push_back(column.ToVector());
  }
  return plain;
}

bool operator==(const TileLayers& a, const TileLayers::Plain& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t l = 0; l < b.size(); ++l) {
    if (a[l].size() != b[l].size()) return false;
    for (std::size_t x = 0; x < b[l].size(); ++x) {
      if (!(a[l][x] == b[l][x])) return false;
    }
  }
  return true;
}

MapData::MapData() {
  layers.Shape(3, static_cast<std::size_t>(header.width), static_cast<std::size_t>(header.height));
  for (auto& layer : layers) {
    for (TileColumn& column : layer) std::fill(column.begin(), column.end(), kNoTile);
  }
}

bool ReadMapEventHeader(DataFileCursor& cursor, MapEvent& event) {
  // The fixed fields on either side of the name are bounded once a run.
  if (const std::uint8_t* p = FixedRun(cursor, 8)) {
    event.eventId = StoredInt32(p + 4);  // the first int32 is not used by the player
    SkipRun(cursor, 8, 4);
  } else {
    cursor.ReadInt32();
    event.eventId = cursor.ReadInt32();
  }
  event.name = ReadLimitedString(cursor, kMapTextLimit);
  if (const std::uint8_t* p = FixedRun(cursor, 12)) {
    event.x = StoredInt32(p);
    event.y = StoredInt32(p + 4);
    event.pageCount = StoredInt32(p + 8);
    SkipRun(cursor, 12, 4);
  } else {
    event.x = cursor.ReadInt32();
    event.y = cursor.ReadInt32();
    event.pageCount = cursor.ReadInt32();
  }
  return ReadOptionBytes(cursor, event.eventOptions);
}

bool ReadEventPage(DataFileCursor& cursor, EventPage& page, CommandListStorage* storage) {
  // The fixed fields on either side of the graphic's name are bounded once a run.
  if (const std::uint8_t* p = FixedRun(cursor, 5)) {
    page.graphicNumber = StoredInt32(p + 1);
    SkipRun(cursor, 5, 4);
  } else {
    cursor.ReadByte();
    page.graphicNumber = cursor.ReadInt32();
  }
  page.graphicFile = ReadLimitedString(cursor, kMapTextLimit);
  // Looks (5 bytes), condition flags (4 bytes), condition variables and values (4 int32 each).
  constexpr std::int32_t kLooksBytes = 5 + 4 + 16 + 16;
  if (const std::uint8_t* p = FixedRun(cursor, kLooksBytes)) {
    page.direction = p[0];
    page.pattern = p[1];
    page.opacity = p[2];
    page.blendMode = p[3];
    page.startType = p[4];
    for (std::size_t k = 0; k < 4; ++k) {
      page.conditionFlags[k] = p[5 + k];
      page.conditionVariables[k] = StoredInt32(p + 9 + 4 * k);
      page.conditionValues[k] = StoredInt32(p + 25 + 4 * k);
    }
    SkipRun(cursor, kLooksBytes, 4);
  } else {
    page.direction = cursor.ReadByte();
    page.pattern = cursor.ReadByte();
    page.opacity = cursor.ReadByte();
    page.blendMode = cursor.ReadByte();
    page.startType = cursor.ReadByte();
    for (auto& flag : page.conditionFlags) flag = cursor.ReadByte();
    for (auto& variable : page.conditionVariables) variable = cursor.ReadInt32();
    for (auto& value : page.conditionValues) value = cursor.ReadInt32();
  }
  // A refused route count is no reason to stop: the commands follow the route's ten bytes.
  ReadMoveRoute(cursor, page.moveRoute, storage);
  page.commandCount = cursor.ReadInt32();
  if (cursor.broken) return false;
  if (!ReadCommandList(cursor, page.commandCount, page.commandList, storage)) return false;
  if (!ReadOptionBytes(cursor, page.pageOptions)) return false;
  cursor.ReadByte();
  return !cursor.broken;
}

namespace {

// The map at the cursor (after its header) into map; false when it cannot be read as a map.
bool ReadMapAtCursor(DataFileCursor& cursor, MapData& map, const std::string& path,
                     bool& bodyExpanded, BodyTiles** bodyTiles) {
  const std::int32_t storage = cursor.ReadInt32();
  const std::uint8_t version = cursor.ReadByte();
  if (cursor.broken || version < 101 || version > 103) return false;

  // A compressed body is replaced by an image of the first 33 bytes and the decompressed
  // block; every later position, the checksum range included, is a position in it.
  if (storage == kStorageLz4) {
    const std::int32_t plainSize = cursor.ReadInt32();
    const std::int32_t packedSize = cursor.ReadInt32();
    if (cursor.broken || plainSize < 0 || packedSize < 0 || packedSize > cursor.Remaining() ||
        static_cast<std::int64_t>(plainSize) >
            static_cast<std::int64_t>(packedSize) * kLz4MaxRatio + 16) {
      return false;
    }
    // The tiles stay in the expanded body, so they must start on a whole int32: the body is
    // put after as many zero bytes as that takes (zeros leave the checksum of the range as it
    // was). The name's byte count, which places the tiles, is expanded first on its own.
    char lead[4] = {};
    const int leadBytes = LZ4_decompress_safe_partial(
        reinterpret_cast<const char*>(cursor.buffer.data() + kCompressedBodyStart), lead, packedSize,
        static_cast<int>(sizeof lead), static_cast<int>(sizeof lead));
    std::uint32_t nameBytes = 0;
    if (leadBytes == static_cast<int>(sizeof lead)) std::memcpy(&nameBytes, lead, sizeof nameBytes);
    // Name count and text, then tileset, width, height and event count.
    const std::size_t tilesAt = kCompressedBodyStart + 4 + nameBytes + 16;
    const std::size_t pad = (4 - tilesAt % 4) % 4;
    const std::size_t bodyStart = kCompressedBodyStart + pad;
    // The body goes into the storage of the last map's body: every byte of it is written
    // (the block must hold exactly the declared body), so none is cleared first.
    std::vector<std::uint8_t> expanded;
    {
      const std::lock_guard<std::mutex> hold(BodyStorageLock());
      expanded.swap(BodyStorage());
    }
    expanded.resize(bodyStart + static_cast<std::size_t>(plainSize));
    std::memcpy(expanded.data(), cursor.buffer.data(), kCompressedBodyStart);
    std::fill(expanded.begin() + kCompressedBodyStart, expanded.begin() + static_cast<std::ptrdiff_t>(bodyStart), 0);
    const int produced = LZ4_decompress_safe(
        reinterpret_cast<const char*>(cursor.buffer.data() + kCompressedBodyStart),
        reinterpret_cast<char*>(expanded.data() + bodyStart), packedSize, plainSize);
    if (produced != plainSize) {
      const std::lock_guard<std::mutex> hold(BodyStorageLock());
      if (BodyStorage().capacity() < expanded.capacity()) BodyStorage().swap(expanded);
      return false;
    }
    cursor.buffer.swap(expanded);
    bodyExpanded = true;
    cursor.position = static_cast<std::int32_t>(bodyStart);
  }

  map.header.name = ReadLimitedString(cursor, kMapTextLimit);
  map.header.tilesetNumber = cursor.ReadInt32();
  map.header.width = cursor.ReadInt32();
  map.header.height = cursor.ReadInt32();
  map.header.eventCount = cursor.ReadInt32();
  if (cursor.broken || !ReadTiles(cursor, map, bodyExpanded ? bodyTiles : nullptr)) return false;

  if (!CursorFits(cursor, map.header.eventCount, kMinEventBytes)) return false;
  map.events.reserve(static_cast<std::size_t>(map.header.eventCount));
  CommandListStorage commandStorage;
  for (std::int32_t e = 0; e < map.header.eventCount; ++e) {
    // A map of many thousand events takes long to read: a request to quit ends the read
    // between them (the map is then not loaded; LoadMap's caller is on its way out).
    if (e % kEventsBetweenQuitLooks == kEventsBetweenQuitLooks - 1 && ZdQuitRequested()) return false;
    // The pages are made as they are read: a default page (with its default command) is
    // made only for an event that stores none, which keeps it.
    MapEvent& event = map.events.emplace_back(MapEvent::WithoutPages{});
    cursor.ReadByte();
    if (!ReadMapEventHeader(cursor, event)) return false;
    if (event.pageCount > 0 && !CursorFits(cursor, event.pageCount, kMinPageBytes)) return false;
    if (event.pageCount <= 0) event.pages.emplace_back();
    event.pages.reserve(static_cast<std::size_t>(std::max(event.pageCount, 1)));
    for (std::int32_t k = 0; k < event.pageCount; ++k) {
      // Every field is read over, the command list replaced; the option bytes only grow
      // over the default three.
      EventPage& page = event.pages.emplace_back(EventPage::Unfilled{});
      page.pageOptions.resize(3);
      if (!ReadEventPage(cursor, page, &commandStorage)) return false;
    }
    cursor.ReadByte();
    // Insertion keeps the events in ascending ID order; an equal ID stops the move, so
    // events with the same ID keep their file order.
    for (std::size_t i = map.events.size() - 1;
         i > 0 && map.events[i].eventId < map.events[i - 1].eventId; --i) {
      std::swap(map.events[i], map.events[i - 1]);
    }
  }
  cursor.ReadByte();
  if (cursor.broken) return false;
  return TestDataFileChecksum(path, kMapHeader);
}

// Reads the map now in the cursor; the map is read into a fresh record and taken whole only
// when it was read to its end, and any failure leaves the emptied state of a load.
bool ReadLoadedMap(MapData& mapData, const std::string& path, const std::string& name) {
  DataFileCursor& cursor = GetDataFileCursor();
  MapData map;
  map.layers.clear();
  bool bodyExpanded = false;
  BodyTiles* bodyTiles = nullptr;
  const bool read = ReadMapAtCursor(cursor, map, path, bodyExpanded, &bodyTiles);
  if (bodyTiles) {
    // The tiles lie in the expanded body: it goes with them.
    bodyTiles->body.swap(cursor.buffer);
    ReleaseArgumentBlock(bodyTiles);
  } else if (bodyExpanded && cursor.buffer.capacity() <= kKeptBodyBytes) {
    // An expanded body's storage is kept for the next map's (maps are loaded again and
    // again), unless it is very large.
    const std::lock_guard<std::mutex> hold(BodyStorageLock());
    if (BodyStorage().capacity() < cursor.buffer.capacity()) BodyStorage().swap(cursor.buffer);
  }
  cursor.Release();
  if (!read) {
    mapData.reserved.fill(0);
    mapData.header = MapHeader();
    mapData.layers.clear();
    mapData.events.clear();
    // A read cut short by a request to quit is no fault of the file.
    if (!ZdQuitRequested()) ShowUnreadable(name);
    return false;
  }
  mapData = std::move(map);
  return true;
}

}  // namespace

bool ReadMapImage(MapData& mapData, std::vector<std::uint8_t> image, const std::string& path,
                  const std::string& name) {
  PrepareDataFileCursor(std::move(image), path, kMapHeader);
  return ReadLoadedMap(mapData, path, name);
}

bool ReadMapFile(MapData& mapData, const std::string& name) {
  const std::string path = EventDataPath() + name;
  if (!LoadDataFileIntoCursor(path, kMapHeader)) {
    // Refused for the cap on data files: that report said why.
    if (DataFileLoadRefused()) return false;
    std::string text;
    if (name.empty()) {
      text = UiText(kNoFileNameText);
    } else if (name == "<<ERROR>>") {
      text = UiText(kNoFileNameFromSaveText);
    } else {
      text = FormatText(UiText(kMissingMapText).c_str(), path.c_str());
    }
    ReportDamagedStartUpFile(UiText("読み込みエラー"), text, name.empty() ? std::string() : path);
    return false;
  }
  return ReadLoadedMap(mapData, path, name);
}

std::int32_t FindMapEventIndex(const MapData& mapData, std::int32_t eventId) {
  for (std::size_t i = 0; i < mapData.events.size(); ++i) {
    if (mapData.events[i].eventId == eventId) return static_cast<std::int32_t>(i);
  }
  return -1;
}
