// Small text helpers of the screen: the printf-like fill of the UI texts' "%s" and "%d".
#pragma once

#include <string>
#include <vector>

namespace engine {

// Each "%s" or "%d" of the format takes the next value in order; a format with more
// markers than values leaves the rest empty.
std::string FillFormat(const std::string& format, const std::vector<std::string>& values);

}  // namespace engine
