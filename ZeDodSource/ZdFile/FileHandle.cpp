// The File handles of the public read interface (handle type 17 "File", at most 32768).
// Every open and read runs at once on the calling thread: the library-wide asynchronous-load
// flag is never set in this system.
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "ZeDodSource/ZdFile/ZdFile.h"
#include "ZeDodSource/ZdHandle/ZdHandle.h"
#include "platform/nls/Nls.h"

namespace ZeDod {

namespace {

constexpr int kMaxFileHandles = 32768;

struct FileHandleRecord {
  bool used = false;
  int check = 0;
  std::int32_t kind = 0;  // 0 "Normal": a stream over a low-level file
  StreamFunctions functions{};
  void* streamData = nullptr;
  LowLevelFile file = 0;
};

struct FileHandleTable {
  std::recursive_mutex lock;
  bool initialised = false;
  std::vector<FileHandleRecord> records;
  int nextCheck = 1;
  int count = 0;
};

FileHandleTable& Table() {
  static FileHandleTable* table = new FileHandleTable;
  return *table;
}

FileHandleRecord* Lookup(int handle) {
  FileHandleTable& t = Table();
  if (!t.initialised || handle < 0 || HandleValueType(handle) != HANDLETYPE_FILE) return nullptr;
  const int index = HandleValueIndex(handle);
  if (index >= static_cast<int>(t.records.size())) return nullptr;
  FileHandleRecord& r = t.records[index];
  if (!r.used || r.check != HandleValueCheck(handle)) return nullptr;
  return &r;
}

std::u16string ToWide(const char* text) {
  if (text == nullptr) return {};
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
  if (n <= 0) out->name[0] = 0;
  out->name[sizeof out->name - 1] = 0;
  out->directory = in.directory;
  out->size = in.size;
  out->creationTime = in.creationTime;
  out->lastWriteTime = in.lastWriteTime;
}

}  // namespace

int InitializeFileAccess() {
  FileHandleTable& t = Table();
  std::lock_guard guard(t.lock);
  if (t.initialised) return -1;
  FileLayerLog(u"ファイルアクセス処理の初期化...");
  t.records.assign(kMaxFileHandles, FileHandleRecord{});
  t.count = 0;
  t.initialised = true;
  FileLayerLog(u"成功\n");
  return 0;
}

int TerminateFileAccess() {
  FileHandleTable& t = Table();
  std::lock_guard guard(t.lock);
  if (!t.initialised) return -1;
  for (FileHandleRecord& r : t.records) {
    if (r.used && r.file) LowLevelFileClose(r.file);
    r.used = false;
  }
  t.records.clear();
  t.count = 0;
  t.initialised = false;
  return 0;
}

int OpenFileHandle(const char16_t* path, int) {
  FileHandleTable& t = Table();
  std::lock_guard guard(t.lock);
  if (!t.initialised) InitializeFileAccess();
  if (path == nullptr) return 0;
  int index = -1;
  for (int i = 0; i < kMaxFileHandles; ++i) {
    if (!t.records[i].used) {
      index = i;
      break;
    }
  }
  if (index < 0) {
    FileLayerLog(u"Fileハンドルの数が限界数( 32768 )に達していて新たなハンドルを作成できません");
    return 0;
  }
  const LowLevelFile file = LowLevelFileOpen(path, 0);
  if (file == 0) return 0;
  FileHandleRecord& r = t.records[index];
  r = FileHandleRecord{};
  r.used = true;
  r.check = t.nextCheck;
  t.nextCheck = t.nextCheck >= 254 ? 1 : t.nextCheck + 1;
  r.kind = 0;
  r.functions = GetFileStreamFunctions();
  r.file = file;
  r.streamData = reinterpret_cast<void*>(file);
  ++t.count;
  return MakeHandleValue(HANDLETYPE_FILE, r.check, index);
}

int OpenReadFile(const char* path) {
  if (path == nullptr) return 0;
  const std::u16string wide = ToWide(path);
  return OpenFileHandle(wide.c_str(), 0);
}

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
  std::lock_guard guard(Table().lock);
  FileHandleRecord* r = Lookup(handle);
  if (r == nullptr || r->kind != 0 || count < 0 || (buffer == nullptr && count > 0)) return -1;
  return static_cast<int>(r->functions.Read(buffer, 1, static_cast<std::size_t>(count), r->streamData));
}

std::int64_t FileHandleTell(int handle) {
  std::lock_guard guard(Table().lock);
  FileHandleRecord* r = Lookup(handle);
  if (r == nullptr) return -1;
  return r->functions.Tell(r->streamData);
}

int FileHandleSeek(int handle, std::int64_t offset, int origin) {
  std::lock_guard guard(Table().lock);
  FileHandleRecord* r = Lookup(handle);
  if (r == nullptr) return -1;
  return r->functions.Seek(r->streamData, offset, origin);
}

int CloseReadFile(int handle) {
  FileHandleTable& t = Table();
  std::lock_guard guard(t.lock);
  FileHandleRecord* r = Lookup(handle);
  if (r == nullptr) return -1;
  if (r->file) LowLevelFileClose(r->file);
  *r = FileHandleRecord{};
  --t.count;
  return 0;
}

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
  if (result == 0) ConvertFindFileInfo(info, out);
  return result;
}

int FileFindClose(int search) { return LowLevelFindClose(search); }

}  // namespace ZeDod
