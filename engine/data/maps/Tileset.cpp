/*
 * Loads tileset lists from a file or a memory image and brings each format level to one layout in
 * memory. Both entry points fill the data cursor, run the same body reader and then release the
 * cursor. The first byte gives the level, which decides how many image names are stored, how wide
 * a flag is and how many empty entries are inserted. Tilesets are read into a copy that is moved
 * into the caller's list near the end, and chip numbers are converted to match the final layout.
 */
#include "engine/data/maps/Tileset.h"

#include <algorithm>

#include "engine/data/DataFileCursor.h"
#include "engine/data/DataServices.h"
#include "engine/data/events/EventDataRead.h"

namespace {

constexpr std::uint8_t kClosingByte = 0xCF;
// Name, eight image names, 0xFF, tag count, a byte, flag count.
constexpr std::int64_t kMinTilesetBytes = 4 + 8 * 4 + 1 + 4 + 1 + 4;

// Changes as soon as a format byte is recognised, even when the rest of that read fails.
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

void ShowDamagedTileset(const std::string& path) {
  ReportDamagedStartUpFile("", UiText("タイルセットのロードに失敗しました、ファイル破損の可能性があります"), path);
}

}  // namespace

Tileset::Tileset() : chipTags(32) {
  for (std::size_t i = 0; i < chipTags.size(); ++i) chipTags[i] = static_cast<std::uint8_t>(i);
}

void InitTileset(Tileset& tileset) { tileset = Tileset(); }
void DestroyTileset(Tileset& tileset) { tileset = Tileset(); }
void InitTilesetList(TilesetList& list) { list.assign(1, Tileset()); }

std::int32_t TilesetFormatLevel() { return formatLevel; }

