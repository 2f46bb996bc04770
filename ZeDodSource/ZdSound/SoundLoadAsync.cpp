// The queued forms of the sound loads: the arguments packed into a load record that a
// loader thread runs, with the handle's load count raised until it has run. Nothing in this
// system switches asynchronous loading on, so these run only when a caller does.
#include <cstring>

#include "ZeDodSource/ZdASyncLoad/ZdASyncLoad.h"
#include "ZeDodSource/ZdSound/SoundInternal.h"

namespace ZeDod {
namespace {

// The params record travels as one byte blob of its full size.
SoundLoadParams UnpackParams(const std::uint8_t* arguments, int* offset) {
  int count = 0;
  const std::uint8_t* bytes = UnpackASyncArgBytes(arguments, offset, &count);
  SoundLoadParams p{};
  if (bytes && count == static_cast<int>(sizeof p)) std::memcpy(&p, bytes, sizeof p);
  return p;
}

void StoreResult(HandleValue handle, int result) {
  if (SoundRecord* r = GetSoundRecord(handle, 1)) r->AsyncLoadResult = result;
}

void ASyncLoadSoundFileProc(AsyncLoadRecord* record) {
  int offset = 0;
  SoundLoadParams p = UnpackParams(record->Arguments, &offset);
  HandleValue handle = UnpackASyncArgInt(record->Arguments, &offset);
  std::u16string storage;
  const WCHAR* path = UnpackASyncArgString(record->Arguments, &offset, storage);
  int bufferCount = UnpackASyncArgInt(record->Arguments, &offset);
  HandleValue shared = UnpackASyncArgInt(record->Arguments, &offset);
  int result = path ? LoadSoundFileIntoHandle(&p, handle, path, bufferCount, shared, 1) : -1;
  StoreResult(handle, result);
  // A failed load deletes its handle in the same step as the load ends.
  if (result < 0) {
    EndHandleLoadAndRelease(handle);
  } else {
    EndHandleLoad(handle);
  }
}

void ASyncLoadSoundMemProc(AsyncLoadRecord* record) {
  int offset = 0;
  SoundLoadParams p = UnpackParams(record->Arguments, &offset);
  int createNew = UnpackASyncArgInt(record->Arguments, &offset);
  HandleValue handle = UnpackASyncArgInt(record->Arguments, &offset);
  auto* image = reinterpret_cast<const void*>(
      static_cast<std::uintptr_t>(UnpackASyncArgInt64(record->Arguments, &offset)));
  int size = UnpackASyncArgInt(record->Arguments, &offset);
  int bufferCount = UnpackASyncArgInt(record->Arguments, &offset);
  HandleValue shared = UnpackASyncArgInt(record->Arguments, &offset);
  int result = LoadSoundMemByMemImageBase(&p, handle, image, size, bufferCount, shared, 1);
  StoreResult(handle, result);
  if (result < 0 && createNew) {
    EndHandleLoadAndRelease(handle);
  } else {
    EndHandleLoad(handle);
  }
}

// Packs with `record` null to measure, then into the record.
void PackFileArgs(std::uint8_t* target, int* offset, const SoundLoadParams* p, HandleValue handle, const WCHAR* path) {
  PackASyncArgBytes(target, offset, p, static_cast<int>(sizeof *p));
  PackASyncArgInt(target, offset, handle);
  PackASyncArgString(target, offset, path);
  PackASyncArgInt(target, offset, 1);
  PackASyncArgInt(target, offset, -1);
}

void PackMemArgs(std::uint8_t* target, int* offset, const SoundLoadParams* p, int createNew, HandleValue handle,
                 const void* image, int size, int bufferCount) {
  PackASyncArgBytes(target, offset, p, static_cast<int>(sizeof *p));
  PackASyncArgInt(target, offset, createNew);
  PackASyncArgInt(target, offset, handle);
  PackASyncArgInt64(target, offset, static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(image)));
  PackASyncArgInt(target, offset, size);
  PackASyncArgInt(target, offset, bufferCount);
  PackASyncArgInt(target, offset, -1);
}

int Queue(AsyncLoadRecord* record, AsyncLoadProcedure procedure, HandleValue handle) {
  record->Procedure = procedure;
  if (QueueHandleLoad(handle, record) < 0) {
    FreeASyncLoadRecord(record);
    return -1;
  }
  return 0;
}

}  // namespace

int QueueSoundFileLoad(const SoundLoadParams* params, HandleValue handle, const WCHAR* fullPath) {
  int size = 0;
  PackFileArgs(nullptr, &size, params, handle, fullPath);
  AsyncLoadRecord* record = CreateASyncLoadRecord(size);
  if (record == nullptr) return -1;
  int offset = 0;
  PackFileArgs(record->Arguments, &offset, params, handle, fullPath);
  return Queue(record, ASyncLoadSoundFileProc, handle);
}

int QueueSoundMemLoad(const SoundLoadParams* params, int createNew, HandleValue handle, const void* image, int size,
                      int bufferCount) {
  int bytes = 0;
  PackMemArgs(nullptr, &bytes, params, createNew, handle, image, size, bufferCount);
  AsyncLoadRecord* record = CreateASyncLoadRecord(bytes);
  if (record == nullptr) return -1;
  int offset = 0;
  PackMemArgs(record->Arguments, &offset, params, createNew, handle, image, size, bufferCount);
  return Queue(record, ASyncLoadSoundMemProc, handle);
}

}  // namespace ZeDod
