// The decode thread of a Media Foundation movie: it owns the source reader once started, reads
// its samples ahead of the frame the movie clock wants and copies each kept frame into a small
// ring of plane buffers (Y, and U and V interleaved), so that the main thread only takes a frame
// that is ready. A frame already behind the wanted one when its sample arrives is dropped
// before it is copied. Seeks are posted to the thread and done there; frames read before a
// seek never reach the main thread.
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

  // The frames copied into the ring and the samples dropped before copying (for tests).
  std::int64_t CopiedFrames() const;
  std::int64_t DroppedFrames() const;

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
  std::deque<Slot> ready_;   // frames in stream order, all at or after the wanted one
  std::vector<Slot> free_;
  std::int64_t copied_ = 0, dropped_ = 0;
  // The thread's own: the colour of the frames it reads.
  bool fullRange_, bt709_;
};

}  // namespace ZeDod
