// Reads of the event data files at the shared data-file cursor that the cursor leaves to its
// readers: texts with a length limit, raw texts of a given length, and counts held in one
// byte. Each marks the cursor broken rather than read past its end or past a limit.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/data/DataFileCursor.h"

// True when count items of width bytes each can still follow; marks the cursor broken
// otherwise (negative counts included). Inline: a script asks it for every line.
inline bool CursorFits(DataFileCursor& cursor, std::int64_t count, std::int64_t width) {
  if (cursor.broken || count < 0 || count * width > cursor.Remaining()) {
    cursor.broken = true;
    return false;
  }
  return true;
}

// Runs of fixed fields (a page's looks, a route's settings) are bounded once instead of field by
// field: the first bytes of the run when the whole run remains, null otherwise (the caller then
// reads field by field, which breaks the cursor where a single read would).
inline const std::uint8_t* FixedRun(const DataFileCursor& cursor, std::int64_t bytes) {
  return cursor.Has(bytes) ? cursor.buffer.data() + cursor.position : nullptr;
}

// Moves the cursor past a run read whole, leaving the width of its last field as a read of that
// field would.
inline void SkipRun(DataFileCursor& cursor, std::int32_t bytes, std::int32_t lastFieldWidth) {
  cursor.position += bytes;
  cursor.lastWidth = lastFieldWidth;
}

static_assert(std::endian::native == std::endian::little, "stored numbers are taken as they lie");

// The int32 stored at at (within bytes already bounded).
inline std::int32_t StoredInt32(const std::uint8_t* at) {
  std::int32_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// A data-file string whose stored byte count and converted text (terminating zero included)
// must each fit in limit bytes.
std::string ReadLimitedString(DataFileCursor& cursor, std::size_t limit);

// length bytes taken as text up to the first zero, without conversion.
std::string ReadRawText(DataFileCursor& cursor, std::size_t length);

// The data folder that map, common-event and tileset names are relative to.
std::string EventDataPath();
