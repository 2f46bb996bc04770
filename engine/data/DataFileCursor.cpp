/*
 * Holds a data file's bytes in one shared cursor, restores them in place and reads them item by
 * item. Loading fills the cursor, decodes the body when the signature does not match and puts the
 * position behind the header; the reader then takes its counts, numbers and texts. The checksum
 * test comes last, because it sums up to the position the reader has reached. A failed read sets a
 * flag that stays set until the next load, while a failed checksum renames the file and asks for
 * the program's end.
 */
#include "engine/data/DataFileCursor.h"

#include <cstdio>
#include <cstring>
#include <random>

#include "engine/data/BasicData.h"
#include "engine/data/DataServices.h"

void DataFileCursor::Load(std::vector<std::uint8_t> bytes) {
  buffer = std::move(bytes);
  position = 0;
  broken = false;
}

// The broken flag outlives the release, so a reader can still ask for it afterwards. Clearing
// alone would keep the capacity, hence the shrink request.
void DataFileCursor::Release() {
  buffer.clear();
  buffer.shrink_to_fit();
  position = 0;
}

std::string DataFileCursor::ReadRawString() {
  const std::int32_t start = position;
  const std::int32_t length = ReadInt32();
  if (broken) return {};
  if (length < 0 || !Has(length)) {
    // Back to before the length, so a failed text read consumes nothing, like the small readers.
    position = start;
    broken = true;
    return {};
  }
  const char* text = reinterpret_cast<const char*>(buffer.data() + position);
  position += length;
  // The width leaves out the four length bytes: a length of 4 followed by "ab", 0, "c" gives the
  // text "ab", a width of 4 and a position 8 further on.
  lastWidth = length;
  const void* zero = std::memchr(text, 0, static_cast<std::size_t>(length));
  const std::size_t n =
      zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - text) : length;
  return std::string(text, n);
}

// The conversion uses the language row of this moment, so a reader must have set the row before
// its first text.
std::string DataFileCursor::ReadString() {
  std::string text = ReadRawString();
  if (textIsUtf8 || text.empty()) return text;
  return GetDataServices().codePageToUtf8(text, GameLocaleName());
}

std::int32_t DataFileCursor::ReadCount(std::int32_t itemBytes) {
  const std::int32_t count = ReadInt32();
  if (broken) return -1;
  // The product is taken in 64 bits: 0x40000000 items of 4 bytes would wrap to 0 in 32 bits and
  // pass. With 39 bytes left, 10 such items are refused and 9 accepted.
  if (count < 0 || (itemBytes > 0 && static_cast<std::int64_t>(count) * itemBytes > Remaining())) {
    broken = true;
    return -1;
  }
  return count;
}

bool DataFileCursor::Seek(std::int64_t offset) {
  // An offset equal to the size is allowed; it is the end position, where the next number read
  // marks the file broken.
  if (offset < 0 || offset > Size()) {
    broken = true;
    return false;
  }
  position = static_cast<std::int32_t>(offset);
  return true;
}

// Outside the file this gives 0 and leaves the broken flag alone, so header bytes can be asked for
// before the size is checked.
std::uint8_t DataFileCursor::ByteAt(std::int64_t offset) const {
  if (offset < 0 || offset >= Size()) return 0;
  return buffer[static_cast<std::size_t>(offset)];
}

DataFileCursor& GetDataFileCursor() {
  static DataFileCursor cursor;
  return cursor;
}

const std::string& GameLocaleName() { return LanguageLocaleName(GameLanguageRow); }

std::uint8_t DataChecksum(const std::uint8_t* data, std::int32_t start, std::int32_t end) {
  std::uint32_t sum = 0;
  // The sum may wrap at 32 bits without harm, since 256 divides that range: 200 + 100 = 300 gives
  // 44.
  for (std::int32_t i = start; i < end; ++i) sum += data[i];
  return static_cast<std::uint8_t>(sum);
}

std::array<std::uint8_t, 128> MersenneScrambleTable(const std::uint8_t seeds[3]) {
  std::uint32_t x = (static_cast<std::uint32_t>(seeds[0]) << 16) |
                    (static_cast<std::uint32_t>(seeds[1]) << 8) | seeds[2];
  // Seeds 1, 2, 3 are packed as 0x010203 and then mixed. The order of the three shifts is part of
  // the format: another order gives another table.
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  std::mt19937 generator(x);
  std::array<std::uint8_t, 128> table{};
  for (auto& entry : table) entry = static_cast<std::uint8_t>(generator() & 0xFF);
  return table;
}

