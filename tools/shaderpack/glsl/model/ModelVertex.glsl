// The model vertex shaders. Selected by the packer's defines:
//   ZD_KIND         0 rigid (the world rows), 1 four bones, 2 eight bones a vertex
//   ZD_NORMAL_MAP   0/1 the vertex carries a tangent and a binormal
//   ZD_FOG          0 none, 1 exp, 2 exp2, 3 linear (a factor for the pixel stage)
//   ZD_SHADOW       0/1 the positions in the three shadow maps are passed on
//   ZD_LIGHTING     0 none; 1 per vertex (lights 0-2 of types ZD_L0..ZD_L2); 2 per pixel
//   ZD_OUTLINE      0/1 the position is pushed along the normal by the model scalar
//   ZD_SHADOW_DRAW  0/1 drawing into a shadow map
// Every variant writes the same outputs, so any pair links.
layout(std140) uniform VSConstants1 {
  vec4 DrawArea[4];
  vec4 Projection[4];
  vec4 ViewRows[3];
  vec4 WorldRows[3];
  vec4 ModelScalar;
  vec4 VertexFlags;  // use vertex diffuse, use vertex specular, specular on
};
layout(std140) uniform VSConstants2 {
  vec4 ShadowMatrix[12];
  vec4 TexRows[2];
};
#if ZD_KIND != 0
layout(std140) uniform VSConstants3 { vec4 Bones[162]; };
#endif

in vec3 POSITION0;
in vec3 NORMAL0;
in vec4 COLOR0;
in vec4 COLOR1;
in vec4 TEXCOORD0;
in vec4 TEXCOORD1;
#if ZD_NORMAL_MAP
in vec3 TANGENT0;
in vec3 BINORMAL0;
#endif
#if ZD_KIND != 0
in vec4 BLENDINDICES0;
in vec4 BLENDWEIGHT0;
#endif
#if ZD_KIND == 2
in vec4 BLENDINDICES1;
in vec4 BLENDWEIGHT1;
#endif

out vec4 zdBase;        // diffuse colour of the surface (vertex or material)
out vec4 zdColour;      // unlit: the colour; lit per vertex: the ambient sum and the alpha
out vec4 zdSpecular;    // specular colour of the surface
out vec4 zdTex;         // coordinate sets 0 (xy) and 1 (zw)
out vec4 zdDiffuseTerms;   // per vertex: the intensities of lights 0-2; w the fog factor
out vec4 zdSpecularTerms;  // per vertex: the specular intensities of lights 0-2
out vec3 zdViewPosition;
out vec3 zdViewNormal;
out vec3 zdViewTangent;
out vec3 zdViewBinormal;
out vec4 zdShadow0;
out vec4 zdShadow1;
out vec4 zdShadow2;

vec3 zd_Rows(vec4 r0, vec4 r1, vec4 r2, vec4 p) { return vec3(dot(p, r0), dot(p, r1), dot(p, r2)); }

#if ZD_KIND != 0
void zd_AddBones(vec4 indices, vec4 weights, inout vec4 m0, inout vec4 m1, inout vec4 m2) {
  for (int i = 0; i < 4; ++i) {
    int b = clamp(int(indices[i] + 0.5), 0, 159);
    m0 += Bones[b] * weights[i];
    m1 += Bones[b + 1] * weights[i];
    m2 += Bones[b + 2] * weights[i];
  }
}
#endif

vec3 zd_Unit(vec3 v) { return v * inversesqrt(max(dot(v, v), 1e-30)); }

