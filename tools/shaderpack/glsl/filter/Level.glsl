// Level correction: each colour channel is placed in the input range, bent by the gamma
// curve and placed in the output range, with the software form's whole-level steps.
// c0 = (input minimum, 1 / (input maximum - input minimum), output minimum, output maximum),
// all in 0..1. Texture1: the 256 x 1 curve graph whose texel i holds the gamma curve's level
// at i in every channel. ZD_PMA: the colour is un-premultiplied first and multiplied by the
// alpha again after.

// A level in 0..1 as the software form's whole level (truncated; values that miss a whole
// level only by the rounding of a reciprocal count as that level).
int zd_Level(float v) {
  float scaled = v * 255.0;
  float nearest = floor(scaled + 0.5);
  return abs(scaled - nearest) < 0.002 ? int(nearest) : int(scaled);
}

int zd_Curve(int i) { return zd_Bytes(texelFetch(Texture1, ivec2(clamp(i, 0, 255), 0), 0)).r; }

void main() {
  ivec4 s = zd_Bytes(zd_Source());
  ivec3 c = zd_Straight(s);
  int a = int(ZD_C(0).x * 255.0);
  int j = ZD_C(0).y > 0.0 && !isinf(ZD_C(0).y) ? zd_Level(ZD_C(0).x + 1.0 / ZD_C(0).y) - a : 0;
  int b = int(ZD_C(0).z * 255.0);
  int n = int(ZD_C(0).w * 255.0) - b;
  ivec3 result;
  for (int ch = 0; ch < 3; ++ch) {
    int v = c[ch];
    int l;
    if (j <= 0)
      l = v < a ? zd_Curve(0) : zd_Curve(255);  // an empty input range is a step at the minimum
    else if (v < a)
      l = zd_Curve(0);
    else
      l = zd_Curve(min((v - a) * 256 / j, 255));
    result[ch] = (l * n + b * 256) >> 8;
  }
  zdTarget = zd_FromBytes(ivec4(zd_Premultiplied(result, s.a), s.a));
}
