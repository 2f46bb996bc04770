// The constants of the fixed-function maths as Direct3D 9's pixel shaders read them: the
// float registers c[0..223], with register 5 holding the blend-graph parameters (cross-fade:
// 1, 1, 1, weight). Direct3D 9 runs the alpha test itself after any pixel shader, so the
// shader's own test stays off.
layout(std140) uniform PSConstants0 {
  vec4 c[224];
} zdPixelFloat;
#define BlendGraphParams zdPixelFloat.c[5]
const vec4 AlphaTest = vec4(0.0);
const ivec4 AlphaTestInts = ivec4(0);
const vec4 ColourScale = vec4(0.0);
const vec4 AdditiveColour = vec4(0.0);

