// The picture budget in every decoder of the library: a header that declares a side over
// 16384 pixels or more than 64,000,000 pixels is refused as the format refuses a damaged file,
// even for a header-only look, while the sizes just at the limits still load (looked at
// header-only, so that no test allocates their pixels).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ZeDodSource/ZdUseCLib/ZdUseCLib.h"
#include "tests/ZeDodSource/ZdUseCLib/PngTestSupport.h"
#include "tests/support/TestData.h"

namespace ZeDod {
namespace {

using namespace ImageTest;


// Files of each format whose header declares width x height, with the least data each needs.
Bytes BudgetBmp(std::uint32_t w, std::uint32_t h) {
  Bytes b{'B', 'M'};
  Put32(b, 54 + 4);
  Put32(b, 0);
  Put32(b, 54);
  Put32(b, 40);
  Put32(b, w);
  Put32(b, h);
  Put16(b, 1);
  Put16(b, 24);
  for (int i = 0; i < 6; ++i) Put32(b, 0);
  Put32(b, 0);
  return b;
}

Bytes BudgetTga(std::uint32_t w, std::uint32_t h) {
  Bytes b{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  Put16(b, w);
  Put16(b, h);
  Append(b, {24, 0x20});
  Append(b, {1, 2, 3});
  return b;
}

Bytes BudgetDds(std::uint32_t w, std::uint32_t h) {
  Bytes b{'D', 'D', 'S', ' '};
  Put32(b, 124);
  Put32(b, 0x1007);  // caps, height, width, pixel format
  Put32(b, h);
  Put32(b, w);
  for (int i = 0; i < 14; ++i) Put32(b, 0);  // pitch, depth, mipmaps, 11 reserved
  Put32(b, 32);
  Put32(b, 0x40);  // masks
  Put32(b, 0);
  Put32(b, 32);
  for (std::uint32_t mask : {0xFF0000u, 0xFF00u, 0xFFu, 0xFF000000u}) Put32(b, mask);
  Put32(b, 0x1000);
  for (int i = 0; i < 4; ++i) Put32(b, 0);
  return b;
}

Bytes BudgetBgra(std::uint32_t w, std::uint32_t h) {
  Bytes b{'B', 'G', 'R', 'A'};
  Put32(b, 0x08080808u);
  Put32(b, w);
  Put32(b, h);
  return b;
}

// Signature, IHDR, a short IDAT and IEND: the decoders need the chunks present, not their
// pixels, for a header-only look.
Bytes BudgetPng(std::uint32_t w, std::uint32_t h) { return MakePng(Ihdr(w, h, 8, 2), {}, Bytes(16, 0)); }

// A real baseline JPEG with the frame header's sizes changed.
Bytes BudgetJpeg(std::uint32_t w, std::uint32_t h) {
  Bytes b = ReadFileBytes(zd_test::Data("rgb.jpg"));
  for (std::size_t i = 0; i + 9 < b.size(); ++i) {
    if (b[i] == 0xFF && b[i + 1] == 0xC0) {
      b[i + 5] = static_cast<std::uint8_t>(h >> 8);
      b[i + 6] = static_cast<std::uint8_t>(h);
      b[i + 7] = static_cast<std::uint8_t>(w >> 8);
      b[i + 8] = static_cast<std::uint8_t>(w);
      return b;
    }
  }
  ADD_FAILURE() << "rgb.jpg holds no baseline frame header";
  return b;
}

// A little-endian TIFF directory of one grey strip.
Bytes BudgetTiff(std::uint32_t w, std::uint32_t h) {
  struct Entry {
    std::uint16_t tag, type;
    std::uint32_t value;
  };
  const std::vector<Entry> entries = {{256, 4, w}, {257, 4, h}, {258, 3, 8},   {259, 3, 1},  {262, 3, 1},
                                      {273, 4, 8}, {277, 3, 1}, {278, 4, h},   {279, 4, w * h}};
  Bytes b{'I', 'I', 42, 0};
  Put32(b, 8);
  Put16(b, static_cast<std::uint32_t>(entries.size()));
  for (const Entry& e : entries) {
    Put16(b, e.tag);
    Put16(b, e.type);
    Put32(b, 1);
    Put32(b, e.value);
  }
  Put32(b, 0);
  return b;
}

struct Format {
  const char* name;
  ImageLoaderFunction loader;
  std::function<Bytes(std::uint32_t, std::uint32_t)> make;
  std::uint32_t largestSide;  // below 16384 when the format cannot declare more
};

struct Size {
  std::uint32_t width, height;
  bool allowed;
};

TEST(ImageSizeBudget, EveryDecoderRefusesHeadersBeyondTheBudgetAndTakesTheLimits) {
  const std::vector<Format> formats = {
      {"BMP", LoadBmpImage, BudgetBmp, 65535},          {"TGA", LoadTgaImage, BudgetTga, 65535},
      {"DDS", LoadDdsImage, BudgetDds, 65535},          {"BGRA", LoadBgraImage, BudgetBgra, 65535},
      {"PNG chunks", DecodePngChunks, BudgetPng, 65535}, {"PNG libpng", LoadPngImageLibpng, BudgetPng, 65535},
      {"JPEG", LoadJpegImage, BudgetJpeg, 65500},       {"TIFF", LoadTiffImage, BudgetTiff, 65535},
  };
  // 16384 is the largest texture side; 64,000,000 pixels the most (8000 x 8000 exactly;
  // 16384 x 3906 = 63,995,904 and 16384 x 3907 = 64,012,288).
  const std::vector<Size> sizes = {
      {16384, 1, true},     {1, 16384, true},      {16385, 1, false},   {1, 16385, false},  {65535, 1, false},
      {8000, 8000, true},   {8000, 8001, false},   {8001, 8000, false}, {16384, 3906, true}, {16384, 3907, false},
      {3907, 16384, false}, {16384, 16384, false},
  };
  for (const Format& f : formats) {
    for (const Size& s : sizes) {
      if (s.width > f.largestSide || s.height > f.largestSide) continue;
      SCOPED_TRACE(std::string(f.name) + " " + std::to_string(s.width) + " x " + std::to_string(s.height));
      const Bytes file = f.make(s.width, s.height);
      ImageHolder header;
      const int looked = RunLoader(f.loader, file, header.get(), 1);
      if (s.allowed) {
        ASSERT_EQ(looked, 0);
        EXPECT_EQ(header->Width, static_cast<std::int32_t>(s.width));
        EXPECT_EQ(header->Height, static_cast<std::int32_t>(s.height));
        continue;
      }
      EXPECT_EQ(looked, -1);
      ImageHolder whole;
      EXPECT_EQ(RunLoader(f.loader, file, whole.get(), 0), -1);
      EXPECT_EQ(whole->Data, nullptr);
    }
  }
}

// The sums of a DDS of many mipmap levels and a row pitch near 2^31 stay in range: the file is
// refused, never read with a wrapped size.
TEST(ImageSizeBudget, DdsLevelSumsStayInRange) {
  Bytes dds = BudgetDds(16384, 16384);
  auto put = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) dds[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  struct Case {
    std::uint32_t width, height, pitch, levels;
  };
  for (const Case& c : {Case{16384, 3906, 0x7FFFFFFF, 32}, Case{1, 16384, 0x7FFFFFF0, 32}, Case{2, 2, 0x7FFFFFFF, 32}}) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    put(8, 0x1007 | 0x8 | 0x20000);  // with the pitch and the mipmap count
    put(12, c.height);
    put(16, c.width);
    put(20, c.pitch);
    put(28, c.levels);
    put(108, 0x1000 | 0x8 | 0x400000);  // complex, mipmaps
    put(112, 0x200 | 0xFC00);           // a cube map of six faces
    ImageHolder image;
    EXPECT_EQ(RunLoader(LoadDdsImage, dds, image.get(), 0), -1);
    EXPECT_EQ(image->Data, nullptr);
  }
}

}  // namespace
}  // namespace ZeDod
