/*
 * Serialises common events, maps and tilesets into the byte images of their data files. The small
 * writers nest as the data does: an event page writes its move route and command list, and a
 * command may carry a route of its own. They all append to a DataBytes buffer, and the image
 * functions then add the header, the checksum and, on request, the scrambling. The checksum is
 * taken over plain bytes, so scrambling has to come last.
 */
#include "tools/eventdata/EventDataWriter.h"

#include <lz4.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "tools/gamedata/GameDataWriter.h"

namespace {

// The 10-byte header of CommonEvent.dat and TileSetData.dat around a body; the checksum
// covers the whole body, which is what the readers consume.
std::vector<std::uint8_t> WrapShortFile(DataBytes& body, const DataFileOptions& options,
                                        const gamedata::HeaderLayout& layout) {
  // The caller picks the header layout: common events pass kCommonEventLayout, tilesets
  // kDatabaseLayout.
  return gamedata::WrapDataFile(body.bytes(), layout,
                                {options.scrambled, options.seeds, options.utf8});
}

// The checksum byte: the sum of what the reader consumes after the header.
void StoreChecksum(std::vector<std::uint8_t>& image, std::size_t start, std::size_t end) {
  // Byte 2 lies before the summed range, so storing the sum does not change it.
  image[2] = gamedata::Checksum(image, start, end);
}

// Bytes before start stay readable, among them the seeds and the checksum.
void Scramble(std::vector<std::uint8_t>& image, std::size_t start, const DataFileOptions& options) {
  if (!options.scrambled) return;
  gamedata::ScrambleRuntime(image, start, image.size(),
                            {options.seeds[0], options.seeds[1], options.seeds[2]});
}

}  // namespace

// Least significant byte first. The unsigned copy gives negative values plain bit shifts, so -1
// becomes FF FF FF FF.
void DataBytes::Int32(std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  for (int k = 0; k < 4; ++k) bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}

// The length counts the closing zero: "ab" becomes 03 00 00 00 61 62 00, and an empty string 01 00
// 00 00 00.
void DataBytes::String(const std::string& text) {
  Int32(static_cast<std::int32_t>(text.size() + 1));
  Raw(text.data(), text.size());
  Byte(0);
}

// Writes no length, so callers put the count in front where the reader needs one.
void DataBytes::Raw(const void* data, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  bytes_.insert(bytes_.end(), p, p + size);
}

// Both counts are single bytes, so a command can hold at most 255 arguments and 254 bytes of text.
void WriteMoveCommand(DataBytes& out, const MoveCommand& command) {
  out.Byte(command.code);
  out.Byte(static_cast<std::uint8_t>(command.args.size()));
  for (std::int32_t arg : command.args) out.Int32(arg);
  if (command.text.empty()) {
    // Empty text is one zero byte with no terminator after it, unlike String, which would write a
    // length of 1 and a zero. "ab" becomes 03 61 62 00.
    out.Byte(0);
  } else {
    out.Byte(static_cast<std::uint8_t>(command.text.size() + 1));
    out.Raw(command.text.data(), command.text.size());
    out.Byte(0);
  }
}

void WriteMoveRoute(DataBytes& out, const MoveRouteRecord& route) {
  out.Byte(route.animationSpeed);
  out.Byte(route.moveSpeed);
  out.Byte(route.moveFrequency);
  out.Byte(route.moveType);
  out.Byte(route.characterFlags);
  out.Byte(route.routeFlags);
  out.Int32(static_cast<std::int32_t>(route.commands.size()));
  for (const MoveCommand& command : route.commands) WriteMoveCommand(out, command);
}

// The argument count includes the command code, which MakeCommand puts first in args. This count
// and the string count are single bytes, so neither list may pass 255.
void WriteEventCommand(DataBytes& out, const EventCommand& command) {
  out.Byte(static_cast<std::uint8_t>(command.args.size()));
  for (std::int32_t arg : command.args) out.Int32(arg);
  out.Byte(static_cast<std::uint8_t>(command.indent));
  out.Byte(static_cast<std::uint8_t>(command.stringArgs.size()));
  for (const std::string& text : command.stringArgs) out.String(text);
  out.Byte(command.moveRoutes().empty() ? 0 : 1);
  // The format has room for one route behind a flag byte, so only the first is written.
  if (!command.moveRoutes().empty()) WriteMoveRoute(out, command.moveRoutes()[0]);
}

