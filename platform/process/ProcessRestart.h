// Starting the program again: the player keeps the arguments it was started with, and
// ShellExecuteA (platform/user32) of its own module path starts a new player with them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/base/WinTypes.h"

// Set once by main(): the arguments as the program received them (argv[0] first).
void ZdSetProgramArguments(int argc, char** argv);
std::vector<std::string> ZdProgramArguments();

// What starts the new program: the executable and its arguments (argv[0] first); true when
// it was started. The default spawns /proc/self/exe; tests put a recorder in its place
// (nullptr puts the default back).
using ZdRestartHook = std::function<bool(const std::string& executable, const std::vector<std::string>& args)>;
void ZdSetRestartHook(ZdRestartHook hook);

// Whether the path is the program's own module path (GetModuleFileNameA).
bool ZdIsOwnProgramPath(LPCSTR file);
// ShellExecuteA's answer for the program's own path: the new program gets the arguments the
// player was started with, never a text to be parsed by a shell, so ShellExecuteA's
// parameters text is not used. Only the open verb (or none) is served. A value above 32 on
// success, SE_ERR_FNF (2) for another verb, SE_ERR_ACCESSDENIED (5) when it cannot start.
HINSTANCE ZdStartOwnProgramAgain(LPCSTR verb);
