/*
 * Lets files be opened, read and searched by path whether they lie in an archive or on disk. A
 * path is made absolute and upper-case, then each folder on it is tried as an archive of the same
 * name; if none holds the file, the plain one is opened. Mounted archives sit in a cache with
 * reference counts: open files, searches and explicit mounts hold one each, and an entry at 0
 * stays until unused ones are released. One recursive lock guards the tables, because the
 * functions call each other while holding it.
 */
#include <cstring>
#include <mutex>
#include <string>

#include "ZeDodSource/ZdArchive/ArchiveInternal.h"
#include "ZeDodSource/ZdArchive/ArchiveKeySettings.h"
#include "ZeDodSource/ZdArchive/ZdArchiveAccess.h"
#include "ZeDodSource/ZdFile/OsFile.h"
#include "ZeDodSource/ZdFile/ZdFile.h"
#include "platform/nls/Nls.h"

namespace ZeDod {

namespace {

constexpr int kCacheSlots = 4096;
constexpr int kOpenFileSlots = 32768;
// An open file's value is its slot number with the top four bits set, slot 5 being 0xF0000005. So
// 0 is never a valid value and can report a failed open.
constexpr LowLevelFile kOpenFileTag = 0xF0000000u;

// An entry whose references fall to 0 stays mounted and is used again by the next open of its
// path; ReleaseUnused is what removes it.
struct ArchiveCacheEntry {
  char16_t path[520];
  std::int32_t references;
  MountedArchive archive;
};

// Either `plain` or `member` is in use, depending on kind. For a member, cacheIndex names the
// archive on which this file holds one reference.
struct ArchiveOpenFile {
  std::int32_t kind;  // 1 archive member, 0 plain file
  OsFileRecord* plain;
  std::int32_t cacheIndex;
  MemberStream member;
};

struct ArchiveSearchRecord {
  std::int32_t kind;
  std::int32_t cacheIndex;
  ArchiveFindRecord* archiveSearch;
  std::int32_t plainSearch;
};

struct ArchiveState {
  bool initialised = false;
  std::recursive_mutex lock;
  ArchiveCacheEntry* cache[kCacheSlots] = {};
  int cacheCount = 0;
  ArchiveOpenFile* open[kOpenFileSlots] = {};
  int openCount = 0;
  char16_t routedArchive[1536] = {};
  // Length of the part of routedArchive before the dot and extension, thus the folder the archive
  // stands for. It is in bytes and halved for comparing; 0 means nothing is remembered.
  std::size_t routedPrefixBytes = 0;
  int routedIndex = -1;
  // The folder the routing starts in, as a search path without its closing separator; empty:
  // every folder from the root down.
  std::u16string baseFolder;
};

ArchiveState& State() {
  static ArchiveState* state = new ArchiveState;  // lives to the end of the process
  return *state;
}

std::size_t Length(const char16_t* t) { return std::char_traits<char16_t>::length(t); }

// Folds only the ASCII letters a to z; other characters must be equal as they are.
bool EqualNoCase(const char16_t* a, const char16_t* b) {
  for (;; ++a, ++b) {
    char16_t x = *a;
    char16_t y = *b;
    if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - 32);
    if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - 32);
    if (x != y) return false;
    if (x == 0) return true;
  }
}

// Cuts off what does not fit and always ends with a zero; `units` must be at least 1.
void CopyPath(char16_t* out, std::size_t units, const char16_t* in) {
  std::size_t n = 0;
  while (in[n] && n + 1 < units) {
    out[n] = in[n];
    ++n;
  }
  out[n] = 0;
}

// Gives null for 0, a wrong tag or an empty slot. The lock covers just the lookup, so a file must
// not be closed while another thread still works with the same value.
ArchiveOpenFile* OpenFileOf(LowLevelFile value) {
  if ((value & 0xF0000000u) != kOpenFileTag) return nullptr;
  const std::size_t slot = value & 0x0FFFFFFFu;
  if (slot >= kOpenFileSlots) return nullptr;
  // Loader threads open and close files of their own meanwhile.
  std::lock_guard guard(State().lock);
  return State().open[slot];
}

