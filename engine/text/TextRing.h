// Result rings of the engine's text functions (10 results unless a function asks for more). Each thread that calls a function gets a ring
// of its own, so a worker thread never overwrites the main thread's results. A ring outlives
// its thread: when the thread ends, the ring goes back to a pool with its results intact
// (the main thread reads a worker's results after the worker has ended) and is reused by the
// next thread that calls the function.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/kernel32/ThreadOwn.h"

template <typename Text, std::size_t Size = 10>
struct TextRing {
  std::array<Text, Size> slots;
  int index = 0;
  // The index advances before each use, so the first call fills slot 1.
  Text& Next() {
    index = (index + 1) % static_cast<int>(Size);
    return slots[static_cast<std::size_t>(index)];
  }
};

template <typename Text, std::size_t Size = 10>
class TextRingPool {
 public:
  TextRing<Text, Size>* Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!free_.empty()) {
      TextRing<Text, Size>* ring = free_.back();
      free_.pop_back();
      return ring;
    }
    all_.push_back(std::make_unique<TextRing<Text, Size>>());
    return all_.back().get();
  }
  void Give(TextRing<Text, Size>* ring) {
    std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(ring);
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<TextRing<Text, Size>>> all_;
  std::vector<TextRing<Text, Size>*> free_;
};

// The calling thread's ring of one function; Tag tells the functions apart.
template <typename Tag, typename Text, std::size_t Size = 10>
TextRing<Text, Size>& ThreadTextRing() {
  // The pool is never destroyed, so rings stay valid until the process ends.
  static TextRingPool<Text, Size>* pool = new TextRingPool<Text, Size>();
  struct Holder {
    TextRing<Text, Size>* ring;
    Holder() : ring(pool->Take()) {}
    ~Holder() { pool->Give(ring); }
  };
  return *zd_thread_own::ThreadOwn<Holder>().ring;
}
