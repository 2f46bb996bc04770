// YUV frames into ARGB8 images and into luminance and chroma buffers, and the fixed-point
// tables the movie frame converters share.
#include "ZeDodSource/ZdBaseImage/YuvConvert.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"

namespace ZeDod {

namespace {

// Turns YUV frames into 32-bit pixels, or rearranges them into a luma buffer and a buffer of U, V
// pairs. The whole-frame converters work out one set of chroma terms per shared U, V pair and add
// each pixel's luma, using full-range integer factors. Frames already held as two planes go
// through one of three routes, picked by range and chroma size. Where SSE2 is present it handles
// eight pixels at a time and scalar loops finish the row with the same arithmetic. The tables here
// are all zero until FillYuvTables has run, which the studio-range half-chroma route depends on.
YuvToRgbTables yuvTables;

// ------------------------------------------------------------------ full-range converters

// Chroma terms of one shared U, V pair in units of 1/32768 (full-range coefficients 1.402,
// 0.344, 0.714 and 1.772, no offset on Y).
struct ChromaTerms {
  int Red, Green, Blue;
};

// The constant 4437504 is 128 x (11272 + 23396), which folds the centring of U and V into one
// addition. With U and V both 128 all three terms are zero and the pixel is a plain grey.
inline ChromaTerms TermsOf(int u, int v) {
  return {45940 * (v - 128), 4437504 - 11272 * u - 23396 * v, 58064 * (u - 128)};
}

// The limit 8355840 is 255 x 32768. Negative values must be caught before the cast, which would
// turn them into huge unsigned numbers. The shift drops the fraction, so results round down.
inline std::uint32_t ScaleBack(int value) {
  if (value < 0) return 0;
  if (value > 8355840) return 255;
  return static_cast<std::uint32_t>(value) >> 15;
}

// For y 100, u 128 and v 228 the base is 3276800 and the terms are red 4594000, green -2339600 and
// blue 0. That scales back to red 240, green 28 and blue 100, giving 0xFFF01C64.
inline std::uint32_t FullRangePixel(int y, const ChromaTerms& c) {
  const int base = y * 32768;
  return ScaleBack(base + c.Blue) | ScaleBack(base + c.Green) << 8 | ScaleBack(base + c.Red) << 16 | 0xFF000000u;
}

// Copying the four bytes puts no alignment demand on the row, whatever the image's pitch is.
inline void Store(std::uint8_t* row, int x, std::uint32_t pixel) { std::memcpy(row + x * 4, &pixel, 4); }

// A larger image passes, and its pixels beyond the frame are left alone. Zero width or height
// passes as well and converts nothing. Only the pixel size is tested, not the order of the
// channels.
bool ImageFits(const BaseImage* image, int width, int height) {
  return image != nullptr && image->Data != nullptr && width >= 0 && height >= 0 && image->Width >= width &&
         image->Height >= height && image->Format.PixelBytes == 4;
}

#if defined(__SSE2__)
// Eight full-range pixels of one row from their chroma terms (each term twice): y x 32768 plus
// the term, shifted by 15; the saturating packs clamp to 0..255 exactly as ScaleBack does.
inline void StoreEightFullRangePixels(const std::uint8_t* lumaRow, std::uint8_t* out, const __m128i terms[6]) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i luma = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(lumaRow)), zero);
  // Widening to 32 bits before the shift is needed because 255 x 32768 does not fit a 16-bit lane.
  const __m128i yLo = _mm_slli_epi32(_mm_unpacklo_epi16(luma, zero), 15);
  const __m128i yHi = _mm_slli_epi32(_mm_unpackhi_epi16(luma, zero), 15);
  const auto channel = [&](__m128i lo, __m128i hi) {
    // The arithmetic shift keeps the sign, so sums below zero stay negative until the unsigned
    // pack turns them into 0. After the shift the sums lie within a few hundred of zero, so the
    // first pack to 16 bits loses nothing.
    return _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(yLo, lo), 15), _mm_srai_epi32(_mm_add_epi32(yHi, hi), 15));
  };
  // Blue ends up in the low eight bytes and green in the high eight; shifting the register down by
  // eight bytes then lets the two be interleaved.
  const __m128i blueGreen = _mm_packus_epi16(channel(terms[4], terms[5]), channel(terms[2], terms[3]));
  const __m128i redAlpha = _mm_packus_epi16(channel(terms[0], terms[1]), _mm_set1_epi16(255));
  const __m128i bg = _mm_unpacklo_epi8(blueGreen, _mm_srli_si128(blueGreen, 8));
  const __m128i ra = _mm_unpacklo_epi8(redAlpha, _mm_srli_si128(redAlpha, 8));
  // Interleaving the blue-green words with the red-alpha words puts the bytes of each pixel in
  // memory as blue, green, red, 255, the same as Store writes on this platform.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(bg, ra));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi16(bg, ra));
}

