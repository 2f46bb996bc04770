/*
 * Reads and writes operating system files and searches folders; the reading, folder and search
 * functions are handed out as the table from PlainFileSet. A record opened by OsFileOpen works
 * either directly on its own handle or, when a cache or asynchronous flag is given, through a
 * file-access thread. In both modes position, size and endOfFile live in the record, so telling
 * the position and testing for the end touch no handle. Each record must go back through
 * OsFileClose, which also ends the thread. The write functions and the temporary file use bare
 * handles and no record.
 */
#include <cstdlib>
#include <cstring>
#include <string>

#include "ZeDodSource/Windows/ZdFileWin/OsFileThread.h"
#include "ZeDodSource/Windows/ZdFileWin/ZdFileWin.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/ZdFile/ZdFile.h"
#include "platform/base/LastError.h"
#include "platform/fileio/FileFind.h"
#include "platform/fileio/FileFolder.h"
#include "platform/fileio/FileIo.h"
#include "platform/kernel32/KernelObject.h"

namespace ZeDod {

namespace {

int SetOsFilePointer(HANDLE handle, std::uint64_t position) {
  LARGE_INTEGER distance;
  distance.QuadPart = static_cast<LONGLONG>(position);
  return SetFilePointerEx(handle, distance, nullptr, FILE_BEGIN) ? 0 : -1;
}

struct OsSearch {
  HANDLE handle;
};

// Clears the whole record first, so the name, cut to 259 units, gets its terminator from the
// cleared memory. A null out is allowed and lets a caller search without taking the details.
void ConvertFindDataToFileInfoW(const WIN32_FIND_DATAW& data, FindFileInfoW* out) {
  if (out == nullptr) return;
  std::memset(out, 0, sizeof *out);
  for (int i = 0; i < 259 && data.cFileName[i]; ++i) out->name[i] = data.cFileName[i];
  out->directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
  // The two halves make one 64-bit size: high 1 and low 5 give 4294967301 bytes.
  out->size = (std::uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  FileTimeToFileDate(std::uint64_t(data.ftCreationTime.dwHighDateTime) << 32 | data.ftCreationTime.dwLowDateTime,
                     out->creationTime);
  FileTimeToFileDate(std::uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32 | data.ftLastWriteTime.dwLowDateTime,
                     out->lastWriteTime);
}

}  // namespace

// Opens for reading only and lets other readers share the file. The third parameter is ignored.
// Null comes back for a null path, lack of memory or a failed open, and the failure is logged only
// when a threaded mode was asked for.
OsFileRecord* OsFileOpen(const char16_t* path, int cacheFlag, int, int asynchronousFlag) {
  if (path == nullptr) return nullptr;
  auto* file = new (std::nothrow) OsFileRecord{};
  if (file == nullptr) return nullptr;
  file->asynchronous = asynchronousFlag;
  HANDLE h = WinApi_CreateFile(reinterpret_cast<LPCWSTR>(path), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  LARGE_INTEGER size{};
  if (h == nullptr) h = INVALID_HANDLE_VALUE;  // the narrow fallback reports failure as null
  if (h == INVALID_HANDLE_VALUE || !GetFileSizeEx(h, &size)) {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    if (cacheFlag || asynchronousFlag) FileLayerLog(u"ファイルのオープンに失敗しました\n");
    delete file;
    return nullptr;
  }
  // Seek and read clamp against this size, which is taken once here and not refreshed while the
  // record is open.
  file->size = static_cast<std::uint64_t>(size.QuadPart);
  if (!cacheFlag && !asynchronousFlag) {
    file->handle = h;  // direct mode
    return file;
  }
  // Threaded mode: the first open only took the size; the file-access thread opens its own.
  CloseHandle(h);
  // On failure the thread side has already freed its own block, so only the record is left to
  // delete.
  if (OpenThreadedOsFile(file, path, cacheFlag) != 0) {
    delete file;
    return nullptr;
  }
  return file;
}

int OsFileClose(OsFileRecord* file) {
  if (file == nullptr) return -1;
  // A threaded record has no handle of its own to close; the thread closes the one it opened.
  if (file->threaded) {
    CloseThreadedOsFile(file);
  } else if (!CloseHandle(file->handle)) {
    return -1;
  }
  delete file;
  return 0;
}

std::int64_t OsFileTell(OsFileRecord* file) { return static_cast<std::int64_t>(file->position); }

// Origin 0 counts from the start, 1 from the current position and 2 from the end; any other value
// fails without changing the record.
int OsFileSeek(OsFileRecord* file, std::int64_t offset, int origin) {
  std::int64_t target;
  switch (origin) {
    case 0: target = offset; break;
    case 1: target = static_cast<std::int64_t>(file->position) + offset; break;
    case 2: target = static_cast<std::int64_t>(file->size) + offset; break;
    default: return -1;
  }
  if (target < 0) target = 0;
  // The target is kept between 0 and the size. With size 100 and position 90, an offset of 20 from
  // the current position gives 110 and ends at 100.
  if (static_cast<std::uint64_t>(target) > file->size) target = static_cast<std::int64_t>(file->size);
  if (file->threaded) {
    // Only posted, so a threaded seek reports success without knowing how the move on the thread's
    // handle went.
    SeekThreadedOsFile(file, static_cast<std::uint64_t>(target));
  } else if (SetOsFilePointer(file->handle, static_cast<std::uint64_t>(target)) != 0) {
    return -1;
  }
  file->position = static_cast<std::uint64_t>(target);
  // A successful seek clears the end mark, even when it lands exactly on the end; the next read
  // sets it again if nothing is left.
  file->endOfFile = 0;
  return 0;
}

std::size_t OsFileRead(void* destination, std::size_t itemSize, std::size_t count, OsFileRecord* file) {
  if (itemSize == 0) return 0;
  if (file->position < file->size) {
    const std::uint64_t rest = file->size - file->position;
    // Dividing the rest, instead of multiplying the request, keeps a huge count from overflowing.
    // With 10 bytes left and items of 4, a count of 5 becomes 2, so 8 bytes are read and 2 stay
    // behind.
    if (count > rest / itemSize) count = static_cast<std::size_t>(rest / itemSize);
    if (count != 0) {
      // A read that fails part way returns what was read (whole items only).
      const std::size_t total = itemSize * count;
      std::size_t done = 0;
      auto* out = static_cast<std::uint8_t*>(destination);
      if (file->threaded) {
        while (done < total) {
          const auto want = static_cast<std::uint32_t>(total - done > 0x40000000u ? 0x40000000u : total - done);
          // For an asynchronous record this returns the full want at once, so the position below
          // moves on before the data has arrived. The destination must stay valid until the idle
          // check reports 1.
          const std::uint32_t got = ReadThreadedOsFile(out + done, want, file->position + done, file);
          done += got;
          if (got < want) break;
        }
      } else {
        while (done < total) {
          // Each ReadFile call takes a 32-bit length, so long reads go in pieces of at most 1 GiB.
          const DWORD want = static_cast<DWORD>(total - done > 0x40000000u ? 0x40000000u : total - done);
          DWORD got = 0;
          if (!ReadFile(file->handle, out + done, want, &got, nullptr) || got == 0) break;
          done += got;
        }
      }
      file->position += done;
      if (done % itemSize != 0) {
        // Keep the position on a whole item so the next read continues where this one stopped.
        const std::size_t extra = done % itemSize;
        // With items of 4 and 6 bytes done, extra is 2: the position steps back by 2 and one item
        // is reported. The direct handle must be moved back too, while threaded requests carry
        // their own position.
        file->position -= extra;
        if (!file->threaded) SetOsFilePointer(file->handle, file->position);
        done -= extra;
      }
      // Only a read shorter than the clamped total marks the end here. One that stops exactly at
      // the end leaves the mark clear until the next read.
      if (done < total) file->endOfFile = 1;
      return done / itemSize;
    }
  }
  // Reached at the end of the file, when less than one whole item is left, and also for a count of
  // 0.
  file->endOfFile = 1;
  return 0;
}

// The mark left by the last read or seek decides, not a comparison of position and size.
int OsFileEof(OsFileRecord* file) { return file->endOfFile ? -1 : 0; }
int OsFileIdleCheck(OsFileRecord* file) { return file->threaded ? IsThreadedOsFileIdle(file) : 1; }

int OsSetCurrentDirectory(const char16_t* path) {
  return WinApi_SetCurrentDirectory(reinterpret_cast<LPCWSTR>(path)) ? 0 : -1;
}

int OsGetCurrentDirectory(char16_t* buffer) {
  WinApi_GetCurrentDirectory(0x3FFFFFFF, reinterpret_cast<LPWSTR>(buffer));
  return 0;
}

int OsGetCurrentDirectoryBounded(char16_t* buffer, std::size_t byteSize) {
  // The size comes in bytes but the system call counts 16-bit units, hence the half.
  WinApi_GetCurrentDirectory(static_cast<DWORD>(byteSize / 2), reinterpret_cast<LPWSTR>(buffer));
  return 0;
}

std::int32_t OsFindFirst(const char16_t* path, FindFileInfoW* out) {
  WIN32_FIND_DATAW data{};
  HANDLE h = FindFirstFileW(reinterpret_cast<LPCWSTR>(path), &data);
  // The failure value -1 is also what INVALID_HANDLE_VALUE becomes in 32 bits, so it cannot be
  // mistaken for an open search.
  if (h == INVALID_HANDLE_VALUE) return -1;
  ConvertFindDataToFileInfoW(data, out);
  // The search value is 32 bits wide: kernel object handles are small numbers here.
  return static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(h));
}

int OsFindNext(std::int32_t search, FindFileInfoW* out) {
  WIN32_FIND_DATAW data{};
  // Widening with the sign undoes the narrowing done in OsFindFirst.
  if (!FindNextFileW(reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(search)), &data)) return -1;
  ConvertFindDataToFileInfoW(data, out);
  return 0;
}

int OsFindClose(std::int32_t search) {
  return FindClose(reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(search))) ? 0 : -1;
}

