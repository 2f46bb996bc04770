// The File handles of the public read interface (handle type 17 "File", at most 32768).
// Every open and read runs at once on the calling thread: the library-wide asynchronous-load
// flag is never set in this system.
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "ZeDodSource/ZdASyncLoad/ZdASyncLoad.h"
#include "ZeDodSource/ZdFile/ZdFile.h"
#include "ZeDodSource/ZdHandle/ZdHandle.h"
#include "ZeDodSource/ZdLog/ZdLog.h"
#include "ZeDodSource/ZdSystem/LibraryFlags.h"
#include "platform/nls/Nls.h"

namespace ZeDod {

namespace {

constexpr int kMaxFileHandles = 32768;

// The record of one File handle: the handle manager's header, then the stream.
struct FileHandleRecord {
  // Must stay the first member: the callbacks and Lookup cast between the header's address and the
  // record's.
  HandleHeader header;
  std::int32_t kind;  // 0 "Normal": a stream over a low-level file
  StreamFunctions functions;
  // The same value as file, cast to a pointer, because the stream slots take a void pointer.
  void* streamData;
  // 0 means that no file is open; the close and dump callbacks then do nothing.
  LowLevelFile file;
  std::int32_t asyncResult;  // left by a loader thread: the result of the operation it ran
};

bool initialised = false;
// Recursive because OpenFileHandle may call InitializeFileAccess, which takes the lock again on
// the same thread.
std::recursive_mutex fileLock;

int DoNothing(HandleHeader*) { return 0; }

int CloseFileHandleCallback(HandleHeader* header) {
  auto* r = reinterpret_cast<FileHandleRecord*>(header);
  if (r->file) {
    LowLevelFileClose(r->file);
    // Cleared so that a second call on the same record cannot close the file twice.
    r->file = 0;
  }
  return 0;
}

// Finds the size by seeking to the end, then puts the position back, so a dump does not disturb a
// reader. At position 100 of a 4096-byte file it logs 4096 and 100 and leaves the position at 100.
int DumpFileHandleCallback(HandleHeader* header) {
  auto* r = reinterpret_cast<FileHandleRecord*>(header);
  if (r->file == 0) return 0;
  const std::int64_t position = r->functions.Tell(r->streamData);
  r->functions.Seek(r->streamData, 0, 2);
  const std::int64_t size = r->functions.Tell(r->streamData);
  r->functions.Seek(r->streamData, position, 0);
  WriteLogFormatWide(reinterpret_cast<const WCHAR*>(u"Handle:0x%08x Type:Normal    FileSize:%lld CurrentPos:%lld"),
                     static_cast<unsigned>(header->Handle), static_cast<long long>(size),
                     static_cast<long long>(position));
  return 0;
}

// Gives null before initialisation, after termination, for a negative value and for a handle of
// another type, so callers need only the null test.
FileHandleRecord* Lookup(int handle) {
  if (!initialised || handle < 0 || HandleValueType(handle) != HANDLETYPE_FILE) return nullptr;
  return reinterpret_cast<FileHandleRecord*>(LookupHandleRecord(handle));
}

std::u16string ToWide(const char* text) {
  if (text == nullptr) return {};
  // The first call only measures, and its count includes the terminator: "abc" gives 4, and the
  // string is cut back to 3 units after the second call.
  const int units = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  if (units <= 0) return {};
  std::u16string wide(static_cast<std::size_t>(units), u'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, -1, reinterpret_cast<LPWSTR>(wide.data()), units);
  wide.resize(static_cast<std::size_t>(units - 1));
  return wide;
}

void ConvertFindFileInfo(const FindFileInfoW& in, FindFileInfo* out) {
  if (out == nullptr) return;
  std::memset(out->name, 0, sizeof out->name);
  const int n = WideCharToMultiByte(CP_UTF8, 0, reinterpret_cast<LPCWSTR>(in.name), -1, out->name,
                                    sizeof out->name, nullptr, nullptr);
  // A failed conversion, such as a name too long for the field, gives an empty name and not a
  // partial one.
  if (n <= 0) out->name[0] = 0;
  out->name[sizeof out->name - 1] = 0;
  out->directory = in.directory;
  out->size = in.size;
  out->creationTime = in.creationTime;
  out->lastWriteTime = in.lastWriteTime;
}

}  // namespace

int InitializeFileAccess() {
  std::lock_guard guard(fileLock);
  // A second call changes nothing and reports -1.
  if (initialised) return -1;
  WriteLogText(reinterpret_cast<const WCHAR*>(u"ファイルアクセス処理の初期化..."));
  if (RegisterHandleType(HANDLETYPE_FILE, sizeof(FileHandleRecord), kMaxFileHandles, DoNothing,
                         CloseFileHandleCallback, DumpFileHandleCallback, "File") != 0) {
    return -1;
  }
  WriteLogText(reinterpret_cast<const WCHAR*>(u"成功\n"));
  // Set only after the type is registered, so a failed registration leaves the layer closed and a
  // later call can try again.
  initialised = true;
  return 0;
}

int TerminateFileAccess() {
  std::lock_guard guard(fileLock);
  if (!initialised) return -1;
  UnregisterHandleType(HANDLETYPE_FILE);
  initialised = false;
  return 0;
}

namespace {

// Waits for the handle's pending loads: the one pending record is run at once, else waits.
bool WaitPendingLoads(int handle) { return FinishHandleLoads(handle) == 0; }

// Opens the file into an existing handle and returns 0 or -1. The loader passes fromLoader as 1,
// since it is itself the pending load and must not wait for its own end.
int OpenFileHandleCore(int handle, const char16_t* path, int lowLevelAsynchronous, int fromLoader) {
  if (!initialised || Lookup(handle) == nullptr) return -1;
  if (!fromLoader && !WaitPendingLoads(handle)) return -1;
  // Looked up again because the wait may have run a failed asynchronous open, which releases the
  // handle.
  FileHandleRecord* r = Lookup(handle);
  if (r == nullptr || r->kind != 0) return -1;
  const LowLevelFile file = LowLevelFileOpen(path, lowLevelAsynchronous ? 1 : 0);
  if (file == 0) return -1;
  // The record is filled only once the open has succeeded, so a failure leaves its fields as they
  // were.
  r->functions = GetFileStreamFunctions();
  r->file = file;
  r->streamData = reinterpret_cast<void*>(file);
  return 0;
}

void OpenFileHandleAsyncCallback(AsyncLoadRecord* record) {
  int offset = 0;
  // Arguments come out in the order OpenFileHandle packed them: handle, path, flag. A change on
  // one side needs the same change on the other.
  const int handle = UnpackASyncArgInt(record->Arguments, &offset);
  std::u16string storage;
  const WCHAR* path = UnpackASyncArgString(record->Arguments, &offset, storage);
  const int flag = UnpackASyncArgInt(record->Arguments, &offset);
  const int result = OpenFileHandleCore(handle, reinterpret_cast<const char16_t*>(path), flag, 1);
  // Stored before the load is ended, because the failure branch releases the handle along with it.
  if (FileHandleRecord* r = Lookup(handle)) r->asyncResult = result;
  // A failed open deletes the handle in the same step as its load ends.
  if (result < 0) {
    EndHandleLoadAndRelease(handle);
  } else {
    EndHandleLoad(handle);
  }
}

int ReadFileHandleNow(int handle, void* buffer, int count, int fromLoader) {
  if (!fromLoader && !WaitPendingLoads(handle)) return -1;
  FileHandleRecord* r = Lookup(handle);
  if (r == nullptr || r->kind != 0 || r->file == 0) return -1;
  // With an item size of 1 the number of items read is the number of bytes read.
  return static_cast<int>(r->functions.Read(buffer, 1, static_cast<std::size_t>(count), r->streamData));
}

void ReadFileHandleAsyncCallback(AsyncLoadRecord* record) {
  int offset = 0;
  const int handle = UnpackASyncArgInt(record->Arguments, &offset);
  // The address travels as a 64-bit integer, so the caller's buffer must stay alive until the load
  // has finished.
  auto* buffer = reinterpret_cast<void*>(static_cast<std::uintptr_t>(UnpackASyncArgInt64(record->Arguments, &offset)));
  const int count = UnpackASyncArgInt(record->Arguments, &offset);
  const int result = ReadFileHandleNow(handle, buffer, count, 1);
  if (FileHandleRecord* r = Lookup(handle)) r->asyncResult = result;
  EndHandleLoad(handle);
}

}  // namespace

// Returns the handle, or 0 on failure; the -1 of NewHandle is turned into 0 as well. In the
// asynchronous case a valid handle means only that the open was queued, and a failure there shows
// later, when the handle is gone.
int OpenFileHandle(const char16_t* path, int asynchronous) {
  std::lock_guard guard(fileLock);
  if (!initialised) InitializeFileAccess();
  if (path == nullptr) return 0;
  const HandleValue handle = NewHandle(HANDLETYPE_FILE, 0, -1);
  if (handle == -1) return 0;
  FileHandleRecord* r = Lookup(handle);
  if (r == nullptr) return 0;
  // Needed before the open, since OpenFileHandleCore refuses a record of any other kind.
  r->kind = 0;
  if (!asynchronous) {
    if (OpenFileHandleCore(handle, path, 0, 0) != 0) {
      ReleaseHandle(handle, 0, 0);
      return 0;
    }
    return handle;
  }
  // The path is made absolute now, so a later change of the current folder cannot change
  // which file the loader thread opens.
  char16_t full[1024];
  MakeFullPath(path, full, sizeof full, nullptr);
  // Packing runs twice: with a null destination it only adds up the size for the record, then it
  // writes. Both passes must list the same arguments in the same order.
  int size = 0;
  PackASyncArgInt(nullptr, &size, handle);
  PackASyncArgString(nullptr, &size, reinterpret_cast<const WCHAR*>(full));
  PackASyncArgInt(nullptr, &size, 0);
  AsyncLoadRecord* record = CreateASyncLoadRecord(size);
  if (record == nullptr) {
    ReleaseHandle(handle, 0, 0);
    return 0;
  }
  int offset = 0;
  PackASyncArgInt(record->Arguments, &offset, handle);
  PackASyncArgString(record->Arguments, &offset, reinterpret_cast<const WCHAR*>(full));
  PackASyncArgInt(record->Arguments, &offset, 0);
  record->Procedure = OpenFileHandleAsyncCallback;
  // A record that could not be queued is still owned here, so it is freed before the handle is
  // released.
  if (QueueHandleLoad(handle, record) < 0) {
    FreeASyncLoadRecord(record);
    ReleaseHandle(handle, 0, 0);
    return 0;
  }
  return handle;
}

// Returns the byte count when it reads at once, but 0 when the read was only queued. A null buffer
// is accepted only with a count of 0.
int ReadFileHandleCore(int handle, void* buffer, int count, int asynchronous) {
  if (!initialised || Lookup(handle) == nullptr || count < 0 || (buffer == nullptr && count > 0)) return -1;
  // Earlier loads finish first, so a read never starts on a file whose open is still pending.
  if (!WaitPendingLoads(handle)) return -1;
  if (!asynchronous) return ReadFileHandleNow(handle, buffer, count, 0);
  int size = 0;
  PackASyncArgInt(nullptr, &size, handle);
  PackASyncArgInt64(nullptr, &size, static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(buffer)));
  PackASyncArgInt(nullptr, &size, count);
  AsyncLoadRecord* record = CreateASyncLoadRecord(size);
  if (record == nullptr) return -1;
  int offset = 0;
  PackASyncArgInt(record->Arguments, &offset, handle);
  PackASyncArgInt64(record->Arguments, &offset, static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(buffer)));
  PackASyncArgInt(record->Arguments, &offset, count);
  record->Procedure = ReadFileHandleAsyncCallback;
  if (QueueHandleLoad(handle, record) < 0) {
    FreeASyncLoadRecord(record);
    return -1;
  }
  return 0;
}

