// The decode thread against a reader whose reads the test lets through one by one, on the
// test's own clock (the wanted frame): the take of an update never waits for a frame; the frame
// shown at each update is the newest ready by the clock, and a frame due for more than two frame
// times is never shown while a newer one has been read; the reader is told which frames are due
// for more than two frame times, and its decoder leaves out those nothing refers to (here the
// odd frames), so that a thread slower than the clock drops whole frames evenly.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/PollUntil.h"
#include "platform/mf/MfSamples.h"
#include "platform/mf/MfUnknown.h"
#include "platform/mf/Mfapi.h"
#include "ZeDodSource/Windows/ZdMovieWin/MovieDecodeThread.h"

namespace {

constexpr int kWidth = 16, kHeight = 16;
constexpr std::int64_t kFrameTime = 1000000;  // 10 fps, in 100 ns
constexpr int kFrames = 400;

// A stream of kFrames frames whose Y plane is filled with the frame number (mod 256). Each read
// waits for a grant of the test. Its decoder leaves out an odd frame (one nothing refers to)
// due before the caller's drop time; a seek lands on the frame of its position. With a keyframe
// interval its index names a keyframe every that many frames, and a seek lands on the keyframe
// at or before its position; without, it names none.
class GatedReader final : public zd_mf::Unknown<IMFSourceReader>, public IZdMfLateFrames {
 public:
  explicit GatedReader(int keyframeEvery = 0) : keyframeEvery_(keyframeEvery) {}

  struct Read {
    int frame;
    bool behind;  // read with a drop time
    bool operator==(const Read&) const = default;
  };

  void Grant(int reads) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      granted_ += reads;
    }
    changed_.notify_all();
  }
  // Lets this many reads through from now on (any not used yet are forgotten).
  void SetGrants(int reads) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      granted_ = reads;
    }
    changed_.notify_all();
  }
  // Lets every read waiting or to come through (before the thread ends).
  void Open() { Grant(1 << 20); }
  // Whether the thread waits in a read for a grant (its drop time is set by then).
  bool Waiting() const {
    std::lock_guard<std::mutex> hold(lock_);
    return waiting_;
  }
  // Whether the thread has used every grant and waits in the next read: all it read is handled.
  bool Idle() const {
    std::lock_guard<std::mutex> hold(lock_);
    return waiting_ && granted_ == 0;
  }
  std::vector<Read> Reads() const {
    std::lock_guard<std::mutex> hold(lock_);
    return reads_;
  }
  // The frames the reader was moved to (seeks), in order.
  std::vector<int> Moves() const {
    std::lock_guard<std::mutex> hold(lock_);
    return moves_;
  }

  ULONG AddRef() override { return Unknown<IMFSourceReader>::AddRef(); }
  ULONG Release() override { return Unknown<IMFSourceReader>::Release(); }
  HRESULT QueryInterface(REFIID id, void** object) override {
    if (!ZdMfGuidEqual(id, IID_IZdMfLateFrames)) return E_NOINTERFACE;
    *object = static_cast<IZdMfLateFrames*>(this);
    AddRef();
    return S_OK;
  }
  HRESULT SetDropBefore(LONGLONG time) override {
    std::lock_guard<std::mutex> hold(lock_);
    dropBefore_ = time;
    return S_OK;
  }
  HRESULT GetCurrentMediaType(DWORD, IMFMediaType**) override { return E_NOTIMPL; }
  HRESULT SetCurrentMediaType(DWORD, DWORD*, IMFMediaType*) override { return E_NOTIMPL; }
  HRESULT GetKeyframeBefore(LONGLONG time, LONGLONG* keyTime) override {
    *keyTime = -1;
    if (keyframeEvery_ <= 0) return S_FALSE;
    *keyTime = static_cast<int>(time / kFrameTime) / keyframeEvery_ * keyframeEvery_ * kFrameTime;
    return S_OK;
  }
  HRESULT SetCurrentPosition(REFGUID, const PROPVARIANT& position) override {
    std::lock_guard<std::mutex> hold(lock_);
    next_ = static_cast<int>(position.hVal / kFrameTime);
    if (keyframeEvery_ > 0) next_ = next_ / keyframeEvery_ * keyframeEvery_;
    moves_.push_back(next_);
    dropBefore_ = -1;
    return S_OK;
  }
  HRESULT Flush(DWORD) override { return S_OK; }
  HRESULT GetPresentationAttribute(DWORD, REFGUID, PROPVARIANT*) override { return E_NOTIMPL; }
  HRESULT GetStreamSelection(DWORD, BOOL*) override { return E_NOTIMPL; }
  HRESULT SetStreamSelection(DWORD, BOOL) override { return E_NOTIMPL; }

  HRESULT ReadSample(DWORD, DWORD, DWORD* actualStream, DWORD* streamFlags, LONGLONG* timestamp,
                     IMFSample** sample) override {
    std::unique_lock<std::mutex> hold(lock_);
    waiting_ = true;
    changed_.wait(hold, [this] { return granted_ > 0; });
    waiting_ = false;
    --granted_;
    if (actualStream != nullptr) *actualStream = 0;
    *streamFlags = 0;
    *sample = nullptr;
    const bool behind = dropBefore_ >= 0;
    if (behind && next_ % 2 == 1 && next_ * kFrameTime < dropBefore_) ++next_;
    if (next_ >= kFrames) {
      *streamFlags = MF_SOURCE_READERF_ENDOFSTREAM;
      return S_OK;
    }
    const int frame = next_++;
    reads_.push_back({frame, behind});
    constexpr std::size_t kBytes = kWidth * kHeight * 3 / 2;
    auto* buffer = new zd_mf::MemoryBuffer(pool_, kBytes);
    std::memset(buffer->Data(), frame & 0xFF, kBytes);
    *timestamp = frame * kFrameTime;
    *sample = new zd_mf::Sample(buffer, *timestamp, kFrameTime);
    return S_OK;
  }

 private:
  mutable std::mutex lock_;
  std::condition_variable changed_;
  int granted_ = 0;
  bool waiting_ = false;
  int next_ = 0;
  LONGLONG dropBefore_ = -1;
  const int keyframeEvery_;
  std::vector<Read> reads_;
  std::vector<int> moves_;
  std::shared_ptr<zd_mf::BlockPool> pool_ = std::make_shared<zd_mf::BlockPool>();
};

