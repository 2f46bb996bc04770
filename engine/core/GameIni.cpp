#include "engine/core/GameIni.h"

#include <cctype>
#include <cstdio>
#include <exception>

#include "engine/core/EngineServices.h"
#include "engine/core/Paths.h"
#include "engine/text/TextHelpers.h"
#include "platform/base/LastError.h"
#include "platform/fileio/PathResolve.h"
#include "platform/fileio/PlainFiles.h"
#include "platform/fileio/WholeFile.h"

namespace engine {
namespace {

// The template as the UI text table knows it; lines end in LF, the first in CR LF, and the
// file is written the way a Windows text stream writes it (every LF as CR LF).
const char kTemplate[] =
    "[DEFAULT]\r\n"
    "Start=%d\n"
    "SoftModeFlag=%d\n"
    "WindowModeFlag=%d\n"
    "SEandBGM=%d  # 0:SE･BGMなし 1:SEのみ 2:BGMのみ 3:SE+BGMあり\n"
    "FrameSkip=%d\n"
    "Proxy=%s\n"
    "ProxyPort=%s\n"
    "ScreenShotFlag=%d\n"
    "F12_Reset=%d\n"
    "Display_Number=%d\n"
    "Old_DirectX_Use=%d\n"
    "ClipBoard_Use=%d\n"
    "MainText_to_ClipBoard=%d\n"
    "SelectedText_to_ClipBoard_F2=%d\n";

// Decimal conversion as the C library does it: leading blanks, an optional sign, digits up
// to the first non-digit; 0 when there are none.
int ToInt(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > 0x7FFFFFFFLL) value = 0x7FFFFFFFLL + (negative ? 1 : 0);
  }
  return static_cast<int>(negative ? -value : value);
}

// The value after "key=": count characters (npos: all that follow), or -1 when missing.
bool FindValue(const std::string& text, const char* key, std::size_t count, std::string& value) {
  std::string needle = std::string(key) + "=";
  std::size_t at = text.find(needle);
  if (at == std::string::npos) return false;
  value = text.substr(at + needle.size(), count);
  return true;
}

void ReadInt(const std::string& text, const char* key, std::size_t count, int fallback, int& out) {
  std::string value;
  out = FindValue(text, key, count, value) ? ToInt(value) : fallback;
}

// A text value runs to the end of its line; a CR before the LF is not part of it.
void ReadText(const std::string& text, const char* key, std::string& out) {
  std::string value;
  if (!FindValue(text, key, std::string::npos, value)) {
    out.clear();
    return;
  }
  std::size_t end = value.find('\n');
  if (end != std::string::npos) value.resize(end);
  if (!value.empty() && value.back() == '\r') value.pop_back();
  if (value.size() > kGameIniTextValueLimit) value.resize(kGameIniTextValueLimit);
  out = value;
}

// A text value written into one line: no line breaks, bounded.
std::string OneLine(const std::string& value) {
  std::string out;
  for (char c : value) {
    if (c == '\r' || c == '\n') continue;
    if (out.size() == kGameIniTextValueLimit) break;
    out.push_back(c);
  }
  return out;
}

// Windows text-mode output: every LF reaches the file as CR LF.
std::string ToTextMode(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 32);
  for (char c : text) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

}  // namespace

GameIniSettings& GameIni() {
  static GameIniSettings settings;
  return settings;
}

std::string GameIniPath() { return GetExeFolder() + "Game.ini"; }

