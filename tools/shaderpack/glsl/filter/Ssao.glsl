// Screen-space ambient occlusion over a depth buffer, in three passes (ZD_SSAO_PASS):
//  0 "SSAO": the occlusion of each pixel (red = green = blue = 1 - occlusion, alpha 1) from the
//    depth buffer of graph A (Texture1): the pixel's view-space position comes from its depth
//    through the inverse projection, its normal from the positions beside it; the 64 kernel
//    vectors, turned about the normal by the 4 x 4 noise (Texture2, wrapping), are placed
//    within the radius and projected back; a kernel point counts as occluded where the depth
//    buffer holds something nearer than the point by more than the bias and less than the
//    range. c0 = (radius, bias, intensity, range) in view-space units (intensity scales the
//    occluded share); c1 = (near clip, far clip, texture width, height); c2..c5 the
//    projection and c6..c9 its inverse, column by column (Direct3D's row vectors: clip =
//    (x, y, z, 1) . column); c10..c73 the kernel (x, y, z, 1).
//  1 "SSAO_Blur": a 4 x 4 mean of the occlusion (the source) over the neighbours whose depth
//    (Texture1, read at the same texel) differs from the pixel's by less than c0.x;
//    c1 = (texture width, height).
//  2 "SSAO_MIX": graph A's colour (Texture1) darkened toward the shadow colour by the
//    occlusion (the source, red): colour = mix(colour, c0.rgb, occlusion x c1.x); its alpha
//    stays.
#if ZD_SSAO_PASS == 0
vec4 zd_Column(int i) { return ZD_C(2 + i); }
vec4 zd_InverseColumn(int i) { return ZD_C(6 + i); }

vec4 zd_Project(vec3 view) {
  vec4 v = vec4(view, 1.0);
  return vec4(dot(v, zd_Column(0)), dot(v, zd_Column(1)), dot(v, zd_Column(2)), dot(v, zd_Column(3)));
}

// The view-space position of a texture coordinate with its depth (Direct3D's clip space:
// y up, depth 0..1).
vec3 zd_ViewPosition(vec2 coord, float depth) {
  vec4 clip = vec4(coord.x * 2.0 - 1.0, 1.0 - coord.y * 2.0, depth, 1.0);
  vec4 v = vec4(dot(clip, zd_InverseColumn(0)), dot(clip, zd_InverseColumn(1)), dot(clip, zd_InverseColumn(2)),
                dot(clip, zd_InverseColumn(3)));
  return v.xyz / (abs(v.w) > 1e-20 ? v.w : 1e-20);
}

float zd_Depth(vec2 coord) {
  ivec2 size = textureSize(Texture1, 0);
  return texelFetch(Texture1, clamp(ivec2(floor(coord * vec2(size))), ivec2(0), size - 1), 0).r;
}

void main() {
  vec2 texel = 1.0 / ZD_C(1).zw;
  vec3 p = zd_ViewPosition(zdTex0, zd_Depth(zdTex0));
  vec3 right = zd_ViewPosition(zdTex0 + vec2(texel.x, 0.0), zd_Depth(zdTex0 + vec2(texel.x, 0.0))) - p;
  vec3 down = zd_ViewPosition(zdTex0 + vec2(0.0, texel.y), zd_Depth(zdTex0 + vec2(0.0, texel.y))) - p;
  vec3 normal = cross(down, right);
  normal = length(normal) > 1e-20 ? normalize(normal) : vec3(0.0, 0.0, -1.0);
  // Direct3D views look along +z: the normal faces the camera.
  if (dot(normal, p) > 0.0) normal = -normal;
  vec3 noise = texelFetch(Texture2, ivec2(gl_FragCoord.xy) & 3, 0).xyz;
  vec3 tangent = noise - normal * dot(noise, normal);
  tangent = length(tangent) > 1e-6 ? normalize(tangent) : normalize(cross(normal, vec3(0.0, 1.0, 0.001)));
  vec3 bitangent = cross(normal, tangent);
  float radius = ZD_C(0).x, bias = ZD_C(0).y, range = ZD_C(0).w;
  float occluded = 0.0;
  for (int i = 0; i < 64; ++i) {
    vec3 k = ZD_C(10 + i).xyz;
    vec3 point = p + (tangent * k.x + bitangent * k.y + normal * k.z) * radius;
    vec4 clip = zd_Project(point);
    if (clip.w <= 1e-20) continue;
    vec2 coord = vec2(clip.x / clip.w * 0.5 + 0.5, 0.5 - clip.y / clip.w * 0.5);
    float sceneZ = zd_ViewPosition(coord, zd_Depth(coord)).z;
    float nearer = point.z - sceneZ;
    if (nearer > bias && nearer < range) occluded += 1.0;
  }
  float occlusion = clamp(occluded / 64.0 * ZD_C(0).z, 0.0, 1.0);
  zdTarget = vec4(vec3(1.0 - occlusion), 1.0);
}
#elif ZD_SSAO_PASS == 1
void main() {
  ivec2 size = textureSize(Texture0, 0);
  ivec2 depthSize = textureSize(Texture1, 0);
  // The source's texel and the depth buffer's texel of the same pixel.
  ivec2 at = ivec2(floor(zdTex0 * vec2(size)));
  ivec2 depthAt = at;
  float centre = texelFetch(Texture1, clamp(depthAt, ivec2(0), depthSize - 1), 0).r;
  vec4 sum = vec4(0.0);
  float count = 0.0;
  for (int y = -2; y < 2; ++y)
    for (int x = -2; x < 2; ++x) {
      float depth = texelFetch(Texture1, clamp(depthAt + ivec2(x, y), ivec2(0), depthSize - 1), 0).r;
      if (abs(depth - centre) >= ZD_C(0).x) continue;
      sum += texelFetch(Texture0, clamp(at + ivec2(x, y), ivec2(0), size - 1), 0);
      count += 1.0;
    }
  zdTarget = count > 0.0 ? sum / count : zd_Source();
}
#else
void main() {
  float occlusion = 1.0 - zd_Source().r;
  // Graph A's texel of the source's pixel.
  ivec2 at = ivec2(floor(zdTex0 * vec2(textureSize(Texture0, 0))));
  vec4 colour = texelFetch(Texture1, clamp(at, ivec2(0), textureSize(Texture1, 0) - 1), 0);
  zdTarget = vec4(mix(colour.rgb, ZD_C(0).rgb, clamp(occlusion * ZD_C(1).x, 0.0, 1.0)), colour.a);
}
#endif
