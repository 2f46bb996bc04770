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
  int n = 0;
  for (int form = 0; form < 4; ++form) {
    for (int span : {255, 1}) {
      for (int flags = 0; flags < 4; ++flags) {
        PackOptions o;
        o.form = form;
        o.huffmanSpanKB = span;
        o.encipher = flags & 1;
        o.tableStored = flags & 2;
        const auto image = PackArchive(entries, o);
        std::ofstream out(folder + "/seed" + std::to_string(n++) + ".moss", std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
      }
    }
  }
  return 0;
}
