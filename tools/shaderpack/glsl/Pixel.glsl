// Fixed-function-compatible pixel shader.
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
#if ZD_TEXTURED
  texel = texture(Texture0, zdTex0);
#endif
#if ZD_BLEND_GRAPH >= 0
  blendTexel = texture(Texture1, zdTex1);
#endif
  zdTarget = zd_FixedFunction(zdColour, texel, blendTexel);
}
