// Colour inversion: each colour channel becomes 255 minus itself, the alpha stays. The
// premultiplied form inverts the un-premultiplied colour and multiplies it by the alpha again.
//   ZD_PMA  0/1  the source holds premultiplied colour
void main() {
  ivec4 s = zd_Bytes(zd_Source());
  zdTarget = zd_FromBytes(ivec4(zd_Premultiplied(255 - zd_Straight(s), s.a), s.a));
}
