/*
 * Builds data files in memory as byte vectors and can store them on disk. A ByteWriter collects a
 * body item by item; for Game.dat and the database .dat the body then goes through WrapDataFile,
 * which puts the header in front and scrambles the body on request, while the .project bytes are
 * returned without a header. The layout constants tell the wrapper where a file type keeps its
 * header bytes. Both scramblers are plain XOR, so a second run with the same seeds and range
 * restores the data.
 */
#include "tools/gamedata/GameDataWriter.h"

#include <filesystem>
#include <fstream>
#include <random>

namespace gamedata {

ByteWriter& ByteWriter::Byte(std::uint8_t value) {
  bytes.push_back(value);
  return *this;
}

// The cast to unsigned keeps the bit pattern and lets the shift bring in no sign bits: -2 goes out
// as FE FF.
ByteWriter& ByteWriter::Int16(std::int16_t value) {
  const auto v = static_cast<std::uint16_t>(value);
  bytes.push_back(static_cast<std::uint8_t>(v & 0xFF));
  bytes.push_back(static_cast<std::uint8_t>(v >> 8));
  return *this;
}

ByteWriter& ByteWriter::Int32(std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8)
    bytes.push_back(static_cast<std::uint8_t>(v >> shift));
  return *this;
}

// "ab" is written as the count 3, then 'a', 'b' and 0; an empty text still takes five bytes, the
// count 1 and the zero.
ByteWriter& ByteWriter::String(const std::string& text) {
  Int32(static_cast<std::int32_t>(text.size() + 1));
  bytes.insert(bytes.end(), text.begin(), text.end());
  bytes.push_back(0);
  return *this;
}

ByteWriter& ByteWriter::Raw(const Bytes& more) {
  bytes.insert(bytes.end(), more.begin(), more.end());
  return *this;
}

// Unsigned wrap-around does the arithmetic modulo 2^32, and the mask leaves a result from 0 to
// 32767.
std::int32_t RuntimeLcg::Next() {
  state_ = state_ * 214013u + 2531011u;
  return static_cast<std::int32_t>((state_ >> 16) & 0x7FFF);
}

void ScrambleRuntime(Bytes& data, std::size_t start, std::size_t end,
                     const std::vector<std::uint8_t>& seeds) {
  static constexpr std::size_t kSteps[3] = {1, 2, 5};
  // Each pass begins again at start with a generator of its own. Seeds after the third are
  // ignored, and a zero seed still makes its pass.
  for (std::size_t pass = 0; pass < seeds.size() && pass < 3; ++pass) {
    RuntimeLcg lcg(seeds[pass]);
    for (std::size_t i = start; i < end; i += kSteps[pass]) {
      // A 15-bit number shifted right by 12 leaves 0 to 7, so only the low three bits of a byte
      // can change. Seed 1 yields 41, 18467 and 6334, hence the XOR values 0, 4 and 1.
      data[i] = static_cast<std::uint8_t>(data[i] ^ (lcg.Next() >> 12));
    }
  }
}

std::array<std::uint8_t, 128> MersenneTable(const std::array<std::uint8_t, 3>& seeds) {
  // The seeds form one 24-bit number with the first seed highest: 1, 2, 3 give 66051. The xorshift
  // steps then spread its bits before it seeds the generator.
  std::uint32_t x = seeds[0] * 65536u + seeds[1] * 256u + seeds[2];
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  std::mt19937 mt(x);
  std::array<std::uint8_t, 128> table{};
  // Each entry keeps the low byte of one 32-bit output, taken in the order the generator yields
  // them.
  for (std::size_t k = 0; k < table.size(); ++k) table[k] = static_cast<std::uint8_t>(mt());
  return table;
}

void ScrambleMersenne(Bytes& data, std::size_t start, std::size_t end,
                      const std::array<std::uint8_t, 3>& seeds) {
  const auto table = MersenneTable(seeds);
  // The table index is the position in data, not the distance from start: a range that begins at
  // 10 starts with table[10].
  for (std::size_t i = start; i < end; ++i) data[i] ^= table[i % 128];
}

std::uint8_t Checksum(const Bytes& data, std::size_t start, std::size_t end) {
  unsigned sum = 0;
  // The sum counts modulo 256: bytes 200 and 100 give 44.
  for (std::size_t i = start; i < end; ++i) sum += data[i];
  return static_cast<std::uint8_t>(sum & 0xFF);
}

