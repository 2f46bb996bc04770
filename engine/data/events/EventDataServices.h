// The services that the common-event, command, map and tileset readers take from the rest
// of the engine: whole-file loading, the data-file decoder, text conversion, variables,
// message boxes and the error reporter. The start-up wires them to the engine's own
// functions; until a service is wired its default does the plainest harmless thing
// (texts pass through, variables read 0, notices are only counted), so the readers can be
// used and tested on their own.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Buttons of a notice box, as the readers ask for them.
enum class NoticeButtons { Ok, OkCancel };

struct EventDataServices {
  // Steps 1 to 3 of the data-file loading sequence: the path-length test, then the whole
  // file into bytes. False when the file cannot be opened.
  std::function<bool(const std::string& path, std::vector<std::uint8_t>& bytes)> loadDataFile;
  // Scramble kind 1 over [start, end) with the given seeds (restore), or, with
  // seedCount 0, the checksum test of [start, end) against checksumByte. Returns false only
  // when the bytes cannot be used (a failed checksum test ends the program when wired).
  std::function<bool(std::vector<std::uint8_t>& bytes, std::int32_t start, std::int32_t end,
                     std::int32_t seedCount, const std::uint8_t* seeds, std::uint8_t checksumByte,
                     const std::string& path)>
      decodeDataFile;
  // Code-page text of the game's language into UTF-8.
  std::function<std::string(std::string_view text)> codePageToUtf8;
  // The Japanese UI text in the current UI language.
  std::function<std::string(std::string_view japanese)> lookupUiText;
  // Number read of a variable ID.
  std::function<std::int32_t(std::int32_t id)> getVariable;
  // A message box without owner window.
  std::function<void(const std::string& text, const std::string& caption, NoticeButtons buttons,
                     bool systemModal)>
      messageBox;
  // The game-side error reporter (flush flag, message, detail, processing point).
  std::function<void(bool flush, const std::string& message, const std::string& detail,
                     const std::string& point)>
      reportError;
  std::function<std::string()> processingPointText;
  // True in test play (the author's run from the tool).
  std::function<bool()> isTestPlay;
  // The data path: the game folder followed by the data folder ("Data/" by default).
  std::function<std::string()> dataPath;
};

// The services in use; the start-up (or a test) replaces members it provides.
EventDataServices& GetEventDataServices();
// Back to the unwired defaults (tests use this between cases).
void ResetEventDataServices();

// Convenience calls through the services.
std::string EventDataUiText(std::string_view japanese);
void EventDataMessageBox(std::string_view japaneseText, std::string_view japaneseCaption,
                         NoticeButtons buttons, bool systemModal = false);
void EventDataReportError(const std::string& message, const std::string& detail);

// printf-style formatting of one UI text with its arguments.
std::string FormatUiText(const std::string& format, const std::string& argument);
std::string FormatUiText(const std::string& format, std::int32_t argument);
