// The file layer's queues that take work off the frame thread (the syncs of replaced files,
// and the replacing writes opened with ZD_FILE_FLAG_WRITE_BEHIND), with the temporary names
// that replacing writes hold open. Only the file layer's own sources use them.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/ExitSteps.h"
#include "platform/fileio/FileIo.h"
#include "platform/fileio/PathResolve.h"

namespace zd_fileio {

// Temporary files of replacing writes and copies that this process has open, by folder and
// name (case folded, as the names are found; FileTemporaries.h gives the names): a second
// writer of the same file is refused, as Windows refuses a file opened without sharing.
// A handle writing behind the frame keeps its bytes in memory and has no temporary file yet;
// the writer thread makes it when the write's turn comes.
enum class TemporaryOwner { kHandleOnDisk, kHandleInMemory, kWriter };

struct OpenTemporary {
  dev_t device;
  ino_t folder;
  std::string name;
  TemporaryOwner owner;
  // The folder (a descriptor its writer holds open while the entry stands), where the end of
  // the process removes the file; -1 for a handle writing behind, which has none yet.
  int folderFd = -1;
};

struct OpenTemporaries {
  // Timed: the end of the process, on whatever thread, never waits long for a thread that
  // holds it.
  std::timed_mutex mutex;
  std::vector<OpenTemporary> names;

  // The first entry for that name that stands in the way of `owner`: a handle writing behind
  // does not wait for the writer thread (its write queues behind the one in progress), and the
  // writer thread does not wait for such a handle (it has no file on disk).
  std::vector<OpenTemporary>::iterator Find(dev_t device, ino_t folder, const std::string& name,
                                            TemporaryOwner owner = TemporaryOwner::kHandleOnDisk) {
    return std::find_if(names.begin(), names.end(), [&](const OpenTemporary& t) {
      if (owner == TemporaryOwner::kHandleInMemory && t.owner == TemporaryOwner::kWriter) return false;
      if (owner == TemporaryOwner::kWriter && t.owner == TemporaryOwner::kHandleInMemory) return false;
      return t.device == device && t.folder == folder && ZdNamesEqualIgnoringCase(t.name, name);
    });
  }
  void Remove(dev_t device, ino_t folder, const std::string& name, TemporaryOwner owner) {
    std::lock_guard lock(mutex);
    auto it = std::find_if(names.begin(), names.end(), [&](const OpenTemporary& t) {
      return t.owner == owner && t.device == device && t.folder == folder && t.name == name;
    });
    if (it != names.end()) names.erase(it);
  }
};

OpenTemporaries& Temporaries();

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
  void Add(int fd) { Queue(fd, true); }
  // Takes over a descriptor that only holds a file replaced by a rename: its close, the file's
  // last reference, frees the file's blocks here rather than in the caller's rename (where the
  // file system discards freed blocks, the device's answer takes tens of milliseconds).
  void AddClose(int fd) { Queue(fd, false); }
  // Starts the thread if it has not started (the first sync asked for starts it otherwise).
  void Start() {
    std::unique_lock lock(mutex_);
    StartLocked();
  }
  // Waits until every sync asked so far is done (in a forked child, whose copy of the queue
  // has no thread to take it, nothing is waited for); as the writes' Finish, not for those
  // asked meanwhile.
  void Finish() {
    std::unique_lock lock(mutex_);
    if (!started_ || owner_ != getpid()) return;
    const std::uint64_t asked = asked_;
    done_.wait(lock, [&] { return finished_ >= asked; });
  }

 private:
  struct Entry {
    int fd;
    bool sync;
  };
  void StartLocked() {
    if (started_) return;
    started_ = true;
    owner_ = getpid();
    std::thread([this] { Run(); }).detach();
    std::atexit([] { Get().Finish(); });
    ZdAddExitStep([] { Get().Finish(); });
  }
  void Queue(int fd, bool sync) {
    std::unique_lock lock(mutex_);
    StartLocked();
    queued_.push_back({fd, sync});
    ++asked_;
    wake_.notify_one();
  }
  void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return !queued_.empty(); });
      const Entry entry = queued_.front();
      queued_.pop_front();
      lock.unlock();
      if (entry.sync) fdatasync(entry.fd);
      close(entry.fd);
      lock.lock();
      ++finished_;
      done_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::deque<Entry> queued_;
  std::uint64_t asked_ = 0, finished_ = 0;
  bool started_ = false;
  pid_t owner_ = 0;
};

// A file as the writes behind the frame know it: its folder's identity and its name there
// (found as the file layer finds names, whatever their case).
struct FileKey {
  dev_t device = 0;
  ino_t folder = 0;
  std::string name;

  bool Same(const FileKey& other) const {
    return device == other.device && folder == other.folder && ZdNamesEqualIgnoringCase(name, other.name);
  }
};

// The folder path and the last name of a resolved path.
void SplitPath(const std::string& path, std::string& folder, std::string& leaf);

// False when the path's folder cannot be reached (then no write can be pending there).
bool KeyOfPath(const std::string& path, FileKey& key);

