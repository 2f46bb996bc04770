// Writes code-page tables read from this system's iconv as C++ constants, at build time:
// nls_table_writer OUTPUT CODEPAGE... (see platform/nls/CMakeLists.txt). Not part of the player.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/nls/table/CodePageTable.h"

namespace {

// Emits one definition such as "constexpr std::uint8_t kLeadBytes932[32] = {", the size taken from
// the values so that declared length and contents cannot disagree.
void WriteArray(std::FILE* out, const char* type, const std::string& name,
                const std::vector<unsigned>& values) {
  std::fprintf(out, "constexpr %s %s[%zu] = {", type, name.c_str(), values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Index 0 also satisfies the test, so the first value starts a fresh row and rows hold 24
    // values. The comma after the last value is legal in a C++ initialiser.
    std::fprintf(out, "%s%u,", i % 24 == 0 ? "\n" : "", values[i]);
  }
  std::fprintf(out, "\n};\n");
}

// Packs eight flags to a byte, lowest bit first, rounding the size up. Nine flags take two bytes,
// and flag 8 lands in bit 0 of byte 1; a reader must use the same order.
std::vector<unsigned> Bits(const std::vector<bool>& flags) {
  std::vector<unsigned> bytes((flags.size() + 7) / 8, 0);
  for (std::size_t i = 0; i < flags.size(); ++i)
    if (flags[i]) bytes[i / 8] |= 1u << (i % 8);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: nls_table_writer OUTPUT CODEPAGE...\n");
    return 2;
  }
  const std::string path = argv[1];
  // Everything goes to a side file that is renamed at the very end, so a run that stops early
  // never leaves a half-written table under the final name.
  const std::string temporary = path + ".part";
  std::FILE* out = std::fopen(temporary.c_str(), "w");
  if (out == nullptr) return 1;
  std::fprintf(out, "// Written at build time by nls_table_writer from this system's iconv.\n");
  std::string list;
  for (int a = 2; a < argc; ++a) {
    const unsigned codePage = static_cast<unsigned>(std::strtoul(argv[a], nullptr, 10));
    const zd_nls::PageInfo* page = nullptr;
    for (const auto& known : zd_nls::kPages)
      if (known.codePage == codePage) page = &known;
    auto table = std::make_unique<zd_nls::CodePageTable>();
    if (page != nullptr) zd_nls::ReadCodePageFromIconv(*page, *table);
    // One failing page ends the whole run. The stream is closed before its file is removed, and
    // the output path has not been touched yet.
    if (!table->ok) {
      std::fprintf(stderr, "nls_table_writer: iconv has no code page %s\n", argv[a]);
      std::fclose(out);
      std::remove(temporary.c_str());
      return 1;
    }
    const std::string n = std::to_string(codePage);
    WriteArray(out, "std::uint16_t", "kToUnicode" + n,
               std::vector<unsigned>(table->toUnicode.begin(), table->toUnicode.end()));
    WriteArray(out, "std::uint16_t", "kFromUnicode" + n,
               std::vector<unsigned>(table->fromUnicode.begin(), table->fromUnicode.end()));
    WriteArray(out, "std::uint8_t", "kToUnicodeMapped" + n, Bits(table->toUnicodeMapped));
    WriteArray(out, "std::uint8_t", "kFromUnicodeMapped" + n, Bits(table->fromUnicodeMapped));
    WriteArray(out, "std::uint8_t", "kLeadBytes" + n,
               Bits(std::vector<bool>(table->leadByte.begin(), table->leadByte.end())));
    // The rows are gathered here and printed after the loop, because they refer to the arrays by
    // name. Their order has to follow the members of PackedCodePage.
    list += "    {" + n + ", kToUnicode" + n + ", kFromUnicode" + n + ", kToUnicodeMapped" + n +
            ", kFromUnicodeMapped" + n + ", kLeadBytes" + n + ", " +
            std::to_string(static_cast<unsigned>(table->defaultUnit)) + "},\n";
  }
  std::fprintf(out, "constexpr zd_nls::PackedCodePage kBuiltInPages[] = {\n%s};\n", list.c_str());
  // Closing flushes what is still buffered, so a failure here counts as a failed write and
  // prevents the rename.
  const bool written = std::fclose(out) == 0;
  if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) return 1;
  return 0;
}
