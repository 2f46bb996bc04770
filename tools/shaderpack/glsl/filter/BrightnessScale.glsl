// Brightness scale: the lightness of each pixel is stretched from minimum..maximum to 0..255
// while its hue and saturation stay, on the software form's integer hue, saturation and
// lightness decomposition. c0 = (minimum / 255, 255 / (maximum - minimum), 0, 0).
// ZD_PMA: the colour is un-premultiplied first and multiplied by the alpha again after.
void main() {
  ivec4 s = zd_Bytes(zd_Source());
  ivec3 c = zd_Straight(s);
  int minimum = int(floor(ZD_C(0).x * 255.0 + 0.5));
  int range = max(int(floor(255.0 / ZD_C(0).y + 0.5)), 1);
  int scale = 1044480 / range;
  ZdHsl d = zd_Decompose(c);
  ivec3 hue = ivec3(255, 0, 0);
  if (d.minimum != d.maximum) {
    // The largest channel (red first, then green) is full; of the two after it in red, green,
    // blue order, the one nearer the maximum takes the difference of the distances.
    int top = c.r == d.maximum ? 0 : (c.g == d.maximum ? 1 : 2);
    int next = (top + 1) % 3, prev = (top + 2) % 3;
    hue[top] = 255;
    hue[next] = d.dist[next] < d.dist[prev] ? d.dist[prev] - d.dist[next] : 0;
    hue[prev] = d.dist[next] < d.dist[prev] ? 0 : d.dist[next] - d.dist[prev];
  }
  int m = ((d.lightness - minimum) * scale) >> 12;
  ivec3 outColour = ivec3(0);
  if (m >= 0) {
    int f = min(m, 255);
    for (int ch = 0; ch < 3; ++ch) {
      int x = zd_Desaturate(hue[ch], d.saturation);
      int v = m <= 128 ? (f * 2 * x) >> 8 : (((255 - x) * (f - 128) * 2) >> 8) + x;
      outColour[ch] = min(v, 255);
    }
  }
  zdTarget = zd_FromBytes(ivec4(zd_Premultiplied(outColour, s.a), s.a));
}
