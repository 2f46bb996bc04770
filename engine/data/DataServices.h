// The services of the engine skeleton, the UI text tables and the file layer that the game
// data layer calls. Each is one replaceable function so the data layer can be tested alone and
// wired to the real services (ReportError, LookupUiText, CodePageToUtf8, GameRandom,
// RuntimeRandom, OpenReadFile ...) by the start-up once they exist.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/data/GameFileBytes.h"

struct DataServices {
  // ReportError: flush flag and the three texts (message, detail, processing point).
  std::function<void(bool flush, const std::string& message, const std::string& detail,
                     const std::string& point)>
      reportError;
  // ProcessingPointText: the running event and line, as detail of error reports.
  std::function<std::string()> processingPointText;
  // LookupUiText: a Japanese UI text (UTF-8 here) to the text of the current UI language.
  std::function<std::string(const std::string& japanese)> lookupUiText;
  // LookupUiTextW: the same through the table's wide lookup (the Game.dat and CommonEvent.dat
  // readers' message boxes, the path-length check).
  std::function<std::u16string(const std::string& japanese)> lookupUiTextW;
  // CodePageToUtf8 / CodedTextToUtf8: text in the code page named by a locale ("jpn_jpn.932").
  std::function<std::string(const std::string& text, const std::string& locale)> codePageToUtf8;
  std::function<std::string(const std::string& text, const std::string& locale)> codedTextToUtf8;
  // GameRandom (mode 0 next, 1 get seed, 2 set seed).
  std::function<std::int32_t(int mode, std::int32_t value)> gameRandom;
  // RuntimeRandom: the runtime's shared generator (seed, then draws of 0..32767).
  std::function<void(std::uint32_t seed)> runtimeRandomSeed;
  std::function<std::int32_t()> runtimeRandomDraw;
  // A message box without owner window and with an OK button.
  std::function<void(const std::string& caption, const std::string& text)> messageBox;
  // A line of the error log (Game_ErrorLog.txt): start-up reports come before any game runs,
  // when the game-side reporter writes nothing, and still belong in the log.
  std::function<void(const std::string& line)> appendErrorLog;
  // Whether reportError takes a report now: the game-side reporter drops what comes while no
  // game runs (the start-up, the end) or the game state is being replaced.
  std::function<bool()> reportsTaken;
  // The end of the program after a fatal data error (LibraryShutDown, then exit with the
  // code). Tests replace it; when it returns, the caller gives up its work and fails.
  std::function<void(int exitCode)> endProgram;
  // The whole file into out; false when it cannot be opened (or, in the player, when it passes
  // the cap on data files read whole, which is reported).
  std::function<bool(const std::string& path, std::vector<std::uint8_t>& out)> loadFile;
  // A game file's bytes read within a memory budget (ReadGameFileWithin, GameFileBytes.h); unset,
  // loadFile gives them.
  std::function<GameFileRead(const std::string& path, MemoryBudget& budget, GameFileBytes& out,
                             const GameFileReadOptions& options)>
      readFile;
  // The bytes of the texts held for saves (the save-state store's snapshots), which the
  // texts' budget counts with the running game's; null while no store exists. The snapshots
  // that only copy their files give their texts up before a store is refused (a later peek
  // reads the file again): false when none could.
  std::function<std::size_t()> savedTextBytes;
  std::function<bool()> releaseSavedTexts;
  // Renames a file; fails (false) when the new name exists already.
  std::function<bool(const std::string& from, const std::string& to)> renameFile;
  // Writes a text file whole (line ends CR LF); false when it cannot be opened.
  std::function<bool(const std::string& path, const std::string& text)> writeTextFile;
  // Test play (the tool started the player).
  std::function<bool()> isTestPlay;
  // The number of common events of the loaded common-event list.
  std::function<std::int32_t()> commonEventCount;
  // The debug window of test play: open flag, and a line appended to its text (UTF-8, the
  // window adds its line end and marks its text changed).
  std::function<bool()> debugWindowOpen;
  std::function<void(const std::string& line)> appendDebugLine;
  // The running map event (-1 none), common event (-1 none) and the interpreter's line.
  std::function<void(std::int32_t& mapEvent, std::int32_t& commonEvent, std::int32_t& line)>
      runningEvent;
  // UnescapeBackslashes: the internal code of a literal backslash back to "\".
  std::function<std::string(const std::string& text)> unescapeBackslashes;
  // ConvertOldEscapeCodes: the two-byte escape codes of old save texts to the three-byte form.
  std::function<std::string(const std::string& text)> convertOldEscapeCodes;
};

// The services in use. Defaults: errors and message boxes go to the standard error stream,
// texts are taken as UTF-8 already, the runtime generator is the library's shared one, files
// are read and renamed as plain files (ConnectDataFilesToLibrary, engine/data/LibraryFiles,
// puts the library's file handles, MoveFile and the text conversions in their place).
DataServices& GetDataServices();
// Puts every service back to its default.
void ResetDataServices();

// Short forms used throughout the data layer.
std::string UiText(const std::string& japanese);
// The wide lookup's text, as UTF-8 for the message boxes and error reports.
std::string UiTextW(const std::string& japanese);
void ReportDataError(const std::string& message, const std::string& detail,
                     const std::string& point);
std::string ProcessingPoint();
// A start-up data file that cannot be used: its message box (stderr when headless) and its
// lines in the error log - the text, then the file's name when the text does not hold it - and
// one more failed read, so the player ends with exit code 1.
void ReportDamagedStartUpFile(const std::string& caption, const std::string& text,
                              const std::string& file = std::string());

// printf-style formatting of UI texts (their %d / %s placeholders).
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
