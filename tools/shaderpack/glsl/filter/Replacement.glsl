// Colour replacement: a pixel of exactly the colour to find becomes the colour to put; every
// other pixel is copied. c0 = the colour to find, c1 = the colour to put, each (red, green,
// blue, alpha) / 255. ZD_PMA: the un-premultiplied colour is compared, and the colour put is
// premultiplied by its own alpha.
void main() {
  vec4 texel = zd_Source();
  ivec4 s = zd_Bytes(texel);
  if (ivec4(zd_Straight(s), s.a) != zd_Bytes(ZD_C(0))) {
    zdTarget = texel;
    return;
  }
  ivec4 put = zd_Bytes(ZD_C(1));
  zdTarget = zd_FromBytes(ivec4(zd_Premultiplied(put.rgb, put.a), put.a));
}
