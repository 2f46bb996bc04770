#include "platform/fileio/WholeFile.h"

#include <algorithm>
#include <string>

#include "platform/base/LastError.h"
#include "platform/base/Utf16.h"
#include "platform/fileio/FileIo.h"
#include "platform/fileio/GameFolder.h"
#include "platform/kernel32/KernelObject.h"

namespace {

DWORD Fail(DWORD error) {
  SetLastError(error);
  return error;
}

// Writes every byte; the error of the first write that fails, else ERROR_SUCCESS.
DWORD WriteAll(HANDLE file, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr)) return GetLastError();
    if (written == 0) return ERROR_DISK_FULL;
    done += written;
  }
  return ERROR_SUCCESS;
}

std::u16string WideOf(std::string_view path) { return ZdUtf8ToUtf16(path); }

}  // namespace

DWORD ZdWriteWholeFile(std::string_view path, std::string_view bytes) {
  if (path.empty() || !ZdPathStaysInGameFolder(path)) return Fail(ERROR_ACCESS_DENIED);
  const std::u16string wide = WideOf(path);
  // Saves and settings are written through: the old file goes only once the new one is on the disk.
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Fail(GetLastError());
  DWORD error = WriteAll(file, bytes);
  // Closing puts the new file in place, or drops it when a write failed.
  if (!CloseHandle(file) && error == ERROR_SUCCESS) error = GetLastError();
  return Fail(error);
}

DWORD ZdAppendToFile(std::string_view path, std::string_view bytes) {
  if (path.empty() || !ZdPathStaysInGameFolder(path)) return Fail(ERROR_ACCESS_DENIED);
  const std::u16string wide = WideOf(path);
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Fail(GetLastError());
  const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
  LARGE_INTEGER size{};
  DWORD error = ERROR_SUCCESS;
  if (!GetFileSizeEx(file, &size) || !SetFilePointerEx(file, size, nullptr, FILE_BEGIN)) error = GetLastError();
  if (error == ERROR_SUCCESS) {
    error = WriteAll(file, bytes);
    // Whatever part of the bytes arrived goes again, so the file is as it was.
    if (error != ERROR_SUCCESS && SetFilePointerEx(file, size, nullptr, FILE_BEGIN)) SetEndOfFile(file);
  }
  if (!CloseHandle(file) && error == ERROR_SUCCESS) error = GetLastError();
  if (error != ERROR_SUCCESS && !existed) DeleteFileW(wide.c_str());
  return Fail(error);
}
