// The blocks member streams decode into: the largest ones given back are kept for the next
// member that fits them, so reading a large member again costs no new mapping of pages.
#include <cstdint>
#include <mutex>
#include <utility>

#include "ZeDodSource/ZdArchive/ArchiveInternal.h"

namespace ZeDod {

namespace {

// Smaller blocks come cheaply from the heap and are not kept. Larger ones than the largest
// archive the engine preloads are rare and not kept either, so at most two such blocks
// (a member's buffer and its stored-range or LZ-stage buffer) stay in memory.
constexpr std::uint64_t kKeptMinimum = std::uint64_t(1) << 20;
constexpr std::uint64_t kKeptMaximum = std::uint64_t(128) << 20;
constexpr int kKeptCount = 2;

// Each block starts with its capacity; the buffer follows on a 16-byte boundary.
struct BlockHead {
  std::uint64_t capacity;
  std::uint64_t unused;
};

std::uint64_t CapacityOf(std::uint8_t* buffer) { return reinterpret_cast<BlockHead*>(buffer)[-1].capacity; }
void FreeBlock(std::uint8_t* buffer) { ArchiveFree(reinterpret_cast<BlockHead*>(buffer) - 1); }

struct KeptBlocks {
  std::mutex lock;  // streams are opened on the loader threads too
  std::uint8_t* blocks[kKeptCount] = {};
};

KeptBlocks& Kept() {
  static KeptBlocks kept;
  return kept;
}

}  // namespace

std::uint8_t* TakeMemberBuffer(std::uint64_t size) {
  if (size == 0) size = 1;
  if (size >= kKeptMinimum && size <= kKeptMaximum) {
    KeptBlocks& k = Kept();
    std::lock_guard guard(k.lock);
    // The smallest kept block that holds the member, but not one more than twice its size:
    // that block is worth more to a larger member later.
    int best = -1;
    for (int i = 0; i < kKeptCount; ++i) {
      std::uint8_t* block = k.blocks[i];
      if (block == nullptr || CapacityOf(block) < size || CapacityOf(block) / 2 > size) continue;
      if (best < 0 || CapacityOf(block) < CapacityOf(k.blocks[best])) best = i;
    }
    if (best >= 0) {
      std::uint8_t* block = k.blocks[best];
      k.blocks[best] = nullptr;
      return block;
    }
  }
  if (size > SIZE_MAX - sizeof(BlockHead)) return nullptr;
  auto* head = static_cast<BlockHead*>(ArchiveAlloc(static_cast<std::size_t>(size) + sizeof(BlockHead)));
  if (head == nullptr) return nullptr;
  head->capacity = size;
  return reinterpret_cast<std::uint8_t*>(head + 1);
}

void GiveBackMemberBuffer(std::uint8_t* buffer) {
  if (buffer == nullptr) return;
  const std::uint64_t capacity = CapacityOf(buffer);
  if (capacity >= kKeptMinimum && capacity <= kKeptMaximum) {
    KeptBlocks& k = Kept();
    std::lock_guard guard(k.lock);
    // An empty place takes it; else it replaces the smallest kept block if it is larger.
    int place = -1;
    for (int i = 0; i < kKeptCount; ++i) {
      if (k.blocks[i] == nullptr) {
        place = i;
        break;
      }
      if (CapacityOf(k.blocks[i]) < capacity && (place < 0 || CapacityOf(k.blocks[i]) < CapacityOf(k.blocks[place]))) {
        place = i;
      }
    }
    if (place >= 0) {
      std::swap(buffer, k.blocks[place]);
      if (buffer == nullptr) return;
    }
  }
  FreeBlock(buffer);
}

void ReleaseKeptMemberBuffers() {
  KeptBlocks& k = Kept();
  std::lock_guard guard(k.lock);
  for (std::uint8_t*& block : k.blocks) {
    if (block != nullptr) FreeBlock(block);
    block = nullptr;
  }
}

}  // namespace ZeDod