// Replacing writes opened with ZD_FILE_FLAG_WRITE_BEHIND: the handle collects the bytes in
// memory and its close hands them here, so the frame thread never waits for the disk. One
// thread takes the writes in turn: it writes the temporary beside the file, puts it in place by
// its rename (which on ext4 may wait for the previous sync's journal commit, 3 to 56 ms) and
// syncs its data. Until a write is in place, opens for reading are served its bytes, so a game
// reads back what it wrote; a newer write of the same file replaces a queued one (the last
// one wins). Everything queued lands before the process ends (at exit, ExitProcess and the
// restart). The queue is bounded: a game that hands over writes faster than the disk takes
// them waits for the disk once the bound is reached, so the end, which lands all of them,
// never has more to land than the bound (a queue of thousands of small files, each synced,
// once kept a quit waiting for many seconds).
class WriteBehind {
 public:
  // Writes (the one being written among them) and their bytes that may wait for the disk; a
  // larger single write is taken once nothing else waits.
  static constexpr int kMaxPendingWrites = 8;
  static constexpr std::size_t kMaxPendingBytes = std::size_t{32} << 20;

  struct Write {
    FileKey key;
    int folder = -1;   // the target's folder (O_PATH), closed once the write is done
    std::string path;  // for the report of a failure
    std::shared_ptr<const std::string> bytes;
  };

  static WriteBehind& Get() { return *Instance(); }
  // True when nothing is queued or being written: the common case costs no lock.
  bool Idle() const { return pending_.load(std::memory_order_acquire) == 0; }

  void Add(Write write) {
    std::unique_lock lock(mutex_);
    if (!started_) {
      started_ = true;
      owner_ = getpid();
      std::thread([this] { Run(); }).detach();
      static std::once_flag registered;  // a forked child inherits the registrations
      std::call_once(registered, [] {
        std::atexit([] { Get().Finish(); });
        ZdAddExitStep([] { Get().Finish(); });
      });
    }
    // While held (tests) nothing lands, so nothing waits.
    const std::size_t size = write.bytes ? write.bytes->size() : 0;
    done_.wait(lock, [&] {
      const int pending = pending_.load(std::memory_order_relaxed);
      return held_ || pending == 0 || (pending < kMaxPendingWrites && pendingBytes_ + size <= kMaxPendingBytes);
    });
    for (Write& queued : queued_) {
      if (queued.key.Same(write.key)) {
        pendingBytes_ += size;
        pendingBytes_ -= queued.bytes ? queued.bytes->size() : 0;
        queued.bytes = std::move(write.bytes);
        queued.path = std::move(write.path);
        close(write.folder);
        return;
      }
    }
    queued_.push_back(std::move(write));
    pendingBytes_ += size;
    ++handedOver_;
    pending_.fetch_add(1, std::memory_order_release);
    wake_.notify_one();
  }

  // The bytes of the newest write of the file not yet in place, or null.
  std::shared_ptr<const std::string> Pending(const FileKey& key) {
    std::lock_guard lock(mutex_);
    if (!Mine()) return nullptr;
    for (auto it = queued_.rbegin(); it != queued_.rend(); ++it) {
      if (it->key.Same(key)) return it->bytes;
    }
    if (current_ && current_->key.Same(key)) return current_->bytes;
    return nullptr;
  }

  // Waits until no write of the file is queued or being written.
  void WaitFor(const FileKey& key) {
    std::unique_lock lock(mutex_);
    if (!Mine()) return;
    done_.wait(lock, [&] {
      if (current_ && current_->key.Same(key)) return false;
      return std::none_of(queued_.begin(), queued_.end(), [&](const Write& w) { return w.key.Same(key); });
    });
  }

  // Waits until every write handed over so far is in place (in a forked child, whose copy of
  // the queue has no thread to take it, nothing is waited for). Writes handed over meanwhile
  // are not waited for: a thread that ends the process while the main thread still writes
  // file after file would otherwise wait as long as it writes. The writes are taken in turn,
  // so the count of those landed passes the count handed over once the last of them is in.
  void Finish() {
    std::unique_lock lock(mutex_);
    if (!Mine()) return;
    const std::uint64_t handedOver = handedOver_;
    done_.wait(lock, [&] { return landed_ >= handedOver; });
  }

  void Hold(bool hold) {
    std::lock_guard lock(mutex_);
    held_ = hold;
    wake_.notify_one();
    done_.notify_all();
  }

  std::vector<ZdFailedWrite> TakeFailures() {
    std::lock_guard lock(mutex_);
    std::vector<ZdFailedWrite> failures;
    failures.swap(failures_);
    return failures;
  }

 private:
  bool Mine() const { return started_ && owner_ == getpid(); }





  // A forked child starts with a queue of its own: its copy of the parent's holds the parent's
  // writes (the parent lands them) and a condition its thread waited on, which no thread of
  // the child can use again.
  static WriteBehind*& Instance();
  void Run();
  // Writes the temporary, puts it in place and syncs it; the old file stays on any failure.
  static DWORD Land(const Write& write);
  static DWORD WriteAndRename(const Write& write, const std::string& temporary);

  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::deque<Write> queued_;
  std::unique_ptr<Write> current_;
  std::vector<ZdFailedWrite> failures_;
  std::atomic<int> pending_{0};
  // Writes queued (a newer write of a queued file takes its place and counts once) and landed.
  std::uint64_t handedOver_ = 0, landed_ = 0;
  // The bytes of the writes queued and of the one being written.
  std::size_t pendingBytes_ = 0;
  bool started_ = false, held_ = false;
  pid_t owner_ = 0;
  WriteBehind* parents_ = nullptr;
};

// Waits for the writes behind the frame of the path (a resolved path), when there are any.
void WaitForWritesOf(const std::string& path);

}  // namespace zd_fileio
