// Copies between surfaces and the transfer of CPU images into surfaces.
#include <gtest/gtest.h>

#include <cstring>

#include "ZeDodSource/ZdMemImg/ZdMemImg.h"

namespace ZeDod {
namespace {

std::uint32_t Get(const MEMIMG& image, int x, int y) {
  // Starts at 0 because a narrow pixel fills only the low 1 or 2 bytes.
  std::uint32_t v = 0;
  std::memcpy(&v, image.Pixels + y * image.Base->Pitch + x * GetMemImgPixelBytes(&image),
              static_cast<std::size_t>(GetMemImgPixelBytes(&image)));
  return v;
}

struct Argb {
  BaseImage image{};
  // EXPECT and not ASSERT, since the fatal form returns from the function and can't be used in a
  // constructor.
  Argb(int w, int h) { EXPECT_EQ(CreateArgb8BaseImage(w, h, &image), 0); }
  ~Argb() { DisposeBaseImage(&image); }
  void Set(int x, int y, std::uint32_t v) { std::memcpy(image.Data + y * image.Pitch + x * 4, &v, 4); }
};

TEST(MemImgTransfer, ArgbIntoThe32BitTypes) {
  Argb source(3, 2);
  source.Set(0, 0, 0x80112233);
  source.Set(2, 1, 0xFF445566);
  MEMIMG plain{}, withAlpha{};
  ASSERT_EQ(SetupMemImg(&plain, 4, 4, 0, 1, 0, 0), 0);
  ASSERT_EQ(SetupMemImg(&withAlpha, 4, 4, 0, 1, 0, 1), 0);
  // Set by hand to see the transfer clear it: a run table describes the old pixels and would be
  // wrong for the new ones.
  plain.Base->RunTableValid = 1;
  // The six numbers are source x and y, width, height, then target x and y; so source pixel (2, 1)
  // lands on (3, 2). The fourth byte is masked off below because this surface has no alpha.
  EXPECT_GE(BltBaseImageToMemImg(&source.image, nullptr, &plain, 0, 0, 3, 2, 1, 1, 0), 0);
  EXPECT_EQ(Get(plain, 1, 1) & 0xFFFFFF, 0x112233u);
  EXPECT_EQ(Get(plain, 3, 2) & 0xFFFFFF, 0x445566u);
  EXPECT_EQ(plain.Base->RunTableValid, 0);
  EXPECT_EQ(plain.Base->ColorKeyInUse, 0);  // from the transparency flag
  EXPECT_GE(BltBaseImageToMemImg(&source.image, nullptr, &plain, 0, 0, 1, 1, 0, 0, 1), 0);
  EXPECT_EQ(plain.Base->ColorKeyInUse, 1);
  EXPECT_GE(BltBaseImageToMemImg(&source.image, nullptr, &withAlpha, 0, 0, 3, 2, 0, 0, 0), 0);
  // With alpha the whole word arrives, including the 0x80.
  EXPECT_EQ(Get(withAlpha, 0, 0), 0x80112233u);
  EXPECT_EQ(withAlpha.Base->ColorKeyInUse, 1);  // images with alpha keep theirs
  ReleaseMemImg(&plain);
  ReleaseMemImg(&withAlpha);
}

TEST(MemImgTransfer, PaletteImagesTakeThePaletteAndItsCount) {
  BaseImage source{};
  ASSERT_EQ(CreatePalette8BaseImage(2, 2, &source), 0);
  source.Data[0] = 1;
  source.Data[1] = 6;
  source.Data[source.Pitch] = 0;
  source.Data[source.Pitch + 1] = 2;
  // Entry 6 is the only one set here, and 6 is also the highest index among the pixels, which
  // gives the color count of 7 below.
  source.Format.Palette[6] = PaletteEntry{0x18, 0x84, 0xF8, 0x7F};  // blue, green, red, alpha
  for (int colorType = 0; colorType <= 1; ++colorType) {
    SCOPED_TRACE(colorType);
    MEMIMG image{};
    ASSERT_EQ(SetupMemImg(&image, 2, 2, 0, colorType, 1, 0), 0);
    EXPECT_GE(BltBaseImageToMemImg(&source, nullptr, &image, 0, 0, 2, 2, 0, 0, 0), 0);
    EXPECT_EQ(image.Base->PaletteColorCount, 7);
    EXPECT_EQ(Get(image, 1, 0), 6u);
    if (colorType == 0) {
      const auto* palette = static_cast<const std::uint16_t*>(image.Base->Palette);
      // 31 << 11 | 33 << 5 | 3 = 0xFC23: each channel loses its low bits and isn't rounded.
      EXPECT_EQ(palette[6], (0xF8 >> 3) << 11 | (0x84 >> 2) << 5 | (0x18 >> 3));
      // 256 entries of 2 bytes make 512. Both copies of the palette have to be written, not just
      // the one used for drawing.
      EXPECT_EQ(std::memcmp(image.Base->Palette, image.Base->PaletteCopy, 512), 0);
    } else {
      const auto* palette = static_cast<const std::uint32_t*>(image.Base->Palette);
      EXPECT_EQ(palette[6], 0x00F88418u);  // the palette alpha is not kept
      EXPECT_EQ(std::memcmp(image.Base->Palette, image.Base->PaletteCopy, 1024), 0);
    }
    ReleaseMemImg(&image);
  }
  DisposeBaseImage(&source);
}

TEST(MemImgTransfer, SingleChannelSurfacesTakeTheRedChannel) {
  Argb source(2, 1);
  source.Set(0, 0, 0x10C02030);
  source.Set(1, 0, 0xFF7F0000);
  // Green, blue and alpha must leave no trace. The 16-bit type repeats the byte in both halves,
  // 0xC0 * 257 = 0xC0C0, so that 0xFF would reach the full 0xFFFF.
  const struct {
    int colorType;
    std::uint32_t first, second;
  } cases[] = {{2, 0xC0, 0x7F}, {3, 0xC0C0, 0x7F7F}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.colorType);
    MEMIMG image{};
    ASSERT_EQ(SetupMemImg(&image, 2, 1, 0, c.colorType, 0, 0), 0);
    EXPECT_GE(BltBaseImageToMemImg(&source.image, nullptr, &image, 0, 0, 2, 1, 0, 0, 0), 0);
    EXPECT_EQ(Get(image, 0, 0), c.first);
    EXPECT_EQ(Get(image, 1, 0), c.second);
    ReleaseMemImg(&image);
  }
}

TEST(MemImgTransfer, AFailedConversionIsReported) {
  // Both sides are 4 by 4, so the second case fails by 2 + 3 = 5 columns in the source and the
  // third by 3 + 2 = 5 in the surface. Nothing is clipped to fit; the caller gets a negative
  // result.
  Argb source(4, 4);
  MEMIMG image{};
  ASSERT_EQ(SetupMemImg(&image, 4, 4, 0, 1, 0, 0), 0);
  const struct {
    int x, y, w, h, dx, dy;
  } cases[] = {
      {0, 0, 0, 4, 0, 0},   // empty: the converter refuses it
      {2, 0, 3, 1, 0, 0},   // beyond the source
      {0, 0, 2, 2, 3, 0},   // beyond the surface
      {0, 0, 2, 2, 0, -1},
  };
  for (const auto& c : cases) {
    EXPECT_LT(BltBaseImageToMemImg(&source.image, nullptr, &image, c.x, c.y, c.w, c.h, c.dx, c.dy, 0), 0);
  }
  ReleaseMemImg(&image);
}

TEST(MemImgTransfer, CopyConvertsBetweenColorTypes) {
  MEMIMG wide{}, narrow{};
  ASSERT_EQ(CreateMemImg(&wide, 3, 2, 1), 0);
  ASSERT_EQ(CreateMemImg(&narrow, 3, 2, 0), 0);
  FillMemImgRect(&wide, nullptr, 0x00FF0000);  // red
  // Right and bottom are exclusive, so this is 2 pixels wide and 1 high; it lands on (0, 1) and
  // (1, 1).
  RECT part{1, 0, 3, 1};
  EXPECT_EQ(CopyMemImgRect(&narrow, &wide, &part, 0, 1), 0);
  EXPECT_EQ(Get(narrow, 0, 1), 0xF800u);
  EXPECT_EQ(Get(narrow, 1, 1), 0xF800u);
  // Column 4 lies past the source width of 3.
  RECT outside{2, 0, 4, 1};
  EXPECT_EQ(CopyMemImgRect(&narrow, &wide, &outside, 0, 0), -1);
  // No rectangle means the whole source: 3 columns placed at x = 1 need 4, and the target has 3.
  // The copy refuses and doesn't clip, unlike a fill.
  EXPECT_EQ(CopyMemImgRect(&narrow, &wide, nullptr, 1, 0), -1);
  ReleaseMemImg(&wide);
  ReleaseMemImg(&narrow);
}

}  // namespace
}  // namespace ZeDod
