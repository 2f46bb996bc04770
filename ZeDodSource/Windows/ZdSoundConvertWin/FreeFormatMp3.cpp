// Free-format MP3 (frame headers whose bit-rate index is 0: a frame's length is known only by
// the sync of the next one). The compression manager's walk cannot size such frames and
// refuses the file, and the media framework's demuxer misreads it; libmpg123 finds the frames
// itself. The whole sound is decoded at open into the kind-4 block of PCM, which the filter
// graph's conversion also fills, so its reads, seeks and close serve it.
#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "ZeDodSource/ZdHeap/ZdHeap.h"
#include "ZeDodSource/ZdSoundConvert/ZdSoundConvert.h"

namespace ZeDod {
namespace {

// libmpg123 reads the file's bytes from memory as from a file, so that it sees the whole
// stream (its length and the encoder's delay and padding) as its own file reader would.
struct MemoryFile {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t position;
};

mpg123_ssize_t ReadMemory(void* handle, void* buffer, size_t bytes) {
  auto* file = static_cast<MemoryFile*>(handle);
  const std::size_t n = std::min(bytes, file->size - file->position);
  std::memcpy(buffer, file->data + file->position, n);
  file->position += n;
  return static_cast<mpg123_ssize_t>(n);
}

off_t SeekMemory(void* handle, off_t offset, int whence) {
  auto* file = static_cast<MemoryFile*>(handle);
  const off_t base = whence == SEEK_SET   ? 0
                     : whence == SEEK_CUR ? static_cast<off_t>(file->position)
                                          : static_cast<off_t>(file->size);
  const off_t to = base + offset;
  if (to < 0 || to > static_cast<off_t>(file->size)) return -1;
  file->position = static_cast<std::size_t>(to);
  return to;
}

// The first MPEG audio frame header after any ID3v2 tag is one of free-format Layer III (what
// encoders write as free format), and another of the same stream follows it within a frame's
// reach. Compressed data of another kind (the AAC of an MP4) holds bytes that read as such a
// header now and then, most often in runs of 0xFF, which read as Layer I; taken for MP3, such
// a file would be heard as noise.
bool StartsFreeFormat(const std::vector<std::uint8_t>& file) {
  std::size_t at = 0;
  if (file.size() >= 10 && std::memcmp(file.data(), "ID3", 3) == 0) {
    at = (((static_cast<std::size_t>(file[6] & 0x7F) * 128 + (file[7] & 0x7F)) * 128 + (file[8] & 0x7F)) * 128 +
          (file[9] & 0x7F)) + 10;
    if (file[3] == 4 && (file[5] & 0x10) != 0) at += 10;
  }
  for (; at + 4 <= file.size(); ++at) {
    if (file[at] != 0xFF || (file[at + 1] & 0xE0) != 0xE0) continue;
    Mp3FrameHeader header{};
    // A header with a bit-rate index parses; free format is the one whose rate is 0.
    if (ParseMpegAudioFrameHeader(&file[at], &header) != 0) continue;
    if (header.BitRateIndex != 0 || header.Layer != 2) return false;
    // The next frame: the same version, layer, protection, rate and free bit rate. No free-format
    // frame is longer than 4096 bytes (640 kbit/s at 32 kHz is 2880).
    const std::size_t reach = std::min(file.size() - 2, at + 4 + 4096);
    for (std::size_t next = at + 4; next < reach; ++next) {
      if (file[next] == 0xFF && file[next + 1] == file[at + 1] && (file[next + 2] & 0xFC) == (file[at + 2] & 0xFC)) {
        return true;
      }
    }
    return false;
  }
  return false;
}

}  // namespace

int OpenFreeFormatMp3Decoder(SoundConverter* c) {
  c->Stream.functions.Seek(c->Stream.data, 0, 2);
  const std::int64_t size = c->Stream.functions.Tell(c->Stream.data);
  c->Stream.functions.Seek(c->Stream.data, 0, 0);
  if (size <= 4 || size > 0x7FFFFFFF) return -1;
  std::vector<std::uint8_t> file(static_cast<std::size_t>(size));
  if (c->Stream.functions.Read(file.data(), 1, file.size(), c->Stream.data) != file.size()) return -1;
  c->Stream.functions.Seek(c->Stream.data, 0, 0);
  if (!StartsFreeFormat(file)) return -1;

  mpg123_handle* decoder = mpg123_new(nullptr, nullptr);
  if (decoder == nullptr) return -1;
  MemoryFile memory{file.data(), file.size(), 0};
  std::vector<std::uint8_t> pcm;
  long rate = 0;
  int channels = 0, encoding = 0;
  bool ok = mpg123_param(decoder, MPG123_ADD_FLAGS, MPG123_QUIET, 0) == MPG123_OK &&
            mpg123_replace_reader_handle(decoder, ReadMemory, SeekMemory, nullptr) == MPG123_OK &&
            mpg123_open_handle(decoder, &memory) == MPG123_OK &&
            mpg123_getformat(decoder, &rate, &channels, &encoding) == MPG123_OK;
  if (ok) {
    // 16-bit output at the stream's own rate and channels.
    mpg123_format_none(decoder);
    ok = rate > 0 && (channels == 1 || channels == 2) &&
         mpg123_format(decoder, rate, channels, MPG123_ENC_SIGNED_16) == MPG123_OK;
  }
  while (ok) {
    unsigned char block[16384];
    std::size_t got = 0;
    const int read = mpg123_read(decoder, block, sizeof block, &got);
    pcm.insert(pcm.end(), block, block + got);
    if (read == MPG123_DONE) break;
    if (read == MPG123_NEW_FORMAT) {
      long newRate = 0;
      int newChannels = 0, newEncoding = 0;
      // One format for the whole sound: a stream that changes it ends there.
      if (mpg123_getformat(decoder, &newRate, &newChannels, &newEncoding) != MPG123_OK || newRate != rate ||
          newChannels != channels)
        break;
      continue;
    }
    if (read != MPG123_OK && got == 0) break;
  }
  mpg123_delete(decoder);
  const std::size_t frameBytes = static_cast<std::size_t>(channels) * 2;
  if (!ok || pcm.size() < frameBytes || pcm.size() > 0xFFFFFFFFu) return -1;
  pcm.resize(pcm.size() / frameBytes * frameBytes);

  c->MemoryPcm = MemoryPcmDecoderState{};
  c->MemoryPcm.Block = static_cast<std::uint8_t*>(ZD_MALLOC(pcm.size()));
  if (c->MemoryPcm.Block == nullptr) return -1;
  std::memcpy(c->MemoryPcm.Block, pcm.data(), pcm.size());
  c->MemoryPcm.Capacity = static_cast<std::uint32_t>(pcm.size());
  c->MemoryPcm.Size = static_cast<std::uint32_t>(pcm.size());
  c->MemoryPcm.ReadPosition = 0;
  c->Format = WAVEFORMATEX{};
  c->Format.wFormatTag = WAVE_FORMAT_PCM;
  c->Format.nChannels = static_cast<WORD>(channels);
  c->Format.nSamplesPerSec = static_cast<DWORD>(rate);
  c->Format.wBitsPerSample = 16;
  c->Format.nBlockAlign = static_cast<WORD>(frameBytes);
  c->Format.nAvgBytesPerSec = static_cast<DWORD>(rate) * static_cast<DWORD>(frameBytes);
  c->Kind = SOUNDCONV_MEMORY_PCM;
  c->BufferSize = c->Format.nAvgBytesPerSec;
  return 0;
}

}  // namespace ZeDod
