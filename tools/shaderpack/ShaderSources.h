// The entries of the base 2D shader set, composed from the GLSL sources with the defines of
// each entry, in the group order the back end reads. Shared by the packer and its tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zd_shaderpack {

struct SourceFiles {
  std::string fixedFunction, transformConstants, vertex2D, vertex3D, pixel, mask, transferVertex, transferPixel;
};

struct Entry {
  bool vertex;
  std::string source;
};

inline std::string Compose(const std::string& defines, const std::string& body, const std::string& include = {}) {
  return "#version 330 core\n" + defines + include + "\n" + body;
}

inline std::string Define(const char* name, int value) {
  return std::string("#define ") + name + " " + std::to_string(value) + "\n";
}

inline std::string PixelDefines(int textured, int kind, int colourScale, int opaque, int alpha, int graph) {
  return Define("ZD_TEXTURED", textured) + Define("ZD_BLEND_KIND", kind) + Define("ZD_COLOUR_SCALE", colourScale) +
         Define("ZD_OPAQUE", opaque) + Define("ZD_ALPHA_INDEX", alpha) + Define("ZD_BLEND_GRAPH", graph);
}

inline std::vector<Entry> Base2DEntries(const SourceFiles& f) {
  std::vector<Entry> entries;
  // Standard vertex shaders, one per vertex kind.
  for (int kind = 0; kind < 8; ++kind) {
    const bool is2D = kind <= 2 || kind == 7;
    const int textured = kind == 0 || kind == 3 ? 0 : 1;
    const int blend = kind == 2 || kind == 7 ? 1 : 0;
    entries.push_back({true, Compose(Define("ZD_VERTEX_TEXTURED", textured) + Define("ZD_VERTEX_BLEND", blend),
                                     is2D ? f.vertex2D : f.vertex3D, f.transformConstants)});
  }
  // Untextured: alpha index + 2 x kind.
  for (int i = 0; i < 14; ++i)
    entries.push_back({false, Compose(PixelDefines(0, i / 2, 0, 0, i % 2, -1), f.pixel, f.fixedFunction)});
  // Textured: four groups of 56, 2 x (4 x kind + 2 x colour scale + opacity) + alpha index.
  for (int group = 0; group < 4; ++group)
    for (int j = 0; j < 56; ++j) {
      const int q = j / 2;
      entries.push_back(
          {false, Compose(PixelDefines(1, q / 4, (q / 2) % 2, q % 2, j % 2, group - 1), f.pixel, f.fixedFunction)});
    }
  const auto mask = [&](int reverse, int channel) {
    entries.push_back({false, Compose(Define("ZD_MASK_REVERSE", reverse) + Define("ZD_MASK_CHANNEL", channel), f.mask)});
  };
  mask(0, -1);
  mask(1, -1);
  for (int c = 0; c < 4; ++c) mask(0, c);
  for (int c = 0; c < 4; ++c) mask(1, c);
  entries.push_back({true, Compose("", f.transferVertex)});
  entries.push_back({true, Compose("", f.transferVertex)});
  entries.push_back({false, Compose("", f.transferPixel)});
  return entries;
}

// 16-bit little-endian sizes, then the codes in order.
inline std::vector<std::uint8_t> CodeTable(const std::vector<Entry>& entries) {
  std::vector<std::uint8_t> table;
  for (const Entry& e : entries) {
    table.push_back(static_cast<std::uint8_t>(e.source.size() & 0xFF));
    table.push_back(static_cast<std::uint8_t>(e.source.size() >> 8));
  }
  for (const Entry& e : entries) table.insert(table.end(), e.source.begin(), e.source.end());
  return table;
}

}  // namespace zd_shaderpack
