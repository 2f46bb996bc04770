#include "platform/fileio/FileCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/base/LastError.h"
#include "platform/base/Utf16.h"
#include "platform/fileio/FileFolder.h"
#include "platform/fileio/FileIo.h"
#include "platform/fileio/PathResolve.h"
#include "platform/fileio/PlainFiles.h"

namespace {

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool CopyBytes(int in, int out) {
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(in, buffer, sizeof buffer);
    if (got == 0) return true;
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    ssize_t done = 0;
    while (done < got) {
      const ssize_t put = write(out, buffer + done, static_cast<std::size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      done += put;
    }
  }
}

BOOL Fail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

}  // namespace

BOOL CreateDirectoryA(LPCSTR path, void* security) {
  if (path == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  return CreateDirectoryW(ZdUtf8ToUtf16(path).c_str(), security);
}

BOOL CopyFileA(LPCSTR from, LPCSTR to, BOOL failIfExists) {
  if (from == nullptr || to == nullptr || *from == 0 || *to == 0) return Fail(ERROR_INVALID_PARAMETER);
  const std::string source = ZdResolvePathUtf8(from);
  const std::string target = ZdResolvePathUtf8(to);
  ZdWaitForWritesBehind(source);
  ZdWaitForWritesBehind(target);
  const int in = ZdOpenRegularFile(source, O_RDONLY);
  if (in < 0) return Fail(ZdWindowsErrorFromErrno(errno, source));
  struct stat info {};
  if (fstat(in, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(in);
    return Fail(ERROR_ACCESS_DENIED);
  }
  struct stat existing {};
  if (failIfExists && lstat(target.c_str(), &existing) == 0) {
    close(in);
    return Fail(ERROR_FILE_EXISTS);
  }
  std::string temporary = FolderOf(target) + "/.zdcopy-XXXXXX";
  const int out = mkostemp(temporary.data(), O_CLOEXEC);
  if (out < 0) {
    const DWORD code = ZdWindowsErrorFromErrno(errno, target);
    close(in);
    return Fail(code);
  }
  bool ok = CopyBytes(in, out);
  ok = fchmod(out, info.st_mode & 0777) == 0 && ok;
  ok = close(out) == 0 && ok;
  close(in);
  if (ok) {
    // Without overwrite the new name must not exist; link() refuses an existing one.
    ok = failIfExists ? link(temporary.c_str(), target.c_str()) == 0
                      : rename(temporary.c_str(), target.c_str()) == 0;
  }
  const int error = errno;
  if (!ok || failIfExists) unlink(temporary.c_str());
  ZdForgetFolderListings();
  if (!ok) return Fail(error == EEXIST ? ERROR_FILE_EXISTS : ZdWindowsErrorFromErrno(error, target));
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}
