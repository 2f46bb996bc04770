// YUV to RGB: the luma is the first byte (blue) of the source texel; the chroma U and V are
// the first and second bytes (blue, green) of the UV graph's texel (ZD_UV_GRAPH 1, Texture1),
// or, without a UV graph, the second and third bytes (green, red) of the source texel itself.
// In 1/32768 of a level, each result cut to 0..255:
//   blue = Y x 32768 + (U - 128) x 58064, green = Y x 32768 - U x 11272 - V x 23396 + 4437504,
//   red = Y x 32768 + V x 45940 - 5880320.
// The alpha is 255, or with ZD_RRA the red formula applied to the alpha picture that lies
// half the source texture's used width further right (and half the UV graph's).
// With a UV graph c0 = (the UV graph's texture fraction that the source's used width spans at
// one texel per chroma step (a side of 1, 2 or 4 luma pixels) / the source's used width
// fraction, the same for the heights, half the source's used width fraction, half the UV
// graph's): each pixel takes the texel of its own place divided by the step, so an odd side's
// last column or row finds the last texel. Without a UV graph in the alpha form
// c0 = (0, 0, half the source's used width fraction, 0).
// ZD_STUDIO 1 (the members ..._Studio, for a movie's frame with a UV graph) says the frame is
// studio-range video (Y 16-235, U and V 16-240): then, in the same
// units, y = (Y - 16) x 38155 and the chroma terms are 66101 (U - 128) for blue,
// -12837 (U - 128) - 26639 (V - 128) for green and 52299 (V - 128) for red (BT.601), so that
// black shows as 0 and white as 255.
// ZD_BT709 1 (the members ..._709 and ..._Studio709) says the frame was coded with BT.709's
// matrix (HD video): the chroma terms are then 60804 (U - 128) for blue, -6138 (U - 128)
// - 15339 (V - 128) for green and 51603 (V - 128) for red, and in studio range 69219,
// 6988, 17462 and 58745 (the same x 255 / 224); the luma term is as above.
// Direct3D 11 keeps the planes of a movie frame (graphs of one and of two 8-bit channels) in
// textures whose first channel is red and second green: c79.x = 1 says the source is such a
// one-channel plane (luma in red), c79.y = 1 that the UV graph is such a two-channel plane (U in
// red, V in green).
// Direct3D 9 keeps a movie's luma plane where it can in a luminance texture, which reads as grey
// (the blue is the luma as well), and its chroma plane in a luminance-alpha one, read as
// (U, U, U, V): c79.y = 1 says the UV graph is such a plane.
#if ZD_FILTER_D3D9
bool zd_LumaPlane() { return false; }
#else
bool zd_LumaPlane() { return ZD_C(79).x > 0.5; }
#endif
bool zd_ChromaPlane() { return ZD_C(79).y > 0.5; }
// The U and V of a UV graph's texel.
ivec2 zd_UvOf(ivec4 chroma) {
  if (!zd_ChromaPlane()) return ivec2(chroma.b, chroma.g);
  return ZD_FILTER_D3D9 != 0 ? ivec2(chroma.r, chroma.a) : ivec2(chroma.r, chroma.g);
}

#if ZD_UV_GRAPH
// The UV graph's texel under a source texture coordinate.
ivec4 zd_UvTexel(vec2 sourceCoord, float shift) {
  ivec2 size = textureSize(Texture1, 0);
  vec2 uv = sourceCoord * ZD_C(0).xy + vec2(shift, 0.0);
  ivec2 texel = clamp(ivec2(floor(uv * vec2(size))), ivec2(0), size - 1);
  return zd_Bytes(texelFetch(Texture1, texel, 0));
}
#endif

int zd_YuvClamp(int v) { return v < 0 ? 0 : (v > 255 * 32768 ? 255 : v >> 15); }
#ifndef ZD_STUDIO
#define ZD_STUDIO 0
#endif
#ifndef ZD_BT709
#define ZD_BT709 0
#endif
bool zd_StudioRange() { return ZD_STUDIO != 0; }
int zd_LumaTerm(int y) { return zd_StudioRange() ? (y - 16) * 38155 : y * 32768; }
// The chroma factors (blue from U, green from U, green from V, red from V) of the frame's range
// and matrix; the full-range BT.601 ones are the filter's own formulas with their offsets
// folded into the centred U and V.
#if ZD_BT709
const ivec4 zd_ChromaFactors = ZD_STUDIO != 0 ? ivec4(69219, 6988, 17462, 58745) : ivec4(60804, 6138, 15339, 51603);
#else
const ivec4 zd_ChromaFactors = ZD_STUDIO != 0 ? ivec4(66101, 12837, 26639, 52299) : ivec4(58064, 11272, 23396, 45940);
#endif
int zd_RedOf(int y, int v) { return zd_YuvClamp(zd_LumaTerm(y) + (v - 128) * zd_ChromaFactors.w); }

void main() {
  ivec4 s = zd_Bytes(zd_Source());
  int y = zd_LumaPlane() ? s.r : s.b;
#if ZD_UV_GRAPH
  ivec2 chroma = zd_UvOf(zd_UvTexel(zdTex0, 0.0));
  int u = chroma.x, v = chroma.y;
#else
  int u = s.g, v = s.r;
#endif
  ivec4 result;
  int luma = zd_LumaTerm(y);
  result.b = zd_YuvClamp(luma + (u - 128) * zd_ChromaFactors.x);
  result.g = zd_YuvClamp(luma - (u - 128) * zd_ChromaFactors.y - (v - 128) * zd_ChromaFactors.z);
  result.r = zd_RedOf(y, v);
  result.a = 255;
#if ZD_RRA
  ivec4 alphaLuma = zd_Bytes(texture(Texture0, zdTex0 + vec2(ZD_C(0).z, 0.0)));
#if ZD_UV_GRAPH
  int alphaV = zd_UvOf(zd_UvTexel(zdTex0, ZD_C(0).w)).y;
#else
  int alphaV = alphaLuma.r;
#endif
  result.a = zd_RedOf(zd_LumaPlane() ? alphaLuma.r : alphaLuma.b, alphaV);
#endif
  zdTarget = zd_FromBytes(result);
}