// Unmounts the entries without references, or with `all` the referenced ones too, whose indexes
// must not be used afterwards.
void ReleaseUnused(bool all) {
  ArchiveState& s = State();
  std::lock_guard guard(s.lock);
  for (int i = 0; i < kCacheSlots && s.cacheCount > 0; ++i) {
    ArchiveCacheEntry* e = s.cache[i];
    if (e == nullptr || (!all && e->references != 0)) continue;
    ReleaseMountedArchiveData(e->archive);
    CloseMountedArchive(e->archive);
    delete e;
    s.cache[i] = nullptr;
    --s.cacheCount;
  }
}

// Lowers the count and unmounts nothing, so the archive stays valid for the rest of the calling
// function. A count of 0 is not lowered further and gives -1.
int ReleaseReference(int index) {
  ArchiveState& s = State();
  std::lock_guard guard(s.lock);
  if (index < 0 || index >= kCacheSlots || s.cache[index] == nullptr || s.cache[index]->references <= 0) return -1;
  --s.cache[index]->references;
  return 0;
}

// Makes a path absolute and ASCII upper-case, with '\' as its only separator. The full path
// keeps the current folder as the system gives it, and this system's current folder is written
// with '/'; a name relative to it and the same name given in full must give one search path, or
// an archive registered under the full name (one held in memory, which no file open can mount
// again) is never found for the relative one.
void MakeArchiveSearchPath(const char16_t* path, char16_t* out, std::size_t outBytes) {
  MakeFullPath(path, out, outBytes, nullptr);
  for (char16_t* p = out; *p; ++p) {
    if (*p >= u'a' && *p <= u'z') {
      *p = static_cast<char16_t>(*p - 32);
    } else if (*p == u'/') {
      *p = u'\\';
    }
  }
}

// Search values are 32 bits wide; on this platform a record's address is not, so searches
// are numbered through a small table of their own.
constexpr int kSearchSlots = 4096;
// Slot 7 becomes 0x30000007: the slot is in the low 16 bits, the tag above. The values are
// positive, which keeps them apart from the -1 of a failure.
constexpr std::int32_t kSearchTag = 0x30000000;
void* searches[kSearchSlots] = {};

std::int32_t RegisterArchiveSearch(void* record) {
  std::lock_guard guard(State().lock);
  for (int i = 0; i < kSearchSlots; ++i) {
    if (searches[i] == nullptr) {
      searches[i] = record;
      return i | kSearchTag;
    }
  }
  return -1;
}

void* LookupArchiveSearch(std::int32_t value) {
  if ((value & 0x7FFF0000) != kSearchTag) return nullptr;
  const int i = value & 0xFFFF;
  return i < kSearchSlots ? searches[i] : nullptr;
}

// The value is not checked here; it must have passed LookupArchiveSearch.
void UnregisterArchiveSearch(std::int32_t value) {
  std::lock_guard guard(State().lock);
  searches[value & 0xFFFF] = nullptr;
}

}  // namespace

// Archives may have been mounted before this call; those no longer referenced are dropped, the
// others stay.
int InitializeArchiveAccess() {
  ArchiveState& s = State();
  std::lock_guard guard(s.lock);
  if (s.initialised) return -1;
  ReleaseUnused(false);
  s.initialised = true;
  return 0;
}

// Closes the open files first, as members read from archives that are then unmounted whatever
// their references. Searches are not closed here, so their owners must have done it before. The
// base folder is kept.
int TerminateArchiveAccess() {
  ArchiveState& s = State();
  std::lock_guard guard(s.lock);
  if (!s.initialised) return -1;
  for (int i = 0; i < kOpenFileSlots; ++i) {
    if (s.open[i]) ArchiveFileClose(i | kOpenFileTag);
  }
  ReleaseUnused(true);
  ReleaseKeptMemberBuffers();
  s.routedPrefixBytes = 0;
  s.routedIndex = -1;
  s.initialised = false;
  return 0;
}

