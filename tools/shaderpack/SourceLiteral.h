// A packed shader set written into a generated source file: the text as a C string literal in
// lines of 96 characters, quotes, backslashes and question marks escaped (no trigraphs).
#pragma once

#include <cstddef>
#include <fstream>
#include <string>

namespace zd_shaderpack {

inline void WriteLiteral(std::ofstream& out, const char* name, const std::string& text) {
  out << "const char " << name << "[] =\n";
  for (std::size_t at = 0; at < text.size(); at += 96) {
    out << "    \"";
    for (char c : text.substr(at, 96)) {
      if (c == '"' || c == '\\') out << '\\';
      if (c == '?') {
        out << "\\?";
        continue;
      }
      out << c;
    }
    out << "\"\n";
  }
  if (text.empty()) out << "    \"\"\n";
  out << ";\n";
}

}  // namespace zd_shaderpack