void main() {
#if ZD_KIND == 0
  vec4 m0 = WorldRows[0], m1 = WorldRows[1], m2 = WorldRows[2];
#else
  vec4 m0 = vec4(0.0), m1 = vec4(0.0), m2 = vec4(0.0);
  zd_AddBones(BLENDINDICES0, BLENDWEIGHT0, m0, m1, m2);
#if ZD_KIND == 2
  zd_AddBones(BLENDINDICES1, BLENDWEIGHT1, m0, m1, m2);
#endif
#endif
  vec3 world = zd_Rows(m0, m1, m2, vec4(POSITION0, 1.0));
  vec3 worldNormal = zd_Rows(m0, m1, m2, vec4(NORMAL0, 0.0));
#if ZD_OUTLINE
  world += zd_Unit(worldNormal) * ModelScalar.x;
#endif
  vec4 w4 = vec4(world, 1.0);
  vec3 view = zd_Rows(ViewRows[0], ViewRows[1], ViewRows[2], w4);
  vec3 viewNormal = zd_Unit(zd_Rows(ViewRows[0], ViewRows[1], ViewRows[2], vec4(worldNormal, 0.0)));
  vec4 v4 = vec4(view, 1.0);
  vec4 pixel = vec4(dot(v4, Projection[0]), dot(v4, Projection[1]), dot(v4, Projection[2]), dot(v4, Projection[3]));
  gl_Position = vec4(dot(pixel, DrawArea[0]), dot(pixel, DrawArea[1]), dot(pixel, DrawArea[2]), dot(pixel, DrawArea[3]));

  vec4 base = VertexFlags.x > 0.5 ? COLOR0 : zdL.v[42];
  zdBase = base;
  zdSpecular = (VertexFlags.y > 0.5 ? COLOR1 : zdL.v[43]) * VertexFlags.z;
  zdTex.xy = vec2(dot(vec4(TEXCOORD0.xy, 0.0, 1.0), TexRows[0]), dot(vec4(TEXCOORD0.xy, 0.0, 1.0), TexRows[1]));
  zdTex.zw = TEXCOORD1.xy;
  zdViewPosition = view;
  zdViewNormal = viewNormal;
#if ZD_NORMAL_MAP
  zdViewTangent = zd_Unit(zd_Rows(ViewRows[0], ViewRows[1], ViewRows[2], vec4(zd_Rows(m0, m1, m2, vec4(TANGENT0, 0.0)), 0.0)));
  zdViewBinormal = zd_Unit(zd_Rows(ViewRows[0], ViewRows[1], ViewRows[2], vec4(zd_Rows(m0, m1, m2, vec4(BINORMAL0, 0.0)), 0.0)));
#else
  zdViewTangent = vec3(1.0, 0.0, 0.0);
  zdViewBinormal = vec3(0.0, 1.0, 0.0);
#endif

  float fog = 1.0;
#if ZD_FOG == 1
  fog = 1.0 / exp(view.z * zdL.v[47].z);
#elif ZD_FOG == 2
  fog = 1.0 / exp((view.z * zdL.v[47].z) * (view.z * zdL.v[47].z));
#elif ZD_FOG == 3
  fog = zdL.v[47].x + view.z * zdL.v[47].y;
#endif
  zdDiffuseTerms = vec4(0.0, 0.0, 0.0, clamp(fog, 0.0, 1.0));
  zdSpecularTerms = vec4(0.0);
  zdColour = base;

#if ZD_LIGHTING == 1
  vec3 ambient = zdL.v[44].rgb;
  float power = zdL.v[45].x;
  vec2 r;
#if ZD_L0 > 0
  r = zd_Light(0, ZD_L0, view, viewNormal, power, ambient);
  zdDiffuseTerms.x = r.x;
  zdSpecularTerms.x = r.y;
#endif
#if ZD_L1 > 0
  r = zd_Light(1, ZD_L1, view, viewNormal, power, ambient);
  zdDiffuseTerms.y = r.x;
  zdSpecularTerms.y = r.y;
#endif
#if ZD_L2 > 0
  r = zd_Light(2, ZD_L2, view, viewNormal, power, ambient);
  zdDiffuseTerms.z = r.x;
  zdSpecularTerms.z = r.y;
#endif
  zdColour = vec4(ambient, base.a);
#endif

  zdShadow0 = vec4(0.0, 0.0, 0.0, 1.0);
  zdShadow1 = zdShadow0;
  zdShadow2 = zdShadow0;
#if ZD_SHADOW
  zdShadow0 = vec4(dot(w4, ShadowMatrix[0]), dot(w4, ShadowMatrix[1]), dot(w4, ShadowMatrix[2]), dot(w4, ShadowMatrix[3]));
  zdShadow1 = vec4(dot(w4, ShadowMatrix[4]), dot(w4, ShadowMatrix[5]), dot(w4, ShadowMatrix[6]), dot(w4, ShadowMatrix[7]));
  zdShadow2 = vec4(dot(w4, ShadowMatrix[8]), dot(w4, ShadowMatrix[9]), dot(w4, ShadowMatrix[10]), dot(w4, ShadowMatrix[11]));
#endif
}