// Returns the index of the mounted archive with one reference added for the caller, or -1. A path
// already in the cache gives the existing entry, and then image, size and whole play no part.
int ArchiveCacheOpen(const char16_t* path, void* image, std::uint64_t size, int hint, int whole) {
  ArchiveState& s = State();
  std::lock_guard guard(s.lock);
  // A hint may be out of date, its slot emptied or given to another archive. Comparing the path
  // with its terminator catches that, and the scan below takes over.
  if (hint >= 0 && hint < kCacheSlots && s.cache[hint] && std::char_traits<char16_t>::compare(
                                                               s.cache[hint]->path, path, Length(path) + 1) == 0) {
    ++s.cache[hint]->references;
    return hint;
  }
  int lastFree = -1;
  // Stops once all cached entries were seen and a free slot is known. With two entries in slots 0
  // and 1, slot 2 is noted as free and ends the scan.
  for (int i = 0, seen = 0; i < kCacheSlots && (seen < s.cacheCount || lastFree < 0); ++i) {
    ArchiveCacheEntry* e = s.cache[i];
    if (e == nullptr) {
      lastFree = i;
      if (seen >= s.cacheCount) break;
      continue;
    }
    ++seen;
    if (EqualNoCase(e->path, path)) {
      ++e->references;
      return i;
    }
  }
  if (s.cacheCount >= kCacheSlots) {
    // With the cache full, unreferenced archives make room. The free slot is then looked for
    // afresh, as the scan above found none.
    ReleaseUnused(false);
    if (s.cacheCount >= kCacheSlots) return -1;
    lastFree = -1;
  }
  if (lastFree < 0) {
    for (int i = 0; i < kCacheSlots; ++i) {
      if (s.cache[i] == nullptr) {
        lastFree = i;
        break;
      }
    }
  }
  char key[64];
  const bool keySet = UnmaskArchiveKeyString(key);
  auto* entry = new (std::nothrow) ArchiveCacheEntry{};
  if (entry == nullptr) return -1;
  InitializeMountedArchive(entry->archive);
  int result;
  if (image) {
    result = OpenArchiveFromMemoryImage(entry->archive, image, size, 0, 0, keySet ? key : nullptr, path);
  } else if (whole) {
    result = OpenArchiveWholeFile(entry->archive, path, keySet ? key : nullptr, 0);
  } else {
    result = OpenArchiveStreamed(entry->archive, path, keySet ? key : nullptr);
  }
  // Wiped before the result is looked at, so that a failed open passes here too.
  std::memset(key, 0, sizeof key);
  // A failed open leaves no trace in the cache, so the same path is tried on disk again the next
  // time.
  if (result != 0) {
    delete entry;
    return -1;
  }
  CopyPath(entry->path, 520, path);
  entry->references = 1;
  s.cache[lastFree] = entry;
  ++s.cacheCount;
  return lastFree;
}