namespace {

// Each pass seeds the generator anew and draws once per visited byte, not per byte of the range.
// With step 5 the second draw belongs to start + 5. The step must be positive or the loop never
// ends.
void RuntimeScramblePass(std::uint8_t* buffer, std::int32_t start, std::int32_t end,
                         std::uint8_t seed, std::int32_t step) {
  DataServices& services = GetDataServices();
  services.runtimeRandomSeed(seed);
  for (std::int64_t i = start; i < end; i += step) {
    buffer[i] ^= static_cast<std::uint8_t>(services.runtimeRandomDraw() >> 12);
  }
}

// buffer[i] ^= table[i % 128] over [start, end): the bytes up to the next multiple of 128
// one by one, then whole 128-byte blocks a word at a time (XOR of words is XOR of their
// bytes, whatever the byte order), then the rest.
void XorWithTable(std::uint8_t* buffer, std::int32_t start, std::int32_t end,
                  const std::array<std::uint8_t, 128>& table) {
  std::int32_t i = start;
  // The table index follows the offset in the buffer, not the distance from start. For 10 to 300,
  // bytes 10 to 127 go singly, 128 to 255 as one block and 256 to 299 singly.
  for (; i < end && i % 128 != 0; ++i) buffer[i] ^= table[static_cast<std::size_t>(i % 128)];
  std::uint64_t words[16];
  std::memcpy(words, table.data(), sizeof words);
  for (; end - i >= 128; i += 128) {
    std::uint64_t block[16];
    std::memcpy(block, buffer + i, sizeof block);
    for (int w = 0; w < 16; ++w) block[w] ^= words[w];
    std::memcpy(buffer + i, block, sizeof block);
  }
  for (; i < end; ++i) buffer[i] ^= table[static_cast<std::size_t>(i % 128)];
}

}  // namespace

bool DecodeDataFile(std::uint8_t* buffer, std::int32_t bufferSize, std::int32_t start,
                    std::int32_t end, std::int32_t seedCount, const std::uint8_t* seeds,
                    std::int32_t checksumMode, std::uint8_t* checksumByte, std::int32_t kind,
                    const std::string& path) {
  // The range never reaches outside the bytes really there.
  if (start < 0) start = 0;
  if (end > bufferSize) end = bufferSize;
  if (end < start) end = start;
  if (seedCount > 3) seedCount = 3;

  if (seedCount >= 1 && seeds != nullptr) {
    bool allZero = true;
    for (std::int32_t i = 0; i < seedCount; ++i) allZero = allZero && seeds[i] == 0;
    // All-zero seeds mark a plain body: nothing is transformed, summed or compared. A seed count
    // of 0 skips this exit, which lets the checksum be tested alone.
    if (allZero) return true;
  }
  // Taken before scrambling, so it matches the sum that a later read computes after restoring.
  if (checksumMode < 0 && checksumByte != nullptr) {
    *checksumByte = DataChecksum(buffer, start, end);
  }
  if (kind == 1 && seeds != nullptr) {
    if (seedCount >= 1) RuntimeScramblePass(buffer, start, end, seeds[0], 1);
    if (seedCount >= 2) RuntimeScramblePass(buffer, start, end, seeds[1], 2);
    if (seedCount >= 3) RuntimeScramblePass(buffer, start, end, seeds[2], 5);
  } else if (kind == 2 && seeds != nullptr) {
    // The table takes three seed bytes whatever seedCount says.
    const std::array<std::uint8_t, 128> table = MersenneScrambleTable(seeds);
    XorWithTable(buffer, start, end, table);
  }
  if (checksumMode > 0 && checksumByte != nullptr) {
    if (DataChecksum(buffer, start, end) != *checksumByte) {
      HandleBrokenDataFile(path);
      return false;
    }
  }
  return true;
}

bool DecodeDataFile(std::vector<std::uint8_t>& buffer, std::int32_t start, std::int32_t end,
                    std::int32_t seedCount, const std::uint8_t* seeds, std::int32_t checksumMode,
                    std::uint8_t* checksumByte, std::int32_t kind, const std::string& path) {
  return DecodeDataFile(buffer.data(), static_cast<std::int32_t>(buffer.size()), start, end,
                        seedCount, seeds, checksumMode, checksumByte, kind, path);
}

std::int32_t& FailedDataFileReads() {
  static std::int32_t count = 0;
  return count;
}

void HandleBrokenDataFile(const std::string& path) {
  DataServices& services = GetDataServices();
  std::string target = path + ".broken";
  // A rename that can never succeed (an archive member, a read-only folder) must not loop
  // for ever: after a bounded number of names the report and the end follow all the same.
  for (int attempt = 0; attempt < kBrokenRenameTries; ++attempt) {
    if (services.renameFile(path, target)) break;
    target += "x";
  }
  const std::string message = FormatText(
      UiText(
          "ファイル %s が改竄されたか、破損している可能性があります。\nファイル名を変更しました。")
          .c_str(),
      path.c_str());
  if (services.reportsTaken()) {
    ReportDataError(message, "", "");
  } else {
    // Found while no game runs (a database at start-up): the reporter would drop it, but the
    // file was renamed and the player ends, so the log still says why.
    services.appendErrorLog(message);
    services.appendErrorLog("--------------------");
  }
  // At start-up the report has no window to land in yet; whoever started the player still
  // learns why it ended.
  std::fprintf(stderr, "%s\n", message.c_str());
  // Counted before the end is requested, so the count holds even if that call does not return.
  ++FailedDataFileReads();
  services.endProgram(1);
}

