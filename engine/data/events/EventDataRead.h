// Reads of the event data files at the shared data-file cursor that the cursor leaves to its
// readers: texts with a length limit, raw texts of a given length, and counts held in one
// byte. Each marks the cursor broken rather than read past its end or past a limit.
#pragma once

#include <cstddef>
#include <cstdint>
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

// A data-file string whose stored byte count and converted text (terminating zero included)
// must each fit in limit bytes.
std::string ReadLimitedString(DataFileCursor& cursor, std::size_t limit);

// length bytes taken as text up to the first zero, without conversion.
std::string ReadRawText(DataFileCursor& cursor, std::size_t length);

// The data folder that map, common-event and tileset names are relative to.
std::string EventDataPath();
