// The double-start lock. Windows finds a running copy by its window class; here a copy holds an
// advisory lock on a file named by a hash of its game folder and class name, so another game
// that happens to share the title is not taken for a second copy. The system drops the lock
// when the holder ends or crashes. The file name is a hash, so no outside text reaches a path.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "platform/base/Utf16.h"
#include "platform/process/Process.h"
#include "platform/user32/User32Internal.h"

using namespace zd_user32;

namespace {

std::map<std::u16string, int>& Held() {
  static std::map<std::u16string, int> held;
  return held;
}

// The lock files live in a folder of this user's below XDG_RUNTIME_DIR, or below /tmp without
// one. Someone else who made that folder first (or put a link in its place) would receive the
// lock files and could hold the lock so that the game never starts: the folder is used only
// when it is really ours - no link, our owner, no access for anyone else. Otherwise there is no
// lock (said once on stderr) and a second start simply is not detected. Empty then.
std::string LockFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string base = runtime && runtime[0] == '/' ? runtime : "/tmp";
  std::string folder = base + "/zedod-instances-" + std::to_string(::getuid());
  ::mkdir(folder.c_str(), 0700);  // an existing one is judged like a new one
  struct stat info{};
  if (::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid() &&
      (info.st_mode & 0777) == 0700) {
    return folder;
  }
  static std::set<std::string> reported;
  if (reported.insert(folder).second) {
    std::fprintf(stderr,
                 "double-start lock: %s is not a folder of this user's own; no lock is taken\n",
                 folder.c_str());
  }
  return {};
}

// Empty when there is no lock folder.
std::string LockPath(const std::u16string& className) {
  const std::string folder = LockFolder();
  if (folder.empty()) return {};
  std::string key = ZdModuleFolder() + '\n' + ZdUtf16ToUtf8(FoldName(className));
  std::uint64_t hash = 1469598103934665603ull;  // FNV-1a
  for (unsigned char c : key) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  char name[32];
  std::snprintf(name, sizeof(name), "%016llx.lock", static_cast<unsigned long long>(hash));
  return folder + "/" + name;
}

int OpenLockFile(const std::u16string& className) {
  const std::string path = LockPath(className);
  if (path.empty()) return -1;
  return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

}  // namespace

bool ZdAcquireInstanceLock(const std::u16string& className) {
  std::lock_guard guard(Lock());
  auto key = FoldName(className);
  if (Held().count(key)) return true;
  int fd = OpenLockFile(className);
  if (fd < 0) return true;  // no lock folder: nothing to hold, the start goes on
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  Held()[key] = fd;
  return true;
}

void ZdReleaseInstanceLock(const std::u16string& className) {
  std::lock_guard guard(Lock());
  auto it = Held().find(FoldName(className));
  if (it == Held().end()) return;
  ::flock(it->second, LOCK_UN);
  ::close(it->second);
  Held().erase(it);
}

bool ZdIsInstanceLockHeldElsewhere(const std::u16string& className) {
  std::lock_guard guard(Lock());
  if (Held().count(FoldName(className))) return false;
  int fd = OpenLockFile(className);
  if (fd < 0) return false;
  bool busy = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  if (!busy) ::flock(fd, LOCK_UN);
  ::close(fd);
  return busy;
}
