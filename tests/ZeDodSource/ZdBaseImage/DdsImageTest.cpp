// The DDS loader and the decoding of DXT blocks, on hand-made files and blocks whose
// expected pixels follow from the block formulas.
#include "tests/ZeDodSource/ZdBaseImage/ImageTestSupport.h"

namespace ZeDod {
namespace {

using namespace ImageTest;

struct DdsHeader {
  std::uint32_t flags = 0x1007, height = 4, width = 4, pitch = 0, mips = 0;
  std::uint32_t pixelFlags = 0x4, fourCc = 0, bits = 0, masks[4] = {0, 0, 0, 0};
  std::uint32_t caps = 0x1000, caps2 = 0;
  std::uint32_t headerSize = 124;
};

std::uint32_t Code(const char* t) {
  return static_cast<std::uint32_t>(t[0]) | t[1] << 8 | t[2] << 16 | static_cast<std::uint32_t>(t[3]) << 24;
}

Bytes MakeDds(const DdsHeader& h, const Bytes& data) {
  Bytes b{'D', 'D', 'S', ' '};
  Put32(b, h.headerSize);
  Bytes record(std::max<std::uint32_t>(h.headerSize, 4) - 4, 0);
  auto at = [&](std::size_t offset, std::uint32_t v) {
    if (offset + 4 <= record.size()) std::memcpy(record.data() + offset, &v, 4);
  };
  at(0, h.flags);
  at(4, h.height);
  at(8, h.width);
  at(12, h.pitch);
  at(20, h.mips);
  at(72, h.pixelFlags);
  at(76, h.fourCc);
  at(80, h.bits);
  for (int i = 0; i < 4; ++i) at(84 + 4 * i, h.masks[i]);
  at(100, h.caps);
  at(104, h.caps2);
  Append(b, record);
  Append(b, data);
  return b;
}

// One DXT1 colour block: both colours, then the 2-bit indices of the 16 pixels.
Bytes ColourBlock(std::uint16_t c0, std::uint16_t c1, std::uint32_t indices) {
  Bytes b;
  Put16(b, c0);
  Put16(b, c1);
  Put32(b, indices);
  return b;
}

TEST(DdsLoader, BlockDataReadsWholeBlocksAndDecodes) {
  DdsHeader h;
  h.width = h.height = 6;
  h.fourCc = Code("DXT1");
  Bytes blocks;
  for (int i = 0; i < 4; ++i) Append(blocks, ColourBlock(0xF800, 0xF800, 0xFFFFFFFEu));  // pixel 0 index 2, others 3
  ImageHolder image;
  ASSERT_EQ(RunLoader(LoadDdsImage, MakeDds(h, blocks), image.get()), 0);
  EXPECT_EQ(image->Format.CompressedType, 1);
  EXPECT_EQ(image->Format.ColorBits, 4);
  EXPECT_EQ(image->Pitch, 0);
  EXPECT_EQ(GetBaseImageDataSize(image.get()), 32);
  ASSERT_EQ(DecodeDxtBaseImage(image.get(), 1), 0);
  EXPECT_EQ(image->Pitch, 32);
  EXPECT_EQ(image->Width, 6);
  EXPECT_EQ(image->MipMapCount, 0);
  // Colour 0 = colour 1: index 2 is their mean with alpha 255, index 3 the same with alpha 0.
  EXPECT_EQ(PixelAt(image.get(), 0, 0), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(PixelAt(image.get(), 5, 5), (Rgba{255, 0, 0, 0}));
  EXPECT_EQ(PixelAt(image.get(), 4, 0), (Rgba{255, 0, 0, 255}));
  // The decoded data holds whole blocks: 8 rows of 32 bytes.
  EXPECT_EQ(image->Data[7 * 32 + 31], 0);

  // Three blocks of four are too few.
  BaseImage refused;
  EXPECT_EQ(RunLoader(LoadDdsImage, MakeDds(h, Bytes(blocks.begin(), blocks.end() - 8)), &refused), -1);
}

TEST(DdsLoader, DecodingKeepsOnlyTheTopLevel) {
  // 4 x 4 DXT1 with three levels: 4 x 4, 2 x 2 and 1 x 1, one block each.
  DdsHeader h;
  h.fourCc = Code("DXT1");
  h.flags |= 0x20000;
  h.mips = 3;
  h.caps |= 0x400008;
  Bytes blocks;
  for (int level = 0; level < 3; ++level) Append(blocks, ColourBlock(0x001F, 0x001F, 0));
  ImageHolder image;
  ASSERT_EQ(RunLoader(LoadDdsImage, MakeDds(h, blocks), image.get()), 0);
  EXPECT_EQ(image->MipMapCount, 3);
  EXPECT_EQ(GetBaseImageDataSize(image.get()), 24);
  ASSERT_EQ(DecodeDxtBaseImage(image.get(), 1), 0);
  // The decoded data holds the top level alone, and says so.
  EXPECT_EQ(image->MipMapCount, 0);
  EXPECT_EQ(GetBaseImageDataSize(image.get()), 64);
  EXPECT_EQ(PixelAt(image.get(), 3, 3), (Rgba{0, 0, 255, 255}));
}

TEST(DdsLoader, AlphaBlocksFollowTheirFormulas) {
  struct Case {
    const char* name;
    const char* fourCc;
    Bytes alpha;
    std::uint16_t colour;
    std::vector<Rgba> pixels;  // pixels 0, 1, 2 of the block
  } cases[] = {
      // DXT5 with alpha 0 = 0 and alpha 1 = 255: indices 2, 6, 7 for pixels 0, 1, 2.
      {"dxt5", "DXT5", {0, 255, 0xF2, 0x01, 0, 0, 0, 0}, 0x001F, {{0, 0, 255, 51}, {0, 0, 255, 0}, {0, 0, 255, 255}}},
      // DXT3 nibbles 8, 15, 0.
      {"dxt3", "DXT3", {0xF8, 0x00, 0, 0, 0, 0, 0, 0}, 0x001F, {{0, 0, 255, 136}, {0, 0, 255, 255}, {0, 0, 255, 0}}},
      // Premultiplied: colour 200ish red with alpha 100 is divided back and limited to 255.
      {"dxt4", "DXT4", {100, 100, 0, 0, 0, 0, 0, 0}, 0xC800, {{255, 0, 0, 100}, {255, 0, 0, 100}, {255, 0, 0, 100}}},
      {"dxt2", "DXT2", {0x06, 0, 0, 0, 0, 0, 0, 0}, 0xC800, {{255, 0, 0, 102}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DdsHeader h;
    h.fourCc = Code(c.fourCc);
    Bytes block = c.alpha;
    Append(block, ColourBlock(c.colour, c.colour, 0));
    ImageHolder image;
    ASSERT_EQ(RunLoader(LoadDdsImage, MakeDds(h, block), image.get()), 0);
    ASSERT_EQ(DecodeDxtBaseImage(image.get(), 1), 0);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(PixelAt(image.get(), k, 0), c.pixels[k]) << k;
  }
}

TEST(DdsLoader, PlainLayoutsMipmapsAndFaces) {
  // Direct3D format code 23 is R5G6B5.
  DdsHeader code;
  code.width = code.height = 1;
  code.fourCc = 23;
  ImageHolder rgb565;
  ASSERT_EQ(RunLoader(LoadDdsImage, MakeDds(code, {0x00, 0xF8}), rgb565.get()), 0);
  // Zero by nonzero holds no pixel: refused, plain or block-compressed.
  for (std::uint32_t fourCc : {23u, Code("DXT1")}) {
    for (const auto& [w, h] : {std::pair<std::uint32_t, std::uint32_t>{0, 0x7FFFFFFF}, {0x7FFFFFFF, 0}}) {
      DdsHeader empty = code;
      empty.fourCc = fourCc;
      empty.width = w;
      empty.height = h;
      BaseImage refused;
      EXPECT_EQ(RunLoader(LoadDdsImage, MakeDds(empty, {}), &refused), -1) << w << " x " << h;
      EXPECT_EQ(refused.Data, nullptr);
    }
  }
  EXPECT_EQ(rgb565->Format.RedMask, 0xF800u);
  EXPECT_EQ(rgb565->Format.PixelBytes, 2);
  EXPECT_EQ(PixelAt(rgb565.get(), 0, 0), (Rgba{255, 0, 0, 0}));

  // RGB masks with a longer header: the record takes 120 bytes and the rest is skipped.
  DdsHeader masks;
  masks.width = masks.height = 1;
  masks.pixelFlags = 0x40;
  masks.bits = 32;
  masks.masks[0] = 0xFF0000;
  masks.masks[1] = 0xFF00;
  masks.masks[2] = 0xFF;
  masks.masks[3] = 0xFF000000;
  masks.headerSize = 200;
  ImageHolder argb;
  ASSERT_EQ(RunLoader(LoadDdsImage, MakeDds(masks, {1, 2, 3, 4}), argb.get()), 0);
  EXPECT_EQ(PixelAt(argb.get(), 0, 0), (Rgba{3, 2, 1, 4}));

  // The mipmap count flag without the caps bits: one level.
  DdsHeader mips = masks;
  mips.headerSize = 124;
  mips.width = mips.height = 2;
  mips.flags |= 0x20000;
  mips.mips = 2;
  ImageHolder oneLevel;
  ASSERT_EQ(RunLoader(LoadDdsImage, MakeDds(mips, Bytes(20, 1)), oneLevel.get()), 0);
  EXPECT_EQ(oneLevel->MipMapCount, 0);
  mips.caps |= 0x400008;
  ImageHolder twoLevels;
  ASSERT_EQ(RunLoader(LoadDdsImage, MakeDds(mips, Bytes(20, 1)), twoLevels.get()), 0);
  EXPECT_EQ(twoLevels->MipMapCount, 2);

  // Five face bits load one plain face; six make a cube map of six faces.
  DdsHeader cube = masks;
  cube.headerSize = 124;
  cube.caps2 = 0x200 | 0x7C00;
  ImageHolder face;
  ASSERT_EQ(RunLoader(LoadDdsImage, MakeDds(cube, Bytes(4, 1)), face.get()), 0);
  EXPECT_EQ(face->GraphType, 0);
  cube.caps2 = 0x200 | 0xFC00;
  BaseImage refused;
  EXPECT_EQ(RunLoader(LoadDdsImage, MakeDds(cube, Bytes(20, 1)), &refused), -1);
  ImageHolder six;
  ASSERT_EQ(RunLoader(LoadDdsImage, MakeDds(cube, Bytes(24, 1)), six.get()), 0);
  EXPECT_EQ(six->GraphType, 6);

  // BC7 stays compressed; decoding it fails and leaves it as it was.
  DdsHeader bc7;
  bc7.fourCc = Code("DX10");
  Bytes extended;
  Put32(extended, 98);
  extended.resize(20, 0);
  Append(extended, Bytes(16, 0x55));
  ImageHolder blocks;
  ASSERT_EQ(RunLoader(LoadDdsImage, MakeDds(bc7, extended), blocks.get()), 0);
  EXPECT_EQ(blocks->Format.CompressedType, 6);
  std::uint8_t* before = blocks->Data;
  EXPECT_EQ(DecodeDxtBaseImage(blocks.get(), 1), -1);
  EXPECT_EQ(blocks->Data, before);
  EXPECT_EQ(blocks->Format.CompressedType, 6);

  BaseImage bad;
  EXPECT_EQ(RunLoader(LoadDdsImage, Bytes{'D', 'D', 'X', ' ', 124, 0, 0, 0}, &bad), -1);
  DdsHeader unknown;
  unknown.fourCc = Code("ABCD");
  EXPECT_EQ(RunLoader(LoadDdsImage, MakeDds(unknown, Bytes(64, 0)), &bad), -1);
}

}  // namespace
}  // namespace ZeDod
