// Offers damaged Ogg Theora streams to the decoder: the open refuses them or gives a decoder
// whose seeks, steps and frame deliveries end (with a frame or without one) and whose close
// ends its thread, never reading or writing outside a buffer. The page checksums of the input
// are made right first, so damage reaches libtheora and the index instead of stopping at the
// Ogg layer.
#include <ogg/ogg.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/ZdFile/ZdFile.h"
#include "ZeDodSource/ZoDerAVodEve/ZoDerAVodEve.h"

using namespace ZeDod;

// Under AddressSanitizer fresh heap memory reads as 0x01 bytes (up to 1 MB a block), so a
// pointer libtheora never set is wild on every run, not only once the heap hands back a block
// that still holds an old pointer.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
  // The thread-local guess stays off as in every test program (cmake/TestMain.cpp).
  return "malloc_fill_byte=1:max_malloc_fill_size=1048576:intercept_tls_get_addr=0";
}

namespace {

void FixPageChecksums(std::vector<std::uint8_t>& bytes) {
  std::size_t at = 0;
  while (at + 27 <= bytes.size()) {
    if (std::memcmp(&bytes[at], "OggS", 4) != 0) {
      ++at;
      continue;
    }
    const std::size_t segments = bytes[at + 26];
    if (at + 27 + segments > bytes.size()) return;
    std::size_t body = 0;
    for (std::size_t i = 0; i < segments; ++i) body += bytes[at + 27 + i];
    const std::size_t header = 27 + segments;
    if (at + header + body > bytes.size()) return;
    ogg_page page{&bytes[at], static_cast<long>(header), &bytes[at + header], static_cast<long>(body)};
    ogg_page_checksum_set(&page);
    at += header + body;
  }
}

// The fuzz run keeps to small pictures: a header may declare up to a million pixels a side,
// which libtheora would allocate before decoding anything.
bool DeclaresLargeFrame(const std::vector<std::uint8_t>& bytes) {
  static const std::uint8_t tag[7] = {0x80, 't', 'h', 'e', 'o', 'r', 'a'};
  for (std::size_t at = 0; at + 14 <= bytes.size(); ++at) {
    if (std::memcmp(&bytes[at], tag, 7) != 0) continue;
    // Up to 65535 blocks a side: the product is taken in 64 bits.
    const std::int64_t blocksAcross = bytes[at + 10] << 8 | bytes[at + 11];
    const std::int64_t blocksDown = bytes[at + 12] << 8 | bytes[at + 13];
    if (blocksAcross * blocksDown > 64 * 64) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool tables = (FillYuvTables(), true);
  (void)tables;
  std::vector<std::uint8_t> bytes(data, data + size);
  FixPageChecksums(bytes);
  if (DeclaresLargeFrame(bytes) || bytes.size() > 0xFFFFFFFFu) return 0;
  MemoryStream* stream = CreateMemoryStream(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  TheoraDecoder* decoder = OpenTheoraDecoder(&GetMemoryStreamFunctions(), stream, 1, 0);
  if (decoder != nullptr) {
    TheoraMovieInfo info{};
    GetTheoraMovieInfo(decoder, &info);
    SeekTheoraFrame(decoder, info.TotalFrames / 2);
    ConvertTheoraFrame(decoder, 1, 0, 0, 0);
    AdvanceTheoraFrames(decoder, 3);
    ConvertTheoraFrame(decoder, 1, 0, 0, 0);
    SeekTheoraFrame(decoder, info.TotalFrames - 1);
    AdvanceTheoraFrames(decoder, 1);
    ConvertTheoraFrame(decoder, 1, 0, 0, 0);
    CloseTheoraDecoder(decoder);
  }
  CloseMemoryStream(stream);
  return 0;
}
