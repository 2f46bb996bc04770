// Gradient map: each pixel becomes the gradient graph's colour at its luma: level i of 0..255
// reads the gradient's top row at i x width / 256 (ZD_REVERSE: at level 255 - i), the width
// being the graph's, not its texture's. c0 = (luma weights, 0); c1 = (the graph's width, the
// texel of its top-left pixel in its texture, 0); Texture1: the gradient graph's texture.
// ZD_PMA: the luma of the un-premultiplied colour decides, and the gradient's colour is
// premultiplied by its own alpha.
void main() {
  ivec4 s = zd_Bytes(zd_Source());
  int level = zd_Luma(zd_Straight(s)) >> 12;
#if ZD_REVERSE
  level = 255 - level;
#endif
  int width = max(int(ZD_C(1).x + 0.5), 1);
  ivec2 origin = ivec2(ZD_C(1).yz + 0.5);
  ivec4 entry = zd_Bytes(texelFetch(Texture1, origin + ivec2(clamp((level * width) >> 8, 0, width - 1), 0), 0));
  zdTarget = zd_FromBytes(ivec4(zd_Premultiplied(entry.rgb, entry.a), entry.a));
}