// The red, green and blue terms of four U, V pairs (16-bit lanes U, V, ...), each doubled for
// the two pixels it colours: red 45940 V' (2 x 22970), green -11272 U' - 23396 V' (which is
// TermsOf's 4437504 - 11272 U - 23396 V), blue 58064 U' (2 x 29032).
inline void FullRangeTerms(__m128i pairs, __m128i terms[6]) {
  pairs = _mm_sub_epi16(pairs, _mm_set1_epi16(128));
  // 45940 is above 32767, the most a signed 16-bit lane holds, so half of it is multiplied and the
  // product doubled. The zero factors drop U from the sum that the multiply-add forms for each
  // pair.
  const __m128i red = _mm_slli_epi32(_mm_madd_epi16(pairs, _mm_setr_epi16(0, 22970, 0, 22970, 0, 22970, 0, 22970)), 1);
  const __m128i green = _mm_madd_epi16(
      pairs, _mm_setr_epi16(-11272, -23396, -11272, -23396, -11272, -23396, -11272, -23396));
  const __m128i blue = _mm_slli_epi32(_mm_madd_epi16(pairs, _mm_setr_epi16(29032, 0, 29032, 0, 29032, 0, 29032, 0)), 1);
  // Repeating each lane turns terms a, b, c, d into a, a, b, b and c, c, d, d, which line up with
  // pixels 0-3 and 4-7.
  terms[0] = _mm_unpacklo_epi32(red, red);
  terms[1] = _mm_unpackhi_epi32(red, red);
  terms[2] = _mm_unpacklo_epi32(green, green);
  terms[3] = _mm_unpackhi_epi32(green, green);
  terms[4] = _mm_unpacklo_epi32(blue, blue);
  terms[5] = _mm_unpackhi_epi32(blue, blue);
}
#endif

// 4:2:0 frames whose chroma lies as two planes (uStep 1) or as pairs (uStep 2).
void Convert420(const std::uint8_t* luma, const std::uint8_t* u, const std::uint8_t* v, int chromaPitch, int step,
                int width, int height, BaseImage* image) {
  // Each pass covers two luma rows and one chroma row. Halving rounds down, so the last row of an
  // odd height has no pass and stays unwritten.
  for (int by = 0; by < height / 2; ++by) {
    const std::uint8_t* y0 = luma + static_cast<std::size_t>(by) * 2 * width;
    const std::uint8_t* y1 = y0 + width;
    std::uint8_t* d0 = image->Data + static_cast<std::size_t>(by) * 2 * image->Pitch;
    std::uint8_t* d1 = d0 + image->Pitch;
    // The same offset serves both chroma pointers: for separate planes the pitch is one plane's
    // row, for pairs it is the row of pairs, with v one byte after u.
    const std::size_t c0 = static_cast<std::size_t>(by) * chromaPitch;
    int bx = 0;
#if defined(__SSE2__)
    // Four chroma samples (eight pixels of both rows) a step.
    for (; bx + 4 <= width / 2; bx += 4) {
      __m128i pairs;
      if (step == 2) {
        // Eight bytes hold four U, V pairs. Only u is read here, so this branch relies on v being
        // u + 1.
        pairs = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + c0 + bx * 2)),
                                  _mm_setzero_si128());
      } else {
        std::uint32_t us, vs;
        // Exactly four bytes are taken from each plane, so the last step of a row does not read
        // past its samples. The unpacking then yields U0, V0, U1, V1 and so on, the same layout as
        // the paired form.
        std::memcpy(&us, u + c0 + bx, 4);
        std::memcpy(&vs, v + c0 + bx, 4);
        pairs = _mm_unpacklo_epi8(
            _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(us)), _mm_cvtsi32_si128(static_cast<int>(vs))),
            _mm_setzero_si128());
      }
      __m128i terms[6];
      FullRangeTerms(pairs, terms);
      // One chroma sample spans two luma bytes and eight output bytes: at bx 4 the step reads luma
      // from byte 8 and writes from byte 32. Both rows reuse the same terms.
      StoreEightFullRangePixels(y0 + bx * 2, d0 + bx * 8, terms);
      StoreEightFullRangePixels(y1 + bx * 2, d1 + bx * 8, terms);
    }
