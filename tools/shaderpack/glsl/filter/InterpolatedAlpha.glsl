// Interpolated (straight) alpha from premultiplied colour: each colour channel divided by the
// alpha (colour x 255 / alpha, at most 255; 0 where the alpha is 0); the alpha stays.
void main() {
  ivec4 s = zd_Bytes(zd_Source());
  zdTarget = zd_FromBytes(ivec4(zd_AlphaDivide3(s.rgb, s.a), s.a));
}
