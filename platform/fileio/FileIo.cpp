#include "platform/fileio/FileIo.h"

#include <fcntl.h>
#include <linux/falloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/ExitSteps.h"
#include "platform/base/LastError.h"
#include "platform/base/Utf16.h"
#include "platform/fileio/FileQueues.h"
#include "platform/fileio/FileTemporaries.h"
#include "platform/fileio/PathResolve.h"
#include "platform/fileio/PlainFiles.h"

namespace {

// The queues of syncs and writes that leave the frame thread (FileQueues.h).
using namespace zd_fileio;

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
  // The bytes of a file kept in memory: a write behind the frame, or a read served from one.
  bool InMemory() const { return memory != nullptr || snapshot != nullptr; }
  const std::string& MemoryBytes() const { return memory ? *memory : *snapshot; }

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
  std::string path;  // as resolved, for a write behind's failure report
  std::atomic<DWORD> failure{0};
  // ZD_FILE_FLAG_WRITE_BEHIND: the bytes collect here and the close hands them to WriteBehind.
  std::shared_ptr<std::string> memory;
  // A read of a file whose write behind is not in place yet: that write's bytes.
  std::shared_ptr<const std::string> snapshot;
  std::uint64_t position = 0;  // of a file in memory

 private:
  TemporaryOwner Owner() const { return memory ? TemporaryOwner::kHandleInMemory : TemporaryOwner::kHandleOnDisk; }
  bool TemporaryIsStillOurs() const {
    struct stat mine{}, named{};
    return fd >= 0 && fstat(fd, &mine) == 0 &&
           fstatat(folder, temporary.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && mine.st_dev == named.st_dev &&
           mine.st_ino == named.st_ino;
  }
  void Release() {
    Temporaries().Remove(folderDevice, folderInode, temporary, Owner());
    replacing = false;
  }
  void Discard() {
    if (TemporaryIsStillOurs()) unlinkat(folder, temporary.c_str(), 0);
    Release();
  }
  BOOL CloseWriteBehind();
};

// The checks the disk would fail at once are made here, so the caller hears of them as from
// any write; the rest (an input/output error, a disk filled meanwhile) is kept for
// ZdTakeFailedWritesBehind.
BOOL FileObject::CloseWriteBehind() {
  DWORD error = failure.load();
  struct stat info{};
  if (error == ERROR_SUCCESS && fstatat(folder, target.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
      (S_ISDIR(info.st_mode) || S_ISLNK(info.st_mode)))
    error = ERROR_ACCESS_DENIED;
  struct statvfs space{};
  if (error == ERROR_SUCCESS && fstatvfs(folder, &space) == 0 && space.f_frsize > 0) {
    const unsigned long long blocks = geteuid() == 0 ? space.f_bfree : space.f_bavail;
    if (memory->size() / space.f_frsize + 1 > blocks) error = ERROR_DISK_FULL;
  }
  const int handedFolder = error == ERROR_SUCCESS ? fcntl(folder, F_DUPFD_CLOEXEC, 0) : -1;
  if (error == ERROR_SUCCESS && handedFolder < 0) error = ZdWindowsErrorFromErrno(errno, {});
  Release();
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return FALSE;
  }
  WriteBehind::Get().Add({{folderDevice, folderInode, target}, handedFolder, path, std::move(memory)});
  return TRUE;
}

BOOL FileObject::Close() {
  if (!replacing) return TRUE;
  if (memory) return CloseWriteBehind();
  DWORD error = failure.load();
  // A write-through reaches the disk before its name does (a file system that keeps nothing
  // to sync answers EINVAL).
  if (error == ERROR_SUCCESS && writeThrough && fdatasync(fd) != 0 && errno != EINVAL)
    error = ZdWindowsErrorFromErrno(errno, {});
  // Someone else's file in the temporary's place is never put over the target.
  if (error == ERROR_SUCCESS && !TemporaryIsStillOurs()) error = ERROR_ACCESS_DENIED;
  // The file the rename replaces is held (a path descriptor, never followed through a link)
  // and let go on the sync thread, where freeing its blocks then waits for the device.
  const int replaced = error == ERROR_SUCCESS ? openat(folder, target.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC) : -1;
  if (error == ERROR_SUCCESS && renameat(folder, temporary.c_str(), folder, target.c_str()) != 0) {
    error = errno == EISDIR ? ERROR_ACCESS_DENIED : ZdWindowsErrorFromErrno(errno, {});
  }
  if (error != ERROR_SUCCESS) {
    if (replaced >= 0) close(replaced);
    Discard();
    SetLastError(error);
    return FALSE;
  }
  if (replaced >= 0) LaterSyncs::Get().AddClose(replaced);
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

// CREATE_ALWAYS and TRUNCATE_EXISTING: the new data goes to the target's temporary
// (FileTemporaries.h) in the target's folder, created afresh (O_EXCL, never through a link),
// and replaces the target at close. A link in the target's place is refused, never followed. A
// file left in the temporary's place (by a write that was cut off, or a planted link) is
// removed first - removing never follows a link - while a folder there makes the open fail.
HANDLE OpenReplacing(const std::string& path, bool wantRead, bool wantWrite, DWORD disposition, bool writeThrough,
                     bool writeBehind) {
  std::string folderPath, leaf;
  SplitPath(path, folderPath, leaf);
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
  const FileKey key{folderInfo.st_dev, folderInfo.st_ino, leaf};
  WriteBehind& behind = WriteBehind::Get();
  // A write behind queues after those before it; any other write lands after them.
  bool pending = false;
  if (!behind.Idle()) {
    if (writeBehind) {
      pending = behind.Pending(key) != nullptr;
    } else {
      behind.WaitFor(key);
    }
  }
  const bool onDisk = fstatat(object->folder, leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
  if (onDisk && (S_ISDIR(info.st_mode) || S_ISLNK(info.st_mode))) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  const bool existed = onDisk || pending;
  if (!existed && disposition == TRUNCATE_EXISTING) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  object->folderDevice = folderInfo.st_dev;
  object->folderInode = folderInfo.st_ino;
  object->target = leaf;
  object->temporary = ZdTemporaryNameFor(leaf);
  object->path = path;
  const char* temporary = object->temporary.c_str();
  OpenTemporaries& open = Temporaries();
  std::lock_guard lock(open.mutex);
  const TemporaryOwner owner = writeBehind ? TemporaryOwner::kHandleInMemory : TemporaryOwner::kHandleOnDisk;
  if (open.Find(folderInfo.st_dev, folderInfo.st_ino, object->temporary, owner) != open.names.end()) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return INVALID_HANDLE_VALUE;
  }
  if (writeBehind) {
    // The temporary is made later, on the writer thread, which also finds a folder in its
    // place. Not looked up here: its name is gone from the name cache after each rename, and
    // the lookup would wait for the folder's lock while the writer renames.
    object->memory = std::make_shared<std::string>();
  } else {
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
    if (onDisk) fchmod(object->fd, info.st_mode & 0777);
  }
  open.names.push_back(
      {folderInfo.st_dev, folderInfo.st_ino, object->temporary, owner, writeBehind ? -1 : object->folder});
  object->replacing = true;
  object->writeThrough = writeThrough;
  object->canRead = wantRead;
  object->canWrite = wantWrite;
  return AddFile(std::move(object), existed && disposition == CREATE_ALWAYS);
}

// A read of a file whose write behind is not in place yet gets that write's bytes; a write
// waits until it is in place. INVALID_HANDLE_VALUE with `served` false: no such write.
HANDLE OpenPending(const std::string& path, bool wantWrite, DWORD disposition, bool& served) {
  served = false;
  WriteBehind& behind = WriteBehind::Get();
  FileKey key;
  if (behind.Idle() || !KeyOfPath(path, key)) return INVALID_HANDLE_VALUE;
  if (wantWrite) {
    behind.WaitFor(key);
    return INVALID_HANDLE_VALUE;
  }
  std::shared_ptr<const std::string> bytes = behind.Pending(key);
  if (!bytes) return INVALID_HANDLE_VALUE;
  served = true;
  if (disposition == CREATE_NEW) {
    SetLastError(ERROR_FILE_EXISTS);
    return INVALID_HANDLE_VALUE;
  }
  if (disposition != OPEN_EXISTING && disposition != OPEN_ALWAYS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  auto object = std::make_shared<FileObject>();
  object->snapshot = std::move(bytes);
  object->canRead = true;
  return AddFile(std::move(object), disposition == OPEN_ALWAYS);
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
    const bool writeThrough = (fileFlags & FILE_FLAG_WRITE_THROUGH) != 0;
    return OpenReplacing(path, wantRead, wantWrite, disposition, writeThrough,
                         !writeThrough && (fileFlags & ZD_FILE_FLAG_WRITE_BEHIND) != 0);
  }
  bool served = false;
  HANDLE pending = OpenPending(path, wantWrite, disposition, served);
  if (served) return pending;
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
  bool existed = stat(path.c_str(), &info) == 0;
  if (existed && S_ISDIR(info.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  // Only regular files are opened: the open of a pipe waits for its other end and its reads for
  // bytes that may never come. For a read a pipe, socket or device is no file; a write that may
  // create the file puts a file in its place, as a replacing write does.
  if (existed && !S_ISREG(info.st_mode)) {
    struct stat own{};
    const bool replaceable = wantWrite && disposition == OPEN_ALWAYS && lstat(path.c_str(), &own) == 0 &&
                             !S_ISLNK(own.st_mode) && !S_ISDIR(own.st_mode);
    if (disposition == CREATE_NEW) {
      SetLastError(ERROR_FILE_EXISTS);
      return INVALID_HANDLE_VALUE;
    }
    if (!replaceable || (unlink(path.c_str()) != 0 && errno != ENOENT)) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return INVALID_HANDLE_VALUE;
    }
    existed = false;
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
  int fd = ZdOpenRegularFile(path, flags);
  if (fd < 0) {
    int error = errno;
    SetLastError(error == EEXIST  ? ERROR_FILE_EXISTS
                 : error == EISDIR ? ERROR_ACCESS_DENIED
                                   : ZdWindowsErrorFromErrno(error, path));
    return INVALID_HANDLE_VALUE;
  }
  auto object = std::make_shared<FileObject>();
  object->fd = fd;
  object->canRead = wantRead;
  object->canWrite = wantWrite;
  return AddFile(std::move(object), existed && disposition == OPEN_ALWAYS);
}

BOOL DeleteResolved(const std::string& path) {
  WaitForWritesOf(path);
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
  WaitForWritesOf(from);
  const std::string to = TargetPath(from, ZdResolvePathUtf8(givenTo), givenTo);
  WaitForWritesOf(to);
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

// Reads and writes of a file kept in memory, as the disk would do them: a write past the end
// fills the gap with zeros, and one past the process's file size limit writes what fits and
// fails with ERROR_FILE_TOO_LARGE.
DWORD ReadMemory(FileObject& file, unsigned char* out, DWORD count) {
  const std::string& bytes = file.MemoryBytes();
  if (file.position >= bytes.size()) return 0;
  const DWORD n = static_cast<DWORD>(std::min<std::uint64_t>(count, bytes.size() - file.position));
  std::copy_n(bytes.data() + file.position, n, out);
  file.position += n;
  return n;
}

DWORD WriteMemory(FileObject& file, const unsigned char* in, DWORD count, DWORD& done) {
  done = count;
  rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      file.position + count > limit.rlim_cur)
    done = file.position >= limit.rlim_cur ? 0 : static_cast<DWORD>(limit.rlim_cur - file.position);
  std::string& bytes = *file.memory;
  try {
    if (file.position > bytes.size()) bytes.resize(file.position, '\0');
    const std::size_t at = static_cast<std::size_t>(file.position);
    const std::size_t over = std::min<std::size_t>(done, bytes.size() - at);
    std::copy_n(in, over, bytes.begin() + static_cast<std::ptrdiff_t>(at));
    bytes.append(reinterpret_cast<const char*>(in) + over, done - over);
  } catch (const std::bad_alloc&) {
    done = 0;
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  file.position += done;
  return done < count ? ERROR_FILE_TOO_LARGE : ERROR_SUCCESS;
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
  if (file->InMemory()) {
    done = ReadMemory(*file, out, bytesToRead);
    bytesToRead = done;
  }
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
  if (file->memory) {
    const DWORD error = WriteMemory(*file, in, bytesToWrite, done);
    if (bytesWritten != nullptr) *bytesWritten = done;
    if (error == ERROR_SUCCESS) return TRUE;
    file->NoteFailure(error);
    SetLastError(error);
    return FALSE;
  }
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

void ZdFinishFileSyncs() {
  WriteBehind::Get().Finish();
  LaterSyncs::Get().Finish();
}

void ZdStartFileSyncThread() { LaterSyncs::Get().Start(); }

std::vector<ZdFailedWrite> ZdTakeFailedWritesBehind() { return WriteBehind::Get().TakeFailures(); }

void ZdWaitForWritesBehind(const std::string& path) { WaitForWritesOf(path); }

void ZdHoldWritesBehind(bool hold) { WriteBehind::Get().Hold(hold); }

void ZdFinishWritesBehind() {
  WriteBehind& writes = WriteBehind::Get();
  if (!writes.Idle()) writes.Finish();
}

BOOL FlushFileBuffers(HANDLE handle) {
  auto file = FindFile(handle);
  if (!file) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (file->InMemory()) return TRUE;  // a write behind reaches the disk after its close
  if (fsync(file->fd) != 0) {
    const DWORD error = ZdWindowsErrorFromErrno(errno, {});
    file->NoteFailure(error);
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

void ZdAbandonReplacingWrite(HANDLE handle) {
  if (auto file = FindFile(handle)) file->NoteFailure(ERROR_OPERATION_ABORTED);
}

namespace {

// The file of a handle open for writing; null, with the last error, for any other handle.
std::shared_ptr<FileObject> FindWritableFile(HANDLE handle) {
  auto file = FindFile(handle);
  if (!file) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (!file->canWrite) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return file;
}

}  // namespace

BOOL ZdFreeFileRange(HANDLE handle, ULONGLONG offset, ULONGLONG length) {
  auto file = FindWritableFile(handle);
  if (!file) return FALSE;
  if (length == 0) return TRUE;
  if (file->InMemory() || offset > static_cast<ULONGLONG>(INT64_MAX) ||
      length > static_cast<ULONGLONG>(INT64_MAX) - offset) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  if (fallocate(file->fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                static_cast<off_t>(length)) != 0) {
    SetLastError(errno == EOPNOTSUPP || errno == ENOSYS ? ERROR_NOT_SUPPORTED : ZdWindowsErrorFromErrno(errno, {}));
    return FALSE;
  }
  return TRUE;
}

BOOL SetEndOfFile(HANDLE handle) {
  auto file = FindWritableFile(handle);
  if (!file) return FALSE;
  if (file->memory) {
    try {
      file->memory->resize(static_cast<std::size_t>(file->position), '\0');
    } catch (const std::bad_alloc&) {
      file->NoteFailure(ERROR_NOT_ENOUGH_MEMORY);
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return FALSE;
    }
    return TRUE;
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
  const bool inMemory = file->InMemory();
  off_t base;
  if (moveMethod == FILE_BEGIN) {
    base = 0;
  } else if (moveMethod == FILE_CURRENT) {
    base = inMemory ? static_cast<off_t>(file->position) : lseek(file->fd, 0, SEEK_CUR);
  } else if (moveMethod == FILE_END) {
    struct stat info{};
    base = inMemory ? static_cast<off_t>(file->MemoryBytes().size())
                    : fstat(file->fd, &info) == 0 ? info.st_size : -1;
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
  if (inMemory) {
    file->position = static_cast<std::uint64_t>(target);
  } else if (lseek(file->fd, static_cast<off_t>(target), SEEK_SET) < 0) {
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
  if (file->InMemory()) {
    size->QuadPart = static_cast<LONGLONG>(file->MemoryBytes().size());
    return TRUE;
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
