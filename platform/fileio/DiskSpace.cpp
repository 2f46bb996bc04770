/*
 * Answers how much room a volume has by calling statvfs on a folder's resolved path. Both public
 * calls resolve the name and share one helper, and a test-set cap can lower the two free counts
 * but never the total size.
 */
#include "platform/fileio/DiskSpace.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <atomic>
#include <string>

#include "platform/base/LastError.h"
#include "platform/fileio/PathResolve.h"

namespace {

// Atomic because a test may store it while another thread asks for free space; each call loads it
// once, so both free counts see the same cap.
std::atomic<ULONGLONG> freeSpaceCap{0};

BOOL FreeSpaceOf(const std::string& linuxPath, ULARGE_INTEGER* freeToCaller,
                 ULARGE_INTEGER* total, ULARGE_INTEGER* totalFree) {
  struct statvfs info {};
  // An empty path, which is also what a null folder becomes, asks about the current folder.
  if (statvfs(linuxPath.empty() ? "." : linuxPath.c_str(), &info) != 0) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  // Block counts are in f_frsize units: 1000 blocks of 4096 give 4096000 bytes. f_bsize serves
  // only when that field is zero.
  const ULONGLONG unit = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
  const ULONGLONG cap = freeSpaceCap.load();
  auto capped = [cap](ULONGLONG bytes) { return cap != 0 ? std::min(bytes, cap) : bytes; };
  // f_bavail leaves out the blocks kept for the administrator, as the caller's quota does.
  if (freeToCaller != nullptr) freeToCaller->QuadPart = capped(unit * info.f_bavail);
  if (total != nullptr) total->QuadPart = unit * info.f_blocks;
  if (totalFree != nullptr) totalFree->QuadPart = capped(unit * info.f_bfree);
  return TRUE;
}

}  // namespace

BOOL GetDiskFreeSpaceExA(LPCSTR folder, ULARGE_INTEGER* freeToCaller, ULARGE_INTEGER* total,
                         ULARGE_INTEGER* totalFree) {
  return FreeSpaceOf(folder == nullptr ? std::string() : ZdResolvePathUtf8(folder), freeToCaller,
                     total, totalFree);
}

BOOL GetDiskFreeSpaceExW(LPCWSTR folder, ULARGE_INTEGER* freeToCaller, ULARGE_INTEGER* total,
                         ULARGE_INTEGER* totalFree) {
  return FreeSpaceOf(folder == nullptr ? std::string() : ZdResolvePath(folder), freeToCaller,
                     total, totalFree);
}

void ZdCapFreeSpaceForTests(ULONGLONG bytes) { freeSpaceCap.store(bytes); }
