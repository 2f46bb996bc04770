/*
 * Lands the queued replacing writes on one detached thread. Each write goes from Run through Land,
 * which registers its temporary name, to WriteAndRename, which fills the temporary and renames it
 * over the target. The queue's mutex guards the queue, the current write and the counts, and is
 * let go while the disk works; the list of temporaries has a lock of its own. Callers who need a
 * file in place wait by its key, made of the folder's identity and the file's name.
 */
#include "platform/fileio/FileQueues.h"

#include <fcntl.h>
#include <pthread.h>

#include <cerrno>

#include "platform/base/LastError.h"
#include "platform/fileio/FileTemporaries.h"

namespace zd_fileio {

OpenTemporaries& Temporaries() {
  static OpenTemporaries* open = [] {
    // The temporaries still in progress go once the writes handed over have landed.
    ZdAddFinalExitStep(ZdRemoveTemporariesInProgress);
    return new OpenTemporaries;  // outlives every static destructor
  }();
  return *open;
}

void SplitPath(const std::string& path, std::string& folder, std::string& leaf) {
  const std::size_t slash = path.rfind('/');
  // "a.txt" gives "." and "a.txt", "/a.txt" gives "/" and "a.txt"; "x/y/" gives "x/y" and an empty
  // leaf, which KeyOfPath refuses.
  folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  leaf = slash == std::string::npos ? path : path.substr(slash + 1);
}

bool KeyOfPath(const std::string& path, FileKey& key) {
  std::string folder;
  SplitPath(path, folder, key.name);
  struct stat info{};
  // Only the folder has to exist. Its device and inode make two spellings of one folder give the
  // same key.
  if (key.name.empty() || stat(folder.c_str(), &info) != 0) return false;
  key.device = info.st_dev;
  key.folder = info.st_ino;
  return true;
}

void WaitForWritesOf(const std::string& path) {
  WriteBehind& writes = WriteBehind::Get();
  FileKey key;
  if (!writes.Idle() && KeyOfPath(path, key)) writes.WaitFor(key);
}

WriteBehind*& WriteBehind::Instance() {
  static WriteBehind* writes = [] {
    pthread_atfork(nullptr, nullptr, [] {
      // The fresh queue has started_ false, so the child's first Add starts a thread of its own.
      auto* fresh = new WriteBehind;
      fresh->parents_ = Instance();  // kept, never used again
      Instance() = fresh;
    });
    return new WriteBehind;  // outlives every static destructor
  }();
  return writes;
}

void WriteBehind::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return !queued_.empty() && !held_; });
    // Moved to current_ under the lock, so Pending and WaitFor still find the write while the disk
    // works on it unlocked.
    current_ = std::make_unique<Write>(std::move(queued_.front()));
    queued_.pop_front();
    lock.unlock();
    const DWORD error = Land(*current_);
    close(current_->folder);
    lock.lock();
    // Recorded before landed_ rises under the same lock, so a caller back from Finish finds the
    // failure in TakeFailures.
    if (error != ERROR_SUCCESS) failures_.push_back({current_->path, error});
    pendingBytes_ -= current_->bytes ? current_->bytes->size() : 0;
    current_.reset();
    ++landed_;
    pending_.fetch_sub(1, std::memory_order_release);
    done_.notify_all();
  }
}

DWORD WriteBehind::Land(const Write& write) {
  const std::string temporary = ZdTemporaryNameFor(write.key.name);
  OpenTemporaries& open = Temporaries();
  {
    std::lock_guard lock(open.mutex);
    // A writer going through to the disk holds that temporary: it waited for this queue
    // before it opened, so only a writer of another thread gets here.
    if (open.Find(write.key.device, write.key.folder, temporary, TemporaryOwner::kWriter) != open.names.end())
      return ERROR_SHARING_VIOLATION;
    // Registered before the file exists and removed before Run closes the folder, so the entry's
    // descriptor is open as long as the entry stands.
    open.names.push_back({write.key.device, write.key.folder, temporary, TemporaryOwner::kWriter, write.folder});
  }
  const DWORD error = WriteAndRename(write, temporary);
  open.Remove(write.key.device, write.key.folder, temporary, TemporaryOwner::kWriter);
  return error;
}

DWORD WriteBehind::WriteAndRename(const Write& write, const std::string& temporary) {
  const int folder = write.folder;
  struct stat info{};
  const bool existed = fstatat(folder, write.key.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
  // A folder or a link that took the file's place meanwhile is never replaced or followed.
  if (existed && (S_ISDIR(info.st_mode) || S_ISLNK(info.st_mode))) return ERROR_ACCESS_DENIED;
  const int flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = openat(folder, temporary.c_str(), flags, 0666);
  // O_EXCL refuses a name already taken. What stands there, unless it is a folder, is removed and
  // the creation tried once more.
  if (fd < 0 && errno == EEXIST) {
    struct stat left{};
    if (fstatat(folder, temporary.c_str(), &left, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(left.st_mode))
      return ERROR_ACCESS_DENIED;
    unlinkat(folder, temporary.c_str(), 0);
    fd = openat(folder, temporary.c_str(), flags, 0666);
  }
  if (fd < 0) return errno == EEXIST ? ERROR_ACCESS_DENIED : ZdWindowsErrorFromErrno(errno, write.path);
  // The umask may have narrowed the creation mode; a replaced file keeps its permission bits.
  if (existed) fchmod(fd, info.st_mode & 0777);
  DWORD error = ERROR_SUCCESS;
  const std::string& bytes = *write.bytes;
  std::size_t done = 0;
  while (error == ERROR_SUCCESS && done < bytes.size()) {
    // A write may take only part: of 10 bytes with 4 taken, the next round offers the 6 from
    // offset 4.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that takes nothing ends the loop as a full disk; otherwise it would spin forever.
      error = n < 0 ? ZdWindowsErrorFromErrno(errno, {}) : ERROR_DISK_FULL;
    } else {
      done += static_cast<std::size_t>(n);
    }
  }
  struct stat mine{}, named{};
  // Checks that the name still leads to the file behind fd. If not, it is neither renamed into
  // place nor unlinked.
  const bool ours = fstat(fd, &mine) == 0 &&
                    fstatat(folder, temporary.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                    mine.st_dev == named.st_dev && mine.st_ino == named.st_ino;
  if (error == ERROR_SUCCESS && !ours) error = ERROR_ACCESS_DENIED;
  if (error == ERROR_SUCCESS && renameat(folder, temporary.c_str(), folder, write.key.name.c_str()) != 0)
    error = errno == EISDIR ? ERROR_ACCESS_DENIED : ZdWindowsErrorFromErrno(errno, {});
  if (error != ERROR_SUCCESS) {
    if (ours) unlinkat(folder, temporary.c_str(), 0);
  } else {
    // A new name in the folder: the case-folding lookups list it afresh.
    if (!existed) ZdForgetFolderListings();
    fdatasync(fd);
  }
  close(fd);
  return error;
}

}  // namespace zd_fileio
