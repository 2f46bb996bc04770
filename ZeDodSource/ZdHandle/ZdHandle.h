// The handle manager: every resource of the library lives in a record of its type's table
// and is named by a HandleValue (bit 31 clear; bits 26-30 the type, bits 18-25 a check
// value, bits 0-17 the slot). Every operation re-checks type, slot and check value, so a
// stale or foreign value is refused with -1 (null for lookups).
#pragma once

#include <cstdint>

#include "ZeDodSource/ZdSystem/SectionLock.h"
#include "platform/base/WinTypes.h"

namespace ZeDod {

struct AsyncLoadRecord;
using HandleValue = std::int32_t;

inline constexpr HandleValue InvalidHandle = -1;
inline constexpr std::uint32_t HandleTypeMask = 0x7C000000u;
inline constexpr std::uint32_t HandleCheckMask = 0x03FC0000u;
inline constexpr std::uint32_t HandleIndexMask = 0x0003FFFFu;
inline constexpr int HandleTypeShift = 26;
inline constexpr int HandleCheckShift = 18;
inline constexpr int HandleTypeCount = 32;

inline int HandleValueType(HandleValue h) {
  return static_cast<int>((static_cast<std::uint32_t>(h) & HandleTypeMask) >> HandleTypeShift);
}
inline int HandleValueCheck(HandleValue h) {
  return static_cast<int>((static_cast<std::uint32_t>(h) & HandleCheckMask) >> HandleCheckShift);
}
inline int HandleValueIndex(HandleValue h) { return static_cast<int>(static_cast<std::uint32_t>(h) & HandleIndexMask); }
inline HandleValue MakeHandleValue(int type, int check, int index) {
  return static_cast<HandleValue>((static_cast<std::uint32_t>(check & 0xFF) << HandleCheckShift) |
                                  (static_cast<std::uint32_t>(type & 0x1F) << HandleTypeShift) |
                                  (static_cast<std::uint32_t>(index) & HandleIndexMask));
}

// Handle type numbers of the library.
enum HandleTypeNumber : int {
  HANDLETYPE_GRAPH = 1,
  HANDLETYPE_SOFTIMAGE = 2,
  HANDLETYPE_SOUND = 3,
  HANDLETYPE_SOFTSOUND = 4,
  HANDLETYPE_MUSIC = 5,
  HANDLETYPE_MOVIE = 6,
  HANDLETYPE_MASK = 7,
  HANDLETYPE_FONT = 8,
  HANDLETYPE_KEYINPUT = 9,
  HANDLETYPE_NETWORK = 10,
  HANDLETYPE_SHADER = 12,
  HANDLETYPE_MODELBASE = 13,
  HANDLETYPE_MODEL = 14,
  HANDLETYPE_VERTEX_BUFFER = 15,
  HANDLETYPE_INDEX_BUFFER = 16,
  HANDLETYPE_FILE = 17,
  HANDLETYPE_SHADOWMAP = 18,
  HANDLETYPE_SHADER_CONSTANT_BUFFER = 19,
  HANDLETYPE_LIVE2D_MODEL = 20,
};

struct HandleChainNode {
  HandleValue Handle;     // -1 in sentinels
  void* Data;             // the record; null in sentinels
  HandleChainNode* Prev;
  HandleChainNode* Next;
};

// A plain data chain (two sentinels with null data).
struct DataChainNode {
  void* Data;
  DataChainNode* Prev;
  DataChainNode* Next;
};

using HandleLoadEndFunction = void (*)(HandleValue handle, std::int32_t userValue);

// The first fields of every handle record; the type's own fields follow.
struct HandleHeader {
  int CheckValue;
  HandleValue Handle;
  std::int32_t AllocSize;
  int* DeleteFlag;
  int LoadCount;
  std::int32_t Reserved;
  int ASyncLoadIndex;
  int DeleteRequestFlag;
  HandleLoadEndFunction LoadEndFunction;
  std::int32_t LoadEndUserValue;
  HandleChainNode LiveNode;
  int DeferredFlag;
  HandleChainNode DeferredNode;
};

// A type step takes the record; a delete step returning 1 keeps the record alive. A step
// registered as null is one that does nothing (and keeps no record).
using HandleStep = int (*)(HandleHeader* record);
// A DeleteAllHandles filter: 0 deletes the record, non-zero keeps it.
using HandleFilter = int (*)(HandleHeader* record);

struct HandleTypeInfo {
  int UsedFlag;
  // A slot's record, and the HandleValue that names it (0 while the slot is empty). Both
  // change only under the type lock; lookups read them without it (see LookupHandleRecord).
  HandleHeader** Slots;
  HandleValue* SlotHandles;
  HandleChainNode LiveFirst;
  HandleChainNode LiveLast;
  std::uint32_t TypeBits;
  std::int32_t RecordSize;
  int MaxCount;
  int LiveCount;
  int LowestIndex;
  int HighestIndex;
  int CheckCounter;
  SectionLock Lock;
  HandleStep CreateStep;
  HandleStep DeleteStep;
  HandleStep DumpStep;
  const char* Name;          // as given, in the library's text char code
  WCHAR NameWide[64];        // the same in UTF-16, for messages
  int DeferredCount;
  HandleChainNode DeferredFirst;
  HandleChainNode DeferredLast;
};

extern HandleTypeInfo HandleTypeTable[HandleTypeCount];

int RegisterHandleType(int type, int recordSize, int maxCount, HandleStep createStep, HandleStep deleteStep,
                       HandleStep dumpStep, const char* name);
int UnregisterHandleType(int type);
HandleValue NewHandle(int type, int asyncFlag, HandleValue requestedHandle);
// The record of a valid value, null for any other. Takes no lock: a new record can be found
// only once it is whole (its create step has run), and a released one is no longer found
// once its release has begun to free it. The record stays valid while the caller owns the
// handle.
HandleHeader* LookupHandleRecord(HandleValue handle);
int ReleaseHandle(HandleValue handle, int asyncFlag, int forceDeferred);
int DestroyHandleRecord(HandleTypeInfo* typeInfo, HandleHeader* record);
int DeleteAllHandles(int type, HandleFilter filter);
int ResizeHandleRecord(HandleValue handle, int newSize);
int IsHandleLoading(HandleValue handle);
int BeginHandleLoad(HandleValue handle, int recordIndex);
int EndHandleLoad(HandleValue handle);
int WaitHandleLoad(HandleValue handle);
// Counts a load and queues its record in one step under the type lock, keeping the record's
// queue slot as the handle's pending load; 0, or -1 (nothing counted) for an invalid value
// or a full queue.
int QueueHandleLoad(HandleValue handle, AsyncLoadRecord* record);
// From a loader thread: ends the load and deletes the handle in the same step, so no other
// thread sees the load ended on a record about to go. 0 or -1.
int EndHandleLoadAndRelease(HandleValue handle);
// On the main thread, before an operation uses the handle: runs its one pending load now
// when its queue slot is known, else waits for its loads to end. 0, or -1 for an invalid
// value (also when a load deleted the handle) or off the main thread.
int FinishHandleLoads(HandleValue handle);
int RunDeferredHandleDeletes(int untilEmpty);
int SetHandleDeletedFlagPointer(HandleValue handle, int* pointer);
// Sets the function called when the record's load count falls to 0, and the flag that
// deletes the record then.
int SetHandleLoadEndFunction(HandleValue handle, HandleLoadEndFunction function, std::int32_t userValue);
int SetHandleDeleteAfterLoad(HandleValue handle, int flag);

void ResetHandleChain(HandleChainNode* first, HandleChainNode* last);
void LinkHandleChainNode(HandleChainNode* after, HandleChainNode* node, HandleValue handle, void* record);
void UnlinkHandleChainNode(HandleChainNode* node);
void RelinkHandleChainNode(HandleChainNode* node, void* record);
void ResetDataChain(DataChainNode* first, DataChainNode* last);
void LinkDataChainNode(DataChainNode* after, DataChainNode* node, void* data);
void UnlinkDataChainNode(DataChainNode* node);

}  // namespace ZeDod
