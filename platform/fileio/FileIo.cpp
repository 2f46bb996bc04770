#include "platform/fileio/FileIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/LastError.h"
#include "platform/base/Utf16.h"
#include "platform/fileio/PathResolve.h"

namespace {

// Temporary files of replacing writes that this process has open, by folder and name (case
// folded, as the names are found): a second writer of the same file is refused, as Windows
// refuses a file opened without sharing.
struct OpenTemporary {
  dev_t device;
  ino_t folder;
  std::string name;
};

struct OpenTemporaries {
  std::mutex mutex;
  std::vector<OpenTemporary> names;

  std::vector<OpenTemporary>::iterator Find(dev_t device, ino_t folder, const std::string& name) {
    return std::find_if(names.begin(), names.end(), [&](const OpenTemporary& t) {
      return t.device == device && t.folder == folder && ZdNamesEqualIgnoringCase(t.name, name);
    });
  }
};

OpenTemporaries& Temporaries() {
  static OpenTemporaries* open = new OpenTemporaries;  // outlives every static destructor
  return *open;
}

// The syncs of replaced files whose writer does not wait for the disk: one thread takes them
// in turn, and the process waits for the last of them when it exits. A game writing a file
// every frame would otherwise lose a frame to each sync (2.5 to 16 ms).
class LaterSyncs {
 public:
  static LaterSyncs& Get() {
    static LaterSyncs* syncs = new LaterSyncs;  // outlives every static destructor
    return *syncs;
  }
  // Takes the descriptor over; it is closed once its data is on the disk.
  void Add(int fd) {
    std::unique_lock lock(mutex_);
    if (!started_) {
      started_ = true;
      owner_ = getpid();
      std::thread([this] { Run(); }).detach();
      std::atexit([] { Get().Finish(); });
    }
    queued_.push_back(fd);
    wake_.notify_one();
  }
  // Waits until every sync asked so far is done (in a forked child, whose copy of the queue
  // has no thread to take it, nothing is waited for).
  void Finish() {
    std::unique_lock lock(mutex_);
    if (!started_ || owner_ != getpid()) return;
    done_.wait(lock, [this] { return queued_.empty() && !busy_; });
  }

 private:
  void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return !queued_.empty(); });
      const int fd = queued_.front();
      queued_.pop_front();
      busy_ = true;
      lock.unlock();
      fdatasync(fd);
      close(fd);
      lock.lock();
      busy_ = false;
      if (queued_.empty()) done_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::deque<int> queued_;
  bool started_ = false, busy_ = false;
  pid_t owner_ = 0;
};

class FileObject : public ZdKernelObject {
 public:
  ~FileObject() override {
    // A replacing write that was never closed through CloseHandle keeps the old file.
    if (replacing) Discard();
    if (fd >= 0) close(fd);
    if (folder >= 0) close(folder);
  }
  BOOL Close() override;
  // Remembers the first failed write or size change: the data is then incomplete, and a
  // replacing write keeps the old file.
  void NoteFailure(DWORD error) {
    DWORD none = 0;
    failure.compare_exchange_strong(none, error);
  }

  int fd = -1;
  bool canRead = false;
  bool canWrite = false;
  // A replacing write (CREATE_ALWAYS, TRUNCATE_EXISTING) goes to `temporary` beside
  // `target` in `folder` and is renamed over the target when the handle closes, so the old
  // file stays whole until the new one is.
  bool replacing = false;
  // FILE_FLAG_WRITE_THROUGH: the close returns once the new data is on the disk, and only
  // then is the name put over the old file. Without it the name is put in place at once and
  // the data synced behind the caller's back (LaterSyncs).
  bool writeThrough = false;
  int folder = -1;
  dev_t folderDevice = 0;
  ino_t folderInode = 0;
  std::string target;
  std::string temporary;
  std::atomic<DWORD> failure{0};

