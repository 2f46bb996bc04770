// Mounts any bytes as an archive image and reads every member it lists: a damaged archive
// must fail its mount or its members, never read or write outside its buffers.
#include <cstdint>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <cstring>
#include <string>
#include <vector>

#include "ZeDodSource/ZdArchive/ZdArchive.h"
#include "ZeDodSource/ZdArchive/ZdArchiveCodec.h"
#include "platform/base/Utf16.h"

using namespace ZeDod;

namespace {

void ReadFolder(MountedArchive& a, const char* pattern) {
  FindFileInfoW info;
  ArchiveFindRecord* find = ArchiveFindFirst(a, pattern, &info);
  if (find == nullptr) return;
  int guard = 0;
  do {
    if (info.directory || info.name[0] == 0) continue;
    char name[600] = {};
    for (int i = 0; i < 259 && info.name[i]; ++i) name[i] = static_cast<char>(info.name[i] & 0x7F);
    MemberStream s;
    if (ArchiveMemberOpen(s, a, name, 0) == 0) {
      std::uint8_t buffer[4096];
      ArchiveMemberSeek(s, 3, 0);
      while (ArchiveMemberRead(s, buffer, sizeof buffer) > 0) {
      }
      ArchiveMemberClose(s);
    }
  } while (ArchiveFindNext(find, &info) == 0 && ++guard < 64);
  ArchiveFindClose(find);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> image(data, data + size);
  MountedArchive a;
  InitializeMountedArchive(a);
  if (OpenArchiveFromMemoryImage(a, image.data(), image.size(), 0, 0, nullptr, nullptr) == 0) {
    ReadFolder(a, "*");
    ReadFolder(a, "D/*");
    ReleaseMountedArchiveData(a);
  }
  // The same bytes as an archive file, streamed (only the table block in memory).
  static const std::string file =
      (std::filesystem::temp_directory_path() / ("zd_fuzz_archive_" + std::to_string(getpid()) + ".moss")).string();
  static const std::u16string path = ZdUtf8ToUtf16(file);
  static const struct RemoveAtExit {
    ~RemoveAtExit() { std::remove(file.c_str()); }
  } removeAtExit;
  if (FILE* f = std::fopen(file.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    MountedArchive streamed;
    InitializeMountedArchive(streamed);
    if (OpenArchiveStreamed(streamed, path.c_str(), nullptr) == 0) {
      ReadFolder(streamed, "*");
      CloseMountedArchive(streamed);
    }
  }
  // The codecs on their own, with the input as a stream.
  std::vector<std::uint8_t> out(1 << 16);
  DecodeLz(data, size, out.data(), out.size());
  DecodeHuffman(data, size, out.data(), out.size());
  DecodeSixBitText(reinterpret_cast<const char*>(data), size, out.data(), out.size());
  DecodeSevenBitText(reinterpret_cast<const char*>(data), size, out.data(), out.size());
  return 0;
}