void WriteCommandList(DataBytes& out, const EventCommandList& list) {
  out.Int32(static_cast<std::int32_t>(list.size()));
  for (const EventCommand& command : list) WriteEventCommand(out, command);
}

// Writes one event up to the section given by lastSection. A marker byte opens each later section,
// and the last marker is repeated to close the record: lastSection 2 gives 8F, the section, 8F,
// while 1 or less gives a lone 8E. Values of 5 and above write everything and close with 92.
void WriteCommonEventRecord(DataBytes& out, const CommonEvent& event, int lastSection) {
  out.Byte(1);
  out.Int32(event.id);
  out.Byte(event.startByte);
  out.Int32(event.conditionVariable);
  out.Int32(event.conditionValue);
  out.Byte(event.optionByte1);
  out.Byte(event.optionByte2);
  out.String(event.name);
  WriteCommandList(out, event.commands);
  out.Int32(static_cast<std::int32_t>(event.byteList.size()));
  out.Raw(event.byteList.data(), event.byteList.size());
  // The text exists only beside a non-empty byte list; after a count of 0 the marker follows at
  // once.
  if (!event.byteList.empty()) out.String(event.byteListText);
  if (lastSection <= 1) {
    out.Byte(0x8E);
    return;
  }
  out.Byte(0x8F);
  out.Int32(static_cast<std::int32_t>(event.textList.size()));
  for (const auto& text : event.textList) out.String(text);
  out.Int32(static_cast<std::int32_t>(event.settingBytes.size()));
  out.Raw(event.settingBytes.data(), event.settingBytes.size());
  out.Int32(static_cast<std::int32_t>(event.textLists.size()));
  for (const auto& texts : event.textLists) {
    out.Int32(static_cast<std::int32_t>(texts.size()));
    for (const auto& text : texts) out.String(text);
  }
  out.Int32(static_cast<std::int32_t>(event.numberLists.size()));
  for (const auto& numbers : event.numberLists) {
    out.Int32(static_cast<std::int32_t>(numbers.size()));
    for (std::int32_t n : numbers) out.Int32(n);
  }
  out.Int32(static_cast<std::int32_t>(event.valueList.size()));
  for (std::int32_t n : event.valueList) out.Int32(n);
  if (lastSection <= 2) {
    out.Byte(0x8F);
    return;
  }
  out.Byte(0x90);
  out.Int32(event.slotNumber);
  // No count goes before these texts, unlike the lists above, so their number is fixed by the
  // record and not by the file.
  for (const auto& text : event.slotTexts) out.String(text);
  if (lastSection <= 3) {
    out.Byte(0x90);
    return;
  }
  out.Byte(0x91);
  out.String(event.sectionText);
  if (lastSection <= 4) {
    out.Byte(0x91);
    return;
  }
  out.Byte(0x92);
  out.String(event.returnValueText);
  out.Int32(event.returnValueId);
  out.Byte(0x92);
}

std::vector<std::uint8_t> WriteCommonEventFileImage(const std::vector<CommonEvent>& events,
                                                    const CommonEventFileOptions& options) {
  DataBytes out;
  out.Byte(options.formatByte);
  out.Int32(static_cast<std::int32_t>(events.size()));
  for (const CommonEvent& event : events) WriteCommonEventRecord(out, event, options.lastSection);
  // The trailer follows the last event and lies inside the body, so the checksum covers it too.
  out.Byte(options.trailerByte);
  return WrapShortFile(out, options, gamedata::kCommonEventLayout);
}

