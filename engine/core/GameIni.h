// Game.ini beside the executable: the player's settings of one installation. It is read by
// searching the text for each key followed by "=", and rewritten whole from a template.
#pragma once

#include <functional>
#include <mutex>
#include <string>

namespace engine {

struct GameIniSettings {
  int Start = 0;
  int SoftModeFlag = 0;
  int WindowModeFlag = 1;
  int SEandBGM = 3;
  int FrameSkip = 0;
  std::string Proxy;
  std::string ProxyPort;
  int ScreenShotFlag = 1;
  int F12_Reset = 1;
  int Display_Number = 0;
  int Old_DirectX_Use = 0;
  int ClipBoard_Use = 1;
  int MainText_to_ClipBoard = 0;
  int SelectedText_to_ClipBoard_F2 = 0;
  int DebugWindow_Width = -1;
  int DebugWindow_Height = -1;

  bool operator==(const GameIniSettings&) const = default;
};

// The process-wide settings.
GameIniSettings& GameIni();

// Longest Proxy or ProxyPort value kept; longer values are cut.
inline constexpr std::size_t kGameIniTextValueLimit = 1024;

// Reads Game.ini into the settings; each pointer given also receives its value, a null
// pointer leaves that key alone (WindowModeFlag and SEandBGM go with the window-mode pointer).
// A missing file gives every key its default. Returns 1.
int ReadGameIni(int* start, int* softMode, int* windowMode, int* seAndBgm, int* frameSkip);
// The bytes of Game.ini at the path, read by `read` (the path, the bytes; false on failure):
// empty for anything but a regular file that reads whole (missing, a folder, an I/O error),
// which is no error: every key then takes its default.
std::string ReadGameIniBytes(const std::string& path,
                             const std::function<bool(const std::string&, std::string&)>& read);
// The same over a text already in memory (the file's bytes up to the first zero byte).
void ParseGameIniText(const std::string& text, int* start, int* softMode, int* windowMode,
                      int* seAndBgm, int* frameSkip);

// Whether Game.ini's text picks the software path (SoftModeFlag=1), read as the start reads
// it; the settings are left alone.
bool GameIniTextPicksSoftwarePath(const std::string& text);

// The file's bytes for the current settings with these Start and FrameSkip values.
std::string FormatGameIni(int start, int frameSkip);
// Rewrites Game.ini; false (after a message box) when it cannot be written. The old file is
// replaced only once the new one is complete.
bool WriteGameIni(int start, int frameSkip);
// Held around every write of Game.ini: the quit watch writes it from its own thread (the
// bytes FormatGameIni gave the main thread), and two writers of one file would meet.
std::mutex& GameIniWriteLock();

std::string GameIniPath();

}  // namespace engine
