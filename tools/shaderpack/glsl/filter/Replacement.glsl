// Colour replacement: a pixel of exactly the colour to find becomes the colour to put; every
// other pixel is copied. c0 = the colour to find, c1 = the colour to put, each (red, green,
// blue, alpha) / 255. ZD_PMA: the un-premultiplied colour is compared, and the colour put is
// premultiplied by its own alpha.
void main() {
  vec4 texel = zd_Source();
  ivec4 s = zd_Bytes(texel);
#if ZD_PMA
  ivec4 c = ivec4(zd_AlphaDivide3(s.rgb, s.a), s.a);
#else
  ivec4 c = s;
#endif
  if (c != zd_Bytes(ZD_C(0))) {
    zdTarget = texel;
    return;
  }
  ivec4 put = zd_Bytes(ZD_C(1));
#if ZD_PMA
  put.rgb = zd_AlphaMultiply3(put.rgb, put.a);
#endif
  zdTarget = zd_FromBytes(put);
}
