// Standard 2D vertex: positions in target pixels, mapped by the draw-area matrix.
in vec4 POSITION0;
in vec4 COLOR0;
#if ZD_VERTEX_TEXTURED
in vec2 TEXCOORD0;
#endif
#if ZD_VERTEX_BLEND
in vec2 TEXCOORD1;
#endif
out vec4 zdColour;
out vec2 zdTex0;
out vec2 zdTex1;
void main() {
  vec4 p = vec4(POSITION0.xyz, 1.0);
  gl_Position = vec4(dot(p, DrawArea[0]), dot(p, DrawArea[1]), dot(p, DrawArea[2]), dot(p, DrawArea[3]));
  zdColour = COLOR0;
  zdTex0 = vec2(0.0);
  zdTex1 = vec2(0.0);
#if ZD_VERTEX_BLEND
  // The blend vertex keeps the blend texture's coordinates first, then the drawn texture's.
  zdTex1 = TEXCOORD0;
  zdTex0 = TEXCOORD1;
#elif ZD_VERTEX_TEXTURED
  zdTex0 = TEXCOORD0;
#endif
}
