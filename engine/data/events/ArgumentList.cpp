/*
 * Keeps the storage behind argument lists, either carved from a counted block or allocated by a
 * list for itself. An arena counts a whole block in when it starts carving and counts the unused
 * rest out when it lets go; each carved list counts out its own share in Free. The block goes with
 * its last user, whether that is a list, the arena or another holder. A carved list that outgrows
 * its share moves to its own allocation and leaves the block.
 */
#include "engine/data/events/ArgumentList.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

void LetGo(ArgumentBlock* block, std::size_t users) {
  block->users -= users;
  if (block->users != 0) return;
  if (block->release) {
    block->release(block);
  } else {
    ::operator delete(block);
  }
}

std::int32_t* NewValues(std::size_t count) {
  return static_cast<std::int32_t*>(::operator new(count * sizeof(std::int32_t)));
}

}  // namespace

void ReleaseArgumentBlock(ArgumentBlock* block) { LetGo(block, 1); }

ArgumentArena::~ArgumentArena() {
  // With 100 values and 30 carved, users starts at 101; the arena drops 71 and the lists still
  // hold 30.
  if (block_) LetGo(block_, 1 + capacity_ - used_);
}

void ArgumentArena::CarveFrom(ArgumentBlock* block, std::int32_t* values, std::size_t count) {
  if (block_) LetGo(block_, 1 + capacity_ - used_);
  block_ = block;
  // Added to the count, not assigned, because the caller's own hold is already in it and stays the
  // caller's to release.
  block_->users += 1 + count;
  values_ = values;
  used_ = 0;
  capacity_ = count;
}

void ArgumentArena::StartBlock(std::size_t count) {
  if (block_) LetGo(block_, 1 + capacity_ - used_);
  const std::size_t values = std::max(count, nextBlockValues_);
  void* memory = ::operator new(sizeof(ArgumentBlock) + values * sizeof(std::int32_t));
  block_ = new (memory) ArgumentBlock();
  block_->users = 1 + values;  // the arena itself, while it carves, and every value
  values_ = block_->Values();
  used_ = 0;
  capacity_ = values;
}

void ArgumentList::resize(std::size_t count, std::int32_t value) {
  if (count > capacity_) Regrow(std::max(count, 2 * static_cast<std::size_t>(capacity_)));
  // Shrinking skips the fill and keeps capacity_, which Free needs unchanged.
  if (count > size_) std::fill(data_ + size_, data_ + count, value);
  size_ = static_cast<std::uint32_t>(count);
}

ArgumentList::iterator ArgumentList::insert(const_iterator at, const std::int32_t* first,
                                            const std::int32_t* last) {
  // Taken as an index because Regrow may move the storage and leave the iterator dangling.
  const std::size_t index = static_cast<std::size_t>(at - data_);
  const std::size_t count = static_cast<std::size_t>(last - first);
  if (count == 0) return data_ + index;
  // The values may lie in this list: take them before any move.
  const std::vector<std::int32_t> values(first, last);
  if (size_ + count > capacity_) Regrow(std::max<std::size_t>(size_ + count, 2 * static_cast<std::size_t>(capacity_)));
  std::memmove(data_ + index + count, data_ + index, (size_ - index) * sizeof(std::int32_t));
  std::memcpy(data_ + index, values.data(), count * sizeof(std::int32_t));
  size_ += static_cast<std::uint32_t>(count);
  return data_ + index;
}

ArgumentList::iterator ArgumentList::erase(const_iterator first, const_iterator last) {
  const std::size_t index = static_cast<std::size_t>(first - data_);
  const std::size_t count = static_cast<std::size_t>(last - first);
  std::memmove(data_ + index, data_ + index + count, (size_ - index - count) * sizeof(std::int32_t));
  size_ -= static_cast<std::uint32_t>(count);
  return data_ + index;
}

bool ArgumentList::Same(const ArgumentList& a, const std::int32_t* values, std::size_t count) {
  // The count test keeps null data of empty lists away from memcmp.
  return a.size_ == count && (count == 0 || std::memcmp(a.data_, values, count * sizeof(std::int32_t)) == 0);
}

void ArgumentList::Assign(const std::int32_t* values, std::size_t count) {
  if (count > capacity_) {
    // A fresh allocation first: the values may lie in the storage let go.
    std::int32_t* fresh = NewValues(count);
    if (count > 0) std::memcpy(fresh, values, count * sizeof(std::int32_t));
    Free();
    data_ = fresh;
    capacity_ = static_cast<std::uint32_t>(count);
    block_ = nullptr;
  } else if (count > 0) {
    // The source may overlap this list's own storage, so memcpy would not do.
    std::memmove(data_, values, count * sizeof(std::int32_t));
  }
  size_ = static_cast<std::uint32_t>(count);
}

void ArgumentList::Regrow(std::size_t count) {
  std::int32_t* fresh = NewValues(count);
  if (size_ > 0) std::memcpy(fresh, data_, size_ * sizeof(std::int32_t));
  const std::uint32_t keep = size_;
  Free();
  data_ = fresh;
  size_ = keep;
  capacity_ = static_cast<std::uint32_t>(count);
  block_ = nullptr;
}

// Leaves the members stale: callers that go on using the list must overwrite or Forget them.
void ArgumentList::Free() {
  if (block_) {
    // Counts out capacity_, not size_: a list carved with 10 values and cut to 3 still owes the
    // block 10.
    LetGo(block_, capacity_);
  } else if (data_) {
    ::operator delete(data_);
  }
}
