// The model pixel shaders. Selected by the packer's defines:
//   ZD_PIXEL_KIND   0 unlit; 1 lit per vertex; 2 lit per pixel; 3 drawing into a shadow map;
//                   4 the material kinds 3-8 (ZD_MATERIAL_KIND); 5 the plain draw mode
//   ZD_TOON         0 plain, 1 or 2 the toon kinds
//   ZD_G1, ZD_G2    toon 1: the first (second) gradation flag (the first leaves the lit colour as it is)
//   ZD_EXTRA        toon 2: 0 no extra texture, 1 multiplied (mode 2), 2 added (mode 1)
//   ZD_SECOND       0 one diffuse texture, else the second texture's blend mode + 1
//   ZD_NORMAL_MAP   0/1 the normal map of unit 1 bends the normal (per-pixel lighting)
//   ZD_SHADOW       0/1 the three shadow maps (units 8-10) darken the lights that use them
//   ZD_P0..ZD_P2    lit per vertex: lights 0-2 as 0 off, 1 point or spot, 3 directional
//   ZD_LIGHT_COUNT  lit per pixel: the lights in use (1-6)
//   ZD_ALPHA_INDEX  0/1 the alpha test compares by the comparison constant
layout(std140) uniform PSConstants1 {
  vec4 BlendGraphParams;  // w: blend parameter x opacity / 255
  vec4 AlphaTest;         // x enable, y reference / 255
  ivec4 AlphaTestInts;    // x comparison (Direct3D numbering)
  vec4 ColourScale;       // xyz: the additive colour is on
  vec4 AdditiveColour;    // rgb / 255
};
#if ZD_SHADOW
layout(std140) uniform PSConstants2 { vec4 ShadowParams[6]; };  // per map: bias | lights 0-2 using it
uniform sampler2D Texture8;
uniform sampler2D Texture9;
uniform sampler2D Texture10;
#endif
uniform sampler2D Texture0;
uniform sampler2D Texture1;
uniform sampler2D Texture2;
uniform sampler2D Texture3;
uniform sampler2D Texture4;
uniform sampler2D Texture5;
uniform sampler2D Texture7;

in vec4 zdBase;
in vec4 zdColour;
in vec4 zdSpecular;
in vec4 zdTex;
in vec4 zdDiffuseTerms;
in vec4 zdSpecularTerms;
in vec3 zdViewPosition;
in vec3 zdViewNormal;
in vec3 zdViewTangent;
in vec3 zdViewBinormal;
in vec4 zdShadow0;
in vec4 zdShadow1;
in vec4 zdShadow2;
out vec4 zdTarget;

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

void zd_AlphaTest(float a) {
#if ZD_ALPHA_INDEX
  if (AlphaTest.x > 0.5 && !zd_AlphaPasses(a, AlphaTest.y, AlphaTestInts.x)) discard;
#else
  if (AlphaTest.x > 0.5 && !(a > AlphaTest.y)) discard;
#endif
}

// The diffuse texture, joined by the second one.
vec4 zd_Diffuse() {
  vec4 c = texture(Texture0, zdTex.xy);
#if ZD_SECOND == 1
  vec4 s = texture(Texture7, zdTex.zw);
  c.rgb = mix(c.rgb, s.rgb, s.a);
#elif ZD_SECOND == 2
  c.rgb = min(c.rgb + texture(Texture7, zdTex.zw).rgb, 1.0);
#elif ZD_SECOND == 3
  c.rgb *= texture(Texture7, zdTex.zw).rgb;
#elif ZD_SECOND == 4
  c.rgb = min(c.rgb * texture(Texture7, zdTex.zw).rgb * 2.0, 1.0);
#endif
  return c;
}

#if ZD_SHADOW
// 1 where the map sees the point, 0 where something nearer hides it from the light. A point
// outside the map's volume is lit: so is every point for an empty slot (identity matrix).
float zd_Lit(sampler2D map, vec4 p, float bias) {
  if (p.w <= 0.0) return 1.0;
  vec3 q = p.xyz / p.w;
  vec2 uv = vec2(q.x * 0.5 + 0.5, 0.5 - q.y * 0.5);
  if (any(lessThan(vec3(uv, q.z), vec3(0.0))) || any(greaterThan(vec3(uv, q.z), vec3(1.0)))) return 1.0;
  return texture(map, uv).r + bias >= q.z ? 1.0 : 0.0;
}
// The share of lights 0-2 that the shadow maps leave lit.
vec3 zd_ShadowFactors() {
  float l0 = zd_Lit(Texture8, zdShadow0, ShadowParams[0].x);
  float l1 = zd_Lit(Texture9, zdShadow1, ShadowParams[2].x);
  float l2 = zd_Lit(Texture10, zdShadow2, ShadowParams[4].x);
  vec3 f = vec3(1.0);
  f *= mix(vec3(1.0), vec3(l0), ShadowParams[1].xyz);
  f *= mix(vec3(1.0), vec3(l1), ShadowParams[3].xyz);
  f *= mix(vec3(1.0), vec3(l2), ShadowParams[5].xyz);
  return f;
}
#endif

