// The decode ring's memory: however large the movie's picture, the frames the decode thread
// keeps ahead stay within a fixed number of bytes (at least two frames, at most twenty). The
// movies are written here by libtheora: two flat frames, so that even a large one is a few
// kilobytes and quick to decode.
#include <gtest/gtest.h>
#include <ogg/ogg.h>
#include <theora/theora.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tests/ZeDodSource/ZoDerAVodEve/TheoraTestSupport.h"

namespace {

using namespace ZeDod;
using namespace zd_theora_test;

void AppendPages(ogg_stream_state* stream, Bytes* out, bool flush) {
  ogg_page page;
  while (flush ? ogg_stream_flush(stream, &page) : ogg_stream_pageout(stream, &page)) {
    out->insert(out->end(), page.header, page.header + page.header_len);
    out->insert(out->end(), page.body, page.body + page.body_len);
  }
}

// Two flat frames of width x height in the pixel format, 10 fps.
Bytes FlatMovie(int width, int height, theora_pixelformat format) {
  theora_info info;
  theora_info_init(&info);
  info.width = info.frame_width = static_cast<ogg_uint32_t>(width);
  info.height = info.frame_height = static_cast<ogg_uint32_t>(height);
  info.fps_numerator = 10;
  info.fps_denominator = 1;
  info.aspect_numerator = info.aspect_denominator = 1;
  info.colorspace = OC_CS_UNSPECIFIED;
  info.pixelformat = format;
  info.quality = 16;
  info.keyframe_auto_p = 1;
  info.keyframe_frequency = info.keyframe_frequency_force = 64;
  info.keyframe_auto_threshold = 80;
  info.keyframe_mindistance = 8;
  Bytes out;
  theora_state state;
  if (theora_encode_init(&state, &info) != 0) {
    theora_info_clear(&info);
    return out;
  }
  ogg_stream_state stream;
  ogg_stream_init(&stream, 5);
  ogg_packet packet;
  theora_encode_header(&state, &packet);
  ogg_stream_packetin(&stream, &packet);
  AppendPages(&stream, &out, true);
  theora_comment comment;
  theora_comment_init(&comment);
  theora_encode_comment(&comment, &packet);
  ogg_stream_packetin(&stream, &packet);
  std::free(packet.packet);
  theora_encode_tables(&state, &packet);
  ogg_stream_packetin(&stream, &packet);
  AppendPages(&stream, &out, true);
  const int chromaWidth = format == OC_PF_444 ? width : width / 2;
  const int chromaHeight = format == OC_PF_420 ? height / 2 : height;
  Bytes y(static_cast<std::size_t>(width) * height), u(static_cast<std::size_t>(chromaWidth) * chromaHeight, 100),
      v(u.size(), 160);
  for (int frame = 0; frame < 2; ++frame) {
    std::memset(y.data(), 60 + frame * 100, y.size());
    yuv_buffer yuv{width, height, width, chromaWidth, chromaHeight, chromaWidth, y.data(), u.data(), v.data()};
    theora_encode_YUVin(&state, &yuv);
    theora_encode_packetout(&state, frame == 1, &packet);
    ogg_stream_packetin(&stream, &packet);
    AppendPages(&stream, &out, false);
  }
  AppendPages(&stream, &out, true);
  ogg_stream_clear(&stream);
  theora_comment_clear(&comment);
  theora_clear(&state);
  theora_info_clear(&info);
  return out;
}

struct RingCase {
  const char* name;
  int width, height;
  theora_pixelformat format;
  // Frames of the ring, worked out by hand: the frames of planes that fit in 64 MiB
  // (67,108,864 bytes), at least 2, at most 20.
  int slots;
};

// 640 x 480 4:2:0 is 460,800 bytes a frame: 145 fit, 20 are kept. 2048 x 2048 4:2:0 is
// 6,291,456 bytes: 10 fit. 2048 x 1024 4:4:4 is 6,291,456 bytes too: 10. 4096 x 4096 4:2:0
// is 25,165,824 bytes: 2 fit.
const RingCase kRingCases[] = {
    {"Small420", 640, 480, OC_PF_420, 20},
    {"Large420", 2048, 2048, OC_PF_420, 10},
    {"Wide444", 2048, 1024, OC_PF_444, 10},
    {"Huge420", 4096, 4096, OC_PF_420, 2},
};

class TheoraRingTest : public TheoraFixture, public ::testing::WithParamInterface<RingCase> {};

TEST_P(TheoraRingTest, KeepsTheFramesAheadWithinItsMemoryBudget) {
  const RingCase& c = GetParam();
  const Bytes bytes = FlatMovie(c.width, c.height, c.format);
  ASSERT_FALSE(bytes.empty());
  OpenedMovie movie(bytes, 0);
  ASSERT_NE(movie.decoder, nullptr);
  TheoraDecoder* d = movie.decoder;
  // The thread rests once every slot of the ring holds a frame (of this loop or the next).
  ASSERT_TRUE(WaitForThreadState(d, TheoraThreadIdle));
  AcquireSectionLock(&d->Lock, __FILE__, __LINE__);
  int filled = 0;
  std::int64_t planeBytes = 0;
  for (int i = 0; i < d->RingSize; ++i) {
    const TheoraRingSlot& slot = d->Ring[i];
    if (slot.YPlane == nullptr) continue;
    ++filled;
    planeBytes += static_cast<std::int64_t>(slot.YWidth) * slot.YHeight +
                  static_cast<std::int64_t>(slot.UVPitch) * slot.UVHeight;
  }
  const int ringSize = d->RingSize;
  ReleaseSectionLock(&d->Lock);
  EXPECT_EQ(ringSize, c.slots);
  EXPECT_EQ(filled, c.slots);
  if (c.slots > 2) {
    EXPECT_LE(planeBytes, 67108864);
  }
  // The ring still plays: the frames step on and wrap.
  for (int step = 0; step < 3; ++step) {
    AdvanceTheoraFrames(d, 1);
    EXPECT_EQ(ConvertTheoraFrame(d, 0, 1, 0, 0), 1) << "step " << step;
  }
  EXPECT_EQ(GetTheoraCurrentFrame(d), 1);
}

INSTANTIATE_TEST_SUITE_P(Sizes, TheoraRingTest, ::testing::ValuesIn(kRingCases),
                         [](const ::testing::TestParamInfo<RingCase>& info) { return std::string(info.param.name); });

}  // namespace
