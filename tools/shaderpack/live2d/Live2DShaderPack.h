// The text of one built-in Live2D shader pack: an in-memory archive, LZ-compressed and six-bit
// packed like the other built-in shader sets. Nothing in the player reads a member yet, so
// the archive is empty.
#pragma once

#include <string>
#include <vector>

#include "tools/archive/ArchivePacker.h"

namespace zd_shaderpack {

inline std::string Live2DShaderPackText() {
  ZeDod::ArchivePacker::PackOptions options;
  options.encipher = false;
  options.form = ZeDod::ArchivePacker::kStored;
  const std::vector<std::uint8_t> archive = ZeDod::ArchivePacker::PackArchive({}, options);
  return ZeDod::ArchivePacker::EncodeTextBlob(archive.data(), archive.size());
}

// The source file the player compiles in: both packs as writable arrays (the loader unpacks
// the text packing in place, once).
inline std::string Live2DShaderPackSource() {
  const std::string text = Live2DShaderPackText();
  std::string out = "// Written by tools/shaderpack/live2d; do not edit.\n";
  for (const char* name : {"kLive2DShaderPackD3D11", "kLive2DShaderPackD3D9"}) {
    out += std::string("char ") + name + "[] = \"" + text + "\";\n";
  }
  return out;
}

}  // namespace zd_shaderpack
