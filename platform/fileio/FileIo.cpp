#include "platform/fileio/FileIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/base/LastError.h"
#include "platform/base/Utf16.h"
#include "platform/fileio/PathResolve.h"

namespace {

class FileObject : public ZdKernelObject {
 public:
  ~FileObject() override {
    if (fd >= 0) close(fd);
  }
  int fd = -1;
  bool canRead = false;
  bool canWrite = false;
};

std::shared_ptr<FileObject> FindFile(HANDLE handle) { return ZdFindKernelObjectAs<FileObject>(handle); }

bool Exists(const std::string& path, struct stat* info) { return lstat(path.c_str(), info) == 0; }

HANDLE OpenResolved(const std::string& path, DWORD access, DWORD disposition) {
  if (path.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  const bool wantRead = (access & GENERIC_READ) != 0;
  const bool wantWrite = (access & GENERIC_WRITE) != 0;
  int flags = O_CLOEXEC;
  if (wantRead && wantWrite) {
    flags |= O_RDWR;
  } else if (wantWrite) {
    flags |= O_WRONLY;
  } else {
    flags |= O_RDONLY;
  }
  struct stat info{};
  const bool existed = stat(path.c_str(), &info) == 0;
  if (existed && S_ISDIR(info.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  switch (disposition) {
    case CREATE_NEW:
      flags |= O_CREAT | O_EXCL;
      break;
    case CREATE_ALWAYS:
      flags |= O_CREAT | O_TRUNC;
      break;
    case OPEN_EXISTING:
      break;
    case OPEN_ALWAYS:
      flags |= O_CREAT;
      break;
    case TRUNCATE_EXISTING:
      if (!wantWrite) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
      }
      flags |= O_TRUNC;
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_HANDLE_VALUE;
  }
  // Creating a file needs write access on Linux; a read-only create still makes the file.
  if ((flags & O_CREAT) && !wantWrite && !existed) {
    int made = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    if (made < 0 && errno != EEXIST) {
      SetLastError(ZdWindowsErrorFromErrno(errno, path));
      return INVALID_HANDLE_VALUE;
    }
    if (made >= 0) close(made);
    flags &= ~(O_CREAT | O_EXCL);
  }
  int fd = open(path.c_str(), flags, 0666);
  if (fd < 0) {
    int error = errno;
    SetLastError(error == EEXIST ? ERROR_FILE_EXISTS : ZdWindowsErrorFromErrno(error, path));
    return INVALID_HANDLE_VALUE;
  }
  auto object = std::make_shared<FileObject>();
  object->fd = fd;
  object->canRead = wantRead;
  object->canWrite = wantWrite;
  HANDLE handle = ZdAddKernelObject(object);
  SetLastError((existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS)) ? ERROR_ALREADY_EXISTS
                                                                                          : ERROR_SUCCESS);
  return handle;
}

BOOL DeleteResolved(const std::string& path) {
  struct stat info{};
  if (!Exists(path, &info)) {
    SetLastError(ZdWindowsErrorFromErrno(ENOENT, path));
    return FALSE;
  }
  if (S_ISDIR(info.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (unlink(path.c_str()) != 0) {
    SetLastError(ZdWindowsErrorFromErrno(errno, path));
    return FALSE;
  }
  return TRUE;
}

// A target that differs from the source only by case resolves onto the source itself;
// the rename then takes the spelling the caller gave.
std::string TargetPath(const std::string& from, const std::string& resolvedTo, const std::string& givenTo) {
  struct stat source{}, target{};
  if (lstat(from.c_str(), &source) != 0 || lstat(resolvedTo.c_str(), &target) != 0) return resolvedTo;
  if (source.st_dev != target.st_dev || source.st_ino != target.st_ino) return resolvedTo;
  std::string given = givenTo;
  for (char& c : given) {
    if (c == '\\') c = '/';
  }
  std::size_t slash = resolvedTo.rfind('/');
  std::size_t givenSlash = given.rfind('/');
  std::string name = givenSlash == std::string::npos ? given : given.substr(givenSlash + 1);
  return slash == std::string::npos ? name : resolvedTo.substr(0, slash + 1) + name;
}

BOOL MoveResolved(const std::string& from, const std::string& givenTo, DWORD flags) {
  const std::string to = TargetPath(from, ZdResolvePathUtf8(givenTo), givenTo);
  struct stat source{}, target{};
  if (!Exists(from, &source)) {
    SetLastError(ZdWindowsErrorFromErrno(ENOENT, from));
    return FALSE;
  }
  const bool sameFile = Exists(to, &target) && source.st_dev == target.st_dev && source.st_ino == target.st_ino;
  if (!sameFile && Exists(to, &target)) {
    if ((flags & MOVEFILE_REPLACE_EXISTING) == 0) {
      SetLastError(ERROR_ALREADY_EXISTS);
      return FALSE;
    }
    if (S_ISDIR(target.st_mode)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
  }
  if (rename(from.c_str(), to.c_str()) != 0) {
    SetLastError(ZdWindowsErrorFromErrno(errno, to));
    return FALSE;
  }
  return TRUE;
}

std::string Utf8Of(LPCWSTR text) { return ZdUtf16ToUtf8(std::u16string_view(text, ZdUtf16Length(text))); }

}  // namespace

HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD, SECURITY_ATTRIBUTES*, DWORD disposition, DWORD, HANDLE) {
  if (path == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  return OpenResolved(ZdResolvePathUtf8(Utf8Of(path)), access, disposition);
}

HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD, SECURITY_ATTRIBUTES*, DWORD disposition, DWORD, HANDLE) {
  if (path == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  return OpenResolved(ZdResolvePathUtf8(path), access, disposition);
}

BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD bytesToRead, DWORD* bytesRead, OVERLAPPED* overlapped) {
  if (bytesRead != nullptr) *bytesRead = 0;
  auto file = FindFile(handle);
  if (!file) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (overlapped != nullptr || (buffer == nullptr && bytesToRead != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!file->canRead) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  DWORD done = 0;
  auto* out = static_cast<unsigned char*>(buffer);
  while (done < bytesToRead) {
    ssize_t n = read(file->fd, out + done, bytesToRead - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      SetLastError(ZdWindowsErrorFromErrno(errno, {}));
      if (bytesRead != nullptr) *bytesRead = done;
      return FALSE;
    }
    if (n == 0) break;
    done += static_cast<DWORD>(n);
  }
  if (bytesRead != nullptr) *bytesRead = done;
  return TRUE;
}

BOOL WriteFile(HANDLE handle, LPCVOID buffer, DWORD bytesToWrite, DWORD* bytesWritten, OVERLAPPED* overlapped) {
  if (bytesWritten != nullptr) *bytesWritten = 0;
  auto file = FindFile(handle);
  if (!file) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (overlapped != nullptr || (buffer == nullptr && bytesToWrite != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!file->canWrite) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  DWORD done = 0;
  const auto* in = static_cast<const unsigned char*>(buffer);
  while (done < bytesToWrite) {
    ssize_t n = write(file->fd, in + done, bytesToWrite - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      SetLastError(errno == ENOSPC ? DWORD{112} : ZdWindowsErrorFromErrno(errno, {}));  // 112: disk full
      if (bytesWritten != nullptr) *bytesWritten = done;
      return FALSE;
    }
    done += static_cast<DWORD>(n);
  }
  if (bytesWritten != nullptr) *bytesWritten = done;
  return TRUE;
}

BOOL FlushFileBuffers(HANDLE handle) {
  auto file = FindFile(handle);
  if (!file) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return fsync(file->fd) == 0 ? TRUE : FALSE;
}

BOOL SetEndOfFile(HANDLE handle) {
  auto file = FindFile(handle);
  if (!file) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!file->canWrite) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  off_t position = lseek(file->fd, 0, SEEK_CUR);
  if (position < 0 || ftruncate(file->fd, position) != 0) {
    SetLastError(ZdWindowsErrorFromErrno(errno, {}));
    return FALSE;
  }
  return TRUE;
}

BOOL SetFilePointerEx(HANDLE handle, LARGE_INTEGER distance, LARGE_INTEGER* newPosition, DWORD moveMethod) {
  auto file = FindFile(handle);
  if (!file) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  off_t base;
  if (moveMethod == FILE_BEGIN) {
    base = 0;
  } else if (moveMethod == FILE_CURRENT) {
    base = lseek(file->fd, 0, SEEK_CUR);
  } else if (moveMethod == FILE_END) {
    struct stat info{};
    base = fstat(file->fd, &info) == 0 ? info.st_size : -1;
  } else {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (base < 0) {
    SetLastError(ZdWindowsErrorFromErrno(errno, {}));
    return FALSE;
  }
  long long target;
  if (__builtin_add_overflow(static_cast<long long>(base), distance.QuadPart, &target) || target < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return FALSE;
  }
  if (lseek(file->fd, static_cast<off_t>(target), SEEK_SET) < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (newPosition != nullptr) newPosition->QuadPart = target;
  return TRUE;
}

DWORD SetFilePointer(HANDLE handle, LONG distance, LONG* distanceHigh, DWORD moveMethod) {
  LARGE_INTEGER move;
  if (distanceHigh != nullptr) {
    move.QuadPart = static_cast<LONGLONG>((static_cast<ULONGLONG>(static_cast<DWORD>(*distanceHigh)) << 32) |
                                          static_cast<DWORD>(distance));
  } else {
    move.QuadPart = distance;
  }
  LARGE_INTEGER position;
  if (!SetFilePointerEx(handle, move, &position, moveMethod)) return INVALID_SET_FILE_POINTER;
  if (distanceHigh != nullptr) *distanceHigh = static_cast<LONG>(position.QuadPart >> 32);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(position.QuadPart & 0xFFFFFFFF);
}

BOOL GetFileSizeEx(HANDLE handle, LARGE_INTEGER* size) {
  auto file = FindFile(handle);
  if (!file || size == nullptr) {
    SetLastError(file ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  struct stat info{};
  if (fstat(file->fd, &info) != 0) {
    SetLastError(ZdWindowsErrorFromErrno(errno, {}));
    return FALSE;
  }
  size->QuadPart = info.st_size;
  return TRUE;
}

DWORD GetFileSize(HANDLE handle, DWORD* sizeHigh) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(handle, &size)) return INVALID_FILE_SIZE;
  if (sizeHigh != nullptr) *sizeHigh = static_cast<DWORD>(static_cast<ULONGLONG>(size.QuadPart) >> 32);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(size.QuadPart & 0xFFFFFFFF);
}

BOOL DeleteFileW(LPCWSTR path) {
  if (path == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return DeleteResolved(ZdResolvePathUtf8(Utf8Of(path)));
}

BOOL DeleteFileA(LPCSTR path) {
  if (path == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return DeleteResolved(ZdResolvePathUtf8(path));
}

BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) {
  if (from == nullptr || to == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return MoveResolved(ZdResolvePathUtf8(from), to, flags);
}

BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) {
  if (from == nullptr || to == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return MoveResolved(ZdResolvePathUtf8(Utf8Of(from)), Utf8Of(to), flags);
}

BOOL MoveFileA(LPCSTR from, LPCSTR to) { return MoveFileExA(from, to, 0); }
BOOL MoveFileW(LPCWSTR from, LPCWSTR to) { return MoveFileExW(from, to, 0); }
