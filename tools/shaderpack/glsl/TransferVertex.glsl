// Simple transfer: positions already in clip space, one or eight coordinate pairs.
in vec2 POSITION0;
in vec2 TEXCOORD0;
in vec2 TEXCOORD1;
out vec2 zdTex0;
out vec2 zdTex1;
void main() {
  gl_Position = vec4(POSITION0, 0.0, 1.0);
  zdTex0 = TEXCOORD0;
  zdTex1 = TEXCOORD1;
}
