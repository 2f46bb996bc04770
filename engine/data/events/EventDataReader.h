// Bounded little-endian reading of a data-file body held in memory. Every item is taken only
// when it lies wholly inside the bytes; the first item that does not marks the reader broken,
// and every later read then yields zero or empty values, so a record reader can check once
// at its end. Strings follow the data-file form: an int32 byte count that includes the
// terminating zero, then the bytes; the text is what comes before the first zero byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class EventDataReader {
 public:
  EventDataReader(const std::uint8_t* data, std::size_t size, std::size_t position,
                  bool textIsUtf8);

  bool broken() const { return broken_; }
  void MarkBroken() { broken_ = true; }
  std::size_t position() const { return position_; }
  std::size_t size() const { return size_; }
  std::size_t remaining() const { return broken_ ? 0 : size_ - position_; }
  bool textIsUtf8() const { return textIsUtf8_; }

  std::int32_t Int32();
  std::int16_t Int16();
  std::uint8_t Byte();
  std::int8_t Int8() { return static_cast<std::int8_t>(Byte()); }
  bool Skip(std::size_t count);
  // A data-file string, converted from the game's code page unless the file is UTF-8.
  // limit > 0: the stored count and the converted text (terminating zero included) must each
  // fit in limit bytes, else the reader is broken.
  std::string String(std::size_t limit = 0);
  // length bytes taken as text up to the first zero, with no conversion.
  std::string RawText(std::size_t length);
  // True when count items of at least minWidth bytes each can still follow; marks the reader
  // broken otherwise (negative counts included). Used before a count sizes a list.
  bool CountFits(std::int64_t count, std::size_t minWidth);

 private:
  bool Take(std::size_t width);

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_;
  bool textIsUtf8_;
  bool broken_ = false;
};
