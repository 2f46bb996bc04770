// Colour inversion: each colour channel becomes 255 minus itself, the alpha stays. The
// premultiplied form inverts the un-premultiplied colour and multiplies it by the alpha again.
//   ZD_PMA  0/1  the source holds premultiplied colour
void main() {
  ivec4 s = zd_Bytes(zd_Source());
#if ZD_PMA
  ivec3 c = zd_AlphaDivide3(s.rgb, s.a);
  zdTarget = zd_FromBytes(ivec4(zd_AlphaMultiply3(255 - c, s.a), s.a));
#else
  zdTarget = zd_FromBytes(ivec4(255 - s.rgb, s.a));
#endif
}
