// Windows-style path names on the Linux file system. `\` and `/` both separate names; a
// relative path starts at the current folder; each existing name is found
// case-insensitively (ASCII letters and the full-width Latin letters fold) against the
// real folder, an exact match winning. Folder listings are cached and re-read when the
// folder's modification time changes. Names that do not exist keep the given spelling,
// so a file about to be created lands where it was named.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/WinTypes.h"

// The Linux path of a Windows-style UTF-16 path (empty for an empty path).
std::string ZdResolvePath(std::u16string_view path);
// The same for a UTF-8 path.
std::string ZdResolvePathUtf8(std::string_view path);

// Drops cached listings (after a change the stand-ins did not make themselves, the
// modification-time check usually suffices).
void ZdForgetFolderListings();

// Whether two names are equal under the case folding above.
bool ZdNamesEqualIgnoringCase(std::string_view a, std::string_view b);
// The name as that comparison sees it (its letters folded to one case).
std::string ZdFoldedName(std::string_view name);

// The Windows error code for an errno of a file call on `linuxPath` (ENOENT gives
// ERROR_PATH_NOT_FOUND when the parent folder is missing, else ERROR_FILE_NOT_FOUND).
DWORD ZdWindowsErrorFromErrno(int error, const std::string& linuxPath);