// Finds the archive for a path and the member's name within it. On 0 the caller owns one reference
// on `index` and must release it; on -1 none is held. With a null `member` the name is not
// converted.
int RouteArchivePath(const char16_t* path, int& index, char* member, std::size_t memberBytes) {
  ArchiveState& s = State();
  std::lock_guard guard(s.lock);
  char16_t full[1536];
  MakeArchiveSearchPath(path, full, sizeof full);
  const std::size_t n = Length(full);
  const char16_t* rest = nullptr;
  const std::size_t prefixUnits = s.routedPrefixBytes / 2;
  // The separator after the prefix is checked so that a remembered folder \DATA\GFX matches
  // \DATA\GFX\A.PNG but not \DATA\GFX2\A.PNG.
  if (prefixUnits > 0 && prefixUnits < n && std::char_traits<char16_t>::compare(full, s.routedArchive, prefixUnits) == 0 &&
      (full[prefixUnits] == u'\\' || full[prefixUnits] == u'/')) {
    // Below the folder of the last archive found: one hinted lookup instead of a search.
    index = ArchiveCacheOpen(s.routedArchive, nullptr, 0, s.routedIndex, 0);
    // If the remembered archive no longer opens, the path counts as outside any archive; the
    // folders are not searched again.
    if (index < 0) return -1;
    rest = full + prefixUnits + 1;
  }
  if (rest == nullptr) {
    char16_t extensionBuffer[64];
    const char16_t* extension =
        UnmaskArchiveExtension(extensionBuffer) ? extensionBuffer : ArchiveKeySettings::kDefaultExtension;
    std::u16string prefix;
    std::size_t i = 0;
    auto isSeparator = [](char16_t c) { return c == u'\\' || c == u'/'; };
    const std::size_t base = s.baseFolder.size();
    if (base > 0) {
      // Only the folders inside the base may hold an archive: not the base's own archive beside
      // it, nor any further up, where whoever can write a parent folder could place one.
      if (n <= base + 1 ||
          std::char_traits<char16_t>::compare(full, s.baseFolder.data(), base) != 0 ||
          full[base] != u'\\') {
        // Refuses paths outside the base folder, and the base folder itself with nothing after its
        // separator.
        return -1;
      }
      prefix.assign(full, base + 1);
      // The walk starts behind the base and its separator, so the first name tried is a folder
      // directly inside it.
      i = base + 1;
    } else if (n >= 2 && isSeparator(full[0]) && full[0] == full[1]) {
      // Both leading separators of a network path go into the prefix; otherwise the walk would
      // stop at the empty name between them.
      prefix.assign(full, 2);
      i = 2;
    } else if (n >= 1 && isSeparator(full[0])) {
      // The root of this platform's file system.
      prefix.assign(full, 1);
      i = 1;
    }
    // Goes from the outermost folder inwards and takes the first archive that opens. For
    // \DATA\GFX\A.PNG it tries \DATA with the extension, where the member would be GFX\A.PNG, then
    // \DATA\GFX, where it would be A.PNG.
    for (;;) {
      std::size_t j = i;
      while (j < n && !isSeparator(full[j])) ++j;
      // The last name is the file itself and is not tried as an archive. An empty name, from two
      // separators in a row, ends the walk as well.
      if (j >= n || j == i) return -1;  // no folder of the path has an archive
      prefix.append(full + i, j - i);
      const std::u16string archivePath = prefix + u"." + extension;
      index = ArchiveCacheOpen(archivePath.c_str(), nullptr, 0, -1, 0);
      if (index >= 0) {
        // Remembered for the next call, which for a file in the same folder then needs no walk.
        CopyPath(s.routedArchive, 1536, archivePath.c_str());
        s.routedPrefixBytes = prefix.size() * 2;
        s.routedIndex = index;
        rest = full + j + 1;
        break;
      }
      prefix += u'\\';
      i = j + 1;
    }
  }
  if (member) {
    const int cp = s.cache[index]->archive.codePage;
    if (!ConvertPathToArchiveCodePage(rest, cp, member, memberBytes)) {
      // The caller sees -1 and would not release the reference, so it is given back here.
      ReleaseReference(index);
      return -1;
    }
  }
  return 0;
}

// An archive member takes precedence over a plain file of the same path. Returns 0 if neither
// opens. The first open also starts the layer if nobody has done so.
LowLevelFile ArchiveFileOpen(const char16_t* path, int cacheFlag, int, int asynchronousFlag) {
  ArchiveState& s = State();
  // Checked under the lock: a loader thread's open may be starting the layer meanwhile.
  std::lock_guard guard(s.lock);
  if (!s.initialised) InitializeArchiveAccess();
  if (s.openCount >= kOpenFileSlots) {
    FileLayerLog(u"同時に開けるファイルの数が限界を超えました\n");
    return 0;
  }
  // openCount is below the table size here, so a free slot exists.
  int slot = 0;
  while (slot < kOpenFileSlots && s.open[slot]) ++slot;
  auto* file = new (std::nothrow) ArchiveOpenFile{};
  if (file == nullptr) {
    FileLayerLog(u"ファイルの情報を格納するメモリの確保に失敗しました\n");
    return 0;
  }
  int index = -1;
  char member[1536];
  if (RouteArchivePath(path, index, member, sizeof member) == 0) {
    // The archive was found but may not hold this member; then its reference is given back and the
    // plain file is tried.
    if (ArchiveMemberOpen(file->member, s.cache[index]->archive, member, asynchronousFlag) == 0) {
      file->kind = 1;
      file->cacheIndex = index;
      s.open[slot] = file;
      ++s.openCount;
      return slot | kOpenFileTag;
    }
    ReleaseReference(index);
  }
  file->kind = 0;
  file->plain = OsFileOpen(path, cacheFlag, 1, asynchronousFlag);
  if (file->plain) {
    s.open[slot] = file;
    ++s.openCount;
    return slot | kOpenFileTag;
  }
  delete file;
  return 0;
}