#endif
    // Picks up where the wide loop stopped: a width of 10 has five samples, four done above and
    // one here. Without SSE2 it does the whole row.
    for (; bx < width / 2; ++bx) {
      const ChromaTerms c = TermsOf(u[c0 + bx * step], v[c0 + bx * step]);
      Store(d0, bx * 2, FullRangePixel(y0[bx * 2], c));
      Store(d0, bx * 2 + 1, FullRangePixel(y0[bx * 2 + 1], c));
      Store(d1, bx * 2, FullRangePixel(y1[bx * 2], c));
      Store(d1, bx * 2 + 1, FullRangePixel(y1[bx * 2 + 1], c));
    }
  }
}

// Packed 4:2:2 rows: the byte positions of Y0, U, Y1, V within each group of four.
struct PackedOrder {
  int Y0, U, Y1, V;
};
constexpr PackedOrder Yuy2Order{0, 1, 2, 3};
// A group here lies in memory as U, Y0, V, Y1, so Y0 is found at byte 1 and V at byte 2.
constexpr PackedOrder UyvyOrder{1, 0, 3, 2};
constexpr PackedOrder YvyuOrder{0, 3, 2, 1};

int ConvertPacked(const void* source, int width, int height, BaseImage* image, PackedOrder order) {
  if (source == nullptr || !ImageFits(image, width, height)) return -1;
  const auto* in = static_cast<const std::uint8_t*>(source);
  // Source rows hold whole groups only: a width of 5 gives 8 bytes per row, and the fifth column
  // is neither read nor written.
  const std::size_t rowBytes = static_cast<std::size_t>(width / 2) * 4;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = in + y * rowBytes;
    std::uint8_t* out = image->Data + static_cast<std::size_t>(y) * image->Pitch;
    for (int g = 0; g < width / 2; ++g) {
      const std::uint8_t* group = row + g * 4;
      const ChromaTerms c = TermsOf(group[order.U], group[order.V]);
      Store(out, g * 2, FullRangePixel(group[order.Y0], c));
      Store(out, g * 2 + 1, FullRangePixel(group[order.Y1], c));
    }
  }
  return 0;
}

// Keeps the chroma at full height, with one U, V pair for every two pixels of a row. Luma rows are
// width bytes apart even when width is odd, in which case the last byte of each luma row is left
// as it was.
int SplitPacked(const void* source, int width, int height, void* luma, void* chroma, PackedOrder order) {
  if (source == nullptr || luma == nullptr || chroma == nullptr || width < 0 || height < 0) return -1;
  const auto* in = static_cast<const std::uint8_t*>(source);
  auto* lumaOut = static_cast<std::uint8_t*>(luma);
  auto* chromaOut = static_cast<std::uint8_t*>(chroma);
  const int groups = width / 2;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = in + static_cast<std::size_t>(y) * groups * 4;
    std::uint8_t* l = lumaOut + static_cast<std::size_t>(y) * width;
    std::uint8_t* c = chromaOut + static_cast<std::size_t>(y) * groups * 2;
    for (int g = 0; g < groups; ++g) {
      l[g * 2] = row[g * 4 + order.Y0];
      l[g * 2 + 1] = row[g * 4 + order.Y1];
      c[g * 2] = row[g * 4 + order.U];
      c[g * 2 + 1] = row[g * 4 + order.V];
    }
  }
  return 0;
}

// ------------------------------------------------------------------ studio-range planes

