// Writes the seed archives of the archive fuzz target: small archives in every form.
#include <cstdio>
#include <fstream>
#include <string>

#include "tools/archive/ArchivePacker.h"

using namespace ZeDod::ArchivePacker;

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const std::string folder = argv[1];
  const std::vector<PackEntry> entries = {{"a.txt", std::vector<std::uint8_t>(300, 'a')},
                                          {"D/b.bin", {1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
                                          {"D/c.bin", std::vector<std::uint8_t>(2100, 7)}};
  auto write = [&](const std::string& name, const std::vector<std::uint8_t>& image) {
    std::ofstream out(folder + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  };
  // Folders that lead to each other: a mount must refuse them at once, not walk them.
  for (int encipher : {1, 0}) {
    PackOptions o;
    o.encipher = encipher;
    write("cross_linked" + std::to_string(encipher) + ".moss", PackCrossLinkedFolders(o));
  }
  int n = 0;
  for (int form = 0; form < 4; ++form) {
    for (int span : {255, 1}) {
      for (int flags = 0; flags < 4; ++flags) {
        PackOptions o;
        o.form = form;
        o.huffmanSpanKB = span;
        o.encipher = flags & 1;
        o.tableStored = flags & 2;
        write("seed" + std::to_string(n++) + ".moss", PackArchive(entries, o));
      }
    }
  }
  return 0;
}
