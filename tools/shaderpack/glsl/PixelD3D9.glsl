// Direct3D 9's fixed-function-compatible pixel shader: sampler 0 holds the drawn texture,
// sampler 1 the blend graph. Its blend vertex carries the blend graph's coordinates first
// and the drawn texture's second.
//   ZD_IGNORE_COLOUR  0/1  the texture's colour counts as white (its alpha stays)
#ifndef ZD_IGNORE_COLOUR
#define ZD_IGNORE_COLOUR 0
#endif
in vec4 zdColour;
in vec2 zdTex0;
in vec2 zdTex1;
out vec4 zdTarget;
#if ZD_TEXTURED
uniform sampler2D Texture0;
#endif
#if ZD_BLEND_GRAPH >= 0
uniform sampler2D Texture1;
#endif
void main() {
#if defined(ZD_MASKED)
  zd_MaskTest();
#endif
  vec4 texel = vec4(1.0);
  vec4 blendTexel = vec4(1.0);
#if ZD_BLEND_GRAPH >= 0
  texel = texture(Texture0, zdTex1);
  blendTexel = texture(Texture1, zdTex0);
#elif ZD_TEXTURED
  texel = texture(Texture0, zdTex0);
#endif
#if ZD_TEXTURED && ZD_IGNORE_COLOUR
  texel.rgb = vec3(1.0);
#endif
  zdTarget = zd_FixedFunction(zdColour, texel, blendTexel);
}
