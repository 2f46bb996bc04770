// Plain files of the operating system: the plain set of the low-level file table
// (OsFileOpen and its companions over an OsFileRecord, direct or threaded), the writing side
// of the image savers (both declared for the portable modules in ZdFile/OsFile.h) and
// temporary files for the movie players.
#pragma once

#include <cstdint>

#include "ZeDodSource/ZdFile/OsFile.h"
#include "ZeDodSource/ZdFile/ZdFileTypes.h"
#include "platform/base/WinTypes.h"

namespace ZeDod {

// A new file in the temporary folder, opened for writing: the system's unique temporary name,
// followed by "." and the extension when one is given (the file of the unique name stays).
// The path (3072 bytes) goes to pathOut when given; null when any step fails.
HANDLE CreateTemporaryFile(char16_t* pathOut, const char16_t* extension);

}  // namespace ZeDod
