#include "ZeDodSource/ZdHandle/ZdHandle.h"

#include <cstring>

#include "ZeDodSource/ZdASyncLoad/ZdASyncLoad.h"
#include "ZeDodSource/ZdChar/ZdChar.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"
#include "ZeDodSource/ZdLog/ZdLog.h"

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

HandleTypeInfo* TypeOf(HandleValue handle) {
  if (handle < 0) return nullptr;
  const int type = HandleValueType(handle);
  if (type <= 0 || type >= HandleTypeCount || !HandleTypeTable[type].UsedFlag) return nullptr;
  return &HandleTypeTable[type];
}

// The record of a valid HandleValue: registered type, matching type bits, slot in range
// and occupied, matching check value. No lock.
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
  info.CreateStep = createStep;
  info.DeleteStep = deleteStep;
  info.DumpStep = dumpStep;
  info.Name = name;
  if (name != nullptr) {
    ConvertStringCharCode(name, -1, GetTextCharCode(), info.NameWide, sizeof info.NameWide, CHARCODE_UTF16LE);
  }
  info.Slots = static_cast<HandleHeader**>(TaggedCalloc(sizeof(HandleHeader*) * static_cast<std::size_t>(maxCount),
                                                        __FILE__, __LINE__));
  if (info.Slots == nullptr) {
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
  // Records still queued for a later deletion (or kept by their delete step) go with the
  // table: nothing may point into freed slots afterwards.
  for (int i = 0; i < info.MaxCount; ++i) {
    if (info.Slots[i] != nullptr) {
      if (info.Slots[i]->DeleteFlag != nullptr) *info.Slots[i]->DeleteFlag = -1;
      TaggedFree(info.Slots[i]);
    }
  }
  TaggedFree(info.Slots);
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
  info.Slots[index] = record;
  if (info.LiveCount == 0) {
    info.LowestIndex = info.HighestIndex = index;
  } else {
    if (index < info.LowestIndex) info.LowestIndex = index;
    if (index > info.HighestIndex) info.HighestIndex = index;
  }
  ++info.LiveCount;
  LinkHandleChainNode(&info.LiveFirst, &record->LiveNode, handle, record);
  if (info.CreateStep != nullptr) info.CreateStep(record);
  return handle;
}

HandleHeader* LookupHandleRecord(HandleValue handle) { return Validate(handle, nullptr); }

int ReleaseHandle(HandleValue handle, int asyncFlag, int forceDeferred) {
  HandleTypeInfo* info = TypeOf(handle);
  if (info == nullptr) return -1;
  TypeLock lock(info);
  HandleHeader* record = Validate(handle, nullptr);
  if (record == nullptr || record->DeferredFlag) return -1;
  if (asyncFlag || forceDeferred) {
    LinkHandleChainNode(&info->DeferredFirst, &record->DeferredNode, handle, record);
    record->DeferredFlag = 1;
    ++info->DeferredCount;
    return 0;
  }
  return DestroyHandleRecord(info, record);
}

int DestroyHandleRecord(HandleTypeInfo* info, HandleHeader* record) {
  TypeLock lock(info);
  if (record->LoadCount != 0) {
    const int index = record->ASyncLoadIndex;
    const bool withdrawn = index >= 0 && RemoveASyncLoadRecord(index, 1) == 0;
    if (!withdrawn) {
      lock.Release();
      // The lock stays with this thread if an outer caller holds it; the loader's
      // hand-offs are served meanwhile so the load can finish.
      while (record->LoadCount != 0) {
        ServeMainThreadRequests();
        SleepMilliseconds(0);
      }
      lock.Take();
    }
  }
  if (info->DeleteStep != nullptr && info->DeleteStep(record) == 1) return 0;
  if (record->DeleteFlag != nullptr) *record->DeleteFlag = -1;
  UnlinkHandleChainNode(&record->LiveNode);
  if (record->DeferredFlag) {
    UnlinkHandleChainNode(&record->DeferredNode);
    record->DeferredFlag = 0;
    --info->DeferredCount;
  }
  const int index = HandleValueIndex(record->Handle);
  TaggedFree(record);
  info->Slots[index] = nullptr;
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
  HandleTypeInfo* info = nullptr;
  HandleHeader* record = Validate(handle, &info);
  if (record == nullptr || newSize < static_cast<int>(sizeof(HandleHeader))) return -1;
  if (record->AllocSize == newSize) return 0;
  TypeLock lock(info);
  auto* moved = static_cast<HandleHeader*>(TaggedRealloc(record, static_cast<std::size_t>(newSize), __FILE__, __LINE__));
  if (moved == nullptr) return -1;
  if (moved != record) {
    info->Slots[HandleValueIndex(handle)] = moved;
    RelinkHandleChainNode(&moved->LiveNode, moved);
    if (moved->DeferredFlag) RelinkHandleChainNode(&moved->DeferredNode, moved);
  }
  moved->AllocSize = newSize;
  return 0;
}

int IsHandleLoading(HandleValue handle) {
  HandleHeader* record = Validate(handle, nullptr);
  if (record == nullptr) return -1;
  return record->LoadCount != 0 ? 1 : 0;
}

int BeginHandleLoad(HandleValue handle, int recordIndex) {
  HandleTypeInfo* info = TypeOf(handle);
  if (info == nullptr) return -1;
  TypeLock lock(info);
  HandleHeader* record = Validate(handle, nullptr);
  if (record == nullptr) return -1;
  ++record->LoadCount;
  record->ASyncLoadIndex = recordIndex;
  return 0;
}

int EndHandleLoad(HandleValue handle) {
  HandleTypeInfo* info = TypeOf(handle);
  if (info == nullptr) return -1;
  TypeLock lock(info);
  HandleHeader* record = Validate(handle, nullptr);
  if (record == nullptr || record->LoadCount <= 0) return -1;
  if (--record->LoadCount == 0) {
    if (record->LoadEndFunction != nullptr) record->LoadEndFunction(handle, record->LoadEndUserValue);
    if (record->DeleteRequestFlag) ReleaseHandle(handle, 0, 1);
  }
  return 0;
}

int WaitHandleLoad(HandleValue handle) {
  if (!IsLoaderMainThread()) return -1;
  HandleHeader* record = Validate(handle, nullptr);
  if (record == nullptr) return -1;
  while (record->LoadCount != 0) {
    ServeMainThreadRequests();
    SleepMilliseconds(1);
    record = Validate(handle, nullptr);
    if (record == nullptr) return -1;
  }
  return 0;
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
      if (!info.UsedFlag || info.DeferredCount == 0) continue;
      TypeLock lock(&info);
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
  HandleHeader* record = Validate(handle, nullptr);
  if (record == nullptr) return -1;
  record->DeleteFlag = pointer;
  return 0;
}

int SetHandleLoadEndFunction(HandleValue handle, HandleLoadEndFunction function, std::int32_t userValue) {
  HandleHeader* record = Validate(handle, nullptr);
  if (record == nullptr) return -1;
  record->LoadEndFunction = function;
  record->LoadEndUserValue = userValue;
  return 0;
}

int SetHandleDeleteAfterLoad(HandleValue handle, int flag) {
  HandleHeader* record = Validate(handle, nullptr);
  if (record == nullptr) return -1;
  record->DeleteRequestFlag = flag;
  return 0;
}

}  // namespace ZeDod
