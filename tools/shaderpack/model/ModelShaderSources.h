// The entries of the model shader set, composed from the model GLSL sources (glsl/model) with
// the defines of each variant, in the order of the back end's model code table
// (ShaderModelCodes, ZdGraphicsD3D11/D3D11ShaderPack.h): the vertex groups, then the pixel
// groups, each group with its keys outermost first. Shared by the packer and its tests.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/shaderpack/ShaderSources.h"

namespace zd_shaderpack {

struct ModelSourceFiles {
  std::string common, vertex, pixel;
};

// The light types (0 off, 1 point, 2 spot, 3 directional) of slots 0-2 of each of the 20
// vertex-lighting combinations, and the folded types (0 off, 1 point or spot, 3 directional)
// of the 10 pixel-lighting combinations, in the order of the back end's light tables.
inline std::vector<std::array<int, 3>> VertexLightCombinations() {
  std::vector<std::array<int, 3>> out;
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b <= a; ++b)
      for (int c = 0; c <= b; ++c) out.push_back({a, b, c});
  return out;
}
inline std::vector<std::array<int, 3>> PixelLightCombinations() {
  std::vector<std::array<int, 3>> out;
  const auto unfold = [](int t) { return t == 2 ? 3 : t; };
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b <= a; ++b)
      for (int c = 0; c <= b; ++c) out.push_back({unfold(a), unfold(b), unfold(c)});
  return out;
}

// Strips whole-line comments and blank lines (the set is large; the text is for the compiler).
inline std::string CompactSource(const std::string& text) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    const std::size_t first = line.find_first_not_of(' ');
    if (first != std::string::npos && line.compare(first, 2, "//") != 0) out += line + "\n";
    at = end + 1;
  }
  return out;
}

struct ModelVertexKey {
  int kind = 0, normalMap = 0, fog = 0, shadow = 0, lighting = 0, outline = 0, shadowDraw = 0;
  std::array<int, 3> lights{0, 0, 0};
};

struct ModelPixelKey {
  int pixelKind = 0, toon = 0, g1 = 0, g2 = 0, extra = 0, second = 0, normalMap = 0, shadow = 0;
  std::array<int, 3> lights{0, 0, 0};
  int lightCount = 1, alpha = 0, materialKind = 0;
};

inline std::string ModelVertexSource(const ModelSourceFiles& f, const ModelVertexKey& k) {
  const std::string defines = Define("ZD_VERTEX_STAGE", 1) + Define("ZD_KIND", k.kind) +
                              Define("ZD_NORMAL_MAP", k.normalMap) + Define("ZD_FOG", k.fog) +
                              Define("ZD_SHADOW", k.shadow) + Define("ZD_LIGHTING", k.lighting) +
                              Define("ZD_OUTLINE", k.outline) + Define("ZD_SHADOW_DRAW", k.shadowDraw) +
                              Define("ZD_L0", k.lights[0]) + Define("ZD_L1", k.lights[1]) +
                              Define("ZD_L2", k.lights[2]);
  return Compose(defines, CompactSource(f.vertex), CompactSource(f.common));
}

inline std::string ModelPixelSource(const ModelSourceFiles& f, const ModelPixelKey& k) {
  const std::string defines =
      Define("ZD_VERTEX_STAGE", 0) + Define("ZD_PIXEL_KIND", k.pixelKind) + Define("ZD_TOON", k.toon) +
      Define("ZD_G1", k.g1) + Define("ZD_G2", k.g2) + Define("ZD_EXTRA", k.extra) + Define("ZD_SECOND", k.second) +
      Define("ZD_NORMAL_MAP", k.normalMap) + Define("ZD_SHADOW", k.shadow) + Define("ZD_P0", k.lights[0]) +
      Define("ZD_P1", k.lights[1]) + Define("ZD_P2", k.lights[2]) + Define("ZD_LIGHT_COUNT", k.lightCount) +
      Define("ZD_ALPHA_INDEX", k.alpha) + Define("ZD_MATERIAL_KIND", k.materialKind);
  return Compose(defines, CompactSource(f.pixel), CompactSource(f.common));
}

inline constexpr int kModelVertexEntries = 6 + 24 + 6 + 960 + 48 + 24;
inline constexpr int kModelPixelEntries = 4 + 6 + 2 + 12 + 2 + 320 + 120 + 400 + 192 + 72 + 240 + 4 + 2 + 10;

