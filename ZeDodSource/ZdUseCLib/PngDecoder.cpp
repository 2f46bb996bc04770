// The library's fast PNG decoder: walks the chunks of a PNG held in memory where it lies,
// inflates the image data as one zlib stream straight from the chunks, and reconstructs and
// converts each row as it comes out (only two rows are held besides the image). Everything
// outside the common subset (interlaced images above all) is refused so that the libpng
// loader gets the same stream next.
#include <zlib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>

#include "ZeDodSource/ZdBaseImage/ImageStream.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"
#include "ZeDodSource/ZdUseCLib/ZdUseCLib.h"
#include "platform/base/ImageSizeBudget.h"
#include "platform/base/QuitRequest.h"

namespace ZeDod {

namespace {

const std::uint8_t PngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// Deflate never expands more than this factor, so a larger expected output cannot come
// from the image data at hand.
constexpr std::int64_t MaxInflateRatio = 1032;
// Pictures of fewer rows are always decoded whole.
constexpr std::uint32_t kRowsBetweenQuitLooks = 256;

struct Chunk {
  std::uint32_t length;
  std::uint32_t type;
  const std::uint8_t* data;
};

constexpr std::uint32_t Type(const char (&name)[5]) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(name[0])) << 24 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(name[1])) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(name[2])) << 8 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(name[3]));
}

// The chunk at `offset`, when it lies wholly inside the data (its CRC included).
bool ChunkAt(const std::uint8_t* bytes, std::size_t size, std::size_t offset, Chunk& chunk) {
  if (offset > size || size - offset < 12) return false;
  chunk.length = Be32(bytes + offset);
  chunk.type = Be32(bytes + offset + 4);
  if (chunk.length > 0x7FFFFFFF || chunk.length > size - offset - 12) return false;
  chunk.data = bytes + offset + 8;
  return true;
}

struct Header {
  std::uint32_t width = 0, height = 0;
  int depth = 0, colorType = 0, compression = 0, filter = 0, interlace = 0;
  const std::uint8_t* palette = nullptr;
  std::uint32_t paletteLength = 0;
  const std::uint8_t* transparency = nullptr;
  std::uint32_t transparencyLength = 0;
  std::int64_t imageDataBytes = 0;
};

std::uint8_t Paeth(int a, int b, int c) {
  const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
  if (pb <= pc) return static_cast<std::uint8_t>(b);
  return static_cast<std::uint8_t>(c);
}

// Paeth over a row with a fixed byte distance, so that the channels of one pixel are
// independent work for the compiler.
template <std::size_t Bpp>
void PaethRow(std::uint8_t* row, const std::uint8_t* above, std::size_t bytes) {
  for (std::size_t i = 0; i < Bpp && i < bytes; ++i) row[i] = static_cast<std::uint8_t>(row[i] + above[i]);
  for (std::size_t i = Bpp; i < bytes; i += Bpp) {
    for (std::size_t k = 0; k < Bpp; ++k) {
      const int a = row[i + k - Bpp], b = above[i + k], c = above[i + k - Bpp];
      const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
      const int predicted = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
      row[i + k] = static_cast<std::uint8_t>(row[i + k] + predicted);
    }
  }
}

