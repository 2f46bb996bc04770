// The light constants both stages of a model shader read (slot 0 of each stage), and one
// light's share at a point in view space. A light takes seven registers: type (int bits) |
// position, range squared | direction, falloff | diffuse, cosine of the outer half angle |
// specular, 1 / (cosine inner - cosine outer) | ambient x material ambient | attenuation 0-2.
// After the six lights: material diffuse, material specular, the summed ambient (global
// ambient x material ambient + emissive), power, fog mode, fog values, e, fog colour.
#if ZD_VERTEX_STAGE
layout(std140) uniform VSConstants0 { vec4 v[54]; } zdL;
#else
layout(std140) uniform PSConstants0 { vec4 v[54]; } zdL;
#endif

int zd_LightType(int i) { return floatBitsToInt(zdL.v[i * 7].x); }

// Light i of `type` at view position p with unit normal n: its diffuse and specular
// intensities (attenuation and spot cone applied); its ambient share joins `ambient`. Outside
// its range a point or spot light gives nothing.
vec2 zd_Light(int i, int type, vec3 p, vec3 n, float power, inout vec3 ambient) {
  vec4 pos = zdL.v[i * 7 + 1];
  vec4 dir = zdL.v[i * 7 + 2];
  vec4 att = zdL.v[i * 7 + 6];
  vec3 l;
  float k = 1.0;
  if (type == 3) {
    l = -normalize(dir.xyz);
  } else {
    vec3 d = pos.xyz - p;
    float dd = dot(d, d);
    if (dd > pos.w) return vec2(0.0);
    float dist = sqrt(dd);
    l = d / max(dist, 1e-20);
    k = 1.0 / max(att.x + att.y * dist + att.z * dd, 1e-20);
    if (type == 2) {
      float rho = dot(-l, normalize(dir.xyz));
      float t = clamp((rho - zdL.v[i * 7 + 3].w) * zdL.v[i * 7 + 4].w, 0.0, 1.0);
      k *= rho <= zdL.v[i * 7 + 3].w ? 0.0 : pow(t, max(dir.w, 1e-6));
    }
  }
  ambient += zdL.v[i * 7 + 5].rgb * k;
  float nl = dot(n, l);
  if (nl <= 0.0) return vec2(0.0);
  vec3 h = normalize(l + normalize(-p + vec3(0.0, 0.0, 1e-20)));
  return vec2(nl * k, pow(max(dot(n, h), 0.0), power) * k);
}