// The chroma factors of studio-range video in the tables' units (1/16384), centred U and V:
// red from V, green from U and from V (subtracted), blue from U as twice its half (a 16-bit
// lane holds the half). BT.601's are the tables'; BT.709's (HD video) are 1.7927, 0.2132,
// 0.5329 and 2.1124, its full-range matrix scaled by 255 / 224 as BT.601's is. The luma term
// is the tables' for both.
struct StudioChroma {
  int Red, GreenU, GreenV, BlueHalf;
};
// The blue factor is halved because 33062 would overflow a signed 16-bit lane; 2 x 16531 restores
// it exactly.
constexpr StudioChroma kStudio601{26148, 6406, 13320, 16531};
constexpr StudioChroma kStudio709{29372, 3494, 8731, 17305};

// Each chroma sample colours the 2 x 2 pixels below it: through the shared tables for
// BT.601, from the factors for BT.709.
void ConvertHalfChromaBlocks(const std::uint8_t* y0, const std::uint8_t* y1, const std::uint8_t* uv, std::uint32_t* d0,
                             std::uint32_t* d1, int firstBlock, int blocks, bool bt709) {
  const YuvToRgbTables& t = yuvTables;
  const std::uint8_t* clamp = t.Clamp();
  for (int bx = firstBlock; bx < blocks; ++bx) {
    const int u = uv[bx * 2];
    const int v = uv[bx * 2 + 1];
    int red = t.VToRed[v];
    int green = t.UToGreen[u] + t.VToGreen[v];
    int blue = t.UToBlue[u];
    if (bt709) {
      red = kStudio709.Red * (v - 128);
      green = -kStudio709.GreenU * (u - 128) - kStudio709.GreenV * (v - 128);
      blue = 2 * kStudio709.BlueHalf * (u - 128);
    }
    const auto pixel = [&](int y) {
      const int term = t.Y[y];
      // Y 235 with neutral chroma gives 19070 x 219 = 4176330, which shifts down to 254; Y 236
      // gives 256, which the table limits to 255. For both matrices the index stays within
      // -512..767, so any change to the factors must keep it there.
      return static_cast<std::uint32_t>(clamp[(term + blue) >> 14]) |
             static_cast<std::uint32_t>(clamp[(term + green) >> 14]) << 8 |
             static_cast<std::uint32_t>(clamp[(term + red) >> 14]) << 16 | 0xFF000000u;
    };
    d0[bx * 2] = pixel(y0[bx * 2]);
    d0[bx * 2 + 1] = pixel(y0[bx * 2 + 1]);
    d1[bx * 2] = pixel(y1[bx * 2]);
    d1[bx * 2 + 1] = pixel(y1[bx * 2 + 1]);
  }
}

#if defined(__SSE2__)
// Eight pixels of one row from their chroma terms (each term twice, for pixels 0-3 and 4-7):
// the same sums as the tables (19070 (Y - 16) + term) shifted by 14, and the saturating packs
// clamp exactly as the clamp table does (the sums stay inside -512..767).
inline void StoreEightPixels(const std::uint8_t* lumaRow, std::uint32_t* out, __m128i redLo, __m128i redHi,
                             __m128i greenLo, __m128i greenHi, __m128i blueLo, __m128i blueHi) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i luma = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(lumaRow)), zero),
                                     _mm_set1_epi16(16));
  const __m128i yFactor = _mm_set1_epi32(19070);
  // Pairing each luma value with a zero word lets the signed multiply-add work as a plain 16 by 16
  // to 32-bit multiply. Values below 16 stay negative without separate sign extension: Y 0 becomes
  // -16 and gives -305120.
  const __m128i yLo = _mm_madd_epi16(_mm_unpacklo_epi16(luma, zero), yFactor);
  const __m128i yHi = _mm_madd_epi16(_mm_unpackhi_epi16(luma, zero), yFactor);
  const auto channel = [&](__m128i lo, __m128i hi) {
    return _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(yLo, lo), 14), _mm_srai_epi32(_mm_add_epi32(yHi, hi), 14));
  };
  const __m128i blueGreen = _mm_packus_epi16(channel(blueLo, blueHi), channel(greenLo, greenHi));
  const __m128i redAlpha = _mm_packus_epi16(channel(redLo, redHi), _mm_set1_epi16(255));
  const __m128i bg = _mm_unpacklo_epi8(blueGreen, _mm_srli_si128(blueGreen, 8));
  const __m128i ra = _mm_unpacklo_epi8(redAlpha, _mm_srli_si128(redAlpha, 8));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(bg, ra));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), _mm_unpackhi_epi16(bg, ra));
}
#endif