void ParseGameIniText(const std::string& fileText, int* start, int* softMode, int* windowMode,
                      int* seAndBgm, int* frameSkip) {
  const std::string text = fileText.substr(0, fileText.find('\0'));
  GameIniSettings& s = GameIni();
  if (start != nullptr) {
    ReadInt(text, "Start", std::string::npos, 0, s.Start);
    *start = s.Start;
  }
  if (softMode != nullptr) {
    ReadInt(text, "SoftModeFlag", 1, 0, s.SoftModeFlag);
    *softMode = s.SoftModeFlag;
  }
  if (windowMode != nullptr) {
    ReadInt(text, "WindowModeFlag", 2, 1, s.WindowModeFlag);
    ReadInt(text, "SEandBGM", 1, 3, s.SEandBGM);
    *windowMode = s.WindowModeFlag;
    if (seAndBgm != nullptr) *seAndBgm = s.SEandBGM;
  }
  if (frameSkip != nullptr) {
    ReadInt(text, "FrameSkip", 1, 0, s.FrameSkip);
    *frameSkip = s.FrameSkip;
  }
  ReadText(text, "Proxy", s.Proxy);
  ReadText(text, "ProxyPort", s.ProxyPort);
  ReadInt(text, "ScreenShotFlag", 1, 1, s.ScreenShotFlag);
  ReadInt(text, "F12_Reset", 1, 1, s.F12_Reset);
  ReadInt(text, "Display_Number", 1, 0, s.Display_Number);
  ReadInt(text, "Old_DirectX_Use", 1, 0, s.Old_DirectX_Use);
  ReadInt(text, "ClipBoard_Use", 1, 1, s.ClipBoard_Use);
  ReadInt(text, "MainText_to_ClipBoard", 1, 0, s.MainText_to_ClipBoard);
  ReadInt(text, "SelectedText_to_ClipBoard_F2", 1, 0, s.SelectedText_to_ClipBoard_F2);
  ReadInt(text, "DebugWindow_Width", std::string::npos, -1, s.DebugWindow_Width);
  ReadInt(text, "DebugWindow_Height", std::string::npos, -1, s.DebugWindow_Height);
}

bool GameIniTextPicksSoftwarePath(const std::string& fileText) {
  int softMode = 0;
  ReadInt(fileText.substr(0, fileText.find('\0')), "SoftModeFlag", 1, 0, softMode);
  return softMode == 1;
}

std::string ReadGameIniBytes(const std::string& path,
                             const std::function<bool(const std::string&, std::string&)>& read) {
  // Only a regular file is read: a folder of that name opens on this system but fails at its
  // first read. A read that fails all the same (an I/O error) gives no text either.
  if (!ZdIsRegularFile(ZdResolvePathUtf8(path))) return std::string();
  std::string bytes;
  try {
    if (!read(path, bytes)) bytes.clear();
  } catch (const std::exception&) {
    bytes.clear();
  }
  return bytes;
}

int ReadGameIni(int* start, int* softMode, int* windowMode, int* seAndBgm, int* frameSkip) {
  const std::string path = GameIniPath();
  Services().GameData().CheckPathLength(path);
  const std::string text = ReadGameIniBytes(path, [](const std::string& p, std::string& bytes) {
    return Services().Archives().ReadWholeFile(p, bytes);
  });
  ParseGameIniText(text, start, softMode, windowMode, seAndBgm, frameSkip);
  return 1;
}

std::string FormatGameIni(int start, int frameSkip) {
  const GameIniSettings& s = GameIni();
  std::string text = FillPlaceholders(
      Services().Window().LookupUiText(kTemplate),
      {std::to_string(start), std::to_string(s.SoftModeFlag), std::to_string(s.WindowModeFlag),
       std::to_string(s.SEandBGM), std::to_string(frameSkip), OneLine(s.Proxy),
       OneLine(s.ProxyPort), std::to_string(s.ScreenShotFlag), std::to_string(s.F12_Reset),
       std::to_string(s.Display_Number), std::to_string(s.Old_DirectX_Use),
       std::to_string(s.ClipBoard_Use), std::to_string(s.MainText_to_ClipBoard),
       std::to_string(s.SelectedText_to_ClipBoard_F2)});
  if (s.DebugWindow_Width != -1 && s.DebugWindow_Height != -1) {
    text += "DebugWindow_Width=" + std::to_string(s.DebugWindow_Width) + "\r\nDebugWindow_Height=" +
            std::to_string(s.DebugWindow_Height) + "\r\n";
  }
  return ToTextMode(text);
}

std::mutex& GameIniWriteLock() {
  static std::mutex* lock = new std::mutex;  // the quit watch may write during the exit
  return *lock;
}

bool WriteGameIni(int start, int frameSkip) {
  const std::string bytes = FormatGameIni(start, frameSkip);
  bool written = false;
  {
    std::lock_guard lock(GameIniWriteLock());
    written = ZdWriteWholeFile(GameIniPath(), bytes) == ERROR_SUCCESS;
  }
  if (!written) {
    Services().Window().ShowMessageBox(
        Services().Window().LookupUiText("Game.iniに書き込めませんでした。\r\nアクセス権限などをご確認下さい。"),
        Services().Window().LookupUiText("書き込みエラー"), kMessageBoxOk, false);
    return false;
  }
  return true;
}

}  // namespace engine
