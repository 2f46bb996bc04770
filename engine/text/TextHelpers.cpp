#include "engine/text/TextHelpers.h"

#include "platform/base/Utf16.h"

namespace engine {

std::string ReplaceEvery(std::string text, const std::string& from, const std::string& to) {
  if (from.empty()) return text;
  std::size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

std::string FillPlaceholders(const std::string& format, const std::vector<std::string>& values) {
  std::string out;
  out.reserve(format.size() + 64);
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size()) {
      char kind = format[i + 1];
      if (kind == '%') {
        out.push_back('%');
        ++i;
        continue;
      }
      if ((kind == 'd' || kind == 's') && next < values.size()) {
        out += values[next++];
        ++i;
        continue;
      }
    }
    out.push_back(format[i]);
  }
  return out;
}

std::u16string ToWide(const std::string& utf8) { return ZdUtf8ToUtf16(utf8); }
std::string ToUtf8(const std::u16string& wide) { return ZdUtf16ToUtf8(wide); }

}  // namespace engine