// Walks the frame two luma rows at a time, doing as much of each pair as fits in steps of eight
// pixels and passing the rest to ConvertHalfChromaBlocks. Offsets are signed and pointer-wide, so
// large frames do not overflow int. The caller has already checked that chroma is exactly half the
// luma size both ways.
void ConvertHalfChromaThroughTables(const std::uint8_t* luma, int lumaPitch, int width, int height,
                                    const std::uint8_t* chroma, int chromaPitch, BaseImage* image, bool bt709) {
  const StudioChroma& f = bt709 ? kStudio709 : kStudio601;
  for (int by = 0; by < height / 2; ++by) {
    const std::uint8_t* y0 = luma + static_cast<std::ptrdiff_t>(by) * 2 * lumaPitch;
    const std::uint8_t* y1 = y0 + lumaPitch;
    const std::uint8_t* uv = chroma + static_cast<std::ptrdiff_t>(by) * chromaPitch;
    auto* d0 = reinterpret_cast<std::uint32_t*>(image->Data + static_cast<std::ptrdiff_t>(by) * 2 * image->Pitch);
    auto* d1 = reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(d0) + image->Pitch);
    int done = 0;
#if defined(__SSE2__)
    // Four chroma samples (eight pixels of both rows) a step; the chroma terms as the tables
    // hold them (for BT.601): red 26148 V', green -6406 U' - 13320 V', blue 33062 U' (as
    // 2 x 16531 U').
    const auto r = static_cast<short>(f.Red), gu = static_cast<short>(-f.GreenU), gv = static_cast<short>(-f.GreenV),
               b = static_cast<short>(f.BlueHalf);
    // U sits in the even lanes and V in the odd ones, so red weighs only the odd lanes, blue only
    // the even ones and green both.
    const __m128i redFactor = _mm_setr_epi16(0, r, 0, r, 0, r, 0, r);
    const __m128i greenFactor = _mm_setr_epi16(gu, gv, gu, gv, gu, gv, gu, gv);
    const __m128i blueFactor = _mm_setr_epi16(b, 0, b, 0, b, 0, b, 0);
    // The bound keeps the eight-byte loads of chroma and of both luma rows inside the row, since
    // four more samples must remain.
    for (; done + 4 <= width / 2; done += 4) {
      const __m128i pairs = _mm_sub_epi16(
          _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(uv + done * 2)), _mm_setzero_si128()),
          _mm_set1_epi16(128));
      const __m128i red = _mm_madd_epi16(pairs, redFactor);
      const __m128i green = _mm_madd_epi16(pairs, greenFactor);
      // Doubling after the multiply makes up for the halved factor in BlueHalf.
      const __m128i blue = _mm_slli_epi32(_mm_madd_epi16(pairs, blueFactor), 1);
      const __m128i redLo = _mm_unpacklo_epi32(red, red), redHi = _mm_unpackhi_epi32(red, red);
      const __m128i greenLo = _mm_unpacklo_epi32(green, green), greenHi = _mm_unpackhi_epi32(green, green);
      const __m128i blueLo = _mm_unpacklo_epi32(blue, blue), blueHi = _mm_unpackhi_epi32(blue, blue);
      StoreEightPixels(y0 + done * 2, d0 + done * 2, redLo, redHi, greenLo, greenHi, blueLo, blueHi);
      StoreEightPixels(y1 + done * 2, d1 + done * 2, redLo, redHi, greenLo, greenHi, blueLo, blueHi);
    }
#endif
    // Starts at the first column the wide loop left, so a width of 12 passes 4 as the first block
    // and 6 as the end.
    ConvertHalfChromaBlocks(y0, y1, uv, d0, d1, done, width / 2, bt709);
  }
}

// Drops the fraction instead of rounding, as the shifts of the integer routes do for positive
// values: 254.9 becomes 254.
inline std::uint32_t ClampFloat(double value) {
  if (value <= 0.0) return 0;
  if (value >= 255.0) return 255;
  return static_cast<std::uint32_t>(value);
}

