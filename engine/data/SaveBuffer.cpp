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
  base = 0;
  source = nullptr;
  size = static_cast<std::int32_t>(buffer.size());
  position = 0;
  measuring = 0;
  overflow = 0;
}

void SaveBuffer::WriteString(const std::string& text) {
  // The text up to its first zero byte, and that zero, written from the text itself: a copy
  // of a long text would be held twice while the save is written.
  const std::int32_t stored = static_cast<std::int32_t>(std::strlen(text.c_str()));
  WriteInt32(stored + 1);
  WriteBytes(text.c_str(), stored + 1);
}

void SaveBuffer::HandToSink() {
  if (sink == nullptr || measuring) return;
  if (position > 0 && !sink->Take(buffer.data(), static_cast<std::size_t>(position))) {
    // Nothing more is wanted: the rest of the body is only counted.
    sink = nullptr;
    measuring = 1;
  }
  position = 0;
}

void SaveBuffer::PassOn(const std::uint8_t* data, std::int32_t count) {
  lastWidth = count;
  HandToSink();
  if (measuring) return;
  if (count <= size) {
    if (count > 0) std::memcpy(buffer.data(), data, static_cast<std::size_t>(count));
    position = count;
  } else if (!sink->Take(data, static_cast<std::size_t>(count))) {
    // Larger than the room: handed on as it stands, never copied.
    sink = nullptr;
    measuring = 1;
  }
}

void SaveBuffer::PassOnRun(const std::int32_t* values, std::int32_t count) {
  if constexpr (std::endian::native == std::endian::little) {
    PassOn(reinterpret_cast<const std::uint8_t*>(values), count * 4);
  } else {
    for (std::int32_t i = 0; i < count; ++i) WriteInt32(values[i]);
  }
  lastWidth = 4;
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
  if (!TakeText(length, out)) return false;
  DataServices& services = GetDataServices();
  if (!textIsUtf8) out = services.codedTextToUtf8(out, GameLocaleName());
  if (version < 125) out = services.convertOldEscapeCodes(out);
  return true;
}

bool SaveBuffer::TakeText(std::int64_t length, std::string& out) {
  if (texts != nullptr && !texts->Keep(out, length)) {
    // Passed over without being held: its bytes go by in the window's pieces.
    if (!Bounds(length)) return false;
    std::string().swap(out);
    position += static_cast<std::int32_t>(length);
    return true;
  }
  if (!Fits(length)) return false;
  const char* text = reinterpret_cast<const char*>(Here());
  const void* zero = std::memchr(text, 0, static_cast<std::size_t>(length));
  out.assign(text, zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - text)
                        : static_cast<std::size_t>(length));
  position += static_cast<std::int32_t>(length);
  return true;
}

bool SaveBuffer::Supply(std::int64_t end) { return source != nullptr && source->Supply(*this, end); }