bool ReadTileset(DataFileCursor& cursor, Tileset& tileset, std::int32_t level, const std::string& path) {
  tileset.tilesetName = ReadLimitedString(cursor, kTilesetTextLimit);
  const std::size_t nameCount = level <= 2 ? 8 : level == 3 ? 16 : 32;
  // Slots past the level's name count are cleared, since the tileset may still hold images from an
  // earlier read.
  for (std::size_t i = 0; i < tileset.imageFiles.size(); ++i) {
    tileset.imageFiles[i] = i < nameCount ? ReadLimitedString(cursor, kTilesetTextLimit) : std::string();
  }
  const std::uint8_t mark = cursor.ReadByte();
  if (cursor.broken) return false;
  // A wrong mark is shown and reading goes on from the next byte.
  if (mark != 0xFF) ShowDamagedTileset(path);

  const std::int32_t tagCount = cursor.ReadInt32();
  if (!CursorFits(cursor, tagCount, 1)) return false;
  // The tag list only grows here: with 20 stored tags, a default tileset keeps its own tags 20 to
  // 31.
  if (tileset.chipTags.size() < static_cast<std::size_t>(tagCount)) {
    tileset.chipTags.resize(static_cast<std::size_t>(tagCount));
  }
  for (std::int32_t i = 0; i < tagCount; ++i) tileset.chipTags[i] = cursor.ReadByte();

  cursor.ReadByte();
  const std::int32_t flagCount = cursor.ReadInt32();
  if (!CursorFits(cursor, flagCount, level == 1 ? 1 : 4)) return false;
  tileset.chipFlags.assign(static_cast<std::size_t>(flagCount), 0);
  for (auto& flag : tileset.chipFlags) flag = level == 1 ? cursor.ReadByte() : cursor.ReadInt32();
  if (cursor.broken) return false;

  // Older levels hold fewer autotile entries; empty entries are inserted so that every level
  // ends with the same layout. The stored lists must reach the insertion point.
  const std::size_t need = level <= 2 ? 8 : level == 3 ? 16 : 0;
  // Tests tagCount rather than chipTags.size(), because the 32 default tags would hide a stored
  // count of 7.
  if (static_cast<std::size_t>(tagCount) < need || tileset.chipFlags.size() < need) {
    cursor.broken = true;
    return false;
  }
  // These 8 entries must go in before the 16 below: stored chip 8 moves to 16 and then to 32. In
  // the opposite order it would end at 16.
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

namespace {

// The body of TileSetData.dat at the cursor into list.
std::int32_t ReadTilesetsAtCursor(DataFileCursor& cursor, TilesetList& list,
                                  const std::string& path) {
  const std::int32_t level = LevelOfFormatByte(cursor.ReadByte());
  if (cursor.broken || level == 0) {
    ShowDamagedTileset(path);
    return 0;
  }
  formatLevel = level;

  const std::int32_t count = cursor.ReadInt32();
  // The minimum is 46 bytes, counted with the eight names of levels 1 and 2, so it holds for the
  // larger levels too. Testing it first keeps a damaged count from sizing the list.
  if (!CursorFits(cursor, count, kMinTilesetBytes)) {
    ShowDamagedTileset(path);
    return 0;
  }
  // Existing entries are read over without a reset, into a copy that replaces the list only
  // when every tileset was read whole.
  TilesetList read(list.begin(),
                   list.begin() + static_cast<std::ptrdiff_t>(
                                      std::min<std::size_t>(list.size(), static_cast<std::size_t>(count))));
  read.resize(static_cast<std::size_t>(count));
  for (auto& tileset : read) {
    if (!ReadTileset(cursor, tileset, level, path)) {
      ShowDamagedTileset(path);
      return 0;
    }
  }
  // An absent closing byte leaves list alone, while a wrong one still replaces it, so a result of
  // 0 does not prove that list is unchanged.
  const std::uint8_t closing = cursor.ReadByte();
  if (cursor.broken) {
    ShowDamagedTileset(path);
    return 0;
  }
  if (closing != kClosingByte) {
    // The tilesets read so far stay.
    list = std::move(read);
    ReportDamagedStartUpFile(UiText("ファイル読み込みエラー"), UiText("タイルセットデータの読み込みに失敗しました"),
                             path);
    return 0;
  }
  // Runs before list is replaced, so a failed checksum keeps the old tilesets.
  if (!TestDataFileChecksum(path, kTilesetHeader)) return 0;
  list = std::move(read);
  return 1;
}

}  // namespace

std::int32_t ReadTilesetImage(TilesetList& list, std::vector<std::uint8_t> image,
                              const std::string& path) {
  PrepareDataFileCursor(std::move(image), path, kTilesetHeader);
  DataFileCursor& cursor = GetDataFileCursor();
  const std::int32_t result = ReadTilesetsAtCursor(cursor, list, path);
  cursor.Release();
  return result;
}

std::int32_t ReadTilesetFile(TilesetList& list, const std::string& name) {
  const std::string path = EventDataPath() + name;
  if (!LoadDataFileIntoCursor(path, kTilesetHeader)) return 0;
  DataFileCursor& cursor = GetDataFileCursor();
  const std::int32_t result = ReadTilesetsAtCursor(cursor, list, path);
  cursor.Release();
  return result;
}

// The 24 added from chip 8 on matches the 8 + 16 entries ReadTileset inserts for the oldest
// levels, so 8 gives 32. Autotiles count downwards: -11 gives 8 and -34 gives 31. The unsigned sum
// wraps instead of overflowing.
std::int32_t ConvertChipNumber(std::int32_t number) {
  if (number >= 0 && number <= 7) return number;
  if (number >= 8) return static_cast<std::int32_t>(static_cast<std::uint32_t>(number) + 24u);
  if (number <= -11 && number >= -34) return -3 - number;
  ReportDataError(UiText("チップ番号変換に失敗しました、開発者に連絡してください"),
                  FormatText(UiText("変換しようとしたチップ番号 [%d]").c_str(), number),
                  ProcessingPoint());
  return 0;
}
