#if defined(ZD_MASKED)
// The mask screen in the same pass as the draw: the back end makes a masked twin of each
// shader by defining ZD_MASKED (with ZD_MASK_COMPONENT, the texel component holding the mask
// value, and ZD_MASKED_REVERSE) and binds the mask image on unit 15. A fragment goes on where
// its target pixel's mask value is 0 (reverse: not 0); outside the mask nothing is drawn.
uniform sampler2D Texture15;
void zd_MaskTest() {
  ivec2 at = ivec2(gl_FragCoord.xy);
  ivec2 size = textureSize(Texture15, 0);
  if (at.x >= size.x || at.y >= size.y) discard;
  // A value of 1 / 255 already blocks: only a texel that reads 0 is open.
  bool open = texelFetch(Texture15, at, 0)[ZD_MASK_COMPONENT] < 0.5 / 255.0;
#if ZD_MASKED_REVERSE
  open = !open;
#endif
  if (!open) discard;
}
#endif
vec4 zd_FixedFunction(vec4 vertexColour, vec4 texel, vec4 blendTexel) {
  vec4 c = vertexColour;
#if ZD_TEXTURED
#if ZD_BLEND_KIND == 2 || ZD_BLEND_KIND == 5
  c.rgb *= vec3(1.0) - texel.rgb;
#else
  c.rgb *= texel.rgb;
#endif
#if !ZD_OPAQUE
  c.a *= texel.a;
#endif
#elif ZD_BLEND_KIND == 2 || ZD_BLEND_KIND == 5
  c.rgb = vec3(1.0) - c.rgb;
#endif
#if ZD_BLEND_GRAPH == 0
  c.a *= mix(1.0, blendTexel.r, BlendGraphParams.w);
#elif ZD_BLEND_GRAPH == 1
  // The border: the offset moves the blend value, the scale then steepens the ramp about it.
  c.a *= clamp((blendTexel.r + BlendGraphParams.w) * BlendGraphParams.z, 0.0, 1.0);
#elif ZD_BLEND_GRAPH == 2
  c.a *= blendTexel.a;
#endif
#if ZD_COLOUR_SCALE
  c.rgb = clamp(c.rgb + AdditiveColour.rgb * ColourScale.rgb, 0.0, 1.0);
#endif
  // The alpha test runs on the colour before the blend-kind preparation. The back end also
  // makes each shader without it, drawn while the test is off or can change no pixel: a
  // shader that may discard keeps a software GL off its fast paths. The bound there changes
  // no value (every channel already lies in 0..1); it keeps Mesa's llvmpipe off its eight-bit
  // span shaders, which drew a scaled nearest-filtered picture with red taken from blue.
#if defined(ZD_ALPHA_TEST_OFF)
  c = min(c, vec4(1.0));
#elif ZD_ALPHA_INDEX
  if (AlphaTest.x > 0.5 && !zd_AlphaPasses(c.a, AlphaTest.y, AlphaTestInts.x)) discard;
#else
  if (AlphaTest.x > 0.5 && !(c.a > AlphaTest.y)) discard;
#endif
  // The premultiplied kinds take the texture's colour as premultiplied by its own alpha
  // already: only the vertex colour's alpha (the draw's opacity) multiplies it.
#if ZD_BLEND_KIND == 1
  c.rgb = mix(vec3(1.0), c.rgb, c.a);
#elif ZD_BLEND_KIND == 3
  c.rgb = clamp(c.rgb * 4.0, 0.0, 1.0);
#elif ZD_BLEND_KIND == 6
  c.rgb = clamp(c.rgb * 4.0, 0.0, 1.0) * vertexColour.a;
#elif ZD_BLEND_KIND == 4 || ZD_BLEND_KIND == 5
  c.rgb *= vertexColour.a;
#endif
  return c;
}
