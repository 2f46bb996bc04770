#include "engine/data/SaveBuffer.h"

#include <cstring>

#include "engine/data/DataFileCursor.h"
#include "engine/data/DataServices.h"

void SaveBuffer::BeginMeasuring() {
  buffer.clear();
  position = 0;
  size = 0;
  measuring = 1;
  overflow = 0;
}

void SaveBuffer::BeginWriting() {
  size = position + 1000;
  buffer.assign(static_cast<std::size_t>(size), 0);
  position = 0;
  measuring = 0;
  overflow = 0;
}

void SaveBuffer::BeginReading(std::vector<std::uint8_t> bytes) {
  buffer = std::move(bytes);
  size = static_cast<std::int32_t>(buffer.size());
  position = 0;
  measuring = 0;
  overflow = 0;
}

void SaveBuffer::WriteBytes(const void* data, std::int32_t count) {
  lastWidth = count;
  if (!measuring) {
    if (position < 0 || static_cast<std::int64_t>(position) + count > size) {
      overflow = 1;
      return;
    }
    if (count > 0) std::memcpy(buffer.data() + position, data, static_cast<std::size_t>(count));
  }
  position += count;
}

void SaveBuffer::WriteInt16(std::int16_t value) {
  const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value),
                                 static_cast<std::uint8_t>(static_cast<std::uint16_t>(value) >> 8)};
  WriteBytes(bytes, 2);
}

void SaveBuffer::WriteInt32(std::int32_t value) {
  const std::uint32_t v = static_cast<std::uint32_t>(value);
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                 static_cast<std::uint8_t>(v >> 16),
                                 static_cast<std::uint8_t>(v >> 24)};
  WriteBytes(bytes, 4);
}

void SaveBuffer::WriteString(const std::string& text) {
  const std::string stored(text.c_str());  // the text up to its first zero byte
  WriteInt32(static_cast<std::int32_t>(stored.size() + 1));
  WriteBytes(stored.c_str(), static_cast<std::int32_t>(stored.size() + 1));
}

bool SaveBuffer::Fits(std::int64_t count) {
  lastWidth = static_cast<std::int32_t>(count);
  if (count < 0 || position < 0 || position + count > size ||
      position + count > static_cast<std::int64_t>(buffer.size())) {
    overflow = 1;
    return false;
  }
  return true;
}

bool SaveBuffer::ReadBytes(void* out, std::int32_t count) {
  if (!Fits(count)) return false;
  if (count > 0) std::memcpy(out, buffer.data() + position, static_cast<std::size_t>(count));
  position += count;
  return true;
}

bool SaveBuffer::ReadByte(std::uint8_t& out) { return ReadBytes(&out, 1); }

bool SaveBuffer::ReadInt16(std::int16_t& out) {
  std::uint8_t b[2];
  if (!ReadBytes(b, 2)) return false;
  out = static_cast<std::int16_t>(b[0] | (b[1] << 8));
  return true;
}

bool SaveBuffer::ReadInt32(std::int32_t& out) {
  std::uint8_t b[4];
  if (!ReadBytes(b, 4)) return false;
  out = static_cast<std::int32_t>(
      static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
      (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24));
  return true;
}

bool SaveBuffer::ReadString(std::string& out) {
  std::int32_t length = 0;
  if (version >= 111) {
    if (!ReadInt32(length)) return false;
  } else {
    std::int16_t shortLength = 0;
    if (!ReadInt16(shortLength)) return false;
    length = shortLength;
  }
  if (length < 0) {
    overflow = 1;
    return false;
  }
  if (!Fits(length)) return false;
  const char* text = reinterpret_cast<const char*>(buffer.data() + position);
  const void* zero = std::memchr(text, 0, static_cast<std::size_t>(length));
  out.assign(text, zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - text)
                        : static_cast<std::size_t>(length));
  position += length;
  DataServices& services = GetDataServices();
  if (!textIsUtf8) out = services.codedTextToUtf8(out, GameLocaleName());
  if (version < 125) out = services.convertOldEscapeCodes(out);
  return true;
}
