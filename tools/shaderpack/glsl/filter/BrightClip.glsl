// Brightness clip: a pixel whose luma is below the level (ZD_GREATER 0) or above it
// (ZD_GREATER 1) is clipped: with ZD_FILL it becomes the fill colour, without it is not drawn
// (the destination keeps what it held, as the software form leaves its result pixel). The
// other pixels are copied. c0 = (level, level, level, level) with the level in 0..1;
// c2 = the fill colour (red, green, blue, alpha in 0..1). The premultiplied form (ZD_PMA)
// compares the un-premultiplied colour and fills with the colour premultiplied by its alpha.
void main() {
  vec4 texel = zd_Source();
  ivec4 s = zd_Bytes(texel);
  int luma = zd_Luma(zd_Straight(s));
  int threshold = int(clamp(ZD_C(0).x, 0.0, 1.0) * 255.0 * 4096.0);
#if ZD_GREATER
  bool kept = luma <= threshold;
#else
  bool kept = luma >= threshold;
#endif
  if (kept) {
    zdTarget = texel;
    return;
  }
#if ZD_FILL
  ivec4 fill = clamp(ivec4(ZD_C(2) * 255.0), 0, 255);
  fill.rgb = zd_Premultiplied(fill.rgb, fill.a);
  zdTarget = zd_FromBytes(fill);
#else
  discard;
#endif
}