// The lit colour from the ambient sum, the lights' diffuse colour and specular sums and the
// sum of their diffuse intensities.
vec4 zd_Shade(vec3 ambient, vec3 lightColour, vec3 lightSpecular, float intensity, float diffuseAlpha, vec4 texel) {
  vec4 c;
#if ZD_TOON == 0
  c.rgb = ambient + lightColour * zdBase.rgb;
#else
  // The toon kinds light as Direct3D 9's fixed function has them: the light sum (toon kind 2:
  // the ambient sums and one intensity for every channel) read at its brightest channel gives
  // the first gradation's step, and its hue at full brightness colours the material.
#if ZD_TOON == 2
  vec3 sum = ambient + vec3(intensity);
#else
  vec3 sum = ambient + lightColour;
#endif
  float largest = max(sum.r, max(sum.g, sum.b)), smallest = min(sum.r, min(sum.g, sum.b));
  vec3 hue = largest < 0.00001 || largest - smallest < 0.00001 ? vec3(1.0) : sum / largest;
  vec3 ramp = texture(Texture3, vec2(clamp(largest, 0.0, 1.0), 0.5)).rgb;
  c.rgb = zdBase.rgb * hue * ramp;
#endif
  c.rgb *= texel.rgb;
  c.a = diffuseAlpha * texel.a;
  vec3 specular = lightSpecular * zdSpecular.rgb * texture(Texture2, zdTex.xy).rgb;
#if ZD_TOON == 1
  float s = clamp(max(lightSpecular.r, max(lightSpecular.g, lightSpecular.b)), 0.0, 1.0);
  vec3 ramp2 = texture(Texture4, vec2(s, 0.5)).rgb;
#if ZD_G2
  specular *= ramp2;
#else
  specular = min(specular + ramp2 * zdSpecular.rgb * step(1e-5, s), 1.0);
#endif
#endif
  c.rgb += specular;
#if ZD_TOON == 2 && ZD_EXTRA != 0
  vec3 sphere = texture(Texture5, zdViewNormal.xy * vec2(0.5, -0.5) + 0.5).rgb;
#if ZD_EXTRA == 1
  c.rgb *= sphere;
#else
  c.rgb += sphere;
#endif
#endif
  return c;
}

void main() {
  vec4 c = vec4(0.0);
#if ZD_PIXEL_KIND == 3
  // Into a shadow map: the depth as Direct3D counts it, in every channel.
  float a = zdBase.a * texture(Texture0, zdTex.xy).a;
  zd_AlphaTest(a);
  float depth = gl_FragCoord.z * 2.0 - 1.0;
  zdTarget = vec4(depth, depth, depth, 1.0);
  return;
#elif ZD_PIXEL_KIND == 0
  vec4 texel = zd_Diffuse();
  c = zdColour * texel;
#if ZD_TOON == 1
  // Unlit, the first gradation gives its full-light colour.
  c.rgb *= texture(Texture3, vec2(1.0, 0.5)).rgb;
#endif
#elif ZD_PIXEL_KIND == 4 || ZD_PIXEL_KIND == 5
  c = zdBase * zd_Diffuse();
#elif ZD_PIXEL_KIND == 1
  vec3 lit = vec3(0.0), spec = vec3(0.0);
  float intensity = 0.0;
  vec3 d = zdDiffuseTerms.xyz, s = zdSpecularTerms.xyz;
#if ZD_SHADOW
  vec3 f = zd_ShadowFactors();
  d *= f;
  s *= f;
#endif
#if ZD_P0 > 0
  lit += zdL.v[3].rgb * d.x;
  spec += zdL.v[4].rgb * s.x;
  intensity += d.x;
#endif
#if ZD_P1 > 0
  lit += zdL.v[10].rgb * d.y;
  spec += zdL.v[11].rgb * s.y;
  intensity += d.y;
#endif
#if ZD_P2 > 0
  lit += zdL.v[17].rgb * d.z;
  spec += zdL.v[18].rgb * s.z;
  intensity += d.z;
#endif
  c = zd_Shade(zdColour.rgb, lit, spec, intensity, zdBase.a, zd_Diffuse());
#elif ZD_PIXEL_KIND == 2
  vec3 n = normalize(zdViewNormal);
#if ZD_NORMAL_MAP
  vec3 bump = texture(Texture1, zdTex.xy).rgb * 2.0 - 1.0;
  n = normalize(zdViewTangent * bump.x + zdViewBinormal * bump.y + n * bump.z);
#endif
  vec3 ambient = zdL.v[44].rgb;
  float power = zdL.v[45].x;
  vec3 lit = vec3(0.0), spec = vec3(0.0);
  float intensity = 0.0;
#if ZD_SHADOW
  vec3 f = zd_ShadowFactors();
#endif
  for (int i = 0; i < ZD_LIGHT_COUNT; ++i) {
    int type = zd_LightType(i);
    if (type < 1 || type > 3) continue;
    vec2 r = zd_Light(i, type, zdViewPosition, n, power, ambient);
#if ZD_SHADOW
    if (i < 3) r *= f[i];
#endif
    lit += zdL.v[i * 7 + 3].rgb * r.x;
    spec += zdL.v[i * 7 + 4].rgb * r.y;
    intensity += r.x;
  }
  c = zd_Shade(ambient, lit, spec, intensity, zdBase.a, zd_Diffuse());
#endif
  c.a *= BlendGraphParams.w;
  c.rgb = clamp(c.rgb + AdditiveColour.rgb * ColourScale.rgb, 0.0, 1.0);
  zd_AlphaTest(c.a);
#if ZD_PIXEL_KIND != 5
  // Fog towards the fog colour by the vertex stage's factor.
  c.rgb = mix(zdL.v[49].rgb, c.rgb, zdDiffuseTerms.w);
#endif
  zdTarget = c;
}