class MovieDecodeThreadClock : public ::testing::Test {
 protected:
  explicit MovieDecodeThreadClock(int keyframeEvery = 0) : reader_(keyframeEvery) {}
  void SetUp() override {
    const ZeDod::MovieDecodeLayout layout{&reader_, kWidth, kHeight, kWidth, kWidth / 2, kHeight / 2, kWidth,
                                          false, 10,    1,       kFrameTime, false, false};
    thread_ = std::make_unique<ZeDod::MovieDecodeThread>(layout);
    ASSERT_TRUE(thread_->Start());
  }
  void TearDown() override {
    reader_.Open();  // a read waiting for a grant ends, then the thread
    thread_.reset();
    std::free(y_);
    std::free(uv_);
  }
  // The show's first frame, waited for.
  void ShowFirstFrame() {
    reader_.Grant(1);
    ASSERT_TRUE(thread_->Take(&y_, &uv_, &frame_));
    ASSERT_EQ(frame_.Frame, 0);
    ASSERT_TRUE(zd_test::PollUntil([&] { return reader_.Idle(); }));
  }
  GatedReader reader_;
  std::unique_ptr<ZeDod::MovieDecodeThread> thread_;
  std::uint8_t* y_ = static_cast<std::uint8_t*>(std::calloc(kWidth * kHeight, 1));
  std::uint8_t* uv_ = static_cast<std::uint8_t*>(std::calloc(kWidth * kHeight / 2, 1));
  ZeDod::MovieDecodedFrame frame_;
};

TEST_F(MovieDecodeThreadClock, TheTakeNeverWaitsAndAThreadBehindLeavesOutTheLateFramesNothingRefersTo) {
  ShowFirstFrame();

  // The clock reaches frame 1 while the reader holds it: the take comes back with nothing.
  thread_->Want(1);
  EXPECT_FALSE(thread_->TakeDue(&y_, &uv_, &frame_));
  EXPECT_FALSE(thread_->HasReady(1));

  // Then it jumps to frame 40. The read under way (asked for on time) brings frame 1; from then
  // on the frames before 38 are due for more than two frame times, so the reader leaves out the
  // odd ones among them (37 too, left out by the read that brings 38); 39 and 40 are read again.
  thread_->Want(40);
  reader_.Grant(1 + 19 + 2);  // frames 1; 2, 4, .. 38; 39, 40
  ASSERT_TRUE(zd_test::PollUntil([&] { return thread_->HasReady(40); }));
  std::vector<GatedReader::Read> expected{{0, false}, {1, false}};
  for (int f = 2; f <= 38; f += 2) expected.push_back({f, true});
  expected.push_back({39, false});
  expected.push_back({40, false});
  EXPECT_EQ(reader_.Reads(), expected);
  EXPECT_EQ(thread_->BehindReads(), 19);

  // Frame 40 is due: the take gives it, not a late frame kept before it.
  ASSERT_TRUE(thread_->TakeDue(&y_, &uv_, &frame_));
  EXPECT_EQ(frame_.Frame, 40);
  EXPECT_EQ(y_[0], 40);
  EXPECT_EQ(uv_[0], 40);
  // Nothing later is due yet.
  EXPECT_FALSE(thread_->TakeDue(&y_, &uv_, &frame_));
}

