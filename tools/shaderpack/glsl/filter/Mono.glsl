// Monochrome tone: every pixel becomes its luma with the tone's colour differences added,
// red + 1.402 Cr, green - 0.34414 Cb - 0.71414 Cr, blue + 1.772 Cb, in 1/4096 of a level and
// cut to whole levels as the software form does. c1 = (1.402 Cr, -, 1.772 Cb, 0); the green
// offset is made from the red and blue ones.
void main() {
  ivec4 s = zd_Bytes(zd_Source());
  const float unit = 255.0 * 4096.0;
  float cr = ZD_C(1).x / 1.402, cb = ZD_C(1).z / 1.772;
  ivec3 offsets = ivec3(int(ZD_C(1).x * unit), int(-(cb * 0.34414 + cr * 0.71414) * unit), int(ZD_C(1).z * unit));
  zdTarget = zd_FromBytes(ivec4((ivec3(zd_Luma(s.rgb)) + offsets) >> 12, s.a));
}
