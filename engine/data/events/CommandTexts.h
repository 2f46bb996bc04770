// The texts of a command line. A script holds thousands of them, most too long for a string's
// own inline room, so the readers copy them into shared blocks (one allocation for the texts
// of many lines) instead of one list and one string allocation each. Texts are never changed
// in place: a list is replaced whole, and a copy gets storage of its own.
#pragma once

#include <bit>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <new>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

// One text: its bytes stay where they are while its list lives (moving the list included).
// It reads like a std::string_view and turns into a std::string wherever one is wanted.
class CommandText : public std::string_view {
 public:
  explicit CommandText(std::string_view text) : std::string_view(text) {}

  operator std::string() const { return std::string(data(), size()); }
  std::string_view view() const { return *this; }

  friend std::ostream& operator<<(std::ostream& out, const CommandText& text) { return out << text.view(); }
  friend void PrintTo(const CommandText& text, std::ostream* out) { *out << '"' << text.view() << '"'; }
};

// Walks a list's texts, giving each as a view by value: a loop that takes each text as a
// const std::string& then makes its string from a value, as a conversion plainly does.
class CommandTextIterator {
 public:
  using iterator_category = std::random_access_iterator_tag;
  using value_type = CommandText;
  using difference_type = std::ptrdiff_t;
  using pointer = const CommandText*;
  using reference = CommandText;

  CommandTextIterator() = default;
  explicit CommandTextIterator(const CommandText* at) : at_(at) {}

  CommandText operator*() const { return *at_; }
  const CommandText* operator->() const { return at_; }
  CommandText operator[](difference_type n) const { return at_[n]; }
  CommandTextIterator& operator++() {
    ++at_;
    return *this;
  }
  CommandTextIterator operator++(int) { return CommandTextIterator(at_++); }
  CommandTextIterator& operator--() {
    --at_;
    return *this;
  }
  CommandTextIterator operator--(int) { return CommandTextIterator(at_--); }
  CommandTextIterator& operator+=(difference_type n) {
    at_ += n;
    return *this;
  }
  CommandTextIterator& operator-=(difference_type n) {
    at_ -= n;
    return *this;
  }
  friend CommandTextIterator operator+(CommandTextIterator it, difference_type n) { return it += n; }
  friend CommandTextIterator operator+(difference_type n, CommandTextIterator it) { return it += n; }
  friend CommandTextIterator operator-(CommandTextIterator it, difference_type n) { return it -= n; }
  friend difference_type operator-(CommandTextIterator a, CommandTextIterator b) { return a.at_ - b.at_; }
  friend bool operator==(CommandTextIterator a, CommandTextIterator b) { return a.at_ == b.at_; }
  friend auto operator<=>(CommandTextIterator a, CommandTextIterator b) { return a.at_ <=> b.at_; }

 private:
  const CommandText* at_ = nullptr;
};

// Storage of texts: freed when the last list in it (and the arena carving it) lets go. Lists
// and their blocks belong to one thread at a time, as the script data they are part of does.
struct CommandTextBlock {
  // One for each holder (the arena while it carves) plus one for each byte of room handed out
  // or still to be, or one for a list's own block: the arena counts a whole block in at once
  // and the uncarved rest out when it lets go, and a list counts its room out, so giving a
  // list touches nothing in the block.
  std::size_t users = 0;
  char* Bytes() { return reinterpret_cast<char*>(this + 1); }
};

class CommandTexts;

// Lays count texts out at room (aligned for the items): the items, then their bytes.
inline const CommandText* LayOutCommandTexts(char* room, const std::string_view* texts, std::size_t count) {
  auto* const items = reinterpret_cast<CommandText*>(room);
  char* bytes = room + count * sizeof(CommandText);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t n = texts[i].size();
    if (n > 0) std::memcpy(bytes, texts[i].data(), n);
    new (items + i) CommandText(std::string_view(bytes, n));
    bytes += n;
  }
  return items;
}

// Hands out room for the texts of one line at a time from blocks of about the size asked for;
// a line that does not fit what is left starts a new block.
class CommandTextArena {
 public:
  explicit CommandTextArena(std::size_t firstBlockBytes) : nextBlockBytes_(firstBlockBytes) {}
  ~CommandTextArena();
  CommandTextArena(const CommandTextArena&) = delete;
  CommandTextArena& operator=(const CommandTextArena&) = delete;

