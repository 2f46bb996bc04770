// The decode thread of a Media Foundation movie: it owns the source reader once started, reads
// its samples ahead of the frame the movie clock wants and copies each kept frame into a small
// ring of plane buffers (Y, and U and V interleaved), so that the main thread only takes a frame
// that is ready and never waits for one (but for the first frame after a seek).
// One rule picks the frame shown on every back end: at each update the newest ready frame whose
// time has come; a frame due for more than two frame times gives way to any newer one ready.
// A late frame read while an untaken frame waits is copied only when the waiting one is due for
// more than two frame times (it then replaces it), else it is dropped before its copy (and the
// reader packs no bytes for a sample never looked into). The reader is told before each read
// which frames are due for more than two frame times: its decoder leaves out those that no
// other frame is built from, every one of them, evenly, and never a frame due later (the one
// the clock stops on, a seek's, the movie's last).
// Seeks are posted to the thread and done there; frames read before a seek never reach the main
// thread, nor those before its frame. A thread a keyframe interval or more behind the wanted
// frame moves the reader to the keyframe at or before it rather than decode every frame between.
// Every change of the main thread that gives the thread room (a slot given back) or work (the
// wanted frame moved, a seek) wakes it.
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
  // it are dropped); when none is and the frame taken last is due for more than two frame
  // times, the next ready one. False when there is none.
  bool TakeDue(std::uint8_t** y, std::uint8_t** uv, MovieDecodedFrame* frame);
  // Whether a frame at or after `frame` is ready, or the stream has ended (for tests that
  // step a clock and wait for the thread before each step).
  bool HasReady(int frame) const;

  // The frames copied into the ring, the samples dropped before copying and the reads made
  // with a drop time (for tests).
  std::int64_t CopiedFrames() const;
  std::int64_t DroppedFrames() const;
  std::int64_t BehindReads() const;
  // The moves of the reader to a keyframe of a thread far behind the wanted frame (for tests).
  std::int64_t KeyframeJumps() const;
  // Whether the thread waits for room in its ring, a seek or the thread's end (for tests that
  // release the reader read by read and look once the thread rests).
  bool Resting() const;

 private:
  struct Slot {
    std::uint8_t* Y = nullptr;
    std::uint8_t* UV = nullptr;
    MovieDecodedFrame Info;
  };

  void Run();
  bool CopySample(IMFSample* sample, Slot& slot);
  int FrameOfSampleTime(std::int64_t time) const;
  // The first sample time of a frame (a quarter frame early counts as the frame).
  std::int64_t FirstTimeOfFrame(int frame) const;
  void ReadColour();
  // Outside the lock: moves the reader to the keyframe at or before the wanted frame when it
  // lies well past the next frame to read. Its frame; -1 when the reader stays (no keyframe
  // named there, or one close by), -2 when the move failed.
  int JumpToKeyframe(int wanted, int next);
  // Under the lock: gives back queued frames before the wanted one.
  void DropStaleLocked();
  // Under the lock: whether the frame read is dropped before its copy.
  bool DropReadLocked(int frame) const;
  // Under the lock: swaps the ready front's planes out to the main thread.
  void HandOutLocked(std::uint8_t** y, std::uint8_t** uv, MovieDecodedFrame* frame);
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
  int seekFrame_ = 0;        // the frame of the last seek (or 0): frames before it are never copied
  int lastRead_ = -1;        // the frame of the sample read last
  int readerAt_ = 0;         // the frame the reader was moved to last (a seek's, a keyframe's)
  int taken_ = -1;           // the frame the main thread took last (-1 none since the seek)
  bool resting_ = false;     // the thread waits for room, a seek or its end
  std::deque<Slot> ready_;   // frames in stream order, all at or after the wanted one
  std::vector<Slot> free_;
  std::int64_t copied_ = 0, dropped_ = 0, behindReads_ = 0, jumps_ = 0;
  // The reader's late-frame control (null when it has none).
  IZdMfLateFrames* late_ = nullptr;
  // The thread's own: the colour of the frames it reads.
  bool fullRange_, bt709_;
};

}  // namespace ZeDod