// Uses the same event records as the full file, but behind a magic number that tells the text
// encoding. There is no wrapped header, checksum, scrambling or trailer byte.
std::vector<std::uint8_t> WriteCommonInsertImage(const std::vector<CommonEvent>& events, bool utf8,
                                                 int lastSection) {
  DataBytes out;
  out.Int32(static_cast<std::int32_t>(utf8 ? kCommonFileMagicUtf8 : kCommonFileMagicCodePage));
  out.Int32(static_cast<std::int32_t>(events.size()));
  for (const CommonEvent& event : events) WriteCommonEventRecord(out, event, lastSection);
  // The buffer is local and no longer needed, so its bytes are moved out instead of copied.
  return std::move(out.bytes());
}

void WriteEventPage(DataBytes& out, const EventPage& page) {
  out.Byte(0);
  out.Int32(page.graphicNumber);
  out.String(page.graphicFile);
  out.Byte(page.direction);
  out.Byte(page.pattern);
  out.Byte(page.opacity);
  out.Byte(page.blendMode);
  out.Byte(page.startType);
  // Flags, variables and values are written without counts, so their numbers must match what the
  // reader expects.
  for (std::uint8_t flag : page.conditionFlags) out.Byte(flag);
  for (std::int32_t variable : page.conditionVariables) out.Int32(variable);
  for (std::int32_t value : page.conditionValues) out.Int32(value);
  WriteMoveRoute(out, page.moveRoute);
  WriteCommandList(out, page.commandList);
  out.Int32(static_cast<std::int32_t>(page.pageOptions.size()));
  out.Raw(page.pageOptions.data(), page.pageOptions.size());
  out.Byte(0);
}

// Builds the plain body first, because the LZ4 form needs its finished size and bytes before the
// rest of the output can be written.
std::vector<std::uint8_t> WriteMapFileImage(const MapData& map, const MapFileOptions& options) {
  DataBytes body;
  body.String(map.header.name);
  body.Int32(map.header.tilesetNumber);
  body.Int32(map.header.width);
  body.Int32(map.header.height);
  body.Int32(static_cast<std::int32_t>(map.events.size()));
  if (options.noTiles) {
    // A single -1 stands in for the whole tile area.
    body.Int32(-1);
  } else {
    // Three layers are written whatever the map holds, column by column with y running fastest. A
    // map of 20 by 15 gives 3 * 20 * 15 = 900 numbers.
    for (std::size_t l = 0; l < 3; ++l) {
      for (std::int32_t x = 0; x < map.header.width; ++x) {
        for (std::int32_t y = 0; y < map.header.height; ++y) {
          // Layers or columns that are missing or too short are filled with kNoTile, so the reader
          // still finds the full number of tiles.
          const bool held = l < map.layers.size() && static_cast<std::size_t>(x) < map.layers[l].size() &&
                            static_cast<std::size_t>(y) < map.layers[l][x].size();
          body.Int32(held ? map.layers[l][x][y] : kNoTile);
        }
      }
    }
  }
  for (const MapEvent& event : map.events) {
    body.Byte(0);
    body.Int32(0);
    body.Int32(event.eventId);
    body.String(event.name);
    body.Int32(event.x);
    body.Int32(event.y);
    body.Int32(static_cast<std::int32_t>(event.pages.size()));
    // Both counts come before the option bytes, and the pages come after them.
    body.Int32(static_cast<std::int32_t>(event.eventOptions.size()));
    body.Raw(event.eventOptions.data(), event.eventOptions.size());
    for (const EventPage& page : event.pages) WriteEventPage(body, page);
    body.Byte(0);
  }
  body.Byte(0);

  DataBytes out;
  const std::uint8_t letter = options.scrambled ? 0 : 'M';
  // The seeds go to bytes 0, 3 and 9 and the checksum later to byte 2. Byte 10 holds 'M' only in a
  // plain file; a scrambled one has 0 there.
  const std::uint8_t header[20] = {options.seeds[0], 0, 0, options.seeds[1], 0, 0, 0, 0, 0,
                                   options.seeds[2], letter, 'O', 'S', 'S', 'M', 0,
                                   static_cast<std::uint8_t>(options.utf8 ? 'U' : 0), 0, 0, 0};
  out.Raw(header, sizeof header);
  out.Int32(options.lz4 ? 101 : 100);
  out.Byte(options.version);
  if (!options.lz4) {
    out.Raw(body.bytes().data(), body.size());
    // The sum starts at byte 20 and so includes the format number and the version byte, not just
    // the body.
    StoreChecksum(out.bytes(), 20, out.size());
    Scramble(out.bytes(), 20, options);
    return std::move(out.bytes());
  }
  const int plainSize = static_cast<int>(body.size());
  // LZ4_compressBound gives the largest possible output, so the compressor cannot run out of room.
  std::vector<char> packed(static_cast<std::size_t>(LZ4_compressBound(plainSize)));
  const int packedSize = LZ4_compress_default(reinterpret_cast<const char*>(body.bytes().data()),
                                              packed.data(), plainSize,
                                              static_cast<int>(packed.size()));
  out.Int32(plainSize);
  out.Int32(packedSize);
  // The checksum covers the reader's image: the first 33 bytes and the plain body.
  std::vector<std::uint8_t> readerImage = out.bytes();
  readerImage.insert(readerImage.end(), body.bytes().begin(), body.bytes().end());
  StoreChecksum(readerImage, 20, readerImage.size());
  // Only the checksum byte is taken over from the reader's image; the file itself carries the
  // packed body.
  out.bytes()[2] = readerImage[2];
  out.Raw(packed.data(), static_cast<std::size_t>(packedSize));
  Scramble(out.bytes(), 20, options);
  return std::move(out.bytes());
}

