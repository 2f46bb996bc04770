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

}  // namespace engine
