// File-system and clipboard services of the engine: the executable's folder, the safety test
// for paths chosen by game data, folder creation below a base, folder moves, movie names,
// file times and the clipboard. Engine paths are UTF-8 with "/".
#pragma once

#include <cstdint>
#include <string>

namespace engine {

// The executable's folder with its trailing separator (the game folder).
std::u16string GetExeFolderW();
std::string GetExeFolder();
// The same folder as the player was told it, with the links on its way kept and its trailing
// separator: a game started through a link to its folder names its files by that link.
std::string GetExeFolderAsGiven();

// Kind 0 or 2: the text itself; kind 1: the executable's folder; else empty.
std::string GetFolderByKind(std::string text, int kind);

// True when a file command of game data may use the path: never outside the game folder.
bool IsSafeFilePath(std::string path, int strict);

// Creates the missing folders of a relative path below the base and returns its last
// component; empty for a drive path or a path that would leave the base.
std::string NormalizeGamePath(std::string path, std::string base);

// Moves every entry of the source folder into the target folder; 1 when all moved. Both must
// lie inside the game folder; links are never followed (see ZdMoveFolderInto) and each one
// left behind, like a refused source, is named in the log.
int MoveFolderContents(const char* source, const char* target);

bool IsMovieFileName(std::string name);

// Last-write time as a Windows file time (100 ns since 1601); 0 when it cannot be read.
std::uint64_t GetFileWriteTime(const std::u16string& path);

bool PutClipboardUtf8Text(const std::string& text);
std::u16string GetClipboardTextW();

// The hardware mixing buffers of the default sound device; -1 when the device cannot be
// asked, and 0 at once for every call after a failure or a count of 0. A count found once is
// answered again without asking the device.
int CountHardwareSoundBuffers();
// Lets the next call ask the device again (tests).
void ResetHardwareSoundBufferProbe();

}  // namespace engine
