#include <cstring>
#include <vector>

#include "ZeDodSource/ZdArchive/ArchiveInternal.h"
#include "ZeDodSource/ZdFile/ZdFile.h"

namespace ZeDod {

namespace {

// The characters of a zero-terminated text in an archive code page, as values.
std::vector<std::uint32_t> Characters(int codePage, const std::uint8_t* text, std::size_t bytes) {
  std::vector<std::uint32_t> out;
  std::size_t i = 0;
  const int unit = ArchiveCodePageUnitSize(codePage);
  while (i + unit <= bytes) {
    const std::size_t n = ArchiveCharBytes(codePage, text + i, bytes - i);
    std::uint32_t v = ArchiveUnitValue(codePage, text + i);
    if (v == 0) break;
    if (n == 2 && unit == 1) v = std::uint32_t(text[i]) << 8 | text[i + 1];
    out.push_back(v);
    i += n;
  }
  return out;
}

int MatchCharacters(const std::vector<std::uint32_t>& name, const std::vector<std::uint32_t>& pattern) {
  std::size_t n = 0;
  std::size_t p = 0;
  for (;;) {
    if (n == name.size()) {
      while (p < pattern.size() && pattern[p] == '*') ++p;
      return p == pattern.size() ? 0 : -1;
    }
    if (p == pattern.size()) return -1;
    if (pattern[p] == '*') {
      while (p < pattern.size() && pattern[p] == '*') ++p;
      if (p == pattern.size()) return 0;
      const std::uint32_t e = pattern[p];
      while (n < name.size() && name[n] != e) ++n;
      if (n == name.size()) return -1;
      ++n;
      ++p;
      continue;
    }
    if (pattern[p] == '?' || pattern[p] == name[n]) {
      ++n;
      ++p;
      continue;
    }
    return -1;
  }
}

void UpperAscii(int codePage, std::uint8_t* text, std::size_t bytes) {
  const int unit = ArchiveCodePageUnitSize(codePage);
  std::size_t i = 0;
  while (i + unit <= bytes) {
    const std::size_t n = ArchiveCharBytes(codePage, text + i, bytes - i);
    const std::uint32_t v = ArchiveUnitValue(codePage, text + i);
    if (v == 0) break;
    if (n == static_cast<std::size_t>(unit) && v >= 'a' && v <= 'z') {
      if (unit == 1) {
        text[i] = static_cast<std::uint8_t>(v - 'a' + 'A');
      } else if (codePage == 1200 || codePage == 32766) {
        text[i] = static_cast<std::uint8_t>(v - 'a' + 'A');
      } else {
        text[i + unit - 1] = static_cast<std::uint8_t>(v - 'a' + 'A');
      }
    }
    i += n;
  }
}

void FillEntry(const MountedArchive& a, const ArchiveFileEntry& f, FindFileInfoW* out) {
  if (out == nullptr) return;
  std::memset(out, 0, sizeof *out);
  std::uint32_t units = 0;
  const std::uint8_t* entry = ArchiveNameEntryAt(a, f.nameOffset, units);
  if (entry) {
    const std::uint8_t* written = entry + 4 + std::size_t(units) * 4;
    ConvertArchiveNameToWide(written, std::size_t(units) * 4, a.codePage, out->name, 260);
  }
  out->directory = (f.attributes & 0x10) ? 1 : 0;
  out->size = f.size;
  FileTimeToFileDate(f.creationTime, out->creationTime);
  FileTimeToFileDate(f.writeTime, out->lastWriteTime);
}

void FillPseudo(const char16_t* name, FindFileInfoW* out) {
  if (out == nullptr) return;
  std::memset(out, 0, sizeof *out);
  for (int i = 0; name[i]; ++i) out->name[i] = name[i];
  out->directory = 1;
}

// From the record's position on, the first entry that matches; false when none.
bool FindMatch(ArchiveFindRecord* find, FindFileInfoW* out) {
  MountedArchive& a = *find->archive;
  ArchiveDirectoryEntry dir{};
  if (!ReadArchiveDirectoryEntry(a, find->folder, dir)) return false;
  const int cp = a.codePage;
  const auto pattern = Characters(cp, reinterpret_cast<const std::uint8_t*>(find->pattern), sizeof find->pattern);
  const std::uint64_t count = dir.fileCount;
  const bool root = dir.parent == kArchiveNone;
  const std::uint64_t end = count + (root ? 1 : 2);
  for (std::uint64_t pos = find->position; pos < end; ++pos) {
    if (pos < count) {
      ArchiveFileEntry f{};
      if (!ReadArchiveFileEntry(a, dir.firstFile + pos * kArchiveFileRecordSize, f)) return false;
      std::uint32_t units = 0;
      const std::uint8_t* entry = ArchiveNameEntryAt(a, f.nameOffset, units);
      if (entry == nullptr) continue;
      if (MatchCharacters(Characters(cp, entry + 4, std::size_t(units) * 4), pattern) == 0) {
        FillEntry(a, f, out);
        find->position = static_cast<std::uint32_t>(pos + 1);
        return true;
      }
    } else {
      const bool dot = pos == count;
      const std::vector<std::uint32_t> name = dot ? std::vector<std::uint32_t>{'.'}
                                                  : std::vector<std::uint32_t>{'.', '.'};
      if (MatchCharacters(name, pattern) == 0) {
        FillPseudo(dot ? u"." : u"..", out);
        find->position = static_cast<std::uint32_t>(pos + 1);
        return true;
      }
    }
  }
  find->position = static_cast<std::uint32_t>(end);
  return false;
}

}  // namespace

int MatchArchiveWildcard(const char* name, const char* pattern) {
  return MatchCharacters(Characters(65001, reinterpret_cast<const std::uint8_t*>(name), std::strlen(name)),
                         Characters(65001, reinterpret_cast<const std::uint8_t*>(pattern), std::strlen(pattern)));
}

ArchiveFindRecord* ArchiveFindFirst(MountedArchive& a, const char* pathPattern, FindFileInfoW* out) {
  while (WaitArchiveLoad(a) == 0) {
  }
  if (pathPattern == nullptr || a.tableBlock == nullptr) return nullptr;
  auto* find = static_cast<ArchiveFindRecord*>(ArchiveAlloc(sizeof(ArchiveFindRecord)));
  if (find == nullptr) return nullptr;
  std::memset(find, 0, sizeof *find);
  find->archive = &a;
  const int cp = a.codePage;
  const int unit = ArchiveCodePageUnitSize(cp);
  const auto* text = reinterpret_cast<const std::uint8_t*>(pathPattern);
  const std::size_t total = ArchiveNameBytes(cp, text, sizeof find->pattern * 2);
  // The last separator splits the folder part from the pattern.
  std::size_t split = SIZE_MAX;
  for (std::size_t i = 0; i + unit <= total; i += ArchiveCharBytes(cp, text + i, total - i)) {
    const std::uint32_t v = ArchiveUnitValue(cp, text + i);
    if (v == '\\' || v == '/' || v == ':') split = i;
  }
  std::uint8_t folder[1536 + 4] = {};
  const std::size_t patternStart = split == SIZE_MAX ? 0 : split + unit;
  if (total - patternStart + unit > sizeof find->pattern || (split != SIZE_MAX && split + unit > sizeof folder)) {
    ArchiveFree(find);
    return nullptr;
  }
  std::memcpy(find->pattern, text + patternStart, total - patternStart);
  UpperAscii(cp, reinterpret_cast<std::uint8_t*>(find->pattern), sizeof find->pattern);
  const std::uint64_t previous = a.currentFolder;
  if (split != SIZE_MAX && split > 0) {
    std::memcpy(folder, text, split);
    UpperAscii(cp, folder, split);
    if (ArchiveChangeDirectory(a, reinterpret_cast<const char*>(folder), 0) != 0) {
      a.currentFolder = previous;
      ArchiveFree(find);
      return nullptr;
    }
  }
  find->folder = a.currentFolder;
  a.currentFolder = previous;
  find->position = 0;
  if (!FindMatch(find, out)) {
    ArchiveFree(find);
    return nullptr;
  }
  return find;
}

int ArchiveFindNext(ArchiveFindRecord* find, FindFileInfoW* out) {
  if (find == nullptr) return -1;
  return FindMatch(find, out) ? 0 : -1;
}

int ArchiveFindClose(ArchiveFindRecord* find) {
  ArchiveFree(find);
  return 0;
}

}  // namespace ZeDod