inline std::vector<Entry> ModelEntries(const ModelSourceFiles& f) {
  std::vector<Entry> entries;
  const auto vertex = [&](const ModelVertexKey& k) { entries.push_back({true, ModelVertexSource(f, k)}); };
  const auto pixel = [&](const ModelPixelKey& k) { entries.push_back({false, ModelPixelSource(f, k)}); };
  const auto vertexLights = VertexLightCombinations();
  const auto pixelLights = PixelLightCombinations();

  // Outline while a shadow map is drawn: K, B.
  for (int k = 0; k < 3; ++k)
    for (int b = 0; b < 2; ++b) vertex({.kind = k, .normalMap = b, .outline = 1, .shadowDraw = 1});
  // Outline: K, B, F.
  for (int k = 0; k < 3; ++k)
    for (int b = 0; b < 2; ++b)
      for (int fog = 0; fog < 4; ++fog) vertex({.kind = k, .normalMap = b, .fog = fog, .outline = 1});
  // Drawing into a shadow map: K, B.
  for (int k = 0; k < 3; ++k)
    for (int b = 0; b < 2; ++b) vertex({.kind = k, .normalMap = b, .shadowDraw = 1});
  // Lit per vertex: D, K, B, F, vertex-lighting combination.
  for (int d = 0; d < 2; ++d)
    for (int k = 0; k < 3; ++k)
      for (int b = 0; b < 2; ++b)
        for (int fog = 0; fog < 4; ++fog)
          for (const auto& lights : vertexLights)
            vertex({.kind = k, .normalMap = b, .fog = fog, .shadow = d, .lighting = 1, .lights = lights});
  // Lit per pixel: D, K, B, F.
  for (int d = 0; d < 2; ++d)
    for (int k = 0; k < 3; ++k)
      for (int b = 0; b < 2; ++b)
        for (int fog = 0; fog < 4; ++fog) vertex({.kind = k, .normalMap = b, .fog = fog, .shadow = d, .lighting = 2});
  // Unlit: K, B, F.
  for (int k = 0; k < 3; ++k)
    for (int b = 0; b < 2; ++b)
      for (int fog = 0; fog < 4; ++fog) vertex({.kind = k, .normalMap = b, .fog = fog});

  // Drawing into a shadow map: toon 1 (G1, A), toon 2 (E, A), others (A).
  for (int g1 = 0; g1 < 2; ++g1)
    for (int a = 0; a < 2; ++a) pixel({.pixelKind = 3, .toon = 1, .g1 = g1, .alpha = a});
  for (int e = 0; e < 3; ++e)
    for (int a = 0; a < 2; ++a) pixel({.pixelKind = 3, .toon = 2, .extra = e, .alpha = a});
  for (int a = 0; a < 2; ++a) pixel({.pixelKind = 3, .alpha = a});
  // Material kinds 3-8: kind, A.
  for (int m = 3; m <= 8; ++m)
    for (int a = 0; a < 2; ++a) pixel({.pixelKind = 4, .alpha = a, .materialKind = m});
  // The plain draw mode: B.
  for (int b = 0; b < 2; ++b) pixel({.pixelKind = 5, .normalMap = b});
  // Lit per vertex: toon 1 (D, G1, G2, B, pixel-lighting combination, A), toon 2 (D, E,
  // combination, A), plain (D, S, B, combination, A).
  for (int d = 0; d < 2; ++d)
    for (int g1 = 0; g1 < 2; ++g1)
      for (int g2 = 0; g2 < 2; ++g2)
        for (int b = 0; b < 2; ++b)
          for (const auto& lights : pixelLights)
            for (int a = 0; a < 2; ++a)
              pixel({.pixelKind = 1, .toon = 1, .g1 = g1, .g2 = g2, .normalMap = b, .shadow = d, .lights = lights,
                     .alpha = a});
  for (int d = 0; d < 2; ++d)
    for (int e = 0; e < 3; ++e)
      for (const auto& lights : pixelLights)
        for (int a = 0; a < 2; ++a) pixel({.pixelKind = 1, .toon = 2, .extra = e, .shadow = d, .lights = lights, .alpha = a});
  for (int d = 0; d < 2; ++d)
    for (int s = 0; s < 5; ++s)
      for (int b = 0; b < 2; ++b)
        for (const auto& lights : pixelLights)
          for (int a = 0; a < 2; ++a)
            pixel({.pixelKind = 1, .second = s, .normalMap = b, .shadow = d, .lights = lights, .alpha = a});
  // Lit per pixel: the same with the light count (1-6) for the combination.
  for (int d = 0; d < 2; ++d)
    for (int g1 = 0; g1 < 2; ++g1)
      for (int g2 = 0; g2 < 2; ++g2)
        for (int b = 0; b < 2; ++b)
          for (int n = 1; n <= 6; ++n)
            for (int a = 0; a < 2; ++a)
              pixel({.pixelKind = 2, .toon = 1, .g1 = g1, .g2 = g2, .normalMap = b, .shadow = d, .lightCount = n,
                     .alpha = a});
  for (int d = 0; d < 2; ++d)
    for (int e = 0; e < 3; ++e)
      for (int n = 1; n <= 6; ++n)
        for (int a = 0; a < 2; ++a) pixel({.pixelKind = 2, .toon = 2, .extra = e, .shadow = d, .lightCount = n, .alpha = a});
  for (int d = 0; d < 2; ++d)
    for (int s = 0; s < 5; ++s)
      for (int b = 0; b < 2; ++b)
        for (int n = 1; n <= 6; ++n)
          for (int a = 0; a < 2; ++a)
            pixel({.pixelKind = 2, .second = s, .normalMap = b, .shadow = d, .lightCount = n, .alpha = a});
  // Unlit: toon 1 (G1, A), toon 2 (A), plain (S, A).
  for (int g1 = 0; g1 < 2; ++g1)
    for (int a = 0; a < 2; ++a) pixel({.toon = 1, .g1 = g1, .alpha = a});
  for (int a = 0; a < 2; ++a) pixel({.toon = 2, .alpha = a});
  for (int s = 0; s < 5; ++s)
    for (int a = 0; a < 2; ++a) pixel({.second = s, .alpha = a});
  return entries;
}

}  // namespace zd_shaderpack
