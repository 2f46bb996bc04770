#include "ZeDodSource/ZdHandle/ZdHandle.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "ZeDodSource/ZdASyncLoad/ZdASyncLoad.h"
#include "ZeDodSource/ZdChar/ZdChar.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"
#include "ZeDodSource/ZdLog/ZdLog.h"
#include "ZeDodSource/ZdSystem/Clock.h"
#include "platform/kernel32/Kernel32Memory.h"

namespace ZeDod {

HandleTypeInfo HandleTypeTable[HandleTypeCount];

namespace {

class TypeLock {
 public:
  explicit TypeLock(HandleTypeInfo* info) : info_(info) { AcquireSectionLock(&info_->Lock, __FILE__, __LINE__); }
  ~TypeLock() {
    if (held_) ReleaseSectionLock(&info_->Lock);
  }
  void Release() {
    if (held_) ReleaseSectionLock(&info_->Lock);
    held_ = false;
  }
  void Take() {
    if (!held_) AcquireSectionLock(&info_->Lock, __FILE__, __LINE__);
    held_ = true;
  }
  TypeLock(const TypeLock&) = delete;
  TypeLock& operator=(const TypeLock&) = delete;

 private:
  HandleTypeInfo* info_;
  bool held_ = true;
};

// The value of an empty slot: no HandleValue is 0, since every type's bits are above 0. Being
// zero, it lets a new table come from fresh zeroed pages that nothing touches before a handle
// uses them: the tables of all types hold over half a million slots, and filling them at the
// start cost every program a few milliseconds and some 6 MB of memory it mostly never used.
constexpr HandleValue kEmptySlot = 0;

// A slot table: zeroed pages of its own, which nothing writes before a handle uses them. Neither
// the tagged heap nor the C library's calloc gives that where the heap is kept ahead (the
// player's is): both would write every page of the table at once. Null when it cannot be had.
template <typename T>
T* NewSlotTable(int count) {
  return static_cast<T*>(VirtualAlloc(nullptr, static_cast<SIZE_T>(count) * sizeof(T), MEM_COMMIT, PAGE_READWRITE));
}

void FreeSlotTable(void* table) {
  if (table != nullptr) VirtualFree(table, 0, MEM_RELEASE);
}

// A slot's two words are written only under the type lock, always through these, so that
// the lookups that read them without the lock see either the old or the new value whole.
// A record goes in first and its value after it; on the way out the value goes first.
void PublishSlot(HandleTypeInfo& info, int index, HandleHeader* record, HandleValue handle) {
  std::atomic_ref<HandleHeader*>(info.Slots[index]).store(record, std::memory_order_release);
  std::atomic_ref<HandleValue>(info.SlotHandles[index]).store(handle, std::memory_order_release);
}

void WithdrawSlot(HandleTypeInfo& info, int index) {
  std::atomic_ref<HandleValue>(info.SlotHandles[index]).store(kEmptySlot, std::memory_order_release);
  std::atomic_ref<HandleHeader*>(info.Slots[index]).store(nullptr, std::memory_order_release);
}

HandleTypeInfo* TypeOf(HandleValue handle) {
  if (handle < 0) return nullptr;
  const int type = HandleValueType(handle);
  if (type <= 0 || type >= HandleTypeCount || !HandleTypeTable[type].UsedFlag) return nullptr;
  return &HandleTypeTable[type];
}

// The record of a valid HandleValue: registered type, matching type bits, slot in range
// and occupied, matching check value. The caller holds the type lock: records are freed
// under it, so a record found here stays readable until the lock is let go.
HandleHeader* Validate(HandleValue handle, HandleTypeInfo** typeOut) {
  HandleTypeInfo* info = TypeOf(handle);
  if (info == nullptr) return nullptr;
  if ((static_cast<std::uint32_t>(handle) & HandleTypeMask) != info->TypeBits) return nullptr;
  const int index = HandleValueIndex(handle);
  if (index >= info->MaxCount) return nullptr;
  HandleHeader* record = info->Slots[index];
  if (record == nullptr) return nullptr;
  if ((static_cast<std::uint32_t>(record->CheckValue) << HandleCheckShift) !=
      (static_cast<std::uint32_t>(handle) & HandleCheckMask)) {
    return nullptr;
  }
  if (typeOut != nullptr) *typeOut = info;
  return record;
}

// Waits, under `lock` held once by the caller, until the record's loads have ended or its
// one pending load is withdrawn (a withdrawn load never runs, so it never ends by itself).
// The lock is let go while waiting so the loader can end the load; afterwards the handle is
// looked up again, as the loader may have deleted it meanwhile. Null when it is gone.
HandleHeader* WaitLoadsEnded(TypeLock& lock, HandleValue handle, HandleHeader* record) {
  while (record->LoadCount != 0) {
    const int index = record->ASyncLoadIndex;
    if (index >= 0 && RemoveASyncLoadRecord(index, 1) == 0) {
      record->ASyncLoadIndex = -1;
      if (--record->LoadCount == 0) break;
      continue;
    }
    lock.Release();
    ServeMainThreadRequests();
    SleepMilliseconds(0);
    lock.Take();
    record = Validate(handle, nullptr);
    if (record == nullptr) return nullptr;
  }
  return record;
}

// Runs `use` on the record of a valid value with the type lock held; -1 for an invalid one.
template <typename Use>
int WithLockedRecord(HandleValue handle, Use use) {
  HandleTypeInfo* info = TypeOf(handle);
  if (info == nullptr) return -1;
  TypeLock lock(info);
  HandleHeader* record = Validate(handle, nullptr);
  if (record == nullptr) return -1;
  return use(record);
}

}  // namespace

// ---------------------------------------------------------------- chains

void ResetHandleChain(HandleChainNode* first, HandleChainNode* last) {
  first->Handle = -1;
  first->Data = nullptr;
  first->Prev = nullptr;
  first->Next = last;
  last->Handle = -1;
  last->Data = nullptr;
  last->Prev = first;
  last->Next = nullptr;
}

void LinkHandleChainNode(HandleChainNode* after, HandleChainNode* node, HandleValue handle, void* record) {
  node->Handle = handle;
  node->Data = record;
  node->Prev = after;
  node->Next = after->Next;
  if (after->Next != nullptr) after->Next->Prev = node;
  after->Next = node;
}

void UnlinkHandleChainNode(HandleChainNode* node) {
  if (node->Prev != nullptr) node->Prev->Next = node->Next;
  if (node->Next != nullptr) node->Next->Prev = node->Prev;
  node->Prev = nullptr;
  node->Next = nullptr;
}

void RelinkHandleChainNode(HandleChainNode* node, void* record) {
  node->Data = record;
  if (node->Prev != nullptr) node->Prev->Next = node;
  if (node->Next != nullptr) node->Next->Prev = node;
}

void ResetDataChain(DataChainNode* first, DataChainNode* last) {
  first->Data = nullptr;
  first->Prev = nullptr;
  first->Next = last;
  last->Data = nullptr;
  last->Prev = first;
  last->Next = nullptr;
}

void LinkDataChainNode(DataChainNode* after, DataChainNode* node, void* data) {
  node->Data = data;
  node->Prev = after;
  node->Next = after->Next;
  if (after->Next != nullptr) after->Next->Prev = node;
  after->Next = node;
}

void UnlinkDataChainNode(DataChainNode* node) {
  if (node->Prev != nullptr) node->Prev->Next = node->Next;
  if (node->Next != nullptr) node->Next->Prev = node->Prev;
}

// ---------------------------------------------------------------- types

namespace {

// The step of a type registered without one: nothing to do, and a delete step answering 0
// lets the record go.
int NoHandleStep(HandleHeader*) { return 0; }

}  // namespace

int RegisterHandleType(int type, int recordSize, int maxCount, HandleStep createStep, HandleStep deleteStep,
                       HandleStep dumpStep, const char* name) {
  if (type <= 0 || type >= HandleTypeCount || HandleTypeTable[type].UsedFlag) return -1;
  // A record must hold its header; the slot index has 18 bits.
  if (recordSize < static_cast<int>(sizeof(HandleHeader)) || maxCount <= 0 ||
      maxCount > static_cast<int>(HandleIndexMask) + 1) {
    return -1;
  }
  HandleTypeInfo& info = HandleTypeTable[type];
  const int checkCounter = info.CheckCounter;
  std::memset(static_cast<void*>(&info), 0, sizeof info);
  info.CheckCounter = checkCounter;
  info.TypeBits = static_cast<std::uint32_t>(type) << HandleTypeShift;
  info.RecordSize = recordSize;
  info.MaxCount = maxCount;
  info.CreateStep = createStep != nullptr ? createStep : &NoHandleStep;
  info.DeleteStep = deleteStep != nullptr ? deleteStep : &NoHandleStep;
  info.DumpStep = dumpStep != nullptr ? dumpStep : &NoHandleStep;
  info.Name = name;
  if (name != nullptr) {
    ConvertStringCharCode(name, -1, GetTextCharCode(), info.NameWide, sizeof info.NameWide, CHARCODE_UTF16LE);
  }
  info.Slots = NewSlotTable<HandleHeader*>(maxCount);
  info.SlotHandles = NewSlotTable<HandleValue>(maxCount);
  if (info.Slots == nullptr || info.SlotHandles == nullptr) {
    FreeSlotTable(info.Slots);
    FreeSlotTable(info.SlotHandles);
    std::memset(static_cast<void*>(&info), 0, sizeof info);
    info.CheckCounter = checkCounter;
    return -1;
  }
  ResetHandleChain(&info.LiveFirst, &info.LiveLast);
  ResetHandleChain(&info.DeferredFirst, &info.DeferredLast);
  CreateSectionLock(&info.Lock);
  info.UsedFlag = 1;
  return 0;
}

int UnregisterHandleType(int type) {
  if (type <= 0 || type >= HandleTypeCount || !HandleTypeTable[type].UsedFlag) return -1;
  HandleTypeInfo& info = HandleTypeTable[type];
  DeleteAllHandles(type, nullptr);
  {
    // Records still queued for a later deletion (or kept by their delete step) go with the
    // table: nothing may point into freed slots afterwards. The lock orders this after the
    // last use of the table by another thread (a loader ending its load).
    TypeLock lock(&info);
    info.UsedFlag = 0;
    for (int i = 0; i < info.MaxCount; ++i) {
      if (HandleHeader* record = info.Slots[i]) {
        WithdrawSlot(info, i);
        if (record->DeleteFlag != nullptr) *record->DeleteFlag = -1;
        TaggedFree(record);
      }
    }
    FreeSlotTable(info.Slots);
    FreeSlotTable(info.SlotHandles);
    info.Slots = nullptr;
    info.SlotHandles = nullptr;
  }
  DestroySectionLock(&info.Lock);
  const int checkCounter = info.CheckCounter;
  std::memset(static_cast<void*>(&info), 0, sizeof info);
  info.CheckCounter = checkCounter;
  return 0;
}

// ---------------------------------------------------------------- records

HandleValue NewHandle(int type, int asyncFlag, HandleValue requestedHandle) {
  if (type <= 0 || type >= HandleTypeCount || !HandleTypeTable[type].UsedFlag) return -1;
  HandleTypeInfo& info = HandleTypeTable[type];
  TypeLock lock(&info);
  if (info.LiveCount >= info.MaxCount) {
    lock.Release();
    WriteLogFormat(u"%sハンドルの数が限界数( %d )に達していて新たなハンドルを作成できません", info.NameWide, info.MaxCount);
    return -1;
  }
  int index = -1;
  if (requestedHandle != -1) {
    const int requested = HandleValueIndex(requestedHandle);
    if (requested < info.MaxCount && info.Slots[requested] == nullptr) index = requested;
  }
  if (index < 0) {
    if (info.LiveCount == 0) {
      index = 0;
    } else if (info.HighestIndex + 1 < info.MaxCount) {
      index = info.HighestIndex + 1;
    } else if (info.LowestIndex > 0) {
      index = info.LowestIndex - 1;
    } else {
      for (index = 0; index < info.MaxCount && info.Slots[index] != nullptr; ++index) {
      }
    }
  }
  auto* record = static_cast<HandleHeader*>(TaggedCalloc(static_cast<std::size_t>(info.RecordSize), __FILE__, __LINE__));
  if (record == nullptr) {
    lock.Release();
    WriteLogFormat(u"%sハンドルのデータを格納するメモリ領域の確保に失敗しました", info.NameWide);
    return -1;
  }
  int check;
  if (requestedHandle != -1) {
    check = HandleValueCheck(requestedHandle);
  } else {
    info.CheckCounter = info.CheckCounter + 1 >= 255 ? 0 : info.CheckCounter + 1;
    check = info.CheckCounter;
  }
  record->CheckValue = check;
  record->AllocSize = info.RecordSize;
  record->LoadEndFunction = nullptr;
  record->LoadEndUserValue = 0;
  record->DeleteRequestFlag = 0;
  if (asyncFlag) {
    record->LoadCount = 1;
    record->ASyncLoadIndex = -1;
  }
  const HandleValue handle = static_cast<HandleValue>((static_cast<std::uint32_t>(check) << HandleCheckShift) | info.TypeBits |
                                                      static_cast<std::uint32_t>(index));
  record->Handle = handle;
  // The slot is taken now (no other creation picks it) but the record is found only once
  // its create step has run.
  std::atomic_ref<HandleHeader*>(info.Slots[index]).store(record, std::memory_order_relaxed);
  if (info.LiveCount == 0) {
    info.LowestIndex = info.HighestIndex = index;
  } else {
    if (index < info.LowestIndex) info.LowestIndex = index;
    if (index > info.HighestIndex) info.HighestIndex = index;
  }
  ++info.LiveCount;
  LinkHandleChainNode(&info.LiveFirst, &record->LiveNode, handle, record);
  info.CreateStep(record);
  PublishSlot(info, index, record, handle);
  return handle;
}

// The lookup never reads the record itself, which another thread may be freeing: it reads
// the slot's value, then its record, then its value again. A slot's value is the whole
// HandleValue (type, check value and index), so an equal value before and after names this
// record. The record it returns stays valid while the caller owns the handle: a loader
// thread deletes a record only in the step that ends its load (`EndHandleLoadAndRelease`),
// and an owner waits for the load's end before using it.
HandleHeader* LookupHandleRecord(HandleValue handle) {
  HandleTypeInfo* info = TypeOf(handle);
  if (info == nullptr) return nullptr;
  if ((static_cast<std::uint32_t>(handle) & HandleTypeMask) != info->TypeBits) return nullptr;
  const int index = HandleValueIndex(handle);
  if (index >= info->MaxCount) return nullptr;
  std::atomic_ref<HandleValue> named(info->SlotHandles[index]);
  if (named.load(std::memory_order_acquire) != handle) return nullptr;
  HandleHeader* record =
      std::atomic_ref<HandleHeader*>(info->Slots[index]).load(std::memory_order_acquire);
  if (named.load(std::memory_order_acquire) != handle) return nullptr;
  return record;
}

int ReleaseHandle(HandleValue handle, int asyncFlag, int forceDeferred) {
  HandleTypeInfo* info = TypeOf(handle);
  if (info == nullptr) return -1;
  TypeLock lock(info);
  HandleHeader* record = Validate(handle, nullptr);
  if (record == nullptr || record->DeferredFlag) return -1;
  if (asyncFlag || forceDeferred) {
    LinkHandleChainNode(&info->DeferredFirst, &record->DeferredNode, handle, record);
    record->DeferredFlag = 1;
    std::atomic_ref<int>(info->DeferredCount).fetch_add(1, std::memory_order_relaxed);
    return 0;
  }
  // A running load ends first, with this (outermost) hold of the lock let go so that the
  // loader can take it to end the load.
  record = WaitLoadsEnded(lock, handle, record);
  if (record == nullptr || record->DeferredFlag) return -1;
  return DestroyHandleRecord(info, record);
}

int DestroyHandleRecord(HandleTypeInfo* info, HandleHeader* record) {
  TypeLock lock(info);
  // The loader's hand-offs are served while waiting so the load can finish. A caller that
  // holds the lock itself keeps it through the wait, so it must not ask for a record whose
  // load is still running (ReleaseHandle waits before it gets here).
  record = WaitLoadsEnded(lock, record->Handle, record);
  if (record == nullptr) return 0;
  if (info->DeleteStep(record) == 1) return 0;
  if (record->DeleteFlag != nullptr) *record->DeleteFlag = -1;
  UnlinkHandleChainNode(&record->LiveNode);
  if (record->DeferredFlag) {
    UnlinkHandleChainNode(&record->DeferredNode);
    record->DeferredFlag = 0;
    std::atomic_ref<int>(info->DeferredCount).fetch_sub(1, std::memory_order_relaxed);
  }
  const int index = HandleValueIndex(record->Handle);
  WithdrawSlot(*info, index);
  TaggedFree(record);
  --info->LiveCount;
  if (info->LiveCount == 0) {
    info->LowestIndex = info->HighestIndex = 0;
  } else {
    if (index == info->HighestIndex) {
      while (info->HighestIndex > 0 && info->Slots[info->HighestIndex] == nullptr) --info->HighestIndex;
    }
    if (index == info->LowestIndex) {
      while (info->LowestIndex < info->MaxCount - 1 && info->Slots[info->LowestIndex] == nullptr) ++info->LowestIndex;
    }
  }
  return 0;
}

int DeleteAllHandles(int type, HandleFilter filter) {
  if (type <= 0 || type >= HandleTypeCount || !HandleTypeTable[type].UsedFlag) return -1;
  HandleTypeInfo& info = HandleTypeTable[type];
  TypeLock lock(&info);
  // Records a pass has to leave (queued for a later deletion, kept by the filter or by their
  // delete step) are stepped over, so the sweep always ends.
  int scan = info.LowestIndex;
  while (info.LiveCount > 0 && scan <= info.HighestIndex) {
    HandleHeader* record = info.Slots[scan];
    if (record == nullptr || record->DeferredFlag || (filter != nullptr && filter(record) != 0)) {
      ++scan;
      continue;
    }
    const HandleValue handle = record->Handle;
    lock.Release();
    ReleaseHandle(handle, 0, 0);
    lock.Take();
    // Still there: its delete step kept it. Go on after it.
    if (info.Slots[scan] != nullptr && info.Slots[scan]->Handle == handle) ++scan;
  }
  return 0;
}

int ResizeHandleRecord(HandleValue handle, int newSize) {
  HandleTypeInfo* info = TypeOf(handle);
  if (info == nullptr) return -1;
  TypeLock lock(info);
  HandleHeader* record = Validate(handle, nullptr);
  if (record == nullptr || newSize < static_cast<int>(sizeof(HandleHeader))) return -1;
  if (record->AllocSize == newSize) return 0;
  auto* moved = static_cast<HandleHeader*>(TaggedRealloc(record, static_cast<std::size_t>(newSize), __FILE__, __LINE__));
  if (moved == nullptr) return -1;
  if (moved != record) {
    PublishSlot(*info, HandleValueIndex(handle), moved, handle);
    RelinkHandleChainNode(&moved->LiveNode, moved);
    if (moved->DeferredFlag) RelinkHandleChainNode(&moved->DeferredNode, moved);
  }
  moved->AllocSize = newSize;
  return 0;
}

int IsHandleLoading(HandleValue handle) {
  return WithLockedRecord(handle, [&](HandleHeader* record) {
    return record->LoadCount != 0 ? 1 : 0;
  });
}

int BeginHandleLoad(HandleValue handle, int recordIndex) {
  return WithLockedRecord(handle, [&](HandleHeader* record) {
    ++record->LoadCount;
    record->ASyncLoadIndex = recordIndex;
    return 0;
  });
}

int QueueHandleLoad(HandleValue handle, AsyncLoadRecord* record) {
  HandleTypeInfo* info = TypeOf(handle);
  if (info == nullptr) return -1;
  TypeLock lock(info);
  HandleHeader* header = Validate(handle, nullptr);
  if (header == nullptr) return -1;
  // The load counts before it is queued, or a quick loader could end it first. The record
  // is read after queueing while the lock is held: its procedure ends the load under this
  // lock, and the loader frees the record only after its procedure has returned.
  ++header->LoadCount;
  if (QueueASyncLoadRecord(record) < 0) {
    --header->LoadCount;
    return -1;
  }
  header->ASyncLoadIndex = record->SlotIndex;
  return 0;
}

int EndHandleLoadAndRelease(HandleValue handle) {
  HandleTypeInfo* info = TypeOf(handle);
  if (info == nullptr) return -1;
  TypeLock lock(info);
  if (EndHandleLoad(handle) != 0) return -1;
  HandleHeader* record = Validate(handle, nullptr);
  if (record == nullptr || record->DeferredFlag) return 0;
  // Another load still runs: a loader thread does not wait for it, the deferred pass does.
  if (record->LoadCount != 0) return ReleaseHandle(handle, 0, 1);
  return DestroyHandleRecord(info, record);
}

int FinishHandleLoads(HandleValue handle) {
  for (;;) {
    int count = 0;
    int index = -1;
    {
      HandleTypeInfo* info = TypeOf(handle);
      if (info == nullptr) return -1;
      TypeLock lock(info);
      HandleHeader* record = Validate(handle, nullptr);
      if (record == nullptr) return -1;
      count = record->LoadCount;
      index = record->ASyncLoadIndex;
    }
    if (count == 0) return 0;
    // The run-now and the wait take no type lock: the loader needs it to end the load.
    if (count == 1 && index >= 0) {
      if (RunASyncLoadItemNow(index) < 0 && WaitHandleLoad(handle) < 0) return -1;
    } else if (WaitHandleLoad(handle) < 0) {
      return -1;
    }
  }
}

int EndHandleLoad(HandleValue handle) {
  HandleTypeInfo* info = TypeOf(handle);
  if (info == nullptr) return -1;
  TypeLock lock(info);
  HandleHeader* record = Validate(handle, nullptr);
  if (record == nullptr || record->LoadCount <= 0) return -1;
  // Which queued record an ended load was is not known here, so a kept index could name a
  // slot that now holds another handle's load: withdrawals and run-now calls must not use it.
  record->ASyncLoadIndex = -1;
  if (--record->LoadCount == 0) {
    if (record->LoadEndFunction != nullptr) record->LoadEndFunction(handle, record->LoadEndUserValue);
    if (record->DeleteRequestFlag) ReleaseHandle(handle, 0, 1);
  }
  return 0;
}

int WaitHandleLoad(HandleValue handle) {
  if (!IsLoaderMainThread()) return -1;
  for (;;) {
    const int loading = IsHandleLoading(handle);
    if (loading <= 0) return loading;
    ServeMainThreadRequests();
    SleepMilliseconds(1);
  }
}

int RunDeferredHandleDeletes(int untilEmpty) {
  const int start = GetTimeMilliseconds();
  if (!IsLoaderMainThread()) return -1;
  for (;;) {
    int remaining = 0;
    int deleted = 0;
    bool loading = false;
    for (int type = 1; type < HandleTypeCount; ++type) {
      HandleTypeInfo& info = HandleTypeTable[type];
      if (!info.UsedFlag) continue;
      // The pump calls this several times a frame and a type's queue is nearly always empty:
      // a glance at the count spares the lock then. A deletion queued by a loader thread just
      // after the glance waits for the next pump; the wait for an empty queue takes every lock.
      if (!untilEmpty && std::atomic_ref<int>(info.DeferredCount).load(std::memory_order_relaxed) == 0) continue;
      // The count is read under the lock: a loader thread may queue a deletion meanwhile.
      TypeLock lock(&info);
      if (info.DeferredCount == 0) continue;
      while (info.DeferredCount > 0) {
        HandleChainNode* oldest = info.DeferredLast.Prev;
        auto* record = static_cast<HandleHeader*>(oldest->Data);
        if (record->LoadCount != 0) {
          loading = true;
          break;
        }
        DestroyHandleRecord(&info, record);
        // A record its delete step keeps stays queued; leave it for a later pass.
        if (info.DeferredLast.Prev == oldest) break;
        ++deleted;
        if (ElapsedMilliseconds(GetTimeMilliseconds(), start) >= 2) break;
      }
      remaining += info.DeferredCount;
    }
    if (!untilEmpty || remaining == 0) return 0;
    // Only records whose delete step keeps them are left: another pass would change
    // nothing, so the wait for an empty queue ends here instead of never.
    if (deleted == 0 && !loading) return 0;
    ServeMainThreadRequests();
  }
}

int SetHandleDeletedFlagPointer(HandleValue handle, int* pointer) {
  return WithLockedRecord(handle, [&](HandleHeader* record) {
    record->DeleteFlag = pointer;
    return 0;
  });
}

int SetHandleLoadEndFunction(HandleValue handle, HandleLoadEndFunction function, std::int32_t userValue) {
  return WithLockedRecord(handle, [&](HandleHeader* record) {
    record->LoadEndFunction = function;
    record->LoadEndUserValue = userValue;
    return 0;
  });
}

int SetHandleDeleteAfterLoad(HandleValue handle, int flag) {
  return WithLockedRecord(handle, [&](HandleHeader* record) {
    record->DeleteRequestFlag = flag;
    return 0;
  });
}

}  // namespace ZeDod
