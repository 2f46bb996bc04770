// The end of a saver's file: closed and kept when complete, deleted when anything failed, so
// that no partial image is left behind.
#pragma once

#include "platform/base/WinTypes.h"

namespace ZeDod {

// Closes the file; 0, or -1 (and the file deleted) when the close fails.
int KeepSavedFile(HANDLE file, const char16_t* path);
// Closes and deletes the file of a failed save; always -1.
int DiscardSavedFile(HANDLE file, const char16_t* path);

}  // namespace ZeDod