#if defined(__SSE2__)
// Paeth for 4-byte pixels with the four channels of a pixel side by side in 16-bit lanes:
// the predictor is the neighbour (left, above, above-left, in that order of preference)
// whose distance is the smallest of the three.
void PaethRow4(std::uint8_t* row, const std::uint8_t* above, std::size_t bytes) {
  const __m128i zero = _mm_setzero_si128();
  auto load = [&](const std::uint8_t* p) {
    std::int32_t v;
    std::memcpy(&v, p, 4);
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(v), zero);
  };
  auto absolute = [&](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(zero, v)); };
  __m128i a = zero, c = zero;
  for (std::size_t i = 0; i + 4 <= bytes; i += 4) {
    const __m128i b = load(above + i);
    const __m128i x = load(row + i);
    const __m128i pa = absolute(_mm_sub_epi16(b, c));
    const __m128i pb = absolute(_mm_sub_epi16(a, c));
    const __m128i pc = absolute(_mm_sub_epi16(_mm_add_epi16(a, b), _mm_add_epi16(c, c)));
    const __m128i smallest = _mm_min_epi16(pa, _mm_min_epi16(pb, pc));
    const __m128i useA = _mm_cmpeq_epi16(pa, smallest);
    const __m128i useB = _mm_andnot_si128(useA, _mm_cmpeq_epi16(pb, smallest));
    const __m128i useC = _mm_andnot_si128(_mm_or_si128(useA, useB), _mm_set1_epi16(-1));
    const __m128i predicted =
        _mm_or_si128(_mm_or_si128(_mm_and_si128(useA, a), _mm_and_si128(useB, b)), _mm_and_si128(useC, c));
    const __m128i value = _mm_and_si128(_mm_add_epi16(x, predicted), _mm_set1_epi16(0xFF));
    const std::int32_t packed = _mm_cvtsi128_si32(_mm_packus_epi16(value, zero));
    std::memcpy(row + i, &packed, 4);
    a = value;
    c = b;
  }
}
#endif

// Reconstructs one row in place; `above` is the reconstructed row above or null.
bool Unfilter(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* above, std::size_t bytes, std::size_t bpp) {
  switch (filter) {
    case 0: return true;
    case 1:
      for (std::size_t i = bpp; i < bytes; ++i) row[i] = static_cast<std::uint8_t>(row[i] + row[i - bpp]);
      return true;
    case 2:
      if (above) {
        for (std::size_t i = 0; i < bytes; ++i) row[i] = static_cast<std::uint8_t>(row[i] + above[i]);
      }
      return true;
    case 3:
      for (std::size_t i = 0; i < bytes; ++i) {
        const int left = i >= bpp ? row[i - bpp] : 0;
        const int up = above ? above[i] : 0;
        row[i] = static_cast<std::uint8_t>(row[i] + ((left + up) >> 1));
      }
      return true;
    case 4:
      if (above == nullptr) {
        // Above and above-left are 0: the predictor is the left byte.
        for (std::size_t i = bpp; i < bytes; ++i) row[i] = static_cast<std::uint8_t>(row[i] + row[i - bpp]);
        return true;
      }
      switch (bpp) {
        case 3: PaethRow<3>(row, above, bytes); return true;
#if defined(__SSE2__)
        case 4: PaethRow4(row, above, bytes); return true;
#else
        case 4: PaethRow<4>(row, above, bytes); return true;
#endif
        case 1: PaethRow<1>(row, above, bytes); return true;
        default: break;
      }
      for (std::size_t i = 0; i < bytes; ++i) {
        const int left = i >= bpp ? row[i - bpp] : 0;
        const int upLeft = i >= bpp ? above[i - bpp] : 0;
        row[i] = static_cast<std::uint8_t>(row[i] + Paeth(left, above[i], upLeft));
      }
      return true;
    default: return false;
  }
}

// The raw sample of pixel x of a sub-byte row, most significant bits first.
int SubByteSample(const std::uint8_t* row, std::uint32_t x, int depth) {
  const std::uint32_t bit = x * depth;
  return (row[bit / 8] >> (8 - depth - static_cast<int>(bit % 8))) & ((1 << depth) - 1);
}

int ScaleGrey(int sample, int depth) {
  switch (depth) {
    case 1: return sample ? 255 : 0;
    case 2: return sample * 85;
    case 4: return sample * 17;
    default: return sample;
  }
}

