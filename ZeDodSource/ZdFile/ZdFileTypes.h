// Types shared by the file layers: the search entries and their date record.
#pragma once

#include <cstdint>

namespace ZeDod {

struct FileDateTime {
  std::uint32_t year, month, day, hour, minute, second;
};

// Entry filled by the FindFirst and FindNext slots (UTF-16 name).
struct FindFileInfoW {
  char16_t name[260];
  std::uint32_t directory;  // 1 folder, 0 file
  std::uint64_t size;
  FileDateTime creationTime;
  FileDateTime lastWriteTime;
};

// The same entry in the library text char code (UTF-8 here).
struct FindFileInfo {
  char name[260];
  std::uint32_t directory;
  std::uint64_t size;
  FileDateTime creationTime;
  FileDateTime lastWriteTime;
};

}  // namespace ZeDod
