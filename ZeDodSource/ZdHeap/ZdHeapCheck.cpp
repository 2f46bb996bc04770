// The consistency walk of one heap: every block, both lists and the class bitmaps.
#include <cstring>

#include "ZeDodSource/ZdHeap/ZdTlsfHeap.h"
#include "ZeDodSource/ZdLog/ZdLog.h"

namespace ZeDod {

namespace {

bool InUse(const MemTag* tag) { return (MemTagFlags(tag) & MemTagFlagInUse) != 0; }
unsigned long long Address(const void* p) { return static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(p)); }
const std::uint8_t* Bytes(const void* p) { return static_cast<const std::uint8_t*>(p); }

// The back guard is found through Size, so Run calls this only after InsidePageBlock has shown
// that the block ends inside its page block.
bool GuardsIntact(const MemTag* tag) {
  const std::uint8_t* front = Bytes(tag) + MemTagSize;
  const std::uint8_t* back = Bytes(tag) + tag->Size - MemTagGuardSize;
  for (std::size_t i = 0; i < MemTagGuardSize; ++i) {
    if (front[i] != MemTagGuardByte || back[i] != MemTagGuardByte) return false;
  }
  return true;
}

bool InsidePageBlock(const MemTag* tag) {
  const HeapMemInfo* info = tag->UseHeapMem;
  if (info == nullptr) return false;
  const std::uint8_t* start = Bytes(info->FirstTag);
  const std::uint8_t* end = start + info->BlockAreaSize;
  // Size is compared with the whole area before it is added to the address, so a damaged huge Size
  // cannot wrap the sum and pass the last test.
  return Bytes(tag) >= start && tag->Size <= info->BlockAreaSize && Bytes(tag) + tag->Size <= end;
}

// Run goes in stages and stops at the first failure: each tag by itself, the size sums,
// neighbouring blocks, the in-use list, the free class lists, and last the user addresses. Nothing
// is repaired; the heap is only read.
class Checker {
 public:
  explicit Checker(Heap* heap) : heap_(heap) {}

  // Gives back -1 so that Run can log, dump and leave in one statement. A null `dumped` is for a
  // tag whose magic is wrong, since its fields would print as garbage. A block parked in a
  // thread's cache yields the message alone, because DumpMemTag skips it.
  int Fail(const char16_t* message, const MemTag* dumped) {
    WriteLogText(message);
    WriteLogText(u"\n");
    if (dumped != nullptr) DumpMemTag(const_cast<MemTag*>(dumped), 1);
    return -1;
  }

