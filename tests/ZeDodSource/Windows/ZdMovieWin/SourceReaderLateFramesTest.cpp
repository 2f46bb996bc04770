// The source reader's late frames, over a real decode: an MPEG-4 Part 2 movie with B frames
// (which no other frame is built from, by the format's rules) written here by libavcodec, read
// on the decoder's frame threads. Told a drop time, the reader leaves out every B frame due
// before it and nothing else: every I and P frame, and every frame at or after the time, comes
// as a plain libavcodec decode gives it. A seek forgets the time. The reader names the keyframe
// at or before a time from the container's index, and a seek to a frame's time lands on it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/support/EncodedMediaFile.h"
#include "tests/ZeDodSource/Windows/ZdMovieWin/ReferenceDecode.h"
#include "platform/mf/Mfapi.h"

namespace {

constexpr int kLateWidth = 64, kLateHeight = 48, kLateFrames = 60;
constexpr LONGLONG kLateFrameTime = 1000000;  // 10 fps, in 100 ns

// Frame n's luma is flat at 16 + 3n: each frame read is known by its first byte.
std::string WriteBFrameMovie() {
  return zd_bench::WriteBenchMediaFile(
      "zd-late-frames", "mp4", AV_CODEC_ID_MPEG4,
      [](AVCodecContext* encoder, AVStream* stream) {
        encoder->width = kLateWidth;
        encoder->height = kLateHeight;
        encoder->pix_fmt = AV_PIX_FMT_YUV420P;
        encoder->time_base = AVRational{1, 10};
        encoder->framerate = AVRational{10, 1};
        encoder->gop_size = 12;
        encoder->max_b_frames = 2;
        stream->avg_frame_rate = AVRational{10, 1};
      },
      [](AVFrame* frame, const AVCodecContext* encoder) {
        frame->format = encoder->pix_fmt;
        frame->width = encoder->width;
        frame->height = encoder->height;
      },
      [](AVFrame* frame, std::int64_t n) {
        if (n >= kLateFrames) return false;
        for (int y = 0; y < kLateHeight; ++y)
          std::memset(frame->data[0] + y * frame->linesize[0], static_cast<int>(16 + 3 * n), kLateWidth);
        for (int p = 1; p <= 2; ++p)
          for (int y = 0; y < kLateHeight / 2; ++y) std::memset(frame->data[p] + y * frame->linesize[p], 128, kLateWidth / 2);
        frame->pts = n;
        return true;
      });
}

// The frames (by time) a reader gives from where it stands to the end, each checked against
// the reference's luma.
std::vector<int> ReadFrames(IMFSourceReader* reader, const zd_mf_test::ReferenceMovie& reference) {
  std::vector<int> frames;
  for (;;) {
    DWORD flags = 0;
    LONGLONG time = 0;
    IMFSample* sample = nullptr;
    if (FAILED(reader->ReadSample(MF_SOURCE_READER_FIRST_VIDEO_STREAM, 0, nullptr, &flags, &time, &sample)) ||
        sample == nullptr || (flags & MF_SOURCE_READERF_ENDOFSTREAM) != 0) {
      if (sample != nullptr) sample->Release();
      return frames;
    }
    const int frame = static_cast<int>((time + kLateFrameTime / 2) / kLateFrameTime);
    frames.push_back(frame);
    IMFMediaBuffer* buffer = nullptr;
    BYTE* data = nullptr;
    if (SUCCEEDED(sample->ConvertToContiguousBuffer(&buffer)) && SUCCEEDED(buffer->Lock(&data, nullptr, nullptr))) {
      if (frame >= 0 && frame < static_cast<int>(reference.frames.size())) {
        EXPECT_EQ(data[0], reference.frames[static_cast<std::size_t>(frame)].y[0]) << "frame " << frame;
      }
      buffer->Unlock();
    }
    if (buffer != nullptr) buffer->Release();
    sample->Release();
  }
}

// The movie's reader giving I420 frames, and its late-frame interface.
void OpenLateFramesReader(const std::string& path, IMFSourceReader** reader, IZdMfLateFrames** lateFrames) {
  const std::u16string wide(path.begin(), path.end());
  ASSERT_EQ(MFCreateSourceReaderFromURL(wide.c_str(), nullptr, reader), S_OK);
  IMFMediaType* type = nullptr;
  ASSERT_EQ(MFCreateMediaType(&type), S_OK);
  type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
  type->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_IYUV);
  ASSERT_EQ((*reader)->SetCurrentMediaType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, nullptr, type), S_OK);
  type->Release();
  void* late = nullptr;
  ASSERT_EQ((*reader)->QueryInterface(IID_IZdMfLateFrames, &late), S_OK);
  *lateFrames = static_cast<IZdMfLateFrames*>(late);
}

