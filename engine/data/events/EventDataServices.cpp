/*
 * Holds one process-wide table of replaceable functions through which the event readers reach the
 * engine. The table starts with stand-alone defaults, and callers replace members through the
 * reference they get. The free functions look up the current member at each call, so a replacement
 * takes effect at once.
 */
#include "engine/data/events/EventDataServices.h"

#include <fstream>
#include <iterator>

namespace {

EventDataServices MakeDefaults() {
  EventDataServices s;
  // Plain files only: the archive layer is reached once the start-up wires its loader.
  s.loadDataFile = [](const std::string& path, std::vector<std::uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    // A failed open leaves bytes as they were; a successful one replaces their whole content.
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
  };
  // Without the decoder a scrambled body cannot be restored; the checksum test is the plain
  // byte sum.
  s.decodeDataFile = [](std::vector<std::uint8_t>& bytes, std::int32_t start, std::int32_t end,
                        std::int32_t seedCount, const std::uint8_t*, std::uint8_t checksumByte,
                        const std::string&) {
    if (seedCount > 0) return false;
    // This test must precede the sum, which indexes bytes without a check of its own. An empty
    // range passes and sums to 0.
    if (start < 0 || end < start || static_cast<std::size_t>(end) > bytes.size()) return false;
    std::uint8_t sum = 0;
    // The sum wraps at 256: bytes 200 and 100 give 44.
    for (std::int32_t i = start; i < end; ++i) sum = static_cast<std::uint8_t>(sum + bytes[i]);
    return sum == checksumByte;
  };
  s.codePageToUtf8 = [](std::string_view text) { return std::string(text); };
  s.lookupUiText = [](std::string_view japanese) { return std::string(japanese); };
  // IDs below 1000000, negative ones included, come back as their own value, so 42 reads as 42
  // while 1600005 reads as 0.
  s.getVariable = [](std::int32_t id) { return id < 1000000 ? id : 0; };
  s.messageBox = [](const std::string&, const std::string&, NoticeButtons, bool) {};
  s.reportError = [](bool, const std::string&, const std::string&, const std::string&) {};
  s.processingPointText = [] { return std::string(); };
  s.isTestPlay = [] { return false; };
  s.dataPath = [] { return std::string("Data/"); };
  return s;
}

EventDataServices& Services() {
  static EventDataServices services = MakeDefaults();
  return services;
}

// The marker must be two characters long, since the tail resumes at at + 2: "%d" in "ID %d lost"
// with "7" gives "ID 7 lost". Without a marker the format returns unchanged.
std::string Substitute(const std::string& format, const char* marker, const std::string& value) {
  const std::size_t at = format.find(marker);
  if (at == std::string::npos) return format;
  return format.substr(0, at) + value + format.substr(at + 2);
}

}  // namespace

EventDataServices& GetEventDataServices() { return Services(); }

// Assigns into the same object, so references handed out earlier stay valid, but every wired
// function is dropped.
void ResetEventDataServices() { Services() = MakeDefaults(); }

std::string EventDataUiText(std::string_view japanese) {
  return Services().lookupUiText(japanese);
}

void EventDataMessageBox(std::string_view japaneseText, std::string_view japaneseCaption,
                         NoticeButtons buttons, bool systemModal) {
  // An empty caption skips the lookup and stays empty.
  Services().messageBox(EventDataUiText(japaneseText),
                        japaneseCaption.empty() ? std::string() : EventDataUiText(japaneseCaption),
                        buttons, systemModal);
}

void EventDataReportError(const std::string& message, const std::string& detail) {
  Services().reportError(true, message, detail, Services().processingPointText());
}

// Only the first marker is replaced, and the argument is never read as a format, so a text
// from the data cannot steer the formatting.
std::string FormatUiText(const std::string& format, const std::string& argument) {
  return Substitute(format, "%s", argument);
}

std::string FormatUiText(const std::string& format, std::int32_t argument) {
  return Substitute(format, "%d", std::to_string(argument));
}