int OpenReadFile(const char* path) {
  if (path == nullptr) return 0;
  const std::u16string wide = ToWide(path);
  return OpenFileHandle(wide.c_str(), IsASyncLoadEnabled());
}

// Works without a File handle: it opens the file, takes the position at the end as the size and
// closes it again. Returns -1 if the path is null or the file does not open.
std::int64_t GetFileSizeByPath(const char* path) {
  if (path == nullptr) return -1;
  const std::u16string wide = ToWide(path);
  const LowLevelFile file = LowLevelFileOpen(wide.c_str(), 0);
  if (file == 0) return -1;
  LowLevelFileSeek(file, 0, 2);
  const std::int64_t size = LowLevelFileTell(file);
  LowLevelFileClose(file);
  return size;
}

int ReadFileHandle(void* buffer, int count, int handle) {
  return ReadFileHandleCore(handle, buffer, count, IsASyncLoadEnabled());
}

std::int64_t FileHandleTell(int handle) {
  // Waiting first makes the position include reads that were queued before this call.
  if (!WaitPendingLoads(handle)) return -1;
  FileHandleRecord* r = Lookup(handle);
  if (r == nullptr) return -1;
  return r->functions.Tell(r->streamData);
}

int FileHandleSeek(int handle, std::int64_t offset, int origin) {
  if (!WaitPendingLoads(handle)) return -1;
  FileHandleRecord* r = Lookup(handle);
  if (r == nullptr) return -1;
  return r->functions.Seek(r->streamData, offset, origin);
}

