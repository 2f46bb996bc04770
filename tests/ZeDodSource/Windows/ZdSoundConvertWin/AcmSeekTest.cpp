#include <cstring>

#include "tests/ZeDodSource/Windows/ZdSoundConvertWin/AcmTestSupport.h"

namespace ZeDod {
namespace {

// What the converter hands out from where it stands.
Bytes ReadOut(SoundConverter* c, std::uint32_t size) {
  Bytes out(size);
  out.resize(ReadSoundDecoder(c, out.data(), size));
  return out;
}

Bytes Slice(const Bytes& whole, std::size_t from, std::size_t size) {
  return Bytes(whole.begin() + static_cast<std::ptrdiff_t>(from), whole.begin() + static_cast<std::ptrdiff_t>(from + size));
}

class AcmSeekTest : public AcmDecoderTest {
 protected:
  void SetUp() override {
    AcmDecoderTest::SetUp();
    file_ = ReadAcmFixture("mpeg1-128.mp3");
    OpenImage whole(file_);
    ASSERT_EQ(whole.result, 0);
    whole_ = whole.Whole();
    ASSERT_EQ(whole_.size(), 96768u);
  }
  Bytes file_;
  Bytes whole_;
};

TEST_F(AcmSeekTest, ForwardWithinTheBufferOnlyMovesOffsets) {
  OpenImage open(file_);
  SoundConverter* c = &open.converter;
  ASSERT_EQ(ReadOut(c, 100), Slice(whole_, 0, 100));
  std::int64_t source = c->Acm.MainSourcePosition;
  std::int64_t left = c->BytesLeft;
  ASSERT_EQ(SeekSoundDecoder(c, 1000), 0);
  EXPECT_EQ(c->Acm.MainSourcePosition, source);
  EXPECT_EQ(c->OutputPosition, 4000);
  EXPECT_EQ(c->ReadOffset, 4000);
  EXPECT_EQ(c->BytesLeft, left - 3900);
  EXPECT_EQ(ReadOut(c, 400), Slice(whole_, 4000, 400));
  // Beyond the buffer: decoded forward to the sample.
  ASSERT_EQ(SeekSoundDecoder(c, 20000), 0);
  EXPECT_EQ(ReadOut(c, 400), Slice(whole_, 80000, 400));
}

TEST_F(AcmSeekTest, LoopBackZeroKeepsTheLookAheadIdle) {
  OpenImage open(file_);
  SoundConverter* c = &open.converter;
  ReadOut(c, 60000);
  EXPECT_EQ(c->Acm.LookAheadOutput, 0);
  EXPECT_EQ(c->Acm.LookAheadSourcePosition, 0);
  // A seek back before the look-ahead's output (nothing is before 0, so to 0 itself is "at"):
  // the streams change places and the data is right from the start.
  ASSERT_EQ(SeekSoundDecoder(c, 0), 0);
  EXPECT_EQ(ReadOut(c, 3000), Slice(whole_, 0, 3000));
}

TEST_F(AcmSeekTest, BackwardSeeksUseTheLookAheadOrRestart) {
  OpenImage open(file_);
  SoundConverter* c = &open.converter;
  constexpr std::int64_t kLoopSample = 15000;  // 60000 bytes
  SetSoundDecoderLoopBackPosition(c, kLoopSample);
  for (int i = 0; i < 4; ++i) ReadOut(c, 20000);
  // The look-ahead stopped within 10240 bytes of the loop-back position, never past it.
  std::int64_t ahead = c->Acm.LookAheadOutput;
  EXPECT_LE(ahead, 60000);
  EXPECT_GE(ahead, 60000 - 10240);
  void* lookAhead = c->Acm.LookAheadStream;
  std::int64_t lookAheadSource = c->Acm.LookAheadSourcePosition;
  // Back to the loop point: the look-ahead stream takes over and decodes at most the margin.
  ASSERT_EQ(SeekSoundDecoder(c, kLoopSample), 0);
  EXPECT_EQ(c->Acm.MainStream, lookAhead);
  EXPECT_GE(c->Acm.MainSourcePosition, lookAheadSource);
  EXPECT_EQ(c->Acm.LookAheadOutput, 0);
  EXPECT_EQ(ReadOut(c, 5000), Slice(whole_, 60000, 5000));
  // Before the look-ahead's output: the main stream starts again from the first coded byte.
  ReadOut(c, 20000);
  ASSERT_GT(c->Acm.LookAheadOutput, 400);
  ASSERT_EQ(SeekSoundDecoder(c, 100), 0);
  EXPECT_EQ(ReadOut(c, 5000), Slice(whole_, 400, 5000));
  // Reading on to the end still gives the rest exactly.
  Bytes rest = ReadOut(c, 200000);
  EXPECT_EQ(rest, Slice(whole_, 5400, whole_.size() - 5400));
  EXPECT_EQ(IsSoundDecoderAtEnd(c), 1);
}

}  // namespace
}  // namespace ZeDod
