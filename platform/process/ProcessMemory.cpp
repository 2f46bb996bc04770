/*
 * Answers Windows-style memory queries from /proc/self/statm and sysconf, turning page counts into
 * bytes. Each query checks the caller's record first, clears it and then fills the fields it has a
 * source for; the others stay 0.
 */
#include "platform/process/ProcessMemory.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

HANDLE const kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));

// Resident and total pages of the process; false when the file cannot be read.
bool ReadStatm(unsigned long long& size, unsigned long long& resident) {
  std::FILE* file = std::fopen("/proc/self/statm", "r");
  if (file == nullptr) return false;
  // The first two numbers are the total and resident sizes in pages; both must parse.
  const int read = std::fscanf(file, "%llu %llu", &size, &resident);
  std::fclose(file);
  return read == 2;
}

ULONGLONG Pages(long name) {
  const long pages = sysconf(name);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages < 0 || pageSize < 0) return 0;
  // Widened before multiplying: 2097152 pages of 4096 bytes make 8 GiB, beyond 32 bits.
  return static_cast<ULONGLONG>(pages) * static_cast<ULONGLONG>(pageSize);
}

}  // namespace

HANDLE GetCurrentProcess() { return kCurrentProcess; }

BOOL GetProcessMemoryInfo(HANDLE process, PROCESS_MEMORY_COUNTERS* counters, DWORD size) {
  // A larger size is accepted, but just the basic record is written.
  if (process != kCurrentProcess || counters == nullptr || size < sizeof(PROCESS_MEMORY_COUNTERS)) {
    return FALSE;
  }
  unsigned long long total = 0, resident = 0;
  if (!ReadStatm(total, resident)) return FALSE;
  const SIZE_T pageSize = static_cast<SIZE_T>(sysconf(_SC_PAGESIZE));
  std::memset(counters, 0, sizeof(*counters));
  counters->cb = sizeof(*counters);
  counters->WorkingSetSize = static_cast<SIZE_T>(resident) * pageSize;
  // statm reports no peak, so the peak fields repeat the current figures.
  counters->PeakWorkingSetSize = counters->WorkingSetSize;
  counters->PagefileUsage = static_cast<SIZE_T>(total) * pageSize;
  counters->PeakPagefileUsage = counters->PagefileUsage;
  return TRUE;
}

BOOL GlobalMemoryStatusEx(MEMORYSTATUSEX* status) {
  if (status == nullptr || status->dwLength != sizeof(MEMORYSTATUSEX)) return FALSE;
  std::memset(status, 0, sizeof(*status));
  // The clearing above wiped dwLength, so it is set again.
  status->dwLength = sizeof(MEMORYSTATUSEX);
  status->ullTotalPhys = Pages(_SC_PHYS_PAGES);
  status->ullAvailPhys = Pages(_SC_AVPHYS_PAGES);
  // Avoids dividing by zero when sysconf gives no total. With 4 of 16 GiB available the load is
  // 100 - 25 = 75.
  if (status->ullTotalPhys > 0) {
    status->dwMemoryLoad =
        static_cast<DWORD>(100 - status->ullAvailPhys * 100 / status->ullTotalPhys);
  }
  status->ullTotalPageFile = status->ullTotalPhys;
  status->ullAvailPageFile = status->ullAvailPhys;
  return TRUE;
}
