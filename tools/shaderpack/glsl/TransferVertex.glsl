// Simple transfer: positions already in clip space, two coordinate pairs, or all eight of a
// filter's vertex block with ZD_TRANSFER_EIGHT.
#ifndef ZD_TRANSFER_EIGHT
#define ZD_TRANSFER_EIGHT 0
#endif
in vec2 POSITION0;
in vec2 TEXCOORD0;
in vec2 TEXCOORD1;
out vec2 zdTex0;
out vec2 zdTex1;
#if ZD_TRANSFER_EIGHT
in vec2 TEXCOORD2;
in vec2 TEXCOORD3;
in vec2 TEXCOORD4;
in vec2 TEXCOORD5;
in vec2 TEXCOORD6;
in vec2 TEXCOORD7;
out vec2 zdTex2;
out vec2 zdTex3;
out vec2 zdTex4;
out vec2 zdTex5;
out vec2 zdTex6;
out vec2 zdTex7;
#endif
void main() {
  gl_Position = vec4(POSITION0, 0.0, 1.0);
  zdTex0 = TEXCOORD0;
  zdTex1 = TEXCOORD1;
#if ZD_TRANSFER_EIGHT
  zdTex2 = TEXCOORD2;
  zdTex3 = TEXCOORD3;
  zdTex4 = TEXCOORD4;
  zdTex5 = TEXCOORD5;
  zdTex6 = TEXCOORD6;
  zdTex7 = TEXCOORD7;
#endif
}
