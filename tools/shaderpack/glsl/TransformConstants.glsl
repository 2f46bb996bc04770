// The 3D transform constants as the standard vertex shaders read them (vertex slot 1):
// the draw-area matrix and the projection by columns, the view and world matrices by their
// first three columns, the model scalar and the vertex flags.
layout(std140) uniform VSConstants1 {
  vec4 DrawArea[4];
  vec4 Projection[4];
  vec4 ViewRows[3];
  vec4 WorldRows[3];
  vec4 ModelScalar;
  vec4 VertexFlags;
};