int ArchiveFileClose(LowLevelFile value) {
  ArchiveState& s = State();
  std::lock_guard guard(s.lock);
  ArchiveOpenFile* file = OpenFileOf(value);
  if (file == nullptr) return -1;
  if (file->kind == 1) {
    // Giving back the reference before closing the member does no harm: nothing is unmounted by
    // it, and the lock keeps others from doing so in between.
    ReleaseReference(file->cacheIndex);
    ArchiveMemberClose(file->member);
  } else {
    OsFileClose(file->plain);
  }
  delete file;
  s.open[value & 0x0FFFFFFFu] = nullptr;
  --s.openCount;
  return 0;
}

std::int64_t ArchiveFileTell(LowLevelFile value) {
  ArchiveOpenFile* f = OpenFileOf(value);
  if (f == nullptr) return -1;
  return f->kind == 1 ? ArchiveMemberTell(f->member) : OsFileTell(f->plain);
}

int ArchiveFileSeek(LowLevelFile value, std::int64_t offset, int origin) {
  ArchiveOpenFile* f = OpenFileOf(value);
  if (f == nullptr) return -1;
  return f->kind == 1 ? ArchiveMemberSeek(f->member, offset, origin) : OsFileSeek(f->plain, offset, origin);
}

// Counts whole items, as fread does: with items of 4 bytes, 18 bytes read from a member give 4. An
// itemSize of 0 returns early, which also keeps the division valid.
std::size_t ArchiveFileRead(void* destination, std::size_t itemSize, std::size_t count, LowLevelFile value) {
  ArchiveOpenFile* f = OpenFileOf(value);
  if (f == nullptr || itemSize == 0) return 0;
  if (f->kind == 0) return OsFileRead(destination, itemSize, count, f->plain);
  return ArchiveMemberRead(f->member, destination, itemSize * count) / itemSize;
}

int ArchiveFileEof(LowLevelFile value) {
  ArchiveOpenFile* f = OpenFileOf(value);
  if (f == nullptr) return -1;
  return f->kind == 1 ? ArchiveMemberEof(f->member) : OsFileEof(f->plain);
}

int ArchiveFileIdleCheck(LowLevelFile value) {
  ArchiveOpenFile* f = OpenFileOf(value);
  if (f == nullptr) return -1;
  return f->kind == 1 ? ProcessArchiveMemberLoad(f->member) : OsFileIdleCheck(f->plain);
}

int ArchiveFileIsInArchive(LowLevelFile value) {
  ArchiveOpenFile* f = OpenFileOf(value);
  if (f == nullptr) return -1;
  return f->kind;
}

int ArchiveFileSetCurrentDirectory(const char16_t* path) {
  OsSetCurrentDirectory(path);
  return 0;
}
int ArchiveFileGetCurrentDirectory(char16_t* buffer) {
  OsGetCurrentDirectory(buffer);
  return 0;
}
int ArchiveFileGetCurrentDirectoryBounded(char16_t* buffer, std::size_t byteSize) {
  OsGetCurrentDirectoryBounded(buffer, byteSize);
  return 0;
}

