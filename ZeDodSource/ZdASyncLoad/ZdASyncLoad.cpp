// The loader queue, its threads and the main-thread hand-off. One lock (the queue lock)
// covers the queue, the slots, the counters and the request list; procedures run without it.
#include "ZeDodSource/ZdASyncLoad/ZdASyncLoad.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "ZeDodSource/Windows/ZdWindow/LibraryParts.h"
#include "ZeDodSource/ZdSystem/Clock.h"
#include "ZeDodSource/ZdSystem/SectionLock.h"
#include "ZeDodSource/ZdSystem/WindowPass.h"

namespace ZeDod {

namespace {

// A thread that suspends itself and is resumed by another. A resume that arrives while the
// thread is on its way to suspending is kept, so the thread does not sleep past it.
struct SuspendGate {
  std::mutex Mutex;
  std::condition_variable Wake;
  bool Suspended = false;
  bool ResumePending = false;

  // A resume that came first is used up here and the call returns at once. Otherwise the predicate
  // on Suspended keeps a spurious wake-up from being taken for a resume.
  void SuspendSelf() {
    std::unique_lock lock(Mutex);
    if (ResumePending) {
      ResumePending = false;
      return;
    }
    Suspended = true;
    Wake.wait(lock, [&] { return !Suspended; });
  }
  // 1: the thread was suspended (or will not suspend now); the resume took effect.
  int Resume() {
    std::lock_guard lock(Mutex);
    if (Suspended) {
      Suspended = false;
      Wake.notify_all();
    } else {
      // A flag, not a count: two resumes that both arrive early let just one suspend pass.
      ResumePending = true;
    }
    return 1;
  }
};

// Apart from the gate, the fields are bookkeeping kept under the queue lock while the threads run.
// Whoever wakes a slot clears Suspended and raises RunningCount before resuming the gate; the
// thread does the reverse before it sleeps.
struct LoaderSlot {
  std::thread Thread;
  SuspendGate Gate;
  // Whether the slot's thread exists: a loader's thread is made at its first resume, so that a
  // start does not pay for 32 threads of which it uses a few; the reserved one at the launch.
  bool Started = false;
  // 1 once the thread has left its loop or could not be made. HaltASyncLoadThreads waits for it,
  // and ResumeASyncLoadThreads passes such slots over.
  int Ended = 0;
  // Stays 1 while the record's procedure sleeps in RequestMainThreadCall, so a slot both busy and
  // suspended has unfinished work.
  int Busy = 0;
  // 1 from the posting of a request until the main thread has run it; ResumeASyncLoadThreads
  // leaves the slot asleep in between.
  int WaitingForMain = 0;
  // Set by the thread itself as it goes to sleep on a request, so it means "may continue" only
  // together with WaitingForMain being 0.
  int MainServed = 0;
  int Suspended = 0;
  int IdleSince = 0;
  AsyncLoadRecord* Record = nullptr;
  std::thread::id Id;
};

// The queue lock: the library's SectionLock, re-entrant for its holder, made once.
struct QueueSection {
  QueueSection() { CreateSectionLock(&Section); }
  void lock() { ZD_ACQUIRE_SECTION_LOCK(&Section); }
  void unlock() { ReleaseSectionLock(&Section); }
  SectionLock Section;
};

struct LoaderState {
  int Initialized = 0;
  std::thread::id MainThread;
  QueueSection QueueLock;
  AsyncLoadRecord* Queue[kASyncQueueCapacity] = {};
  // Includes the records being run: a record leaves the count in RemoveASyncLoadRecord, after its
  // procedure has returned.
  int QueuedCount = 0;
  // One past the highest used index of Queue; there may be empty entries below it.
  int Top = 0;
  LoaderSlot Slots[kASyncSlots];
  int Launched = 0;
  std::atomic<int> StopFlag{0};  // read by the loader threads without the queue lock
  int ThreadCount = 0;
  // Limits RunningCount when a thread is about to be woken; threads already running do not look at
  // it.
  int AllowedCount = 0;
  int AllowedSetEarly = 0;
  int RunningCount = 0;
  int RunNowRequested = 0;
  // An index into Queue, not into Slots.
  int RunNowSlot = -1;
  // The requests belong to their callers, which sleep in RequestMainThreadCall while the main
  // thread uses these pointers.
  std::vector<MainThreadRequest*> Requests;
  int ServedCount = 0;
};

LoaderState& L() {
  static LoaderState* state = new LoaderState;  // lives as long as the process (the reserved thread may)
  return *state;
}

int Now() { return WindowNowMilliseconds(); }

// Whether a reading of the clock lies further back than another one, both seen from now: the
// clock wraps to 0 after 2^31 - 1, so raw readings only compare through their ages.
bool EarlierThan(int reading, int other, int now) {
  // Equal readings give false. The record search turns that into "the later entry wins", the
  // choice of a loader into "the lower slot wins".
  return ElapsedMilliseconds(now, reading) > ElapsedMilliseconds(now, other);
}

void Sleep1() { GetLibraryParts().Core.SleepMilliseconds(1); }

// Call with the queue lock held: ResumeSlot stores a new thread's id under that lock, so the
// thread finds itself here even right after its start. Threads that are no loaders, the main
// thread among them, get -1.
int FindOwnSlot() {
  auto id = std::this_thread::get_id();
  for (int i = 0; i < kASyncSlots; ++i) {
    if (L().Slots[i].Id == id) return i;
  }
  return -1;
}

// Call without the queue lock, as a thread asleep with it would block those that could wake it. A
// resume between the unlock and SuspendSelf is kept by the gate.
void GoIdle(int slot) {
  auto& s = L();
  {
    std::lock_guard lock(s.QueueLock);
    s.Slots[slot].Suspended = 1;
    s.Slots[slot].IdleSince = Now();
    --s.RunningCount;
  }
  s.Slots[slot].Gate.SuspendSelf();
}

// Entered with the queue lock held and left with it released. The procedure runs unlocked, so
// other loaders can take records meanwhile. Nothing catches an exception from it; one that escaped
// the thread would end the process.
void RunRecord(int slot, AsyncLoadRecord* record, bool reserved) {
  auto& s = L();
  record->Running = 1;
  s.Slots[slot].Busy = 1;
  s.Slots[slot].Record = record;
  // Taken now because the record is freed before the function ends.
  int index = record->SlotIndex;
  s.QueueLock.unlock();
  record->Procedure(record);
  s.QueueLock.lock();
  // The removal frees the record and tells a waiter in RunASyncLoadItemNow. The slot's pointer is
  // cleared under the same hold of the lock, so ResumeASyncLoadThreads cannot read the freed
  // record's EnqueueTime.
  RemoveASyncLoadRecord(index, 0);
  s.Slots[slot].Busy = 0;
  s.Slots[slot].Record = nullptr;
  // RunASyncLoadItemNow polls this flag to learn that its record is finished.
  if (reserved) s.RunNowRequested = 0;
  s.QueueLock.unlock();
}

// Body of both kinds of thread. A loader takes the oldest record not yet running and sleeps when
// there is none; the reserved one runs just the record named by RunNowSlot. StopFlag is looked at
// between records, so a record once begun is finished before the thread ends.
void LoaderProcedure(int slot) {
  auto& s = L();
  s.Slots[slot].Gate.SuspendSelf();  // each new thread waits for its first resume
  bool reserved = slot == kASyncSlots - 1;
  while (!s.StopFlag) {
    if (!reserved) {
      s.QueueLock.lock();
      if (s.QueuedCount == 0) {
        s.QueueLock.unlock();
        GoIdle(slot);
        continue;
      }
      AsyncLoadRecord* best = nullptr;
      // One reading for the whole search, so that all ages are measured from the same moment.
      int now = Now();
      for (int i = 0; i < s.Top; ++i) {
        AsyncLoadRecord* r = s.Queue[i];
        if (!r || r->Running) continue;
        // The oldest; on ties the later slot.
        if (!best || !EarlierThan(best->EnqueueTime, r->EnqueueTime, now)) best = r;
      }
      if (!best) {
        s.QueueLock.unlock();
        // Records exist but all are running, perhaps one whose thread may continue after a
        // main-thread call. This thread still counts in RunningCount, so the extra 1 lets another
        // be woken in its place.
        ResumeASyncLoadThreads(1);
        GoIdle(slot);
        continue;
      }
      RunRecord(slot, best, false);
    } else {
      s.QueueLock.lock();
      // A wake-up with no request standing sends the reserved thread back to sleep.
      if (!s.RunNowRequested || s.RunNowSlot < 0 || !s.Queue[s.RunNowSlot]) {
        s.QueueLock.unlock();
        GoIdle(slot);
        continue;
      }
      RunRecord(slot, s.Queue[s.RunNowSlot], true);
    }
  }
  // HaltASyncLoadThreads raised RunningCount when it woke the thread, or an earlier resume did;
  // the exit takes that back.
  std::lock_guard lock(s.QueueLock);
  s.Slots[slot].Ended = 1;
  --s.RunningCount;
}

// Resumes a slot's thread, with the queue lock held; a loader slot without a thread gets one,
// which starts as resumed. A thread that cannot be made ends the slot: the others take its work.
int ResumeSlot(int index) {
  // The caller has already cleared Suspended and raised RunningCount for this slot, so the failure
  // path below undoes both.
  auto& s = L();
  auto& slot = s.Slots[index];
  if (slot.Started) return slot.Gate.Resume();
  slot.Gate.Resume();  // kept for the new thread's first suspend, which returns at once
  try {
    slot.Thread = std::thread(LoaderProcedure, index);
  } catch (...) {
    WindowLog("非同期読み込みスレッドの作成に失敗しました\n");
    slot.Ended = 1;
    slot.Suspended = 1;
    --s.RunningCount;
    return 0;
  }
  // The new thread may be running by now, but its loop first needs the queue lock held here, so it
  // cannot look for its id before this is stored.
  slot.Id = slot.Thread.get_id();
  slot.Started = true;
  return 1;
}

// Writes the low byte first, one byte at a time, so the target needs no alignment: 0x0102 in 2
// bytes becomes 02 01.
void PutLE(std::uint8_t* target, int offset, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) target[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}
std::uint64_t GetLE(const std::uint8_t* source, int offset, int bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= static_cast<std::uint64_t>(source[offset + i]) << (8 * i);
  return value;
}

}  // namespace

// Must be called on the main thread, since the calling thread is remembered as the one that may
// serve requests. A second call without DisposeASyncLoader between gives -1 and changes nothing.
int PrepareASyncLoader() {
  auto& s = L();
  if (s.Initialized) return -1;
  WindowLog("非同期読み込み処理の初期化...");
  s.MainThread = std::this_thread::get_id();
  s.Initialized = 1;
  WindowLog("成功\n");
  return 0;
}

int IsASyncLoaderPrepared() { return L().Initialized; }

// Needs PrepareASyncLoader first, else -1; a launch while already launched gives 0. Only the
// reserved thread is made here, the loader slots are marked suspended and get theirs in
// ResumeSlot.
int LaunchASyncLoadThreads(int processorCount) {
  auto& s = L();
  if (!s.Initialized || s.Launched) return s.Launched ? 0 : -1;
  s.ThreadCount = kASyncLoaderThreads;
  if (s.AllowedSetEarly) {
    s.AllowedCount = std::clamp(s.AllowedCount, 1, kASyncLoaderThreads);
  } else {
    // Leaves one processor to the main thread: 8 processors allow 7 loaders, 1 still allows 1.
    s.AllowedCount = std::max(1, processorCount - 1);
  }
  s.StopFlag = 0;
  s.RunningCount = 0;
  for (int i = 0; i < kASyncSlots; ++i) {
    auto& slot = s.Slots[i];
    // The reserved thread outlives a halt; a new launch keeps the one that waits already.
    if (i == kASyncSlots - 1 && slot.Id != std::thread::id()) continue;
    slot.Ended = slot.Busy = slot.WaitingForMain = slot.MainServed = 0;
    slot.Suspended = 1;
    slot.IdleSince = Now();
    slot.Record = nullptr;
    slot.Started = false;
    if (i != kASyncSlots - 1) continue;
    try {
      slot.Thread = std::thread(LoaderProcedure, i);
    } catch (...) {
      return -1;
    }
    slot.Id = slot.Thread.get_id();
    slot.Started = true;
  }
  s.Launched = 1;
  return 0;
}

// Call on the main thread, as ServeMainThreadRequests refuses others. Each loader is woken if it
// sleeps, sees StopFlag and ends; one in the middle of a record finishes it first. Records not yet
// begun stay in the queue.
int HaltASyncLoadThreads() {
  auto& s = L();
  if (!s.Launched) return 0;
  s.StopFlag = 1;
  for (int i = 0; i < kASyncLoaderThreads; ++i) {
    auto& slot = s.Slots[i];
    for (;;) {
      {
        std::lock_guard lock(s.QueueLock);
        if (slot.Ended) break;
        if (!slot.Started) {  // never resumed: no thread to end
          slot.Ended = 1;
          break;
        }
        if (slot.Suspended) {
          slot.Suspended = 0;
          ++s.RunningCount;
          slot.Gate.Resume();
        }
      }
      // A procedure still running may need a main-thread call to get to its end, so requests are
      // served while waiting.
      ServeMainThreadRequests();
      Sleep1();
    }
    // A later launch assigns a new thread to this slot, and assigning over a joinable std::thread
    // ends the process.
    if (slot.Thread.joinable()) slot.Thread.join();
  }
  // The reserved thread stays suspended until the process ends.
  auto& reserved = s.Slots[kASyncSlots - 1];
  if (reserved.Thread.joinable()) reserved.Thread.detach();
  for (int i = 0; i < kASyncLoaderThreads; ++i) {
    s.Slots[i].Id = std::thread::id();
    s.Slots[i].Started = false;
  }
  // Cleared again because the reserved thread lives on: with the flag set it would leave its loop
  // at the next wake-up.
  s.StopFlag = 0;
  s.Launched = 0;
  return 0;
}

// Ends no thread. HaltASyncLoadThreads belongs before it, because requests are no longer served
// once Initialized is 0.
int DisposeASyncLoader() {
  auto& s = L();
  if (!s.Initialized) return -1;
  s.Initialized = 0;
  return 0;
}

// The memory is zeroed; the caller fills in Procedure and the packed arguments. Records must come
// from here, as RemoveASyncLoadRecord gives them back with std::free. A negative size counts as 0,
// and null means no memory.
AsyncLoadRecord* CreateASyncLoadRecord(int argumentBytes) {
  std::size_t size = sizeof(AsyncLoadRecord) + static_cast<std::size_t>(std::max(argumentBytes, 0));
  auto* record = static_cast<AsyncLoadRecord*>(std::calloc(1, size));
  if (!record) {
    char line[160];
    std::snprintf(line, sizeof(line), "非同期読み込みデータを格納するメモリ領域 %dByte の確保に失敗しました\n",
                  static_cast<int>(size));
    WindowLog(line);
  }
  return record;
}

void FreeASyncLoadRecord(AsyncLoadRecord* record) { std::free(record); }

void PackASyncArgInt(std::uint8_t* target, int* offset, std::int32_t value) {
  if (target) PutLE(target, *offset, static_cast<std::uint32_t>(value), 4);
  *offset += 4;
}
void PackASyncArgInt64(std::uint8_t* target, int* offset, std::int64_t value) {
  if (target) PutLE(target, *offset, static_cast<std::uint64_t>(value), 8);
  *offset += 8;
}
// The length field counts itself: 3 bytes are stored with length 5 and move the offset by 5. It
// has 16 bits, so count may be at most 65533.
void PackASyncArgBytes(std::uint8_t* target, int* offset, const void* bytes, int count) {
  if (target) {
    PutLE(target, *offset, static_cast<std::uint16_t>(count + 2), 2);
    if (count > 0) std::memcpy(target + *offset + 2, bytes, static_cast<std::size_t>(count));
  }
  *offset += 2 + count;
}
// A null string is a bare length of 2, an empty one has length 4 because its terminator is stored,
// so the two stay distinct. "ab" takes 6 bytes and the length 8. The 16-bit length allows at most
// 32765 characters.
void PackASyncArgString(std::uint8_t* target, int* offset, const WCHAR* text) {
  if (!text) {
    if (target) PutLE(target, *offset, 2, 2);
    *offset += 2;
    return;
  }
  int units = 0;
  while (text[units]) ++units;
  int bytes = (units + 1) * 2;
  if (target) {
    PutLE(target, *offset, static_cast<std::uint16_t>(bytes + 2), 2);
    for (int i = 0; i <= units; ++i) PutLE(target, *offset + 2 + i * 2, text[i], 2);
  }
  *offset += 2 + bytes;
}
// The fields carry no type mark, so they must be unpacked in the order and with the types they
// were packed.
std::int32_t UnpackASyncArgInt(const std::uint8_t* source, int* offset) {
  auto v = static_cast<std::int32_t>(static_cast<std::uint32_t>(GetLE(source, *offset, 4)));
  *offset += 4;
  return v;
}
std::int64_t UnpackASyncArgInt64(const std::uint8_t* source, int* offset) {
  auto v = static_cast<std::int64_t>(GetLE(source, *offset, 8));
  *offset += 8;
  return v;
}
// The result points into the source and lives no longer than the record, which is freed after its
// procedure returns. `count` may be null.
const std::uint8_t* UnpackASyncArgBytes(const std::uint8_t* source, int* offset, int* count) {
  int length = static_cast<int>(GetLE(source, *offset, 2));
  const std::uint8_t* bytes = source + *offset + 2;
  if (count) *count = length - 2;
  *offset += length;
  return bytes;
}
const WCHAR* UnpackASyncArgString(const std::uint8_t* source, int* offset, std::u16string& storage) {
  int length = static_cast<int>(GetLE(source, *offset, 2));
  int start = *offset + 2;
  *offset += length;
  storage.clear();
  // A length with nothing after it stands for the null string.
  if (length == 2) return nullptr;
  int units = (length - 2) / 2;
  for (int i = 0; i < units; ++i) {
    auto unit = static_cast<char16_t>(GetLE(source, start + i * 2, 2));
    if (unit == 0) break;
    storage.push_back(unit);
  }
  return storage.c_str();
}

// On 0 the queue owns the record and a loader may run and free it at any moment, so the caller
// must not touch it again. On -1 it still belongs to the caller. Before a launch the record just
// waits in the queue.
int QueueASyncLoadRecord(AsyncLoadRecord* record) {
  auto& s = L();
  std::lock_guard lock(s.QueueLock);
  if (s.QueuedCount >= kASyncQueueCapacity) {
    WindowLog("非同期読み込みデータの数が許容量を越えました終了します\n");
    return -1;
  }
  // New records go to the top; holes further down are searched once the top has reached the
  // capacity. QueuedCount is below the capacity here, so that search finds one.
  int slot = s.Top;
  if (slot == kASyncQueueCapacity) {
    slot = 0;
    while (s.Queue[slot]) ++slot;
  }
  record->SlotIndex = slot;
  record->Running = 0;
  record->Waiter = nullptr;
  record->EnqueueTime = Now();
  if (slot == s.Top) ++s.Top;
  s.Queue[slot] = record;
  ++s.QueuedCount;
  ResumeASyncLoadThreads(0);
  return 0;
}

// Gives -1 for an empty or invalid index and -2 for a running record if refuseIfRunning is set.
// With 0 even a running record is freed, which RunRecord uses after the procedure has returned.
int RemoveASyncLoadRecord(int slotIndex, int refuseIfRunning) {
  auto& s = L();
  std::lock_guard lock(s.QueueLock);
  if (slotIndex < 0 || slotIndex >= kASyncQueueCapacity || !s.Queue[slotIndex]) return -1;
  AsyncLoadRecord* record = s.Queue[slotIndex];
  if (record->Running && refuseIfRunning) return -2;
  if (record->Waiter) *record->Waiter = 1;
  --s.QueuedCount;
  s.Queue[slotIndex] = nullptr;
  // Drops the holes below as well: with entries 0 and 2 in use and Top 3, removing entry 2 brings
  // Top to 1.
  if (slotIndex == s.Top - 1) {
    while (s.Top > 0 && !s.Queue[s.Top - 1]) --s.Top;
  }
  std::free(record);
  return 0;
}

// Wakes at most two threads: one whose main-thread call has been served, and one more if the limit
// leaves room. `extra` widens the limit for a caller about to sleep that still counts as running:
// with 4 allowed and 4 running, 0 wakes none and 1 wakes one.
int ResumeASyncLoadThreads(int extra) {
  auto& s = L();
  std::lock_guard lock(s.QueueLock);
  if (!s.Launched) return 0;
  for (int i = 0; i < kASyncSlots; ++i) {
    auto& slot = s.Slots[i];
    // Looks at the reserved slot too and ignores the limit, since this thread holds a record
    // already begun.
    if (!slot.Ended && slot.Suspended && slot.Busy && slot.MainServed && !slot.WaitingForMain) {
      slot.MainServed = 0;
      --s.ServedCount;
      slot.Suspended = 0;
      ++s.RunningCount;
      slot.Gate.Resume();  // a slot waiting for the main thread has its thread
      break;
    }
  }
  if (s.RunningCount < s.AllowedCount + extra) {
    int now = Now();
    int chosen = -1;
    for (int i = 0; i < kASyncLoaderThreads; ++i) {
      auto& slot = s.Slots[i];
      if (slot.Ended || !slot.Suspended || slot.WaitingForMain) continue;
      if (chosen < 0) {
        chosen = i;
        continue;
      }
      auto& best = s.Slots[chosen];
      // Slots with an unfinished record go before idle ones, the oldest record first; among idle
      // slots the one asleep longest is taken.
      if (slot.Busy && slot.Record) {
        if (!(best.Busy && best.Record) || EarlierThan(slot.Record->EnqueueTime, best.Record->EnqueueTime, now)) {
          chosen = i;
        }
      } else if (!(best.Busy && best.Record) && EarlierThan(slot.IdleSince, best.IdleSince, now)) {
        chosen = i;
      }
    }
    if (chosen >= 0) {
      s.Slots[chosen].Suspended = 0;
      ++s.RunningCount;
      ResumeSlot(chosen);
    }
  }
  return 0;
}

int IsLoaderMainThread() { return L().Initialized && std::this_thread::get_id() == L().MainThread ? 1 : 0; }

// Runs on the main thread only, others get -1. The functions are called with the queue lock held,
// so loaders cannot take or finish records until they return.
int ServeMainThreadRequests() {
  auto& s = L();
  if (!s.Initialized || !IsLoaderMainThread()) return -1;
  std::lock_guard lock(s.QueueLock);
  if (!s.Requests.empty()) {
    int start = Now();
    std::size_t served = 0;
    // At least one request is served per call; more follow until over 2 ms have passed, and the
    // rest wait for the next call.
    while (served < s.Requests.size() && (served == 0 || ElapsedMs(Now(), start) <= 2)) {
      MainThreadRequest* request = s.Requests[served];
      request->Result = request->Function(request);
      s.Slots[request->SlotIndex].WaitingForMain = 0;
      ++served;
      ResumeASyncLoadThreads(0);
    }
    s.Requests.erase(s.Requests.begin(), s.Requests.begin() + static_cast<std::ptrdiff_t>(served));
  }
  // Tops up the running loaders, keeping one below the limit unless the limit is 1. With 4
  // allowed, 2 records queued and none running, n is 3, then 2, and two resumes follow.
  int n = s.AllowedCount == 1 ? 1 : s.AllowedCount - 1;
  n = std::min(n, s.QueuedCount);
  if (s.Launched && s.QueuedCount > 0 && s.RunningCount < n) {
    int times = n - s.RunningCount;
    for (int i = 0; i < times; ++i) ResumeASyncLoadThreads(0);
  }
  return 0;
}

// Called by a loader thread from within a procedure; it sleeps until the main thread has run the
// function and then returns its result. The request must stay alive until then. Other threads get
// -1.
std::int32_t RequestMainThreadCall(MainThreadRequest* request) {
  auto& s = L();
  int slot = -1;
  {
    std::lock_guard lock(s.QueueLock);
    slot = FindOwnSlot();
    if (slot < 0) {
      WindowLog("非同期読み込みスレッド以外からメインスレッドへの処理依頼が行われました\n");
      return -1;
    }
    request->Result = 0;
    request->SlotIndex = slot;
    s.Requests.push_back(request);
    s.Slots[slot].WaitingForMain = 1;
    // Another loader may take over this thread's turn. This slot cannot be picked itself, as it is
    // not marked suspended yet and waits for the main thread.
    ResumeASyncLoadThreads(1);
    s.Slots[slot].Suspended = 1;
    s.Slots[slot].IdleSince = Now();
    --s.RunningCount;
    s.Slots[slot].MainServed = 1;
    ++s.ServedCount;
  }
  // The lock is released by now, as the main thread needs it to serve the request. If it is served
  // before this line, the gate keeps the resume.
  s.Slots[slot].Gate.SuspendSelf();
  return request->Result;
}

// Needs a launch before it, for the reserved thread does the work. The caller keeps handling
// window messages and requests while it waits for a record started here.
int RunASyncLoadItemNow(int slotIndex) {
  auto& s = L();
  if (!IsLoaderMainThread()) return -1;
  s.QueueLock.lock();
  if (slotIndex < 0 || slotIndex >= kASyncQueueCapacity || !s.Queue[slotIndex]) {
    s.QueueLock.unlock();
    return -1;
  }
  AsyncLoadRecord* record = s.Queue[slotIndex];
  if (record->Running) {
    // The remover sets the flag under the queue lock; it is read under the same lock.
    int done = 0;
    // Points to a local variable, so this branch must not return before the remover has set it.
    record->Waiter = &done;
    s.QueueLock.unlock();
    for (;;) {
      {
        std::lock_guard lock(s.QueueLock);
        if (done) break;
      }
      ServeMainThreadRequests();
      std::this_thread::yield();
    }
    return 0;
  }
  // Marked here already, so that no loader picks the record before the reserved thread gets to it.
  record->Running = 1;
  s.RunNowRequested = 1;
  s.RunNowSlot = slotIndex;
  auto& reserved = s.Slots[kASyncSlots - 1];
  reserved.Suspended = 0;
  ++s.RunningCount;
  s.QueueLock.unlock();
  reserved.Gate.Resume();
  auto waitWhile = [&](auto condition) {
    for (;;) {
      {
        std::lock_guard lock(s.QueueLock);
        if (!condition()) return;
      }
      // A nonzero result gives up the wait; the record may still be running then, and the function
      // returns 0 all the same.
      if (ProcessWindowMessages() != 0) return;
      ServeMainThreadRequests();
      Sleep1();
    }
  };
  waitWhile([&] { return s.RunNowRequested != 0; });
  // RunNowRequested falls before the thread has gone idle. Without this second wait, a call right
  // after could clear Suspended just before GoIdle sets it.
  waitWhile([&] { return reserved.Suspended == 0; });
  return 0;
}

int CountQueuedASyncLoads() {
  std::lock_guard lock(L().QueueLock);
  return L().QueuedCount;
}

// Counts the reserved thread too while it runs a record.
int CountRunningASyncLoadThreads() {
  std::lock_guard lock(L().QueueLock);
  return L().RunningCount;
}

// A count given before PrepareASyncLoader is stored as it is and clamped to 1..32 at the launch. A
// change wakes no thread and stops none; it takes effect at the next resume.
int SetASyncLoadThreadCount(int count) {
  auto& s = L();
  if (s.Initialized) {
    std::lock_guard lock(s.QueueLock);
    s.AllowedCount = std::clamp(count, 1, kASyncLoaderThreads);
  } else {
    s.AllowedCount = count;
  }
  s.AllowedSetEarly = 1;
  return 0;
}

int GetASyncLoadThreadCount() { return L().AllowedCount; }
int GetASyncLoadQueueTop() { return L().Top; }

}  // namespace ZeDod