  // The size of the block made when the current one runs out.
  void SetNextBlockBytes(std::size_t bytes) { nextBlockBytes_ = bytes; }

  // Copies count texts into a block and gives them to list; its old texts are dropped.
  void Give(CommandTexts& list, const std::string_view* texts, std::size_t count);
  // The same for a list that holds no texts yet (a record being read): inline while the
  // block has room, as a script's reader asks it for every line with texts.
  inline void GiveFresh(CommandTexts& list, const std::string_view* texts, std::size_t count);
  // The same for texts as a file stores them (stored holds the stored bytes of each): each
  // text is taken up to its first zero byte, looked for while it is copied.
  inline void GiveStored(CommandTexts& list, const std::string_view* stored, std::size_t count);

 private:
  // GiveStored through Give (a new block, a list that holds texts).
  void GiveTrimmed(CommandTexts& list, const std::string_view* stored, std::size_t count);
  // The aligned start of room in the current block for count records and texts of these sizes
  // (their most), in start, and its bytes, in room; false when they go through Give instead:
  // no texts, a list that holds texts already, no block yet, or too little room left in it.
  inline bool FindSharedRoom(const CommandTexts& list, const std::string_view* texts, std::size_t count,
                             std::size_t& start, std::size_t& room) const;

  CommandTextBlock* block_ = nullptr;
  std::size_t used_ = 0;
  std::size_t capacity_ = 0;
  std::size_t nextBlockBytes_;
};

class CommandTexts {
 public:
  using value_type = CommandText;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = const CommandText&;
  using const_reference = const CommandText&;
  using pointer = const CommandText*;
  using const_pointer = const CommandText*;
  using iterator = CommandTextIterator;
  using const_iterator = CommandTextIterator;

  CommandTexts() = default;
  CommandTexts(std::initializer_list<std::string_view> texts) { Assign(texts.begin(), texts.size()); }
  CommandTexts(const std::vector<std::string>& texts) { AssignStrings(texts); }
  CommandTexts(const CommandTexts& other) { Assign(other.items_, other.size_); }
  CommandTexts(CommandTexts&& other) noexcept
      : items_(other.items_), size_(other.size_), room_(other.room_), block_(other.block_) {
    other.Forget();
  }
  ~CommandTexts() {
    if (block_) Free();
  }

