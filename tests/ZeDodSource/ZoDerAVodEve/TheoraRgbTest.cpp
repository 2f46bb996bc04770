// The decoder's XRGB8 image against the conversion rule worked on libtheora's own planes, and
// against libswscale's YUV to BGRA conversion of the same planes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "tests/ZeDodSource/ZoDerAVodEve/TheoraTestSupport.h"

#if ZD_HAVE_SWSCALE
extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}
#endif

namespace {

using namespace ZeDod;
using namespace zd_theora_test;

class TheoraRgbTest : public TheoraFixture {};

std::uint32_t ImagePixel(const BaseImage& image, int x, int y) {
  std::uint32_t p = 0;
  std::memcpy(&p, image.Data + y * image.Pitch + x * 4, 4);
  return p;
}

// The studio-range rule in 1/16384 units, 2 x 2 pixels a chroma sample, worked here apart from
// the tables: channel = clamp((19070 (Y - 16) + chroma term) >> 14).
std::uint32_t HalfChromaRule(const PlanePicture& p, int x, int y) {
  const int yTerm = 19070 * (p.y[y * p.yWidth + x] - 16);
  const int u = p.uv[((y / 2) * p.uvWidth + x / 2) * 2], v = p.uv[((y / 2) * p.uvWidth + x / 2) * 2 + 1];
  const auto channel = [](int value) { return static_cast<std::uint32_t>(std::clamp(value >> 14, 0, 255)); };
  return channel(yTerm + 33062 * (u - 128)) | channel(yTerm + 6406 * (128 - u) + 13320 * (128 - v)) << 8 |
         channel(yTerm + 26148 * (v - 128)) << 16 | 0xFF000000u;
}

int LargestChannelGap(std::uint32_t a, std::uint32_t b) {
  int gap = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    gap = std::max(gap, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
  }
  return gap;
}

TEST_F(TheoraRgbTest, HalfSizeChromaFollowsTheTableRuleExactly) {
  for (const char* file : {"tiny.ogv", "odd.ogv", "tiny_ntsc.ogv"}) {
    const Bytes bytes = FixtureBytes(file);
    const ReferenceMovie reference = DecodeWithLibtheora(bytes);
    OpenedMovie movie(bytes);
    ASSERT_NE(movie.decoder, nullptr);
    SeekTheoraFrame(movie.decoder, 17);
    const BaseImage* image = GetTheoraFrameImage(movie.decoder);
    const PlanePicture& planes = reference.frames[17];
    ASSERT_EQ(image->Width, planes.yWidth);
    ASSERT_EQ(image->Height, planes.yHeight);
    int mismatches = 0;
    for (int y = 0; y < planes.yHeight; ++y) {
      for (int x = 0; x < planes.yWidth; ++x) {
        mismatches += ImagePixel(*image, x, y) != HalfChromaRule(planes, x, y) ? 1 : 0;
      }
    }
    EXPECT_EQ(mismatches, 0) << file;
  }
}

// A device that draws from the plane graphs never reads the RGB frame: the open makes none (at
// the picture budget it would be a quarter of a gigabyte), and the first request for RGB makes it
// then, holding the wanted frame by the same rule.
TEST_F(TheoraRgbTest, TheRgbFrameIsMadeOnlyWhenRgbFramesAreAskedFor) {
  struct FrameCase {
    int cpuConversion;
    int shaderModel;
    bool madeAtOpen;
  } cases[] = {
      {0, 500, false},  // plane graphs on a device with shaders
      {0, 0, false},    // no shaders: the draw asks for RGB itself
      {1, 500, true},   // RGB frames wanted: the open delivers the first one
  };
  const Bytes bytes = FixtureBytes("tiny.ogv");
  const ReferenceMovie reference = DecodeWithLibtheora(bytes);
  for (const FrameCase& c : cases) {
    RecordedPlanes::shaderModel = c.shaderModel;
    OpenedMovie movie(bytes, c.cpuConversion);
    ASSERT_NE(movie.decoder, nullptr);
    EXPECT_EQ(movie.decoder->FrameImage.Data != nullptr, c.madeAtOpen) << c.cpuConversion << " " << c.shaderModel;
    // Planes go on being delivered without an RGB frame.
    AdvanceTheoraFrames(movie.decoder, 3);
    ConvertTheoraFrame(movie.decoder, 0, 1, 0, 0);
    EXPECT_EQ(movie.decoder->FrameImage.Data != nullptr, c.madeAtOpen) << c.cpuConversion << " " << c.shaderModel;
    const BaseImage* image = GetTheoraFrameImage(movie.decoder);
    ASSERT_NE(image->Data, nullptr);
    const PlanePicture& planes = reference.frames[3];
    ASSERT_EQ(image->Width, planes.yWidth);
    ASSERT_EQ(image->Height, planes.yHeight);
    int mismatches = 0;
    for (int y = 0; y < planes.yHeight; ++y)
      for (int x = 0; x < planes.yWidth; ++x) mismatches += ImagePixel(*image, x, y) != HalfChromaRule(planes, x, y);
    EXPECT_EQ(mismatches, 0) << c.cpuConversion << " " << c.shaderModel;
  }
}

#if ZD_HAVE_SWSCALE
// libswscale's BGRA of the planes (studio range, BT.601, nearest chroma), as 0xAARRGGBB.
std::vector<std::uint32_t> SwscaleBgra(const PlanePicture& p, AVPixelFormat format) {
  Bytes u(static_cast<std::size_t>(p.uvWidth) * p.uvHeight), v(u.size());
  for (std::size_t i = 0; i < u.size(); ++i) {
    u[i] = p.uv[i * 2];
    v[i] = p.uv[i * 2 + 1];
  }
  SwsContext* context = sws_getContext(p.yWidth, p.yHeight, format, p.yWidth, p.yHeight, AV_PIX_FMT_BGRA,
                                       SWS_POINT | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
  std::vector<std::uint32_t> out(static_cast<std::size_t>(p.yWidth) * p.yHeight);
  const std::uint8_t* planes[3] = {p.y.data(), u.data(), v.data()};
  const int pitches[3] = {p.yWidth, p.uvWidth, p.uvWidth};
  std::uint8_t* destination[1] = {reinterpret_cast<std::uint8_t*>(out.data())};
  const int destinationPitch[1] = {p.yWidth * 4};
  sws_scale(context, planes, pitches, 0, p.yHeight, destination, destinationPitch);
  sws_freeContext(context);
  return out;
}

TEST_F(TheoraRgbTest, EveryChromaLayoutLiesWithinTwoOfLibswscale) {
  struct LayoutCase {
    const char* file;
    AVPixelFormat format;
  } layouts[] = {{"tiny.ogv", AV_PIX_FMT_YUV420P},
                 {"tiny422.ogv", AV_PIX_FMT_YUV422P},
                 {"tiny444.ogv", AV_PIX_FMT_YUV444P},
                 {"odd.ogv", AV_PIX_FMT_YUV420P}};
  for (const LayoutCase& c : layouts) {
    const Bytes bytes = FixtureBytes(c.file);
    const ReferenceMovie reference = DecodeWithLibtheora(bytes);
    OpenedMovie movie(bytes);
    ASSERT_NE(movie.decoder, nullptr);
    for (int frame : {0, 17}) {
      SeekTheoraFrame(movie.decoder, frame);
      const BaseImage* image = GetTheoraFrameImage(movie.decoder);
      const PlanePicture& planes = reference.frames[frame];
      const std::vector<std::uint32_t> expected = SwscaleBgra(planes, c.format);
      int gap = 0;
      for (int y = 0; y < planes.yHeight; ++y) {
        for (int x = 0; x < planes.yWidth; ++x) {
          gap = std::max(gap, LargestChannelGap(ImagePixel(*image, x, y), expected[y * planes.yWidth + x]));
        }
      }
      EXPECT_LE(gap, 2) << c.file << " frame " << frame;
      // A frame with colour in it: a chroma sample taken from the wrong place shows far beyond 2.
      EXPECT_GT(*std::max_element(planes.uv.begin(), planes.uv.end()), 200) << c.file;
    }
  }
}
#endif

}  // namespace