// The only layout here without a checksum byte, and the only one whose signature and seeds
// overlap.
const HeaderLayout kGameDatLayout{10, {1, 4, 5, 7, 8}, {'M', 'O', 'S', 'S', 'M'}, {0, 8, 6}, -1, 9};
const HeaderLayout kDatabaseLayout{10, {1, 4, 5, 7, 8}, {'M', 'O', 'S', 'S', 'M'}, {0, 3, 9}, 2, 6};
// Differs from the database layout only in the last signature letter.
const HeaderLayout kCommonEventLayout{10, {1, 4, 5, 7, 8}, {'M', 'O', 'S', 'S', 'C'}, {0, 3, 9}, 2,
                                      6};
const HeaderLayout kMapLayout{20, {10, 11, 12, 13, 14}, {'M', 'O', 'S', 'S', 'M'}, {0, 3, 9}, 2,
                              16};

Bytes WrapDataFile(const Bytes& body, const HeaderLayout& layout, const ContainerOptions& options) {
  Bytes file(layout.size, 0);
  for (std::size_t i = 0; i < 3; ++i) file[layout.seedAt[i]] = options.seeds[i];
  if (!options.scrambled) {
    // A plain file's signature wins where it shares a byte with a seed (Game.dat byte 8).
    for (std::size_t i = 0; i < 5; ++i) {
      file[layout.signatureAt[i]] = static_cast<std::uint8_t>(layout.signature[i]);
    }
  } else {
    // Any letter out of place breaks the signature; the first signature byte is never a seed.
    file[layout.signatureAt[0]] = 'X';
  }
  if (options.utf8) file[layout.utf8At] = 'U';
  file.insert(file.end(), body.begin(), body.end());
  // Read back from the header instead of from options, because a signature letter may have
  // replaced a seed: in a plain Game.dat the second seed becomes 'M'.
  std::array<std::uint8_t, 3> seeds{};
  for (std::size_t i = 0; i < 3; ++i) seeds[i] = file[layout.seedAt[i]];
  const bool anySeed = seeds[0] != 0 || seeds[1] != 0 || seeds[2] != 0;
  if (layout.checksumAt >= 0 && anySeed) {
    file[static_cast<std::size_t>(layout.checksumAt)] = Checksum(file, layout.size, file.size());
  }
  // With all three seeds zero the body stays as given even when scrambled is set. The range starts
  // after the header, so the seeds themselves remain readable.
  if (options.scrambled && anySeed) {
    ScrambleRuntime(file, layout.size, file.size(), {seeds[0], seeds[1], seeds[2]});
  }
  return file;
}

GameDatContents DefaultGameDat() {
  GameDatContents c;
  c.bytes = {32, 8, 8, 0, 60, 1, 0, 3, 0, 0, 0, 6, 6, 0, 0, 4, 4, 0,
             0,  1, 0, 1, 1,  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0};
  c.strings.assign(14, std::string());
  c.strings[0] = "Sample Game";
  c.shorts.assign(23, 0);
  // Fills shorts 1 to 14 with pairs of powers of two: 1 and 2 hold 1, 3 and 4 hold 2, and so on up
  // to 64 in 13 and 14.
  for (int k = 0; k < 7; ++k) {
    c.shorts[static_cast<std::size_t>(1 + 2 * k)] = static_cast<std::int16_t>(1 << k);
    c.shorts[static_cast<std::size_t>(2 + 2 * k)] = static_cast<std::int16_t>(1 << k);
  }
  c.shorts[15] = 350;
  c.shorts[16] = 640;
  c.shorts[17] = 480;
  c.shorts[18] = 350;
  c.shorts[22] = 1000;
  return c;
}

Bytes WriteGameDat(const GameDatContents& c) {
  // The format byte sits at an absolute offset that the body names; it goes last.
  ByteWriter body;
  body.Int32(static_cast<std::int32_t>(c.bytes.size()));
  for (std::int8_t b : c.bytes) body.Byte(static_cast<std::uint8_t>(b));
  body.Int32(static_cast<std::int32_t>(c.strings.size()));
  for (const auto& s : c.strings) body.String(s);
  const std::size_t offsetAt = body.bytes.size();
  // The first of these two is a placeholder that is patched below once the length is known; the
  // second stays 0.
  body.Int32(0).Int32(0);
  body.Int32(static_cast<std::int32_t>(c.shorts.size()));
  for (std::int16_t s : c.shorts) body.Int16(s);
  body.Int32(0).Int32(0);
  // Header size plus everything written so far is the file position of the next byte, so nothing
  // may be appended between here and the format byte. With all three lists empty the body has 28
  // bytes at this point and the offset is 38.
  const std::int32_t formatOffset =
      static_cast<std::int32_t>(kGameDatLayout.size + body.bytes.size());
  for (int k = 0; k < 4; ++k) {
    body.bytes[offsetAt + static_cast<std::size_t>(k)] =
        static_cast<std::uint8_t>(static_cast<std::uint32_t>(formatOffset) >> (8 * k));
  }
  body.Byte(c.formatByte);
  return WrapDataFile(body.bytes, kGameDatLayout, c.container);
}

