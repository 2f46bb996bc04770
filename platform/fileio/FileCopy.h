// Folder creation and file copies with ANSI names (UTF-8 here), as the system command uses
// them.
#pragma once

#include "platform/base/WinTypes.h"

BOOL CreateDirectoryA(LPCSTR path, void* security);

// Copies the file's bytes into a new temporary file in the destination's folder and renames
// it over the destination, so a copy that fails part-way leaves an existing destination as it
// was. failIfExists: an existing destination is an error (ERROR_FILE_EXISTS) and stays.
// The copy keeps the source's permission bits, not its owner or times.
BOOL CopyFileA(LPCSTR from, LPCSTR to, BOOL failIfExists);
