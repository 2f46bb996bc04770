/*
 * Reads, writes, lists, tests and moves files and folders on the Linux file system. The calls that
 * read, write, remove or date a single file first wait for writes still under way for its path, so
 * they act on the finished file. The folder move has two layers: ZdMoveFolderInto opens the source
 * without following a link, and MoveInto recurses through open folder descriptors, writing each
 * file to its target before removing the original. Source entries are reached relative to those
 * descriptors, while targets are path text resolved again at each level.
 */
#include "platform/fileio/PlainFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/base/LastError.h"
#include "platform/fileio/FileIo.h"
#include "platform/fileio/PathResolve.h"
#include "platform/fileio/WholeFile.h"

namespace fs = std::filesystem;

namespace {

int NotARegularFile(const struct stat& info) { return S_ISDIR(info.st_mode) ? EISDIR : ENOENT; }

}  // namespace

int ZdOpenRegularFile(const std::string& path, int flags) {
  struct stat info{};
  // This first look keeps a pipe or device from being opened at all, since opening one can itself
  // have effects. A failed stat decides nothing: the flags may ask to create a file that does not
  // exist yet, and otherwise open reports the error.
  if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    errno = NotARegularFile(info);
    return -1;
  }
  // Not blocking, so that a pipe put in the file's place since the look cannot hold the open.
  const int fd = open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  // The descriptor is judged again because the name may have come to mean something else since the
  // look. The error is kept aside as close may overwrite errno.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    const int error = fstat(fd, &info) == 0 ? NotARegularFile(info) : ENOENT;
    close(fd);
    errno = error;
    return -1;
  }
  // Takes the added flag off again, unless the caller asked for it.
  if ((flags & O_NONBLOCK) == 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

bool ZdReadPlainFile(const std::string& path, std::string& bytes) {
  ZdWaitForWritesBehind(path);
  const int fd = ZdOpenRegularFile(path, O_RDONLY);
  if (fd < 0) return false;
  bytes.clear();
  char chunk[64 * 1024];
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n == 0) break;
    if (n < 0) {
      // A signal that interrupts the read before any byte arrived is no failure, so the read is
      // repeated.
      if (errno == EINTR) continue;
      close(fd);
      return false;
    }
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  close(fd);
  return true;
}

bool ZdWritePlainFile(const std::string& path, std::string_view bytes) {
  ZdWaitForWritesBehind(path);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the stream's buffer, so a write error such as a full disk may show only here;
  // the result is therefore taken after it.
  out.close();
  return static_cast<bool>(out);
}

bool ZdRemovePlainFile(const std::string& path) {
  ZdWaitForWritesBehind(path);
  std::error_code ec;
  return fs::remove(path, ec);
}

bool ZdPathExists(const std::string& path) {
  ZdWaitForWritesBehind(path);
  std::error_code ec;
  return fs::exists(path, ec);
}

