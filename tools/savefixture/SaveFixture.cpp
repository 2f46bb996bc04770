#include "tools/savefixture/SaveFixture.h"

#include <lz4.h>

#include <algorithm>

#include "engine/core/replay/ReplayStream.h"
#include "engine/data/DataFileCursor.h"
#include "engine/data/SaveBuffer.h"

namespace savefixture {

namespace {

std::uint16_t Checksum(const std::vector<std::uint8_t>& plain, std::uint8_t seed) {
  // x is the XOR of everything after the header; the three formulas by seed mod 3.
  unsigned x = 0;
  for (std::size_t i = 20; i < plain.size(); ++i) x ^= plain[i];
  const unsigned s = seed;
  unsigned r = 0;
  if (s % 3 == 0) r = 7 * (x ^ s) + 17;
  if (s % 3 == 1) r = ((s * 16 | s / 16) ^ x ^ 0x55) + s;
  if (s % 3 == 2) r = (150 - 3 * (x ^ s)) ^ s;
  return static_cast<std::uint16_t>(r);
}

std::uint8_t Sum(const std::vector<std::uint8_t>& bytes, std::size_t from) {
  unsigned sum = 0;
  for (std::size_t i = from; i < bytes.size(); ++i) sum += bytes[i];
  return static_cast<std::uint8_t>(sum);
}

void Put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::int32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * i));
}

}  // namespace

std::vector<std::uint8_t> WriteSaveImage(int layout, const std::vector<std::uint8_t>& body, const FixtureKeys& keys) {
  std::vector<std::uint8_t> file(20, 0x11);
  file[6] = 'U';
  file[8] = static_cast<std::uint8_t>(layout);
  file[9] = keys.seed;
  if (layout == 0) {
    file.insert(file.end(), body.begin(), body.end());
    file[0] = keys.keys[0];
    file[3] = keys.keys[1];
    file[9] = keys.keys[2];
    file[2] = Sum(file, 20);
    DecodeDataFile(file, 20, static_cast<std::int32_t>(file.size()), 3, keys.keys.data(), 0, nullptr, 1, "");
    return file;
  }
  std::vector<std::uint8_t> plain = file;
  if (layout >= 2) plain.resize(28, 0);
  plain.insert(plain.end(), body.begin(), body.end());
  const std::uint16_t checksum = Checksum(plain, keys.seed);
  if (layout >= 2) {
    std::vector<std::uint8_t> packed(static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(body.size()))));
    const int n = LZ4_compress_default(reinterpret_cast<const char*>(body.data()), reinterpret_cast<char*>(packed.data()),
                                       static_cast<int>(body.size()), static_cast<int>(packed.size()));
    file.resize(28, 0);
    Put32(file, 20, static_cast<std::int32_t>(body.size()));
    Put32(file, 24, n);
    file.insert(file.end(), packed.begin(), packed.begin() + n);
  } else {
    file = plain;
  }
  file[0] = keys.keys[0];
  file[1] = keys.keys[1];
  file[5] = keys.keys[2];
  file[3] = Sum(file, 20);
  file[4] = static_cast<std::uint8_t>(checksum >> 8);
  file[7] = static_cast<std::uint8_t>(checksum & 0xFF);
  DecodeDataFile(file, 20, static_cast<std::int32_t>(file.size()), 3, keys.keys.data(), 0, nullptr, 2, "");
  return file;
}

std::vector<std::uint8_t> SnapshotBody(engine::save::GameStateSnapshot& snapshot, const std::string& title,
                                       std::int32_t version) {
  auto pass = [&](SaveBuffer& save) {
    save.position = 0;
    save.WriteByte(25);
    save.WriteInt16(static_cast<std::int16_t>(title.size() + 1));
    save.WriteBytes(title.c_str(), static_cast<std::int32_t>(title.size() + 1));
    save.WriteInt16(static_cast<std::int16_t>(version));
    save.version = version;
    snapshot.WriteSections(save);
    engine::WriteReplayStream(save, nullptr);
    save.WriteByte(25);
  };
  SaveBuffer save;
  save.BeginMeasuring();
  pass(save);
  save.BeginWriting();
  pass(save);
  return std::vector<std::uint8_t>(save.buffer.begin(), save.buffer.begin() + save.position);
}

std::vector<std::uint8_t> MapSizeBody(const std::string& title, std::int32_t width, std::int32_t height,
                                      bool noTiles) {
  engine::save::GameStateSnapshot snapshot;
  // Values no other section starts with, so the map section is found by them.
  constexpr std::int32_t kMapId = 0x3A5C7E01, kScrollX = 0x3A5C7E02, kScrollY = 0x3A5C7E03;
  snapshot.map.currentMapId = kMapId;
  snapshot.map.scrollX = kScrollX;
  snapshot.map.scrollY = kScrollY;
  snapshot.map.map.header.width = 1;
  snapshot.map.map.header.height = 1;
  snapshot.map.map.layers.assign(3, std::vector<std::vector<std::int32_t>>(1, std::vector<std::int32_t>(1, 7)));
  std::vector<std::uint8_t> body = SnapshotBody(snapshot, title);
  std::vector<std::uint8_t> mark(12);
  Put32(mark, 0, kMapId);
  Put32(mark, 4, kScrollX);
  Put32(mark, 8, kScrollY);
  for (std::size_t at = 0; at + 24 <= body.size(); ++at) {
    if (!std::equal(mark.begin(), mark.end(), body.begin() + static_cast<std::ptrdiff_t>(at))) continue;
    Put32(body, at + 12, width);
    Put32(body, at + 16, height);
    if (noTiles) Put32(body, at + 20, -1);
    return body;
  }
  return {};
}

std::vector<std::uint8_t> RandomSaveImage(std::uint32_t seed, std::size_t size, std::uint8_t layout) {
  std::vector<std::uint8_t> file(size < 21 ? 21 : size);
  std::uint32_t x = seed ? seed : 1;
  for (std::uint8_t& b : file) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<std::uint8_t>(x);
  }
  file[8] = layout;
  return file;
}

}  // namespace savefixture