DatabaseTypeContents SimpleType(const std::string& name, const std::vector<std::int32_t>& codes,
                                std::int32_t records) {
  DatabaseTypeContents type;
  type.name = name;
  type.fieldCodes = codes;
  std::int32_t numbers = 0, strings = 0;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    type.fieldNames.push_back("f" + std::to_string(i));
    // Codes 1000 to 1999 take a number slot in each record and 2000 to 2999 a text slot: {1000,
    // 2000, 1001} gives two numbers and one text. A field with another code gets a name and a
    // default but no slot.
    if (codes[i] >= 1000 && codes[i] <= 1999) ++numbers;
    if (codes[i] >= 2000 && codes[i] <= 2999) ++strings;
  }
  for (std::int32_t d = 0; d < records; ++d) {
    type.dataNames.push_back("d" + std::to_string(d));
    DatabaseRecordContents record;
    record.numbers.assign(static_cast<std::size_t>(numbers), 0);
    record.strings.assign(static_cast<std::size_t>(strings), std::string());
    type.records.push_back(record);
  }
  type.fieldDefaults.assign(codes.size(), 0);
  return type;
}

Bytes WriteDatabaseDat(const DatabaseContents& c) {
  ByteWriter body;
  body.Byte(c.formatByte);
  body.Int32(static_cast<std::int32_t>(c.types.size()));
  for (const auto& type : c.types) {
    // Tags of -2 and below go out unchanged, followed by the naming mode; tags of 0 and above are
    // not written at all.
    if (type.formatTag <= -2) {
      body.Int32(type.formatTag).Int32(type.dataNameMode);
      body.Int32(static_cast<std::int32_t>(type.fieldCodes.size()));
    } else if (type.formatTag == -1) {
      body.Int32(-1).Int32(static_cast<std::int32_t>(type.fieldCodes.size()));
    } else {
      body.Int32(static_cast<std::int32_t>(type.fieldCodes.size()));
    }
    for (std::int32_t code : type.fieldCodes) body.Int32(code);
    body.Int32(static_cast<std::int32_t>(type.records.size()));
    for (const auto& record : type.records) {
      // Numbers come first and texts after them, whatever the order of the fields. No counts are
      // written per record, so the sizes of both vectors have to agree with the field codes.
      for (std::int32_t n : record.numbers) body.Int32(n);
      for (const auto& s : record.strings) body.String(s);
    }
  }
  body.Byte(c.trailerByte);
  return WrapDataFile(body.bytes, kDatabaseLayout, c.container);
}

Bytes WriteDatabaseProject(const DatabaseContents& c) {
  ByteWriter out;
  out.Int32(static_cast<std::int32_t>(c.types.size()));
  for (const auto& type : c.types) {
    out.String(type.name);
    out.Int32(static_cast<std::int32_t>(type.fieldNames.size()));
    for (const auto& s : type.fieldNames) out.String(s);
    out.Int32(static_cast<std::int32_t>(type.dataNames.size()));
    for (const auto& s : type.dataNames) out.String(s);
    out.String(type.memo);
    // With this format byte a type ends at its memo, and the next type follows directly.
    if (c.formatByte == 0xC0) continue;
    out.Int32(static_cast<std::int32_t>(type.fieldSettingBytes.size()));
    for (std::uint8_t b : type.fieldSettingBytes) out.Byte(b);
    // The outer count is followed by one count per list, so an empty list still takes four bytes.
    out.Int32(static_cast<std::int32_t>(type.fieldTextLists.size()));
    for (const auto& list : type.fieldTextLists) {
      out.Int32(static_cast<std::int32_t>(list.size()));
      for (const auto& s : list) out.String(s);
    }
    out.Int32(static_cast<std::int32_t>(type.fieldNumberLists.size()));
    for (const auto& list : type.fieldNumberLists) {
      out.Int32(static_cast<std::int32_t>(list.size()));
      for (std::int32_t n : list) out.Int32(n);
    }
    out.Int32(static_cast<std::int32_t>(type.fieldDefaults.size()));
    for (std::int32_t n : type.fieldDefaults) out.Int32(n);
  }
  return out.bytes;
}

bool WriteFileBytes(const std::string& path, const Bytes& bytes) {
  std::error_code ec;
  const std::filesystem::path target(path);
  // A bare file name has no parent and needs no folder. The error code keeps create_directories
  // from throwing; a folder that could not be made shows up when the open below fails.
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace gamedata
