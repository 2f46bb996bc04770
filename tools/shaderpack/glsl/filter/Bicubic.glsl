// Bicubic scaling (Keys' cubic convolution, a = -0.5) over the 4 x 4 texels around the
// sample point. The vertex block's eight coordinate pairs hold the point moved by -1.5 and
// -0.5 texels across and -1.5, -0.5, 0.5, 1.5 texels down (pair 4 x column + row), and 2 /
// width steps to the two right-hand columns: the taps lie whole texels apart, so the shader
// takes the point and its fraction from the first pair alone and fetches the sixteen texels
// from there (one rounding for all of them, so a point on a texel centre gives that texel).
//   Direct3D 11: c0 = (texture width, height, 2 / width, 0).
//   Direct3D 9: c0 = (texture width, height, 0, 0), c1 = (2 / width, 0, 0, 0).
vec4 zd_CubicWeights(float t) {
  // The taps at distances 1 + t, t, 1 - t, 2 - t.
  const float a = -0.5;
  float t2 = t * t, t3 = t2 * t;
  return vec4(a * (t3 - 2.0 * t2 + t), (a + 2.0) * t3 - (a + 3.0) * t2 + 1.0,
              -(a + 2.0) * t3 + (2.0 * a + 3.0) * t2 - a * t, -a * (t3 - t2));
}

void main() {
  vec2 size = ZD_C(0).xy;
  ivec2 last = textureSize(Texture0, 0) - 1;
  // The first pair lies 1.5 texels up and left of the point: the point in texel-centre space.
  vec2 p = zdTex0 * size + 1.0;
  // On a grid of 1/128 texel: a device's rasteriser may place the pixel centres a little off
  // (Direct3D 9's rule on GL), which must not leak into a point that lies on a texel centre.
  p = floor(p * 128.0 + 0.5) / 128.0;
  vec2 base = floor(p);
  vec2 f = p - base;
  vec4 wx = zd_CubicWeights(f.x), wy = zd_CubicWeights(f.y);
  ivec2 first = ivec2(base) - 1;
  vec4 sum = vec4(0.0);
  for (int row = 0; row < 4; ++row) {
    vec4 line = vec4(0.0);
    for (int column = 0; column < 4; ++column)
      line += wx[column] * texelFetch(Texture0, clamp(first + ivec2(column, row), ivec2(0), last), 0);
    sum += wy[row] * line;
  }
  zdTarget = clamp(sum, 0.0, 1.0);
}
