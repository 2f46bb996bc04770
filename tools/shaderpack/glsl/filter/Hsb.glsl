// Hue, saturation and brightness: the brightness first moves each channel toward 0 or 255,
// then the colour's hue is turned by the hue (or, locked, replaced by it), its saturation
// scaled and the lightness kept, on the software form's integer decomposition.
// c0 = (hue x 6 (a sixth of a turn per unit), saturation (x 5 when above 0), brightness, 0).
//   ZD_HSB_STEP 0  the whole filter in one pass, the hue turned
//               1  the whole filter in one pass, the hue locked to c0.x
//               2  first of two passes: writes the colour the hue and saturation are taken
//                  from (un-premultiplied, brightness applied) with the source's alpha
//               3  second of two passes: reads that colour and turns its hue
//   ZD_PMA      0/1  the source holds premultiplied colour (un-premultiplied where the colour is
//                  read from the source, multiplied by the alpha where the result is written)

// The brightness step in 1/256 (-256..256); a value that is not a number counts as 0.
int zd_BrightStep() {
  float b = ZD_C(0).z;
  return isnan(b) ? 0 : int(clamp(b, -1.0, 1.0) * 256.0);
}

ivec3 zd_Brightened(ivec3 c) {
  int bright = zd_BrightStep();
  return bright <= 0 ? (c * (bright + 256)) >> 8 : c + (((255 - c) * bright) >> 8);
}

// The hue, saturation and lightness change of a colour with the brightness already applied.
ivec3 zd_HueSaturation(ivec3 c, bool locked) {
  float hue = ZD_C(0).x;
  int steps = isnan(hue) ? 0 : int(clamp(hue, -6.0, 6.0) * 256.0);
  float saturation = ZD_C(0).y;
  int satScale = isnan(saturation) ? 256 : int(saturation * 256.0) + 256;
  ZdHsl d = zd_Decompose(c);
  int p = 0;
  if (locked) {
    p = steps >= 1536 ? 0 : steps;
  } else {
    int own = 0;
    if (d.minimum != d.maximum) {
      if (c.r == d.maximum)
        own = d.dist.b - d.dist.g;
      else if (c.g == d.maximum)
        own = d.dist.r - d.dist.b + 512;
      else
        own = d.dist.g - d.dist.r + 1024;
      if (own < 0) own += 1536;
    }
    p = own + steps;
    if (p < 0) p += 1536;
    if (p >= 1536) p -= 1536;
  }
  p = clamp(p, 0, 1535);
  ivec3 x = zd_SectorColour(p);
  int sat = min(256, (satScale * d.saturation) >> 8);
  ivec3 result;
  for (int ch = 0; ch < 3; ++ch) {
    int v = zd_Desaturate(x[ch], sat);
    int o = d.sum >= 258 ? (((255 - v) * (d.lightness - 128) * 2) >> 8) + v : (d.lightness * v) >> 7;
    result[ch] = o & 255;
  }
  return result;
}

void main() {
  ivec4 s = zd_Bytes(zd_Source());
#if ZD_HSB_STEP == 3
  ivec3 c = s.rgb;  // the first pass's colour, un-premultiplied and brightened
#else
  ivec3 c = zd_Brightened(zd_Straight(s));
#endif
#if ZD_HSB_STEP == 2
  zdTarget = zd_FromBytes(ivec4(c, s.a));
#else
  ivec3 result = zd_HueSaturation(c, ZD_HSB_STEP == 1);
  zdTarget = zd_FromBytes(ivec4(zd_Premultiplied(result, s.a), s.a));
#endif
}
