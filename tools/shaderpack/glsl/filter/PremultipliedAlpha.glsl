// Premultiplied alpha: each colour channel multiplied by the alpha, as (colour x alpha) / 256
// in whole levels like the software form; the alpha stays.
void main() {
  ivec4 s = zd_Bytes(zd_Source());
  zdTarget = zd_FromBytes(ivec4((s.rgb * s.a) >> 8, s.a));
}
