/*
 * Holds the one table of replaceable functions through which the data layer reaches files, texts,
 * random numbers and error output, filled with defaults that need no running game. The table is
 * built on first use and handed out by reference, so a member replaced there takes effect for
 * later calls. The short forms forward to the current members, while the start-up report combines
 * two of them and also raises the shared count of failed reads. The formatter uses no service.
 */
#include "engine/data/DataServices.h"

#include <cstdarg>
#include <cstdio>

#include "ZeDodSource/ZdArchive/RuntimeRandom/RuntimeRandom.h"
#include "engine/data/DataFileCursor.h"
#include "platform/base/Utf16.h"
#include "platform/fileio/FileIo.h"
#include "platform/fileio/PlainFiles.h"

namespace {

// Park-Miller minimal standard, redrawn above 2,000,000,000, as the game's generator.
std::int32_t DefaultGameRandom(int mode, std::int32_t value) {
  // The seed outlives ResetDataServices: a reset puts this function back in place but lets the
  // sequence go on where it stands.
  static std::int64_t seed = 1;
  if (mode == 1) return static_cast<std::int32_t>(seed);
  if (mode == 2) {
    // A zero seed would stay zero under the multiplication below, so zero and negative values
    // become 1.
    seed = value <= 0 ? 1 : value;
    return static_cast<std::int32_t>(seed);
  }
  do {
    // The 64-bit product of a 31-bit seed and 16807 cannot overflow. Seed 1 gives 16807, then
    // 282475249; a rejected value is itself the seed of the redraw.
    seed = (seed * 16807) % 2147483647;
  } while (seed > 2000000000);
  return static_cast<std::int32_t>(seed);
}

DataServices MakeDefaults() {
  // readFile, savedTextBytes and releaseSavedTexts get no default, so test them before a call: an
  // empty std::function throws.
  DataServices s;
  s.reportError = [](bool, const std::string& message, const std::string& detail,
                     const std::string& point) {
    std::fprintf(stderr, "%s\n%s\n%s\n--------------------\n", message.c_str(), detail.c_str(),
                 point.c_str());
  };
  s.processingPointText = [] { return std::string(); };
  s.lookupUiText = [](const std::string& text) { return text; };
  s.lookupUiTextW = [](const std::string& text) { return ZdUtf8ToUtf16(text); };
  s.codePageToUtf8 = [](const std::string& text, const std::string&) { return text; };
  s.codedTextToUtf8 = [](const std::string& text, const std::string&) { return text; };
  s.gameRandom = DefaultGameRandom;
  // The runtime's shared generator: the decoder's passes leave it where they end.
  s.runtimeRandomSeed = [](std::uint32_t seed) { ZeDod::RuntimeRandomSeed(seed); };
  s.runtimeRandomDraw = [] { return static_cast<std::int32_t>(ZeDod::RuntimeRandom()); };
  s.messageBox = [](const std::string& caption, const std::string& text) {
    std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
  };
  s.appendErrorLog = [](const std::string&) {};
  s.reportsTaken = [] { return true; };
  s.endProgram = [](int code) {
    // _Exit runs no exit handlers or static destructors and need not write out buffered output, so
    // the streams are flushed first.
    std::fflush(nullptr);
    std::_Exit(code);
  };
  s.loadFile = [](const std::string& path, std::vector<std::uint8_t>& out) {
    std::string bytes;
    // On failure out keeps what it held before.
    if (!ZdReadPlainFile(path, bytes)) return false;
    out.assign(bytes.begin(), bytes.end());
    return true;
  };
  s.renameFile = [](const std::string& from, const std::string& to) {
    // The move never replaces an existing file: the name is tested and taken in one step.
    return MoveFileW(ZdUtf8ToUtf16(from).c_str(), ZdUtf8ToUtf16(to).c_str()) != 0;
  };
  s.writeTextFile = [](const std::string& path, const std::string& text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
      // An LF that already follows a CR gets no second one: "a\nb\r\n" becomes "a\r\nb\r\n".
      if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) bytes.push_back('\r');
      bytes.push_back(text[i]);
    }
    return ZdWritePlainFile(path, bytes);
  };
  s.isTestPlay = [] { return false; };
  s.convertOldEscapeCodes = [](const std::string& text) { return text; };
  s.commonEventCount = [] { return std::int32_t{0}; };
  s.debugWindowOpen = [] { return false; };
  s.appendDebugLine = [](const std::string&) {};
  s.runningEvent = [](std::int32_t& mapEvent, std::int32_t& commonEvent, std::int32_t& line) {
    mapEvent = -1;
    commonEvent = -1;
    line = 0;
  };
  s.unescapeBackslashes = [](const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      // The bytes 1, 2, 1 stand for one backslash. A code cut off at the end of the text fails the
      // length test and is copied unchanged.
      if (i + 2 < text.size() && text[i] == 1 && text[i + 1] == 2 && text[i + 2] == 1) {
        out.push_back('\\');
        i += 2;
      } else {
        out.push_back(text[i]);
      }
    }
    return out;
  };
  return s;
}

DataServices& Services() {
  static DataServices services = MakeDefaults();
  return services;
}

}  // namespace

DataServices& GetDataServices() { return Services(); }

void ResetDataServices() {
  // The table is assigned in place, so references from GetDataServices stay valid.
  Services() = MakeDefaults();
  FailedDataFileReads() = 0;
}

std::string UiText(const std::string& japanese) { return Services().lookupUiText(japanese); }

std::string UiTextW(const std::string& japanese) { return ZdUtf16ToUtf8(Services().lookupUiTextW(japanese)); }

void ReportDataError(const std::string& message, const std::string& detail,
                     const std::string& point) {
  Services().reportError(true, message, detail, point);
}

std::string ProcessingPoint() { return Services().processingPointText(); }

void ReportDamagedStartUpFile(const std::string& caption, const std::string& text, const std::string& file) {
  DataServices& services = Services();
  // The log service gets its lines before the box opens, so they are passed on even if the program
  // is ended while the box waits.
  services.appendErrorLog(text);
  // Whoever reads the log learns which file it was, whatever the message says.
  if (!file.empty() && text.find(file) == std::string::npos) services.appendErrorLog(file);
  services.appendErrorLog("--------------------");
  services.messageBox(caption, text);
  ++FailedDataFileReads();
}

std::string FormatText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  // A formatting pass uses up its argument list, so the measuring pass runs on the copy and args
  // stays fresh for the writing pass.
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out;
  if (length > 0) {
    // The length leaves out the closing zero that vsnprintf writes: "42" needs 3 bytes and is then
    // cut back to 2. An error or an empty result skips this and returns an empty string.
    out.resize(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<std::size_t>(length));
  }
  va_end(args);
  return out;
}
