// Base images: creation, data sizes, fills, pixel access, the circle, mirroring, halving,
// premultiplying and the module start.
#include <climits>
#include <limits>

#include "tests/ZeDodSource/ZdBaseImage/ImageTestSupport.h"

namespace ZeDod {
namespace {

using ImageTest::Bytes;
using ImageTest::ImageHolder;
using ImageTest::PixelAt;
using ImageTest::Rgba;

TEST(BaseImage, CreatorsPadRowsToFourBytes) {
  struct Case {
    int (*create)(int, int, BaseImage*);
    int width, pitch, pixelBytes;
  } cases[] = {
      {CreateRgb24BaseImage, 5, 16, 3}, {CreateRgb24BaseImage, 4, 12, 3}, {CreateArgb8BaseImage, 3, 12, 4},
      {CreatePalette8BaseImage, 5, 8, 1}, {CreateXrgb8BaseImage, 1, 4, 4},
  };
  for (const Case& c : cases) {
    ImageHolder image;
    ASSERT_EQ(c.create(c.width, 2, image.get()), 0);
    EXPECT_EQ(image->Pitch, c.pitch) << c.width;
    EXPECT_EQ(image->Format.PixelBytes, c.pixelBytes);
    EXPECT_NE(image->Data, nullptr);
    EXPECT_EQ(GetBaseImageDataSize(image.get()), c.pitch * 2);
  }
  ImageHolder floats;
  ASSERT_EQ(CreateFloat4BaseImage(floats.get()), 0);
  EXPECT_EQ(floats->Pitch, 64);
  EXPECT_EQ(GetBaseImageDataSize(floats.get()), 256);
}

TEST(BaseImage, BlockDataSizesCoverPartialBlocks) {
  struct Case {
    int type, width, height, mips;
    std::int64_t size;
  } cases[] = {
      {1, 6, 6, 0, 32},  // 2 x 2 blocks of 8 bytes
      {5, 6, 6, 0, 64},
      {1, 4, 4, 0, 8},
      {1, 256, 256, 9, 32768 + 8192 + 2048 + 512 + 128 + 32 + 8 + 8 + 8},
      {9, 4, 4, 0, -1},
      {1, 4, 4, 1000000000, 8000000000},  // every level counts 8 bytes, without a level walk
  };
  for (const Case& c : cases) {
    BaseImage image{};
    image.Format.CompressedType = static_cast<std::uint8_t>(c.type);
    image.Width = c.width;
    image.Height = c.height;
    image.MipMapCount = c.mips;
    EXPECT_EQ(GetBaseImageDataSize(&image), c.size) << c.type << " " << c.width;
  }
}

TEST(BaseImage, RectangleFillsClipToTheImage) {
  ImageHolder image;
  ASSERT_EQ(CreatePalette8BaseImage(4, 2, image.get()), 0);
  std::memset(image->Data, 0, static_cast<std::size_t>(image->Pitch) * 2);
  EXPECT_EQ(FillBaseImageRectWhite(image.get(), -3, 0, 5, 1), 0);
  EXPECT_EQ(Bytes(image->Data, image->Data + 4), (Bytes{255, 255, 0, 0}));
  EXPECT_EQ(Bytes(image->Data + image->Pitch, image->Data + image->Pitch + 4), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(FillBaseImageRectWhite(image.get(), 4, 0, 1, 1), -1);
  EXPECT_EQ(FillBaseImageRectWhite(image.get(), 0, 0, 0, 1), -1);
  EXPECT_EQ(ClearBaseImageRect(image.get(), 1, -1, 9, 9), 0);
  EXPECT_EQ(Bytes(image->Data, image->Data + 4), (Bytes{255, 0, 0, 0}));

  // The white fill leaves alpha 0 on formats with alpha.
  ImageHolder argb;
  ASSERT_EQ(CreateArgb8BaseImage(2, 1, argb.get()), 0);
  FillBaseImageRectWhite(argb.get(), 0, 0, 2, 1);
  EXPECT_EQ(PixelAt(argb.get(), 1, 0), (Rgba{255, 255, 255, 0}));
  EXPECT_EQ(PaintBaseImage(argb.get(), 1, 2, 3, 4), 0);
  EXPECT_EQ(PixelAt(argb.get(), 0, 0), (Rgba{1, 2, 3, 4}));
}

// Whole-image paints and white fills write every pixel of the rectangle (1, 3 and 4 bytes a
// pixel, widths around the copy runs' doublings) and leave the rows' padding and the pixels
// outside the rectangle as they were.
TEST(BaseImage, PaintsAndFillsReachEveryPixelAndNoPadding) {
  struct Format {
    int (*create)(int, int, BaseImage*);
    int pixelBytes;
  } formats[] = {{CreatePalette8BaseImage, 1}, {CreateRgb24BaseImage, 3}, {CreateArgb8BaseImage, 4}};
  constexpr std::uint8_t kUntouched = 0xA5;
  for (const Format& f : formats) {
    for (int width : {1, 2, 3, 5, 7, 8, 9, 16, 33, 100}) {
      SCOPED_TRACE(testing::Message() << f.pixelBytes << " bytes, width " << width);
      ImageHolder image;
      ASSERT_EQ(f.create(width, 3, image.get()), 0);
      const std::size_t size = static_cast<std::size_t>(image->Pitch) * 3;
      std::memset(image->Data, kUntouched, size);
      ASSERT_EQ(PaintBaseImage(image.get(), 10, 20, 30, 40), 0);
      for (int y = 0; y < 3; ++y) {
        const std::uint8_t* row = image->Data + static_cast<std::ptrdiff_t>(y) * image->Pitch;
        for (int x = 0; x < width; ++x) {
          const std::uint8_t* p = row + x * f.pixelBytes;
          // Palette images take the red value as the index; the others store B G R [A].
          const Bytes expected = f.pixelBytes == 1 ? Bytes{10} : f.pixelBytes == 3 ? Bytes{30, 20, 10} : Bytes{30, 20, 10, 40};
          ASSERT_EQ(Bytes(p, p + f.pixelBytes), expected) << x << "," << y;
        }
        for (int i = width * f.pixelBytes; i < image->Pitch; ++i) ASSERT_EQ(row[i], kUntouched) << "padding " << i;
      }

      // A white fill of the middle columns of the middle row.
      std::memset(image->Data, kUntouched, size);
      const int from = width / 3, count = std::max(1, width - 2 * from);
      ASSERT_EQ(FillBaseImageRectWhite(image.get(), from, 1, count, 1), 0);
      for (int y = 0; y < 3; ++y) {
        const std::uint8_t* row = image->Data + static_cast<std::ptrdiff_t>(y) * image->Pitch;
        for (int i = 0; i < image->Pitch; ++i) {
          const int x = i / f.pixelBytes;
          const bool inside = y == 1 && x >= from && x < from + count && i < width * f.pixelBytes;
          // White with alpha 0: the alpha byte of a 4-byte pixel is the last.
          const std::uint8_t expected = !inside ? kUntouched : (f.pixelBytes == 4 && i % 4 == 3) ? 0 : 255;
          ASSERT_EQ(row[i], expected) << "byte " << i << " of row " << y;
        }
      }
    }
  }
}

TEST(BaseImage, PixelAccessByFormat) {
  ImageHolder palette;
  ASSERT_EQ(CreatePalette8BaseImage(2, 2, palette.get()), 0);
  ASSERT_EQ(SetBaseImagePixel(palette.get(), 1, 1, 255, 255, 255, 0), 0);
  EXPECT_EQ(palette->Data[palette->Pitch + 1], 255);
  EXPECT_EQ(PixelAt(palette.get(), 1, 1), (Rgba{255, 255, 255, 0}));
  int r = 0;
  EXPECT_EQ(GetBaseImagePixel(palette.get(), -1, 0, &r, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(GetBaseImagePixel(palette.get(), 0, 2, &r, nullptr, nullptr, nullptr), -1);

  ImageHolder xrgb;
  ASSERT_EQ(CreateXrgb8BaseImage(1, 1, xrgb.get()), 0);
  const std::uint8_t bytes[4] = {0x30, 0x20, 0x10, 0x00};
  std::memcpy(xrgb->Data, bytes, 4);
  Rgba c{-1, -1, -1, -1};
  GetBaseImagePixel(xrgb.get(), 0, 0, &c.r, &c.g, &c.b, &c.a);
  EXPECT_EQ(c, (Rgba{0x10, 0x20, 0x30, -1}));  // no alpha channel: alpha untouched

  // One half-float channel: written at x x 2 bytes into the row.
  PixelFormat half{};
  SetupPixelFormat(&half, 0, 0, 0, 0, 0, 1, 16, 1);
  ImageHolder h;
  ASSERT_EQ(CreateBaseImageOfFormat(3, 1, &half, h.get()), 0);
  std::memset(h->Data, 0, 4);
  ASSERT_EQ(SetBaseImagePixel(h.get(), 1, 0, 255, 0, 0, 0), 0);
  EXPECT_EQ(Bytes(h->Data, h->Data + 4), (Bytes{0, 0, 0x00, 0x3C}));
  EXPECT_EQ(PixelAt(h.get(), 1, 0).r, 255);
}

// A float pixel reads as trunc(value x 255); a damaged file's value whose product leaves the
// int range reads as the nearest int, NaN as 0. (A half's product always stays within an int.)
TEST(BaseImage, FloatPixelsBeyondAnIntSaturate) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float infinity = std::numeric_limits<float>::infinity();
  struct Case {
    float value;
    int read;
  } cases[] = {
      {0.5f, 127},          {-0.5f, -127},        {1e20f, INT_MAX}, {-1e20f, INT_MIN},
      {infinity, INT_MAX},  {-infinity, INT_MIN}, {nan, 0},         {8421504.0f, 2147483520},
  };
  PixelFormat single{};
  SetupPixelFormat(&single, 0, 0, 0, 0, 0, 1, 32, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ImageHolder f32;
    ASSERT_EQ(CreateBaseImageOfFormat(1, 1, &single, f32.get()), 0);
    std::memcpy(f32->Data, &c.value, 4);
    int r = -1;
    ASSERT_EQ(GetBaseImagePixel(f32.get(), 0, 0, &r, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(r, c.read);
  }
}

TEST(BaseImage, CircleFillsEachRowOnce) {
  ImageHolder image;
  ASSERT_EQ(CreatePalette8BaseImage(5, 5, image.get()), 0);
  for (int y = 0; y < 5; ++y) std::memset(image->Data + y * image->Pitch, 0, 5);
  ASSERT_EQ(DrawBaseImageCircle(image.get(), 2, 2, 2), 0);
  // Midpoint walk from (0, 2): rows 0 and 4 get the centre column, rows 1 to 3 all five.
  const char* rows[5] = {"..#..", "#####", "#####", "#####", "..#.."};
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 5; ++x) EXPECT_EQ(image->Data[y * image->Pitch + x] == 255, rows[y][x] == '#') << x << "," << y;
  }
}

TEST(BaseImage, MirrorsHalvingAndFirstPixel) {
  ImageHolder image;
  ASSERT_EQ(CreatePalette8BaseImage(3, 2, image.get()), 0);
  const std::uint8_t rows[2][3] = {{1, 2, 3}, {4, 5, 6}};
  for (int y = 0; y < 2; ++y) std::memcpy(image->Data + y * image->Pitch, rows[y], 3);
  ASSERT_EQ(ReverseBaseImageHorizontally(image.get()), 0);
  EXPECT_EQ(Bytes(image->Data, image->Data + 3), (Bytes{3, 2, 1}));
  ASSERT_EQ(ReverseBaseImageVertically(image.get()), 0);
  EXPECT_EQ(Bytes(image->Data, image->Data + 3), (Bytes{6, 5, 4}));
  EXPECT_EQ(GetBaseImageMaxByte(image.get()), 6);

  PixelFormat xrgb{};
  SetupXrgb8Format(&xrgb);
  const std::uint32_t block[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0};
  std::uint32_t half = 0xDEADBEEF;
  EXPECT_EQ(HalveImageForMipmap(&xrgb, &half, 4, block, 8, 2, 2), 0);
  EXPECT_EQ(half, 0x003F3F3Fu);  // 255 / 4 = 63 per channel, spare bits 0
  EXPECT_EQ(HalveImageForMipmap(&xrgb, &half, 4, block, 12, 3, 2), -1);
  std::uint32_t row = 0;
  EXPECT_EQ(HalveImageForMipmap(&xrgb, &row, 4, block, 8, 2, 1), 0);
  EXPECT_EQ(row, 0x007F7F00u);

  BaseImage first{};
  SetupRgb565Format(&first.Format);
  // Channels widen by repeating their high bits (x << 3 | x >> 2, x << 2 | x >> 4), worked by hand:
  // 5:6:5 white is 255s; red 16, green 32, blue 1 give 132, 130, 8; red 1, green 1, blue 30 give 8, 4, 247.
  struct FirstCase {
    std::uint16_t pixel;
    std::uint32_t colour;
  };
  for (const FirstCase c : {FirstCase{0xFFFF, 0x00FFFFFFu}, FirstCase{0x8401, 0x00848208u},
                            FirstCase{0x083E, 0x000804F7u}, FirstCase{0x0000, 0u}}) {
    std::uint16_t pixel = c.pixel;
    first.Data = reinterpret_cast<std::uint8_t*>(&pixel);
    EXPECT_EQ(GetBaseImageFirstPixelColor(&first), c.colour) << std::hex << c.pixel;
  }
  // A1R5G5B5: the 1-bit alpha widens to 0 or 255; red 31 -> 255, green 2 -> 16 | 0 = 16, blue 15 -> 120 | 3 = 123.
  BaseImage argb1555{};
  SetupPixelFormat(&argb1555.Format, 16, 0x7C00, 0x3E0, 0x1F, 0x8000);
  std::uint16_t keyed = 0x8000 | 31 << 10 | 2 << 5 | 15;
  argb1555.Data = reinterpret_cast<std::uint8_t*>(&keyed);
  EXPECT_EQ(GetBaseImageFirstPixelColor(&argb1555), 0xFFFF107Bu);
  keyed &= 0x7FFF;
  EXPECT_EQ(GetBaseImageFirstPixelColor(&argb1555), 0x00FF107Bu);
  first.Data = nullptr;
  EXPECT_EQ(GetBaseImageFirstPixelColor(&first), 0u);
}

TEST(BaseImage, PremultiplyAndConversion) {
  ImageHolder image;
  ASSERT_EQ(CreateArgb8BaseImage(1, 1, image.get()), 0);
  const std::uint8_t pixel[4] = {64, 128, 255, 128};
  std::memcpy(image->Data, pixel, 4);
  ASSERT_EQ(PremultiplyBaseImageAlpha(image.get()), 0);
  EXPECT_EQ(Bytes(image->Data, image->Data + 4), (Bytes{32, 64, 128, 128}));

  // A 16-bit image with alpha becomes ARGB8 first.
  PixelFormat a1555{};
  SetupPixelFormat(&a1555, 16, 0x7C00, 0x3E0, 0x1F, 0x8000);
  ImageHolder small;
  ASSERT_EQ(CreateBaseImageOfFormat(1, 1, &a1555, small.get()), 0);
  small->Data[0] = 0xFF;
  small->Data[1] = 0xFF;
  ASSERT_EQ(PremultiplyBaseImageAlpha(small.get()), 0);
  EXPECT_EQ(small->Format.PixelBytes, 4);
  // The dedicated 16-bit loop repeats the high bits below them: 5-bit 31 becomes 255.
  EXPECT_EQ(PixelAt(small.get(), 0, 0), (Rgba{255, 255, 255, 255}));

  ImageHolder from, to;
  ASSERT_EQ(CreateRgb24BaseImage(2, 2, from.get()), 0);
  ASSERT_EQ(CreateArgb8BaseImage(3, 3, to.get()), 0);
  PaintBaseImage(from.get(), 10, 20, 30, 0);
  PaintBaseImage(to.get(), 0, 0, 0, 0);
  // x -1 starts one column into the source and places it at column 0.
  ASSERT_EQ(ConvertBaseImageRect(2, 2, -1, 2, from.get(), to.get()), 0);
  EXPECT_EQ(PixelAt(to.get(), 0, 2), (Rgba{10, 20, 30, 255}));
  EXPECT_EQ(PixelAt(to.get(), 1, 2), (Rgba{0, 0, 0, 0}));
  EXPECT_EQ(PixelAt(to.get(), 0, 1), (Rgba{0, 0, 0, 0}));
}

TEST(BaseImage, ModuleStartBuildsTheAlphaTables) {
  if (IsBaseImageStarted()) TerminateBaseImage();
  EXPECT_EQ(InitializeBaseImage(), 0);
  EXPECT_EQ(InitializeBaseImage(), -1);
  EXPECT_EQ(AlphaMultiplyTable[128][255], 128);
  EXPECT_EQ(AlphaMultiplyTable[255][2], 2);
  EXPECT_EQ(AlphaDivideTable[64][128], 127);
  EXPECT_EQ(AlphaDivideTable[200][100], 255);
  EXPECT_EQ(AlphaDivideTable[5][0], 0);
  EXPECT_EQ(GetPlatformImageLoaderLast(), 1);
  EXPECT_EQ(TerminateBaseImage(), 0);
  EXPECT_EQ(TerminateBaseImage(), -1);

  int (*start)() = nullptr;
  int (*end)() = nullptr;
  ConnectImageParts({&start, &end});
  EXPECT_EQ(start, &InitializeBaseImage);
  EXPECT_EQ(end, &TerminateBaseImage);
}

}  // namespace
}  // namespace ZeDod
