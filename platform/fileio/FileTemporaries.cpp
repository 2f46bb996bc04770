#include "platform/fileio/FileTemporaries.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <thread>

#include "platform/fileio/FileQueues.h"
#include "platform/fileio/PathResolve.h"

namespace {

using zd_fileio::OpenTemporaries;
using zd_fileio::Temporaries;
using zd_fileio::TemporaryOwner;

constexpr const char* kTemporaryMark = ".~zd";
constexpr const char* kTemporaryEnd = ".tmp";
constexpr std::size_t kTemporaryMarkSize = 4;
constexpr std::size_t kTemporaryEndSize = 4;
// The longest last name a folder takes.
constexpr std::size_t kTemporaryNameLimit = NAME_MAX;
// The mark of a whole name that was cut: "~" and eight hexadecimal digits.
constexpr std::size_t kTemporaryCutMarkSize = 9;

// FNV-1a over the bytes, from a start of the program's own.
std::uint32_t TemporaryHash(std::uint32_t hash, const std::string& bytes) {
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return hash;
}

// Over the name as the file layer compares names (whatever the case of its letters): the
// temporaries of two spellings of one file are one.
std::uint32_t TemporaryCheck(const std::string& start, const std::string& owner) {
  return TemporaryHash(TemporaryHash(0x7a64746du, ZdFoldedName(start)) ^ 0x2d2d2d2du, owner);
}

std::string TemporaryHex(std::uint32_t value, bool padded) {
  char text[9];
  std::snprintf(text, sizeof text, padded ? "%08x" : "%x", value);
  return text;
}

bool IsLowerHex(const std::string& text, std::size_t from, std::size_t count) {
  if (count == 0) return false;
  for (std::size_t i = from; i < from + count; ++i) {
    const char c = text[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Whether the process runs a copy of this program: one that may be writing its temporaries now.
// A process that runs something else left nothing of its own (the number was given again); one
// whose program cannot be read is taken for a copy.
bool RunsThisProgram(pid_t pid) {
  if (pid == getpid()) return true;
  if (kill(pid, 0) != 0 && errno == ESRCH) return false;
  char mine[PATH_MAX], theirs[PATH_MAX];
  const ssize_t ownLength = readlink("/proc/self/exe", mine, sizeof mine - 1);
  const ssize_t length =
      readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), theirs, sizeof theirs - 1);
  if (ownLength <= 0 || length <= 0) return true;
  return std::string(mine, static_cast<std::size_t>(ownLength)) ==
         std::string(theirs, static_cast<std::size_t>(length));
}

}  // namespace

std::string ZdTemporaryNameFor(const std::string& leaf) {
  const std::string owner = TemporaryHex(static_cast<std::uint32_t>(getpid()), false);
  const std::size_t tail = kTemporaryMarkSize + owner.size() + 1 + 8 + kTemporaryEndSize;
  std::string start = leaf;
  if (start.size() + tail > kTemporaryNameLimit) {
    std::size_t keep = kTemporaryNameLimit - tail - kTemporaryCutMarkSize;
    // Cut between characters, never inside one (UTF-8).
    while (keep > 0 && (static_cast<unsigned char>(leaf[keep]) & 0xC0) == 0x80) --keep;
    start = leaf.substr(0, keep) + "~" + TemporaryHex(TemporaryHash(2166136261u, ZdFoldedName(leaf)), true);
  }
  return start + kTemporaryMark + owner + "-" + TemporaryHex(TemporaryCheck(start, owner), true) +
         kTemporaryEnd;
}

bool ZdIsTemporaryName(const std::string& name, pid_t* owner) {
  if (name.size() <= kTemporaryEndSize ||
      name.compare(name.size() - kTemporaryEndSize, kTemporaryEndSize, kTemporaryEnd) != 0)
    return false;
  const std::size_t mark = name.rfind(kTemporaryMark, name.size() - kTemporaryEndSize);
  if (mark == std::string::npos || mark == 0) return false;
  const std::size_t ownerAt = mark + kTemporaryMarkSize;
  const std::size_t dash = name.find('-', ownerAt);
  if (dash == std::string::npos || dash + 1 + 8 + kTemporaryEndSize != name.size()) return false;
  const std::size_t ownerSize = dash - ownerAt;
  if (ownerSize > 8 || !IsLowerHex(name, ownerAt, ownerSize) || !IsLowerHex(name, dash + 1, 8))
    return false;
  // No leading zero: a number has one way of being written.
  if (ownerSize > 1 && name[ownerAt] == '0') return false;
  const std::string start = name.substr(0, mark);
  const std::string ownerText = name.substr(ownerAt, ownerSize);
  if (TemporaryHex(TemporaryCheck(start, ownerText), true) != name.substr(dash + 1, 8))
    return false;
  const unsigned long number = std::stoul(ownerText, nullptr, 16);
  if (number == 0 || number > static_cast<unsigned long>(INT32_MAX)) return false;
  if (owner != nullptr) *owner = static_cast<pid_t>(number);
  return true;
}

void ZdRemoveTemporariesInProgress() {
  OpenTemporaries& open = Temporaries();
  std::unique_lock lock(open.mutex, std::defer_lock);
  // A thread that holds the list holds it for one open or rename: one that does not let go
  // (stuck on the disk) keeps its temporary, which the next start removes. Asked in short
  // tries rather than one timed wait, which the thread checkers do not see taking the lock.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  while (!lock.try_lock()) {
    if (std::chrono::steady_clock::now() >= until) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (const zd_fileio::OpenTemporary& temporary : open.names) {
    if (temporary.owner == TemporaryOwner::kHandleInMemory || temporary.folderFd < 0) continue;
    unlinkat(temporary.folderFd, temporary.name.c_str(), 0);
  }
}

int ZdRemoveLeftoverTemporaries(const std::string& folder) {
  const int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0) return 0;
  DIR* listing = fdopendir(dup(folderFd));
  if (listing == nullptr) {
    close(folderFd);
    return 0;
  }
  struct stat folderInfo {};
  fstat(folderFd, &folderInfo);
  int removed = 0;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    pid_t owner = 0;
    if (!ZdIsTemporaryName(name, &owner)) continue;
    struct stat info {};
    if (fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
      continue;
    if (owner == getpid()) {
      // This process's own number: left by an earlier process that had it, unless this one
      // writes the temporary now.
      OpenTemporaries& open = Temporaries();
      std::lock_guard lock(open.mutex);
      if (open.Find(folderInfo.st_dev, folderInfo.st_ino, name, TemporaryOwner::kHandleOnDisk) !=
          open.names.end())
        continue;
    } else if (RunsThisProgram(owner)) {
      continue;
    }
    if (unlinkat(folderFd, name.c_str(), 0) == 0) ++removed;
  }
  closedir(listing);
  close(folderFd);
  if (removed > 0) ZdForgetFolderListings();
  return removed;
}