bool CheckPathLength(const std::string& path) {
  // Length in UTF-16 units: every code point of four UTF-8 bytes takes two.
  std::size_t units = 0;
  for (unsigned char c : path) {
    // Continuation bytes (10xxxxxx) add nothing: a three-byte kana counts 1, a four-byte character
    // 2.
    if ((c & 0xC0) != 0x80) units += (c >= 0xF0) ? 2 : 1;
  }
  if (units < 255) return false;
  ReportDataError(UiTextW("【エラー】ファイルのパスが長すぎます！"), path, ProcessingPoint());
  return true;
}

bool WriteTextFile(const std::string& text, const std::string& path) {
  DataServices& services = GetDataServices();
  // Cuts the text at its first zero byte.
  const std::string upToZero(text.c_str());
  if (services.writeTextFile(path, upToZero)) return true;
  services.messageBox(
      UiText("書き込みエラー"),
      FormatText(UiText("%sに書き込めませんでした。\r\nアクセス権限などをご確認下さい。").c_str(),
                 path.c_str()));
  return false;
}

// With a checksum offset of -1, the checksum test passes at once for this type.
const DataFileHeaderLayout kGameDatHeader{
    10, {1, 4, 5, 7, 8}, {'M', 'O', 'S', 'S', 'M'}, {0, 8, 6}, -1, 9};
const DataFileHeaderLayout kCommonEventHeader{
    10, {1, 4, 5, 7, 8}, {'M', 'O', 'S', 'S', 'C'}, {0, 3, 9}, 2, 6};
const DataFileHeaderLayout kDatabaseHeader{
    10, {1, 4, 5, 7, 8}, {'M', 'O', 'S', 'S', 'M'}, {0, 3, 9}, 2, 6};
const DataFileHeaderLayout kTilesetHeader{
    10, {1, 4, 5, 7, 8}, {'M', 'O', 'S', 'S', 'M'}, {0, 3, 9}, 2, 6};
const DataFileHeaderLayout kMapHeader{
    20, {10, 11, 12, 13, 14}, {'M', 'O', 'S', 'S', 'M'}, {0, 3, 9}, 2, 16};

namespace {

void HeaderSeeds(const DataFileCursor& cursor, const DataFileHeaderLayout& layout,
                 std::uint8_t seeds[3]) {
  for (int i = 0; i < 3; ++i) seeds[i] = cursor.ByteAt(layout.seedOffsets[i]);
}

}  // namespace

void PrepareDataFileCursor(std::vector<std::uint8_t> bytes, const std::string& path,
                           const DataFileHeaderLayout& layout) {
  DataFileCursor& cursor = GetDataFileCursor();
  cursor.Load(std::move(bytes));
  std::uint8_t seeds[3];
  HeaderSeeds(cursor, layout, seeds);
  bool signature = cursor.Size() >= layout.headerSize;
  for (int i = 0; i < 5 && signature; ++i) {
    signature =
        cursor.ByteAt(layout.signatureOffsets[i]) == static_cast<std::uint8_t>(layout.signature[i]);
  }
  if (!signature) {
    // No checksum is tested here, since the end of the summed range is known only after reading.
    // For a file shorter than its header the range is empty.
    DecodeDataFile(cursor.buffer, layout.headerSize, cursor.Size(), 3, seeds, 0, nullptr, 1, path);
  }
  cursor.textIsUtf8 = cursor.ByteAt(layout.utf8Offset) == 'U' ? 1 : 0;
  // A file shorter than its header holds nothing readable: the first read overruns.
  if (cursor.Size() < layout.headerSize) {
    cursor.position = cursor.Size();
  } else {
    cursor.position = layout.headerSize;
  }
}

bool LoadDataFileIntoCursor(const std::string& path, const DataFileHeaderLayout& layout) {
  CheckPathLength(path);
  std::vector<std::uint8_t> bytes;
  // On failure the cursor keeps what it held before.
  if (!GetDataServices().loadFile(path, bytes)) return false;
  PrepareDataFileCursor(std::move(bytes), path, layout);
  return true;
}

// Call it after the last item and before Release, which resets the position. The header is never
// transformed, so its seeds can be read again here.
bool TestDataFileChecksum(const std::string& path, const DataFileHeaderLayout& layout) {
  DataFileCursor& cursor = GetDataFileCursor();
  if (layout.checksumOffset < 0) return true;
  std::uint8_t seeds[3];
  HeaderSeeds(cursor, layout, seeds);
  if (seeds[0] == 0 && seeds[1] == 0 && seeds[2] == 0) return true;
  std::uint8_t expected = cursor.ByteAt(layout.checksumOffset);
  return DecodeDataFile(cursor.buffer, layout.headerSize, cursor.position, 0, nullptr, 3, &expected,
                        1, path);
}
