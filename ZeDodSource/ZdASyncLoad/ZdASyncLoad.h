// Asynchronous loading: a queue of load records run by 32 loader threads (and one reserved
// thread that runs a record at once on request), packed arguments, and the hand-off of work
// that must run on the main thread. Nothing in this system switches asynchronous loading on,
// so the threads stay idle; the queue and the hand-offs are still served by every pump.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/WinTypes.h"

namespace ZeDod {

inline constexpr int kASyncQueueCapacity = 32768;
inline constexpr int kASyncLoaderThreads = 32;
inline constexpr int kASyncSlots = 33;  // the loaders and the reserved thread (slot 32)

struct AsyncLoadRecord;
using AsyncLoadProcedure = void (*)(AsyncLoadRecord* record);

struct AsyncLoadRecord {
  std::int32_t SlotIndex;
  std::int32_t Running;
  int* Waiter;  // set to 1 when the record is removed
  std::int32_t EnqueueTime;
  AsyncLoadProcedure Procedure;
  std::uint8_t Arguments[1];  // the packed arguments follow
};

struct MainThreadRequest;
using MainThreadFunction = std::int32_t (*)(MainThreadRequest* request);
struct MainThreadRequest {
  MainThreadFunction Function;
  std::int32_t SlotIndex;
  std::int32_t Result;
  void* Data;  // the caller's data
};

int PrepareASyncLoader();
int LaunchASyncLoadThreads(int processorCount);
int HaltASyncLoadThreads();
int DisposeASyncLoader();
int IsASyncLoaderPrepared();

AsyncLoadRecord* CreateASyncLoadRecord(int argumentBytes);
void FreeASyncLoadRecord(AsyncLoadRecord* record);  // a record that was never queued

// Packing: with a null target only the offset advances (measuring). Fields follow each other
// without gaps, little endian; byte blocks and strings carry a 16-bit length of bytes + 2.
void PackASyncArgInt(std::uint8_t* target, int* offset, std::int32_t value);
void PackASyncArgInt64(std::uint8_t* target, int* offset, std::int64_t value);
void PackASyncArgBytes(std::uint8_t* target, int* offset, const void* bytes, int count);
void PackASyncArgString(std::uint8_t* target, int* offset, const WCHAR* text);
std::int32_t UnpackASyncArgInt(const std::uint8_t* source, int* offset);
std::int64_t UnpackASyncArgInt64(const std::uint8_t* source, int* offset);
const std::uint8_t* UnpackASyncArgBytes(const std::uint8_t* source, int* offset, int* count);
// The packed characters carry no alignment, so they are copied into `storage`; the result
// points into it, or is null for a null string.
const WCHAR* UnpackASyncArgString(const std::uint8_t* source, int* offset, std::u16string& storage);

int QueueASyncLoadRecord(AsyncLoadRecord* record);
int RemoveASyncLoadRecord(int slotIndex, int refuseIfRunning);
int RunASyncLoadItemNow(int slotIndex);
int ResumeASyncLoadThreads(int extra);
int ServeMainThreadRequests();
std::int32_t RequestMainThreadCall(MainThreadRequest* request);
int IsLoaderMainThread();
int CountQueuedASyncLoads();
// The loader threads that are not suspended now.
int CountRunningASyncLoadThreads();
int SetASyncLoadThreadCount(int count);
int GetASyncLoadThreadCount();
int GetASyncLoadQueueTop();

}  // namespace ZeDod
