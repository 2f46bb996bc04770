// The decode thread of a Media Foundation movie: it owns the source reader once started, reads
// its samples ahead of the frame the movie clock wants and copies each kept frame into a small
// ring of plane buffers (Y, and U and V interleaved), so that the main thread only takes a frame
// that is ready and never waits for one (but for the first frame after a seek). A thread that
// has fallen behind the wanted frame reads on with the reader's behind flag, which leaves out
// the frames nothing refers to, until it has caught up; meanwhile a late frame is copied only
// when the main thread has taken every frame before it, so that it has something newer to show.
// Seeks are posted to the thread and done there; frames read before a seek never reach the main
// thread, nor those before its frame.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/mf/Mfapi.h"

namespace ZeDod {

// The range (full when the type says so) and colour matrix (BT.709 when it says so) of the
// reader's current video output type.
void ReadReaderColour(IMFSourceReader* reader, bool* fullRange, bool* bt709);

// What the thread needs of the movie: the reader, the frame layout and the frame rate.
struct MovieDecodeLayout {
  IMFSourceReader* Reader;
  int YWidth, YHeight, YPitch;
  int UVWidth, UVHeight, UVPitch;
  bool FullChroma;
  unsigned RateNumerator, RateDenominator;
  std::int64_t FrameTime;  // 100 ns per frame
  bool FullRange, Bt709;   // the reader's current type at the start
};

// A frame handed to the main thread: its buffers are swapped with the caller's.
struct MovieDecodedFrame {
  int Frame = -1;
  std::int64_t Time = -1;
  bool FullRange = false, Bt709 = false;
};

class MovieDecodeThread {
 public:
  explicit MovieDecodeThread(const MovieDecodeLayout& layout);
  ~MovieDecodeThread();
  MovieDecodeThread(const MovieDecodeThread&) = delete;
  MovieDecodeThread& operator=(const MovieDecodeThread&) = delete;

  // Starts the thread; false when it cannot be made.
  bool Start();

  // Main thread. Moves the wanted frame forward (never back; a step back is a seek).
  void Want(int frame);
  // Posts a move of the reader to a position (100 ns); `frame` is the frame wanted there.
  void Seek(int frame, std::int64_t position);
  // Waits until the thread holds the first frame at or after the wanted one and swaps its
  // planes with *y and *uv (buffers of the layout's sizes); frames before it are dropped.
  // False when the stream ended or failed before such a frame came.
  bool Take(std::uint8_t** y, std::uint8_t** uv, MovieDecodedFrame* frame);
  // Never waits: swaps in the newest ready frame at or before the wanted one (the frames before
  // it are dropped). False when there is none.
  bool TakeDue(std::uint8_t** y, std::uint8_t** uv, MovieDecodedFrame* frame);
  // Whether a frame at or after `frame` is ready, or the stream has ended (for tests that
  // step a clock and wait for the thread before each step).
  bool HasReady(int frame) const;

  // The frames copied into the ring, the samples dropped before copying and the samples read
  // while behind (for tests).
  std::int64_t CopiedFrames() const;
  std::int64_t DroppedFrames() const;
  std::int64_t BehindReads() const;

 private:
  struct Slot {
    std::uint8_t* Y = nullptr;
    std::uint8_t* UV = nullptr;
    MovieDecodedFrame Info;
  };

  void Run();
  bool CopySample(IMFSample* sample, Slot& slot);
  int FrameOfSampleTime(std::int64_t time) const;
  void ReadColour();
  // Under the lock: gives back queued frames before the wanted one.
  void DropStaleLocked();
  // Under the lock: gives back the slot at the front of the ready frames.
  void FreeFrontLocked();

  MovieDecodeLayout layout_;
  std::size_t depth_;  // frames kept ready at most
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::thread thread_;
  bool quit_ = false;
  int want_ = 0;
  bool seekPosted_ = false;
  std::int64_t seekPosition_ = 0;
  std::uint64_t epoch_ = 0;  // counts the seeks posted; a read of an older one is dropped
  bool ended_ = false;       // the stream ended or failed since the last seek
  bool exact_ = true;        // since a seek, until its frame is read: late frames are never copied
  int lastRead_ = -1;        // the frame of the sample read last
  bool behind_ = false;      // reading with the reader's behind flag
  std::deque<Slot> ready_;   // frames in stream order, all at or after the wanted one
  std::vector<Slot> free_;
  std::int64_t copied_ = 0, dropped_ = 0, behindReads_ = 0;
  // The thread's own: the colour of the frames it reads.
  bool fullRange_, bt709_;
};

}  // namespace ZeDod
