// The process's module path and command line. The player has no executable of its own in
// the game folder, so the module file name is GAMEFOLDER/Game.exe (the file need not exist)
// and everything "beside the executable" lands in the game folder.
#pragma once

#include <string>

#include "platform/base/WinTypes.h"

// Set once by main() before WinMain runs. folder is an absolute UTF-8 path.
void ZdSetModuleFolder(const std::string& folder);
// The folder set above (no trailing separator); the current folder when none was set.
std::string ZdModuleFolder();
// Whether a folder was set (the player always sets one: its game folder).
bool ZdModuleFolderIsSet();
// The same folder as the user named it: absolute, but with the links on its way kept (a game
// started through a link to its folder). Set by main() after the module folder, whose setting
// forgets it; the module folder when none was set.
void ZdSetGivenModuleFolder(const std::string& folder);
std::string ZdGivenModuleFolder();
void ZdSetCommandLine(const std::string& commandLine);

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);
LPWSTR GetCommandLineW();
LPSTR GetCommandLineA();
HMODULE GetModuleHandleW(LPCWSTR name);
HMODULE GetModuleHandleA(LPCSTR name);
