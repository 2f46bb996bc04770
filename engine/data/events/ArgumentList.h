// The number arguments of a command line. A script holds tens of thousands of short lists, so
// the readers carve them from shared blocks (one allocation for many lists) instead of one
// allocation each; a list made or grown by anyone else owns its storage like a vector.
// Moving a list keeps its values where they are (the pre-compiler points into them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

// Storage shared by the lists of one read; freed when the last list in it (and the arena
// carving it) lets go. Lists and their blocks belong to one thread at a time, as the script
// data they are part of does.
struct ArgumentBlock {
  // One for each holder (the arena while it carves, a caller's hold) plus one for each value
  // handed out or still to be: the arena counts a whole block in at once and the uncarved
  // rest out when it lets go, and a list counts its values out, so giving a list touches
  // nothing in the block.
  std::size_t users = 0;
  // Frees a block whose values lie elsewhere (a map's tiles in its expanded body); null for a
  // block allocated with its values right after it.
  void (*release)(ArgumentBlock* block) = nullptr;
  std::int32_t* Values() { return reinterpret_cast<std::int32_t*>(this + 1); }
};

// Drops one holder of a block, freeing it with the last user.
void ReleaseArgumentBlock(ArgumentBlock* block);

class ArgumentList;

// Hands out runs of values from blocks of about the size asked for; a run that does not fit
// what is left starts a new block.
class ArgumentArena {
 public:
  explicit ArgumentArena(std::size_t firstBlockValues) : nextBlockValues_(firstBlockValues) {}
  ~ArgumentArena();
  ArgumentArena(const ArgumentArena&) = delete;
  ArgumentArena& operator=(const ArgumentArena&) = delete;

  // The size of the block made when the current one runs out.
  void SetNextBlockValues(std::size_t values) { nextBlockValues_ = values; }

  // Carves the next lists from count values at values, which a block of the caller's holds;
  // the arena's own block is let go.
  void CarveFrom(ArgumentBlock* block, std::int32_t* values, std::size_t count);

  // Gives list count values (uninitialised) from a block; the list's old values are dropped.
  // Inline while the current block has room: a script asks it for every line.
  inline void Give(ArgumentList& list, std::size_t count);
  // The same for a list that holds no values yet, filled with count values stored as
  // little-endian int32 at from; readable is how many bytes from there may be read. A few
  // values are moved as two fixed 16-byte pieces when the bytes allow (a copy of a size known
  // only at run time costs more to start than these values take): what lands past the list
  // is room the block has not handed out.
  inline void GiveStored(ArgumentList& list, const std::uint8_t* from, std::size_t count,
                         std::size_t readable);

 private:
  // A fresh block with room for at least count values.
  void StartBlock(std::size_t count);

  ArgumentBlock* block_ = nullptr;
  std::int32_t* values_ = nullptr;  // the block's values
  std::size_t used_ = 0;
  std::size_t capacity_ = 0;
  std::size_t nextBlockValues_;
};

class ArgumentList {
 public:
  using value_type = std::int32_t;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = std::int32_t&;
  using const_reference = const std::int32_t&;
  using pointer = std::int32_t*;
  using const_pointer = const std::int32_t*;
  using iterator = std::int32_t*;
  using const_iterator = const std::int32_t*;

  ArgumentList() = default;
  ArgumentList(std::initializer_list<std::int32_t> values) { Assign(values.begin(), values.size()); }
  ArgumentList(const std::vector<std::int32_t>& values) { Assign(values.data(), values.size()); }
  ArgumentList(const ArgumentList& other) { Assign(other.data_, other.size_); }
  ArgumentList(ArgumentList&& other) noexcept
      : data_(other.data_), size_(other.size_), capacity_(other.capacity_), block_(other.block_) {
    other.Forget();
  }
  ~ArgumentList() {
    if (data_) Free();
  }

