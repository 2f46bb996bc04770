// Whole-file writes and appends for the files the player keeps in the game folder
// (settings, logs, saves). Paths are Windows-style and resolve like every stand-in path;
// one that leads outside the game folder (after `..` and links, see GameFolder.h) is refused.
#pragma once

#include <string_view>

#include "platform/base/WinTypes.h"

// Replaces the file with the bytes: they go to a new file beside it that takes its place only
// once they are all written, so any failure keeps the old file; a link in the file's place is
// refused, never followed. The write goes through: it returns once the data is on the disk.
// ERROR_SUCCESS, or the Windows error of the step that failed
// (ERROR_ACCESS_DENIED for a path outside the game folder), also left as the last error.
DWORD ZdWriteWholeFile(std::string_view path, std::string_view bytes);
// Adds the bytes at the end of the file, creating it when missing. A failed append takes
// back what it wrote, so the file keeps exactly its old bytes. Errors as above.
DWORD ZdAppendToFile(std::string_view path, std::string_view bytes);
