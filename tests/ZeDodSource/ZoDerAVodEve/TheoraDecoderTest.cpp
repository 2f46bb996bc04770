// The Theora decoder against libtheora's own decode loop: the index, seeks, steps and the wrap,
// the planes and the RGB image, and bad or failing streams.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/ZeDodSource/ZoDerAVodEve/TheoraTestSupport.h"
#include "platform/kernel32/Kernel32Debug.h"
#include "tests/support/PollUntil.h"
#include "ZeDodSource/ZdChar/ZdChar.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"
#include "ZeDodSource/ZdLog/ZdLog.h"

// Under AddressSanitizer fresh heap memory reads as 0x01 bytes (up to 1 MB a block), so a
// pointer a library never set is wild and trips the sanitizer instead of being null by luck.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
  // The thread-local guess stays off as in every test program (cmake/TestMain.cpp).
  return "malloc_fill_byte=1:max_malloc_fill_size=1048576:intercept_tls_get_addr=0";
}

namespace {

using namespace ZeDod;
using namespace zd_theora_test;

class TheoraDecoderTest : public TheoraFixture {
 protected:

  // The planes the decoder hands over for the wanted frame (through the recorded graphs).
  static PlanePicture DeliveredPlanes(TheoraDecoder* d) {
    EXPECT_EQ(ConvertTheoraFrame(d, 0, 1, 0, 0), 1);
    PlanePicture p;
    const PlanePicture& y = RecordedPlanes::made[GetTheoraYGraph(d)];
    const PlanePicture& uv = RecordedPlanes::made[GetTheoraUVGraph(d)];
    p.yWidth = y.yWidth;
    p.yHeight = y.yHeight;
    p.uvWidth = uv.yWidth;
    p.uvHeight = uv.yHeight;
    p.y = y.y;
    p.uv = uv.y;
    return p;
  }
};

// Frame counts: oggz-info's Theora packet counts (printed by fixtures/make_fixtures.sh) less the
// three headers.
struct FixtureCase {
  const char* file;
  double fps;
  int frames, width, height;
};
const FixtureCase kTheoraFixtures[] = {
    {"tiny.ogv", 10.0, 30, 64, 48},
    {"tiny422.ogv", 10.0, 30, 64, 48},
    {"tiny444.ogv", 10.0, 30, 64, 48},
    {"tiny_ntsc.ogv", 30000.0 / 1001.0, 90, 64, 48},
    {"odd.ogv", 10.0, 30, 100, 60},
};

TEST_F(TheoraDecoderTest, InfoAndFrameTableOfEveryFixture) {
  for (const FixtureCase& c : kTheoraFixtures) {
    OpenedMovie movie(FixtureBytes(c.file));
    ASSERT_NE(movie.decoder, nullptr) << c.file;
    TheoraMovieInfo info{};
    ASSERT_EQ(GetTheoraMovieInfo(movie.decoder, &info), 0);
    EXPECT_DOUBLE_EQ(info.FramesPerSecond, c.fps) << c.file;
    EXPECT_EQ(info.TotalFrames, c.frames) << c.file;
    EXPECT_EQ(info.Width, c.width) << c.file;
    EXPECT_EQ(info.Height, c.height) << c.file;
    EXPECT_EQ(movie.decoder->PacketCount, c.frames) << c.file;
    for (int f = 0; f < movie.decoder->FrameCount; ++f) {
      EXPECT_EQ(movie.decoder->FrameTable[f], f) << c.file << " frame " << f;
    }
    EXPECT_EQ(movie.decoder->KeyframeFlags[0], 1) << c.file;
    EXPECT_EQ(GetTheoraCurrentFrame(movie.decoder), 0);
  }
}

TEST_F(TheoraDecoderTest, PlanesAfterASeekEqualLibtheorasFrameByteForByte) {
  for (const FixtureCase& c : kTheoraFixtures) {
    const Bytes bytes = FixtureBytes(c.file);
    const ReferenceMovie reference = DecodeWithLibtheora(bytes);
    ASSERT_EQ(static_cast<int>(reference.frames.size()), c.frames) << c.file;
    OpenedMovie movie(bytes, 0);
    ASSERT_NE(movie.decoder, nullptr) << c.file;
    for (int frame : {17, 3, 29}) {
      ASSERT_EQ(SeekTheoraFrame(movie.decoder, frame), 0);
      EXPECT_EQ(GetTheoraCurrentFrame(movie.decoder), frame);
      const PlanePicture got = DeliveredPlanes(movie.decoder);
      const PlanePicture& want = reference.frames[frame];
      EXPECT_EQ(got.yWidth, want.yWidth) << c.file;
      EXPECT_EQ(got.yHeight, want.yHeight) << c.file;
      EXPECT_EQ(got.uvWidth, want.uvWidth) << c.file;
      EXPECT_EQ(got.uvHeight, want.uvHeight) << c.file;
      EXPECT_TRUE(got.y == want.y) << c.file << " Y of frame " << frame;
      EXPECT_TRUE(got.uv == want.uv) << c.file << " UV of frame " << frame;
    }
  }
  // The library's encoder pads 100 x 60 to 112 x 64 and puts the picture inside.
  const ReferenceMovie odd = DecodeWithLibtheora(FixtureBytes("odd.ogv"));
  EXPECT_EQ(odd.codedWidth, 112);
  EXPECT_EQ(odd.codedHeight, 64);
  EXPECT_EQ(odd.offsetX, 6);
  EXPECT_EQ(odd.offsetY, 2);
}

TEST_F(TheoraDecoderTest, SeeksClampAndFramesOfOnePacketChangeNothing) {
  OpenedMovie movie(FixtureBytes("tiny.ogv"));
  ASSERT_NE(movie.decoder, nullptr);
  TheoraDecoder* d = movie.decoder;
  SeekTheoraFrame(d, -5);
  EXPECT_EQ(GetTheoraCurrentFrame(d), 0);
  SeekTheoraFrame(d, 1000);
  EXPECT_EQ(GetTheoraCurrentFrame(d), 29);
  SeekTheoraTime(d, 1250000);  // 1.25 s at 10 fps
  EXPECT_EQ(GetTheoraCurrentFrame(d), 12);

  // Two frames that share a packet (as a stream with a gap in its frame numbers has them).
  SeekTheoraFrame(d, 4);
  ASSERT_EQ(ConvertTheoraFrame(d, 1, 0, 0, 0), 1);
  d->FrameTable[5] = d->FrameTable[4];
  SeekTheoraFrame(d, 5);
  EXPECT_EQ(GetTheoraCurrentFrame(d), 4);
  EXPECT_EQ(d->SeekRequest, 0);
  EXPECT_EQ(ConvertTheoraFrame(d, 1, 0, 0, 0), 0);  // the image still holds the frame: nothing to do
  d->FrameTable[5] = 5;
}

// The reference frame whose luma the decoder's Y plane graph holds now, or -1.
int ShownFrame(TheoraDecoder* d, const ReferenceMovie& reference) {
  const PlanePicture& y = RecordedPlanes::made[GetTheoraYGraph(d)];
  for (int f = 0; f < static_cast<int>(reference.frames.size()); ++f)
    if (y.y == reference.frames[static_cast<std::size_t>(f)].y) return f;
  return -1;
}

// A graph's update of a decoder behind the movie (its thread held here, as a decoder slower
// than the movie's frames would be) does not wait for the wanted frame: it takes the newest
// decoded one before it, once, then nothing new; when the thread goes on, the wanted frame
// itself comes. The decoder does not fail meanwhile, as a wait past its limit would make it.
TEST_F(TheoraDecoderTest, AGraphBehindTheMovieTakesTheNewestDecodedFrameInsteadOfWaiting) {
  const Bytes bytes = FixtureBytes("tiny.ogv");
  const ReferenceMovie reference = DecodeWithLibtheora(bytes);
  OpenedMovie movie(bytes, 0);
  ASSERT_NE(movie.decoder, nullptr);
  TheoraDecoder* d = movie.decoder;
  const auto shownFrame = [&]() { return ShownFrame(d, reference); };
  // The open waited for the first frame.
  EXPECT_EQ(shownFrame(), 0);
  ASSERT_TRUE(WaitForThreadState(d, TheoraThreadIdle));
  AcquireSectionLock(&d->Lock, __FILE__, __LINE__);
  d->PauseRequest = 1;
  d->Behind = 1;
  ReleaseSectionLock(&d->Lock);
  ASSERT_TRUE(WaitForThreadState(d, TheoraThreadPaused));
  AdvanceTheoraFrames(d, 25);  // past the frames the ring holds
  EXPECT_EQ(IsTheoraFrameDecoded(d, 25), 0);
  ASSERT_EQ(ConvertTheoraFrame(d, 0, 1, 0, 0, 1), 1);
  const int late = shownFrame();
  EXPECT_GT(late, 0);
  EXPECT_LT(late, 25);
  EXPECT_EQ(ConvertTheoraFrame(d, 0, 1, 0, 0, 1), 0);
  EXPECT_EQ(shownFrame(), late);
  EXPECT_EQ(d->Failed, 0);
  AcquireSectionLock(&d->Lock, __FILE__, __LINE__);
  d->PauseRequest = 0;
  ReleaseSectionLock(&d->Lock);
  // Once the decoder says it holds the wanted frame, the next update shows it.
  ASSERT_TRUE(zd_test::PollUntil([&] { return IsTheoraFrameDecoded(d, 25) == 1; }));
  ASSERT_EQ(ConvertTheoraFrame(d, 0, 1, 0, 0, 1), 1);
  EXPECT_EQ(shownFrame(), 25);
  EXPECT_EQ(d->Failed, 0);
}

// A looping movie's wrap behind the movie: the first frame of the new pass is waited for, as
// after a seek; the last frame of the old pass is not held while the new pass catches up.
TEST_F(TheoraDecoderTest, AWrapBehindTheMovieShowsTheFirstFrameOfTheNewPass) {
  const Bytes bytes = FixtureBytes("tiny.ogv");
  const ReferenceMovie reference = DecodeWithLibtheora(bytes);
  OpenedMovie movie(bytes, 0);
  ASSERT_NE(movie.decoder, nullptr);
  TheoraDecoder* d = movie.decoder;
  const auto shownFrame = [&]() { return ShownFrame(d, reference); };
  const int last = static_cast<int>(reference.frames.size()) - 1;
  AdvanceTheoraFrames(d, last);
  // Not behind yet: the update waits for the wanted frame itself.
  ASSERT_EQ(ConvertTheoraFrame(d, 0, 1, 0, 0, 1), 1);
  ASSERT_EQ(shownFrame(), last);
  AcquireSectionLock(&d->Lock, __FILE__, __LINE__);
  d->Behind = 1;
  ReleaseSectionLock(&d->Lock);
  AdvanceTheoraFrames(d, 1);
  EXPECT_EQ(GetTheoraCurrentFrame(d), 0);
  // As after a seek: no frame shown in this pass yet, and the first is waited for (the thread
  // may not have decoded it yet on a busy machine; nothing of the old pass is "before" it).
  EXPECT_EQ(d->ShownPacket, -1);
  EXPECT_EQ(d->Behind, 0);
  EXPECT_EQ(ConvertTheoraFrame(d, 0, 1, 0, 0, 1), 1);
  EXPECT_EQ(shownFrame(), 0);
  EXPECT_EQ(d->Failed, 0);
}

TEST_F(TheoraDecoderTest, StepsFeedForwardAndTheWrapShowsFrameZeroFromTheRing) {
  const Bytes bytes = FixtureBytes("tiny.ogv");
  const ReferenceMovie reference = DecodeWithLibtheora(bytes);
  OpenedMovie movie(bytes, 0);
  ASSERT_NE(movie.decoder, nullptr);
  TheoraDecoder* d = movie.decoder;
  for (int frame = 1; frame <= 12; ++frame) {
    AdvanceTheoraFrames(d, frame == 12 ? 3 : 1);
    const int expected = frame == 12 ? 14 : frame;
    EXPECT_EQ(GetTheoraCurrentFrame(d), expected);
    EXPECT_TRUE(DeliveredPlanes(d).y == reference.frames[expected].y) << "frame " << expected;
  }
  AdvanceTheoraFrames(d, 0);
  AdvanceTheoraFrames(d, -3);
  EXPECT_EQ(GetTheoraCurrentFrame(d), 14);

  SeekTheoraFrame(d, 25);
  ASSERT_EQ(ConvertTheoraFrame(d, 1, 0, 0, 0), 1);
  ASSERT_TRUE(WaitForThreadState(d, TheoraThreadIdle));
  // Holding the lock keeps the thread from decoding while the target wraps.
  AcquireSectionLock(&d->Lock, __FILE__, __LINE__);
  ASSERT_EQ(d->ThreadState, TheoraThreadIdle);
  EXPECT_GE(FindTheoraSlot(d, 0), 0) << "frame 0 is in the ring before the wrap";
  const std::int64_t decoded = d->PacketsDecoded;
  AdvanceTheoraFrames(d, 5);
  EXPECT_EQ(GetTheoraCurrentFrame(d), 0);
  const PlanePicture wrapped = DeliveredPlanes(d);
  EXPECT_EQ(d->PacketsDecoded, decoded);
  ReleaseSectionLock(&d->Lock);
  EXPECT_TRUE(wrapped.y == reference.frames[0].y);
  EXPECT_TRUE(wrapped.uv == reference.frames[0].uv);

  // A step longer than the movie still lands inside it.
  AdvanceTheoraFrames(d, 65);
  EXPECT_EQ(GetTheoraCurrentFrame(d), 5);
  EXPECT_TRUE(DeliveredPlanes(d).y == reference.frames[5].y);
}

TEST_F(TheoraDecoderTest, BadStreamsFailTheOpenWithoutALogLine) {
  UseUtf8CharCode();
  std::string log;
  ZdSetDebugOutputCapture([&log](std::string_view text) { log += text; });
  WriteLogText(u"probe\n");
  ASSERT_NE(log.find("probe"), std::string::npos) << "the log reaches the capture";
  log.clear();
  const Bytes riff = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  const int allocations = GetTaggedAllocCount();
  {
    OpenedMovie movie(riff);
    EXPECT_EQ(movie.decoder, nullptr);
  }
  EXPECT_EQ(GetTaggedAllocCount(), allocations);
  {
    OpenedMovie movie(FixtureBytes("audio_only.ogg"));
    EXPECT_EQ(movie.decoder, nullptr);
  }
  {
    OpenedMovie movie(Bytes{'O', 'g', 'g', 'S', 1, 2, 3});
    EXPECT_EQ(movie.decoder, nullptr);
  }
  // Headers cut off: the first 200 bytes hold only the first page.
  Bytes head = FixtureBytes("tiny.ogv");
  head.resize(200);
  {
    OpenedMovie movie(head);
    EXPECT_EQ(movie.decoder, nullptr);
  }
  EXPECT_EQ(GetTaggedAllocCount(), allocations);
  ZdSetDebugOutputCapture({});
  EXPECT_EQ(log, "");
}

TEST_F(TheoraDecoderTest, ATruncatedFileShowsTheFramesItHolds) {
  const Bytes bytes = FixtureBytes("truncated.ogv");
  const ReferenceMovie reference = DecodeWithLibtheora(bytes);
  OpenedMovie movie(bytes, 0);
  ASSERT_NE(movie.decoder, nullptr);
  TheoraMovieInfo info{};
  GetTheoraMovieInfo(movie.decoder, &info);
  EXPECT_EQ(info.TotalFrames, static_cast<int>(reference.frames.size()));
  EXPECT_LT(info.TotalFrames, 30);
  SeekTheoraFrame(movie.decoder, 1000);
  EXPECT_EQ(GetTheoraCurrentFrame(movie.decoder), info.TotalFrames - 1);
  EXPECT_TRUE(DeliveredPlanes(movie.decoder).y == reference.frames.back().y);
  // The end of the data wraps to the start.
  AdvanceTheoraFrames(movie.decoder, 1);
  EXPECT_EQ(GetTheoraCurrentFrame(movie.decoder), 0);
  EXPECT_TRUE(DeliveredPlanes(movie.decoder).y == reference.frames[0].y);
}

// A memory stream whose reads stop working once the test says so.
struct BreakingStream {
  static inline bool broken = false;
  static std::size_t Read(void* destination, std::size_t size, std::size_t count, void* data) {
    if (broken) return 0;
    return GetMemoryStreamFunctions().Read(destination, size, count, data);
  }
  static int Eof(void*) { return 0; }
};

TEST_F(TheoraDecoderTest, AStreamWhoseReadsFailAfterOpenDeliversNoFrame) {
  Bytes bytes = FixtureBytes("tiny.ogv");
  MemoryStream* memory = CreateMemoryStream(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  StreamFunctions functions = GetMemoryStreamFunctions();
  functions.Read = BreakingStream::Read;
  functions.Eof = BreakingStream::Eof;
  BreakingStream::broken = false;
  TheoraDecoder* d = OpenTheoraDecoder(&functions, memory, 1, 0);
  ASSERT_NE(d, nullptr);
  BreakingStream::broken = true;
  SeekTheoraFrame(d, 20);
  EXPECT_EQ(ConvertTheoraFrame(d, 1, 0, 0, 0), 0);
  SeekTheoraFrame(d, 5);  // returns at once
  EXPECT_EQ(ConvertTheoraFrame(d, 1, 0, 0, 0), 0);
  CloseTheoraDecoder(d);  // joins the thread
  CloseMemoryStream(memory);
  BreakingStream::broken = false;
}

// tiny.ogv's three Theora headers followed by keyframes libtheora refuses (their reserved
// bits are set), one a page, numbered as frames 0, 1, 2, ...
Bytes HeadersThenRefusedKeyframes(int frames) {
  const Bytes source = FixtureBytes("tiny.ogv");
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  char* buffer = ogg_sync_buffer(&sync, static_cast<long>(source.size()));
  std::memcpy(buffer, source.data(), source.size());
  ogg_sync_wrote(&sync, static_cast<long>(source.size()));
  ogg_stream_state in{}, out{};
  bool found = false;
  Bytes file;
  auto flush = [&] {
    ogg_page page;
    while (ogg_stream_flush(&out, &page) != 0) {
      file.insert(file.end(), page.header, page.header + page.header_len);
      file.insert(file.end(), page.body, page.body + page.body_len);
    }
  };
  int headers = 0;
  ogg_page page;
  while (headers < 3 && ogg_sync_pageout(&sync, &page) == 1) {
    if (!found) {
      ogg_packet probe;
      ogg_stream_init(&in, ogg_page_serialno(&page));
      ogg_stream_pagein(&in, &page);
      if (ogg_stream_packetpeek(&in, &probe) != 1 || probe.bytes < 7 || std::memcmp(probe.packet + 1, "theora", 6) != 0) {
        ogg_stream_clear(&in);
        continue;
      }
      found = true;
      ogg_stream_init(&out, ogg_page_serialno(&page));
    } else if (ogg_stream_pagein(&in, &page) != 0) {
      continue;  // the other stream's page
    }
    ogg_packet packet;
    while (headers < 3 && ogg_stream_packetout(&in, &packet) == 1) {
      ogg_stream_packetin(&out, &packet);
      if (++headers == 1) flush();  // the first header alone on the first page
    }
  }
  flush();
  // The keyframe shift of tiny.ogv is 6; granules count frames from 1 (frame 0 is 1 << 6).
  // A data packet, keyframe, quality 0, one quality only, then reserved bits 111.
  static unsigned char refused[4] = {0x00, 0x70, 0x00, 0x00};
  for (int i = 0; i < frames; ++i) {
    ogg_packet key{};
    key.packet = refused;
    key.bytes = sizeof refused;
    key.granulepos = std::int64_t{i + 1} << 6;
    key.packetno = 3 + i;
    key.e_o_s = i + 1 == frames;
    ogg_stream_packetin(&out, &key);
    flush();
  }
  if (found) ogg_stream_clear(&in);
  ogg_stream_clear(&out);
  ogg_sync_clear(&sync);
  return file;
}

// Until libtheora has decoded a picture its output planes are unset - whatever its fresh
// memory held, in a long run old pointers into freed frames - so a stream whose keyframes it
// refuses delivers no frame instead of copying from them. (Fresh memory is filled with 0x01
// in this program, so unset planes are wild pointers here, never a lucky null.)
TEST_F(TheoraDecoderTest, RefusedKeyframesBeforeAnyPictureDeliverNoFrame) {
  const Bytes file = HeadersThenRefusedKeyframes(12);
  ASSERT_GT(file.size(), 1000u);
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    OpenedMovie movie(file);
    ASSERT_NE(movie.decoder, nullptr);  // the index holds twelve frames
    TheoraMovieInfo info{};
    ASSERT_EQ(GetTheoraMovieInfo(movie.decoder, &info), 0);
    EXPECT_EQ(info.TotalFrames, 12);
    AcquireSectionLock(&movie.decoder->Lock, __FILE__, __LINE__);
    EXPECT_EQ(movie.decoder->Failed, 1);
    ReleaseSectionLock(&movie.decoder->Lock);
    SeekTheoraFrame(movie.decoder, 6);
    AdvanceTheoraFrames(movie.decoder, 3);
    ConvertTheoraFrame(movie.decoder, 1, 0, 0, 0);
  }
}

TEST_F(TheoraDecoderTest, NoPlaneGraphsWithoutShadersOrWithCpuConversion) {
  RecordedPlanes::shaderModel = 0;
  {
    OpenedMovie movie(FixtureBytes("tiny.ogv"), 0);
    ASSERT_NE(movie.decoder, nullptr);
    EXPECT_EQ(GetTheoraYGraph(movie.decoder), -1);
    EXPECT_EQ(GetTheoraUVGraph(movie.decoder), -1);
  }
  RecordedPlanes::shaderModel = 500;
  {
    OpenedMovie movie(FixtureBytes("tiny.ogv"), 1);
    ASSERT_NE(movie.decoder, nullptr);
    EXPECT_EQ(GetTheoraYGraph(movie.decoder), -1);
  }
  {
    OpenedMovie movie(FixtureBytes("tiny.ogv"), 0);
    ASSERT_NE(movie.decoder, nullptr);
    const int y = GetTheoraYGraph(movie.decoder), uv = GetTheoraUVGraph(movie.decoder);
    ASSERT_NE(y, -1);
    EXPECT_EQ(RecordedPlanes::channels[y], 1);
    EXPECT_EQ(RecordedPlanes::channels[uv], 2);
    EXPECT_EQ(RecordedPlanes::made[y].yWidth, 64);
    EXPECT_EQ(RecordedPlanes::made[uv].yWidth, 32);
    EXPECT_EQ(RecordedPlanes::made[uv].yHeight, 24);
  }
  EXPECT_TRUE(RecordedPlanes::made.empty()) << "the close deletes both graphs";
}

}  // namespace