// A thread a keyframe interval behind its clock (the machine held it for seconds: the clock
// jumped 100 frames) goes to the keyframe at or before the wanted frame instead of decoding every
// frame between; the frames from there on are read and shown as they come.
class MovieDecodeThreadKeyframes : public MovieDecodeThreadClock {
 protected:
  MovieDecodeThreadKeyframes() : MovieDecodeThreadClock(25) {}
};

TEST_F(MovieDecodeThreadKeyframes, AThreadFarBehindGoesToTheKeyframeBeforeTheWantedFrame) {
  ShowFirstFrame();
  // A step of the clock at a time: the frames come one by one, no jump.
  for (int want = 1; want <= 12; ++want) {
    thread_->Want(want);
    reader_.Grant(1);
    ASSERT_TRUE(zd_test::PollUntil([&] { return thread_->HasReady(want); })) << want;
    ASSERT_TRUE(thread_->TakeDue(&y_, &uv_, &frame_));
    EXPECT_EQ(frame_.Frame, want);
  }
  EXPECT_EQ(thread_->KeyframeJumps(), 0);
  EXPECT_TRUE(reader_.Moves().empty());
  ASSERT_TRUE(zd_test::PollUntil([&] { return reader_.Idle(); }));
  // The clock jumps 100 frames. The read under way brings frame 13; then the reader goes to the
  // keyframe at 100 and reads on from there, leaving out the frames due for more than two frame
  // times that nothing refers to (101 .. 109 odd): 100, 102 .. 110, 111, 112.
  thread_->Want(112);
  reader_.Grant(1 + 8);
  ASSERT_TRUE(zd_test::PollUntil([&] { return thread_->HasReady(112) && reader_.Idle(); }));
  EXPECT_EQ(reader_.Moves(), std::vector<int>{100});
  EXPECT_EQ(thread_->KeyframeJumps(), 1);
  std::vector<int> read;
  for (const GatedReader::Read& r : reader_.Reads()) read.push_back(r.frame);
  std::vector<int> expected;
  for (int f = 0; f <= 13; ++f) expected.push_back(f);
  for (int f = 100; f <= 112; ++f)
    if (f >= 110 || f % 2 == 0) expected.push_back(f);
  EXPECT_EQ(read, expected);
  ASSERT_TRUE(thread_->TakeDue(&y_, &uv_, &frame_));
  EXPECT_EQ(frame_.Frame, 112);
  EXPECT_EQ(y_[0], 112);
}

// One frame in the ring (a frame as large as the ring's room: a large movie): the thread rests
// on a full ring after every frame, and each change of the main thread that gives it room or
// work must wake it - a frame handed out, a frame given back by the wait for a seek's frame, a
// seek - on the test's clock, read by read.
class MovieDecodeThreadOneSlot : public ::testing::Test {
 protected:
  // Rows far apart make one frame fill the ring's room; only the first bytes of each are written.
  static constexpr int kPitch = 4 << 20;
  void SetUp() override {
    const ZeDod::MovieDecodeLayout layout{&reader_, kWidth, kHeight, kPitch, kWidth / 2, kHeight / 2, kWidth,
                                          false,    10,     1,       kFrameTime, false, false};
    thread_ = std::make_unique<ZeDod::MovieDecodeThread>(layout);
    ASSERT_TRUE(thread_->Start());
  }
  void TearDown() override {
    reader_.Open();
    if (taker_.joinable()) {
      thread_->Want(kFrames);  // wakes a take that was never woken
      taker_.join();
    }
    thread_.reset();
    std::free(y_);
    std::free(uv_);
  }
  // Lets one read through and waits until the thread has read it and rests on the full ring.
  void ReadOneAndRest() {
    const std::size_t before = reader_.Reads().size();
    reader_.Grant(1);
    ASSERT_TRUE(zd_test::PollUntil([&] { return reader_.Reads().size() == before + 1 && thread_->Resting(); }));
  }
  // Whether the thread takes up a read once it is allowed one.
  bool ReadsAgain() {
    const std::size_t before = reader_.Reads().size();
    reader_.Grant(1);
    return zd_test::PollUntil([&] { return reader_.Reads().size() == before + 1; });
  }
  GatedReader reader_;
  std::unique_ptr<ZeDod::MovieDecodeThread> thread_;
  std::thread taker_;
  std::uint8_t* y_ = static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(kPitch) * kHeight, 1));
  std::uint8_t* uv_ = static_cast<std::uint8_t*>(std::calloc(kWidth * kHeight / 2, 1));
  ZeDod::MovieDecodedFrame frame_;
};

