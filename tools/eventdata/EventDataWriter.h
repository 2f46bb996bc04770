// Writers of the event data files: command records and move routes, CommonEvent.dat and
// ".common" files, map files (plain or with an LZ4 body) and TileSetData.dat, at every level
// their readers accept. Used by the tests and to build the sample game.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/data/events/CommonEvent.h"
#include "engine/data/events/EventCommand.h"
#include "engine/data/maps/MapData.h"
#include "engine/data/maps/Tileset.h"

// Little-endian bytes of a data file as they are built.
class DataBytes {
 public:
  void Byte(std::uint8_t value) { bytes_.push_back(value); }
  void Int32(std::int32_t value);
  // A data-file string: int32 byte count with the terminating zero, the bytes, a zero.
  void String(const std::string& text);
  void Raw(const void* data, std::size_t size);
  std::vector<std::uint8_t>& bytes() { return bytes_; }
  std::size_t size() const { return bytes_.size(); }

 private:
  std::vector<std::uint8_t> bytes_;
};

// The header choices every data file shares.
struct DataFileOptions {
  bool utf8 = true;                     // the UTF-8 byte 'U'; otherwise code-page text
  std::array<std::uint8_t, 3> seeds{};  // nonzero seeds make the reader test the checksum
  bool scrambled = false;               // body scrambled with the seeds (no plain signature)
};

void WriteMoveCommand(DataBytes& out, const MoveCommand& command);
void WriteMoveRoute(DataBytes& out, const MoveRouteRecord& route);
void WriteEventCommand(DataBytes& out, const EventCommand& command);
// The int32 count, then the records.
void WriteCommandList(DataBytes& out, const EventCommandList& list);

// One common-event record with sections 1 to lastSection (1..5), each closed by its level
// byte (0x8E, 0x8F, 0x90, 0x91, 0x92).
void WriteCommonEventRecord(DataBytes& out, const CommonEvent& event, int lastSection = 5);

struct CommonEventFileOptions : DataFileOptions {
  std::uint8_t formatByte = 0x91;  // 0x8F, 0x90, 0x91, 0xC9 or 0xCA
  std::uint8_t trailerByte = 0x91;  // 0x8F, 0x90 or 0x91
  int lastSection = 5;
};
std::vector<std::uint8_t> WriteCommonEventFileImage(const std::vector<CommonEvent>& events,
                                                    const CommonEventFileOptions& options = {});
// A ".common" file: magic, count, records.
std::vector<std::uint8_t> WriteCommonInsertImage(const std::vector<CommonEvent>& events,
                                                 bool utf8 = true, int lastSection = 5);

void WriteEventPage(DataBytes& out, const EventPage& page);

struct MapFileOptions : DataFileOptions {
  bool lz4 = true;              // storage 101 with an LZ4 block, else an uncompressed body
  std::uint8_t version = 103;   // 101, 102 or 103
  bool noTiles = false;         // write -1 in place of the tiles
};
// The header's eventCount is written as the number of events; pages as their vector holds.
std::vector<std::uint8_t> WriteMapFileImage(const MapData& map, const MapFileOptions& options = {});

struct TilesetFileOptions : DataFileOptions {
  int level = 4;                 // 1..4
  std::uint8_t formatByte = 0;   // 0: the level's own (0xCF, 0xD0, 0xD1, 0xD3); else as given
};
// Each tileset is written as stored at that level: the level's number of image names and its
// chipTags and chipFlags as they are (bytes for level 1).
std::vector<std::uint8_t> WriteTilesetFileImage(const TilesetList& list,
                                                const TilesetFileOptions& options = {});

// Writes bytes to a file, creating its folder; false when it cannot be written.
bool WriteBytesToFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

// A command built from its code, indent, further arguments and texts.
EventCommand MakeCommand(std::int32_t code, std::int8_t indent = 0,
                         std::vector<std::int32_t> more = {},
                         std::vector<std::string> texts = {});
