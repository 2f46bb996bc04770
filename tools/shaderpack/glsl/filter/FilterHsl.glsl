
// The integer hue, saturation and lightness decomposition of the lightness and hue kinds, as
// their software forms make it: minimum, maximum, their sum, the lightness (sum / 2), the
// saturation in 1/256 (up to 256) and, for coloured pixels, each channel's distance from the
// maximum in 1/256 of the range.
struct ZdHsl {
  int minimum, maximum, sum, lightness, saturation;
  ivec3 dist;  // each channel's distance from the maximum
};

ZdHsl zd_Decompose(ivec3 c) {
  ZdHsl d;
  d.minimum = min(c.r, min(c.g, c.b));
  d.maximum = max(c.r, max(c.g, c.b));
  d.sum = d.minimum + d.maximum;
  d.lightness = d.sum >> 1;
  d.saturation = 0;
  d.dist = ivec3(0);
  if (d.minimum == d.maximum) return d;
  int range = d.maximum - d.minimum;
  d.saturation = range * 256 / (d.lightness <= 128 ? d.sum : 512 - d.sum);
  d.dist = (ivec3(d.maximum) - c) * 256 / range;
  return d;
}

// The channel pulled toward 128 by the saturation missing from 256.
int zd_Desaturate(int x, int saturation) { return x + (((128 - x) * (256 - saturation)) >> 8); }

// The fully saturated colour (red, green, blue) of a hue position 0..1535: sector p / 256
// ramps one channel by p % 256.
ivec3 zd_SectorColour(int p) {
  int k = p >> 8, f = p & 255;
  if (k == 0) return ivec3(255, f, 0);
  if (k == 1) return ivec3(255 - f, 255, 0);
  if (k == 2) return ivec3(0, 255, f);
  if (k == 3) return ivec3(0, 255 - f, 255);
  if (k == 4) return ivec3(f, 0, 255);
  return ivec3(255, 0, 255 - f);
}
