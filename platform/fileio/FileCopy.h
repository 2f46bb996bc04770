// Folder creation and file copies with ANSI names (UTF-8 here), as the system command uses
// them.
#pragma once

#include "platform/base/WinTypes.h"

BOOL CreateDirectoryA(LPCSTR path, void* security);

// Copies the file's bytes into the destination's temporary (FileTemporaries.h) in its folder
// and renames it over the destination, so a copy that fails part-way leaves an existing
// destination as it was. failIfExists: an existing destination is an error (ERROR_FILE_EXISTS)
// and stays. The copy keeps the source's permission bits, not its owner or times. A request to
// quit (QuitRequest.h) stops it between two pieces of 64 KiB: ERROR_REQUEST_ABORTED, the
// temporary removed, the destination as it was.
BOOL CopyFileA(LPCSTR from, LPCSTR to, BOOL failIfExists);
