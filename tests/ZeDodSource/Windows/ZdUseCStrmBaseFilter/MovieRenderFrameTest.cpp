// Decoded frames through the renderer: frame 12 of tiny.ogv (libtheora's own decode) as YV12,
// NV12, YUY2 and UYVY samples (the packed forms made by libswscale), checked against
// libswscale's BGRA of the same samples (BT.601 on full-range samples, the converters' rule;
// the 4:2:0 frame's BGRA for both 4:2:0 layouts) without shaders, and as Y and UV planes with
// them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "tests/ZeDodSource/Windows/ZdUseCStrmBaseFilter/MovieRenderSupport.h"
#include "tests/ZeDodSource/ZoDerAVodEve/TheoraTestSupport.h"

#if ZD_HAVE_SWSCALE
extern "C" {
#include <libswscale/swscale.h>
}

namespace {

using namespace ZeDod;
using namespace zd_strm_test;

// One frame in the four sample layouts, with the BGRA libswscale makes of each.
struct FrameForms {
  int width = 0, height = 0;
  // Chroma is halved both ways: a 64 x 48 frame has 3072 luma bytes and 32 x 24 = 768 bytes in
  // each of u and v.
  Bytes y, u, v;  // the 4:2:0 planes
  // For 64 x 48 the 4:2:0 samples take 4608 bytes and the packed 4:2:2 ones 6144.
  Bytes yv12, nv12, yuy2, uyvy;
  Bytes bgra420, bgraYuy2, bgraUyvy;
};

// libswscale from one layout to another at the same size (bicubic, as ffmpeg's default).
Bytes Swscale(AVPixelFormat from, const std::uint8_t* const planes[], const int pitches[], int width, int height,
              AVPixelFormat to, std::size_t outBytes, int outPitch0, int outPitch1 = 0) {
  // Source and destination have the same size, so the picture is not scaled; the filter only
  // matters where chroma is resampled.
  SwsContext* context = sws_getContext(width, height, from, width, height, to, SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (to == AV_PIX_FMT_BGRA) {
    // The renderer's converters apply BT.601 to full-range samples (Y without offset).
    const int* bt601 = sws_getCoefficients(SWS_CS_ITU601);
    // The two 1 arguments select full range for source and destination. Brightness is 0, and 1 <<
    // 16 is 1.0 in 16.16 fixed point for contrast and saturation. Without this call the library's
    // default range would shift the reference away from the renderer's rule.
    sws_setColorspaceDetails(context, bt601, 1, bt601, 1, 0, 1 << 16, 1 << 16);
  }
  Bytes out(outBytes);
  // A second pitch means a two-plane output such as NV12, whose UV plane starts right after
  // outPitch0 * height bytes. Single-plane outputs pass null there.
  std::uint8_t* destination[2] = {out.data(), outPitch1 != 0 ? out.data() + static_cast<std::size_t>(outPitch0) * height : nullptr};
  const int destinationPitch[2] = {outPitch0, outPitch1};
  sws_scale(context, planes, pitches, 0, height, destination, destinationPitch);
  sws_freeContext(context);
  return out;
}

// Builds the references in two stages: first the sample layouts from the decoded planes, then the
// BGRA from those layouts. The packed references are converted from the packed bytes, not from the
// planes, so the chroma resampling done while packing is in both the renderer's input and the
// expected picture.
FrameForms FormsOf(const zd_theora_test::PlanePicture& p) {
  FrameForms f;
  f.width = p.yWidth;
  f.height = p.yHeight;
  const int w = f.width, h = f.height, cw = p.uvWidth, ch = p.uvHeight;
  f.y = p.y;
  // The decoder's picture holds chroma as interleaved U, V pairs, which are split here into
  // separate planes.
  for (std::size_t i = 0; i < static_cast<std::size_t>(cw) * ch; ++i) {
    f.u.push_back(p.uv[i * 2]);
    f.v.push_back(p.uv[i * 2 + 1]);
  }
  // YV12 is the 4:2:0 planes with V before U.
  f.yv12 = f.y;
  f.yv12.insert(f.yv12.end(), f.v.begin(), f.v.end());
  f.yv12.insert(f.yv12.end(), f.u.begin(), f.u.end());
  const std::uint8_t* planar[3] = {f.y.data(), f.u.data(), f.v.data()};
  const int planarPitch[3] = {w, cw, cw};
  // The size is the luma plane plus one row of U, V pairs per chroma row: 64 * 48 + 32 * 2 * 24 =
  // 4608 bytes.
  f.nv12 = Swscale(AV_PIX_FMT_YUV420P, planar, planarPitch, w, h, AV_PIX_FMT_NV12,
                   static_cast<std::size_t>(w) * h + static_cast<std::size_t>(cw) * 2 * ch, w, cw * 2);
  f.yuy2 = Swscale(AV_PIX_FMT_YUV420P, planar, planarPitch, w, h, AV_PIX_FMT_YUYV422,
                   static_cast<std::size_t>(w) * 2 * h, w * 2);
  f.uyvy = Swscale(AV_PIX_FMT_YUV420P, planar, planarPitch, w, h, AV_PIX_FMT_UYVY422,
                   static_cast<std::size_t>(w) * 2 * h, w * 2);
  const std::size_t bgraBytes = static_cast<std::size_t>(w) * 4 * h;
  f.bgra420 = Swscale(AV_PIX_FMT_YUV420P, planar, planarPitch, w, h, AV_PIX_FMT_BGRA, bgraBytes, w * 4);
  const std::uint8_t* packedYuy2[1] = {f.yuy2.data()};
  const std::uint8_t* packedUyvy[1] = {f.uyvy.data()};
  const int packedPitch[1] = {w * 2};
  f.bgraYuy2 = Swscale(AV_PIX_FMT_YUYV422, packedYuy2, packedPitch, w, h, AV_PIX_FMT_BGRA, bgraBytes, w * 4);
  f.bgraUyvy = Swscale(AV_PIX_FMT_UYVY422, packedUyvy, packedPitch, w, h, AV_PIX_FMT_BGRA, bgraBytes, w * 4);
  return f;
}

// The file is decoded once, on the first call, and the returned reference stays valid for the rest
// of the run.
const std::vector<zd_theora_test::PlanePicture>& TinyFrames() {
  static const std::vector<zd_theora_test::PlanePicture> frames =
      zd_theora_test::DecodeWithLibtheora(zd_theora_test::FixtureBytes("tiny.ogv")).frames;
  return frames;
}

// Pairs a subtype with the sample to push and the BGRA to expect. Pointers to members let one
// table serve whichever frame a test has built, and YV12 and NV12 both point to bgra420.
struct LayoutCase {
  const char* name;
  GUID subtype;
  Bytes FrameForms::*sample;
  Bytes FrameForms::*bgra;
};
const LayoutCase kLayouts[] = {
    {"YV12", MEDIASUBTYPE_YV12, &FrameForms::yv12, &FrameForms::bgra420},
    {"NV12", MEDIASUBTYPE_NV12, &FrameForms::nv12, &FrameForms::bgra420},
    {"YUY2", MEDIASUBTYPE_YUY2, &FrameForms::yuy2, &FrameForms::bgraYuy2},
    {"UYVY", MEDIASUBTYPE_UYVY, &FrameForms::uyvy, &FrameForms::bgraUyvy},
};

using MovieRenderFrames = MovieRenderFixture;

// Guards the other tests: if the references were wrong, a mismatch in the renderer could not be
// trusted to be its own.
TEST_F(MovieRenderFrames, TheReferenceFormsAgreeWithTheDecodedPlanes) {
  ASSERT_GE(TinyFrames().size(), 13u);
  const FrameForms f = FormsOf(TinyFrames()[12]);
  ASSERT_EQ(f.width, 64);
  ASSERT_EQ(f.height, 48);
  // NV12 is a repacking: the planes' bytes unchanged.
  EXPECT_TRUE(std::equal(f.y.begin(), f.y.end(), f.nv12.begin()));
  for (std::size_t i = 0; i < f.u.size(); ++i) {
    ASSERT_EQ(f.nv12[f.y.size() + i * 2], f.u[i]) << i;
    ASSERT_EQ(f.nv12[f.y.size() + i * 2 + 1], f.v[i]) << i;
  }
  // The packed forms keep every luma sample.
  for (std::size_t i = 0; i < f.y.size(); ++i) {
    // YUY2 stores Y0 U Y1 V, so luma sits at even bytes; UYVY stores U Y0 V Y1, so it sits at odd
    // ones.
    ASSERT_EQ(f.yuy2[i * 2], f.y[i]) << i;
    ASSERT_EQ(f.uyvy[i * 2 + 1], f.y[i]) << i;
  }
}

// The fixture installs shader model 0, so no plane buffer is made and the renderer converts each
// sample to BGRA itself. The tolerance of 2 per channel allows for different rounding in the two
// converters.
TEST_F(MovieRenderFrames, WithoutShadersTheFrameBufferIsWithinTwoOfLibswscale) {
  const FrameForms f = FormsOf(TinyFrames()[12]);
  for (const LayoutCase& c : kLayouts) {
    RenderChain chain;
    // 8192 bytes hold the largest sample here, the 6144 bytes of a packed frame.
    ASSERT_EQ(chain.Connect(VideoType(c.subtype, f.width, f.height, 16), 8192), S_OK) << c.name;
    ASSERT_EQ(chain.Push(f.*c.sample), S_OK) << c.name;
    EXPECT_EQ(chain.render->NewFrame, 1) << c.name;
    EXPECT_EQ(chain.render->PlaneBuffer, nullptr) << c.name;
    const Bytes frame = FrameBytesOf(chain.render);
    const Bytes& want = f.*c.bgra;
    ASSERT_EQ(frame.size(), want.size()) << c.name;
    int worst = 0;
    for (std::size_t i = 0; i < frame.size(); ++i) {
      // Every fourth byte is alpha and must be exactly 255. Any other value counts as a difference
      // of 255, so it cannot hide inside the tolerance.
      const int difference = i % 4 == 3 ? (frame[i] != 255 ? 255 : 0) : std::abs(frame[i] - want[i]);
      worst = std::max(worst, difference);
    }
    EXPECT_LE(worst, 2) << c.name;
    RecordProperty(std::string("worst_") + c.name, worst);
  }
}

TEST_F(MovieRenderFrames, WithShadersThePlanesFollowEverySampleAndTheFrameBufferKeepsTheFirst) {
  // The model is installed before a chain is built and connected, since the plane buffer is
  // already expected right after Connect.
  FakeShaderModel::Install(500);
  const FrameForms first = FormsOf(TinyFrames()[12]);
  const FrameForms second = FormsOf(TinyFrames()[13]);
  // If both frames had the same luma, a plane left over from the first would pass for the second.
  ASSERT_NE(first.y, second.y);
  for (const LayoutCase& c : kLayouts) {
    RenderChain chain;
    ASSERT_EQ(chain.Connect(VideoType(c.subtype, first.width, first.height, 16), 8192), S_OK) << c.name;
    D_CMovieRender* r = chain.render;
    ASSERT_NE(r->PlaneBuffer, nullptr) << c.name;
    ASSERT_EQ(chain.Push(first.*c.sample), S_OK) << c.name;
    const Bytes firstFrame = FrameBytesOf(r);
    // The first frame is pushed again and then the second. Both must reach the planes, while the
    // frame buffer still holds what the very first push left.
    for (const FrameForms* f : {&first, &second}) {
      r->LockFrame();
      // The flag is cleared under the frame lock so that the 1 expected after the push can only
      // come from that push.
      r->NewFrame = 0;
      r->UnlockFrame();
      ASSERT_EQ(chain.Push(f->*c.sample), S_OK) << c.name;
      EXPECT_EQ(r->NewFrame, 1) << c.name;
      EXPECT_EQ(FrameBytesOf(r), firstFrame) << c.name;
      // The Y plane: the sample's luma; the UV plane: its U, V pairs.
      const Bytes& s = f->*c.sample;
      const int w = f->width, h = f->height;
      Bytes y, uv;
      if (c.sample == &FrameForms::yuy2 || c.sample == &FrameForms::uyvy) {
        const bool yFirst = c.sample == &FrameForms::yuy2;
        // Each 4-byte group covers two pixels and gives two luma bytes and one U, V pair. For UYVY
        // the luma is at offsets 1 and 3 and the chroma at 0 and 2.
        for (std::size_t g = 0; g < s.size() / 4; ++g) {
          y.push_back(s[g * 4 + (yFirst ? 0 : 1)]);
          y.push_back(s[g * 4 + (yFirst ? 2 : 3)]);
          uv.push_back(s[g * 4 + (yFirst ? 1 : 0)]);
          uv.push_back(s[g * 4 + (yFirst ? 3 : 2)]);
        }
      } else {
        // The decoded planes are the expectation for both 4:2:0 layouts, so YV12, which stores V
        // before U, must come out with U first in each pair.
        y = f->y;
        for (std::size_t i = 0; i < f->u.size(); ++i) {
          uv.push_back(f->u[i]);
          uv.push_back(f->v[i]);
        }
      }
      r->LockFrame();
      // Both planes are copied while the frame is locked and compared afterwards. The Y plane has
      // no row padding, so width * height bytes cover it; the UV plane has 24 rows for 4:2:0 and
      // 48 for the packed forms.
      const Bytes yPlane(r->PlaneBuffer, r->PlaneBuffer + static_cast<std::size_t>(w) * h);
      const Bytes uvPlane(r->UvPlane, r->UvPlane + static_cast<std::size_t>(r->UvPitch) * r->UvHeight);
      r->UnlockFrame();
      EXPECT_EQ(yPlane, y) << c.name;
      EXPECT_EQ(uvPlane, uv) << c.name;
    }
  }
}

}  // namespace
#endif
