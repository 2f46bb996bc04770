// Standard 3D vertex: world, view and projection as plain transforms.
in vec3 POSITION0;
in vec4 COLOR0;
#if ZD_VERTEX_TEXTURED
in vec2 TEXCOORD0;
#endif
out vec4 zdColour;
out vec2 zdTex0;
out vec2 zdTex1;
void main() {
  vec4 local = vec4(POSITION0, 1.0);
  vec4 world = vec4(dot(local, WorldRows[0]), dot(local, WorldRows[1]), dot(local, WorldRows[2]), 1.0);
  vec4 view = vec4(dot(world, ViewRows[0]), dot(world, ViewRows[1]), dot(world, ViewRows[2]), 1.0);
  gl_Position = vec4(dot(view, Projection[0]), dot(view, Projection[1]), dot(view, Projection[2]),
                     dot(view, Projection[3]));
  zdColour = COLOR0;
  zdTex0 = vec2(0.0);
  zdTex1 = vec2(0.0);
#if ZD_VERTEX_TEXTURED
  zdTex0 = TEXCOORD0;
#endif
}