bool ZdIsRegularFile(const std::string& path) {
  ZdWaitForWritesBehind(path);
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool ZdIsFolder(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool ZdCreateFolder(const std::string& path) {
  std::error_code ec;
  fs::create_directory(path, ec);
  // create_directory gives false for a folder that was already there, so the answer comes from
  // looking at the path afterwards.
  return fs::is_directory(path, ec);
}

bool ZdSetCurrentFolder(const std::string& path) {
  std::error_code ec;
  fs::current_path(path, ec);
  return !ec;
}

std::vector<std::string> ZdListFolderFiles(const std::string& folder) {
  // The listing can involve any file in the folder, so this waits for all pending writes rather
  // than those of one path.
  ZdFinishWritesBehind();
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    names.push_back(it->path().filename().string());
  }
  return names;
}

std::string ZdWeaklyCanonicalPath(const std::string& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(path.empty() ? fs::path(".") : fs::path(path), ec);
  if (ec) return {};
  const fs::path real = fs::weakly_canonical(absolute, ec);
  return ec ? std::string() : real.string();
}

bool ZdPathWithinRoot(const std::string& path, const std::string& root) {
  std::error_code ec;
  const fs::path real = fs::weakly_canonical(path, ec);
  if (ec) return false;
  const fs::path rel = real.lexically_relative(root);
  // With root "/game", the path "/game/save/a" gives "save/a" and "/game" gives ".", both inside,
  // while "/etc/a" gives "../etc/a" and is refused. Whole names are compared, so "/game2" does not
  // pass as lying below "/game".
  return !rel.empty() && *rel.begin() != "..";
}

namespace {

enum class MoveStep { kDone, kRefused, kFailed };

// What a resolved path names, without following a link: nothing (or nothing reachable, which
// the step that needs it then fails on), a file, a folder, or something the move leaves alone
// (a link, a device, a pipe ...).
enum class Place { kMissing, kFile, kFolder, kOther };

Place PlaceAt(const std::string& path) {
  struct stat info{};
  if (lstat(path.c_str(), &info) != 0) return Place::kMissing;
  if (S_ISREG(info.st_mode)) return Place::kFile;
  if (S_ISDIR(info.st_mode)) return Place::kFolder;
  return Place::kOther;
}

std::string JoinName(const std::string& folder, const std::string& name) {
  return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The whole regular file `name` of the open folder; false for a link or anything but a file.
bool ReadEntry(int folder, const char* name, std::string& bytes) {
  const int fd = openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info{};
  bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  bytes.clear();
  char chunk[64 * 1024];
  while (ok) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n == 0) break;
    if (n < 0) {
      // An interrupted read keeps `ok` true and goes round again; any other error ends the loop.
      ok = errno == EINTR;
      continue;
    }
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  close(fd);
  return ok;
}

// The names in the open folder, "." and ".." left out.
bool ListEntries(int folder, std::vector<std::string>& names) {
  // closedir also closes the descriptor it was given, so the listing gets a duplicate and the
  // caller's folder stays open. Both share one read position, so a second listing of the same
  // descriptor would start where this one ended.
  const int copy = dup(folder);
  if (copy < 0) return false;
  DIR* listing = fdopendir(copy);
  if (listing == nullptr) {
    close(copy);
    return false;
  }
  // readdir returns null both at the end and on an error; only errno tells them apart, so it must
  // start at 0.
  errno = 0;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  const bool ok = errno == 0;
  closedir(listing);
  return ok;
}

// The source is an open folder (reached without a link); `sourcePath` names it in reports.
MoveStep MoveInto(int source, const std::string& sourcePath, const std::string& target,
                  std::vector<std::string>& refused) {
  const std::string landing = ZdResolvePathUtf8(target);
  if (PlaceAt(landing) == Place::kOther) {
    refused.push_back(landing);
    return MoveStep::kRefused;
  }
  // The result of mkdir is not needed, because the next look decides: whatever the reason, a
  // landing place that is not a folder now is a failure.
  if (PlaceAt(landing) == Place::kMissing) mkdir(landing.c_str(), 0777);
  if (PlaceAt(landing) != Place::kFolder) return MoveStep::kFailed;
  std::vector<std::string> names;
  // All names are gathered before anything moves, since removing entries while readdir walks the
  // same folder could disturb the walk.
  if (!ListEntries(source, names)) return MoveStep::kFailed;
  MoveStep result = MoveStep::kDone;
  for (const std::string& name : names) {
    if (name[0] == '.') continue;
    struct stat info{};
    if (fstatat(source, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return MoveStep::kFailed;
    const bool folder = S_ISDIR(info.st_mode);
    if (!folder && !S_ISREG(info.st_mode)) {
      refused.push_back(JoinName(sourcePath, name));
      // A refusal is remembered but does not stop the loop, so the remaining entries still move; a
      // failure returns at once and leaves what has already moved in the target.
      result = MoveStep::kRefused;
      continue;
    }
    const std::string destination = JoinName(target, name);
    const std::string destinationPlace = ZdResolvePathUtf8(destination);
    if (PlaceAt(destinationPlace) == Place::kOther) {
      refused.push_back(destinationPlace);
      result = MoveStep::kRefused;
      continue;
    }
    if (folder) {
      const int child =
          openat(source, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0) return MoveStep::kFailed;
      const MoveStep step = MoveInto(child, JoinName(sourcePath, name), destination, refused);
      close(child);
      if (step == MoveStep::kFailed) return step;
      // Something inside was refused and still lies there, so the source folder is kept.
      if (step == MoveStep::kRefused) {
        result = step;
        continue;
      }
      // This removes only an empty folder. One that still holds skipped names beginning with '.'
      // stays, and that does not change the result.
      unlinkat(source, name.c_str(), AT_REMOVEDIR);
    } else {
      std::string bytes;
      if (!ReadEntry(source, name.c_str(), bytes)) return MoveStep::kFailed;
      // The original is removed only after the write has succeeded, so an interruption between the
      // two steps leaves the file in both places rather than in neither.
      if (ZdWriteWholeFile(destination, bytes) != ERROR_SUCCESS) return MoveStep::kFailed;
      if (unlinkat(source, name.c_str(), 0) != 0) return MoveStep::kFailed;
    }
  }
  return result;
}

}  // namespace

int ZdMoveFolderInto(const std::string& source, const std::string& target,
                     std::vector<std::string>& refused) {
  // A closing separator would make the open (or the look at the target) follow a link in the
  // folder's own place.
  auto withoutClosingSeparator = [](std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
  };
  const std::string folderPath = withoutClosingSeparator(source);
  const int folder = open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) {
    // A link or other special entry in the source's place is reported as refused; a missing folder
    // or one that cannot be opened gives 0 with nothing added to the list.
    if (PlaceAt(folderPath) == Place::kOther) refused.push_back(folderPath);
    return 0;
  }
  const MoveStep step = MoveInto(folder, folderPath, withoutClosingSeparator(target), refused);
  close(folder);
  return step == MoveStep::kDone ? 1 : 0;
}

std::uint64_t ZdFileWriteTime(const std::string& path) {
  ZdWaitForWritesBehind(path);
  std::error_code ec;
  const fs::path p(path);
  if (!fs::is_regular_file(p, ec)) return 0;
  const auto time = fs::last_write_time(p, ec);
  if (ec) return 0;
  const auto system = std::chrono::file_clock::to_sys(time);
  const auto sinceUnix =
      std::chrono::duration_cast<std::chrono::nanoseconds>(system.time_since_epoch()).count() / 100;
  constexpr std::int64_t kUnixToFileTime = 116444736000000000LL;  // 1601 to 1970 in 100 ns
  const std::int64_t value = sinceUnix + kUnixToFileTime;
  // A time before 1601 would be negative and wrap to a huge unsigned number, so it becomes 0.
  return value > 0 ? static_cast<std::uint64_t>(value) : 0;
}