// The search keeps the archive's reference until ArchiveFileFindClose. Once the path leads into an
// archive, a search without a match there gives -1; unlike ArchiveFileOpen it does not go on to
// the plain folder.
std::int32_t ArchiveFileFindFirst(const char16_t* path, FindFileInfoW* out) {
  auto* search = new (std::nothrow) ArchiveSearchRecord{};
  if (search == nullptr) return -1;
  int index = -1;
  char member[1536];
  if (RouteArchivePath(path, index, member, sizeof member) == 0) {
    search->kind = 1;
    search->cacheIndex = index;
    search->archiveSearch = ArchiveFindFirst(State().cache[index]->archive, member, out);
    if (search->archiveSearch == nullptr) {
      ReleaseReference(index);
      delete search;
      return -1;
    }
  } else {
    search->kind = 0;
    search->plainSearch = OsFindFirst(path, out);
    if (search->plainSearch == -1) {
      delete search;
      return -1;
    }
  }
  const std::int32_t value = RegisterArchiveSearch(search);
  // The table is full: the search just begun is closed and its reference returned, since the
  // caller gets no value to close it with.
  if (value == -1) {
    if (search->kind == 1) {
      ArchiveFindClose(search->archiveSearch);
      ReleaseReference(search->cacheIndex);
    } else {
      OsFindClose(search->plainSearch);
    }
    delete search;
  }
  return value;
}

int ArchiveFileFindNext(std::int32_t value, FindFileInfoW* out) {
  auto* search = static_cast<ArchiveSearchRecord*>(LookupArchiveSearch(value));
  if (search == nullptr) return -1;
  return search->kind == 1 ? ArchiveFindNext(search->archiveSearch, out) : OsFindNext(search->plainSearch, out);
}

// The value is taken out of the table before the record is deleted, so that a later lookup cannot
// return the freed record.
int ArchiveFileFindClose(std::int32_t value) {
  auto* search = static_cast<ArchiveSearchRecord*>(LookupArchiveSearch(value));
  if (search == nullptr) return -1;
  if (search->kind == 1) {
    ArchiveFindClose(search->archiveSearch);
    ReleaseReference(search->cacheIndex);
  } else {
    OsFindClose(search->plainSearch);
  }
  UnregisterArchiveSearch(value);
  delete search;
  return 0;
}

// Mounts an archive ahead of use. The reference taken is kept and holds it in the cache until
// CloseArchiveByPath gives it back. The path is that of the archive file, extension included.
int OpenArchiveWhole(const char* path) {
  char16_t wide[1536] = {};
  // One unit less than the buffer holds; as that is zeroed, the text stays terminated even when
  // the conversion fills it or fails.
  MultiByteToWideChar(CP_UTF8, 0, path, -1, reinterpret_cast<LPWSTR>(wide), 1535);
  char16_t full[1536];
  MakeArchiveSearchPath(wide, full, sizeof full);
  return ArchiveCacheOpen(full, nullptr, 0, -1, 1) >= 0 ? 0 : -1;
}

// Registers the image under the search path of `path`, so files below the folder of that name are
// found in it without an archive on disk. CloseArchiveByMemory or CloseArchiveByPath drops the
// reference.
int OpenArchiveFromMemory(void* image, std::uint64_t size, const char* path) {
  char16_t wide[1536] = {};
  MultiByteToWideChar(CP_UTF8, 0, path, -1, reinterpret_cast<LPWSTR>(wide), 1535);
  char16_t full[1536];
  MakeArchiveSearchPath(wide, full, sizeof full);
  return ArchiveCacheOpen(full, image, size, -1, 0) >= 0 ? 0 : -1;
}

// Limits the routing to archives inside the folder; null or an empty path lifts the limit. The
// remembered archive is forgotten, as it may lie outside the new base and would be used without a
// check.
int SetArchiveBaseFolder(const char* path) {
  ArchiveState& s = State();
  std::lock_guard guard(s.lock);
  s.baseFolder.clear();
  s.routedPrefixBytes = 0;
  s.routedIndex = -1;
  if (path == nullptr || *path == '\0') return 0;
  char16_t wide[1536] = {};
  MultiByteToWideChar(CP_UTF8, 0, path, -1, reinterpret_cast<LPWSTR>(wide), 1535);
  char16_t full[1536];
  MakeArchiveSearchPath(wide, full, sizeof full);
  s.baseFolder = full;
  // The root keeps the walk from the root: nothing lies above it.
  while (!s.baseFolder.empty() && s.baseFolder.back() == u'\\') s.baseFolder.pop_back();
  return 0;
}