TEST_F(MovieDecodeThreadOneSlot, EveryChangeThatGivesTheThreadRoomOrWorkWakesIt) {
  // The show's first frame, waited for; the thread then reads frame 1 and rests.
  reader_.Grant(1);
  ASSERT_TRUE(thread_->Take(&y_, &uv_, &frame_));
  ASSERT_EQ(frame_.Frame, 0);
  ReadOneAndRest();

  // A frame handed out by the update.
  thread_->Want(1);
  ASSERT_TRUE(thread_->TakeDue(&y_, &uv_, &frame_));
  EXPECT_EQ(frame_.Frame, 1);
  EXPECT_TRUE(ReadsAgain()) << "after a frame handed out";
  ASSERT_TRUE(zd_test::PollUntil([&] { return thread_->Resting(); }));  // frame 2 fills the ring

  // The wanted frame moves past the one frame ready, and the wait for the wanted frame (a show's
  // first after a seek) gives that one back: the thread must hear of the room.
  thread_->Want(3);
  // The frame before the wanted one stays until one after it comes: the ring is still full.
  ASSERT_TRUE(zd_test::PollUntil([&] { return thread_->Resting(); }));
  std::atomic<bool> taken{false};
  ZeDod::MovieDecodedFrame got;
  taker_ = std::thread([&] {
    std::uint8_t* y = static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(kPitch) * kHeight, 1));
    std::uint8_t* uv = static_cast<std::uint8_t*>(std::calloc(kWidth * kHeight / 2, 1));
    if (thread_->Take(&y, &uv, &got)) taken = true;
    std::free(y);
    std::free(uv);
  });
  EXPECT_TRUE(ReadsAgain()) << "after the wait for the wanted frame gave a frame back";
  ASSERT_TRUE(zd_test::PollUntil([&] { return taken.load(); }));
  taker_.join();
  EXPECT_EQ(got.Frame, 3);
  ASSERT_TRUE(zd_test::PollUntil([&] { return reader_.Idle() || thread_->Resting(); }));
  if (!thread_->Resting()) ReadOneAndRest();

  // A seek empties the ring and moves the reader.
  thread_->Seek(40, 40 * kFrameTime);
  EXPECT_TRUE(ReadsAgain()) << "after a seek";
  EXPECT_EQ(reader_.Reads().back().frame, 40);
}

// A run on the test's clock: the clock moves one frame a step; the reader is let through a
// number of reads at each step (a steady pattern: how fast the decoder is against the clock);
// the update takes a frame every `takeEvery` steps. The clock may jump ahead once (a stalled
// player), or a seek move the movie (a loop's wrap) while it plays. At each step the test looks
// once the thread rests.
struct DecodeClockCase {
  const char* name;
  std::vector<int> readsPerStep;  // repeated
  int takeEvery;
  int jumpAtStep, jumpBy;  // -1 for none
  int seekAtStep, seekTo;  // -1 for none
  int largestGap;          // the largest step between frames shown, in the steady run
};

class MovieDecodeThreadRuns : public MovieDecodeThreadClock, public ::testing::WithParamInterface<DecodeClockCase> {
 protected:
  bool Rests() { return zd_test::PollUntil([&] { return reader_.Idle() || thread_->Resting(); }); }
};

