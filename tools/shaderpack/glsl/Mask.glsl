// Mask apply: the mask texture (unit 1) decides where the drawn screen (unit 0) shows.
// ZD_MASK_REVERSE swaps the effect; ZD_MASK_CHANNEL 0..3 reads that channel, -1 the red one.
in vec2 zdTex0;
in vec2 zdTex1;
out vec4 zdTarget;
uniform sampler2D Texture0;
uniform sampler2D Texture1;
void main() {
  vec4 screen = texture(Texture0, zdTex0);
  vec4 mask = texture(Texture1, zdTex1);
#if ZD_MASK_CHANNEL < 0
  float m = mask.r;
#else
  float m = mask[ZD_MASK_CHANNEL];
#endif
#if ZD_MASK_REVERSE
  m = 1.0 - m;
#endif
  if (m < 0.5 / 255.0) discard;
  zdTarget = vec4(screen.rgb, screen.a * m);
}
