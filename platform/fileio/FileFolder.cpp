/*
 * Maps Windows folder, attribute, current-folder, file-time and temporary-file calls onto POSIX
 * ones. Wide paths are first resolved to Linux paths, and errno values become Windows codes for
 * the last error. Text results share one size convention, and file times are counts of 100 ns
 * since 1601, shifted to and from Unix time by a fixed offset. The calls that create or remove an
 * entry also drop the folder listings after they succeed.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <algorithm>
#include <string>

#include "platform/base/LastError.h"
#include "platform/base/Utf16.h"
#include "platform/fileio/FileFolder.h"
#include "platform/fileio/FileIo.h"
#include "platform/fileio/PathResolve.h"

namespace {

// The time from 1601 to 1970 in 100 ns steps: 11644473600 seconds times 10000000.
constexpr std::uint64_t kUnixEpochAsFileTime = 116444736000000000ull;

DWORD ErrorFromErrno(int e) {
  switch (e) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case EACCES: case EPERM: case ENOTEMPTY: return ERROR_ACCESS_DENIED;
    default: return ERROR_ACCESS_DENIED;
  }
}

// Null becomes an empty string, which callers test before they make a system call.
std::string Resolve(LPCWSTR path) { return path ? ZdResolvePath(std::u16string_view(path)) : std::string(); }

// The caller tells the two results apart by comparing with length: "/tmp/" returns 5 when length
// is 6 or more, but 6 (terminator included) when it is 5.
DWORD CopyOut(const std::u16string& text, DWORD length, LPWSTR buffer) {
  if (buffer == nullptr || length < text.size() + 1) return static_cast<DWORD>(text.size() + 1);
  for (std::size_t i = 0; i < text.size(); ++i) buffer[i] = text[i];
  buffer[text.size()] = 0;
  return static_cast<DWORD>(text.size());
}

}  // namespace

FILETIME ZdUnixTimeToFileTime(long long seconds, long nanoseconds) {
  // One second and 500 ns give 116444736010000005. Seconds before 1970 also work: the negative
  // value wraps as unsigned and the sum wraps back.
  const std::uint64_t t = kUnixEpochAsFileTime + static_cast<std::uint64_t>(seconds) * 10000000ull +
                          static_cast<std::uint64_t>(nanoseconds / 100);
  return FILETIME{static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)};
}

DWORD GetFileAttributesW(LPCWSTR path) {
  struct stat st {};
  const std::string linuxPath = Resolve(path);
  if (!linuxPath.empty()) ZdWaitForWritesBehind(linuxPath);  // a file being written exists
  if (linuxPath.empty() || stat(linuxPath.c_str(), &st) != 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  // Folders return before the write check, so they are never reported as read-only.
  if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
  // A pipe, socket or device is no file of a game (the open refuses it too).
  if (!S_ISREG(st.st_mode)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  return access(linuxPath.c_str(), W_OK) == 0 ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
}

// True for folders as well as regular files; when false, the last error is already set.
BOOL PathFileExistsW(LPCWSTR path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

BOOL CreateDirectoryW(LPCWSTR path, void*) {
  const std::string linuxPath = Resolve(path);
  if (linuxPath.empty() || mkdir(linuxPath.c_str(), 0777) != 0) {
    // With an empty path mkdir never ran and errno is stale, so the code is chosen without it.
    SetLastError(linuxPath.empty() ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno));
    return FALSE;
  }
  ZdForgetFolderListings();
  return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR path) {
  const std::string linuxPath = Resolve(path);
  // rmdir removes only an empty folder; one with contents fails with ENOTEMPTY, reported as
  // ERROR_ACCESS_DENIED.
  if (linuxPath.empty() || rmdir(linuxPath.c_str()) != 0) {
    SetLastError(linuxPath.empty() ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno));
    return FALSE;
  }
  ZdForgetFolderListings();
  return TRUE;
}

BOOL SetCurrentDirectoryW(LPCWSTR path) {
  const std::string linuxPath = Resolve(path);
  // The current folder belongs to the whole process, so this changes relative paths for every
  // thread.
  if (linuxPath.empty() || chdir(linuxPath.c_str()) != 0) {
    SetLastError(linuxPath.empty() ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

BOOL SetCurrentDirectoryA(LPCSTR path) {
  if (path == nullptr) return FALSE;
  const std::u16string wide = ZdUtf8ToUtf16(path);
  return SetCurrentDirectoryW(wide.c_str());
}

DWORD GetCurrentDirectoryW(DWORD length, LPWSTR buffer) {
  // Given a null buffer, getcwd allocates one of the needed size, which has to be freed here.
  char* cwd = getcwd(nullptr, 0);
  if (cwd == nullptr) return 0;
  const std::u16string wide = ZdUtf8ToUtf16(cwd);
  std::free(cwd);
  return CopyOut(wide, length, buffer);
}

DWORD GetCurrentDirectoryA(DWORD length, LPSTR buffer) {
  char* cwd = getcwd(nullptr, 0);
  if (cwd == nullptr) return 0;
  const std::string text = cwd;
  std::free(cwd);
  // Sizes count UTF-8 bytes, not characters: an accented letter such as "é" takes two.
  if (buffer == nullptr || length < text.size() + 1) return static_cast<DWORD>(text.size() + 1);
  text.copy(buffer, text.size());
  buffer[text.size()] = 0;
  return static_cast<DWORD>(text.size());
}

BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, FILETIME* localTime) {
  if (fileTime == nullptr || localTime == nullptr) return FALSE;
  const std::uint64_t t = std::uint64_t(fileTime->dwHighDateTime) << 32 | fileTime->dwLowDateTime;
  const time_t seconds = static_cast<time_t>((t - kUnixEpochAsFileTime) / 10000000ull);
  struct tm local {};
  localtime_r(&seconds, &local);
  // The offset in force at the file's own time, not today's, so summer and winter files can shift
  // differently.
  const std::int64_t offset = local.tm_gmtoff;
  // Two hours east (7200) adds 72000000000 steps; a western, negative offset wraps as unsigned and
  // so subtracts.
  const std::uint64_t shifted = t + static_cast<std::uint64_t>(offset * 10000000ll);
  localTime->dwLowDateTime = static_cast<DWORD>(shifted);
  localTime->dwHighDateTime = static_cast<DWORD>(shifted >> 32);
  return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* st) {
  if (fileTime == nullptr || st == nullptr) return FALSE;
  const std::uint64_t t = std::uint64_t(fileTime->dwHighDateTime) << 32 | fileTime->dwLowDateTime;
  // Subtracts as signed seconds, so times before 1970 come out negative, which gmtime_r accepts.
  const time_t seconds = static_cast<time_t>(t / 10000000ull) - static_cast<time_t>(11644473600ll);
  struct tm utc {};
  gmtime_r(&seconds, &utc);
  st->wYear = static_cast<WORD>(utc.tm_year + 1900);
  st->wMonth = static_cast<WORD>(utc.tm_mon + 1);
  st->wDayOfWeek = static_cast<WORD>(utc.tm_wday);
  st->wDay = static_cast<WORD>(utc.tm_mday);
  st->wHour = static_cast<WORD>(utc.tm_hour);
  st->wMinute = static_cast<WORD>(utc.tm_min);
  st->wSecond = static_cast<WORD>(utc.tm_sec);
  // Steps of 100 ns divided by 10000 are milliseconds: 116444736015000000 gives 11644473601500, so
  // 500.
  st->wMilliseconds = static_cast<WORD>((t / 10000) % 1000);
  return TRUE;
}

DWORD GetTempPathW(DWORD length, LPWSTR buffer) {
  const char* env = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset, so folder is never empty when back() is read below.
  std::string folder = env && *env ? env : "/tmp";
  if (folder.back() != '/') folder += '/';
  return CopyOut(ZdUtf8ToUtf16(folder), length, buffer);
}

// With unique 0 it tries numbers until one names a new file, and creates that file. With any other
// value it only composes the path: nothing is created or checked. Prefix "save" and number 0x1A2B
// give "sav1A2B.tmp".
UINT GetTempFileNameW(LPCWSTR folder, LPCWSTR prefix, UINT unique, LPWSTR out) {
  if (folder == nullptr || out == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string base(folder);
  if (!base.empty() && base.back() != u'\\' && base.back() != u'/') base += u'\\';
  std::u16string start = prefix ? std::u16string(prefix).substr(0, 3) : std::u16string();
  const std::string linuxFolder = ZdResolvePath(std::u16string_view(base));
  for (UINT attempt = 0; attempt < 65535; ++attempt) {
    // The process id sets the start, so processes tend to begin apart. As 40503 is odd, stepping
    // by it repeats no 16-bit number within the 65535 attempts.
    const UINT number = unique ? unique : ((static_cast<UINT>(getpid()) * 2654435761u + attempt * 40503u) & 0xFFFF);
    // 0 is the failure result, so it cannot serve as a file's number.
    if (number == 0) continue;
    char hex[12];
    std::snprintf(hex, sizeof hex, "%X", number);
    const std::u16string name = start + ZdUtf8ToUtf16(hex) + u".tmp";
    const std::u16string full = base + name;
    if (unique) {
      for (std::size_t i = 0; i < full.size() && i + 1 < MAX_PATH; ++i) out[i] = full[i];
      out[std::min<std::size_t>(full.size(), MAX_PATH - 1)] = 0;
      return unique;
    }
    const std::string linuxPath = linuxFolder + (linuxFolder.empty() || linuxFolder.back() == '/' ? "" : "/") +
                                  ZdUtf16ToUtf8(name);
    // O_EXCL makes the test for a free name and its creation one step, so two processes cannot
    // both get the same file.
    const int fd = open(linuxPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      // Only a taken name is worth another number; other errors, such as a missing folder, end the
      // search.
      if (errno == EEXIST) continue;
      SetLastError(ErrorFromErrno(errno));
      return 0;
    }
    close(fd);
    ZdForgetFolderListings();
    // The path handed back is the caller's folder plus the name, not the resolved Linux path, cut
    // to MAX_PATH - 1 units.
    for (std::size_t i = 0; i < full.size() && i + 1 < MAX_PATH; ++i) out[i] = full[i];
    out[std::min<std::size_t>(full.size(), MAX_PATH - 1)] = 0;
    return number;
  }
  SetLastError(ERROR_FILE_EXISTS);
  return 0;
}
