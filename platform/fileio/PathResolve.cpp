/*
 * Turns a Windows-style path into the spelling the Linux file system knows, name by name from the
 * left. While the path so far exists, each name is tried as given, and only when that fails is its
 * folder's listing searched under Fold, the folding the comparison functions also use. Listings
 * live in one process-wide cache guarded by its mutex. Links are not replaced and `..` is taken by
 * text, so a result neither proves that the place exists nor shows where it really leads.
 */
#include "platform/fileio/PathResolve.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/base/LastError.h"
#include "platform/base/Utf16.h"
#include "platform/fileio/FileIo.h"

namespace {

struct Listing {
  timespec modified{};
  std::vector<std::string> names;
};

struct ListingCache {
  std::mutex mutex;
  std::unordered_map<std::string, Listing> folders;
};

// The cache is allocated once and never destroyed, so code that runs while the process ends can
// still resolve paths.
ListingCache& Cache() {
  static ListingCache* cache = new ListingCache;
  return *cache;
}

// Folds one name for comparison: ASCII letters and the full-width Latin capitals
// (U+FF21..U+FF3A, EF BC A1..BA in UTF-8) become their small forms.
std::string Fold(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c >= 'A' && c <= 'Z') {
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if (c == 0xEF && i + 2 < name.size() && static_cast<unsigned char>(name[i + 1]) == 0xBC &&
               static_cast<unsigned char>(name[i + 2]) >= 0xA1 && static_cast<unsigned char>(name[i + 2]) <= 0xBA) {
      // U+FF21 + k becomes U+FF41 + k: EF BD (81 + k).
      out.push_back(static_cast<char>(0xEF));
      out.push_back(static_cast<char>(0xBD));
      // The last byte keeps its distance from the first letter: U+FF21 ends in A1 and becomes 81,
      // U+FF3A ends in BA and becomes 9A.
      out.push_back(static_cast<char>(0x81 + (static_cast<unsigned char>(name[i + 2]) - 0xA1)));
      i += 2;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

// The time stored is the one the caller took before reading, so a change during the read shows as
// a newer time at the next lookup.
bool ReadListing(const std::string& folder, const timespec& modified, Listing& out) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return false;
  out.modified = modified;
  out.names.clear();
  while (dirent* entry = readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    out.names.emplace_back(name);
  }
  closedir(dir);
  return true;
}

// The real spelling of `name` inside `folder` under case folding, or empty when none.
std::string FindFolded(const std::string& folder, const std::string& name) {
  struct stat info{};
  if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return {};
  ListingCache& cache = Cache();
  std::lock_guard lock(cache.mutex);
  Listing& listing = cache.folders[folder];
  // A fresh entry has no names and is therefore read here; for the same reason an empty folder is
  // listed again at each lookup.
  if (listing.names.empty() || listing.modified.tv_sec != info.st_mtim.tv_sec ||
      listing.modified.tv_nsec != info.st_mtim.tv_nsec) {
    if (!ReadListing(folder, info.st_mtim, listing)) {
      // Without this, a folder that cannot be opened would leave an empty entry behind. The
      // reference `listing` is dead from here on.
      cache.folders.erase(folder);
      return {};
    }
  }
  const std::string wanted = Fold(name);
  for (const std::string& candidate : listing.names) {
    if (Fold(candidate) == wanted) return candidate;
  }
  return {};
}

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder == "/") return "/" + name;
  return folder + "/" + name;
}

}  // namespace

std::string ZdResolvePathUtf8(std::string_view path) {
  if (path.empty()) return {};
  std::string text(path);
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  const bool absolute = text.front() == '/';
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    // Empty pieces are dropped, so "a//b/" gives the parts "a" and "b".
    if (end > start) parts.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  std::string resolved = absolute ? "/" : "";
  bool existing = true;  // once a name is missing, nothing below it can exist
  for (const std::string& part : parts) {
    if (part == ".") continue;
    if (part == "..") {
      // Lexical step up; at the top of a relative path the ".." stays.
      std::size_t slash = resolved.rfind('/');
      // Stepping up from "data/save" leaves "data", from "data" leaves an empty text, and from
      // "/data" leaves "/"; at "/" itself nothing changes. An empty text or one ending in ".." has
      // no name to take away, so it grows by another "..".
      std::string last = slash == std::string::npos ? resolved : resolved.substr(slash + 1);
      if (resolved.empty() || last == "..") {
        resolved = Join(resolved, "..");
      } else if (slash == std::string::npos) {
        resolved.clear();
      } else {
        resolved.erase(slash == 0 ? 1 : slash);
      }
      continue;
    }
    std::string candidate = Join(resolved, part);
    if (existing) {
      struct stat info{};
      // lstat makes an exact spelling win without reading the folder, and lets a link count as
      // existing even when its target is gone.
      if (lstat((candidate.empty() ? "." : candidate.c_str()), &info) != 0) {
        std::string folder = resolved.empty() ? "." : resolved;
        std::string real = FindFolded(folder, part);
        if (real.empty()) {
          existing = false;
        } else {
          candidate = Join(resolved, real);
        }
      }
    }
    resolved = std::move(candidate);
  }
  // A path such as "data/.." cancels out to nothing, which means the current folder; only an empty
  // input gives an empty result.
  if (resolved.empty()) resolved = ".";
  return resolved;
}

std::string ZdResolvePath(std::u16string_view path) { return ZdResolvePathUtf8(ZdUtf16ToUtf8(path)); }

void ZdForgetFolderListings() {
  std::lock_guard lock(Cache().mutex);
  Cache().folders.clear();
}

bool ZdNamesEqualIgnoringCase(std::string_view a, std::string_view b) { return Fold(a) == Fold(b); }

std::string ZdFoldedName(std::string_view name) { return Fold(name); }

DWORD ZdWindowsErrorFromErrno(int error, const std::string& linuxPath) {
  switch (error) {
    case 0:
      return ERROR_SUCCESS;
    case ENOENT: {
      std::size_t slash = linuxPath.rfind('/');
      // Without a slash, or with only the leading one, the parent is the current folder or the
      // root, so only the file can be missing.
      if (slash == std::string::npos || slash == 0) return ERROR_FILE_NOT_FOUND;
      struct stat info{};
      std::string parent = linuxPath.substr(0, slash);
      return (stat(parent.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) ? ERROR_FILE_NOT_FOUND
                                                                          : ERROR_PATH_NOT_FOUND;
    }
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EEXIST:
    case ENOTEMPTY:
      return ERROR_ALREADY_EXISTS;
    case ENAMETOOLONG:
    case EINVAL:
      return ERROR_INVALID_NAME;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case ENOSPC:
    case EDQUOT:
      return ERROR_DISK_FULL;
    case EFBIG:
      return ERROR_FILE_TOO_LARGE;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    // Any errno not listed, EACCES and EPERM among them, is reported as access denied.
    default:
      return ERROR_ACCESS_DENIED;
  }
}
