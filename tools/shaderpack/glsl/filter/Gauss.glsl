// One direction of the Gauss blur (the offsets say which): ZD_TAPS / 2 weights, the centre
// weight first. The centre texel takes weight 0; weight k (k >= 1) takes the pair of texels
// 2k - 1 and 2k away on each side, read at the offset between them (2k - 0.5 texels). With the
// weights in 1/65536 (truncated) and the sums in whole levels this is the software form's
// integer blur: (w0 x centre + (sum over k of wk x its four texels) / 2) / 65536.
//   Direct3D 11: c0..c3 the 16 weights, then 16 offsets as (x, y) pairs, two per register,
//     from c4.
//   Direct3D 9: c0 = (texture width, height, -, -), c1..c4 the 16 weights, c5..c20 one offset
//     per register (x, y, 0, 0).
const int kZdWeights = ZD_TAPS / 2;

float zd_Weight(int k) {
#if ZD_FILTER_D3D9
  return ZD_C(1 + k / 4)[k % 4];
#else
  return ZD_C(k / 4)[k % 4];
#endif
}

vec2 zd_Offset(int k) {
#if ZD_FILTER_D3D9
  return ZD_C(5 + k).xy;
#else
  vec4 r = ZD_C(4 + k / 2);
  return (k % 2) == 0 ? r.xy : r.zw;
#endif
}

void main() {
  ivec4 centre = zd_SourceBilinear4(zdTex0) / 4;
  ivec4 side = ivec4(0);
  for (int k = 1; k < kZdWeights; ++k) {
    int w = int(zd_Weight(k) * 65536.0);
    vec2 offset = zd_Offset(k);
    // Each bilinear read is four times its pair's mean: the pair's sum is half of it.
    ivec4 pairs = (zd_SourceBilinear4(zdTex0 + offset) + zd_SourceBilinear4(zdTex0 - offset)) / 2;
    side += w * pairs;
  }
  int w0 = int(zd_Weight(0) * 65536.0);
  zdTarget = zd_FromBytes((w0 * centre + (side >> 1)) >> 16);
}
