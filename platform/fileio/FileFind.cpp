/*
 * Runs a wildcard search as a snapshot: FindFirstFileW reads the whole folder at once, keeps the
 * matching entries sorted in a kernel object and returns its handle with the first entry.
 * FindNextFileW then only steps through that list, so files made or deleted later do not change a
 * running search. FindClose ends it, and until then the handle keeps the list in memory.
 */
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/LastError.h"
#include "platform/base/QuitRequest.h"
#include "platform/base/Utf16.h"
#include "platform/fileio/FileFind.h"
#include "platform/fileio/FileFolder.h"
#include "platform/fileio/FileIo.h"
#include "platform/fileio/PathResolve.h"
#include "platform/kernel32/KernelObject.h"

namespace {

struct FindEntry {
  std::u16string name;
  DWORD attributes;
  std::uint64_t size;
  FILETIME written;
  FILETIME changed;
};

class FindObject : public ZdKernelObject {
 public:
  std::vector<FindEntry> entries;
  // Index of the entry the next FindNextFileW returns; equal to entries.size() once the search is
  // used up.
  std::size_t next = 0;
};

// Folders smaller than this are always listed whole.
constexpr std::size_t kEntriesBetweenQuitLooks = 4096;

char16_t FoldAscii(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }

// Greedy match without recursion. With "a.b.txt" against "*.txt", the star first takes nothing;
// 'a' fails against '.', so it takes 'a'; ".b" fails at 'b', so the star grows again until ".txt"
// lines up with the end.
bool Match(const char16_t* n, const char16_t* p) {
  // Iterative match with one backtrack point for the last '*'.
  const char16_t* star = nullptr;
  const char16_t* resume = nullptr;
  while (*n) {
    if (*p == u'*') {
      star = ++p;
      resume = n;
    } else if (*p == u'?' || (*p && FoldAscii(*p) == FoldAscii(*n))) {
      ++p;
      ++n;
    } else if (star) {
      // The last star swallows one more character and the rest of the pattern starts over. Earlier
      // stars need no retry, as the last one can absorb whatever they could.
      p = star;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (*p == u'*') ++p;
  // The name is used up, so pattern left over after trailing stars is a mismatch: "a" fits "a*"
  // but not "a?".
  return *p == 0;
}

void Fill(const FindEntry& e, WIN32_FIND_DATAW* data) {
  if (data == nullptr) return;
  *data = {};
  data->dwFileAttributes = e.attributes;
  // The creation time is filled from the inode change time (st_ctim), and the access time from the
  // last write.
  data->ftCreationTime = e.changed;
  data->ftLastAccessTime = e.written;
  data->ftLastWriteTime = e.written;
  // The size is split into two halves: 5 GiB (5368709120) gives high 1 and low 1073741824.
  data->nFileSizeHigh = static_cast<DWORD>(e.size >> 32);
  data->nFileSizeLow = static_cast<DWORD>(e.size);
  std::size_t i = 0;
  // A longer name is cut to MAX_PATH - 1 units, which leaves room for the terminator.
  for (; i + 1 < MAX_PATH && i < e.name.size(); ++i) data->cFileName[i] = e.name[i];
  data->cFileName[i] = 0;
}

}  // namespace

bool ZdWildcardMatch(const char16_t* name, const char16_t* pattern) { return Match(name, pattern); }

HANDLE FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW* data) {
  if (pattern == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::u16string text(pattern);
  const auto cut = text.find_last_of(u"\\/");
  // "saves\*.sav" gives folder "saves" and pattern "*.sav"; "\*.sav" keeps the separator as its
  // folder, since an empty one would lose the root; a bare "*.sav" searches the current folder.
  const std::u16string folder = cut == std::u16string::npos ? u"." : (cut == 0 ? text.substr(0, 1) : text.substr(0, cut));
  const std::u16string namePattern = cut == std::u16string::npos ? text : text.substr(cut + 1);
  const std::string linuxFolder = ZdResolvePath(folder);
  ZdFinishWritesBehind();  // the listing shows the files written so far
  DIR* dir = opendir(linuxFolder.c_str());
  if (dir == nullptr) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  auto find = std::make_shared<FindObject>();
  std::vector<FindEntry> rest;
  std::size_t read = 0;
  while (dirent* d = readdir(dir)) {
    // A folder of many thousands of names takes long to list (a look at each): a request to
    // quit ends the listing between pieces, as the program is on its way out.
    if (++read % kEntriesBetweenQuitLooks == 0 && ZdQuitRequested()) {
      closedir(dir);
      SetLastError(ERROR_OPERATION_ABORTED);
      return INVALID_HANDLE_VALUE;
    }
    const std::string name = d->d_name;
    std::u16string wide = ZdUtf8ToUtf16(name);
    if (!Match(wide.c_str(), namePattern.c_str())) continue;
    struct stat st {};
    // stat follows links, so a link is listed as what it points to. A dangling link, or a file
    // deleted since readdir, is left out.
    if (stat((linuxFolder + "/" + name).c_str(), &st) != 0) continue;
    FindEntry e;
    e.name = wide;
    e.attributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    e.size = S_ISDIR(st.st_mode) ? 0 : static_cast<std::uint64_t>(st.st_size);
    e.written = ZdUnixTimeToFileTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    e.changed = ZdUnixTimeToFileTime(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
    if (name == "." || name == "..") {
      find->entries.push_back(e);
    } else {
      rest.push_back(e);
    }
  }
  closedir(dir);
  // "." before "..", then the names in a stable order.
  if (find->entries.size() == 2 && find->entries[0].name == u"..") std::swap(find->entries[0], find->entries[1]);
  // Compares UTF-16 units, so case counts here though not in the match: "B" comes before "a".
  std::sort(rest.begin(), rest.end(), [](const FindEntry& a, const FindEntry& b) { return a.name < b.name; });
  find->entries.insert(find->entries.end(), rest.begin(), rest.end());
  if (find->entries.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  Fill(find->entries[0], data);
  // Entry 0 has just been handed out, so FindNextFileW goes on from 1.
  find->next = 1;
  return ZdAddKernelObject(find);
}

BOOL FindNextFileW(HANDLE search, WIN32_FIND_DATAW* data) {
  auto find = ZdFindKernelObjectAs<FindObject>(search);
  if (!find) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (find->next >= find->entries.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  // Moves on even when data is null, as Fill then writes nothing.
  Fill(find->entries[find->next++], data);
  return TRUE;
}

BOOL FindClose(HANDLE search) {
  // The type check keeps a handle of another kind from being closed through this call.
  if (!ZdFindKernelObjectAs<FindObject>(search)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return CloseHandle(search);
}