// Every pixel of the image from its Y sample and the (centred) U and V of the chroma pair that
// covers it, whatever the chroma's size: out = pixel(y, u - 128, v - 128).
template <class Pixel>
void ForEachLumaChromaPixel(const std::uint8_t* luma, int lumaPitch, int width, int height, const std::uint8_t* chroma,
                            int chromaPitch, int chromaWidth, int chromaHeight, BaseImage* image, const Pixel& pixel) {
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* lumaRow = luma + static_cast<std::ptrdiff_t>(y) * lumaPitch;
    // Scales the row down to the chroma plane, with the product in 64 bits so it cannot overflow.
    // With 6 luma rows and 3 chroma rows, row 5 takes chroma row 2; since y is below height the
    // result stays below chromaHeight.
    const int cy = static_cast<int>(static_cast<std::int64_t>(y) * chromaHeight / height);
    const std::uint8_t* uv = chroma + static_cast<std::ptrdiff_t>(cy) * chromaPitch;
    auto* out = reinterpret_cast<std::uint32_t*>(image->Data + static_cast<std::ptrdiff_t>(y) * image->Pitch);
    for (int x = 0; x < width; ++x) {
      // Picks one sample without blending neighbours: for width 4 and chromaWidth 3 the columns
      // use samples 0, 0, 1 and 2. For equal widths each pixel has its own sample.
      const int cx = static_cast<int>(static_cast<std::int64_t>(x) * chromaWidth / width);
      out[x] = pixel(lumaRow[x], uv[cx * 2] - 128, uv[cx * 2 + 1] - 128);
    }
  }
}

// Studio-range video in floating point: BT.601's 2.018, 0.391, 0.813 and 1.596, or BT.709's
// 2.112, 0.213, 0.533 and 1.793.
void ConvertAnyChromaPerPixel(const std::uint8_t* luma, int lumaPitch, int width, int height,
                              const std::uint8_t* chroma, int chromaPitch, int chromaWidth, int chromaHeight,
                              BaseImage* image, bool bt709) {
  const double blueU = bt709 ? 2.112 : 2.018, greenU = bt709 ? 0.213 : 0.391, greenV = bt709 ? 0.533 : 0.813,
               redV = bt709 ? 1.793 : 1.596;
  ForEachLumaChromaPixel(luma, lumaPitch, width, height, chroma, chromaPitch, chromaWidth, chromaHeight, image,
                         [&](int y, int u, int v) {
                           // Y 16 maps to 0 and Y 235 to about 254.9. Darker or brighter samples
                           // leave the range and are limited only after the chroma has been added.
                           const double l = (y - 16) * 1.164;
                           return ClampFloat(l + blueU * u) | ClampFloat(l - greenU * u - greenV * v) << 8 |
                                  ClampFloat(l + redV * v) << 16 | 0xFF000000u;
                         });
}

// Full-range video: Y as it is, the chroma terms of the graph filter's YUV kind (in 1/32768:
// BT.601's 58064, 11272, 23396 and 45940, or BT.709's 60804, 6138, 15339 and 51603).
void ConvertFullRangePerPixel(const std::uint8_t* luma, int lumaPitch, int width, int height,
                              const std::uint8_t* chroma, int chromaPitch, int chromaWidth, int chromaHeight,
                              BaseImage* image, bool bt709) {
  // The limit is tested before scaling, so the shift only ever sees values from 0 to 255 x 32768.
  const auto clamp = [](int v) { return static_cast<std::uint32_t>(v < 0 ? 0 : v > 255 * 32768 ? 255 : v >> 15); };
  const int blueU = bt709 ? 60804 : 58064, greenU = bt709 ? 6138 : 11272, greenV = bt709 ? 15339 : 23396,
            redV = bt709 ? 51603 : 45940;
  ForEachLumaChromaPixel(luma, lumaPitch, width, height, chroma, chromaPitch, chromaWidth, chromaHeight, image,
                         [&](int y, int u, int v) {
                           const int l = y << 15;
                           return clamp(l + u * blueU) | clamp(l - u * greenU - v * greenV) << 8 |
                                  clamp(l + v * redV) << 16 | 0xFF000000u;
                         });
}

