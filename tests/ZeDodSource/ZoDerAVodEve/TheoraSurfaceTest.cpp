// The Direct3D 9 YUV surface path over a lock-only surface fake: YV12 as planar Y, V, U and
// YUY2 / UYVY as packed 4:2:2, and a lost surface given back.
#include <gtest/gtest.h>

#include "tests/ZeDodSource/ZoDerAVodEve/TheoraTestSupport.h"

namespace {

using namespace ZeDod;
using namespace zd_theora_test;

// Surface memory the decoder locks: pitch bytes a row, room for the YV12 chroma below.
struct LockOnlySurface {
  // Static because the surface's callbacks are plain function pointers; only one surface can be in
  // use at a time, and each Make starts the memory and counts over.
  static inline Bytes memory;
  static inline int pitch = 0;
  static inline int locks = 0, releases = 0;
  static int Lock(TheoraYuvSurface*, std::uint8_t** bits, int* rowPitch) {
    ++locks;
    *bits = memory.data();
    *rowPitch = pitch;
    return 0;
  }
  static int Unlock(TheoraYuvSurface*) { return 0; }
  static int Release(TheoraYuvSurface*) { return ++releases, 0; }
  static TheoraYuvSurface Make(const char* fourCC, int width, int height, int rowPitch) {
    pitch = rowPitch;
    // Twice pitch x height covers YV12, which needs one and a half times that: at pitch 80 and
    // height 48, 5760 of 7680 bytes. The 0xEE fill shows which bytes were never written.
    memory.assign(static_cast<std::size_t>(rowPitch) * height * 2, 0xEE);
    locks = releases = 0;
    std::uint32_t code = 0;
    std::memcpy(&code, fourCC, 4);
    return {code, width, height, Lock, Unlock, Release, nullptr};
  }
};

class TheoraSurfaceTest : public TheoraFixture {};

TEST_F(TheoraSurfaceTest, FramesArePackedByTheSurfaceFourCC) {
  const Bytes bytes = FixtureBytes("tiny.ogv");
  const PlanePicture frame = DecodeWithLibtheora(bytes).frames[17];
  const int w = 64, h = 48;
  for (const char* code : {"YV12", "YUY2", "UYVY"}) {
    const bool planar = std::string(code) == "YV12";
    // A picture row takes 64 bytes planar or 128 packed, so a copy that took the width for the
    // pitch would put every row after the first in the wrong place.
    const int pitch = planar ? 80 : 144;  // rows wider than the picture
    OpenedMovie movie(bytes);
    ASSERT_NE(movie.decoder, nullptr);
    ASSERT_EQ(AttachTheoraYuvSurface(movie.decoder, LockOnlySurface::Make(code, w, h, pitch)), 0);
    SeekTheoraFrame(movie.decoder, 17);
    ASSERT_EQ(ConvertTheoraFrame(movie.decoder, 0, 0, 1, 0), 1) << code;
    EXPECT_EQ(LockOnlySurface::locks, 1);
    const Bytes& m = LockOnlySurface::memory;
    int wrong = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const int luma = frame.y[y * w + x];
        const int u = frame.uv[((y / 2) * (w / 2) + x / 2) * 2], v = frame.uv[((y / 2) * (w / 2) + x / 2) * 2 + 1];
        if (planar) {
          wrong += m[y * pitch + x] != luma;
          // Chroma rows use half the luma pitch, and V comes before U. For pixel (5, 3) the offset
          // is 1 * 40 + 2 = 42; V starts at 80 * 48 = 3840 and U at 3840 + 40 * 24 = 4800, so the
          // samples lie at 3882 and 4842.
          const int chroma = (y / 2) * (pitch / 2) + x / 2;
          wrong += m[pitch * h + chroma] != v;
          wrong += m[pitch * h + (pitch / 2) * (h / 2) + chroma] != u;
        } else {
          // Two pixels share four bytes: Y0 U Y1 V for YUY2, U Y0 V Y1 for UYVY. Pixel x = 5 is
          // the second of the group at byte 8, so its luma is at byte 10 or 11. Each 4:2:0 chroma
          // row serves two surface rows.
          const std::uint8_t* group = &m[y * pitch + (x / 2) * 4];
          const bool yuy2 = std::string(code) == "YUY2";
          wrong += group[yuy2 ? (x % 2) * 2 : 1 + (x % 2) * 2] != luma;
          wrong += group[yuy2 ? 1 : 0] != u;
          wrong += group[yuy2 ? 3 : 2] != v;
        }
      }
    }
    EXPECT_EQ(wrong, 0) << code;
    if (!planar) {
      // Byte 128 is the first padding byte of row 0 and must keep its fill.
      EXPECT_EQ(m[w * 2], 0xEE) << "past the row's last group";
    }
    // No step came between the calls, so the same frame is not delivered twice.
    EXPECT_EQ(ConvertTheoraFrame(movie.decoder, 0, 0, 1, 0), 0) << "already done";
    EXPECT_EQ(GetTheoraYuvSurface(movie.decoder), nullptr) << "handed out on Direct3D 9 only";
  }
}

TEST_F(TheoraSurfaceTest, ALostSurfaceIsGivenBackAndNothingIsCopied) {
  OpenedMovie movie(FixtureBytes("tiny.ogv"));
  ASSERT_NE(movie.decoder, nullptr);
  ASSERT_EQ(AttachTheoraYuvSurface(movie.decoder, LockOnlySurface::Make("YUY2", 64, 48, 128)), 0);
  // Marked before any frame is delivered, so a lock count of zero shows that the lost surface was
  // never touched.
  MarkTheoraSurfaceLost(movie.decoder);
  AdvanceTheoraFrames(movie.decoder, 1);
  ConvertTheoraFrame(movie.decoder, 0, 0, 1, 0);
  EXPECT_EQ(LockOnlySurface::locks, 0);
  EXPECT_EQ(LockOnlySurface::releases, 1);
  EXPECT_EQ(movie.decoder->SurfaceValid, 0);
}

}  // namespace
