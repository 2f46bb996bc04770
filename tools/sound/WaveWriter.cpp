/*
 * Lays out RIFF/WAVE files in a growing byte vector, little-endian whatever the host. MakeWave
 * appends the header, the format chunk, any extra chunks and the samples in file order, then goes
 * back to fill in the RIFF size. MakeToneWave feeds it a sine through Pcm16Bytes, and
 * WriteFileBytes puts a finished image on disk.
 */
#include "tools/sound/WaveWriter.h"

#include <cmath>
#include <cstdio>

namespace zdtools {
namespace {

void Put(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void PutId(std::vector<std::uint8_t>& out, const std::string& id) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(i < static_cast<int>(id.size()) ? id[i] : ' '));
}
void PutChunk(std::vector<std::uint8_t>& out, const WaveChunk& c) {
  PutId(out, c.Id);
  Put(out, static_cast<std::uint32_t>(c.Body.size()), 4);
  out.insert(out.end(), c.Body.begin(), c.Body.end());
  // RIFF chunks start on even offsets; the pad byte is not counted in the size field, so a 3-byte
  // body stores size 3 but takes 4 bytes.
  if (c.Body.size() & 1) out.push_back(0);
}

}  // namespace

std::vector<std::uint8_t> MakeWave(const WaveSpec& s, const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> out;
  PutId(out, "RIFF");
  Put(out, 0, 4);
  PutId(out, "WAVE");
  // 2 channels of 16 bits give 4 bytes a frame, and at 44100 Hz an average of 176400 bytes a
  // second.
  std::uint16_t align = s.BlockAlign ? s.BlockAlign : static_cast<std::uint16_t>(s.Channels * s.Bits / 8);
  WaveChunk fmt{"fmt ", {}};
  Put(fmt.Body, s.FormatTag, 2);
  Put(fmt.Body, s.Channels, 2);
  Put(fmt.Body, s.Rate, 4);
  Put(fmt.Body, s.AvgBytes ? s.AvgBytes : s.Rate * align, 4);
  Put(fmt.Body, align, 2);
  Put(fmt.Body, s.Bits, 2);
  if (s.FormatBodySize >= 18) Put(fmt.Body, 0, 2);
  PutChunk(out, fmt);
  for (const auto& c : s.Before) PutChunk(out, c);
  PutId(out, "data");
  Put(out, s.DataSizeField >= 0 ? static_cast<std::uint32_t>(s.DataSizeField) : static_cast<std::uint32_t>(data.size()), 4);
  out.insert(out.end(), data.begin(), data.end());
  if (data.size() & 1) out.push_back(0);
  for (const auto& c : s.After) PutChunk(out, c);
  // Counts the bytes really written after the first 8, even when DataSizeField overrides the data
  // size. A 16-byte format body and no samples make 44 bytes, so 36 is stored.
  std::uint32_t riff = static_cast<std::uint32_t>(out.size() - 8);
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<std::uint8_t>(riff >> (8 * i));
  return out;
}

WaveChunk MakeSampleChunk(std::uint32_t start, std::uint32_t end, std::size_t bodySize) {
  WaveChunk c{"smpl", std::vector<std::uint8_t>(bodySize, 0)};
  auto put = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
      // A bodySize too short for a field cuts it off instead of writing past the end.
      if (at + i < c.Body.size()) c.Body[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
  };
  // One loop; its record begins at 36, which puts start at 44 and end at 48.
  put(28, 1);
  put(44, start);
  put(48, end);
  return c;
}

std::vector<std::uint8_t> Pcm16Bytes(const std::vector<std::int16_t>& samples) {
  std::vector<std::uint8_t> out;
  for (std::int16_t v : samples) Put(out, static_cast<std::uint16_t>(v), 2);
  return out;
}

std::vector<std::uint8_t> MakeToneWave(std::uint32_t rate, double hz, int ms, double amplitude) {
  // Widened before multiplying, and rounded down: 15 ms at 44100 Hz is 661 samples.
  std::vector<std::int16_t> samples(static_cast<std::size_t>(rate) * ms / 1000);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<std::int16_t>(amplitude * 32767.0 * std::sin(2 * 3.14159265358979 * hz * i / rate));
  }
  WaveSpec spec;
  spec.Channels = 1;
  spec.Rate = rate;
  return MakeWave(spec, Pcm16Bytes(samples));
}

bool WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  // fclose flushes buffered bytes and can fail too, so it runs even after a short write and both
  // results count.
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace zdtools