  CommandTexts& operator=(const CommandTexts& other) {
    if (this != &other) Assign(other.items_, other.size_);
    return *this;
  }
  CommandTexts& operator=(CommandTexts&& other) noexcept {
    if (this != &other) {
      Free();
      items_ = other.items_;
      size_ = other.size_;
      room_ = other.room_;
      block_ = other.block_;
      other.Forget();
    }
    return *this;
  }
  CommandTexts& operator=(std::initializer_list<std::string_view> texts) {
    Assign(texts.begin(), texts.size());
    return *this;
  }
  CommandTexts& operator=(const std::vector<std::string>& texts) {
    AssignStrings(texts);
    return *this;
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const CommandText& operator[](std::size_t i) const { return items_[i]; }
  const CommandText& front() const { return items_[0]; }
  const CommandText& back() const { return items_[size_ - 1]; }
  const_iterator begin() const { return const_iterator(items_); }
  const_iterator end() const { return const_iterator(items_ + size_); }
  const_iterator cbegin() const { return begin(); }
  const_iterator cend() const { return end(); }

  void clear() {
    if (block_) Free();
    Forget();
  }

  // Storage of its own (one allocation) holding copies of the texts, which may lie in this
  // list's present storage.
  void Assign(const std::string_view* texts, std::size_t count);

  std::vector<std::string> ToVector() const { return std::vector<std::string>(begin(), end()); }

  friend bool operator==(const CommandTexts& a, const CommandTexts& b) {
    return Same(a, b.items_, b.size_);
  }
  friend bool operator==(const CommandTexts& a, const std::vector<std::string>& b);
  friend bool operator==(const std::vector<std::string>& a, const CommandTexts& b) { return b == a; }

 private:
  friend class CommandTextArena;

  template <typename Text>
  static bool Same(const CommandTexts& a, const Text* texts, std::size_t count) {
    if (a.size_ != count) return false;
    for (std::size_t i = 0; i < count; ++i) {
      if (a.items_[i].view() != std::string_view(texts[i])) return false;
    }
    return true;
  }
  void AssignStrings(const std::vector<std::string>& texts);
  void Free();
  void Forget() {
    items_ = nullptr;
    size_ = 0;
    room_ = 0;
    block_ = nullptr;
  }

  const CommandText* items_ = nullptr;
  std::uint32_t size_ = 0;
  std::uint32_t room_ = 0;  // bytes of a shared block counted for it; 0: a block of its own
  CommandTextBlock* block_ = nullptr;  // null only for an empty list
};

inline bool CommandTextArena::FindSharedRoom(const CommandTexts& list, const std::string_view* texts,
                                             std::size_t count, std::size_t& start, std::size_t& room) const {
  constexpr std::size_t kAlign = alignof(CommandText);
  room = count * sizeof(CommandText);
  for (std::size_t i = 0; i < count; ++i) room += texts[i].size();
  start = (used_ + kAlign - 1) / kAlign * kAlign;
  return count != 0 && !list.block_ && block_ && start <= capacity_ && room <= capacity_ - start;
}

inline void CommandTextArena::GiveFresh(CommandTexts& list, const std::string_view* texts, std::size_t count) {
  std::size_t start = 0, room = 0;
  if (!FindSharedRoom(list, texts, count, start, room)) {
    Give(list, texts, count);
    return;
  }
  list.items_ = LayOutCommandTexts(block_->Bytes() + start, texts, count);
  list.size_ = static_cast<std::uint32_t>(count);
  list.room_ = static_cast<std::uint32_t>(start + room - used_);
  list.block_ = block_;
  used_ = start + room;
}

// Copies the text at from up to its first zero byte, n bytes at most, to to; gives the bytes
// copied. Sixteen bytes are looked at and moved at a time as two words (the first zero found
// by the bits of a word, lowest first); a text of eight bytes or more ends with the words of
// its last bytes, which overlap bytes already found non-zero and copied (the same values again).
inline std::size_t CopyUpToZero(char* to, const char* from, std::size_t n) {
  static_assert(std::endian::native == std::endian::little,
                "the lowest byte of a word comes first");
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighs = 0x8080808080808080u;
  auto zerosOf = [](std::uint64_t word) { return (word - kOnes) & ~word & kHighs; };
  auto firstZero = [](std::uint64_t zeros) {
    return static_cast<std::size_t>(std::countr_zero(zeros)) / 8;
  };
  if (n < 8) {
    for (std::size_t i = 0; i < n; ++i) {
      if (from[i] == 0) return i;
      to[i] = from[i];
    }
    return n;
  }
  std::uint64_t low;
  std::uint64_t high;
  std::size_t i = 0;
  for (; i + 16 < n; i += 16) {
    std::memcpy(&low, from + i, 8);
    std::memcpy(&high, from + i + 8, 8);
    std::memcpy(to + i, &low, 8);
    std::memcpy(to + i + 8, &high, 8);
    const std::uint64_t lowZeros = zerosOf(low);
    const std::uint64_t highZeros = zerosOf(high);
    if ((lowZeros | highZeros) != 0)
      return i + (lowZeros != 0 ? firstZero(lowZeros) : 8 + firstZero(highZeros));
  }
  if (i + 8 < n) {
    std::memcpy(&low, from + i, 8);
    std::memcpy(to + i, &low, 8);
    const std::uint64_t zeros = zerosOf(low);
    if (zeros != 0) return i + firstZero(zeros);
  }
  std::memcpy(&high, from + n - 8, 8);
  std::memcpy(to + n - 8, &high, 8);
  const std::uint64_t zeros = zerosOf(high);
  return zeros != 0 ? n - 8 + firstZero(zeros) : n;
}

inline void CommandTextArena::GiveStored(CommandTexts& list, const std::string_view* stored,
                                         std::size_t count) {
  std::size_t start = 0, room = 0;
  if (!FindSharedRoom(list, stored, count, start, room)) {
    GiveTrimmed(list, stored, count);
    return;
  }
  char* const room0 = block_->Bytes() + start;
  auto* const items = reinterpret_cast<CommandText*>(room0);
  char* bytes = room0 + count * sizeof(CommandText);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t n = CopyUpToZero(bytes, stored[i].data(), stored[i].size());
    new (items + i) CommandText(std::string_view(bytes, n));
    bytes += n;
  }
  const std::size_t end = static_cast<std::size_t>(bytes - block_->Bytes());
  list.items_ = items;
  list.size_ = static_cast<std::uint32_t>(count);
  list.room_ = static_cast<std::uint32_t>(end - used_);
  list.block_ = block_;
  used_ = end;
}