// Returns 1 or 0 for an open file and -1 when there is none; an answer from the low-level set
// other than 1 counts as 0.
int FileHandleIsInArchive(int handle) {
  if (!WaitPendingLoads(handle)) return -1;
  FileHandleRecord* r = Lookup(handle);
  if (r == nullptr || r->file == 0) return -1;
  return LowLevelFileIsInArchive(r->file) == 1 ? 1 : 0;
}

// Returns -1 for a handle that Lookup does not find, so closing a released handle is reported and
// not passed on.
int CloseReadFile(int handle) {
  if (Lookup(handle) == nullptr) return -1;
  return ReleaseHandle(handle, IsASyncLoadEnabled(), 0) == 0 ? 0 : -1;
}

// Returns the search value for FileFindNext and FileFindClose, or -1. The caller's record is
// written only when something was found, and it may be null.
int FileFindFirst(const char* path, FindFileInfo* out) {
  if (path == nullptr) return -1;
  const std::u16string wide = ToWide(path);
  FindFileInfoW info{};
  const std::int32_t search = LowLevelFindFirst(wide.c_str(), &info);
  if (search != -1) ConvertFindFileInfo(info, out);
  return search;
}

int FileFindNext(int search, FindFileInfo* out) {
  FindFileInfoW info{};
  const int result = LowLevelFindNext(search, &info);
  // When the search gives no further entry, the caller's record keeps its previous contents.
  if (result == 0) ConvertFindFileInfo(info, out);
  return result;
}

int FileFindClose(int search) { return LowLevelFindClose(search); }

}  // namespace ZeDod
