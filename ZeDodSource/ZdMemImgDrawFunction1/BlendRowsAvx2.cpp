// The copy rule's alpha rows eight pixels at a time, on processors with AVX2. Each 128-bit
// half does what the four-pixel rows do (the same unpacking, sums and packing within the half),
// so the words are the same bit for bit; processors without AVX2 keep the four-pixel rows.
#include <immintrin.h>

#include "ZeDodSource/ZdMemImgDrawFunction1/BlendRules32.h"

namespace ZeDod::Blend32::Rows {

namespace {

bool Avx2Present() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}

bool& WideRowsOn() {
  static bool on = Avx2Present();
  return on;
}

}  // namespace

bool WideRows() { return WideRowsOn(); }

bool SetWideRows(bool on) {
  const bool was = WideRowsOn();
  WideRowsOn() = on && Avx2Present();
  return was;
}

__attribute__((target("avx2"))) int CopyAlphaRowWide(const u32* s, u32* d, int n, bool byClass) {
  const __m256i opaqueAlpha = _mm256_set1_epi32(byClass ? 255 : 256);
  const __m256i zero = _mm256_setzero_si256(), full = _mm256_set1_epi16(256);
  const __m256i colour = _mm256_set1_epi32(0x00FFFFFF);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i source = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    const __m256i a = _mm256_srli_epi32(source, 24);
    const __m256i opaque = _mm256_cmpeq_epi32(a, opaqueAlpha);
    const int opaqueBits = _mm256_movemask_epi8(opaque);
    // Groups of sprites' solid bodies and clear surroundings take no arithmetic.
    if (opaqueBits == -1) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), source);
      continue;
    }
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(a, zero)) == -1) continue;
    const __m256i under = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
    const __m256i pair = _mm256_or_si256(a, _mm256_slli_epi32(a, 16));
    const __m256i wLow = _mm256_unpacklo_epi32(pair, pair), wHigh = _mm256_unpackhi_epi32(pair, pair);
    const __m256i low = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(source, zero), wLow),
                                         _mm256_mullo_epi16(_mm256_unpacklo_epi8(under, zero), _mm256_sub_epi16(full, wLow)));
    const __m256i high = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(source, zero), wHigh),
                                          _mm256_mullo_epi16(_mm256_unpackhi_epi8(under, zero), _mm256_sub_epi16(full, wHigh)));
    const __m256i mixed = _mm256_packus_epi16(_mm256_srli_epi16(low, 8), _mm256_srli_epi16(high, 8));
    const __m256i blended = _mm256_or_si256(_mm256_and_si256(mixed, colour), _mm256_andnot_si256(colour, under));
    const __m256i out = opaqueBits == 0 ? blended : _mm256_blendv_epi8(blended, source, opaque);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), out);
  }
  return i;
}

}  // namespace ZeDod::Blend32::Rows
