// Writes the Live2D part's two built-in shader packs (Direct3D 11 and Direct3D 9) as the
// source file ZeDodSource/ZdLive2DCubism4/Live2DShaderPacks.inc.
//
//   live2d_shader_packer OUTPUT.inc
#include <cstdio>
#include <fstream>

#include "tools/shaderpack/live2d/Live2DShaderPack.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: live2d_shader_packer OUTPUT.inc\n");
    return 2;
  }
  std::ofstream out(argv[1], std::ios::binary);
  out << zd_shaderpack::Live2DShaderPackSource();
  return out ? 0 : 1;
}