// Converts one reconstructed row into the output row.
void ConvertRow(const Header& h, bool key, const std::uint8_t* in, std::uint8_t* out) {
  const int depth = h.depth;
  const int step = depth == 16 ? 2 : 1;  // bytes per sample; only the high byte is used
  const std::uint8_t* t = h.transparency;
  auto keyByte = [&](int field) -> int {
    const std::uint16_t value = static_cast<std::uint16_t>(t[2 * field] << 8 | t[2 * field + 1]);
    return depth == 16 ? value >> 8 : value & 0xFF;
  };
  if (depth == 8 && h.colorType == 6) {
    for (std::uint32_t x = 0; x < h.width; ++x) {
      std::uint32_t v;
      std::memcpy(&v, in + 4 * static_cast<std::size_t>(x), 4);
      v = (v & 0xFF00FF00u) | (v >> 16 & 0xFFu) | (v & 0xFFu) << 16;
      std::memcpy(out + 4 * static_cast<std::size_t>(x), &v, 4);
    }
    return;
  }
  if (depth == 8 && h.colorType == 2 && !key) {
    for (std::uint32_t x = 0; x < h.width; ++x) {
      const std::uint8_t* s = in + 3 * static_cast<std::size_t>(x);
      std::uint8_t* p = out + 3 * static_cast<std::size_t>(x);
      p[0] = s[2];
      p[1] = s[1];
      p[2] = s[0];
    }
    return;
  }
  switch (h.colorType) {
    case 0:
      for (std::uint32_t x = 0; x < h.width; ++x) {
        const int sample = depth < 8 ? SubByteSample(in, x, depth) : in[x * step];
        const auto level = static_cast<std::uint8_t>(ScaleGrey(sample, depth));
        if (!key) {
          out[x] = level;
        } else {
          std::uint8_t* p = out + 4 * x;
          p[0] = p[1] = p[2] = level;
          p[3] = sample == keyByte(0) ? 0 : 255;
        }
      }
      break;
    case 2:
      for (std::uint32_t x = 0; x < h.width; ++x) {
        const std::uint8_t* s = in + static_cast<std::size_t>(x) * 3 * step;
        const std::uint8_t r = s[0], g = s[step], b = s[2 * step];
        if (!key) {
          std::uint8_t* p = out + 3 * static_cast<std::size_t>(x);
          p[0] = b;
          p[1] = g;
          p[2] = r;
        } else {
          std::uint8_t* p = out + 4 * static_cast<std::size_t>(x);
          p[0] = b;
          p[1] = g;
          p[2] = r;
          p[3] = r == keyByte(0) && g == keyByte(1) && b == keyByte(2) ? 0 : 255;
        }
      }
      break;
    case 3:
      for (std::uint32_t x = 0; x < h.width; ++x) {
        out[x] = static_cast<std::uint8_t>(depth < 8 ? SubByteSample(in, x, depth) : in[x]);
      }
      break;
    case 4:
      for (std::uint32_t x = 0; x < h.width; ++x) {
        const std::uint8_t* s = in + static_cast<std::size_t>(x) * 2 * step;
        std::uint8_t* p = out + 4 * static_cast<std::size_t>(x);
        p[0] = p[1] = p[2] = s[0];
        p[3] = s[step];
      }
      break;
    default:
      for (std::uint32_t x = 0; x < h.width; ++x) {
        const std::uint8_t* s = in + static_cast<std::size_t>(x) * 4 * step;
        std::uint8_t* p = out + 4 * static_cast<std::size_t>(x);
        p[0] = s[2 * step];
        p[1] = s[step];
        p[2] = s[0];
        p[3] = s[3 * step];
      }
      break;
  }
}

// Chooses the output format; false for a combination the decoder does not handle.
bool ChooseFormat(const Header& h, bool key, PixelFormat& f, int& bitsPerPixel) {
  const int d = h.depth;
  switch (h.colorType) {
    case 0:
      if (d != 1 && d != 2 && d != 4 && d != 8 && d != 16) return false;
      if (key) {
        SetupArgb8Format(&f);
      } else {
        SetupGrayPalette8Format(&f);
      }
      bitsPerPixel = d;
      return true;
    case 2:
      if (d != 8 && d != 16) return false;
      if (key) {
        SetupArgb8Format(&f);
      } else {
        SetupRgb24Format(&f);
      }
      bitsPerPixel = 3 * d;
      return true;
    case 3: {
      if (d != 1 && d != 2 && d != 4 && d != 8) return false;
      if (h.palette == nullptr) return false;
      const bool alpha = h.transparency != nullptr;
      SetupPalette8CubeFormat(&f, alpha ? 1 : 0);
      const std::uint32_t entries = h.paletteLength / 3;
      for (std::uint32_t i = 0; i < entries; ++i) {
        f.Palette[i].Red = h.palette[3 * i];
        f.Palette[i].Green = h.palette[3 * i + 1];
        f.Palette[i].Blue = h.palette[3 * i + 2];
      }
      for (std::uint32_t i = 0; i < 256; ++i) {
        f.Palette[i].Alpha = !alpha ? 0 : i < h.transparencyLength ? h.transparency[i] : 255;
      }
      f.MaxPaletteIndex = entries == 0 ? 0 : entries - 1;
      bitsPerPixel = d;
      return true;
    }
    case 4:
      if (d != 8 && d != 16) return false;
      SetupArgb8Format(&f);
      bitsPerPixel = 2 * d;
      return true;
    case 6:
      if (d != 8 && d != 16) return false;
      SetupArgb8Format(&f);
      bitsPerPixel = 4 * d;
      return true;
    default: return false;
  }
}

