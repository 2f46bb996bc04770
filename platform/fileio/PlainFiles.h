// Plain file-system steps for the engine: whole files read and written as they are, folder
// listings, existence tests, folder creation and moves, and where a path really leads. Paths
// take '/' as separator and are used as given (no game-folder rule, no case folding): the
// callers judge them first. The folder move is the exception: it lands its files like the
// file stand-ins write them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Opens a regular file with open()'s flags: a pipe, socket or device in its place is not opened
// at all (or is closed again at once when it took the file's place meanwhile), so the open
// never waits for the other end of a pipe and no read waits for bytes that may never come.
// -1 with errno EISDIR for a folder, ENOENT for anything else that is not a regular file, else
// the open's own errno. The descriptor is blocking unless `flags` asked otherwise.
int ZdOpenRegularFile(const std::string& path, int flags);
// The whole file; false when it cannot be opened or is not a regular file.
bool ZdReadPlainFile(const std::string& path, std::string& bytes);
// Creates or empties the file, then writes the bytes; false when any step failed.
bool ZdWritePlainFile(const std::string& path, std::string_view bytes);
// Removes a file; false when nothing was removed.
bool ZdRemovePlainFile(const std::string& path);

bool ZdPathExists(const std::string& path);
bool ZdIsRegularFile(const std::string& path);
bool ZdIsFolder(const std::string& path);
// Creates one folder (its parent must exist); true when it exists afterwards as a folder.
bool ZdCreateFolder(const std::string& path);
bool ZdSetCurrentFolder(const std::string& path);
// The names of the regular files in the folder, in the order the file system gives them.
std::vector<std::string> ZdListFolderFiles(const std::string& folder);

// The absolute path with every link of its existing part followed and "." and ".." taken
// away; empty on failure.
std::string ZdWeaklyCanonicalPath(const std::string& path);
// Whether the path, with its links followed, is the root (an absolute canonical folder) or
// lies below it.
bool ZdPathWithinRoot(const std::string& path, const std::string& root);

// Moves every entry of source whose name does not start with '.' into target (created when
// missing), folders with their contents, files replacing those of the same name (names found
// in target as the file stand-ins find them, whatever their case). Links are never followed:
// the source folder, an entry of it or the place where an entry would land in target that is
// a link - or anything else that is neither a file nor a folder - stays as it is, its path
// goes to `refused` and the walk goes on. Each file lands through the replacing write of
// ZdWriteWholeFile (a new file renamed into place, never through a link, never outside the
// game folder). 1 when everything moved; 0 when something was refused or at the first
// failure, which ends the walk.
int ZdMoveFolderInto(const std::string& source, const std::string& target,
                     std::vector<std::string>& refused);

// The last write time of a regular file as a Windows file time (100 ns since 1601); 0 when
// the path is not a regular file.
std::uint64_t ZdFileWriteTime(const std::string& path);
