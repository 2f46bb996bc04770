// The library's lock, as the portable modules use it; built by Windows/ZdSystemWin over the
// platform's critical sections.
#pragma once

#include "platform/base/WinTypes.h"
#include "platform/kernel32/Kernel32Thread.h"

namespace ZeDod {

// Every lock of the library. Re-entrant for its holder; records the latest acquirer.
struct SectionLock {
  CRITICAL_SECTION Section;
  char File[512];
  int Line;
  DWORD ThreadId;
  // The caller's path text File was last copied from: the same source-file text (callers
  // pass __FILE__) is not copied again, which keeps the heap's locks cheap.
  const char* FileSource;
};
int CreateSectionLock(SectionLock* lock);
int DestroySectionLock(SectionLock* lock);
int AcquireSectionLock(SectionLock* lock, const char* file, int line);
int ReleaseSectionLock(SectionLock* lock);

#define ZD_ACQUIRE_SECTION_LOCK(lock) ::ZeDod::AcquireSectionLock((lock), __FILE__, __LINE__)

}  // namespace ZeDod
