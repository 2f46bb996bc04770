// MEMIMG records: pitch and shift, pixel sizes, views and their shared release, fills.
#include <gtest/gtest.h>

#include <cstring>

#include "ZeDodSource/ZdMemImg/ZdMemImg.h"

namespace ZeDod {
namespace {

// The first five fields are what is asked for, the last three what the record must report. A shift
// of -1 means that rows have to be found by multiplying with the pitch.
struct PitchCase {
  int colorType, palette, alpha, width, height;
  int pitch, shift, pixelBytes;
};

TEST(MemImgSetup, PitchShiftAndPixelBytes) {
  // The pitch is the row length rounded up to a multiple of 16. The shift comes from the smallest
  // power of two that holds the row, and counts only if it equals the pitch: a row of 12 bytes
  // gives 16 and shift 4, a row of 40 gives 64 against a pitch of 48 and so -1.
  const PitchCase cases[] = {
      {1, 0, 0, 10, 3, 48, -1, 4},   // row 40 bytes
      {1, 0, 0, 256, 1, 1024, 10, 4},
      {1, 0, 0, 4, 1, 16, 4, 4},
      {1, 0, 0, 2, 1, 16, -1, 4},    // row 8 bytes: the pitch is not its power of two
      {0, 0, 0, 8, 2, 16, 4, 2},
      {0, 0, 1, 3, 1, 16, 4, 4},     // 5:6:5 with alpha takes 4 bytes: row 12
      {0, 1, 0, 20, 1, 32, 5, 1},    // palette: one byte whatever the type
      {1, 1, 1, 16, 1, 16, 4, 1},    // a palette image never keeps the alpha flag
      {2, 1, 1, 5, 1, 16, -1, 1},
      {3, 0, 0, 8, 1, 16, 4, 2},
  };
  for (const PitchCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.colorType << " " << c.width << "x" << c.height);
    // Setup refuses a record that already has a buffer, so each case starts from a zeroed one.
    MEMIMG image{};
    ASSERT_EQ(SetupMemImg(&image, c.width, c.height, 0, c.colorType, c.palette, c.alpha), 0);
    EXPECT_EQ(image.Base->Pitch, c.pitch);
    EXPECT_EQ(image.Base->PitchShift, c.shift);
    EXPECT_EQ(GetMemImgPixelBytes(&image), c.pixelBytes);
    EXPECT_EQ(image.Base->UseCount, 1);
    EXPECT_EQ(image.Base->ColorKeyInUse, 1);
    EXPECT_EQ(image.Pixels, image.Base->Pixels);
    EXPECT_EQ(CheckValidMemImg(&image), 1);
    // The single-channel types drop a palette request.
    if (c.colorType >= 2) {
      EXPECT_EQ(image.Base->PaletteFlag, 0);
    }
    if (image.Base->PaletteFlag) {
      EXPECT_EQ(image.Base->AlphaFlag, 0);
      ASSERT_NE(image.Base->Palette, nullptr);
      // The copy starts 1024 bytes in, room for 256 entries of 4 bytes, even when the entries of a
      // 5:6:5 image take only 2.
      EXPECT_EQ(static_cast<std::uint8_t*>(image.Base->PaletteCopy),
                static_cast<std::uint8_t*>(image.Base->Palette) + 1024);
    }
    ReleaseMemImg(&image);
    EXPECT_EQ(CheckValidMemImg(&image), 0);
    EXPECT_EQ(image.Base, nullptr);
  }
}

TEST(MemImgSetup, RefusesASecondSetupAndTakesTheDefaultType) {
  MEMIMG image{};
  // A color type of -1 asks for the default, which is global; the last line of the test sets it to
  // 1 again for later tests.
  SetMemImgDefaultColorType(0);
  ASSERT_EQ(CreateMemImg(&image, 4, 4, -1), 0);
  EXPECT_EQ(image.Base->ColorType, 0);
  // A second setup must fail, since replacing the buffer here would lose the first one.
  EXPECT_EQ(SetupMemImg(&image, 4, 4, 0, 1, 0, 0), -1);
  ReleaseMemImg(&image);
  ReleaseMemImg(&image);  // harmless on a record that is not set up
  SetMemImgDefaultColorType(1);
}

TEST(MemImgSetup, PixelFormatsOfTheColorTypes) {
  // The second argument asks for alpha and the third for a palette, the reverse of their order in
  // SetupMemImg.
  const PixelFormat* f = GetMemImgPixelFormat(1, 1, 0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->ColorBits, 32);
  EXPECT_EQ(f->AlphaMask, 0xFF000000u);
  // A palette format reports 8 bits per pixel, but its masks still describe the 5:6:5 entries.
  f = GetMemImgPixelFormat(0, 0, 1);
  EXPECT_EQ(f->ColorBits, 8);
  EXPECT_EQ(f->RedMask, 0xF800u);
  f = GetMemImgPixelFormat(3, 0, 0);
  EXPECT_EQ(f->PixelBytes, 2);
  EXPECT_EQ(f->RedMask, 0xFFFFu);
  EXPECT_EQ(f->AlphaMask, 0xFFFFu);
  EXPECT_EQ(GetMemImgPixelFormat(4, 0, 0), nullptr);
  // The same request gives the same pointer, so the description is shared and not made anew per
  // call.
  EXPECT_EQ(GetMemImgPixelFormat(1, 0, 0), GetMemImgPixelFormat(1, 0, 0));
}

TEST(MemImgViews, ThreeViewsFreeTheBufferAtTheThirdRelease) {
  MEMIMG image{}, left{}, right{};
  ASSERT_EQ(CreateMemImg(&image, 8, 4, 1), 0);
  DeriveMemImg(&left, &image, 0, 0, 4, 4);
  DeriveMemImg(&right, &image, 4, 1, 4, 3);
  // Kept aside because releasing image clears its own Base pointer.
  MemImgBase* base = image.Base;
  EXPECT_EQ(base->UseCount, 3);
  // A view has no pixels of its own: it points 4 pixels of 4 bytes and one row into the shared
  // buffer, and steps rows with the shared pitch.
  EXPECT_EQ(right.Pixels, image.Pixels + 4 * 4 + base->Pitch);
  EXPECT_EQ(right.Width, 4);
  EXPECT_EQ(right.Height, 3);
  ReleaseMemImg(&image);
  ReleaseMemImg(&left);
  EXPECT_EQ(base->UseCount, 1);  // the buffer is still alive: the sanitizer would see a use after free
  right.Pixels[0] = 1;
  // The count drops from 1 to 0 here and the buffer goes, so base must not be read after this.
  ReleaseMemImg(&right);
}

TEST(MemImgViews, AViewOutsideItsSourceChangesNothing) {
  MEMIMG image{};
  ASSERT_EQ(CreateMemImg(&image, 8, 4, 1), 0);
  // A view has to fit completely and isn't trimmed: 1 + 8 columns exceed 8, 1 + 4 rows exceed 4,
  // and negative origins are refused too.
  const struct { int x, y, w, h; } cases[] = {{1, 0, 8, 4}, {0, 1, 8, 4}, {-1, 0, 2, 2}, {0, -1, 2, 2}};
  for (const auto& c : cases) {
    MEMIMG view{};
    DeriveMemImg(&view, &image, c.x, c.y, c.w, c.h);
    EXPECT_EQ(CheckValidMemImg(&view), 0);
  }
  // A refused view must not take a share, or the buffer would never be freed.
  EXPECT_EQ(image.Base->UseCount, 1);
  ReleaseMemImg(&image);
}

std::uint32_t Pixel32(const MEMIMG& image, int x, int y) {
  std::uint32_t v;
  // Rows are found by the pitch, because a row may end in padding: 6 pixels take 24 bytes, but the
  // pitch is 32.
  std::memcpy(&v, image.Pixels + y * image.Base->Pitch + x * 4, 4);
  return v;
}

TEST(MemImgFill, NormalisesAndClipsTheRectangle) {
  struct Case {
    RECT rect;
    int filledLeft, filledTop, filledRight, filledBottom;
  };
  const Case cases[] = {
      {{1, 1, 3, 2}, 1, 1, 3, 2},
      {{3, 1, 1, 2}, 3, 1, 3, 2},   // right raised to left: empty
      {{-5, -5, 2, 9}, 0, 0, 2, 4}, // clipped to the image
      {{10, 0, 20, 4}, 0, 0, 0, 0}, // wholly outside
  };
  for (const Case& c : cases) {
    MEMIMG image{};
    ASSERT_EQ(CreateMemImg(&image, 6, 4, 1), 0);
    // A null rectangle fills the whole image, which gives a known background to compare against.
    FillMemImgRect(&image, nullptr, 0x11111111);
    FillMemImgRect(&image, &c.rect, 0xAABBCCDD);
    // All 24 pixels are checked, so a fill that spills past its right or bottom edge, both
    // exclusive, fails as well as one that falls short.
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 6; ++x) {
        const bool inside = x >= c.filledLeft && x < c.filledRight && y >= c.filledTop && y < c.filledBottom;
        EXPECT_EQ(Pixel32(image, x, y), inside ? 0xAABBCCDDu : 0x11111111u) << x << "," << y;
      }
    }
    ReleaseMemImg(&image);
  }
}

TEST(MemImgFill, StoresTheLowBytesOfTheValue) {
  MEMIMG image{};
  ASSERT_EQ(CreateMemImg(&image, 3, 1, 0), 0);
  // Pixels of type 0 take 2 bytes, so of 0x1234F81F only 0xF81F is stored; the pixel read is the
  // third, at byte 4.
  FillMemImgRect(&image, nullptr, 0x1234F81F);
  std::uint16_t v;
  std::memcpy(&v, image.Pixels + 4, 2);
  EXPECT_EQ(v, 0xF81F);
  ReleaseMemImg(&image);
}

}  // namespace
}  // namespace ZeDod
