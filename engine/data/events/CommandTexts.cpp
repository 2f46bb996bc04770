/*
 * Gives command texts their storage and frees it by counting shares in each block. An arena carves
 * one block for many lists, while Assign makes a block for a single list. A shared block's count
 * starts at its capacity plus one; the lists return the bytes they were given and the arena
 * returns the rest, so whoever lets go last frees it.
 */
#include "engine/data/events/CommandTexts.h"

#include <algorithm>
#include <cstring>
#include <new>

// A list's texts are walked as views: the two must be laid out alike.
static_assert(sizeof(CommandText) == sizeof(std::string_view));

namespace {

constexpr std::size_t kItemAlign = alignof(CommandText);

std::size_t AlignUp(std::size_t n) { return (n + kItemAlign - 1) / kItemAlign * kItemAlign; }

void LetGo(CommandTextBlock* block, std::size_t users) {
  block->users -= users;
  if (block->users == 0) ::operator delete(block);
}

CommandTextBlock* NewBlock(std::size_t bytes) {
  void* memory = ::operator new(sizeof(CommandTextBlock) + bytes);
  return new (memory) CommandTextBlock();
}

std::size_t RoomFor(const std::string_view* texts, std::size_t count) {
  std::size_t bytes = count * sizeof(CommandText);
  for (std::size_t i = 0; i < count; ++i) bytes += texts[i].size();
  return bytes;
}

}  // namespace

CommandTextArena::~CommandTextArena() {
  // Example: of 1024 bytes with 160 handed out, the arena returns 1 + 864 and the lists 160
  // between them, together the 1025 the count began with.
  if (block_) LetGo(block_, 1 + capacity_ - used_);
}

void CommandTextArena::Give(CommandTexts& list, const std::string_view* texts, std::size_t count) {
  // The texts may lie in the list's own storage: they are copied before it is let go.
  CommandTexts fresh;
  if (count > 0) {
    const std::size_t room = RoomFor(texts, count);
    std::size_t start = AlignUp(used_);
    if (!block_ || start > capacity_ || room > capacity_ - start) {
      if (block_) LetGo(block_, 1 + capacity_ - used_);
      capacity_ = AlignUp(std::max(room, nextBlockBytes_));
      block_ = NewBlock(capacity_);
      block_->users = 1 + capacity_;  // the arena itself, while it carves, and every byte
      used_ = 0;
      start = 0;
    }
    fresh.items_ = LayOutCommandTexts(block_->Bytes() + start, texts, count);
    fresh.size_ = static_cast<std::uint32_t>(count);
    // The gap skipped for alignment counts as the list's room too; without it the shares would
    // fall short of the count and the block would never be freed.
    fresh.room_ = static_cast<std::uint32_t>(start + room - used_);
    fresh.block_ = block_;
    used_ = start + room;
  }
  list = std::move(fresh);
}

void CommandTextArena::GiveTrimmed(CommandTexts& list, const std::string_view* stored,
                                   std::size_t count) {
  std::vector<std::string_view> trimmed(stored, stored + count);
  for (std::string_view& text : trimmed) {
    const void* zero = std::memchr(text.data(), 0, text.size());
    if (zero)
      text = text.substr(0, static_cast<std::size_t>(static_cast<const char*>(zero) - text.data()));
  }
  Give(list, trimmed.data(), count);
}

void CommandTexts::Assign(const std::string_view* texts, std::size_t count) {
  CommandTexts fresh;
  if (count > 0) {
    fresh.block_ = NewBlock(RoomFor(texts, count));
    // room_ stays 0, which tells Free to return this single share; a list in an arena block holds
    // at least one item, so its room_ is above 0.
    fresh.block_->users = 1;
    fresh.items_ = LayOutCommandTexts(fresh.block_->Bytes(), texts, count);
    fresh.size_ = static_cast<std::uint32_t>(count);
  }
  *this = std::move(fresh);
}

void CommandTexts::AssignStrings(const std::vector<std::string>& texts) {
  const std::vector<std::string_view> views(texts.begin(), texts.end());
  Assign(views.data(), views.size());
}

void CommandTexts::Free() {
  // Move assignment calls this on empty lists too, hence the null test.
  if (block_) LetGo(block_, room_ != 0 ? room_ : 1);
}

bool operator==(const CommandTexts& a, const std::vector<std::string>& b) {
  return CommandTexts::Same(a, b.data(), b.size());
}
