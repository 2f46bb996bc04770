// Writers of game data files for tests and for the sample game: the data-file container
// (plain or scrambled), Game.dat and the database files (.dat and .project). They are
// written from the file formats with encoders of their own, so the readers of the engine
// are tested against an independent source.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace gamedata {

using Bytes = std::vector<std::uint8_t>;

// Little-endian items as the data files store them.
class ByteWriter {
 public:
  Bytes bytes;
  ByteWriter& Byte(std::uint8_t value);
  ByteWriter& Int16(std::int16_t value);
  ByteWriter& Int32(std::int32_t value);
  // int32 byte count including the terminating zero, then the text and the zero byte.
  ByteWriter& String(const std::string& text);
  ByteWriter& Raw(const Bytes& more);
};

// The runtime generator of scramble kind 1 (state x 214013 + 2531011, bits 16..30).
class RuntimeLcg {
 public:
  explicit RuntimeLcg(std::uint32_t seed) : state_(seed) {}
  std::int32_t Next();

 private:
  std::uint32_t state_;
};

// Scramble kind 1 over [start, end): one pass per seed byte, stepping 1, 2 and 5.
void ScrambleRuntime(Bytes& data, std::size_t start, std::size_t end,
                     const std::vector<std::uint8_t>& seeds);
// Scramble kind 2 over [start, end) with the MT19937 table of three seed bytes.
void ScrambleMersenne(Bytes& data, std::size_t start, std::size_t end,
                      const std::array<std::uint8_t, 3>& seeds);
std::array<std::uint8_t, 128> MersenneTable(const std::array<std::uint8_t, 3>& seeds);
std::uint8_t Checksum(const Bytes& data, std::size_t start, std::size_t end);

// Where the header of a file type keeps its signature, seeds, checksum and UTF-8 byte.
struct HeaderLayout {
  std::size_t size;
  std::array<std::size_t, 5> signatureAt;
  std::array<char, 5> signature;
  std::array<std::size_t, 3> seedAt;
  int checksumAt;  // -1: none
  std::size_t utf8At;
};
extern const HeaderLayout kGameDatLayout;
extern const HeaderLayout kDatabaseLayout;
extern const HeaderLayout kCommonEventLayout;
extern const HeaderLayout kMapLayout;

struct ContainerOptions {
  bool scrambled = false;  // body scrambled with kind 1 (the signature then does not match)
  std::array<std::uint8_t, 3> seeds{0, 0, 0};
  bool utf8 = true;
};
// Header + body. With any seed byte set and a checksum byte in the layout, the checksum of
// the whole body (before scrambling) goes into the header.
Bytes WrapDataFile(const Bytes& body, const HeaderLayout& layout, const ContainerOptions& options);

struct GameDatContents {
  std::vector<std::int8_t> bytes;
  std::vector<std::string> strings;
  std::vector<std::int16_t> shorts;
  std::uint8_t formatByte = 0xC4;
  ContainerOptions container;
};
// The settings with the values of a small 640 x 480 game of edit version 350.
GameDatContents DefaultGameDat();
Bytes WriteGameDat(const GameDatContents& contents);

struct DatabaseRecordContents {
  std::vector<std::int32_t> numbers;
  std::vector<std::string> strings;
};

struct DatabaseTypeContents {
  std::string name;
  std::string memo;
  std::vector<std::int32_t> fieldCodes;
  std::vector<std::string> fieldNames;
  std::vector<std::string> dataNames;
  std::vector<DatabaseRecordContents> records;
  std::int32_t formatTag = -2;  // -2 writes the naming mode, -1 none, 0 the plain field count
  std::int32_t dataNameMode = 0;
  std::vector<std::uint8_t> fieldSettingBytes;
  std::vector<std::vector<std::string>> fieldTextLists;
  std::vector<std::vector<std::int32_t>> fieldNumberLists;
  std::vector<std::int32_t> fieldDefaults;
};

struct DatabaseContents {
  std::vector<DatabaseTypeContents> types;
  std::uint8_t formatByte = 0xC3;
  std::uint8_t trailerByte = 0xC3;
  ContainerOptions container;
};

// A type with the given field codes, named fields "f0", "f1" ... and records of zeros and
// empty texts, each named "d0", "d1" ...
DatabaseTypeContents SimpleType(const std::string& name, const std::vector<std::int32_t>& codes,
                                std::int32_t records);
Bytes WriteDatabaseDat(const DatabaseContents& contents);
Bytes WriteDatabaseProject(const DatabaseContents& contents);

// Writes bytes to a file, creating its folders; false on failure.
bool WriteFileBytes(const std::string& path, const Bytes& bytes);

}  // namespace gamedata
