// Shrink by 2, 4 or 8 (ZD_FACTOR; the member for 2 also draws the factor 1 at scale 1): each
// destination pixel is the mean of its factor x factor block of source pixels, cut to whole
// levels as the software form's box sum does. The pixel's coordinate is its block's centre;
// the sample offsets (in texture coordinates) each fall between four texels, whose four
// samples (factor 8: sixteen) cover the block.
//   Direct3D 11: the offsets as consecutive (x, y) pairs, two per register from c0.
//   Direct3D 9: one offset per register (x, y, -, -) from c0.
#if ZD_FACTOR == 2
const int kZdSamples = 1;
#elif ZD_FACTOR == 4
const int kZdSamples = 4;
#else
const int kZdSamples = 16;
#endif

vec2 zd_Offset(int i) {
#if ZD_FILTER_D3D9
  return ZD_C(i).xy;
#else
  vec4 r = ZD_C(i / 2);
  return (i % 2) == 0 ? r.xy : r.zw;
#endif
}

void main() {
  ivec4 sum = ivec4(0);
  for (int i = 0; i < kZdSamples; ++i) sum += zd_SourceBilinear4(zdTex0 + zd_Offset(i));
  // Each sample is four times its bilinear texel: the block's pixels sum to sum / 4 x (the
  // pixels per sample), so the mean is sum / (4 x samples) with the factor 1's single texel
  // at sum / 4 as well.
  zdTarget = zd_FromBytes(sum / (4 * kZdSamples));
}
