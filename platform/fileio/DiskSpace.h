// Free space of the volume that holds a path: GetDiskFreeSpaceExA / W over statvfs.
#pragma once

#include "platform/base/WinTypes.h"

union ULARGE_INTEGER {
  struct {
    DWORD LowPart;
    DWORD HighPart;
  } u;
  ULONGLONG QuadPart;
};

// The bytes free to the caller, the volume's size and its free bytes on the volume of the
// folder (null: the current folder). The folder resolves like every stand-in path. FALSE with
// ERROR_PATH_NOT_FOUND when it does not exist. Each output may be null.
BOOL GetDiskFreeSpaceExA(LPCSTR folder, ULARGE_INTEGER* freeToCaller, ULARGE_INTEGER* total,
                         ULARGE_INTEGER* totalFree);
BOOL GetDiskFreeSpaceExW(LPCWSTR folder, ULARGE_INTEGER* freeToCaller, ULARGE_INTEGER* total,
                         ULARGE_INTEGER* totalFree);
// Tests only: from now on the free counts are reported as at most this many bytes, as on a
// nearly full volume; 0 lifts the cap.
void ZdCapFreeSpaceForTests(ULONGLONG bytes);
