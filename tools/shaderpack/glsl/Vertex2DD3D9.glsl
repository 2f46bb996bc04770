// Direct3D 9's 2D vertex: positions in pixels of the viewport with the reciprocal of w, as
// the batch writes them for the fixed function; the colour and two coordinate pairs pass
// through. The device supplies the viewport's size.
uniform vec2 zdViewportSize;
in vec4 POSITION0;
in vec4 COLOR0;
in vec2 TEXCOORD0;
in vec2 TEXCOORD1;
out vec4 zdColour;
out vec2 zdTex0;
out vec2 zdTex1;
void main() {
  float w = POSITION0.w != 0.0 ? 1.0 / POSITION0.w : 1.0;
  vec2 ndc = vec2(POSITION0.x / zdViewportSize.x * 2.0 - 1.0, 1.0 - POSITION0.y / zdViewportSize.y * 2.0);
  gl_Position = vec4(ndc * w, (POSITION0.z * 2.0 - 1.0) * w, w);
  zdColour = COLOR0;
  zdTex0 = TEXCOORD0;
  zdTex1 = TEXCOORD1;
}
