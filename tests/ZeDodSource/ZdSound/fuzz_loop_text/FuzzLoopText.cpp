// Offers any bytes as a loop text file read through the file layer, and as a sound path the
// loop file's name is built from: the reader stays inside its text and gives a start before
// its end or nothing; the name stays inside its room.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ZeDodSource/ZdChar/ZdChar.h"
#include "ZeDodSource/ZdSound/SoundInternal.h"

using namespace ZeDod;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string name = [] {
    UseUtf8CharCode();
    return "zd_fuzz_loop_" + std::to_string(::getpid()) + "_loop.txt";
  }();
  static const std::u16string wideName(name.begin(), name.end());
  if (FILE* file = std::fopen(name.c_str(), "wb")) {
    if (size > 0) std::fwrite(data, 1, size, file);
    std::fclose(file);
  }
  std::int32_t start = -1, end = -1;
  if (ReadLoopTextFile(reinterpret_cast<const WCHAR*>(wideName.c_str()), &start, &end) == 0 && !(start < end)) {
    std::abort();
  }
  std::remove(name.c_str());

  // The same bytes as a UTF-16 sound path (terminated), for the name of its loop file.
  std::vector<char16_t> path(size / 2 + 1, 0);
  if (size >= 2) std::memcpy(path.data(), data, size / 2 * 2);
  std::vector<char16_t> out(1536 + 8, 0);
  BuildLoopTextFileName(reinterpret_cast<const WCHAR*>(path.data()), reinterpret_cast<WCHAR*>(out.data()));
  return 0;
}
