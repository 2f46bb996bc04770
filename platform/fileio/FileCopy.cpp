#include "platform/fileio/FileCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/base/LastError.h"
#include "platform/base/QuitRequest.h"
#include "platform/base/Utf16.h"
#include "platform/fileio/FileFolder.h"
#include "platform/fileio/FileIo.h"
#include "platform/fileio/FileQueues.h"
#include "platform/fileio/FileTemporaries.h"
#include "platform/fileio/PathResolve.h"
#include "platform/fileio/PlainFiles.h"

namespace {

using zd_fileio::OpenTemporaries;
using zd_fileio::Temporaries;
using zd_fileio::TemporaryOwner;

enum class Copied { kWhole, kFailed, kStopped };

// The bytes in pieces of 64 KiB; a request to quit stops the copy between two of them (a copy
// of gigabytes takes seconds).
Copied CopyBytes(int in, int out) {
  char buffer[65536];
  for (;;) {
    if (ZdQuitRequested()) return Copied::kStopped;
    const ssize_t got = read(in, buffer, sizeof buffer);
    if (got == 0) return Copied::kWhole;
    if (got < 0) {
      if (errno == EINTR) continue;
      return Copied::kFailed;
    }
    ssize_t done = 0;
    while (done < got) {
      const ssize_t put = write(out, buffer + done, static_cast<std::size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        return Copied::kFailed;
      }
      done += put;
    }
  }
}

BOOL Fail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

// The copy's temporary beside the target, registered while it is written (the end of the
// process removes it if the copy is still under way then).
class CopyTemporary {
 public:
  explicit CopyTemporary(const std::string& target) {
    std::string folderPath, leaf;
    zd_fileio::SplitPath(target, folderPath, leaf);
    folder_ = open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat info {};
    if (folder_ < 0 || fstat(folder_, &info) != 0) {
      error_ = ZdWindowsErrorFromErrno(errno, target);
      return;
    }
    name_ = ZdTemporaryNameFor(leaf);
    device_ = info.st_dev;
    inode_ = info.st_ino;
    OpenTemporaries& open = Temporaries();
    std::lock_guard lock(open.mutex);
    // A replacing write of the same file holds the same temporary: the file is in use.
    if (open.Find(device_, inode_, name_) != open.names.end()) {
      error_ = ERROR_SHARING_VIOLATION;
      return;
    }
    const int flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    fd_ = openat(folder_, name_.c_str(), flags, 0600);
    if (fd_ < 0 && errno == EEXIST) {
      // Left by a process that had this one's number; a folder there stays and fails the copy.
      unlinkat(folder_, name_.c_str(), 0);
      fd_ = openat(folder_, name_.c_str(), flags, 0600);
    }
    if (fd_ < 0) {
      error_ = errno == EEXIST || errno == EISDIR ? ERROR_ACCESS_DENIED
                                                  : ZdWindowsErrorFromErrno(errno, target);
      return;
    }
    open.names.push_back({device_, inode_, name_, TemporaryOwner::kHandleOnDisk, folder_});
    registered_ = true;
  }
  ~CopyTemporary() {
    if (fd_ >= 0) close(fd_);
    if (registered_) {
      if (!keep_) unlinkat(folder_, name_.c_str(), 0);
      Temporaries().Remove(device_, inode_, name_, TemporaryOwner::kHandleOnDisk);
    }
    if (folder_ >= 0) close(folder_);
  }
  CopyTemporary(const CopyTemporary&) = delete;
  CopyTemporary& operator=(const CopyTemporary&) = delete;

  DWORD Error() const { return error_; }
  int Fd() const { return fd_; }
  // Closes the file; false when its data did not all reach the file system.
  bool Close() {
    const bool closed = close(fd_) == 0;
    fd_ = -1;
    return closed;
  }
  // Puts the copy in the target's place: over it, or only where there is none (link() refuses
  // an existing name). The temporary's name is then the target's (or it goes with this).
  bool PutInPlace(const std::string& target, bool failIfExists) {
    std::string folderPath, leaf;
    zd_fileio::SplitPath(target, folderPath, leaf);
    if (failIfExists) return linkat(folder_, name_.c_str(), folder_, leaf.c_str(), 0) == 0;
    keep_ = renameat(folder_, name_.c_str(), folder_, leaf.c_str()) == 0;
    return keep_;
  }

 private:
  int folder_ = -1;
  int fd_ = -1;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  std::string name_;
  DWORD error_ = ERROR_SUCCESS;
  bool registered_ = false;
  // Renamed into the target's place: nothing left to remove.
  bool keep_ = false;
};

}  // namespace

BOOL CreateDirectoryA(LPCSTR path, void* security) {
  if (path == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  return CreateDirectoryW(ZdUtf8ToUtf16(path).c_str(), security);
}

BOOL CopyFileA(LPCSTR from, LPCSTR to, BOOL failIfExists) {
  if (from == nullptr || to == nullptr || *from == 0 || *to == 0)
    return Fail(ERROR_INVALID_PARAMETER);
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
  Copied copied = Copied::kFailed;
  int error = 0;
  {
    CopyTemporary temporary(target);
    if (temporary.Error() != ERROR_SUCCESS) {
      close(in);
      return Fail(temporary.Error());
    }
    const Copied bytes = CopyBytes(in, temporary.Fd());
    bool ok = bytes == Copied::kWhole;
    ok = fchmod(temporary.Fd(), info.st_mode & 0777) == 0 && ok;
    ok = temporary.Close() && ok;
    close(in);
    ok = ok && temporary.PutInPlace(target, failIfExists);
    error = errno;
    copied = ok ? Copied::kWhole : bytes == Copied::kStopped ? Copied::kStopped : Copied::kFailed;
  }
  ZdForgetFolderListings();
  if (copied == Copied::kStopped) return Fail(ERROR_REQUEST_ABORTED);
  if (copied != Copied::kWhole)
    return Fail(error == EEXIST ? ERROR_FILE_EXISTS : ZdWindowsErrorFromErrno(error, target));
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}
