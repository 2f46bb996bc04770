/*
 * Replaces each marker with the next value and copies other characters, so "%s: %d" with {"HP",
 * "5"} gives "HP: 5".
 */
#include "engine/screen/ScreenText.h"

namespace engine {

std::string FillFormat(const std::string& format, const std::vector<std::string>& values) {
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() && (format[i + 1] == 's' || format[i + 1] == 'd')) {
      if (next < values.size()) out += values[next];
      // Counts even when no value is left, so surplus markers vanish from the result.
      ++next;
      ++i;
      continue;
    }
    out.push_back(format[i]);
  }
  return out;
}

}  // namespace engine