TEST(SourceReaderLateFrames, LeavesOutTheBFramesDueBeforeTheDropTimeAndNothingElse) {
  const zd_bench::BenchMediaFile movie(WriteBFrameMovie());
  ASSERT_FALSE(movie.path.empty()) << "libavcodec's MPEG-4 encoder";
  const zd_mf_test::ReferenceMovie reference = zd_mf_test::DecodeReference(movie.path);
  ASSERT_EQ(reference.frames.size(), static_cast<std::size_t>(kLateFrames));
  int bFrames = 0;
  for (char type : reference.types) bFrames += type == 'B' ? 1 : 0;
  ASSERT_GE(bFrames, kLateFrames / 2) << "the movie has B frames";

  IMFSourceReader* reader = nullptr;
  IZdMfLateFrames* lateFrames = nullptr;
  OpenLateFramesReader(movie.path, &reader, &lateFrames);
  if (::testing::Test::HasFatalFailure()) return;

  // Frames due before frame 30 are late: the B frames among them are left out.
  constexpr int kDropBefore = 30;
  ASSERT_EQ(lateFrames->SetDropBefore(kDropBefore * kLateFrameTime - kLateFrameTime / 4), S_OK);
  std::vector<int> expected;
  for (int f = 0; f < kLateFrames; ++f)
    if (f >= kDropBefore || reference.types[static_cast<std::size_t>(f)] != 'B') expected.push_back(f);
  EXPECT_EQ(ReadFrames(reader, reference), expected);

  // A seek back to the start forgets the time: every frame comes.
  PROPVARIANT start{};
  start.vt = VT_I8;
  start.hVal = 0;
  ASSERT_EQ(reader->SetCurrentPosition(GUID{}, start), S_OK);
  std::vector<int> every;
  for (int f = 0; f < kLateFrames; ++f) every.push_back(f);
  EXPECT_EQ(ReadFrames(reader, reference), every);
  lateFrames->Release();
  reader->Release();
}

// For every frame the index names a keyframe with a position a seek lands on it from: a seek
// there reads the last I frame shown at or before the frame first (at worst the one before, for
// a frame shown less than the B frames' delay of two frames after an I frame: the index keeps
// decode times), and the position lies at or after that keyframe and at or before the frame.
TEST(SourceReaderLateFrames, NamesTheKeyframeAtOrBeforeATimeWithAPositionASeekLandsOnItFrom) {
  const zd_bench::BenchMediaFile movie(WriteBFrameMovie());
  ASSERT_FALSE(movie.path.empty()) << "libavcodec's MPEG-4 encoder";
  const zd_mf_test::ReferenceMovie reference = zd_mf_test::DecodeReference(movie.path);
  ASSERT_EQ(reference.frames.size(), static_cast<std::size_t>(kLateFrames));
  // The last I frame shown at or before each frame.
  std::vector<int> keyframeOf(kLateFrames, 0);
  for (int f = 1; f < kLateFrames; ++f)
    keyframeOf[static_cast<std::size_t>(f)] =
        reference.types[static_cast<std::size_t>(f)] == 'I' ? f : keyframeOf[static_cast<std::size_t>(f - 1)];
  ASSERT_GT(keyframeOf.back(), 0) << "the movie has I frames after the first";
  IMFSourceReader* reader = nullptr;
  IZdMfLateFrames* lateFrames = nullptr;
  OpenLateFramesReader(movie.path, &reader, &lateFrames);
  if (::testing::Test::HasFatalFailure()) return;
  constexpr int kDelay = 2;
  for (int f = 0; f < kLateFrames; ++f) {
    SCOPED_TRACE(f);
    LONGLONG key = -1;
    ASSERT_EQ(lateFrames->GetKeyframeBefore(f * kLateFrameTime, &key), S_OK);
    EXPECT_LE(key, f * kLateFrameTime);
    PROPVARIANT position{};
    position.vt = VT_I8;
    position.hVal = key;
    ASSERT_EQ(reader->SetCurrentPosition(GUID{}, position), S_OK);
    DWORD flags = 0;
    LONGLONG time = -1;
    IMFSample* sample = nullptr;
    ASSERT_EQ(reader->ReadSample(MF_SOURCE_READER_FIRST_VIDEO_STREAM, 0, nullptr, &flags, &time, &sample), S_OK);
    ASSERT_NE(sample, nullptr);
    sample->Release();
    const int landed = static_cast<int>((time + kLateFrameTime / 2) / kLateFrameTime);
    EXPECT_LE(landed, keyframeOf[static_cast<std::size_t>(f)]);
    EXPECT_GE(landed, keyframeOf[static_cast<std::size_t>(std::max(0, f - kDelay))]) << "key " << key;
    EXPECT_GE(key, landed * kLateFrameTime);
  }
  lateFrames->Release();
  reader->Release();
}

}  // namespace
