/*
 * Takes texts from the shared cursor. A refused text comes back as an empty string, just like a
 * text that is really empty, so callers tell them apart by cursor.broken.
 */
#include "engine/data/events/EventDataRead.h"

#include <cstring>

#include "engine/data/Database.h"

std::string ReadLimitedString(DataFileCursor& cursor, std::size_t limit) {
  if (cursor.Has(4)) {
    const std::uint8_t* p = cursor.buffer.data() + cursor.position;
    const std::uint32_t stored = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                                 (static_cast<std::uint32_t>(p[2]) << 16) |
                                 (static_cast<std::uint32_t>(p[3]) << 24);
    // Being unsigned, a stored -1 counts as 4294967295 and fails ordinary limits too. The cursor
    // still stands on the count.
    if (stored > limit) {
      cursor.broken = true;
      return {};
    }
    // Most stored texts are empty (no bytes, or the terminating zero alone): nothing to
    // look for or convert.
    const bool empty = limit >= 1 && (stored == 0 || (stored == 1 && cursor.Has(5) && p[4] == 0));
    if (empty) {
      cursor.position += 4 + static_cast<std::int32_t>(stored);
      cursor.lastWidth = static_cast<std::int32_t>(stored);
      return {};
    }
  }
  std::string text = cursor.ReadString();
  // Conversion can lengthen a text: with limit 10, nine bytes plus zero pass the first check, but
  // twelve converted bytes need 13 and are refused.
  if (text.size() + 1 > limit) {
    cursor.broken = true;
    return {};
  }
  return text;
}

std::string ReadRawText(DataFileCursor& cursor, std::size_t length) {
  if (!cursor.Has(static_cast<std::int64_t>(length))) {
    cursor.broken = true;
    return {};
  }
  const char* p = reinterpret_cast<const char*>(cursor.buffer.data() + cursor.position);
  // Moves by the full length even when a zero ends the text sooner.
  cursor.position += static_cast<std::int32_t>(length);
  const void* zero = std::memchr(p, 0, length);
  return std::string(p, zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - p) : length);
}

std::string EventDataPath() { return DatabaseDataFolder; }
