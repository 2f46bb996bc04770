// The library's own PNG decoder on hand-written PNGs (expected values from the PNG rules),
// its refusals, and the libpng loader taking over what it refuses.
#include "tests/ZeDodSource/ZdUseCLib/PngTestSupport.h"
#include "ZeDodSource/ZdUseCLib/ZdUseCLib.h"
#include "tests/support/QuitRequestScope.h"
#include "tests/support/TestData.h"

namespace ZeDod {
namespace {

using namespace ImageTest;

using zd_test::Data;

Bytes Key16(std::uint16_t a, std::uint16_t b = 0, std::uint16_t c = 0, int fields = 1) {
  Bytes k;
  const std::uint16_t v[3] = {a, b, c};
  for (int i = 0; i < fields; ++i) Append(k, {static_cast<std::uint8_t>(v[i] >> 8), static_cast<std::uint8_t>(v[i])});
  return k;
}

TEST(PngDecoder, GreyLevelsAndKeys) {
  // Four 2-bit samples 0, 1, 2, 3 in one byte.
  const Bytes rows{0, 0x1B};
  ImageHolder grey;
  ASSERT_EQ(RunLoader(DecodePngChunks, MakePng(Ihdr(4, 1, 2, 0), {}, rows), grey.get()), 0);
  EXPECT_EQ(Bytes(grey->Data, grey->Data + 4), (Bytes{0, 85, 170, 255}));
  EXPECT_EQ(grey->Pitch, 4);
  EXPECT_EQ(grey->Format.Palette[170].Red, 170);

  ImageHolder keyed;
  ASSERT_EQ(RunLoader(DecodePngChunks, MakePng(Ihdr(4, 1, 2, 0), {{"tRNS", Key16(2)}}, rows), keyed.get()), 0);
  EXPECT_EQ(PixelAt(keyed.get(), 2, 0), (Rgba{170, 170, 170, 0}));
  EXPECT_EQ(PixelAt(keyed.get(), 3, 0), (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(PixelAt(keyed.get(), 1, 0).a, 255);

  // 16-bit RGB: the key matches on the high bytes whatever the low bytes.
  const Bytes rgb16{0, 0x12, 0xFF, 0x56, 0x00, 0x9A, 0x77, 0x12, 0x34, 0x56, 0x79, 0x9B, 0xBC};
  ImageHolder wide;
  ASSERT_EQ(RunLoader(DecodePngChunks, MakePng(Ihdr(2, 1, 16, 2), {{"tRNS", Key16(0x1234, 0x5678, 0x9ABC, 3)}}, rgb16),
                      wide.get()),
            0);
  EXPECT_EQ(PixelAt(wide.get(), 0, 0), (Rgba{0x12, 0x56, 0x9A, 0}));
  EXPECT_EQ(PixelAt(wide.get(), 1, 0), (Rgba{0x12, 0x56, 0x9B, 255}));

  // Grey + alpha and RGBA ignore tRNS.
  ImageHolder greyAlpha;
  ASSERT_EQ(RunLoader(DecodePngChunks, MakePng(Ihdr(1, 1, 8, 4), {{"tRNS", Key16(9)}}, {0, 9, 200}), greyAlpha.get()), 0);
  EXPECT_EQ(PixelAt(greyAlpha.get(), 0, 0), (Rgba{9, 9, 9, 200}));
}

TEST(PngDecoder, PalettesAndTheirAlpha) {
  Bytes plte;
  for (int i = 0; i < 16; ++i) Append(plte, {static_cast<std::uint8_t>(i * 16), 1, 2});
  const Bytes rows{0, 0x01, 0x23};  // 4-bit indices 0, 1, 2, 3
  ImageHolder noAlpha;
  ASSERT_EQ(RunLoader(DecodePngChunks, MakePng(Ihdr(4, 1, 4, 3), {{"PLTE", plte}}, rows), noAlpha.get()), 0);
  EXPECT_EQ(Bytes(noAlpha->Data, noAlpha->Data + 4), (Bytes{0, 1, 2, 3}));
  EXPECT_EQ(noAlpha->Format.MaxPaletteIndex, 15u);
  EXPECT_EQ(noAlpha->Format.Palette[3].Red, 48);
  EXPECT_EQ(noAlpha->Format.Palette[0].Alpha, 0);
  EXPECT_EQ(noAlpha->Format.Palette[255].Red, 255);  // past PLTE: the colour cube
  EXPECT_EQ(noAlpha->Format.AlphaMask, 0u);

  ImageHolder alpha;
  ASSERT_EQ(RunLoader(DecodePngChunks, MakePng(Ihdr(4, 1, 4, 3), {{"PLTE", plte}, {"tRNS", {10, 20, 30}}}, rows),
                      alpha.get()),
            0);
  EXPECT_EQ(alpha->Format.Palette[1].Alpha, 20);
  EXPECT_EQ(alpha->Format.Palette[2].Alpha, 30);
  EXPECT_EQ(alpha->Format.Palette[3].Alpha, 255);
  EXPECT_EQ(alpha->Format.Palette[200].Alpha, 255);
  EXPECT_EQ(PixelAt(alpha.get(), 1, 0), (Rgba{16, 1, 2, 20}));
}

TEST(PngDecoder, FiltersReconstructEveryRow) {
  // 2 x 2 RGB rows: Sub, then Average on the row above; then Paeth and Up on a 1-byte grey.
  const Bytes rows{1, 10, 20, 30, 5, 5, 5,   // Sub: second pixel 15, 25, 35
                   3, 2, 2, 2, 10, 10, 10};  // Average: (left + up) / 2 added
  ImageHolder rgb;
  ASSERT_EQ(RunLoader(DecodePngChunks, MakePng(Ihdr(2, 2, 8, 2), {}, rows), rgb.get()), 0);
  EXPECT_EQ(PixelAt(rgb.get(), 1, 0), (Rgba{15, 25, 35, -1}));
  EXPECT_EQ(PixelAt(rgb.get(), 0, 1), (Rgba{7, 12, 17, -1}));    // 2 + 10/2, 2 + 20/2, 2 + 30/2
  EXPECT_EQ(PixelAt(rgb.get(), 1, 1), (Rgba{21, 28, 36, -1}));   // 10 + (7 + 15)/2, ...

  // A first row filtered with Average adds half the left byte.
  ImageHolder grey;
  ASSERT_EQ(RunLoader(DecodePngChunks, MakePng(Ihdr(3, 2, 8, 0), {}, {3, 100, 10, 10, 4, 1, 1, 1}), grey.get()), 0);
  EXPECT_EQ(Bytes(grey->Data, grey->Data + 3), (Bytes{100, 60, 40}));
  // Paeth on the second row: predictor of the first byte is the byte above.
  EXPECT_EQ(Bytes(grey->Data + 3, grey->Data + 6), (Bytes{101, 61, 41}));
}

TEST(PngDecoder, EveryFilterAndLayoutAgreesWithLibpng) {
  // Any bytes are valid filtered data: libpng's reconstruction is the reference.
  struct Layout {
    int colorType, depth, bytesPerPixel;
  } layouts[] = {{0, 8, 1}, {2, 8, 3}, {4, 8, 2}, {6, 8, 4}, {6, 16, 8}, {2, 16, 6}};
  std::uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<std::uint8_t>(seed >> 16);
  };
  for (const Layout& l : layouts) {
    for (int filter = 0; filter <= 4; ++filter) {
      SCOPED_TRACE(testing::Message() << "colour type " << l.colorType << " depth " << l.depth << " filter " << filter);
      const int width = 9, height = 4;
      Bytes rows;
      for (int y = 0; y < height; ++y) {
        rows.push_back(static_cast<std::uint8_t>(y == 0 ? 0 : filter));
        for (int i = 0; i < width * l.bytesPerPixel; ++i) rows.push_back(next());
      }
      if (filter != 0) rows[0] = static_cast<std::uint8_t>(filter);  // the first row too
      const Bytes file = MakePng(Ihdr(width, height, l.depth, l.colorType), {}, rows);
      ImageHolder own, reference;
      ASSERT_EQ(RunLoader(DecodePngChunks, file, own.get()), 0);
      ASSERT_EQ(RunLoader(LoadPngImageLibpng, file, reference.get()), 0);
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) EXPECT_EQ(PixelAt(own.get(), x, y), PixelAt(reference.get(), x, y)) << x << "," << y;
      }
    }
  }
}

TEST(PngDecoder, RefusalsLeaveNoPixelData) {
  const Bytes good = MakePng(Ihdr(1, 1, 8, 0), {}, {0, 7});
  auto withoutEnd = [&] { return Bytes(good.begin(), good.end() - 12); };
  auto shortHeader = [] {
    Bytes b{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    Append(b, Chunk("IHDR", Bytes(12, 1)));
    Append(b, Chunk("IDAT", Deflate({0, 7})));
    Append(b, Chunk("IEND", {}));
    return b;
  };
  auto lengthPastEnd = [&] {
    Bytes b = good;
    b[33 + 3] = 0xF0;  // the IDAT length
    return b;
  };
  auto emptyIdat = [] {
    Bytes b{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    Append(b, Chunk("IHDR", Ihdr(1, 1, 8, 0)));
    Append(b, Chunk("IDAT", {}));
    Append(b, Chunk("IDAT", Deflate({0, 7})));
    Append(b, Chunk("IEND", {}));
    return b;
  };
  Bytes plte(3 * 16, 1), bigPlte(3 * 257, 1), bigTrns(257, 1);
  const struct Case {
    const char* name;
    Bytes file;
  } cases[] = {
      {"interlaced", MakePng(Ihdr(1, 1, 8, 0, 1), {}, {0, 7})},
      {"no IEND", withoutEnd()},
      {"IHDR under 13 bytes", shortHeader()},
      {"chunk past the data end", lengthPastEnd()},
      {"empty IDAT", emptyIdat()},
      {"second PLTE", MakePng(Ihdr(1, 1, 8, 3), {{"PLTE", plte}, {"PLTE", plte}}, {0, 0})},
      {"PLTE over 256 entries", MakePng(Ihdr(1, 1, 8, 3), {{"PLTE", bigPlte}}, {0, 0})},
      {"tRNS over 256 bytes", MakePng(Ihdr(1, 1, 8, 3), {{"PLTE", plte}, {"tRNS", bigTrns}}, {0, 0})},
      {"palette without PLTE", MakePng(Ihdr(1, 1, 8, 3), {}, {0, 0})},
      {"filter byte 5", MakePng(Ihdr(1, 1, 8, 0), {}, {5, 7})},
      {"sizes past 32 bits", MakePng(Ihdr(0x7FFFFFFF, 0x7FFFFFFF, 8, 6), {}, {0, 7})},
      {"too little data", MakePng(Ihdr(2, 2, 8, 0), {}, {0, 7, 7})},
      {"depth 16 palette", MakePng(Ihdr(1, 1, 16, 3), {{"PLTE", plte}}, {0, 0, 0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BaseImage image;
    EXPECT_EQ(RunLoader(DecodePngChunks, c.file, &image), -1);
    EXPECT_EQ(image.Data, nullptr);
  }
  // A single PLTE in an RGB image, ancillary chunks and a bad CRC do not matter.
  ImageHolder ignored;
  Bytes badCrc = MakePng(Ihdr(1, 1, 8, 2), {{"PLTE", plte}, {"gAMA", {0, 0, 0, 1}}}, {0, 1, 2, 3});
  badCrc[8 + 25 - 1] ^= 0xFF;
  ASSERT_EQ(RunLoader(DecodePngChunks, badCrc, ignored.get()), 0);
  EXPECT_EQ(PixelAt(ignored.get(), 0, 0), (Rgba{1, 2, 3, -1}));

  // Header only: sizes and format, nothing inflated.
  BaseImage header;
  ASSERT_EQ(RunLoader(DecodePngChunks, MakePng(Ihdr(5, 3, 8, 6), {}, {}), &header, 1), 0);
  EXPECT_EQ(header.Data, nullptr);
  EXPECT_EQ(header.Pitch, 20);
  EXPECT_EQ(header.Height, 3);
}

TEST(PngDecoder, InterlacedFilesGoToLibpng) {
  struct Case {
    const char* interlaced;
    const char* plain;
  } cases[] = {{"inter32.png", "plain32.png"}, {"inter.png", "plain.png"}};
  const Bytes reference = ReadFileBytes(Data("png32.ref.rgba"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.interlaced);
    const Bytes interlaced = ReadFileBytes(Data(c.interlaced));
    BaseImage refused;
    EXPECT_EQ(RunLoader(DecodePngChunks, interlaced, &refused), -1);
    ImageHolder viaLibpng, own, libpngPlain;
    ASSERT_EQ(RunLoader(LoadPngImageLibpng, interlaced, viaLibpng.get()), 0);
    ASSERT_EQ(RunLoader(DecodePngChunks, ReadFileBytes(Data(c.plain)), own.get()), 0);
    ASSERT_EQ(RunLoader(LoadPngImageLibpng, ReadFileBytes(Data(c.plain)), libpngPlain.get()), 0);
    ExpectPixels(viaLibpng.get(), reference, 4, true);
    ExpectPixels(own.get(), reference, 4, true);
    ExpectPixels(libpngPlain.get(), reference, 4, true);
  }
}

TEST(PngDecoder, ThePipelineTriesTheOwnDecoderFirst) {
  // A palette PNG: the own decoder keeps PLTE's last index, libpng's format says 255.
  const Bytes file = ReadFileBytes(Data("plain.png"));
  ImageHolder own, viaLibpng, loaded;
  ASSERT_EQ(RunLoader(DecodePngChunks, file, own.get()), 0);
  ASSERT_EQ(RunLoader(LoadPngImageLibpng, file, viaLibpng.get()), 0);
  ASSERT_NE(own->Format.MaxPaletteIndex, viaLibpng->Format.MaxPaletteIndex);
  ImageLoadSettings settings;
  CaptureImageLoadSettings(&settings);
  ASSERT_EQ(LoadBaseImageCore(&settings, nullptr, file.data(), file.size(), 1, 0, 0, 0, loaded.get(), nullptr, nullptr), 0);
  EXPECT_EQ(loaded->Format.MaxPaletteIndex, own->Format.MaxPaletteIndex);
  // The interlaced twin goes on to libpng.
  const Bytes interlaced = ReadFileBytes(Data("inter.png"));
  ImageHolder second;
  ASSERT_EQ(LoadBaseImageCore(&settings, nullptr, interlaced.data(), interlaced.size(), 1, 0, 0, 0, second.get(), nullptr,
                              nullptr),
            0);
  EXPECT_EQ(second->Format.MaxPaletteIndex, 255u);
}

// A picture of many rows takes long to decode: a request to quit ends the decode between its
// rows, and the pipeline then tries no other loader (libpng would decode it whole). A picture
// of fewer than 256 rows is still decoded whole.
TEST(PngDecoder, ARequestToQuitEndsTheDecodeOfAPictureOfManyRows) {
  const auto greyRows = [](std::uint32_t height) {
    Bytes rows;
    for (std::uint32_t y = 0; y < height; ++y) Append(rows, {0, static_cast<std::uint8_t>(y)});
    return MakePng(Ihdr(1, height, 8, 0), {}, rows);
  };
  const Bytes tall = greyRows(300), short255 = greyRows(255);
  ImageLoadSettings settings;
  CaptureImageLoadSettings(&settings);
  {
    ImageHolder own, loaded;
    EXPECT_EQ(RunLoader(DecodePngChunks, tall, own.get()), 0);
    EXPECT_EQ(LoadBaseImageCore(&settings, nullptr, tall.data(), tall.size(), 1, 0, 0, 0, loaded.get(), nullptr, nullptr),
              0);
  }
  zd_test::QuitRequestScope quit;
  ImageHolder own, loaded, few;
  EXPECT_EQ(RunLoader(DecodePngChunks, tall, own.get()), -1);
  EXPECT_EQ(own->Data, nullptr);
  EXPECT_EQ(LoadBaseImageCore(&settings, nullptr, tall.data(), tall.size(), 1, 0, 0, 0, loaded.get(), nullptr, nullptr),
            -1);
  ASSERT_EQ(RunLoader(DecodePngChunks, short255, few.get()), 0);
  EXPECT_EQ(PixelAt(few.get(), 0, 254).r, 254);
}

}  // namespace
}  // namespace ZeDod
