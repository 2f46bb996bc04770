// The BMP, TGA, "BGRA" and "DBIM" loaders: committed files with ImageMagick's pixels, and
// hand-made files for the layouts and the bounds.
#include "tests/ZeDodSource/ZdBaseImage/ImageTestSupport.h"
#include "tests/support/TestData.h"

namespace ZeDod {
namespace {

using namespace ImageTest;

using zd_test::Data;

// A BMP with a 40-byte header, the given table or masks, and the pixel bytes.
Bytes MakeBmp(int width, int height, int bits, std::uint32_t compression, const Bytes& table, const Bytes& pixels) {
  Bytes b{'B', 'M'};
  const std::uint32_t offset = 54 + static_cast<std::uint32_t>(table.size());
  Put32(b, offset + static_cast<std::uint32_t>(pixels.size()));
  Put32(b, 0);
  Put32(b, offset);
  Put32(b, 40);
  Put32(b, static_cast<std::uint32_t>(width));
  Put32(b, static_cast<std::uint32_t>(height));
  Put16(b, 1);
  Put16(b, static_cast<std::uint32_t>(bits));
  Put32(b, compression);
  Put32(b, static_cast<std::uint32_t>(pixels.size()));
  for (int i = 0; i < 4; ++i) Put32(b, 0);
  Append(b, table);
  Append(b, pixels);
  return b;
}

Bytes GreyTable(int entries) {
  Bytes t;
  for (int i = 0; i < entries; ++i) Append(t, {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i), 0});
  return t;
}

TEST(BmpLoader, CommittedFilesMatchImageMagick) {
  struct Case {
    const char* file;
    const char* reference;
    int channels;
    int pitch;
    int bytesPerPixel;
    bool repeatNibbles;
  } cases[] = {
      {"bmp24.bmp", "bmp24.ref.rgb", 3, 12, 3, false},        // 24-bit bottom-up, width 3
      {"pal8.bmp", "pal8.ref.rgb", 3, 8, 1, false},           // 8-bit with a 124-byte header
      // Masks 0xF00, 0xF0, 0xF: drawn through GDI, whose widening repeats a 4-bit channel's bits
      // below them (0xA -> 0xAA) where the reference keeps them at the top alone (0xA0).
      {"argb4444.bmp", "argb4444.ref.rgba", 4, 24, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ImageHolder image;
    ASSERT_EQ(RunLoader(LoadBmpImage, ReadFileBytes(Data(c.file)), image.get()), 0);
    EXPECT_EQ(image->Pitch, c.pitch);
    EXPECT_EQ(image->Format.PixelBytes, c.bytesPerPixel);
    Bytes reference = ReadFileBytes(Data(c.reference));
    if (c.repeatNibbles) {
      for (std::uint8_t& v : reference) v = static_cast<std::uint8_t>(v | v >> 4);
    }
    ExpectPixels(image.get(), reference, c.channels, false);
  }
}

TEST(BmpLoader, LayoutsDecodedHere) {
  // 32-bit BI_RGB keeps the fourth byte as alpha, 0 here.
  ImageHolder argb;
  ASSERT_EQ(RunLoader(LoadBmpImage, MakeBmp(2, 1, 32, 0, {}, {1, 2, 3, 0, 4, 5, 6, 0}), argb.get()), 0);
  EXPECT_EQ(argb->Format.AlphaMask, 0xFF000000u);
  EXPECT_EQ(PixelAt(argb.get(), 1, 0), (Rgba{6, 5, 4, 0}));

  // 1 bit: one byte per pixel, rows padded to 4, top row first.
  ImageHolder mono;
  ASSERT_EQ(RunLoader(LoadBmpImage, MakeBmp(3, 2, 1, 0, GreyTable(2), {0xA0, 0, 0, 0, 0x40, 0, 0, 0}), mono.get()), 0);
  EXPECT_EQ(mono->Pitch, 4);
  EXPECT_EQ(Bytes(mono->Data, mono->Data + 3), (Bytes{0, 1, 0}));
  EXPECT_EQ(Bytes(mono->Data + 4, mono->Data + 7), (Bytes{1, 0, 1}));
  EXPECT_EQ(mono->Format.MaxPaletteIndex, 15u);

  // 16-bit masks 0x7C00, 0x3E0, 0x1F are taken directly as X1R5G5B5.
  Bytes masks;
  Put32(masks, 0x7C00);
  Put32(masks, 0x3E0);
  Put32(masks, 0x1F);
  ImageHolder direct;
  ASSERT_EQ(RunLoader(LoadBmpImage, MakeBmp(1, 1, 16, 3, masks, {0x1F, 0x00, 0, 0}), direct.get()), 0);
  EXPECT_EQ(direct->Format.SpareMask, 0x8000u);
  EXPECT_EQ(direct->Format.PixelBytes, 2);
  EXPECT_EQ(PixelAt(direct.get(), 0, 0), (Rgba{0, 0, 255, 0}));
}

TEST(BmpLoader, RunLengthDataStaysInsideTheImage) {
  struct Case {
    const char* name;
    int bits;
    int width, height;
    Bytes data;
    std::vector<Bytes> rows;  // top row first
  } cases[] = {
      // Bottom-up: two 7s on the bottom row, then a delta of (3, 1) continues on the row above.
      {"delta", 8, 6, 2, {2, 7, 0, 2, 3, 1, 1, 9, 0, 1}, {{0, 0, 0, 0, 0, 9}, {7, 7, 0, 0, 0, 0}}},
      {"literal with padding", 8, 4, 1, {0, 3, 1, 2, 3, 0, 1, 4, 0, 1}, {{1, 2, 3, 4}}},
      {"run past the row end", 8, 3, 1, {200, 5, 0, 1}, {{5, 5, 5}}},
      {"delta far outside", 8, 2, 2, {0, 2, 250, 250, 5, 5, 0, 1}, {{0, 0}, {0, 0}}},
      {"literal cut by the data end", 8, 4, 1, {0, 9, 1, 2}, {{1, 2, 0, 0}}},
      {"four-bit nibbles alternate", 4, 5, 1, {5, 0x12, 0, 1}, {{1, 2, 1, 2, 1}}},
      {"four-bit literal", 4, 3, 1, {0, 3, 0x34, 0x50, 0, 1}, {{3, 4, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageHolder image;
    ASSERT_EQ(RunLoader(LoadBmpImage, MakeBmp(c.width, c.height, c.bits, c.bits == 8 ? 1 : 2, GreyTable(1 << c.bits), c.data),
                        image.get()),
              0);
    for (int y = 0; y < c.height; ++y) {
      EXPECT_EQ(Bytes(image->Data + y * image->Pitch, image->Data + y * image->Pitch + c.width), c.rows[y]) << y;
    }
  }
}

TEST(BmpLoader, RefusesWhatItCannotRead) {
  Bytes full = ReadFileBytes(Data("bmp24.bmp"));
  Bytes shortData(full.begin(), full.end() - 3);
  Bytes badMagic = full;
  badMagic[0] = 'X';
  Bytes zeroBits = MakeBmp(1, 1, 0, 0, {}, {0, 0, 0, 0});
  Bytes headerOnlyFile(full.begin(), full.begin() + 20);
  BaseImage image;
  for (const Bytes* b : {&shortData, &badMagic, &zeroBits, &headerOnlyFile}) {
    EXPECT_EQ(RunLoader(LoadBmpImage, *b, &image), -1);
    EXPECT_EQ(image.Data, nullptr);
  }
  // The header-only answer reads no pixels.
  ASSERT_EQ(RunLoader(LoadBmpImage, full, &image, 1), 0);
  EXPECT_EQ(image.Data, nullptr);
  EXPECT_EQ(image.Width, 3);
  EXPECT_EQ(image.Height, 2);
}

Bytes MakeTga(int type, int width, int height, int bits, int descriptor, const Bytes& body, int xOrigin = 0,
              const Bytes& map = {}, int mapFirst = 0, int mapLength = 0, int mapBits = 0) {
  Bytes b{0, static_cast<std::uint8_t>(map.empty() ? 0 : 1), static_cast<std::uint8_t>(type)};
  Put16(b, static_cast<std::uint32_t>(mapFirst));
  Put16(b, static_cast<std::uint32_t>(mapLength));
  b.push_back(static_cast<std::uint8_t>(mapBits));
  Put16(b, static_cast<std::uint32_t>(xOrigin));
  Put16(b, 0);
  Put16(b, static_cast<std::uint32_t>(width));
  Put16(b, static_cast<std::uint32_t>(height));
  b.push_back(static_cast<std::uint8_t>(bits));
  b.push_back(static_cast<std::uint8_t>(descriptor));
  Append(b, map);
  Append(b, body);
  return b;
}

TEST(TgaLoader, HeaderLimitsAndLayouts) {
  BaseImage image;
  EXPECT_EQ(RunLoader(LoadTgaImage, MakeTga(2, 1, 1, 24, 0, {1, 2, 3}, 5), &image), -1);
  // The format's own limit is 32768 a side; the picture budget of every decoder (16384 a side,
  // the largest texture) comes first.
  EXPECT_EQ(RunLoader(LoadTgaImage, MakeTga(2, 16384, 1, 24, 0, Bytes(16384 * 3, 7)), &image), 0);
  EXPECT_EQ(image.Width, 16384);
  DisposeBaseImage(&image);
  EXPECT_EQ(RunLoader(LoadTgaImage, MakeTga(2, 16385, 1, 24, 0, Bytes(16385 * 3, 7)), &image), -1);
  EXPECT_EQ(RunLoader(LoadTgaImage, MakeTga(2, 32768, 1, 24, 0, Bytes(32768 * 3, 7)), &image), -1);
  EXPECT_EQ(RunLoader(LoadTgaImage, MakeTga(2, 32769, 1, 24, 0, Bytes(32769 * 3, 7)), &image), -1);
  EXPECT_EQ(RunLoader(LoadTgaImage, MakeTga(3, 1, 1, 8, 0, {1}), &image), -1);
  EXPECT_EQ(RunLoader(LoadTgaImage, MakeTga(2, 2, 2, 24, 0, Bytes(11, 1)), &image), -1);  // short data

  // Bottom-up 32-bit rows load top row first.
  ImageHolder bottomUp;
  ASSERT_EQ(RunLoader(LoadTgaImage, MakeTga(2, 1, 2, 32, 0, {1, 2, 3, 4, 5, 6, 7, 8}), bottomUp.get()), 0);
  EXPECT_EQ(PixelAt(bottomUp.get(), 0, 0), (Rgba{7, 6, 5, 8}));
  // Right-to-left columns are mirrored back.
  ImageHolder mirrored;
  ASSERT_EQ(RunLoader(LoadTgaImage, MakeTga(2, 2, 1, 24, 0x30, {1, 1, 1, 2, 2, 2}), mirrored.get()), 0);
  EXPECT_EQ(PixelAt(mirrored.get(), 0, 0).r, 2);
  // 16 bits: X1R5G5B5, the top bit is no alpha.
  ImageHolder sixteen;
  ASSERT_EQ(RunLoader(LoadTgaImage, MakeTga(2, 1, 1, 16, 0x20, {0x00, 0xFC}), sixteen.get()), 0);
  EXPECT_EQ(sixteen->Format.AlphaWidth, 0);
  EXPECT_EQ(sixteen->Format.SpareMask, 0x8000u);
  EXPECT_EQ(PixelAt(sixteen.get(), 0, 0), (Rgba{255, 0, 0, 0}));
}

TEST(TgaLoader, ColourMapsAndRunLengthPackets) {
  // Colour-mapped RLE without a footer: a run of 3 of index 1 and a literal of index 0.
  const Bytes map{0, 0, 0, 255, 0, 0};  // entry 0 black, entry 1 blue (24-bit, blue first)
  ImageHolder image;
  ASSERT_EQ(RunLoader(LoadTgaImage, MakeTga(9, 4, 1, 8, 0x20, {0x82, 1, 0x00, 0}, 0, map, 0, 2, 24), image.get()), 0);
  EXPECT_EQ(PixelAt(image.get(), 0, 0), (Rgba{0, 0, 255, -1}));  // no alpha channel: alpha untouched
  EXPECT_EQ(PixelAt(image.get(), 2, 0), (Rgba{0, 0, 255, -1}));
  EXPECT_EQ(PixelAt(image.get(), 3, 0), (Rgba{0, 0, 0, -1}));

  // A map whose first entry plus length passes 256 entries keeps the ones that fit.
  Bytes bigMap(20 * 3, 9);
  ImageHolder clipped;
  ASSERT_EQ(RunLoader(LoadTgaImage, MakeTga(1, 1, 1, 8, 0x20, {250}, 0, bigMap, 245, 20, 24), clipped.get()), 0);
  EXPECT_EQ(PixelAt(clipped.get(), 0, 0), (Rgba{9, 9, 9, -1}));

  // True-colour packets that run past the image stop at its end; a footer bounds the data.
  Bytes body{0xFF, 1, 2, 3};
  Bytes footer(8, 0);
  const char* mark = "TRUEVISION-XFILE.";
  footer.insert(footer.end(), mark, mark + 18);
  Append(body, footer);
  ImageHolder rle;
  ASSERT_EQ(RunLoader(LoadTgaImage, MakeTga(10, 2, 2, 24, 0x20, body), rle.get()), 0);
  EXPECT_EQ(PixelAt(rle.get(), 1, 1), (Rgba{3, 2, 1, -1}));
}

TEST(RawLoaders, BgraAndDbim) {
  Bytes bgra{'B', 'G', 'R', 'A'};
  Put32(bgra, 0x10101010);
  Put32(bgra, 1);
  Put32(bgra, 1);
  for (std::uint32_t v : {0x1234u, 0x5678u, 0x9ABCu, 0xDEF0u}) Put16(bgra, v);
  ImageHolder wide;
  ASSERT_EQ(RunLoader(LoadBgraImage, bgra, wide.get()), 0);
  std::uint32_t pixel;
  std::memcpy(&pixel, wide->Data, 4);
  EXPECT_EQ(pixel, 0xDE9A5612u);
  Bytes shortBgra(bgra.begin(), bgra.end() - 1);
  BaseImage image;
  EXPECT_EQ(RunLoader(LoadBgraImage, shortBgra, &image), -1);
  Bytes badLayout = bgra;
  badLayout[4] = 9;
  EXPECT_EQ(RunLoader(LoadBgraImage, badLayout, &image), -1);
  // A 16-byte header of width 0 and height 2^31-1 (or the other way round) holds no pixel:
  // refused, not read row by empty row.
  for (const auto& [w, h] : {std::pair<std::uint32_t, std::uint32_t>{0, 0x7FFFFFFF}, {0x7FFFFFFF, 0}, {0, 1}}) {
    Bytes empty{'B', 'G', 'R', 'A'};
    Put32(empty, 0x08080808);
    Put32(empty, w);
    Put32(empty, h);
    EXPECT_EQ(RunLoader(LoadBgraImage, empty, &image), -1) << w << " x " << h;
  }

  // A dump of a 2 x 1 RGB 8:8:8 image with pitch 8.
  auto dbim = [](std::uint32_t pitch, std::uint32_t dataSize, std::size_t present) {
    Bytes b{'D', 'B', 'I', 'M'};
    Put32(b, 2);
    Put32(b, 1);
    Put32(b, pitch);
    Put32(b, 0);
    Put32(b, 0);
    Put32(b, 76);
    Put32(b, dataSize);
    Put32(b, 0);
    Append(b, {0, 0, 0, 0, 3, 24, 0, 0, 8, 8, 8, 0, 16, 8, 0, 0});
    Put32(b, 0xFF0000);
    Put32(b, 0xFF00);
    Put32(b, 0xFF);
    Put32(b, 0);
    Put32(b, 0);
    b.resize(76, 0);
    for (std::size_t i = 0; i < present; ++i) b.push_back(static_cast<std::uint8_t>(i + 1));
    return b;
  };
  ImageHolder dump;
  ASSERT_EQ(RunLoader(LoadDbimImage, dbim(8, 8, 8), dump.get()), 0);
  EXPECT_EQ(PixelAt(dump.get(), 1, 0), (Rgba{6, 5, 4, -1}));
  EXPECT_EQ(RunLoader(LoadDbimImage, dbim(8, 8, 5), &image), -1);    // data shorter than its size
  EXPECT_EQ(RunLoader(LoadDbimImage, dbim(8, 6, 6), &image), -1);    // size below pitch x height
  EXPECT_EQ(RunLoader(LoadDbimImage, dbim(4, 4, 4), &image), -1);    // pitch below the row
  const Bytes whole = dbim(8, 8, 8);
  EXPECT_EQ(RunLoader(LoadDbimImage, Bytes(whole.begin(), whole.begin() + 30), &image), -1);
  EXPECT_EQ(image.Data, nullptr);
}

}  // namespace
}  // namespace ZeDod
