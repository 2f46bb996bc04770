// InternetCrackUrlA: scheme, user, password, host, port, path and query of an absolute URL.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/base/LastError.h"
#include "platform/wininet/WinInet.h"

namespace {

// Setting bit 0x20 folds upper case to lower, so 'H' (0x48) equals 'h' (0x68). One side must be
// letters only, as the schemes compared here are, because '[' and '{' would match too.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return (x | 0x20) == (y | 0x20);
         });
}

// Copies a part into the caller's buffer when the caller gave one; false when it does not fit.
bool PutPart(std::string_view part, LPSTR buffer, DWORD& length) {
  // A part not asked for counts as fitting, and its length stays as it was.
  if (buffer == nullptr || length == 0) return true;
  // The extra one is the terminator: an 11 character host needs a length of 12. On failure length
  // returns that full size, on success the size without the terminator.
  if (part.size() + 1 > length) {
    length = static_cast<DWORD>(part.size() + 1);
    return false;
  }
  // An empty view may hold a null pointer, which memcpy must not get even for zero bytes.
  if (!part.empty()) std::memcpy(buffer, part.data(), part.size());
  buffer[part.size()] = '\0';
  length = static_cast<DWORD>(part.size());
  return true;
}

BOOL Fail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

}  // namespace

// Works on views into url and writes to parts only after the whole URL has been checked, so an
// invalid URL leaves parts untouched.
BOOL InternetCrackUrlA(LPCSTR url, DWORD urlLength, DWORD flags, URL_COMPONENTSA* parts) {
  if (url == nullptr || parts == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  std::string_view text(url, urlLength != 0 ? urlLength : std::strlen(url));
  const std::size_t colon = text.find("://");
  if (colon == std::string_view::npos || colon == 0) return Fail(ERROR_INTERNET_INVALID_URL);
  const std::string_view scheme = text.substr(0, colon);
  std::string_view rest = text.substr(colon + 3);
  const std::size_t authorityEnd = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authorityEnd);
  std::string_view path = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
  if (const std::size_t hash = path.find('#'); hash != std::string_view::npos) path = path.substr(0, hash);

  std::string_view user, password;
  // The last '@' ends the credentials: u:p@x@host gives user u, password p@x and host "host".
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    std::string_view info = authority.substr(0, at);
    authority = authority.substr(at + 1);
    const std::size_t split = info.find(':');
    user = info.substr(0, split);
    if (split != std::string_view::npos) password = info.substr(split + 1);
  }
  std::string_view host = authority, portText;
  // Brackets shield the colons of an IPv6 address: [::1]:8080 gives host [::1], brackets kept, and
  // port 8080.
  if (!host.empty() && host.front() == '[') {
    const std::size_t close = host.find(']');
    if (close == std::string_view::npos) return Fail(ERROR_INTERNET_INVALID_URL);
    if (close + 1 < host.size()) {
      if (host[close + 1] != ':') return Fail(ERROR_INTERNET_INVALID_URL);
      portText = host.substr(close + 2);
    }
    host = host.substr(0, close + 1);
  } else if (const std::size_t split = host.rfind(':'); split != std::string_view::npos) {
    portText = host.substr(split + 1);
    host = host.substr(0, split);
  }
  if (host.empty()) return Fail(ERROR_INTERNET_INVALID_URL);
  for (char c : host) {
    if (static_cast<unsigned char>(c) <= ' ' || c == '\\') return Fail(ERROR_INTERNET_INVALID_URL);
  }

  INTERNET_SCHEME number = INTERNET_SCHEME_UNKNOWN;
  INTERNET_PORT port = 0;
  if (EqualsNoCase(scheme, "http")) {
    number = INTERNET_SCHEME_HTTP;
    port = INTERNET_DEFAULT_HTTP_PORT;
  } else if (EqualsNoCase(scheme, "https")) {
    number = INTERNET_SCHEME_HTTPS;
    port = INTERNET_DEFAULT_HTTPS_PORT;
  }
  // An empty port, as in "host:", keeps the scheme's default; an unknown scheme without a port
  // leaves 0.
  if (!portText.empty()) {
    unsigned value = 0;
    for (char c : portText) {
      // Checking before each multiplication keeps value at 655359 or less, so a long run of digits
      // cannot overflow; the last digit is checked after the loop.
      if (c < '0' || c > '9' || value > 65535) return Fail(ERROR_INTERNET_INVALID_URL);
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) return Fail(ERROR_INTERNET_INVALID_URL);
    port = static_cast<INTERNET_PORT>(value);
  }

  std::string_view extra;
  if (parts->lpszExtraInfo != nullptr && parts->dwExtraInfoLength != 0) {
    if (const std::size_t query = path.find('?'); query != std::string_view::npos) {
      extra = path.substr(query);
      path = path.substr(0, query);
    }
  }
  parts->nScheme = number;
  parts->nPort = port;
  // Stops at the first part that does not fit: earlier parts are filled, later ones untouched, and
  // the scheme number and port are already set.
  const bool fits = PutPart(scheme, parts->lpszScheme, parts->dwSchemeLength) &&
                    PutPart(host, parts->lpszHostName, parts->dwHostNameLength) &&
                    PutPart(user, parts->lpszUserName, parts->dwUserNameLength) &&
                    PutPart(password, parts->lpszPassword, parts->dwPasswordLength) &&
                    PutPart(path, parts->lpszUrlPath, parts->dwUrlPathLength) &&
                    PutPart(extra, parts->lpszExtraInfo, parts->dwExtraInfoLength);
  if (!fits) return Fail(ERROR_INSUFFICIENT_BUFFER);
  return TRUE;
}
