// The names a request's URL and target give: the file name, its acceptance, refused
// extensions and the URL as reports show it.
#include <algorithm>
#include <cctype>

#include "engine/core/download/DownloadJob.h"

namespace engine {
namespace {

std::string LowerAscii(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Where the authority (user, host, port) of a URL starts and ends; npos when it has none.
std::pair<std::size_t, std::size_t> AuthorityOf(const std::string& url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string::npos) return {std::string::npos, std::string::npos};
  const std::size_t begin = scheme + 3;
  std::size_t end = url.find_first_of("/?#", begin);
  if (end == std::string::npos) end = url.size();
  return {begin, end};
}

}  // namespace

std::string DownloadFileNameOfUrl(const std::string& url) {
  const std::string base = url.substr(0, url.find('?'));
  const std::size_t slash = base.size() > 1 ? base.rfind('/') : std::string::npos;
  if (slash == std::string::npos || slash == 0) return std::string();
  if (slash + 1 == base.size()) return "index.htm";
  std::string name = base.substr(slash + 1);
  // A URL without a path: the name is its host, without the user and the port.
  const auto [begin, end] = AuthorityOf(base);
  if (begin != std::string::npos && slash + 1 == begin && end == base.size()) {
    if (const std::size_t at = name.rfind('@'); at != std::string::npos) name = name.substr(at + 1);
    if (!name.empty() && name.front() != '[') name = name.substr(0, name.find(':'));
  }
  return name;
}

bool IsAcceptableDownloadName(const std::string& name) {
  if (name.empty() || name == "." || name.size() > kDownloadFileNameLimit) return false;
  if (name.find("..") != std::string::npos) return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return c == '/' || c == '\\' || c == ':' || u < 0x20 || u == 0x7F;
  });
}

bool HasRefusedDownloadExtension(const std::string& path) {
  std::string name = path.substr(std::min(path.size(), path.find_last_of("/\\") + 1));
  // Windows drops trailing dots and blanks of a name, so "x.exe." is "x.exe" there.
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  name = LowerAscii(name);
  for (const char* extension : {".exe", ".dll", ".so", ".sh", ".common"}) {
    const std::string e = extension;
    if (name.size() >= e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0) return true;
  }
  // Versioned libraries ("libx.so.1").
  return name.find(".so.") != std::string::npos;
}

std::string UrlForReport(const std::string& url) {
  std::string shown = url.substr(0, url.find_first_of("?#"));
  const auto [begin, end] = AuthorityOf(shown);
  if (begin != std::string::npos) {
    const std::size_t at = shown.rfind('@', end - 1);
    if (at != std::string::npos && at >= begin && at < end) shown.erase(begin, at + 1 - begin);
  }
  return shown.substr(0, 240);
}

}  // namespace engine