 private:
  bool TemporaryIsStillOurs() const {
    struct stat mine{}, named{};
    return fstat(fd, &mine) == 0 && fstatat(folder, temporary.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           mine.st_dev == named.st_dev && mine.st_ino == named.st_ino;
  }
  void Release() {
    OpenTemporaries& open = Temporaries();
    std::lock_guard lock(open.mutex);
    auto it = open.Find(folderDevice, folderInode, temporary);
    if (it != open.names.end()) open.names.erase(it);
    replacing = false;
  }
  void Discard() {
    if (TemporaryIsStillOurs()) unlinkat(folder, temporary.c_str(), 0);
    Release();
  }
};

BOOL FileObject::Close() {
  if (!replacing) return TRUE;
  DWORD error = failure.load();
  // A write-through reaches the disk before its name does (a file system that keeps nothing
  // to sync answers EINVAL).
  if (error == ERROR_SUCCESS && writeThrough && fdatasync(fd) != 0 && errno != EINVAL)
    error = ZdWindowsErrorFromErrno(errno, {});
  // Someone else's file in the temporary's place is never put over the target.
  if (error == ERROR_SUCCESS && !TemporaryIsStillOurs()) error = ERROR_ACCESS_DENIED;
  if (error == ERROR_SUCCESS && renameat(folder, temporary.c_str(), folder, target.c_str()) != 0) {
    error = errno == EISDIR ? ERROR_ACCESS_DENIED : ZdWindowsErrorFromErrno(errno, {});
  }
  if (error != ERROR_SUCCESS) {
    Discard();
    SetLastError(error);
    return FALSE;
  }
  Release();
  if (!writeThrough) {
    LaterSyncs::Get().Add(fd);
    fd = -1;
  }
  return TRUE;
}

std::shared_ptr<FileObject> FindFile(HANDLE handle) { return ZdFindKernelObjectAs<FileObject>(handle); }

bool Exists(const std::string& path, struct stat* info) { return lstat(path.c_str(), info) == 0; }

HANDLE AddFile(std::shared_ptr<FileObject> object, bool existed) {
  HANDLE handle = ZdAddKernelObject(std::move(object));
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

// CREATE_ALWAYS and TRUNCATE_EXISTING: the new data goes to "<name>.tmp" in the target's
// folder, created afresh (O_EXCL, never through a link), and replaces the target at close. A
// link in the target's place is refused, never followed. A file left in the temporary's place
// (by a write that was cut off, or a planted link) is removed first - removing never follows
// a link - while a folder there makes the open fail.
HANDLE OpenReplacing(const std::string& path, bool wantRead, bool wantWrite, DWORD disposition, bool writeThrough) {
  const std::size_t slash = path.rfind('/');
  const std::string folderPath = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
  if (leaf.empty() || leaf == "." || leaf == "..") {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  auto object = std::make_shared<FileObject>();
  object->folder = open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (object->folder < 0) {
    SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ZdWindowsErrorFromErrno(errno, path));
    return INVALID_HANDLE_VALUE;
  }
  struct stat folderInfo{}, info{};
  if (fstat(object->folder, &folderInfo) != 0) {
    SetLastError(ZdWindowsErrorFromErrno(errno, path));
    return INVALID_HANDLE_VALUE;
  }
  const bool existed = fstatat(object->folder, leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
  if (existed && (S_ISDIR(info.st_mode) || S_ISLNK(info.st_mode))) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  if (!existed && disposition == TRUNCATE_EXISTING) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  object->folderDevice = folderInfo.st_dev;
  object->folderInode = folderInfo.st_ino;
  object->target = leaf;
  object->temporary = leaf + ".tmp";
  const char* temporary = object->temporary.c_str();
  OpenTemporaries& open = Temporaries();
  std::lock_guard lock(open.mutex);
  if (open.Find(folderInfo.st_dev, folderInfo.st_ino, object->temporary) != open.names.end()) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return INVALID_HANDLE_VALUE;
  }
  const int flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  object->fd = openat(object->folder, temporary, flags, 0666);
  if (object->fd < 0 && errno == EEXIST) {
    struct stat left{};
    if (fstatat(object->folder, temporary, &left, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(left.st_mode)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    unlinkat(object->folder, temporary, 0);
    object->fd = openat(object->folder, temporary, flags, 0666);
  }
  if (object->fd < 0) {
    SetLastError(errno == EEXIST ? ERROR_ACCESS_DENIED : ZdWindowsErrorFromErrno(errno, path));
    return INVALID_HANDLE_VALUE;
  }
  // The new file keeps the permissions of the one it replaces.
  if (existed) fchmod(object->fd, info.st_mode & 0777);
  open.names.push_back({folderInfo.st_dev, folderInfo.st_ino, object->temporary});
  object->replacing = true;
  object->writeThrough = writeThrough;
  object->canRead = wantRead;
  object->canWrite = wantWrite;
  return AddFile(std::move(object), existed && disposition == CREATE_ALWAYS);
}

HANDLE OpenResolved(const std::string& path, DWORD access, DWORD disposition, DWORD fileFlags) {
  if (path.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  const bool wantRead = (access & GENERIC_READ) != 0;
  const bool wantWrite = (access & GENERIC_WRITE) != 0;
  if (disposition == TRUNCATE_EXISTING && !wantWrite) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  if (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING) {
    return OpenReplacing(path, wantRead, wantWrite, disposition, (fileFlags & FILE_FLAG_WRITE_THROUGH) != 0);
  }
  int flags = O_CLOEXEC;
  if (wantRead && wantWrite) {
    flags |= O_RDWR;
  } else if (wantWrite) {
    flags |= O_WRONLY;
  } else {
    flags |= O_RDONLY;
  }
  // A file opened for writing is never reached through a link in its own place.
  if (wantWrite) flags |= O_NOFOLLOW;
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
    case OPEN_EXISTING:
      break;
    case OPEN_ALWAYS:
      flags |= O_CREAT;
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
  return AddFile(std::move(object), existed && disposition == OPEN_ALWAYS);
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

// Renames without ever replacing a file: the check and the rename are one step, so a file
// that appears at the target meanwhile is kept. Where the file system cannot do that, a hard
// link (which also refuses an existing target) and the removal of the old name do it for
// files; a folder then falls back to a check before the rename.
BOOL RenameWithoutReplacing(const std::string& from, const std::string& to, const struct stat& source) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return TRUE;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
    SetLastError(errno == EEXIST ? ERROR_ALREADY_EXISTS : ZdWindowsErrorFromErrno(errno, to));
    return FALSE;
  }
  if (S_ISDIR(source.st_mode)) {
    struct stat target{};
    if (Exists(to, &target)) {
      SetLastError(ERROR_ALREADY_EXISTS);
      return FALSE;
    }
    if (rename(from.c_str(), to.c_str()) != 0) {
      SetLastError(ZdWindowsErrorFromErrno(errno, to));
      return FALSE;
    }
    return TRUE;
  }
  if (link(from.c_str(), to.c_str()) != 0) {
    SetLastError(errno == EEXIST ? ERROR_ALREADY_EXISTS : ZdWindowsErrorFromErrno(errno, to));
    return FALSE;
  }
  if (unlink(from.c_str()) != 0) {
    const DWORD error = ZdWindowsErrorFromErrno(errno, from);
    unlink(to.c_str());
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

BOOL MoveResolved(const std::string& from, const std::string& givenTo, DWORD flags) {
  const std::string to = TargetPath(from, ZdResolvePathUtf8(givenTo), givenTo);
  struct stat source{}, target{};
  if (!Exists(from, &source)) {
    SetLastError(ZdWindowsErrorFromErrno(ENOENT, from));
    return FALSE;
  }
  const bool targetExists = Exists(to, &target);
  const bool sameFile = targetExists && source.st_dev == target.st_dev && source.st_ino == target.st_ino;
  if ((flags & MOVEFILE_REPLACE_EXISTING) == 0 && !sameFile) return RenameWithoutReplacing(from, to, source);
  if (!sameFile && targetExists && S_ISDIR(target.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (rename(from.c_str(), to.c_str()) != 0) {
    SetLastError(ZdWindowsErrorFromErrno(errno, to));
    return FALSE;
  }
  return TRUE;
}

std::string Utf8Of(LPCWSTR text) { return ZdUtf16ToUtf8(std::u16string_view(text, ZdUtf16Length(text))); }

}  // namespace

HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD, SECURITY_ATTRIBUTES*, DWORD disposition, DWORD flags,
                   HANDLE) {
  if (path == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  return OpenResolved(ZdResolvePathUtf8(Utf8Of(path)), access, disposition, flags);
}

HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD, SECURITY_ATTRIBUTES*, DWORD disposition, DWORD flags,
                   HANDLE) {
  if (path == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  return OpenResolved(ZdResolvePathUtf8(path), access, disposition, flags);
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
      const DWORD error = ZdWindowsErrorFromErrno(errno, {});
      file->NoteFailure(error);
      SetLastError(error);
      if (bytesWritten != nullptr) *bytesWritten = done;
      return FALSE;
    }
    done += static_cast<DWORD>(n);
  }
  if (bytesWritten != nullptr) *bytesWritten = done;
  return TRUE;
}

void ZdFinishFileSyncs() { LaterSyncs::Get().Finish(); }

BOOL FlushFileBuffers(HANDLE handle) {
  auto file = FindFile(handle);
  if (!file) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (fsync(file->fd) != 0) {
    const DWORD error = ZdWindowsErrorFromErrno(errno, {});
    file->NoteFailure(error);
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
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
    const DWORD error = ZdWindowsErrorFromErrno(errno, {});
    file->NoteFailure(error);
    SetLastError(error);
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
