// The entries of the built-in shader sets, composed from the GLSL sources with the defines of
// each entry: the Direct3D 11 base 2D code table in the group order that back end reads, and
// the Direct3D 9 base archive's members by name. Shared by the packer and its tests.
#pragma once

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace zd_shaderpack {

struct SourceFiles {
  // fixedFunction: the Direct3D 11 constants followed by the shared maths.
  std::string fixedFunction, fixedFunctionMaths, fixedFunctionD3D9, pixelD3D9, vertex2DD3D9;
  std::string transformConstants, vertex2D, vertex3D, pixel, mask, transferVertex, transferPixel;
};

inline std::string ReadSourceFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every source of the folder; a missing file reads as empty.
inline SourceFiles ReadSourceFiles(const std::string& folder) {
  SourceFiles files;
  files.fixedFunctionMaths = ReadSourceFile(folder + "/FixedFunction.glsl");
  files.fixedFunction = ReadSourceFile(folder + "/FixedFunctionConstants.glsl") + files.fixedFunctionMaths;
  files.fixedFunctionD3D9 = ReadSourceFile(folder + "/FixedFunctionConstantsD3D9.glsl");
  files.pixelD3D9 = ReadSourceFile(folder + "/PixelD3D9.glsl");
  files.vertex2DD3D9 = ReadSourceFile(folder + "/Vertex2DD3D9.glsl");
  files.transformConstants = ReadSourceFile(folder + "/TransformConstants.glsl");
  files.vertex2D = ReadSourceFile(folder + "/Vertex2D.glsl");
  files.vertex3D = ReadSourceFile(folder + "/Vertex3D.glsl");
  files.pixel = ReadSourceFile(folder + "/Pixel.glsl");
  files.mask = ReadSourceFile(folder + "/Mask.glsl");
  files.transferVertex = ReadSourceFile(folder + "/TransferVertex.glsl");
  files.transferPixel = ReadSourceFile(folder + "/TransferPixel.glsl");
  return files;
}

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
  // The mask image holds its value in red (one 8-bit channel); a mask graph is read by channel
  // a, r, g, b in the back end's order, whose texel components are r, g, b, a.
  const auto mask = [&](int graph, int reverse, int component) {
    entries.push_back({false, Compose(Define("ZD_MASK_GRAPH", graph) + Define("ZD_MASK_REVERSE", reverse) +
                                          Define("ZD_MASK_CHANNEL", component),
                                      f.mask)});
  };
  const int component[4] = {3, 0, 1, 2};
  mask(0, 0, 0);
  mask(0, 1, 0);
  for (int c = 0; c < 4; ++c) mask(1, 0, component[c]);
  for (int c = 0; c < 4; ++c) mask(1, 1, component[c]);
  entries.push_back({true, Compose("", f.transferVertex)});
  entries.push_back({true, Compose(Define("ZD_TRANSFER_EIGHT", 1), f.transferVertex)});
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

// A Direct3D 9 shader blob of ours: the version token (pixel 0xFFFF0300, vertex 0xFFFE0300),
// the token "ZGLS", the GLSL text and a zero byte, padded with zeros to whole tokens.
inline std::vector<std::uint8_t> D3D9Blob(bool vertex, const std::string& source) {
  std::vector<std::uint8_t> blob = {0x00, 0x03, static_cast<std::uint8_t>(vertex ? 0xFE : 0xFF), 0xFF, 'Z', 'G', 'L', 'S'};
  blob.insert(blob.end(), source.begin(), source.end());
  blob.push_back(0);
  while (blob.size() % 4 != 0) blob.push_back(0);
  return blob;
}

struct NamedEntry {
  std::string name;
  Entry entry;
};

// The Direct3D 9 base archive: the 2D vertex shader, the untextured and blend pixel shaders
// and the mask shaders under the back end's member names. The alpha test is the device's
// (after any pixel shader), so the "ach" digit makes no difference to a member.
inline std::vector<NamedEntry> D3D9BaseMembers(const SourceFiles& f) {
  std::vector<NamedEntry> members;
  const std::string include = f.fixedFunctionD3D9 + f.fixedFunctionMaths;
  members.push_back({"Base2DVertexShader.vso", {true, Compose("", f.vertex2DD3D9)}});
  for (int type = 0; type < 7; ++type)
    for (int ach = 0; ach < 2; ++ach)
      members.push_back({"ps_nonetex_type" + std::to_string(type) + "_ach" + std::to_string(ach) + ".pso",
                         {false, Compose(PixelDefines(0, type, 0, 0, 0, -1), f.pixelD3D9, include)}});
  for (int blend = 0; blend < 4; ++blend)
    for (int type = 0; type < 7; ++type)
      for (int igcolor = 0; igcolor < 2; ++igcolor)
        for (int igtalpha = 0; igtalpha < 2; ++igtalpha)
          for (int ach = 0; ach < 2; ++ach) {
            const std::string name = "ps_blend" + std::to_string(blend) + "_type" + std::to_string(type) + "_igcolor" +
                                     std::to_string(igcolor) + "_igtalpha" + std::to_string(igtalpha) + "_ach" +
                                     std::to_string(ach) + ".pso";
            members.push_back({name, {false, Compose(PixelDefines(1, type, 0, igtalpha, 0, blend - 1) +
                                                         Define("ZD_IGNORE_COLOUR", igcolor),
                                                     f.pixelD3D9, include)}});
          }
  // The mask image holds its value in alpha.
  const auto mask = [&](const std::string& name, int graph, int reverse, int component) {
    members.push_back({name, {false, Compose(Define("ZD_MASK_GRAPH", graph) + Define("ZD_MASK_REVERSE", reverse) +
                                                 Define("ZD_MASK_CHANNEL", component),
                                             f.mask)}});
  };
  mask("ps_mask_blend.pso", 0, 0, 3);
  // Channels a, r, g, b in the back end's order; the texel's components are r, g, b, a.
  const char* channels = "argb";
  const int component[4] = {3, 0, 1, 2};
  for (int c = 0; c < 4; ++c) {
    const std::string stem = std::string("ps_mask_blend_use_grhandle_ch") + channels[c];
    mask(stem + ".pso", 1, 0, component[c]);
    mask(stem + "_reverse.pso", 1, 1, component[c]);
  }
  return members;
}

}  // namespace zd_shaderpack