// Looks by path, or by image address when path is null. It takes no reference. The exact
// comparison is enough because both paths went through MakeArchiveSearchPath.
int FindCachedArchive(const char16_t* path, const void* image) {
  ArchiveState& s = State();
  std::lock_guard guard(s.lock);
  for (int i = 0; i < kCacheSlots; ++i) {
    ArchiveCacheEntry* e = s.cache[i];
    if (e == nullptr) continue;
    if (path) {
      if (std::char_traits<char16_t>::compare(e->path, path, Length(path) + 1) == 0) return i;
    } else if (e->archive.callerImage &&
               (e->archive.callerImageAddress == image || (!e->archive.copied && e->archive.image == image))) {
      return i;
    }
  }
  return -1;
}

// Gives back one reference and then unmounts the unreferenced archives, others included. With a
// file still open in it the archive stays: 2 references become 1. The result is 0 even if the path
// was not cached.
int CloseArchiveByPath(const char* path) {
  char16_t wide[1536] = {};
  MultiByteToWideChar(CP_UTF8, 0, path, -1, reinterpret_cast<LPWSTR>(wide), 1535);
  char16_t full[1536];
  MakeArchiveSearchPath(wide, full, sizeof full);
  const int index = FindCachedArchive(full, nullptr);
  if (index >= 0) {
    ReleaseReference(index);
    ReleaseUnused(false);
  }
  return 0;
}

int CloseArchiveByMemory(const void* image) {
  const int index = FindCachedArchive(nullptr, image);
  if (index >= 0) {
    ReleaseReference(index);
    ReleaseUnused(false);
  }
  return 0;
}

// 0 means mounted but not in use, -1 that the index has no entry.
int ArchiveCacheReferenceCount(int index) {
  ArchiveState& s = State();
  std::lock_guard guard(s.lock);
  if (index < 0 || index >= kCacheSlots || s.cache[index] == nullptr) return -1;
  return s.cache[index]->references;
}

int ArchiveCacheEntryCount() {
  std::lock_guard guard(State().lock);
  return State().cacheCount;
}

// Returns the file's size, read or not. With a null or too small buffer nothing is read, so a
// first call can ask for the size. A failed open and an empty file both give 0.
std::uint64_t ReadWholeArchiveFile(const char16_t* path, void* buffer, std::uint64_t bufferSize) {
  const LowLevelFile file = ArchiveFileOpen(path, 0, 1, 0);
  if (file == 0) return 0;
  // The size comes from seeking to the end (origin 2) and asking for the position; the file must
  // go back to the start before the read.
  ArchiveFileSeek(file, 0, 2);
  const std::int64_t size = ArchiveFileTell(file);
  ArchiveFileSeek(file, 0, 0);
  if (size > 0 && buffer != nullptr && static_cast<std::uint64_t>(size) <= bufferSize) {
    ArchiveFileRead(buffer, static_cast<std::size_t>(size), 1, file);
  }
  ArchiveFileClose(file);
  return size > 0 ? static_cast<std::uint64_t>(size) : 0;
}

const LowLevelFileFunctions& ArchiveDispatchSet() {
  // The initialisers are matched by position, so their order must follow the fields of
  // LowLevelFileFunctions.
  static const LowLevelFileFunctions set{
      ArchiveFileOpen, ArchiveFileClose, ArchiveFileTell, ArchiveFileSeek, ArchiveFileRead, ArchiveFileEof,
      ArchiveFileIdleCheck, ArchiveFileIsInArchive, ArchiveFileSetCurrentDirectory, ArchiveFileGetCurrentDirectory,
      ArchiveFileGetCurrentDirectoryBounded, ArchiveFileFindFirst, ArchiveFileFindNext, ArchiveFileFindClose};
  return set;
}

}  // namespace ZeDod
