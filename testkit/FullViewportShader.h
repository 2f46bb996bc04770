// A vertex shader for GL device tests that draw every pixel of the viewport: six vertices
// without inputs, two triangles of opposite winding over it, so any cull mode leaves one.
// Draw it with Draw(6) as a triangle list and no input layout.
#pragma once

namespace zd_test {

inline constexpr char kFullViewportVertexShader[] =
    "#version 330 core\n"
    "void main() {\n"
    "  vec2 p[6] = vec2[6](vec2(-1, -1), vec2(3, -1), vec2(-1, 3), vec2(-1, -1), vec2(-1, 3), vec2(3, -1));\n"
    "  gl_Position = vec4(p[gl_VertexID], 0.0, 1.0);\n"
    "}\n";
inline constexpr unsigned kFullViewportVertexShaderLength = sizeof kFullViewportVertexShader - 1;

}  // namespace zd_test
