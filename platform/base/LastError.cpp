/*
 * Holds one error code per thread, which starts as ERROR_SUCCESS.
 */
#include "platform/base/LastError.h"

namespace {
thread_local DWORD lastError = ERROR_SUCCESS;
}

DWORD GetLastError() { return lastError; }

void SetLastError(DWORD code) { lastError = code; }
