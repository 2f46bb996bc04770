// One way of reaching files directly per case (chosen with -DZD_CASE_...). Compiled with the
// file rule's header forced in, every case must be refused by the compiler.
#include <string>

#if defined(ZD_CASE_OFSTREAM)
#include <fstream>
void Case() { std::ofstream out("Save01.sav", std::ios::binary); }
#elif defined(ZD_CASE_OFSTREAM_DECLARED_ONLY)
// The stream names are declared by headers every file includes; naming one is enough.
void Case(std::ofstream* out) {}
#elif defined(ZD_CASE_IFSTREAM)
#include <fstream>
std::string Case() {
  std::ifstream in("Game.ini");
  return std::string(std::istreambuf_iterator<char>(in), {});
}
#elif defined(ZD_CASE_FSTREAM)
#include <fstream>
void Case() { std::fstream io("Game.ini"); }
#elif defined(ZD_CASE_WIDE_STREAM)
void Case(std::wofstream* out) {}
#elif defined(ZD_CASE_FILEBUF)
void Case(std::filebuf* buffer) {}
#elif defined(ZD_CASE_STD_FOPEN)
#include <cstdio>
void Case() { std::FILE* f = std::fopen("Log.txt", "ab"); }
#elif defined(ZD_CASE_FOPEN)
#include <stdio.h>
void Case() { FILE* f = fopen("Log.txt", "ab"); }
#elif defined(ZD_CASE_FREOPEN)
#include <cstdio>
void Case() { std::freopen("Log.txt", "w", stderr); }
#elif defined(ZD_CASE_FILESYSTEM_PATH)
#include <filesystem>
bool Case() { return std::filesystem::exists("Data"); }
#elif defined(ZD_CASE_FILESYSTEM_ALIAS)
// The clocks already declare the namespace, so an alias compiles without <filesystem>.
#include <chrono>
namespace fs = std::filesystem;
#elif defined(ZD_CASE_FILESYSTEM_USING)
#include <chrono>
using namespace std::filesystem;
#else
#error choose a case
#endif
