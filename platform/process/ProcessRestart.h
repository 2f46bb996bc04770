// Starting the program again: the player keeps the arguments it was started with, and
// ShellExecuteA of its own module path starts a new player with them. Nothing else is opened
// through ShellExecuteA here (documents have their own opener).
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

// file must be the program's own module path (GetModuleFileNameA); the new program gets the
// arguments the player was started with, never a text to be parsed by a shell, so the
// parameters text is not used. Only the open verb (or none) is served. A value above 32 on
// success, SE_ERR_FNF (2) for any other file, SE_ERR_ACCESSDENIED (5) when it cannot start.
HINSTANCE ShellExecuteA(HWND window, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR folder, INT show);
