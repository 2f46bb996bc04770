#include "engine/data/maps/Tileset.h"

#include <algorithm>

#include "engine/data/events/EventDataReader.h"
#include "engine/data/events/EventDataServices.h"

namespace {

constexpr std::size_t kHeaderSize = 10;
constexpr std::uint8_t kClosingByte = 0xCF;
// Name, eight image names, 0xFF, tag count, a byte, flag count.
constexpr std::size_t kMinTilesetBytes = 4 + 8 * 4 + 1 + 4 + 1 + 4;

std::int32_t formatLevel = 4;

std::int32_t LevelOfFormatByte(std::uint8_t format) {
  switch (format) {
    case 0xCF: return 1;
    case 0xD0: return 2;
    case 0xD1: return 3;
    case 0xD2:
    case 0xD3: return 4;
    default: return 0;
  }
}

bool SignatureIsPlain(const std::vector<std::uint8_t>& image) {
  return image[1] == 'M' && image[4] == 'O' && image[5] == 'S' && image[7] == 'S' &&
         image[8] == 'M';
}

void ShowDamagedTileset() {
  EventDataMessageBox("タイルセットのロードに失敗しました、ファイル破損の可能性があります", "",
                      NoticeButtons::Ok);
}

}  // namespace

Tileset::Tileset() : chipTags(32) {
  for (std::size_t i = 0; i < chipTags.size(); ++i) chipTags[i] = static_cast<std::uint8_t>(i);
}

void InitTileset(Tileset& tileset) { tileset = Tileset(); }
void DestroyTileset(Tileset& tileset) { tileset = Tileset(); }
void InitTilesetList(TilesetList& list) { list.assign(1, Tileset()); }

std::int32_t TilesetFormatLevel() { return formatLevel; }

bool ReadTileset(EventDataReader& reader, Tileset& tileset, std::int32_t level) {
  tileset.tilesetName = reader.String(kTilesetTextLimit);
  const std::size_t nameCount = level <= 2 ? 8 : level == 3 ? 16 : 32;
  for (std::size_t i = 0; i < tileset.imageFiles.size(); ++i) {
    tileset.imageFiles[i] = i < nameCount ? reader.String(kTilesetTextLimit) : std::string();
  }
  const std::uint8_t mark = reader.Byte();
  if (reader.broken()) return false;
  // A wrong mark is shown and reading goes on from the next byte.
  if (mark != 0xFF) ShowDamagedTileset();

  const std::int32_t tagCount = reader.Int32();
  if (!reader.CountFits(tagCount, 1)) return false;
  if (tileset.chipTags.size() < static_cast<std::size_t>(tagCount)) {
    tileset.chipTags.resize(static_cast<std::size_t>(tagCount));
  }
  for (std::int32_t i = 0; i < tagCount; ++i) tileset.chipTags[i] = reader.Byte();

  reader.Byte();
  const std::int32_t flagCount = reader.Int32();
  if (!reader.CountFits(flagCount, level == 1 ? 1 : 4)) return false;
  tileset.chipFlags.assign(static_cast<std::size_t>(flagCount), 0);
  for (auto& flag : tileset.chipFlags) flag = level == 1 ? reader.Byte() : reader.Int32();
  if (reader.broken()) return false;

  // Older levels hold fewer autotile entries; empty entries are inserted so that every level
  // ends with the same layout. The stored lists must reach the insertion point.
  const std::size_t need = level <= 2 ? 8 : level == 3 ? 16 : 0;
  if (static_cast<std::size_t>(tagCount) < need || tileset.chipFlags.size() < need) {
    reader.MarkBroken();
    return false;
  }
  if (level <= 2) {
    tileset.chipTags.insert(tileset.chipTags.begin() + 8, 8, 0);
    tileset.chipFlags.insert(tileset.chipFlags.begin() + 8, 8, 0);
    for (auto& flag : tileset.chipFlags) {
      if (flag & (0x10 | 0x100)) flag |= 0x200;
    }
  }
  if (level <= 3) {
    tileset.chipTags.insert(tileset.chipTags.begin() + 16, 16, 0);
    tileset.chipFlags.insert(tileset.chipFlags.begin() + 16, 16, 0);
  }
  return true;
}

std::int32_t ReadTilesetImage(TilesetList& list, std::vector<std::uint8_t>& image,
                              const std::string& path) {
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
  const std::int32_t level = LevelOfFormatByte(reader.Byte());
  if (level == 0) return 0;
  formatLevel = level;

  const std::int32_t count = reader.Int32();
  if (!reader.CountFits(count, kMinTilesetBytes)) {
    ShowDamagedTileset();
    return 0;
  }
  // Existing entries are read over without a reset, into a copy that replaces the list only
  // when every tileset was read whole.
  TilesetList read(list.begin(), list.begin() + std::min<std::size_t>(list.size(), count));
  read.resize(static_cast<std::size_t>(count));
  for (auto& tileset : read) {
    if (!ReadTileset(reader, tileset, level)) {
      ShowDamagedTileset();
      return 0;
    }
  }
  const std::uint8_t closing = reader.Byte();
  if (reader.broken()) {
    ShowDamagedTileset();
    return 0;
  }
  if (closing != kClosingByte) {
    // The tilesets read so far stay.
    list = std::move(read);
    services.messageBox(EventDataUiText("タイルセットデータの読み込みに失敗しました"),
                        EventDataUiText("ファイル読み込みエラー"), NoticeButtons::OkCancel, false);
    return 0;
  }
  if (seeded && !services.decodeDataFile(image, static_cast<std::int32_t>(kHeaderSize),
                                         static_cast<std::int32_t>(reader.position()), 0,
                                         nullptr, image[2], path)) {
    return 0;
  }
  list = std::move(read);
  return 1;
}

std::int32_t ReadTilesetFile(TilesetList& list, const std::string& name) {
  auto& services = GetEventDataServices();
  const std::string path = services.dataPath() + name;
  std::vector<std::uint8_t> image;
  if (!services.loadDataFile(path, image)) return 0;
  return ReadTilesetImage(list, image, path);
}

std::int32_t ConvertChipNumber(std::int32_t number) {
  if (number >= 0 && number <= 7) return number;
  if (number >= 8) return static_cast<std::int32_t>(static_cast<std::uint32_t>(number) + 24u);
  if (number <= -11 && number >= -34) return -3 - number;
  EventDataReportError(EventDataUiText("チップ番号変換に失敗しました、開発者に連絡してください"),
                       FormatUiText(EventDataUiText("変換しようとしたチップ番号 [%d]"), number));
  return 0;
}