TEST_P(MovieDecodeThreadRuns, ShowTheNewestDueFrameNeverOneLongDueBesideANewerAndDropEvenly) {
  const DecodeClockCase& c = GetParam();
  ShowFirstFrame();
  constexpr int kSteps = 150, kSettle = 30;
  const int settled = std::max({kSettle, c.jumpAtStep + kSettle, c.seekAtStep + kSettle});
  int shown = 0, want = 0;
  std::size_t firstRead = 0;     // the reads from the last seek's on
  std::vector<int> shownFrames;  // each new frame shown in the steady run
  for (int step = 1; step <= kSteps; ++step) {
    if (c.seekAtStep > 0 && step >= c.seekAtStep) {
      want = c.seekTo + (step - c.seekAtStep);
    } else {
      want = step + (c.jumpAtStep > 0 && step >= c.jumpAtStep ? c.jumpBy : 0);
    }
    if (step == c.seekAtStep) {
      thread_->Seek(want, static_cast<std::int64_t>(want) * kFrameTime);
      // The read the thread waits in was asked for before the seek: its frame is never shown.
      firstRead = reader_.Reads().size() + 1;
      shown = -1;  // the frame before the seek stays until one after it comes
    }
    thread_->Want(want);
    reader_.SetGrants(c.readsPerStep[static_cast<std::size_t>(step) % c.readsPerStep.size()]);
    ASSERT_TRUE(Rests()) << step;
    if (step % c.takeEvery == 0 && thread_->TakeDue(&y_, &uv_, &frame_)) {
      EXPECT_EQ(y_[0], frame_.Frame & 0xFF) << step;
      shown = frame_.Frame;
      if (step >= settled) shownFrames.push_back(shown);
      ASSERT_TRUE(Rests()) << step;
    }
    const std::vector<GatedReader::Read> reads = reader_.Reads();
    int newestRead = -1;
    for (std::size_t k = firstRead; k < reads.size(); ++k) newestRead = std::max(newestRead, reads[k].frame);
    const std::string at = std::string(c.name) + ", step " + std::to_string(step) + ": frame " +
                           std::to_string(want) + " wanted, " + std::to_string(shown) + " shown, " +
                           std::to_string(newestRead) + " read last";
    EXPECT_LE(shown, want) << at;
    // Due for more than two frame times: only while nothing newer was read.
    if (step % c.takeEvery == 0 && shown + 2 < want) {
      EXPECT_GE(shown, newestRead) << at;
    }
  }
  // Even drops: in the steady run every frame shown follows the one before by the same step
  // or one more, never by more than the case allows.
  ASSERT_GE(shownFrames.size(), 10u) << c.name;
  int smallest = 1 << 20, largest = 0;
  for (std::size_t k = 1; k < shownFrames.size(); ++k) {
    const int gap = shownFrames[k] - shownFrames[k - 1];
    smallest = std::min(smallest, gap);
    largest = std::max(largest, gap);
  }
  EXPECT_LE(largest - smallest, 1) << c.name;
  EXPECT_LE(largest, c.largestGap) << c.name;
}

const DecodeClockCase kDecodeClockCases[] = {
    // As fast as the clock: every frame, on time.
    {"EveryFrameInTime", {1}, 1, -1, 0, -1, 0, 1},
    // Two reads in three frame times, one in two: the frames due for more than two frame times
    // that nothing refers to are left out, and the thread keeps within a few frames of the clock.
    {"TwoReadsInThreeFrames", {1, 1, 0}, 1, -1, 0, -1, 0, 2},
    {"OneReadInTwoFrames", {1, 0}, 1, -1, 0, -1, 0, 2},
    // One read in three frame times: even leaving out every odd frame the thread falls behind;
    // it shows every frame it reads, one in two, each the newest read.
    {"OneReadInThreeFrames", {1, 0, 0}, 1, -1, 0, -1, 0, 2},
    // Faster than the clock after a stall of 60 frames, with an update every third frame time:
    // what waits to be shown gives way to each newer frame read while it is due for long.
    {"AStallThenThreeReadsAFrameUpdatesEveryThird", {3}, 3, 20, 60, -1, 0, 3},
    // A loop's wrap while the thread is slower than the clock: the frames from the wrap's on
    // are shown, each the newest read, not left out until the thread has caught up.
    {"AWrapWhileSlow", {1, 1, 0}, 1, -1, 0, 40, 4, 2},
};

INSTANTIATE_TEST_SUITE_P(Clocks, MovieDecodeThreadRuns, ::testing::ValuesIn(kDecodeClockCases),
                         [](const ::testing::TestParamInfo<DecodeClockCase>& info) { return std::string(info.param.name); });

}  // namespace
