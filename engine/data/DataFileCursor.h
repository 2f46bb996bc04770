// The read cursor shared by every data-file reader, the data-file decoder with its checksum
// test, and the small file operations around the data files.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// One data file in memory and the position of the next item. Every read is bounded by the
// bytes really present: a read past the end returns 0 (or an empty text), leaves the position
// where it was and marks the file as broken, so a damaged file takes its reader's error path.
class DataFileCursor {
 public:
  std::int32_t position = 0;
  std::vector<std::uint8_t> buffer;
  std::int32_t textIsUtf8 = 0;
  // Whether the buffer was handed over in memory (0: its user allocates and releases it),
  // and the width of the last item read (the settings-file reader uses both).
  std::int32_t inMemory = 0;
  std::int32_t lastWidth = 0;
  bool broken = false;

  void Load(std::vector<std::uint8_t> bytes);
  void Release();

  std::int32_t Size() const { return static_cast<std::int32_t>(buffer.size()); }
  std::int32_t Remaining() const {
    if (position < 0 || position > Size()) return 0;
    return Size() - position;
  }
  bool Has(std::int64_t bytes) const {
    return bytes >= 0 && position >= 0 && position + bytes <= static_cast<std::int64_t>(Size());
  }

  // The small readers are inline: a data file is hundreds of thousands of them.
  std::int32_t ReadInt32() {
    if (!Has(4)) {
      broken = true;
      return 0;
    }
    const std::uint8_t* p = buffer.data() + position;
    position += 4;
    lastWidth = 4;
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
        (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24));
  }
  std::int16_t ReadInt16() {
    if (!Has(2)) {
      broken = true;
      return 0;
    }
    const std::uint8_t* p = buffer.data() + position;
    position += 2;
    lastWidth = 2;
    return static_cast<std::int16_t>(p[0] | (p[1] << 8));
  }
  std::uint8_t ReadByte() {
    if (!Has(1)) {
      broken = true;
      return 0;
    }
    lastWidth = 1;
    return buffer[static_cast<std::size_t>(position++)];
  }
  // int32 byte count (with the terminating zero), then the bytes; the text up to the first
  // zero byte, converted from the game's code page unless the text is UTF-8.
  std::string ReadString();
  // The same without conversion (raw bytes of the file).
  std::string ReadRawString();
  // A count of items that each take at least itemBytes: a negative count or one that the rest
  // of the file cannot hold marks the file broken and gives -1.
  std::int32_t ReadCount(std::int32_t itemBytes);
  // Moves to an absolute offset; an offset outside the file marks it broken.
  bool Seek(std::int64_t offset);
  std::uint8_t ByteAt(std::int64_t offset) const;
};

// The one cursor of the data readers (main thread only).
DataFileCursor& GetDataFileCursor();

// Locale name of the LanguageTable row used for the game's code-page texts.
const std::string& GameLocaleName();

// Restores or scrambles [start, end) of the buffer in place and tests or computes its 8-bit
// checksum. kind 1: the runtime generator, 2: MT19937, other: no transform. checksumMode < 0
// stores the sum before the transform in *checksumByte; > 0 compares the sum after it. Returns
// false when the checksum test failed (the file has then been renamed and the failure reported,
// and the program ends through the end-program service).
bool DecodeDataFile(std::uint8_t* buffer, std::int32_t bufferSize, std::int32_t start,
                    std::int32_t end, std::int32_t seedCount, const std::uint8_t* seeds,
                    std::int32_t checksumMode, std::uint8_t* checksumByte, std::int32_t kind,
                    const std::string& path);
bool DecodeDataFile(std::vector<std::uint8_t>& buffer, std::int32_t start, std::int32_t end,
                    std::int32_t seedCount, const std::uint8_t* seeds, std::int32_t checksumMode,
                    std::uint8_t* checksumByte, std::int32_t kind, const std::string& path);

// The 128-byte table of scramble kind 2 for three seed bytes.
std::array<std::uint8_t, 128> MersenneScrambleTable(const std::uint8_t seeds[3]);
// Sum of the bytes modulo 256.
std::uint8_t DataChecksum(const std::uint8_t* data, std::int32_t start, std::int32_t end);

// Data-file reads that failed (a damaged or missing file) after telling the player so; the
// player ends with a failure code once there was one.
std::int32_t& FailedDataFileReads();

// A damaged data file: renamed to path + ".broken" (then ".brokenx", ".brokenxx" ... while
// those names exist, at most kBrokenRenameTries names), reported, and the program ended.
inline constexpr int kBrokenRenameTries = 64;
void HandleBrokenDataFile(const std::string& path);

// True (after a report) when the path has 255 UTF-16 units or more; the load goes on anyway.
bool CheckPathLength(const std::string& path);

// Writes a zero-terminated UTF-8 text as a text file; false (after a message box) when the
// file cannot be opened.
bool WriteTextFile(const std::string& text, const std::string& path);

// The data-file header of one file type.
struct DataFileHeaderLayout {
  std::int32_t headerSize;
  std::array<std::int32_t, 5> signatureOffsets;
  std::array<char, 5> signature;
  std::array<std::int32_t, 3> seedOffsets;
  std::int32_t checksumOffset;  // -1: the file type has no checksum
  std::int32_t utf8Offset;
};
extern const DataFileHeaderLayout kGameDatHeader;
extern const DataFileHeaderLayout kCommonEventHeader;
extern const DataFileHeaderLayout kDatabaseHeader;
extern const DataFileHeaderLayout kTilesetHeader;
extern const DataFileHeaderLayout kMapHeader;

// Loading steps 1-5 shared by the readers: the path checked, the file read whole into the
// cursor, the body restored unless the signature matches, the UTF-8 flag taken and the
// position put after the header. False when the file cannot be opened.
bool LoadDataFileIntoCursor(const std::string& path, const DataFileHeaderLayout& layout);
// Loading from bytes already in memory (steps 4 and 5).
void PrepareDataFileCursor(std::vector<std::uint8_t> bytes, const std::string& path,
                           const DataFileHeaderLayout& layout);
// Step 7: when any seed byte is non-zero, the checksum of the bytes from the end of the header
// up to the read position. False when the test failed (the file is handled as broken).
bool TestDataFileChecksum(const std::string& path, const DataFileHeaderLayout& layout);