// The image data of every IDAT chunk inflated as one zlib stream, handed out row by row:
// only two rows are held besides the image, so that a large image does not need a second
// buffer of its size.
class ImageDataReader {
 public:
  ImageDataReader(const std::uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}
  ~ImageDataReader() {
    if (started_) inflateEnd(&z_);
  }
  ImageDataReader(const ImageDataReader&) = delete;
  ImageDataReader& operator=(const ImageDataReader&) = delete;

  bool Start() {
    started_ = inflateInit_(&z_, ZLIB_VERSION, static_cast<int>(sizeof z_)) == Z_OK;
    return started_;
  }

  // Fills `count` bytes; false when the stream ends first or is damaged.
  bool Fill(std::uint8_t* out, std::size_t count) {
    z_.next_out = out;
    z_.avail_out = static_cast<uInt>(count);
    while (z_.avail_out > 0) {
      if (ended_ || !Step()) return false;
    }
    return true;
  }

  // True when the stream ends with no output beyond what was filled.
  bool EndsHere() {
    std::uint8_t extra;
    z_.next_out = &extra;
    z_.avail_out = 1;
    while (!ended_) {
      if (!Step() || z_.avail_out == 0) return false;
    }
    return z_.avail_out == 1;
  }

 private:
  // One call of inflate, moving to the next IDAT chunk when the current one is used up. An
  // empty IDAT chunk stops the stream as zlib would (no progress possible).
  bool Step() {
    if (z_.avail_in == 0 && !NextChunk()) return false;
    const int status = inflate(&z_, Z_NO_FLUSH);
    if (status == Z_STREAM_END) {
      ended_ = true;
      return true;
    }
    return status == Z_OK;
  }

  bool NextChunk() {
    Chunk c;
    while (ChunkAt(bytes_, size_, offset_, c)) {
      offset_ += 12 + static_cast<std::size_t>(c.length);
      if (c.type == Type("IEND")) return false;
      if (c.type != Type("IDAT")) continue;
      if (c.length == 0) return false;
      z_.next_in = const_cast<Bytef*>(c.data);
      z_.avail_in = c.length;
      return true;
    }
    return false;
  }

  const std::uint8_t* bytes_;
  std::size_t size_;
  std::size_t offset_ = 8;
  z_stream z_{};
  bool started_ = false;
  bool ended_ = false;
};

}  // namespace

