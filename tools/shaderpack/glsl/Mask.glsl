// The mask's draw-back: a texel of the drawn colour buffer (unit 0) reaches the target by the
// mask (unit 1) at the same place. With the mask image (ZD_MASK_GRAPH 0) the texel goes
// through where the mask value (component ZD_MASK_CHANNEL) is 0, or with ZD_MASK_REVERSE
// where it is not 0, and is dropped elsewhere. With a mask graph (ZD_MASK_GRAPH 1) every texel
// goes out with alpha one minus the graph's component (reverse: the component), for blending.
in vec2 zdTex0;
in vec2 zdTex1;
out vec4 zdTarget;
uniform sampler2D Texture0;
uniform sampler2D Texture1;
void main() {
  vec4 screen = texture(Texture0, zdTex0);
  float m = texture(Texture1, zdTex1)[ZD_MASK_CHANNEL];
#if ZD_MASK_GRAPH
#if ZD_MASK_REVERSE
  zdTarget = vec4(screen.rgb, m);
#else
  zdTarget = vec4(screen.rgb, 1.0 - m);
#endif
#else
  // A value of 1 / 255 already blocks: only a texel that reads 0 is open.
  bool open = m < 0.5 / 255.0;
#if ZD_MASK_REVERSE
  open = !open;
#endif
  if (!open) discard;
  zdTarget = screen;
#endif
}