  ArgumentList& operator=(const ArgumentList& other) {
    if (this != &other) Assign(other.data_, other.size_);
    return *this;
  }
  ArgumentList& operator=(ArgumentList&& other) noexcept {
    if (this != &other) {
      Free();
      data_ = other.data_;
      size_ = other.size_;
      capacity_ = other.capacity_;
      block_ = other.block_;
      other.Forget();
    }
    return *this;
  }
  ArgumentList& operator=(std::initializer_list<std::int32_t> values) {
    Assign(values.begin(), values.size());
    return *this;
  }
  ArgumentList& operator=(const std::vector<std::int32_t>& values) {
    Assign(values.data(), values.size());
    return *this;
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::size_t capacity() const { return capacity_; }
  std::int32_t* data() { return data_; }
  const std::int32_t* data() const { return data_; }
  std::int32_t& operator[](std::size_t i) { return data_[i]; }
  const std::int32_t& operator[](std::size_t i) const { return data_[i]; }
  std::int32_t& front() { return data_[0]; }
  const std::int32_t& front() const { return data_[0]; }
  std::int32_t& back() { return data_[size_ - 1]; }
  const std::int32_t& back() const { return data_[size_ - 1]; }
  iterator begin() { return data_; }
  iterator end() { return data_ + size_; }
  const_iterator begin() const { return data_; }
  const_iterator end() const { return data_ + size_; }
  const_iterator cbegin() const { return data_; }
  const_iterator cend() const { return data_ + size_; }

  void clear() { size_ = 0; }
  void reserve(std::size_t count) {
    if (count > capacity_) Regrow(count);
  }
  void resize(std::size_t count, std::int32_t value = 0);
  void push_back(std::int32_t value) {
    if (size_ == capacity_) Regrow(size_ == 0 ? 4 : 2 * static_cast<std::size_t>(size_));
    data_[size_++] = value;
  }
  void pop_back() { --size_; }
  iterator insert(const_iterator at, std::int32_t value) { return insert(at, &value, &value + 1); }
  iterator insert(const_iterator at, const std::int32_t* first, const std::int32_t* last);
  template <typename It>
  iterator insert(const_iterator at, It first, It last) {
    const std::vector<std::int32_t> values(first, last);
    return insert(at, values.data(), values.data() + values.size());
  }
  iterator erase(const_iterator at) { return erase(at, at + 1); }
  iterator erase(const_iterator first, const_iterator last);
  void assign(std::initializer_list<std::int32_t> values) { Assign(values.begin(), values.size()); }
  void assign(std::size_t count, std::int32_t value) {
    clear();
    reserve(count);
    resize(count, value);
  }
  template <typename It>
  void assign(It first, It last) {
    const std::vector<std::int32_t> values(first, last);
    Assign(values.data(), values.size());
  }

  std::vector<std::int32_t> ToVector() const { return std::vector<std::int32_t>(begin(), end()); }
  operator std::vector<std::int32_t>() const { return ToVector(); }

  friend bool operator==(const ArgumentList& a, const ArgumentList& b) { return Same(a, b.data_, b.size_); }
  friend bool operator==(const ArgumentList& a, const std::vector<std::int32_t>& b) {
    return Same(a, b.data(), b.size());
  }
  friend bool operator==(const std::vector<std::int32_t>& a, const ArgumentList& b) {
    return Same(b, a.data(), a.size());
  }

 private:
  friend class ArgumentArena;

  static bool Same(const ArgumentList& a, const std::int32_t* values, std::size_t count);
  void Assign(const std::int32_t* values, std::size_t count);
  // Storage of its own for at least count values, the present ones kept.
  void Regrow(std::size_t count);
  void Free();
  void Forget() {
    data_ = nullptr;
    size_ = 0;
    capacity_ = 0;
    block_ = nullptr;
  }

  std::int32_t* data_ = nullptr;
  std::uint32_t size_ = 0;
  std::uint32_t capacity_ = 0;
  ArgumentBlock* block_ = nullptr;  // null: data_ is this list's own allocation
};

inline void ArgumentArena::Give(ArgumentList& list, std::size_t count) {
  if (list.data_) {
    list.Free();
    list.Forget();
  }
  if (count == 0) {
    list.size_ = 0;
    return;
  }
  if (count > capacity_ - used_) StartBlock(count);
  list.data_ = values_ + used_;
  list.size_ = static_cast<std::uint32_t>(count);
  list.capacity_ = static_cast<std::uint32_t>(count);
  list.block_ = block_;
  used_ += count;
}

inline void ArgumentArena::GiveStored(ArgumentList& list, const std::uint8_t* from,
                                      std::size_t count, std::size_t readable) {
  constexpr std::size_t kPiece = 8;  // values moved at once
  if (count == 0) {
    list.size_ = 0;
    return;
  }
  const std::size_t room = count > kPiece ? count : kPiece;
  if (room > capacity_ - used_) StartBlock(room);
  std::int32_t* const to = values_ + used_;
  if (count <= kPiece && readable >= kPiece * sizeof(std::int32_t)) {
    std::memcpy(to, from, 16);
    std::memcpy(to + 4, from + 16, 16);
  } else {
    std::memcpy(to, from, count * sizeof(std::int32_t));
  }
  list.data_ = to;
  list.size_ = static_cast<std::uint32_t>(count);
  list.capacity_ = static_cast<std::uint32_t>(count);
  list.block_ = block_;
  used_ += count;
}
