#include "engine/data/SaveBuffer.h"

#include <bit>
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

void SaveBuffer::WriteString(const std::string& text) {
  const std::string stored(text.c_str());  // the text up to its first zero byte
  WriteInt32(static_cast<std::int32_t>(stored.size() + 1));
  WriteBytes(stored.c_str(), static_cast<std::int32_t>(stored.size() + 1));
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