  int Run() {
    long long total = 0;
    for (const MemTag* tag = heap_->FirstTag; tag != nullptr; tag = tag->Next) {
      // Tested before the other fields, which mean nothing in memory that is not a tag. Absorb
      // wipes the magic of a merged tag, so one left on the list by mistake is found here.
      if (std::memcmp(tag->MagicID, "DMEM", 4) != 0) {
        return Fail(u"HeapErrorCheck Error : メモリタグの MagicID が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています",
                    nullptr);
      }
      if (!InsidePageBlock(tag)) {
        return Fail(u"HeapErrorCheck Error : メモリタグが確保したヒープメモリの範囲にありません  Heap->UseSeparateInfo = FALSE", tag);
      }
      if (!GuardsIntact(tag)) {
        return Fail(u"HeapErrorCheck Error : デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます", tag);
      }
      if ((reinterpret_cast<std::uintptr_t>(tag) & 15) != 0) {
        return Fail(u"HeapErrorCheck Error : メモリタグのアラインが不正です  Heap->UseSeparateInfo = FALSE", tag);
      }
      total += static_cast<long long>(tag->Size);
    }
    // Carving and releasing only move bytes between the two totals, so their sum has to equal the
    // sizes of all blocks, free and used.
    const long long useAndFree = static_cast<long long>(heap_->TotalUseSize + heap_->TotalFreeSize);
    if (total != useAndFree) {
      WriteLogFormat(u"HeapErrorCheck Error : 総メモリサイズが一致しません  TotalSize:%lld   ( Heap->TotalUseSize + Heap->TotalFreeSize ):%lld",
                     total, useAndFree);
      return -1;
    }
    // A second sum taken from the page blocks instead of the tags: the blocks have to fill each
    // area without a gap or an overlap.
    long long pages = 0;
    for (const HeapMemInfo* info = heap_->FirstHeapMem; info != nullptr; info = info->Next) {
      pages += static_cast<long long>(info->BlockAreaSize);
    }
    if (total != pages) {
      WriteLogFormat(u"HeapErrorCheck Error : 総メモリサイズが一致しません  TotalSize:%lld   TotalSize2:%lld", total, pages);
      return -1;
    }
    // Neighbours are compared in a second pass, when each tag reached through Next has already
    // passed the magic and range tests.
    for (const MemTag* tag = heap_->FirstTag; tag != nullptr; tag = tag->Next) {
      // The flag says that the neighbour adjoins in the same page block. Without it Prev may be a
      // tag of another page block, and the addresses need not meet.
      if ((MemTagFlags(tag) & MemTagFlagPrev) && (tag->Prev == nullptr || Bytes(tag->Prev) + tag->Prev->Size != Bytes(tag))) {
        WriteLogFormat(u"HeapErrorCheck Error : メモリタグの連結情報が不正です  ( MemTag->Prev + MemTag->Prev->Size ):0x%ll016x  MemTag:0x%ll016x",
                       tag->Prev == nullptr ? 0ull : Address(Bytes(tag->Prev) + tag->Prev->Size), Address(tag));
        DumpMemTag(const_cast<MemTag*>(tag), 1);
        return -1;
      }
      if ((MemTagFlags(tag) & MemTagFlagNext) && (tag->Next == nullptr || Bytes(tag) + tag->Size != Bytes(tag->Next))) {
        WriteLogFormat(u"HeapErrorCheck Error : メモリタグの連結情報が不正です  MemTag->Next:0x%ll016x  ( MemTag + MemTag->Size ):0x%ll016x",
                       Address(tag->Next), Address(Bytes(tag) + tag->Size));
        DumpMemTag(const_cast<MemTag*>(tag), 1);
        return -1;
      }
      // ReleaseBlock merges a freed block with free neighbours on both sides, so two adjoining
      // free blocks mean that a merge was missed or a flag is damaged.
      if (!InUse(tag) && (MemTagFlags(tag) & MemTagFlagPrev) && !InUse(tag->Prev)) {
        return Fail(u"HeapErrorCheck Error : 空きメモリタグが下位メモリアドレス方向に連続しています", tag);
      }
      if (!InUse(tag) && (MemTagFlags(tag) & MemTagFlagNext) && !InUse(tag->Next)) {
        return Fail(u"HeapErrorCheck Error : 空きメモリタグが上位メモリアドレス方向に連続しています", tag);
      }
    }
    int useCount = 0;
    long long useSize = 0;
    // Blocks parked in a thread's cache keep their in-use flag and stay on this list, so they are
    // counted here and in UseTagNum alike.
    for (const MemTag* tag = heap_->UseFirstTag; tag != nullptr; tag = tag->ListNext) {
      if (!InUse(tag)) return Fail(u"HeapErrorCheck Error : 使用メモリタグのリストの中に空きメモリタグがありました", tag);
      ++useCount;
      useSize += static_cast<long long>(tag->Size);
      // With UseTagNum 5 the walk stops at a count of 7, which the comparison below then reports
      // as a mismatch.
      if (useCount > heap_->UseTagNum + 1) break;  // a looping list ends the walk
    }
    if (useCount != heap_->UseTagNum) {
      WriteLogFormat(u"HeapErrorCheck Error : 使用メモリタグの数が一致しません  UseNum:%d  Heap->UseTagNum:%d", useCount, heap_->UseTagNum);
      return -1;
    }
    if (useSize != static_cast<long long>(heap_->TotalUseSize)) {
      WriteLogFormat(u"HeapErrorCheck Error : 使用メモリのサイズが一致しません  TotalUseSize:%lld  Heap->TotalUseSize:%lld", useSize,
                     static_cast<long long>(heap_->TotalUseSize));
      return -1;
    }
    int freeCount = 0;
    long long freeSize = 0;
    for (int i = 0; i < 32; ++i) {
      for (int j = 0; j < 32; ++j) {
        const MemTag* head = heap_->FreeLists[i][j];
        // AllocLocked takes the head of a list by its bit alone and reads it at once, so a set bit
        // over an empty list would make it follow null.
        if ((heap_->SecondLevelBitmap[i] & (1u << j)) && head == nullptr) {
          WriteLogText(u"HeapErrorCheck Error : TLSFエラー　　カテゴリ２テーブルエラー\n");
          return -1;
        }
        for (const MemTag* tag = head; tag != nullptr; tag = tag->ListNext) {
          // A damaged list may hold a block of any size, even one too small for a class.
          const int msb = tag->Size == 0 ? 0 : 63 - __builtin_clzll(static_cast<unsigned long long>(tag->Size));
          // The same sums as SizeClass: a size of 176 is 128 + 48, so msb is 7, rest is 48 and sli
          // is 48 >> 2 = 12; the block belongs in list [7][12].
          const std::size_t rest = tag->Size & ~(std::size_t{1} << msb);
          const int sli = static_cast<int>(msb >= 5 ? rest >> (msb - 5) : rest << (5 - msb));
          if (msb != i || sli != j) {
            WriteLogFormat(u"HeapErrorCheck Error : TLSFエラー　　空きメモリタグサイズエラー  MSB:%d  i:%d  SLI:%d  j:%d", msb, i, sli, j);
            return -1;
          }
          // RemoveFree finds the list through these stored numbers, not through Size, so wrong
          // ones would change the head and bits of another class.
          if (tag->FLI != msb || tag->SLI != sli) {
            WriteLogFormat(u"HeapErrorCheck Error : TLSFエラー　　空きメモリタグカテゴリ情報エラー  MemTag->FLI:%d  MSB:%d  MemTag->SLI:%d  SLI:%d",
                           tag->FLI, msb, tag->SLI, sli);
            return -1;
          }
          if (InUse(tag)) return Fail(u"HeapErrorCheck Error : TLSFエラー　　空きメモリタグリストに使用メモリタグが含まれていました", tag);
          ++freeCount;
          freeSize += static_cast<long long>(tag->Size);
        }
      }
      // AllocLocked looks for the lowest set bit of the second level once the first-level bit is
      // set, and __builtin_ctz has no defined result for 0.
      if ((heap_->FirstLevelBitmap & (1u << i)) && heap_->SecondLevelBitmap[i] == 0) {
        WriteLogText(u"HeapErrorCheck Error : TLSFエラー　　カテゴリ１テーブルエラー\n");
        return -1;
      }
    }
    if (freeCount != heap_->FreeTagNum) {
      WriteLogFormat(u"HeapErrorCheck Error : 空きメモリタグの数が一致しません  FreeNum:%d  Heap->FreeTagNum:%d", freeCount, heap_->FreeTagNum);
      return -1;
    }
    if (freeSize != static_cast<long long>(heap_->TotalFreeSize)) {
      WriteLogFormat(u"HeapErrorCheck Error : 空きメモリのサイズが一致しません  TotalFreeSize:%lld  Heap->TotalFreeSize:%lld", freeSize,
                     static_cast<long long>(heap_->TotalFreeSize));
      return -1;
    }
    for (const MemTag* tag = heap_->UseFirstTag; tag != nullptr; tag = tag->ListNext) {
      if ((reinterpret_cast<std::uintptr_t>(tag->UserAddress) % heap_->Aligned) != 0) {
        WriteLogFormat(u"HeapErrorCheck Error : ユーザーメモリのアラインが指定されたアラインと異なります  MemTag->UserAddress:0x%ll016x  Heap->Aligned:0x%08x",
                       Address(tag->UserAddress), heap_->Aligned);
        DumpMemTag(const_cast<MemTag*>(tag), 1);
        return -1;
      }
      std::uint32_t distance;
      // CarveAllocation stores the distance from the tag to the user data in the four bytes before
      // that data; going back by it has to end exactly at the tag.
      std::memcpy(&distance, tag->UserAddress - 4, 4);
      if (tag->UserAddress - distance != Bytes(tag)) {
        return Fail(u"HeapErrorCheck Error : ユーザーメモリが確保したヒープメモリの範囲にありません  Heap->UseSeparateInfo = FALSE", tag);
      }
    }
    return 0;
  }

 private:
  Heap* heap_;
};

}  // namespace

// A heap that was not started, or was ended (TerminateHeap zeroes it), passes with 0 before its
// lock is touched, as that lock exists only between the two calls. The lock is then held for the
// whole walk, so the lists and totals belong to one moment.
int HeapErrorCheck(Heap* heap) {
  if (!heap->InitializeFlag) return 0;
  HeapLock lock(heap, false);
  return Checker(heap).Run();
}

}  // namespace ZeDod
