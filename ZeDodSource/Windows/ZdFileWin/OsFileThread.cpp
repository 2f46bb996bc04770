/*
 * Runs one worker thread per threaded record and gives it one request at a time through a shared
 * block. The calling side waits for the idle event, fills the request fields and posts a code; the
 * thread serves it and sets the idle event again. While the thread lives, it alone uses the file
 * handle and the cache bytes. OpenThreadedOsFile must succeed before any other call, and
 * CloseThreadedOsFile ends the thread and frees the block.
 */
#include "ZeDodSource/Windows/ZdFileWin/OsFileThread.h"

#include <cstdlib>
#include <cstring>

#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/ZdFile/ZdFile.h"
#include "platform/fileio/FileIo.h"
#include "platform/kernel32/Kernel32Thread.h"
#include "platform/kernel32/KernelObject.h"

namespace ZeDod {

// Shared by both sides without a lock: the idle event decides who may write. The request fields
// belong to the caller while the thread is idle and to the thread while it serves.
struct OsFileThreadBlock {
  DWORD threadId = 0;
  HANDLE thread = nullptr;
  HANDLE file = nullptr;  // the thread's own handle; null while not open
  HANDLE requestEvent = nullptr;
  HANDLE idleEvent = nullptr;
  std::int32_t requestCode = 0;
  std::int32_t ended = 0;
  std::int32_t openFailed = 0;
  char16_t path[1536] = {};
  std::uint8_t* readDestination = nullptr;
  std::uint64_t readPosition = 0;
  std::uint32_t readLength = 0;
  std::uint64_t seekPosition = 0;
  std::uint8_t* cache = nullptr;
  // The cache holds cacheHeld bytes of the file starting at cachePosition, always packed at the
  // start of the buffer.
  std::uint64_t cachePosition = 0;
  std::uint64_t cacheHeld = 0;
  bool posted = false;
};

namespace {

enum Request : std::int32_t { kOpen = 0, kCloseHandle = 1, kRead = 2, kSeek = 3, kCloseAndEnd = 4 };

bool MoveTo(HANDLE h, std::uint64_t position) {
  LARGE_INTEGER d;
  d.QuadPart = static_cast<LONGLONG>(position);
  return SetFilePointerEx(h, d, nullptr, FILE_BEGIN) != 0;
}

// Repeats short reads until n bytes are in, and stops early at the end of the file or on an error;
// the result tells how many arrived.
std::uint32_t ReadInto(HANDLE h, std::uint8_t* out, std::uint32_t n) {
  std::uint32_t done = 0;
  while (done < n) {
    DWORD got = 0;
    if (!ReadFile(h, out + done, n - done, &got, nullptr) || got == 0) break;
    done += got;
  }
  return done;
}

// Takes what it can from the cache and the rest from the file. With 5000 bytes held and 8000
// wanted, 5000 are copied and 3000 read at readPosition + 5000, after which the cache is empty and
// starts at the position behind the read.
void ServeRead(OsFileThreadBlock& b) {
  std::uint32_t wanted = b.readLength;
  std::uint32_t done = 0;
  // Only a read starting exactly at the cache's first byte can use it, which is the case for reads
  // that follow one another.
  if (b.cache && b.cachePosition == b.readPosition && b.cacheHeld > 0) {
    const std::uint32_t n = static_cast<std::uint32_t>(wanted < b.cacheHeld ? wanted : b.cacheHeld);
    std::memcpy(b.readDestination, b.cache, n);
    done = n;
    wanted -= n;
    b.cachePosition += n;
    b.cacheHeld -= n;
    std::memmove(b.cache, b.cache + n, static_cast<std::size_t>(b.cacheHeld));
  }
  if (wanted > 0) {
    const std::uint64_t at = b.readPosition + done;
    std::uint32_t got = 0;
    if (MoveTo(b.file, at)) got = ReadInto(b.file, b.readDestination + done, wanted);
    done += got;
    if (b.cache) {
      // Moves the empty cache behind this read, so the next read-ahead fetches what a sequential
      // reader will want.
      b.cachePosition = at + got;
      b.cacheHeld = 0;
    }
  }
  b.readLength = done;  // what was really read
}

// Fills the free part of the cache from the file behind the bytes already held; a full cache or a
// file not open leaves everything as it is.
void ReadAhead(OsFileThreadBlock& b) {
  if (b.cacheHeld >= kFileReadCacheSize || b.file == nullptr) return;
  if (!MoveTo(b.file, b.cachePosition + b.cacheHeld)) return;
  b.cacheHeld += ReadInto(b.file, b.cache + b.cacheHeld, static_cast<std::uint32_t>(kFileReadCacheSize - b.cacheHeld));
}

DWORD FileAccessThread(LPVOID parameter) {
  auto& b = *static_cast<OsFileThreadBlock*>(parameter);
  for (;;) {
    // With a cache, 100 ms without a request triggers a read-ahead; without one the thread sleeps
    // until it is asked.
    const DWORD wait = WaitForSingleObject(b.requestEvent, b.cache ? 100 : INFINITE);
    if (wait == WAIT_TIMEOUT) {
      if (b.cache) ReadAhead(b);
      continue;
    }
    // The event is of the manual-reset kind, so without this the loop would serve the same request
    // again. It must happen before the idle event is set, or a newly posted request could be lost.
    ResetEvent(b.requestEvent);
    ResetEvent(b.idleEvent);
    switch (b.requestCode) {
      case kOpen: {
        HANDLE h = WinApi_CreateFile(reinterpret_cast<LPCWSTR>(b.path), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
        if (h == INVALID_HANDLE_VALUE || h == nullptr) {
          // The thread ends itself here, so nothing may be posted afterwards; the opener sees
          // openFailed and frees the block.
          b.openFailed = 1;
          b.ended = 1;
          SetEvent(b.idleEvent);
          return 0;
        }
        b.file = h;
        break;
      }
      case kCloseHandle:
        if (b.file) CloseHandle(b.file);
        b.file = nullptr;
        break;
      case kRead:
        ServeRead(b);
        break;
      case kSeek:
        if (b.file) MoveTo(b.file, b.seekPosition);
        if (b.cache) {
          b.cachePosition = b.seekPosition;
          // The held bytes belong to the old position and are dropped, even if the new one lies
          // inside them.
          b.cacheHeld = 0;
        }
        break;
      case kCloseAndEnd:
        if (b.file) CloseHandle(b.file);
        b.file = nullptr;
        b.ended = 1;
        SetEvent(b.idleEvent);
        return 1;
      default:
        break;
    }
    SetEvent(b.idleEvent);
  }
}

// Requests are written only while the thread is idle.
void Post(OsFileThreadBlock& b, std::int32_t code) {
  if (b.posted) WaitForSingleObject(b.idleEvent, INFINITE);
  b.posted = true;
  b.requestCode = code;
  // Reset here and not only in the thread: a caller that waits right after posting would otherwise
  // see the idle state of the previous request.
  ResetEvent(b.idleEvent);
  SetEvent(b.requestEvent);
}

// Waits for the thread to return before closing the events and freeing the cache it uses. The
// thread must already be ending, or this never returns.
void FreeBlock(OsFileThreadBlock* b) {
  if (b->thread) {
    WaitForSingleObject(b->thread, INFINITE);
    CloseHandle(b->thread);
  }
  if (b->requestEvent) CloseHandle(b->requestEvent);
  if (b->idleEvent) CloseHandle(b->idleEvent);
  std::free(b->cache);
  delete b;
}

}  // namespace

int OpenThreadedOsFile(OsFileRecord* file, const char16_t* path, int cacheFlag) {
  auto* b = new (std::nothrow) OsFileThreadBlock;
  if (b == nullptr) return -1;
  if (cacheFlag) {
    b->cache = static_cast<std::uint8_t*>(std::malloc(kFileReadCacheSize));
    if (b->cache == nullptr) {
      FileLayerLog(u"ファイル読み込みキャッシュ用メモリの確保に失敗しました\n");
      delete b;
      return -1;
    }
  }
  b->requestEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // Starts signalled, since a thread without requests is idle.
  b->idleEvent = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  if (b->requestEvent) b->thread = CreateThread(nullptr, 0, FileAccessThread, b, 0, &b->threadId);
  if (b->thread == nullptr) {
    FileLayerLog(u"ファイルアクセス専用スレッドの作成に失敗しました\n");
    FreeBlock(b);
    return -1;
  }
  SetThreadPriority(b->thread, THREAD_PRIORITY_LOWEST);
  std::size_t n = 0;
  while (path[n] && n + 1 < std::size(b->path)) {
    b->path[n] = path[n];
    ++n;
  }
  // The path must be complete before the open is posted, because the thread reads it from the
  // block.
  b->path[n] = 0;
  Post(*b, kOpen);
  WaitForSingleObject(b->idleEvent, INFINITE);
  if (b->openFailed) {
    FreeBlock(b);
    FileLayerLog(u"ファイルのオープンに失敗しました\n");
    return -1;
  }
  file->threaded = 1;
  file->cache = cacheFlag;
  file->thread = b;
  return 0;
}

int CloseThreadedOsFile(OsFileRecord* file) {
  OsFileThreadBlock* b = file->thread;
  // Post first waits for a request still running, so an asynchronous read finishes before the file
  // is closed.
  Post(*b, kCloseAndEnd);
  WaitForSingleObject(b->idleEvent, INFINITE);
  FreeBlock(b);
  file->thread = nullptr;
  return 0;
}

void SeekThreadedOsFile(OsFileRecord* file, std::uint64_t position) {
  OsFileThreadBlock& b = *file->thread;
  // The wait must come before the field is written, since a running request may still be using it;
  // the wait inside Post would be too late.
  if (b.posted) WaitForSingleObject(b.idleEvent, INFINITE);
  b.seekPosition = position;
  Post(b, kSeek);
}

std::uint32_t ReadThreadedOsFile(void* destination, std::uint32_t n, std::uint64_t position, OsFileRecord* file) {
  OsFileThreadBlock& b = *file->thread;
  if (b.posted) WaitForSingleObject(b.idleEvent, INFINITE);
  b.readDestination = static_cast<std::uint8_t*>(destination);
  b.readPosition = position;
  b.readLength = n;
  Post(b, kRead);
  // The count is a promise, not a result: the thread is still filling the destination, and its
  // real count stays in readLength.
  if (file->asynchronous) return n;
  WaitForSingleObject(b.idleEvent, INFINITE);
  return b.readLength;
}

int IsThreadedOsFileIdle(OsFileRecord* file) {
  // A timeout of 0 only polls, and the manual-reset event stays set for later waits.
  return WaitForSingleObject(file->thread->idleEvent, 0) == WAIT_OBJECT_0 ? 1 : 0;
}

std::uint64_t ThreadedOsFileCacheHeld(OsFileRecord* file) {
  OsFileThreadBlock& b = *file->thread;
  WaitForSingleObject(b.idleEvent, INFINITE);
  return b.cacheHeld;
}

}  // namespace ZeDod