// The split forms whose Y plane leads the source: copies it into `luma` and answers the bytes
// after it; null for a call without its buffers or with a negative size.
const std::uint8_t* CopyLeadingLuma(const void* source, int width, int height, void* luma, void* chroma) {
  if (source == nullptr || luma == nullptr || chroma == nullptr || width < 0 || height < 0) return nullptr;
  const auto* in = static_cast<const std::uint8_t*>(source);
  const std::size_t lumaBytes = static_cast<std::size_t>(width) * height;
  std::memcpy(luma, in, lumaBytes);
  return in + lumaBytes;
}

}  // namespace

// Hands out the one shared instance by reference, so a caller holding it from before FillYuvTables
// sees the values once they are filled.
const YuvToRgbTables& GetYuvTables() { return yuvTables; }

// Running it again writes the same values, but it should finish before any converter that uses the
// tables starts, as nothing here guards the access.
void FillYuvTables() {
  for (int v = 0; v < 256; ++v) {
    yuvTables.Y[v] = 19070 * (v - 16);
    yuvTables.VToRed[v] = 26148 * (v - 128);
    yuvTables.UToGreen[v] = 6406 * (128 - v);
    yuvTables.VToGreen[v] = 13320 * (128 - v);
    yuvTables.UToBlue[v] = 33062 * (v - 128);
  }
  // Index -512 lands in slot 0 and 767 in slot 1279, filling the whole clamp store.
  for (int i = -512; i < 768; ++i) {
    yuvTables.ClampStore[i + 512] = static_cast<std::uint8_t>(i < 0 ? 0 : i > 255 ? 255 : i);
  }
}

// The V plane comes first after the luma, then the U plane. For a 4 x 2 frame the luma takes bytes
// 0-7, V bytes 8-9 and U bytes 10-11.
int ConvertYv12ToBaseImage(const void* source, int width, int height, BaseImage* image) {
  if (source == nullptr || !ImageFits(image, width, height)) return -1;
  const auto* luma = static_cast<const std::uint8_t*>(source);
  const std::size_t chromaPlane = static_cast<std::size_t>(width / 2) * (height / 2);
  const std::uint8_t* v = luma + static_cast<std::size_t>(width) * height;
  Convert420(luma, v + chromaPlane, v, width / 2, 1, width, height, image);
  return 0;
}

int ConvertNv12ToBaseImage(const void* source, int width, int height, BaseImage* image) {
  if (source == nullptr || !ImageFits(image, width, height)) return -1;
  const auto* luma = static_cast<const std::uint8_t*>(source);
  const std::uint8_t* pairs = luma + static_cast<std::size_t>(width) * height;
  // The pitch is rounded down to whole pairs, so a width of 7 has chroma rows of 6 bytes. Passing
  // pairs + 1 as v gives the layout that the step of 2 expects.
  Convert420(luma, pairs, pairs + 1, (width / 2) * 2, 2, width, height, image);
  return 0;
}

int ConvertNv11ToBaseImage(const void* source, int width, int height, BaseImage* image) {
  if (source == nullptr || !ImageFits(image, width, height)) return -1;
  const auto* luma = static_cast<const std::uint8_t*>(source);
  const std::uint8_t* pairs = luma + static_cast<std::size_t>(width) * height;
  // One U, V pair colours four pixels side by side, and each row has its own chroma. With a width
  // of 10 there are two groups, and the last two columns stay unwritten.
  const int groups = width / 4;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* l = luma + static_cast<std::size_t>(y) * width;
    const std::uint8_t* c = pairs + static_cast<std::size_t>(y) * groups * 2;
    std::uint8_t* out = image->Data + static_cast<std::size_t>(y) * image->Pitch;
    for (int g = 0; g < groups; ++g) {
      const ChromaTerms terms = TermsOf(c[g * 2], c[g * 2 + 1]);
      for (int i = 0; i < 4; ++i) Store(out, g * 4 + i, FullRangePixel(l[g * 4 + i], terms));
    }
  }
  return 0;
}

int ConvertYuy2ToBaseImage(const void* source, int width, int height, BaseImage* image) {
  return ConvertPacked(source, width, height, image, Yuy2Order);
}
int ConvertUyvyToBaseImage(const void* source, int width, int height, BaseImage* image) {
  return ConvertPacked(source, width, height, image, UyvyOrder);
}
int ConvertYvyuToBaseImage(const void* source, int width, int height, BaseImage* image) {
  return ConvertPacked(source, width, height, image, YvyuOrder);
}

