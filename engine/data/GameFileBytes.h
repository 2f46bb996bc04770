// The one way the engine reads a game file's bytes (a loose file or an archive member): the
// read asks the memory budget of its kind for the bytes it will allocate - a loose file's size
// on disk, a member's declared size - before it allocates anything, and a refusal leaves
// nothing read and the refusal in the budget for the kind's report. Pictures use the budget for
// graphs, sounds the one for sounds, texts, CSV and Base64 reads the one for texts, and the data
// files the fixed cap of DataFileBudget. A loose file a decoder reads in place is mapped instead:
// only the pages the decoder touches are ever read, so bytes behind the image or sound cost
// nothing and nothing is asked of the budget.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fileio/MappedFile.h"

class MemoryBudget;

// A game file's bytes, read: held on the heap or a read-only mapping of the loose file.
class GameFileBytes {
 public:
  GameFileBytes() = default;
  GameFileBytes(GameFileBytes&&) noexcept = default;
  GameFileBytes& operator=(GameFileBytes&&) noexcept = default;

  const std::uint8_t* data() const { return size_ > 0 ? data_ : nullptr; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::string_view View() const { return {reinterpret_cast<const char*>(data()), size_}; }
  bool Mapped() const { return mapping_.size() > 0; }

  // Lets go of the bytes (their memory, or the mapping) now.
  void Clear();
  // The bytes held on the heap.
  void Assign(std::vector<std::uint8_t> bytes);
  // The first `size` bytes of a mapped file.
  void Assign(ZdMappedFile mapping, std::size_t size);
  // The bytes as a vector of their own (a mapping is copied), leaving this empty.
  std::vector<std::uint8_t> Take();

 private:
  std::vector<std::uint8_t> heap_;
  ZdMappedFile mapping_;
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

enum class GameFileRead {
  kRead,     // the bytes are there
  kMissing,  // the file cannot be opened or read
  kRefused,  // its bytes would pass the budget: nothing was read, the refusal is the budget's
};

struct GameFileReadOptions {
  // Bytes read at most from the start (the rest is neither read nor asked for).
  std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  // A loose file may be mapped instead of read (the caller only reads the bytes in place).
  bool mapLoose = false;
};

// Reads `path` through the data services' reader (the library's file layer in the player,
// ReadGameFileThroughLibrary) within `budget`. Without a reader of its own (the plain services,
// a test's files in memory) the data services' whole-file load gives the bytes.
GameFileRead ReadGameFileWithin(const std::string& path, MemoryBudget& budget, GameFileBytes& out,
                                const GameFileReadOptions& options = {});
