// DirectDraw Surface files: plain layouts by masks or by Direct3D format codes, DXT1 to DXT5
// and BC7 blocks, mipmap chains and complete cube maps; and the decoding of DXT blocks into
// ARGB8 pixels for consumers that cannot take blocks.
#include <algorithm>
#include <array>
#include <cstring>

#include "ZeDodSource/ZdBaseImage/D3DFormatCodes.h"
#include "ZeDodSource/ZdBaseImage/ImageStream.h"
#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"
#include "platform/base/ImageSizeBudget.h"

namespace ZeDod {

namespace {

// The header record as it lies from file offset 8 (the fields after the size field).
constexpr std::size_t HeaderRecordBytes = 120;
constexpr std::uint32_t FlagPitch = 0x8;
constexpr std::uint32_t FlagMipMapCount = 0x20000;
constexpr std::uint32_t PixelFlagFourCc = 0x4;
constexpr std::uint32_t PixelFlagRgb = 0x40;
constexpr std::uint32_t CapsComplex = 0x8;
constexpr std::uint32_t CapsMipMap = 0x400000;
constexpr std::uint32_t Caps2CubeMap = 0x200;
// Six bits, 10 to 15, one for each face of a cube.
constexpr std::uint32_t Caps2AllFaces = 0xFC00;

// A row describes its format in one of two ways: by bits and masks with channels at zero, or by
// channels, channelBits and floatFlag with the masks at zero.
struct FormatCode {
  std::uint32_t code;
  int bits;
  std::uint32_t r, g, b, a;
  int channels, channelBits, floatFlag;
};

const FormatCode FormatCodes[] = {
    {20, 24, 0xFF0000, 0xFF00, 0xFF, 0, 0, 0, 0},
    {21, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0, 0, 0},
    {22, 32, 0xFF0000, 0xFF00, 0xFF, 0, 0, 0, 0},
    {23, 16, 0xF800, 0x7E0, 0x1F, 0, 0, 0, 0},
    {24, 16, 0x7C00, 0x3E0, 0x1F, 0, 0, 0, 0},
    {25, 16, 0x7C00, 0x3E0, 0x1F, 0x8000, 0, 0, 0},
    {26, 16, 0xF00, 0xF0, 0xF, 0xF000, 0, 0, 0},
    {27, 8, 0xE0, 0x1C, 0x3, 0, 0, 0, 0},
    {29, 16, 0xE0, 0x1C, 0x3, 0xFF00, 0, 0, 0},
    {30, 16, 0xF00, 0xF0, 0xF, 0, 0, 0, 0},
    {31, 32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000, 0, 0, 0},
    {32, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, 0, 0, 0},
    {33, 32, 0xFF, 0xFF00, 0xFF0000, 0, 0, 0, 0},
    {34, 0, 0, 0, 0, 0, 2, 16, 0},
    {35, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000, 0, 0, 0},
    {36, 0, 0, 0, 0, 0, 4, 16, 0},
    {81, 0, 0, 0, 0, 0, 1, 16, 0},
    {111, 0, 0, 0, 0, 0, 1, 16, 1},
    {112, 0, 0, 0, 0, 0, 2, 16, 1},
    {113, 0, 0, 0, 0, 0, 4, 16, 1},
    {114, 0, 0, 0, 0, 0, 1, 32, 1},
    {115, 0, 0, 0, 0, 0, 2, 32, 1},
    {116, 0, 0, 0, 0, 0, 4, 32, 1},
};

}  // namespace

// The result points into a static array that lasts as long as the program, so callers neither free
// it nor need to keep the lookup alive. LoadDdsImage copies the format out.
const PixelFormat* FindD3DFormatCodePixelFormat(std::uint32_t code) {
  // Made the first time any is asked for.
  static const auto formats = [] {
    std::array<PixelFormat, std::size(FormatCodes)> made{};
    for (std::size_t i = 0; i < made.size(); ++i) {
      const FormatCode& c = FormatCodes[i];
      // A nonzero channel count selects the second way of description: code 36 becomes four 16-bit
      // integer channels, and code 113 the same with the float flag set.
      if (c.channels != 0)
        SetupPixelFormat(&made[i], 0, 0, 0, 0, 0, c.channels, c.channelBits, c.floatFlag);
      else
        SetupPixelFormat(&made[i], c.bits, c.r, c.g, c.b, c.a);
    }
    return made;
  }();
  // Both arrays share their order, so position i in the code table is also the position of the
  // finished format.
  for (std::size_t i = 0; i < formats.size(); ++i)
    if (FormatCodes[i].code == code) return &formats[i];
  return nullptr;
}

namespace {

// Packs the first letter into the lowest byte, which matches how Le32 reads the field from the
// file: "DXT1" becomes 0x31545844.
std::uint32_t FourCc(const char* text) {
  return static_cast<std::uint32_t>(text[0]) | static_cast<std::uint32_t>(text[1]) << 8 |
         static_cast<std::uint32_t>(text[2]) << 16 | static_cast<std::uint32_t>(text[3]) << 24;
}

// Type 1 stores 16 pixels in 8 bytes. The other types, DXT2 to DXT5 and BC7, take 16 bytes.
int BlockBytes(int type) { return type == 1 ? 8 : 16; }

// Bytes of one face of block data with its mipmap levels.
std::int64_t BlockFaceBytes(std::int64_t width, std::int64_t height, int levels, int blockBytes) {
  // Partial blocks count as whole ones: 5 x 5 pixels of type 1 are 2 x 2 blocks, 32 bytes.
  if (levels < 2) return (width + 3) / 4 * ((height + 3) / 4) * blockBytes;
  // With a chain, the halving starts from dimensions rounded up to whole blocks. For 6 x 6 pixels,
  // type 1 and three levels, the sizes 8, 4 and 2 give 32 + 8 + 8 = 48 bytes.
  std::int64_t w = (width + 3) / 4 * 4, h = (height + 3) / 4 * 4, total = 0;
  for (int level = 0; level < levels; ++level) {
    total += (w + 3) / 4 * ((h + 3) / 4) * blockBytes;
    w = std::max<std::int64_t>(w / 2, 1);
    h = std::max<std::int64_t>(h / 2, 1);
  }
  return total;
}

// Sums and products of byte counts that the header's fields control: false instead of a value
// past the signed 64-bit range.
bool AddBytes(std::int64_t a, std::int64_t b, std::int64_t& out) { return !__builtin_add_overflow(a, b, &out); }
bool MultiplyBytes(std::int64_t a, std::int64_t b, std::int64_t& out) { return !__builtin_mul_overflow(a, b, &out); }

// Channels run from 0 to 255 but are held as int, so products such as 255 * 255 fit before they
// are divided back down.
struct Rgba {
  int r, g, b, a;
};

Rgba Expand565(std::uint16_t c) {
  // Stretches 5 and 6 bits to the full 0 to 255 range: 31 gives 255, and 16 gives 4080 / 31 = 131.
  // Green has the sixth bit and so divides by 63.
  return {((c >> 11) & 31) * 255 / 31, ((c >> 5) & 63) * 255 / 63, (c & 31) * 255 / 31, 255};
}

// A colour block is two 16-bit end colours followed by sixteen 2-bit indices. It also sets alpha,
// which the alpha decoders overwrite afterwards for the 16-byte types.
void DecodeColorBlock(const std::uint8_t* block, bool dxt1, Rgba out[16]) {
  const std::uint16_t c0 = Le16(block), c1 = Le16(block + 2);
  Rgba colors[4];
  colors[0] = Expand565(c0);
  colors[1] = Expand565(c1);
  const Rgba& a = colors[0];
  const Rgba& b = colors[1];
  // For DXT1 the order of the raw end values chooses the mode: c0 above c1 gives four opaque
  // colours, otherwise three and a transparent one. The other types use four colours in either
  // order. Red ends of 255 and 0 give 170 and 85 between them.
  if (!dxt1 || c0 > c1) {
    colors[2] = {(2 * a.r + b.r) / 3, (2 * a.g + b.g) / 3, (2 * a.b + b.b) / 3, 255};
    colors[3] = {(a.r + 2 * b.r) / 3, (a.g + 2 * b.g) / 3, (a.b + 2 * b.b) / 3, 255};
  } else {
    colors[2] = {(a.r + b.r) / 2, (a.g + b.g) / 2, (a.b + b.b) / 2, 255};
    // The transparent entry keeps the midpoint colour and clears only its alpha.
    colors[3] = {colors[2].r, colors[2].g, colors[2].b, 0};
  }
  const std::uint32_t indices = Le32(block + 4);
  // Pixel k takes bits 2k and 2k + 1, counted row by row from the top left, so pixel 5 uses bits
  // 10 and 11.
  for (int k = 0; k < 16; ++k) out[k] = colors[(indices >> (2 * k)) & 3];
}

void DecodeExplicitAlpha(const std::uint8_t* block, Rgba out[16]) {
  for (int k = 0; k < 16; ++k) {
    // Two pixels share a byte, the even one in the low nibble. A nibble of 8 becomes 8 * 255 / 15
    // = 136.
    const int nibble = (block[k / 2] >> (4 * (k & 1))) & 0xF;
    out[k].a = nibble * 255 / 15;
  }
}

void DecodeInterpolatedAlpha(const std::uint8_t* block, Rgba out[16]) {
  const int a0 = block[0], a1 = block[1];
  int alphas[8] = {a0, a1};
  // The order of the ends selects the table. With a0 above a1 there are six steps between them, so
  // 255 and 0 give 218 first. Otherwise there are four steps, so 0 and 255 give 51, 102, 153 and
  // 204, and the last two entries are fixed at 0 and 255.
  if (a0 > a1) {
    for (int i = 1; i <= 6; ++i) alphas[i + 1] = ((7 - i) * a0 + i * a1) / 7;
  } else {
    for (int i = 1; i <= 4; ++i) alphas[i + 1] = ((5 - i) * a0 + i * a1) / 5;
    alphas[6] = 0;
    alphas[7] = 255;
  }
  std::uint64_t bits = 0;
  // The sixteen 3-bit indices are joined into one 48-bit number because they cross byte borders:
  // pixel 2 uses bits 6 to 8.
  for (int i = 0; i < 6; ++i) bits |= static_cast<std::uint64_t>(block[2 + i]) << (8 * i);
  for (int k = 0; k < 16; ++k) out[k].a = alphas[(bits >> (3 * k)) & 7];
}

// One 4 x 4 block of any DXT type into its pixels.
void DecodeBlock(const std::uint8_t* block, int type, Rgba out[16]) {
  if (type == 1) {
    DecodeColorBlock(block, true, out);
    return;
  }
  // The colour half lies behind the 8 alpha bytes. It has to be decoded first, since it writes
  // alpha 255 into each pixel.
  DecodeColorBlock(block + 8, false, out);
  if (type == 2 || type == 3) {
    DecodeExplicitAlpha(block, out);
  } else {
    DecodeInterpolatedAlpha(block, out);
  }
  // DXT2 and DXT4 store colour already multiplied by alpha, so it is divided out again: 64 at
  // alpha 128 becomes 127. The result is capped, since 200 at alpha 100 would give 510.
  if (type == 2 || type == 4) {
    for (int k = 0; k < 16; ++k) {
      Rgba& p = out[k];
      // Alpha 0 cannot be divided by. Type 2 turns such a pixel black, while type 4 keeps the
      // colour as decoded.
      if (p.a == 0) {
        if (type == 2) p.r = p.g = p.b = 0;
        continue;
      }
      p.r = std::min(p.r * 255 / p.a, 255);
      p.g = std::min(p.g * 255 / p.a, 255);
      p.b = std::min(p.b * 255 / p.a, 255);
    }
  }
}

}  // namespace

// Returns 0 without a change for an image that holds no blocks, and -1 for types 6 and 7, which
// are not decoded here. The image is written only after the checks and the allocation have passed.
// With releaseOld at zero the old buffer is not freed, and image->Data no longer points to it, so
// the caller must hold its own pointer.
int DecodeDxtBaseImage(BaseImage* image, int releaseOld) {
  const int type = image->Format.CompressedType;
  if (type == 0) return 0;
  if (type < 1 || type > 5 || image->Width < 0 || image->Height < 0) return -1;
  // The sizes below stay far inside 64 bits only within the budget.
  if (!ZdImageSizeAllowed(image->Width, image->Height)) return -1;
  const int faces = image->GraphType != 0 ? 6 : 1;
  const std::int64_t blocksAcross = (static_cast<std::int64_t>(image->Width) + 3) / 4;
  const std::int64_t blocksDown = (static_cast<std::int64_t>(image->Height) + 3) / 4;
  // One block is 4 pixels of 4 bytes across. The output covers whole blocks: 5 x 5 pixels give
  // pitch 32, 8 rows and 256 bytes, while Width and Height stay at 5.
  const std::int64_t pitch = blocksAcross * 16;
  const std::int64_t faceOut = pitch * blocksDown * 4;
  const std::int64_t faceIn = BlockFaceBytes(image->Width, image->Height, image->MipMapCount, BlockBytes(type));
  if (faceOut * faces > 0x7FFFFFFF || pitch > 0x7FFFFFFF) return -1;
  auto* out = static_cast<std::uint8_t*>(ZD_MALLOC(static_cast<std::size_t>(std::max<std::int64_t>(faceOut * faces, 1))));
  if (out == nullptr) return -1;
  const int blockBytes = BlockBytes(type);
  for (int face = 0; face < faces && image->Data != nullptr; ++face) {
    // The input step includes the mipmap levels stored behind each face, the output step does not,
    // so the two offsets differ once there is a chain.
    const std::uint8_t* in = image->Data + face * faceIn;
    std::uint8_t* faceData = out + face * faceOut;
    for (std::int64_t by = 0; by < blocksDown; ++by) {
      for (std::int64_t bx = 0; bx < blocksAcross; ++bx, in += blockBytes) {
        Rgba pixels[16];
        DecodeBlock(in, type, pixels);
        for (int k = 0; k < 16; ++k) {
          // k / 4 is the row and k % 4 the column inside the block: for bx = 1, by = 0 and k = 5
          // the pixel lies in row 1 at byte 20. The bytes are stored as blue, green, red, alpha.
          std::uint8_t* p = faceData + (by * 4 + k / 4) * pitch + (bx * 4 + k % 4) * 4;
          p[0] = static_cast<std::uint8_t>(pixels[k].b);
          p[1] = static_cast<std::uint8_t>(pixels[k].g);
          p[2] = static_cast<std::uint8_t>(pixels[k].r);
          p[3] = static_cast<std::uint8_t>(pixels[k].a);
        }
      }
    }
  }
  // The old blocks are the input of the loop above, so they can be freed no earlier than here.
  if (releaseOld && image->Data != nullptr) ZD_FREE(image->Data);
  image->Data = out;
  SetupArgb8Format(&image->Format);
  image->Format.CompressedType = 0;
  image->Pitch = static_cast<std::int32_t>(pitch);
  // Only the top level of each face was decoded: the levels below are not in the new data.
  image->MipMapCount = 0;
  return 0;
}

// Bytes one face of a block image holds (used by readers of dumped images too).
std::int64_t DxtFaceBytes(const BaseImage& image) {
  const int type = image.Format.CompressedType;
  // Meant for block images only: BlockBytes answers 16 for type 0 as well, so an uncompressed
  // image would still get a number.
  return BlockFaceBytes(image.Width, image.Height, image.MipMapCount, BlockBytes(type));
}

// Reads from the stream's current position but skips long headers by absolute offset, so the
// stream must stand at the start of the file. A header-only call returns with the format, size and
// mipmap count set and reads no pixels.
int LoadDdsImage(StreamSource* stream, BaseImage* image, int headerOnly) {
  std::uint8_t head[8];
  if (!StreamReadExact(stream, head, 8) || head[0] != 'D' || head[1] != 'D' || head[2] != 'S') return -1;
  const std::uint32_t headerSize = Le32(head + 4);
  // The size field counts its own four bytes, so this keeps headerSize - 4 from wrapping around.
  if (headerSize < 4) return -1;
  // Zeroed so that the fields a shorter header lacks read as 0.
  std::uint8_t h[HeaderRecordBytes] = {};
  // The record holds 120 bytes; a longer header's remainder is skipped.
  const std::size_t recordBytes = std::min<std::size_t>(headerSize - 4, HeaderRecordBytes);
  if (!StreamReadExact(stream, h, recordBytes)) return -1;
  if (headerSize - 4 > HeaderRecordBytes) StreamSeekTo(stream, 4 + static_cast<std::int64_t>(headerSize), 0);
  const std::uint32_t flags = Le32(h + 0);
  const std::uint32_t height = Le32(h + 4);
  const std::uint32_t width = Le32(h + 8);
  const std::uint32_t pitchOrLinear = Le32(h + 12);
  const std::uint32_t mipCount = Le32(h + 20);
  const std::uint32_t pixelFlags = Le32(h + 72);
  const std::uint32_t fourCc = Le32(h + 76);
  const std::uint32_t rgbBits = Le32(h + 80);
  const std::uint32_t masks[4] = {Le32(h + 84), Le32(h + 88), Le32(h + 92), Le32(h + 96)};
  const std::uint32_t caps = Le32(h + 100);
  const std::uint32_t caps2 = Le32(h + 104);
  // Zero by nonzero holds no pixel, yet later passes would walk every empty row.
  if (width > 0x7FFFFFFF || height > 0x7FFFFFFF || ((width == 0) != (height == 0))) return -1;
  if (!ZdImageSizeAllowed(width, height)) return -1;

  PixelFormat& f = image->Format;
  std::memset(&f, 0, sizeof f);
  int blockType = 0;
  bool described = false;
  // A numeric format code is looked up only when the four-character flag stands alone. If nothing
  // is found, the same field is compared with the letter codes below.
  if (pixelFlags == PixelFlagFourCc) {
    if (const PixelFormat* known = FindD3DFormatCodePixelFormat(fourCc)) {
      f = *known;
      described = true;
    }
  }
  if (!described && (pixelFlags & PixelFlagFourCc) != 0) {
    if (fourCc == FourCc("DX10")) {
      std::uint8_t extended[20];
      // The DX10 code announces 20 more header bytes, which have to be consumed before the pixels.
      // Any code but the two BC7 ones leaves blockType at 0, and the file then has to describe
      // itself by masks.
      if (!StreamReadExact(stream, extended, sizeof extended)) return -1;
      const std::uint32_t dxgi = Le32(extended);
      if (dxgi == 98) blockType = 6;
      if (dxgi == 99) blockType = 7;
    } else if (fourCc == FourCc("DXT1")) {
      blockType = 1;
    } else if (fourCc == FourCc("DXT2")) {
      blockType = 2;
    } else if (fourCc == FourCc("DXT3")) {
      blockType = 3;
    } else if (fourCc == FourCc("DXT4")) {
      blockType = 4;
    } else if (fourCc == FourCc("DXT5")) {
      blockType = 5;
    }
    described = blockType != 0;
  }
  if (!described) {
    if ((pixelFlags & PixelFlagRgb) == 0) return -1;
    // One or two 8-bit channels are recognised by their masks and set up by channel count instead
    // of as colour masks.
    if (rgbBits == 8 && masks[0] == 0xFF) {
      SetupPixelFormat(&f, 0, 0, 0, 0, 0, 1, 8, 0);
    } else if (rgbBits == 16 && masks[0] == 0xFF00 && masks[1] == 0xFF) {
      SetupPixelFormat(&f, 0, 0, 0, 0, 0, 2, 8, 0);
    } else {
      if (rgbBits == 0 || rgbBits > 32 || rgbBits % 8 != 0) return -1;
      SetupPixelFormat(&f, static_cast<int>(rgbBits), masks[0], masks[1], masks[2], masks[3]);
    }
  }

  const bool mipmaps = (flags & FlagMipMapCount) != 0 && (caps & CapsComplex) != 0 && (caps & CapsMipMap) != 0;
  // Clamped before the cast, so a huge count cannot turn negative. 32 levels are enough, as a
  // dimension below 2^31 reaches 1 after at most 30 halvings.
  image->MipMapCount = mipmaps ? static_cast<std::int32_t>(std::min<std::uint32_t>(mipCount, 32)) : 0;
  // A cube counts only with all six faces present; otherwise the file is read as a single picture.
  const int faces = (caps2 & Caps2CubeMap) != 0 && (caps2 & Caps2AllFaces) == Caps2AllFaces ? 6 : 1;
  image->Width = static_cast<std::int32_t>(width);
  image->Height = static_cast<std::int32_t>(height);
  image->GraphType = faces == 6 ? 6 : 0;
  const std::int64_t available = StreamTotalSize(stream) - StreamPosition(stream);

  if (blockType != 0) {
    // A block image carries the ARGB8 format with CompressedType set on top. ColorBits is the
    // storage per pixel: 8 bytes for 16 pixels make 4 bits, 16 bytes make 8. Pitch is 0 because
    // blocks have no pixel rows.
    SetupArgb8Format(&f);
    f.CompressedType = static_cast<std::uint8_t>(blockType);
    f.ColorBits = blockType == 1 ? 4 : 8;
    image->Pitch = 0;
    const std::int64_t total = BlockFaceBytes(width, height, image->MipMapCount, BlockBytes(blockType)) * faces;
    if (headerOnly) return 0;
    // Block data must be complete, lower levels included, unlike the plain layouts below, which
    // may lose trailing levels.
    if (total > available || total > 0x7FFFFFFF) return -1;
    image->Data = static_cast<std::uint8_t*>(ZD_MALLOC(static_cast<std::size_t>(std::max<std::int64_t>(total, 1))));
    if (image->Data == nullptr) return -1;
    if (!StreamReadExact(stream, image->Data, static_cast<std::size_t>(total))) {
      ZD_FREE(image->Data);
      image->Data = nullptr;
      return -1;
    }
    return 0;
  }

  const std::int64_t rowBytes = (flags & FlagPitch) != 0 ? pitchOrLinear : static_cast<std::int64_t>(f.PixelBytes) * width;
  // A pitch from the header may be longer than the pixels need but not shorter.
  if (f.PixelBytes == 0 || rowBytes < static_cast<std::int64_t>(f.PixelBytes) * width || rowBytes > 0x7FFFFFFF) return -1;
  std::int64_t levelBytes = 0;
  if (!MultiplyBytes(rowBytes, height, levelBytes)) return -1;
  std::int64_t faceBytes = levelBytes;
  if (image->MipMapCount >= 2) {
    faceBytes = 0;
    for (int level = 0; level < image->MipMapCount; ++level) {
      // Each level is taken as a quarter of the one above: 262144 bytes, then 65536, then 16384.
      // The cap of 31 keeps the shift at 62 or less, inside the 64-bit width.
      if (!AddBytes(faceBytes, levelBytes >> (2 * std::min(level, 31)), faceBytes)) return -1;
    }
  }
  image->Pitch = static_cast<std::int32_t>(rowBytes);
  if (headerOnly) return 0;
  std::int64_t total = 0, levelsOfFaces = 0;
  if (!MultiplyBytes(faceBytes, faces, total) || !MultiplyBytes(levelBytes, faces, levelsOfFaces)) return -1;
  // The allocation is sized for the full chain, but the file only has to hold the top level of the
  // faces, because missing smaller levels are tolerated below.
  if (total > 0x7FFFFFFF || levelsOfFaces > available) return -1;
  image->Data = static_cast<std::uint8_t*>(ZD_MALLOC(static_cast<std::size_t>(std::max<std::int64_t>(total, 1))));
  if (image->Data == nullptr) return -1;
  if (image->MipMapCount < 2) {
    if (!StreamReadExact(stream, image->Data, static_cast<std::size_t>(total))) {
      ZD_FREE(image->Data);
      image->Data = nullptr;
      return -1;
    }
    return 0;
  }
  std::int64_t offset = 0, w = width, hgt = height;
  int levelsRead = 0;
  for (int level = 0; level < image->MipMapCount; ++level) {
    std::int64_t bytes = 0, end = 0;
    // The size here comes from halved dimensions that stop at 1, while total comes from
    // quartering, so a narrow chain can ask for more than was allocated. For 4 x 1 pixels of 4
    // bytes and three levels, total is 16 + 4 + 1 = 21 and level 1 would end at 24, so the chain
    // stops after one level.
    const bool fits = MultiplyBytes(static_cast<std::int64_t>(f.PixelBytes) * faces, w, bytes) &&
                      MultiplyBytes(bytes, hgt, bytes) && AddBytes(offset, bytes, end) && end <= total;
    if (!fits || !StreamReadExact(stream, image->Data + offset, static_cast<std::size_t>(bytes))) {
      // Without the top level there is no picture. A later failure merely ends the chain.
      if (level == 0) {
        ZD_FREE(image->Data);
        image->Data = nullptr;
        return -1;
      }
      break;
    }
    offset += bytes;
    ++levelsRead;
    w = std::max<std::int64_t>(w / 2, 1);
    hgt = std::max<std::int64_t>(hgt / 2, 1);
  }
  // The count is lowered to the levels that were read, so users do not walk into the unfilled rest
  // of the buffer.
  image->MipMapCount = levelsRead;
  return 0;
}

}  // namespace ZeDod
