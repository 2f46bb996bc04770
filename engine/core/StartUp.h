// The program's start: command line, folders, the archive probe, Game.ini and Game.dat,
// screen size and frame rate, window and renderer settings, the library start, private fonts,
// databases and the game scene; then the outer loop of new games. And the orderly end.
#pragma once

#include <string>
#include <vector>

#include "platform/base/WinTypes.h"

namespace engine {

class GameScene;

// Runs the start-up and the game loops; -1 after a start-up error that did not end the
// process itself, 0 when the loops ended.
int StartUp(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand);

// Ends the program: pending writes, MIDI, downloads, archives and library resources released,
// Game.ini written with Start=0, private fonts removed, the library ended. Exits with exitCode:
// 0 for a normal end, 1 after a failed start; 1 as well once a data file could not be read.
[[noreturn]] void Shutdown(int exitCode = 0);

// Exit code of a start-up failure.
inline constexpr int kStartUpFailedExitCode = 1;

// The outer loop (one pass per new game) and the inner scene loop; returns when the game quits.
void RunGameLoops(GameScene& scene);

// The window caption: -1 the game's final title, 0 to 4 the loading gauge.
void ComposeWindowTitle(int state);

// Steps of the start-up, each on its own.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);
void ApplyCommandLineTokens(const std::vector<std::string>& tokens);
// Screen size, scale and colour bits from the basic data and the desktop depth.
void ComputeScreenSize(int desktopDepth);
// The archive version the data folder uses; -1 after a failure message (F3 to F8).
int ProbeGameData();

}  // namespace engine