int SplitYv12ToLumaChroma(const void* source, int width, int height, void* luma, void* chroma) {
  const std::uint8_t* v = CopyLeadingLuma(source, width, height, luma, chroma);
  if (v == nullptr) return -1;
  const int cw = width / 2;
  const int ch = height / 2;
  // The source holds V before U while the output wants U first in each pair, so the planes are
  // read in swapped order.
  const std::uint8_t* u = v + static_cast<std::size_t>(cw) * ch;
  auto* out = static_cast<std::uint8_t*>(chroma);
  for (std::size_t i = 0; i < static_cast<std::size_t>(cw) * ch; ++i) {
    out[i * 2] = u[i];
    out[i * 2 + 1] = v[i];
  }
  return 0;
}

int SplitNv12ToLumaChroma(const void* source, int width, int height, void* luma, void* chroma) {
  const std::uint8_t* pairs = CopyLeadingLuma(source, width, height, luma, chroma);
  if (pairs == nullptr) return -1;
  // The chroma already lies as U, V pairs, so one copy of whole pairs and whole chroma rows is
  // enough.
  std::memcpy(chroma, pairs, static_cast<std::size_t>(width / 2) * 2 * (height / 2));
  return 0;
}

int SplitNv11ToLumaChroma(const void* source, int width, int height, void* luma, void* chroma) {
  const std::uint8_t* pairs = CopyLeadingLuma(source, width, height, luma, chroma);
  if (pairs == nullptr) return -1;
  // Chroma here has a quarter of the luma's width but all of its rows, hence the full height: an 8
  // x 2 frame copies 8 bytes.
  std::memcpy(chroma, pairs, static_cast<std::size_t>(width / 4) * 2 * height);
  return 0;
}

// Packed frames mix luma and chroma within each group, so they go through SplitPacked rather than
// CopyLeadingLuma.
int SplitYuy2ToLumaChroma(const void* source, int width, int height, void* luma, void* chroma) {
  return SplitPacked(source, width, height, luma, chroma, Yuy2Order);
}
int SplitUyvyToLumaChroma(const void* source, int width, int height, void* luma, void* chroma) {
  return SplitPacked(source, width, height, luma, chroma, UyvyOrder);
}
int SplitYvyuToLumaChroma(const void* source, int width, int height, void* luma, void* chroma) {
  return SplitPacked(source, width, height, luma, chroma, YvyuOrder);
}

int ConvertLumaChromaToBaseImage(const std::uint8_t* luma, int lumaPitch, int lumaWidth, int lumaHeight,
                                 const std::uint8_t* chroma, int chromaPitch, int chromaWidth, int chromaHeight,
                                 BaseImage* image, int fullRange, int bt709) {
  // Unlike the whole-frame converters, empty frames are refused, which also keeps the per-pixel
  // scaling from dividing by zero. Chroma may equal the luma size but not exceed it. The pitches
  // are taken as given.
  if (luma == nullptr || chroma == nullptr || lumaWidth <= 0 || lumaHeight <= 0 || chromaWidth <= 0 ||
      chromaHeight <= 0 || chromaWidth > lumaWidth || chromaHeight > lumaHeight ||
      !ImageFits(image, lumaWidth, lumaHeight)) {
    return -1;
  }
  // Full range is decided first, so such a frame is converted per pixel even when its chroma is
  // exactly half size.
  if (fullRange != 0) {
    ConvertFullRangePerPixel(luma, lumaPitch, lumaWidth, lumaHeight, chroma, chromaPitch, chromaWidth, chromaHeight,
                             image, bt709 != 0);
  } else if (chromaWidth * 2 == lumaWidth && chromaHeight * 2 == lumaHeight) {
    // The exact test keeps odd sizes out: luma width 7 with chroma width 4 fails it and is
    // converted per pixel, so its last column is written too.
    ConvertHalfChromaThroughTables(luma, lumaPitch, lumaWidth, lumaHeight, chroma, chromaPitch, image, bt709 != 0);
  } else {
    ConvertAnyChromaPerPixel(luma, lumaPitch, lumaWidth, lumaHeight, chroma, chromaPitch, chromaWidth, chromaHeight,
                             image, bt709 != 0);
  }
  return 0;
}

}  // namespace ZeDod
