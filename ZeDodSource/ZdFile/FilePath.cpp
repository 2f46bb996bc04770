/*
 * Turns game paths into full paths and cuts paths into folder, name, stem and extension, all as
 * UTF-16 text. A path is first given a start (network, drive, root or current folder), then its
 * components are added or stepped back one at a time. Buffer sizes are in bytes, and a result too
 * long for its buffer is cut and still terminated.
 */
#include <cstring>
#include <string>

#include "ZeDodSource/ZdFile/ZdFile.h"

namespace ZeDod {

namespace {

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }
bool IsDrivePrefixChar(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
         (c >= 0xD800 && c < 0xE000);
}

std::size_t Length(const char16_t* text) { return std::char_traits<char16_t>::length(text); }

// Copies within a byte size, always terminated.
void CopyBounded(char16_t* out, std::size_t outBytes, const std::u16string& text) {
  if (outBytes < 2) return;
  // One unit is kept for the terminator: 10 bytes hold 4 units and the zero.
  const std::size_t room = outBytes / 2 - 1;
  const std::size_t n = text.size() < room ? text.size() : room;
  std::memcpy(out, text.data(), n * 2);
  out[n] = 0;
}

}  // namespace

// With the current folder "C:\a", the path "..\b" starts as "C:\a" with a floor of 2, steps back
// to "C:" and ends as "C:\b". A null path gives the current folder unchanged.
int MakeFullPath(const char16_t* path, char16_t* out, std::size_t outBytes, const char16_t* current) {
  if (out != nullptr && outBytes >= 2) out[0] = 0;  // a refused path leaves an empty result
  char16_t currentBuffer[1536];
  if (current == nullptr) {
    // The call's result is not checked, so the buffer starts empty and its last unit is zeroed
    // afterwards; reading it as a string then ends inside it.
    currentBuffer[0] = 0;
    LowLevelGetCurrentDirectory(currentBuffer, sizeof currentBuffer);
    currentBuffer[1535] = 0;
    current = currentBuffer;
  }
  if (path == nullptr) {
    CopyBounded(out, outBytes, current);
    return 0;
  }
  std::u16string result;
  std::size_t i = 0;
  const std::size_t n = Length(path);
  std::size_t floor = 0;  // the result never shrinks below its network or drive start
  if (n >= 2 && IsSeparator(path[0]) && path[0] == path[1]) {
    result = u"\\\\";
    i = 2;
    floor = 2;
  } else {
    std::size_t j = 0;
    while (j < n && IsDrivePrefixChar(path[j])) ++j;
    if (j < n && path[j] == u':') {
      result.assign(path, j + 1);
      i = j + 1;
      // The separator after the colon is optional: "C:x" and "C:\x" both become "C:\x", since the
      // loop below adds its own.
      if (i < n && IsSeparator(path[i])) ++i;
      floor = result.size();
    } else if (n >= 1 && IsSeparator(path[0])) {
      // The current folder's drive; a folder without one (this platform's file system)
      // gives the root of the file system instead.
      const std::size_t c = Length(current);
      if (c >= 2 && current[1] == u':') {
        result.assign(current, 2);
      } else {
        result = u"\\";
      }
      i = 1;
      floor = result.size();
    } else {
      result = current;
      while (!result.empty() && IsSeparator(result.back())) result.pop_back();
      const auto colon = result.find(u':');
      if (colon != std::u16string::npos) {
        floor = colon + 1;
      } else if (result.size() >= 2 && IsSeparator(result[0]) && result[0] == result[1]) {
        floor = 2;
      } else if (!result.empty() && IsSeparator(result[0])) {
        floor = 1;
      } else if (result.empty()) {
        result = u"\\";
        floor = 1;
      }
    }
  }
  while (i < n) {
    std::size_t j = i;
    while (j < n && !IsSeparator(path[j])) ++j;
    const std::u16string component(path + i, j - i);
    if (component.size() > 1535) return -1;  // beyond a component's limit: refused
    if (component.empty() || component == u".") {
      // skipped
    } else if (component == u"..") {
      // Step back to the previous separator; the drive or network start stays.
      while (result.size() > floor && !IsSeparator(result.back()) && result.back() != u':') result.pop_back();
      // At the floor nothing is removed, so ".." on "\" stays "\".
      if (result.size() > floor && IsSeparator(result.back())) result.pop_back();
    } else {
      if (!result.empty() && !IsSeparator(result.back())) result += u'\\';
      result += component;
    }
    i = j < n ? j + 1 : j;
  }
  CopyBounded(out, outBytes, result);
  return 0;
}

// Cuts at the last separator or colon, which goes to neither part: "C:\a\b.txt" gives "b.txt" and
// "C:\a". Without one, the whole text is the name and the folder is empty. Either output may be
// null.
int SplitFileName(const char16_t* path, char16_t* name, std::size_t nameBytes, char16_t* folder,
                  std::size_t folderBytes) {
  const std::size_t n = Length(path);
  std::size_t cut = std::u16string::npos;
  for (std::size_t i = 0; i < n; ++i) {
    if (IsSeparator(path[i]) || path[i] == u':') cut = i;
  }
  const std::u16string text(path, n);
  if (name) CopyBounded(name, nameBytes, cut == std::u16string::npos ? text : text.substr(cut + 1));
  if (folder) CopyBounded(folder, folderBytes, cut == std::u16string::npos ? std::u16string() : text.substr(0, cut));
  return 0;
}

int SplitFileExtension(const char16_t* path, char16_t* stem, char16_t* extension) {
  char16_t name[256];
  SplitFileName(path, name, sizeof name, nullptr, 0);
  const std::u16string text(name);
  // The last dot decides: "a.tar.gz" gives "a.tar" and "gz".
  const auto dot = text.rfind(u'.');
  std::u16string s = dot == std::u16string::npos ? text : text.substr(0, dot);
  std::u16string e = dot == std::u16string::npos ? std::u16string() : text.substr(dot + 1);
  // The caller passes no sizes, so both buffers need room for 127 units and the terminator, 256
  // bytes.
  if (s.size() > 127) s.resize(127);
  if (e.size() > 127) e.resize(127);
  if (stem) CopyBounded(stem, 1024, s);
  if (extension) CopyBounded(extension, 256, e);
  return 0;
}

}  // namespace ZeDod