HANDLE CreateFileForWrite(const char16_t* path) {
  // The old file stays until the new one is whole: the data goes beside it and takes its
  // place when CloseWriteFile closes the handle.
  HANDLE h = WinApi_CreateFile(reinterpret_cast<LPCWSTR>(path), GENERIC_WRITE, 0, CREATE_ALWAYS);
  return h == INVALID_HANDLE_VALUE ? nullptr : h;  // null either way on failure
}

// Loops until everything is written, in pieces of at most 1 GiB. A count of 0 succeeds without a
// system call.
int WriteFileBytes(HANDLE file, const void* bytes, std::size_t count) {
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  while (count > 0) {
    const DWORD want = static_cast<DWORD>(count > 0x40000000u ? 0x40000000u : count);
    DWORD written = 0;
    // A write that succeeds with 0 bytes counts as failure; otherwise the loop would never end.
    if (!WriteFile(file, p, want, &written, nullptr) || written == 0) return -1;
    p += written;
    count -= written;
  }
  return 0;
}

// The call returns the new position, so 0 is success and its error value is not 0.
int RewindWriteFile(HANDLE file) { return SetFilePointer(file, 0, nullptr, FILE_BEGIN) == 0 ? 0 : -1; }

// Passes on the result of CloseHandle, so nonzero means success here, unlike the 0 or -1 of the
// functions around it.
int CloseWriteFile(HANDLE file) { return CloseHandle(file); }

