// Two colours: a pixel whose luma is below the threshold becomes the first colour, any other
// the second. c0 = (luma weights, threshold / 255); c1, c2 = the colours (red, green, blue,
// alpha in 0..1). ZD_PMA: the luma of the un-premultiplied colour decides, and the colours are
// written premultiplied by their own alpha.
ivec4 zd_ColourBytes(vec4 colour) {
  ivec4 bytes = clamp(ivec4(colour * 255.0), 0, 255);
  return ivec4(zd_Premultiplied(bytes.rgb, bytes.a), bytes.a);
}

void main() {
  ivec4 s = zd_Bytes(zd_Source());
  int luma = zd_Luma(zd_Straight(s));
  int threshold = int(floor(ZD_C(0).w * 255.0 * 4096.0 + 0.5));
  zdTarget = zd_FromBytes(luma < threshold ? zd_ColourBytes(ZD_C(1)) : zd_ColourBytes(ZD_C(2)));
}
