// archive_pack: packs a folder into an archive file (test data and sample games).
//   archive_pack FOLDER ARCHIVE [--form stored|lz|huffman|lzhuffman] [--span KB]
//                [--plain] [--table-stored] [--key KEYSTRING] [--code-page N (932)]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/archive/ArchivePacker.h"

// Turns the command line into PackOptions and hands the work to PackFolder. The exit code is 2 for
// a wrong command line, 1 when packing fails and 0 on success.
int main(int argc, char** argv) {
  using namespace ZeDod::ArchivePacker;
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: %s FOLDER ARCHIVE [--form stored|lz|huffman|lzhuffman] [--span KB] [--plain]"
                 " [--table-stored] [--key KEYSTRING] [--code-page N]\n",
                 argv[0]);
    return 2;
  }
  PackOptions options;
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option that needs a value but stands last matches none of its branches and is reported as
    // unknown.
    const bool hasValue = i + 1 < argc;
    if (arg == "--form" && hasValue) {
      const std::string form = argv[++i];
      if (form == "stored") {
        options.form = kStored;
      } else if (form == "lz") {
        options.form = kLz;
      } else if (form == "huffman") {
        options.form = kHuffman;
      } else if (form == "lzhuffman") {
        options.form = kLzHuffman;
      } else {
        std::fprintf(stderr, "unknown form: %s\n", form.c_str());
        return 2;
      }
    } else if (arg == "--span" && hasValue) {
      // The header keeps this in one byte, so larger numbers wrap: 300 becomes 44. Text that is no
      // number gives 0.
      options.huffmanSpanKB = std::atoi(argv[++i]) & 0xFF;
    } else if (arg == "--plain") {
      options.encipher = false;
    } else if (arg == "--table-stored") {
      options.tableStored = true;
    } else if (arg == "--key" && hasValue) {
      // PackArchive uses at most the first 63 bytes of this string.
      options.keyString = argv[++i];
    } else if (arg == "--code-page" && hasValue) {
      options.codePage = static_cast<std::uint32_t>(std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "unknown option: %s\n", arg.c_str());
      return 2;
    }
  }
  // PackFolder returns only true or false, so the message lists the possible causes together.
  if (!PackFolder(argv[1], argv[2], options)) {
    std::fprintf(
        stderr,
        "cannot pack %s into %s (folder unreadable, a name outside code page %u, or file unwritable)\n",
        argv[1], argv[2], static_cast<unsigned>(options.codePage));
    return 1;
  }
  return 0;
}