int DecodePngChunks(StreamSource* stream, BaseImage* image, int headerOnly) {
  if (stream->functions.Read != GetMemoryStreamFunctions().Read) return -1;
  const auto* memory = static_cast<const MemoryStream*>(stream->data);
  const std::uint8_t* bytes = memory->data;
  const std::size_t size = memory->size;
  if (size < 8 || std::memcmp(bytes, PngSignature, 8) != 0) return -1;

  Header h;
  bool haveHeader = false, haveData = false, ended = false;
  Chunk c;
  for (std::size_t offset = 8; ChunkAt(bytes, size, offset, c); offset += 12 + static_cast<std::size_t>(c.length)) {
    if (c.type == Type("IEND")) {
      ended = true;
      break;
    }
    if (c.type == Type("IHDR")) {
      if (haveHeader || c.length < 13) return -1;
      haveHeader = true;
      h.width = Be32(c.data);
      h.height = Be32(c.data + 4);
      h.depth = c.data[8];
      h.colorType = c.data[9];
      h.compression = c.data[10];
      h.filter = c.data[11];
      h.interlace = c.data[12];
    } else if (c.type == Type("PLTE")) {
      if (h.palette != nullptr || c.length / 3 > 256) return -1;
      h.palette = c.data;
      h.paletteLength = c.length;
    } else if (c.type == Type("tRNS")) {
      if (c.length > 256) return -1;
      h.transparency = c.data;
      h.transparencyLength = c.length;
    } else if (c.type == Type("IDAT")) {
      haveData = true;
      h.imageDataBytes += c.length;
    }
  }
  if (!ended || !haveHeader || !haveData) return -1;
  if (h.compression != 0 || h.filter != 0 || h.interlace != 0) return -1;
  if (h.width == 0 || h.height == 0 || h.width > 0x7FFFFFFF || h.height > 0x7FFFFFFF) return -1;
  if (!ZdImageSizeAllowed(h.width, h.height)) return -1;
  // A grey or RGB key needs its whole field; a shorter chunk counts as absent.
  if (h.transparency != nullptr && ((h.colorType == 0 && h.transparencyLength < 2) ||
                                    (h.colorType == 2 && h.transparencyLength < 6))) {
    h.transparency = nullptr;
  }
  const bool key = h.transparency != nullptr && (h.colorType == 0 || h.colorType == 2);

  int bitsPerPixel = 0;
  if (!ChooseFormat(h, key, image->Format, bitsPerPixel)) return -1;
  const std::int64_t pitch = static_cast<std::int64_t>(h.width) * image->Format.PixelBytes;
  const std::int64_t rowBytes = (static_cast<std::int64_t>(bitsPerPixel) * h.width + 7) / 8;
  if (pitch > 0x7FFFFFFF || rowBytes > 0x7FFFFFFF) return -1;
  // Both factors are below 2^31 now, so the products fit in 64 bits.
  const std::int64_t bufferBytes = (rowBytes + 1) * h.height;
  if (pitch * h.height > 0x7FFFFFFF || bufferBytes > 0x7FFFFFFF) return -1;
  image->Width = static_cast<std::int32_t>(h.width);
  image->Height = static_cast<std::int32_t>(h.height);
  image->Pitch = static_cast<std::int32_t>(pitch);
  if (headerOnly) return 0;
  if (bufferBytes > h.imageDataBytes * MaxInflateRatio + 1024) return -1;

  const std::size_t stride = static_cast<std::size_t>(rowBytes) + 1;
  auto* pixels = static_cast<std::uint8_t*>(ZD_MALLOC(static_cast<std::size_t>(pitch * h.height)));
  auto* rows = static_cast<std::uint8_t*>(ZD_MALLOC(2 * stride));
  auto refuse = [&]() {
    ZD_FREE(pixels);
    ZD_FREE(rows);
    image->Data = nullptr;
    return -1;
  };
  if (pixels == nullptr || rows == nullptr) return refuse();
  ImageDataReader reader(bytes, size);
  if (!reader.Start()) return refuse();
  const std::size_t bpp = static_cast<std::size_t>(std::max(1, bitsPerPixel / 8));
  std::uint8_t* row = rows;
  std::uint8_t* above = nullptr;
  for (std::uint32_t y = 0; y < h.height; ++y) {
    // A picture of many rows takes long to decode: a request to quit ends it between pieces.
    if (y % kRowsBetweenQuitLooks == kRowsBetweenQuitLooks - 1 && ZdQuitRequested()) return refuse();
    if (!reader.Fill(row, stride)) return refuse();
    if (!Unfilter(row[0], row + 1, above, static_cast<std::size_t>(rowBytes), bpp)) return refuse();
    ConvertRow(h, key, row + 1, pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(pitch));
    above = row + 1;
    row = row == rows ? rows + stride : rows;
  }
  if (!reader.EndsHere()) return refuse();
  ZD_FREE(rows);
  image->Data = pixels;
  return 0;
}

}  // namespace ZeDod
