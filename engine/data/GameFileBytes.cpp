/*
 * Holds a file's bytes behind one pointer and size, whether they sit on the heap or in a mapping,
 * and fills them within a memory budget. Both Assign forms clear first, so one source is held at a
 * time. Reading prefers the services' own reader and otherwise loads the whole file.
 */
#include "engine/data/GameFileBytes.h"

#include <algorithm>
#include <utility>

#include "engine/data/DataServices.h"
#include "engine/data/MemoryBudget.h"

void GameFileBytes::Clear() {
  // swap, not clear: a cleared vector keeps its memory.
  std::vector<std::uint8_t>().swap(heap_);
  mapping_.Unmap();
  data_ = nullptr;
  size_ = 0;
}

void GameFileBytes::Assign(std::vector<std::uint8_t> bytes) {
  Clear();
  heap_ = std::move(bytes);
  data_ = heap_.data();
  size_ = heap_.size();
}

void GameFileBytes::Assign(ZdMappedFile mapping, std::size_t size) {
  Clear();
  mapping_ = std::move(mapping);
  data_ = mapping_.data();
  size_ = std::min(size, mapping_.size());
}

std::vector<std::uint8_t> GameFileBytes::Take() {
  // Heap bytes are moved out, but mapped ones must be copied before Clear unmaps them.
  std::vector<std::uint8_t> bytes =
      Mapped() ? std::vector<std::uint8_t>(data(), data() + size_) : std::move(heap_);
  bytes.resize(size_);
  Clear();
  return bytes;
}

GameFileRead ReadGameFileWithin(const std::string& path, MemoryBudget& budget, GameFileBytes& out,
                                const GameFileReadOptions& options) {
  out.Clear();
  DataServices& services = GetDataServices();
  if (services.readFile) return services.readFile(path, budget, out, options);
  // A load that gives the whole file first: its bytes are asked for once they are there.
  std::vector<std::uint8_t> bytes;
  if (!services.loadFile || !services.loadFile(path, bytes)) return GameFileRead::kMissing;
  // Cut before Admit, so the budget is asked only for the bytes kept.
  if (bytes.size() > options.most) bytes.resize(static_cast<std::size_t>(options.most));
  if (!budget.Admit(static_cast<std::int64_t>(bytes.size()))) return GameFileRead::kRefused;
  out.Assign(std::move(bytes));
  return GameFileRead::kRead;
}