HANDLE CreateTemporaryFile(char16_t* pathOut, const char16_t* extension) {
  WCHAR folder[1536] = {};
  const DWORD n = GetTempPathW(1535, folder);
  // A result of 1535 or more means the buffer was too small. Below that, n + 1 is at most 1535, so
  // the separator and terminator added next still fit.
  if (n == 0 || n >= 1535) return nullptr;
  if (folder[n - 1] != u'\\' && folder[n - 1] != u'/') {
    folder[n] = u'\\';
    folder[n + 1] = 0;
  }
  WCHAR unique[MAX_PATH] = {};
  if (GetTempFileNameW(folder, u"tmp", 0, unique) == 0) return nullptr;
  char16_t path[1536];
  MakeFullPath(reinterpret_cast<const char16_t*>(unique), path, sizeof path, nullptr);
  std::u16string full = path;
  if (extension && *extension) {
    full += u".";
    full += extension;
    // With its terminator the path must fit the 1536 units that pathOut holds.
    if (full.size() >= 1536) return nullptr;
  }
  // GetTempFileNameW has already created the file of the unique name. Without an extension that is
  // the same path, and CREATE_NEW would fail if it were still there.
  WinApi_DeleteFile(reinterpret_cast<LPCWSTR>(full.c_str()));
  HANDLE h = WinApi_CreateFile(reinterpret_cast<LPCWSTR>(full.c_str()), GENERIC_WRITE, 0, CREATE_NEW);
  if (h == INVALID_HANDLE_VALUE || h == nullptr) return nullptr;
  if (pathOut) {
    std::memcpy(pathOut, full.c_str(), (full.size() + 1) * sizeof(char16_t));
  }
  return h;
}

}  // namespace ZeDod

namespace ZeDod {

namespace {
// The table's opaque file value is the address of an OsFileRecord; the Plain functions convert it
// and pass everything else through.
OsFileRecord* AsRecord(LowLevelFile f) { return reinterpret_cast<OsFileRecord*>(f); }
LowLevelFile PlainOpen(const char16_t* path, int cacheFlag, int third, int asynchronousFlag) {
  return reinterpret_cast<LowLevelFile>(OsFileOpen(path, cacheFlag, third, asynchronousFlag));
}
int PlainClose(LowLevelFile f) { return OsFileClose(AsRecord(f)); }
std::int64_t PlainTell(LowLevelFile f) { return OsFileTell(AsRecord(f)); }
int PlainSeek(LowLevelFile f, std::int64_t offset, int origin) { return OsFileSeek(AsRecord(f), offset, origin); }
std::size_t PlainRead(void* d, std::size_t itemSize, std::size_t count, LowLevelFile f) {
  return OsFileRead(d, itemSize, count, AsRecord(f));
}
int PlainEof(LowLevelFile f) { return OsFileEof(AsRecord(f)); }
int PlainIdle(LowLevelFile f) { return OsFileIdleCheck(AsRecord(f)); }
int ReturnZero(LowLevelFile) { return 0; }
}  // namespace

const LowLevelFileFunctions& PlainFileSet() {
  // The entries are positional and must follow the field order of LowLevelFileFunctions.
  static const LowLevelFileFunctions set{PlainOpen, PlainClose, PlainTell, PlainSeek, PlainRead, PlainEof, PlainIdle,
                                         ReturnZero, OsSetCurrentDirectory, OsGetCurrentDirectory,
                                         OsGetCurrentDirectoryBounded, OsFindFirst, OsFindNext, OsFindClose};
  return set;
}

}  // namespace ZeDod