std::vector<std::uint8_t> WriteTilesetFileImage(const TilesetList& list,
                                                const TilesetFileOptions& options) {
  static constexpr std::uint8_t kFormatBytes[] = {0xCF, 0xD0, 0xD1, 0xD3};
  // Levels outside 1 to 4 are pulled to the nearest end: 0 acts as 1, and 9 as 4.
  const int level = options.level < 1 ? 1 : options.level > 4 ? 4 : options.level;
  const std::size_t nameCount = level <= 2 ? 8 : level == 3 ? 16 : 32;
  DataBytes out;
  // A format byte set by the caller changes this byte only; the name count and flag width still
  // follow the level.
  out.Byte(options.formatByte != 0 ? options.formatByte : kFormatBytes[level - 1]);
  out.Int32(static_cast<std::int32_t>(list.size()));
  for (const Tileset& tileset : list) {
    out.String(tileset.tilesetName);
    // Names are read by index without a check, so imageFiles must hold nameCount of them, 32 at
    // level 4.
    for (std::size_t i = 0; i < nameCount; ++i) out.String(tileset.imageFiles[i]);
    out.Byte(0xFF);
    out.Int32(static_cast<std::int32_t>(tileset.chipTags.size()));
    out.Raw(tileset.chipTags.data(), tileset.chipTags.size());
    out.Byte(0);
    out.Int32(static_cast<std::int32_t>(tileset.chipFlags.size()));
    for (std::int32_t flag : tileset.chipFlags) {
      if (level == 1) {
        // Level 1 keeps just the low byte of a flag: 0x1234 is stored as 34.
        out.Byte(static_cast<std::uint8_t>(flag));
      } else {
        out.Int32(flag);
      }
    }
  }
  out.Byte(0xCF);
  return WrapShortFile(out, options, gamedata::kDatabaseLayout);
}

bool WriteBytesToFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::error_code error;
  const std::filesystem::path target(path);
  // A failure to make the folders is not reported here; opening the file then fails and returns
  // false.
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), error);
  std::ofstream file(target, std::ios::binary | std::ios::trunc);
  if (!file) return false;
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

// The code becomes the first argument: code 5 with {7, 8} gives args {5, 7, 8}, the order
// WriteEventCommand writes.
EventCommand MakeCommand(std::int32_t code, std::int8_t indent, std::vector<std::int32_t> more,
                         std::vector<std::string> texts) {
  EventCommand command;
  command.args = {code};
  command.args.insert(command.args.end(), more.begin(), more.end());
  command.indent = indent;
  command.stringArgs = std::move(texts);
  return command;
}
