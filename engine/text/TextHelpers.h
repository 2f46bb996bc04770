// Small text helpers of the skeleton itself.
#pragma once

#include <string>
#include <vector>

namespace engine {

// Replaces every occurrence of from by to, left to right, in the whole text.
std::string ReplaceEvery(std::string text, const std::string& from, const std::string& to);

// Fills the "%d" and "%s" markers of a looked-up format, in order, with the given texts. The
// format never reaches a printf-style function, so a text table entry cannot misread
// arguments; markers beyond the values given stay as they are, "%%" becomes "%".
std::string FillPlaceholders(const std::string& format, const std::vector<std::string>& values);

std::u16string ToWide(const std::string& utf8);
std::string ToUtf8(const std::u16string& wide);

// The most of a text that a report, the error log and the debug text quote: a longer text is
// cut to its whole characters within this many UTF-8 bytes and followed by its length (in the
// UI language, "... (%d bytes in all)"). A text within the limit and a little room for that
// mark stays whole, so a quoted text is never cut twice.
inline constexpr std::size_t kQuotedTextBytes = 4096;
inline constexpr std::size_t kQuotedMarkRoom = 64;
std::string QuotedText(const std::string& text);
// The same for a UTF-16 text, measured in the UTF-8 bytes it would take.
std::u16string QuotedText(const std::u16string& text);

}  // namespace engine
