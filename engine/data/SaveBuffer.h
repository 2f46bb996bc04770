// The save buffer that every saved object writes its section into, in two passes (a
// measuring pass that only advances the position, then the writing pass), and reads back
// with every item bounded by the buffer's size. The save frame around the sections (header,
// compression, checksum, section order) belongs to the game-state layer; this record is the
// part the data sections need.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SaveBuffer {
  std::vector<std::uint8_t> buffer;
  std::int32_t position = 0;
  std::int32_t size = 0;
  std::int32_t measuring = 0;  // nonzero: writers only advance the position
  std::int32_t lastWidth = 0;
  std::int32_t overflow = 0;  // set by a reader when an item would end beyond the size
  std::int32_t version = 0;   // 111 and 125 change the string forms
  std::int32_t textIsUtf8 = 1;

  // Measuring pass, then a writing pass into a buffer of the measured size + 1000 zeros.
  void BeginMeasuring();
  void BeginWriting();
  // Reading of saved bytes.
  void BeginReading(std::vector<std::uint8_t> bytes);

  void WriteBytes(const void* data, std::int32_t count);
  void WriteByte(std::uint8_t value) { WriteBytes(&value, 1); }
  void WriteInt16(std::int16_t value);
  void WriteInt32(std::int32_t value);
  // int32 length + 1, then the text and its zero byte.
  void WriteString(const std::string& text);

  // True when count more bytes lie within the size; otherwise sets the overflow flag.
  bool Fits(std::int64_t count);
  bool ReadBytes(void* out, std::int32_t count);
  bool ReadByte(std::uint8_t& out);
  bool ReadInt16(std::int16_t& out);
  bool ReadInt32(std::int32_t& out);
  // A text as stored: int32 length + 1 and its bytes (version 111 and above) or int16 length
  // and its bytes (older); converted to UTF-8 when the save is not UTF-8, old escape codes
  // renewed below version 125.
  bool ReadString(std::string& out);
};
