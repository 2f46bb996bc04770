// Virtual memory, global memory blocks, system information, MulDiv and the process end.
#include "platform/kernel32/Kernel32Memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "platform/base/LastError.h"
#include "platform/base/ProcessEnd.h"

namespace {

struct VirtualRegions {
  std::mutex mutex;
  std::map<std::uintptr_t, SIZE_T> regions;  // base -> size (whole pages)
  SIZE_T committed = 0;
  SIZE_T limit = 0;
};

VirtualRegions& Regions() {
  static VirtualRegions* regions = new VirtualRegions;
  return *regions;
}

SIZE_T PageSize() {
  static const SIZE_T size = static_cast<SIZE_T>(sysconf(_SC_PAGESIZE));
  return size;
}

struct GlobalBlocks {
  std::mutex mutex;
  std::set<void*> live;
};

GlobalBlocks& Globals() {
  static GlobalBlocks* blocks = new GlobalBlocks;
  return *blocks;
}

// Committed memory is mapped on demand, one fault per page at its first write; on a virtual
// machine a fault costs some 20 microseconds, so the library heap's 32 MB page blocks met
// thousands of them in the start (a font's records, decoded images and shader packs: some 20 ms
// of the main thread). A region of 8 MB or more is therefore placed on a 2 MB boundary and
// offered the system's transparent huge pages, one fault each 2 MB where the system allows them
// for memory that asks. Smaller regions (the small heap's 4 MB blocks, sparsely used at first)
// keep small pages: a huge page's first write clears all of it, which costs more than the few
// pages used. The memory and what reads it are as before: zeroed, private, exactly the pages
// asked for.
constexpr SIZE_T kLargePage = SIZE_T{2} << 20;
constexpr SIZE_T kHugePageRegion = SIZE_T{8} << 20;

void* MapRegion(SIZE_T bytes) {
  if (bytes < kHugePageRegion || bytes > SIZE_MAX - kLargePage) {
    return mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  }
  void* const raw = mmap(nullptr, bytes + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return raw;
  const auto rawStart = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t start = (rawStart + kLargePage - 1) & ~(kLargePage - 1);
  const std::uintptr_t end = start + bytes;
  const std::uintptr_t rawEnd = rawStart + bytes + kLargePage;
  if (start > rawStart) munmap(raw, start - rawStart);
  if (rawEnd > end) munmap(reinterpret_cast<void*>(end), rawEnd - end);
  madvise(reinterpret_cast<void*>(start), bytes, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(start);
}

// A global block: its size before the data, the data on a 16-byte boundary.
constexpr SIZE_T globalHeader = 16;

std::mutex exitHookMutex;
std::function<void(UINT)> exitHook;

}  // namespace

LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType, DWORD protect) {
  if (address != nullptr || size == 0 || (allocationType & MEM_COMMIT) == 0 || protect != PAGE_READWRITE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const SIZE_T page = PageSize();
  if (size > SIZE_MAX - page) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  const SIZE_T rounded = (size + page - 1) / page * page;
  VirtualRegions& regions = Regions();
  std::lock_guard lock(regions.mutex);
  if (regions.limit != 0 && (rounded > regions.limit || regions.committed > regions.limit - rounded)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  void* base = MapRegion(rounded);
  if (base == MAP_FAILED) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  regions.regions.emplace(reinterpret_cast<std::uintptr_t>(base), rounded);
  regions.committed += rounded;
  return base;
}

BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD freeType) {
  VirtualRegions& regions = Regions();
  std::lock_guard lock(regions.mutex);
  auto it = regions.regions.find(reinterpret_cast<std::uintptr_t>(address));
  if (freeType != MEM_RELEASE || size != 0 || it == regions.regions.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  munmap(address, it->second);
  regions.committed -= it->second;
  regions.regions.erase(it);
  return TRUE;
}

SIZE_T VirtualQuery(LPCVOID address, MEMORY_BASIC_INFORMATION* info, SIZE_T length) {
  if (info == nullptr || length < sizeof(MEMORY_BASIC_INFORMATION)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  VirtualRegions& regions = Regions();
  std::lock_guard lock(regions.mutex);
  const auto value = reinterpret_cast<std::uintptr_t>(address);
  auto it = regions.regions.upper_bound(value);
  if (it == regions.regions.begin()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  --it;
  if (value >= it->first + it->second) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const SIZE_T page = PageSize();
  const std::uintptr_t pageBase = value / page * page;
  info->BaseAddress = reinterpret_cast<PVOID>(pageBase);
  info->AllocationBase = reinterpret_cast<PVOID>(it->first);
  info->AllocationProtect = PAGE_READWRITE;
  info->RegionSize = it->first + it->second - pageBase;
  info->State = MEM_COMMIT;
  info->Protect = PAGE_READWRITE;
  info->Type = 0x20000;  // private memory
  return sizeof(MEMORY_BASIC_INFORMATION);
}

void ZdSetVirtualAllocLimit(SIZE_T totalBytes) {
  std::lock_guard lock(Regions().mutex);
  Regions().limit = totalBytes;
}

SIZE_T ZdVirtualCommittedBytes() {
  std::lock_guard lock(Regions().mutex);
  return Regions().committed;
}

// ---------------------------------------------------------------- global blocks

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
  if (bytes > SIZE_MAX - globalHeader - 8) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  const SIZE_T rounded = (bytes + 7) & ~SIZE_T{7};
  auto* base = static_cast<unsigned char*>(std::malloc(globalHeader + (rounded == 0 ? 8 : rounded)));
  if (base == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::memcpy(base, &rounded, sizeof rounded);
  void* data = base + globalHeader;
  if (flags & GMEM_ZEROINIT) std::memset(data, 0, rounded == 0 ? 8 : rounded);
  std::lock_guard lock(Globals().mutex);
  Globals().live.insert(data);
  return data;
}

HGLOBAL GlobalFree(HGLOBAL block) {
  if (block == nullptr) return nullptr;
  {
    std::lock_guard lock(Globals().mutex);
    if (Globals().live.erase(block) == 0) {
      SetLastError(ERROR_INVALID_HANDLE);
      return block;
    }
  }
  std::free(static_cast<unsigned char*>(block) - globalHeader);
  return nullptr;
}

LPVOID GlobalLock(HGLOBAL block) {
  std::lock_guard lock(Globals().mutex);
  if (Globals().live.count(block) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return block;
}

BOOL GlobalUnlock(HGLOBAL block) {
  std::lock_guard lock(Globals().mutex);
  if (Globals().live.count(block) == 0) SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;  // no lock count remains, as for a block that is no longer locked
}

SIZE_T GlobalSize(HGLOBAL block) {
  std::lock_guard lock(Globals().mutex);
  if (Globals().live.count(block) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  SIZE_T size;
  std::memcpy(&size, static_cast<unsigned char*>(block) - globalHeader, sizeof size);
  return size;
}

// ---------------------------------------------------------------- system

void GetSystemInfo(SYSTEM_INFO* info) {
  if (info == nullptr) return;
  *info = SYSTEM_INFO{};
  info->wProcessorArchitecture = 9;  // x64
  info->dwPageSize = static_cast<DWORD>(PageSize());
  info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(0x10000);
  info->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(0x7FFFFFFEFFFFull);
  unsigned processors = std::thread::hardware_concurrency();
  if (processors == 0) processors = 1;
  info->dwNumberOfProcessors = processors;
  info->dwActiveProcessorMask = processors >= 64 ? ~DWORD_PTR{0} : ((DWORD_PTR{1} << processors) - 1);
  info->dwProcessorType = 8664;
  info->dwAllocationGranularity = 65536;
}

int MulDiv(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  long long product = static_cast<long long>(number) * numerator;
  // Rounds half away from zero, as Windows does.
  long long half = (denominator < 0 ? -static_cast<long long>(denominator) : denominator) / 2;
  bool negative = (product < 0) != (denominator < 0);
  long long magnitude = (product < 0 ? -product : product);
  long long divisor = denominator < 0 ? -static_cast<long long>(denominator) : denominator;
  long long result = (magnitude + half) / divisor;
  if (negative) result = -result;
  if (result > INT32_MAX || result < INT32_MIN) return -1;
  return static_cast<int>(result);
}

void ExitProcess(UINT exitCode) {
  std::function<void(UINT)> hook;
  {
    std::lock_guard lock(exitHookMutex);
    hook = exitHook;
  }
  if (hook) hook(exitCode);  // a test hook normally throws and never comes back
  // The files still being written land before the process goes.
  ZdEndProcess(static_cast<int>(exitCode));
}

void ZdSetExitProcessHook(std::function<void(UINT)> hook) {
  std::lock_guard lock(exitHookMutex);
  exitHook = std::move(hook);
}
