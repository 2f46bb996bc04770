/*
 * Reads numbers and texts from bytes the reader only points at, so the buffer must outlive it.
 * Reads go through Take, which checks the width before position_ moves. Nothing here resets
 * broken_, so after a failure the position stays put.
 */
#include "engine/data/events/EventDataReader.h"

#include <cstring>

#include "engine/data/events/EventDataServices.h"

EventDataReader::EventDataReader(const std::uint8_t* data, std::size_t size, std::size_t position,
                                 bool textIsUtf8)
    : data_(data), size_(size), position_(position), textIsUtf8_(textIsUtf8) {
  // Keeps position_ at or below size_, so the unsigned size_ - position_ cannot wrap.
  if (position_ > size_) {
    position_ = size_;
    broken_ = true;
  }
}

bool EventDataReader::Take(std::size_t width) {
  // Comparing with the bytes left, not adding width to position_, keeps a huge width from
  // overflowing.
  if (broken_ || size_ - position_ < width) {
    broken_ = true;
    return false;
  }
  return true;
}

std::int32_t EventDataReader::Int32() {
  if (!Take(4)) return 0;
  const std::uint8_t* p = data_ + position_;
  position_ += 4;
  // Assembled byte by byte, so host byte order and alignment do not matter: 01 02 00 00 gives 513.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) |
                                   (static_cast<std::uint32_t>(p[1]) << 8) |
                                   (static_cast<std::uint32_t>(p[2]) << 16) |
                                   (static_cast<std::uint32_t>(p[3]) << 24));
}

std::int16_t EventDataReader::Int16() {
  if (!Take(2)) return 0;
  const std::uint8_t* p = data_ + position_;
  position_ += 2;
  return static_cast<std::int16_t>(p[0] | (p[1] << 8));
}

std::uint8_t EventDataReader::Byte() {
  if (!Take(1)) return 0;
  return data_[position_++];
}

bool EventDataReader::Skip(std::size_t count) {
  if (!Take(count)) return false;
  position_ += count;
  return true;
}

std::string EventDataReader::RawText(std::size_t length) {
  if (!Take(length)) return {};
  const char* p = reinterpret_cast<const char*>(data_ + position_);
  position_ += length;
  const void* zero = std::memchr(p, 0, length);
  return std::string(p, zero ? static_cast<const char*>(zero) - p : length);
}

std::string EventDataReader::String(std::size_t limit) {
  const std::int32_t count = Int32();
  if (broken_) return {};
  // A count refused here leaves the position after its four bytes.
  if (count < 0 || (limit > 0 && static_cast<std::size_t>(count) > limit)) {
    broken_ = true;
    return {};
  }
  std::string text = RawText(static_cast<std::size_t>(count));
  if (broken_) return {};
  if (!textIsUtf8_ && !text.empty()) text = GetEventDataServices().codePageToUtf8(text);
  // Checked again because conversion may lengthen the text; the added one is the terminating zero.
  if (limit > 0 && text.size() + 1 > limit) {
    broken_ = true;
    return {};
  }
  return text;
}

bool EventDataReader::CountFits(std::int64_t count, std::size_t minWidth) {
  // Dividing avoids an overflowing product: with 10 bytes left and minWidth 4, 10 / 4 = 2, so a
  // count of 3 is refused.
  if (broken_ || count < 0 ||
      (minWidth > 0 && static_cast<std::uint64_t>(count) > (size_ - position_) / minWidth)) {
    broken_ = true;
    return false;
  }
  return true;
}
