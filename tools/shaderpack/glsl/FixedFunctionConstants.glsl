// The pixel maths of the fixed-function-compatible shaders, shared by every back end's pack:
// the same stage index structure (blend kind, colour scale, opacity, alpha test, blend-graph
// kind) gives the same pixels whichever device draws them. The blend kinds are the texture
// stage kinds of the fixed-function set-up: 0 plain; 1 colour blended towards white by its
// alpha; 2 inverted texture colour; 3 colour x4; 4 colour multiplied by the alpha
// (premultiplied); 5 inverted colour multiplied by the alpha; 6 colour x4 multiplied by the
// alpha. Without a texture kinds 2 and 5 invert the vertex colour.
//
// Selected by the packer's defines:
//   ZD_TEXTURED      0/1  a texture is sampled (unit 0) and multiplied with the vertex colour
//   ZD_BLEND_KIND    0..6 how the colour is prepared for the blend state of the draw
//   ZD_COLOUR_SCALE  0/1  the additive colour is added
//   ZD_OPAQUE        0/1  the texture's alpha is ignored (an opaque draw)
//   ZD_ALPHA_INDEX   0/1  1: the alpha test compares with the comparison constant
//   ZD_BLEND_GRAPH   -1 none, 0, 1 or 2: the kind of blend graph sampled on unit 1

layout(std140) uniform PSConstants1 {
  vec4 BlendGraphParams;  // kind 0: (1, 1, 1, weight); kind 1: (0, 0, scale, offset)
  vec4 AlphaTest;         // x enable, y reference / 255
  ivec4 AlphaTestInts;    // x comparison (Direct3D numbering), y and z pixel flags
  vec4 ColourScale;       // xyz colour-scale flags, w the pixel flag
  vec4 AdditiveColour;    // rgb / 255
};

bool zd_AlphaPasses(float a, float reference, int comparison) {
  if (comparison == 1) return false;
  if (comparison == 2) return a < reference;
  if (comparison == 3) return abs(a - reference) < 0.5 / 255.0;
  if (comparison == 4) return a <= reference;
  if (comparison == 5) return a > reference;
  if (comparison == 6) return abs(a - reference) >= 0.5 / 255.0;
  if (comparison == 7) return a >= reference;
  return true;
}

