/*
 * Decides whether a path still lies in a folder once links are followed. Drive and network paths
 * are turned away first; the rest is resolved, walked part by part by RealPlace, and compared with
 * the folder's own real path by Within. Neither the file nor its last folders need exist.
 */
#include "platform/fileio/GameFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "platform/base/Utf16.h"
#include "platform/fileio/PathResolve.h"
#include "platform/process/Process.h"

namespace {

// The real path of an existing place (every link resolved), or empty.
std::string RealPath(const std::string& path) {
  // Given null, realpath allocates the result, which is freed here after the copy.
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return {};
  std::string out(real);
  std::free(real);
  return out;
}

std::string Parent(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  // The parent of "/a" is "/", and so is that of "/" itself.
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

std::string Join(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

bool IsDriveOrNetworkPath(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':') return true;
  // Either slash counts in either place, so "\\host", "//host" and "/\host" all match.
  return path.size() >= 2 && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/');
}

// Where the resolved path really leads: the existing part with its links followed, the
// missing rest appended by name. Empty when a link on the way leads nowhere.
std::string RealPlace(const std::string& resolved) {
  std::string real;
  std::size_t start = 0;
  if (resolved.front() == '/') {
    real = "/";
    start = 1;
  } else {
    real = RealPath(".");
    if (real.empty()) return {};
  }
  bool missing = false;
  // With "/game/link/new.txt", where link leads to "/data", real goes "/", "/game", "/data",
  // "/data/new.txt".
  while (start <= resolved.size()) {
    std::size_t end = resolved.find('/', start);
    if (end == std::string::npos) end = resolved.size();
    const std::string name = resolved.substr(start, end - start);
    start = end + 1;
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      // Only at the start of a relative path: the step up from a real folder.
      real = Parent(real);
      continue;
    }
    std::string next = Join(real, name);
    // Nothing can exist below a missing part, so the parts after it are joined without asking the
    // disk.
    if (!missing) {
      struct stat info{};
      if (lstat(next.c_str(), &info) != 0) {
        missing = true;
      } else if (S_ISLNK(info.st_mode)) {
        // Follows the whole chain of links at once, so real never holds a link that was found on
        // the way.
        next = RealPath(next);
        if (next.empty()) return {};
      }
    }
    real = std::move(next);
  }
  return real;
}

bool Within(const std::string& path, const std::string& root) {
  if (root == "/") return true;
  // The character after the root must be a slash: "/game2/a" begins with "/game" but is not within
  // it.
  return path.compare(0, root.size(), root) == 0 && (path.size() == root.size() || path[root.size()] == '/');
}

}  // namespace

bool ZdPathStaysInFolder(std::string_view path, std::string_view folder) {
  if (IsDriveOrNetworkPath(path)) return false;
  // The root's links are followed too, as both sides must be real paths to compare; a folder that
  // does not exist contains nothing.
  const std::string root = RealPath(std::string(folder.empty() ? "." : folder));
  if (root.empty()) return false;
  const std::string resolved = ZdResolvePathUtf8(path.empty() ? std::string_view(".") : path);
  const std::string real = RealPlace(resolved);
  return !real.empty() && Within(real, root);
}

std::string ZdRealPlace(std::string_view path) {
  if (IsDriveOrNetworkPath(path)) return {};
  return RealPlace(ZdResolvePathUtf8(path.empty() ? std::string_view(".") : path));
}

bool ZdPathStaysInGameFolder(std::string_view path) {
  // With no module folder set, the answer is true for every path.
  return !ZdModuleFolderIsSet() || ZdPathStaysInFolder(path, ZdModuleFolder());
}

bool ZdPathStaysInGameFolder(std::u16string_view path) { return ZdPathStaysInGameFolder(ZdUtf16ToUtf8(path)); }
