// The decode thread against a reader whose reads the test lets through one by one: the take of
// an update never waits for a frame, and a thread held behind the wanted frame reads with the
// reader's behind flag (its decoder then leaves out the odd frames, which nothing refers to)
// until it is close enough again.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "tests/support/PollUntil.h"
#include "platform/mf/MfSamples.h"
#include "platform/mf/MfUnknown.h"
#include "platform/mf/Mfapi.h"
#include "ZeDodSource/Windows/ZdMovieWin/MovieDecodeThread.h"

namespace {

constexpr int kWidth = 16, kHeight = 16;
constexpr std::int64_t kFrameTime = 1000000;  // 10 fps, in 100 ns
constexpr int kFrames = 60;

// A stream of kFrames frames whose Y plane is filled with the frame number. Each read waits for
// a grant of the test. With the behind flag the decoder leaves out an odd frame.
class GatedReader final : public zd_mf::Unknown<IMFSourceReader> {
 public:
  struct Read {
    int frame;
    bool behind;
    bool operator==(const Read&) const = default;
  };

  void Grant(int reads) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      granted_ += reads;
    }
    changed_.notify_all();
  }
  // Lets every read waiting or to come through (before the thread ends).
  void Open() { Grant(1 << 20); }
  // Whether the thread waits in a read for a grant (its flags are set by then).
  bool Waiting() const {
    std::lock_guard<std::mutex> hold(lock_);
    return waiting_;
  }
  std::vector<Read> Reads() const {
    std::lock_guard<std::mutex> hold(lock_);
    return reads_;
  }

  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  HRESULT GetCurrentMediaType(DWORD, IMFMediaType**) override { return E_NOTIMPL; }
  HRESULT SetCurrentMediaType(DWORD, DWORD*, IMFMediaType*) override { return E_NOTIMPL; }
  HRESULT SetCurrentPosition(REFGUID, const PROPVARIANT&) override { return E_NOTIMPL; }
  HRESULT Flush(DWORD) override { return S_OK; }
  HRESULT GetPresentationAttribute(DWORD, REFGUID, PROPVARIANT*) override { return E_NOTIMPL; }
  HRESULT GetStreamSelection(DWORD, BOOL*) override { return E_NOTIMPL; }
  HRESULT SetStreamSelection(DWORD, BOOL) override { return E_NOTIMPL; }

  HRESULT ReadSample(DWORD, DWORD controlFlags, DWORD* actualStream, DWORD* streamFlags, LONGLONG* timestamp,
                     IMFSample** sample) override {
    std::unique_lock<std::mutex> hold(lock_);
    waiting_ = true;
    changed_.wait(hold, [this] { return granted_ > 0; });
    waiting_ = false;
    --granted_;
    if (actualStream != nullptr) *actualStream = 0;
    *streamFlags = 0;
    *sample = nullptr;
    const bool behind = (controlFlags & ZD_MF_SOURCE_READER_CONTROLF_BEHIND) != 0;
    if (behind && next_ % 2 == 1) ++next_;
    if (next_ >= kFrames) {
      *streamFlags = MF_SOURCE_READERF_ENDOFSTREAM;
      return S_OK;
    }
    const int frame = next_++;
    reads_.push_back({frame, behind});
    constexpr std::size_t kBytes = kWidth * kHeight * 3 / 2;
    auto* buffer = new zd_mf::MemoryBuffer(pool_, kBytes);
    std::memset(buffer->Data(), frame, kBytes);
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
  std::vector<Read> reads_;
  std::shared_ptr<zd_mf::BlockPool> pool_ = std::make_shared<zd_mf::BlockPool>();
};

class MovieDecodeThreadBehind : public ::testing::Test {
 protected:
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
  GatedReader reader_;
  std::unique_ptr<ZeDod::MovieDecodeThread> thread_;
  std::uint8_t* y_ = static_cast<std::uint8_t*>(std::calloc(kWidth * kHeight, 1));
  std::uint8_t* uv_ = static_cast<std::uint8_t*>(std::calloc(kWidth * kHeight / 2, 1));
  ZeDod::MovieDecodedFrame frame_;
};

TEST_F(MovieDecodeThreadBehind, TheTakeNeverWaitsAndAThreadBehindSkipsUntilItHasCaughtUp) {
  reader_.Grant(1);
  ASSERT_TRUE(thread_->Take(&y_, &uv_, &frame_));  // a show's first frame is waited for
  EXPECT_EQ(frame_.Frame, 0);
  EXPECT_EQ(y_[0], 0);
  ASSERT_TRUE(zd_test::PollUntil([&] { return reader_.Waiting(); }));

  // The clock reaches frame 1 while the reader holds it: the take comes back with nothing.
  thread_->Want(1);
  EXPECT_FALSE(thread_->TakeDue(&y_, &uv_, &frame_));
  EXPECT_FALSE(thread_->HasReady(1));

  // Then it jumps to frame 40. The read already under way (asked for on time) brings frame 1;
  // after it the thread is more than eight frames late, so its reads carry the behind flag and
  // the reader leaves out the odd frames, up to frame 32, after which the next frame (33) is
  // at most eight frames late: from there every frame is read again.
  thread_->Want(40);
  reader_.Grant(1 + 16 + 8);  // frames 1; 2, 4, .. 32; 33 .. 40
  ASSERT_TRUE(zd_test::PollUntil([&] { return thread_->HasReady(40); }));
  std::vector<GatedReader::Read> expected{{0, false}, {1, false}};
  for (int f = 2; f <= 32; f += 2) expected.push_back({f, true});
  for (int f = 33; f <= 40; ++f) expected.push_back({f, false});
  EXPECT_EQ(reader_.Reads(), expected);
  EXPECT_EQ(thread_->BehindReads(), 16);

  // Frame 40 is due: the take gives it, not a late frame kept before it.
  ASSERT_TRUE(thread_->TakeDue(&y_, &uv_, &frame_));
  EXPECT_EQ(frame_.Frame, 40);
  EXPECT_EQ(y_[0], 40);
  EXPECT_EQ(uv_[0], 40);
  // Nothing later is due yet.
  EXPECT_FALSE(thread_->TakeDue(&y_, &uv_, &frame_));
}

// While the thread is late, the first late frame is copied for the update to show (the newest
// due), the ones after it are not while it waits.
TEST_F(MovieDecodeThreadBehind, ALateThreadKeepsOneFrameToShow) {
  reader_.Grant(1);
  ASSERT_TRUE(thread_->Take(&y_, &uv_, &frame_));
  ASSERT_TRUE(zd_test::PollUntil([&] { return reader_.Waiting(); }));
  thread_->Want(20);
  reader_.Grant(5);  // frames 1 (asked for on time), then behind 2, 4, 6, 8: all late
  ASSERT_TRUE(zd_test::PollUntil([&] { return reader_.Reads().size() == 6; }));
  ASSERT_TRUE(zd_test::PollUntil([&] { return thread_->DroppedFrames() + thread_->CopiedFrames() == 6; }));
  EXPECT_EQ(thread_->CopiedFrames(), 2) << "frame 0 and the first late one";
  ASSERT_TRUE(thread_->TakeDue(&y_, &uv_, &frame_));
  EXPECT_EQ(frame_.Frame, 1);
  EXPECT_EQ(y_[0], 1);
}

}  // namespace
