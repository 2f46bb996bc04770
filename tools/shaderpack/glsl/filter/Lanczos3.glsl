// Lanczos-3 scaling over the 6 x 6 texels around the sample point, weights sinc(x) sinc(x / 3)
// normalised to sum 1. The vertex block's first six coordinate pairs hold the point moved by
// -0.5 texels across and -2.5 .. 2.5 texels down, and 1 / width steps to the other columns:
// the taps lie whole texels apart, so the shader takes the point and its fraction from the
// first pair alone and fetches the 36 texels from there.
//   Direct3D 11: c0 = (texture width, height, 1 / width, 0).
//   Direct3D 9: c0 = (texture width, height, 0, 0), c1 = (1 / width, 0, 0, 0).
float zd_Lanczos(float x) {
  const float pi = 3.14159265358979;
  x = abs(x);
  if (x < 1e-5) return 1.0;
  if (x >= 3.0) return 0.0;
  return 3.0 * sin(pi * x) * sin(pi * x / 3.0) / (pi * pi * x * x);
}

void main() {
  vec2 size = ZD_C(0).xy;
  ivec2 last = textureSize(Texture0, 0) - 1;
  // The first pair lies 0.5 texels left of and 2.5 above the point: the point in texel-centre
  // space.
  vec2 p = zdTex0 * size + vec2(0.0, 2.0);
  // On a grid of 1/128 texel: a device's rasteriser may place the pixel centres a little off
  // (Direct3D 9's rule on GL), which must not leak into a point that lies on a texel centre.
  p = floor(p * 128.0 + 0.5) / 128.0;
  vec2 base = floor(p);
  vec2 f = p - base;
  float wx[6], wy[6];
  float sx = 0.0, sy = 0.0;
  for (int i = 0; i < 6; ++i) {
    wx[i] = zd_Lanczos(float(i - 2) - f.x);
    wy[i] = zd_Lanczos(float(i - 2) - f.y);
    sx += wx[i];
    sy += wy[i];
  }
  ivec2 first = ivec2(base) - 2;
  vec4 sum = vec4(0.0);
  for (int row = 0; row < 6; ++row) {
    vec4 line = vec4(0.0);
    for (int column = 0; column < 6; ++column)
      line += wx[column] * texelFetch(Texture0, clamp(first + ivec2(column, row), ivec2(0), last), 0);
    sum += wy[row] * line;
  }
  zdTarget = clamp(sum / (sx * sy), 0.0, 1.0);
}
