// What every graph-filter pixel shader reads, and how each device hands it over. The packer
// puts this file in front of every filter source, after "#version 330 core" and the member's
// defines, with ZD_FILTER_D3D9 = 0 for the Direct3D 11 set and 1 for the Direct3D 9 set.
//
// Constants: the four-float registers c0, c1, ... that a filter kind writes, read as ZD_C(i).
//   Direct3D 11: the filter constant buffer (1280 bytes, 80 registers, c0 at its start),
//     bound to pixel-shader constant slot 3: the uniform block "PSConstants3".
//   Direct3D 9: the pixel-shader float registers, c0 = register 0, as the shader-constant
//     cache's set 1 leaves them on the device (the device's float file, "PSConstants0").
//   Where the two sets lay a kind's constants out differently (Gauss, DownScale, Bicubic,
//   Lanczos3) the source reads each set's own layout under ZD_FILTER_D3D9.
// Textures: "Texture0" the pass source, "Texture1" the second texture (the level curve, the
//   gradient graph, the UV graph, a depth buffer or a colour graph), "Texture2" the third
//   (the noise graph). Direct3D 11: shader-resource slots 0, 1, 2 with samplers 0, 1, 2 (the
//   third-sampler flag asks for point sampling that wraps on slot 2). Direct3D 9: user-shader
//   texture slots 0, 1 = samplers 0, 1. Lookups whose coordinates the shader computes (curve,
//   gradient, UV, noise) use texelFetch, so they do not depend on those samplers' filtering.
// Vertex outputs: zdTex0 is the source texture coordinate of the pixel (the first pair).
//   Direct3D 11: the simple transfer vertex shader of the stretch copy writes zdTex0 and
//   zdTex1 (its vertices hold clip-space positions and two pairs); with a vertex block the
//   eight-coordinate transfer vertex shader writes zdTex0 .. zdTex7 (the copy turns the block's
//   destination-pixel positions into clip space as it does for its own quad).
//   Direct3D 9: pre-transformed vertices (formats 0x2C4 with two pairs, 0x844 with eight)
//   through the device's fixed vertex stage, which writes zdTex0 .. zdTex7.
//   Bicubic and Lanczos3 are drawn with the eight pairs of the vertex block; as their taps lie
//   whole texels apart, they (like every other filter) read zdTex0 only.
// Output: zdTarget (Direct3D 9 runs its alpha test after the shader; the filters set ALWAYS).
// Texels: texture() gives (red, green, blue, alpha) in 0..1; a 32-bit graph pixel's bytes are
//   blue, green, red, alpha, so the software filters' byte 0 is .b. The per-pixel kinds work
//   on whole byte values (zd_Bytes / zd_FromBytes) to give the software forms' integer results.

#ifndef ZD_FILTER_D3D9
#define ZD_FILTER_D3D9 0
#endif
#ifndef ZD_PMA
#define ZD_PMA 0
#endif

#if ZD_FILTER_D3D9
layout(std140) uniform PSConstants0 { vec4 c[224]; } zdFilter;
#else
layout(std140) uniform PSConstants3 { vec4 c[80]; } zdFilter;
#endif
#define ZD_C(i) zdFilter.c[i]

uniform sampler2D Texture0;
uniform sampler2D Texture1;
uniform sampler2D Texture2;
in vec2 zdTex0;
out vec4 zdTarget;

// The luminance weights of the per-pixel kinds, in 1/4096 (the software forms' integer luma).
const ivec3 kZdLuma4096 = ivec3(1224, 2404, 466);

vec4 zd_Source() { return texture(Texture0, zdTex0); }

// A texel as the byte values of its channels (red, green, blue, alpha), and back.
ivec4 zd_Bytes(vec4 texel) { return ivec4(floor(clamp(texel, 0.0, 1.0) * 255.0 + 0.5)); }
vec4 zd_FromBytes(ivec4 bytes) { return vec4(clamp(bytes, 0, 255)) / 255.0; }

// The luma of red, green, blue bytes in 1/4096 units (white gives 255 x 4094).
int zd_Luma(ivec3 rgb) { return rgb.r * kZdLuma4096.r + rgb.g * kZdLuma4096.g + rgb.b * kZdLuma4096.b; }

// a x b / 255 and a x 255 / b (0 for b = 0, at most 255) as whole bytes: the premultiplied
// forms' conversions.
int zd_AlphaMultiply(int a, int b) { return a * b / 255; }
int zd_AlphaDivide(int a, int b) { return b == 0 ? 0 : min(a * 255 / b, 255); }
ivec3 zd_AlphaMultiply3(ivec3 c, int a) { return c * a / 255; }
ivec3 zd_AlphaDivide3(ivec3 c, int a) {
  return a == 0 ? ivec3(0) : min(c * 255 / a, ivec3(255));
}

// The premultiplied forms (ZD_PMA 1) work on the un-premultiplied colour of the source and
// write their colour multiplied by an alpha again; the plain forms take and write it as it is.
ivec3 zd_Straight(ivec4 s) { return ZD_PMA != 0 ? zd_AlphaDivide3(s.rgb, s.a) : s.rgb; }
ivec3 zd_Premultiplied(ivec3 c, int a) { return ZD_PMA != 0 ? zd_AlphaMultiply3(c, a) : c; }

// Bilinear sampling of the source at a texture coordinate that lies on a texel centre or
// halfway between centres, done with texelFetch so that the sums stay exact whatever the
// sampler's filtering precision: the result is twice the byte values of each direction's
// weighted pair, i.e. (2 x 2) x the bilinear texel in byte units, as whole numbers. Positions
// off the texture take its edge texels, as a clamping sampler would.
ivec4 zd_SourceBilinear4(vec2 coord) {
  ivec2 size = textureSize(Texture0, 0);
  // Texel-centre space, snapped to half texels.
  vec2 at = floor((coord * vec2(size) - 0.5) * 2.0 + 0.5) * 0.5;
  ivec2 base = ivec2(floor(at));
  ivec2 half_ = ivec2((at - floor(at)) * 2.0);  // 1 where the position lies between centres
  ivec2 lo = clamp(base, ivec2(0), size - 1);
  ivec2 hi = clamp(base + half_, ivec2(0), size - 1);
  ivec4 t00 = zd_Bytes(texelFetch(Texture0, lo, 0));
  ivec4 t10 = zd_Bytes(texelFetch(Texture0, ivec2(hi.x, lo.y), 0));
  ivec4 t01 = zd_Bytes(texelFetch(Texture0, ivec2(lo.x, hi.y), 0));
  ivec4 t11 = zd_Bytes(texelFetch(Texture0, hi, 0));
  return t00 + t10 + t01 + t11;
}
