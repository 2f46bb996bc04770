// WAVE data (RIFF or RF64) with integer PCM, handed out unchanged, or 32-bit float, turned
// into 16-bit PCM. Loop points come from the first loop of a "smpl" chunk.
#include <cstring>

#include "ZeDodSource/ZdHeap/ZdHeap.h"
#include "ZeDodSource/ZdSoundConvert/ZdSoundConvert.h"

namespace ZeDod {
namespace {

constexpr std::int64_t MaxBlockBytes = 1 << 20;

std::int64_t Tell(SoundConverter* c) { return c->Stream.functions.Tell(c->Stream.data); }
void SeekTo(SoundConverter* c, std::int64_t offset, int origin) {
  c->Stream.functions.Seek(c->Stream.data, offset, origin);
}
// Bytes really read, whatever the stream's item rules.
std::size_t ReadBytes(SoundConverter* c, void* destination, std::size_t bytes) {
  if (bytes == 0) return 0;
  return c->Stream.functions.Read(destination, 1, bytes, c->Stream.data);
}
bool AtStreamEnd(SoundConverter* c) { return c->Stream.functions.Eof(c->Stream.data) != 0; }

std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t Le64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(Le32(p)) | (static_cast<std::uint64_t>(Le32(p + 4)) << 32);
}

struct ChunkWalk {
  bool rf64;
  std::uint64_t ds64DataSize;
};

// Walks the chunks from the stream position to the one named; on success the stream stands
// at its body and *size holds the body size. limit >= 0 stops the walk at that position.
bool WalkToChunk(SoundConverter* c, const ChunkWalk& walk, const char* id, std::uint64_t* size,
                 std::int64_t limit = -1) {
  while (!AtStreamEnd(c)) {
    if (limit >= 0 && Tell(c) >= limit) return false;
    std::uint8_t header[8];
    if (ReadBytes(c, header, 8) != 8) return false;
    std::uint64_t body = Le32(header + 4);
    if (walk.rf64 && std::memcmp(header, "data", 4) == 0) body = walk.ds64DataSize;
    if (std::memcmp(header, id, 4) == 0) {
      *size = body;
      return true;
    }
    SeekTo(c, static_cast<std::int64_t>(body + (body & 1)), 1);
  }
  return false;
}

void ReleaseFloatBlock(SoundConverter* c) {
  if (c->Wave.FloatBlock) TaggedFree(c->Wave.FloatBlock);
  c->Wave.FloatBlock = nullptr;
}

}  // namespace

int OpenWaveDecoder(SoundConverter* c) {
  c->Wave.LoopStart = -1;
  c->Wave.LoopEnd = -1;
  c->Wave.FloatBlock = nullptr;
  std::uint8_t head[12];
  if (ReadBytes(c, head, 12) != 12) return -1;
  ChunkWalk walk{};
  if (std::memcmp(head, "RF64", 4) == 0) {
    walk.rf64 = true;
  } else if (std::memcmp(head, "RIFF", 4) != 0) {
    return -1;
  }
  if (std::memcmp(head + 8, "WAVE", 4) != 0) return -1;
  std::int64_t firstChunk = Tell(c);
  std::uint64_t size = 0;
  if (walk.rf64) {
    if (!WalkToChunk(c, walk, "ds64", &size)) return -1;
    std::uint8_t ds64[28];
    if (ReadBytes(c, ds64, 28) != 28) return -1;
    walk.ds64DataSize = Le64(ds64 + 8);
    if (size > 28) SeekTo(c, static_cast<std::int64_t>(size - 28 + (size & 1)), 1);
  }
  if (!WalkToChunk(c, walk, "fmt ", &size)) return -1;
  c->FormatChunkPosition = Tell(c);
  c->FormatChunkSize = static_cast<std::int64_t>(size);
  // Only the first 18 bytes are used; a shorter body than the 16 fixed bytes is no format.
  if (size < 16) return WAVE_HEADER_REFUSED;
  std::uint8_t body[18] = {};
  std::size_t want = size < 18 ? static_cast<std::size_t>(size) : 18;
  if (ReadBytes(c, body, want) != want) return -1;
  std::memset(&c->Wave, 0, sizeof c->Wave);
  c->Wave.LoopStart = -1;
  c->Wave.LoopEnd = -1;
  std::memset(&c->Format, 0, sizeof c->Format);
  WAVEFORMATEX source{};
  std::memcpy(&source, body, want);
  // A format without channels, block size, byte rate or sample rate cannot be read block by
  // block (and a rate of 0 would make a sound that never ends).
  if (source.nChannels == 0 || source.nBlockAlign == 0 || source.nAvgBytesPerSec == 0 ||
      source.nSamplesPerSec == 0) {
    return WAVE_HEADER_REFUSED;
  }
  if (source.wFormatTag == WAVE_FORMAT_PCM) {
    std::memcpy(&c->Format, body, want);
    if (size == 16) {
      c->Format.wBitsPerSample = static_cast<WORD>(c->Format.nBlockAlign / c->Format.nChannels * 8);
      c->Format.cbSize = 0;
    }
    // The mixer reads a frame as channels x sample bytes from each block: a block of any other
    // size would have it read the wrong bytes, or past the end of the data.
    const std::uint32_t sampleBytes = (static_cast<std::uint32_t>(c->Format.wBitsPerSample) + 7) / 8;
    if (c->Format.nBlockAlign != c->Format.nChannels * sampleBytes) return WAVE_HEADER_REFUSED;
  } else if (source.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) {
    // Only 32-bit floats are provided for (other sizes are left to the other decoders).
    if (source.wBitsPerSample != 32) return -1;
    if (source.nBlockAlign != source.nChannels * 4) return WAVE_HEADER_REFUSED;
    c->Format.wFormatTag = WAVE_FORMAT_PCM;
    c->Format.nChannels = source.nChannels;
    c->Format.nSamplesPerSec = source.nSamplesPerSec;
    c->Format.wBitsPerSample = 16;
    c->Format.nBlockAlign = static_cast<WORD>(source.nChannels * 2);
    c->Format.nAvgBytesPerSec = c->Format.nBlockAlign * source.nSamplesPerSec;
    c->Format.cbSize = 0;
  } else {
    return -1;
  }
  if (c->Format.nBlockAlign == 0 || c->Format.nAvgBytesPerSec == 0) return -1;
  // A block holds one second of output, but never more than MaxBlockBytes: the rate of a
  // malformed header must not decide how much memory a block takes.
  std::int64_t blockFrames = c->Format.nAvgBytesPerSec / c->Format.nBlockAlign;
  if (blockFrames * c->Format.nBlockAlign > MaxBlockBytes) blockFrames = MaxBlockBytes / c->Format.nBlockAlign;
  if (blockFrames < 1) blockFrames = 1;
  c->BufferSize = blockFrames * c->Format.nBlockAlign;
  if (source.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) {
    c->Wave.FloatBlockSize = blockFrames * source.nBlockAlign;
    c->Wave.FloatBlock = static_cast<std::uint8_t*>(ZD_MALLOC(static_cast<std::size_t>(c->Wave.FloatBlockSize)));
    if (c->Wave.FloatBlock == nullptr) return -1;
  }
  c->Wave.SourceFormat = source;
  if (size < 18) c->Wave.SourceFormat.cbSize = 0;
  SeekTo(c, c->FormatChunkPosition + static_cast<std::int64_t>(size + (size & 1)), 0);

  if (!WalkToChunk(c, walk, "data", &size)) {
    ReleaseFloatBlock(c);
    return -1;
  }
  c->DataStart = Tell(c);
  std::uint64_t dataBytes = walk.rf64 ? walk.ds64DataSize : size;
  // A size beyond the end of the data (a cut-off file, or a header that lies) counts only the
  // bytes there, so the length the sound reports is the length it plays.
  SeekTo(c, 0, 2);
  const std::int64_t present = Tell(c) - c->DataStart;
  std::uint64_t heldBytes = dataBytes;
  if (present >= 0 && static_cast<std::uint64_t>(present) < heldBytes) heldBytes = static_cast<std::uint64_t>(present);
  c->DataSize = static_cast<std::int64_t>(heldBytes - heldBytes % c->Format.nBlockAlign);
  if (c->Wave.FloatBlock) {
    // The size counts source bytes: whole float frames.
    std::uint64_t sourceBlock = c->Wave.SourceFormat.nBlockAlign;
    c->DataSize = static_cast<std::int64_t>(heldBytes - heldBytes % sourceBlock);
  }

  SeekTo(c, c->DataStart + static_cast<std::int64_t>(dataBytes + (dataBytes & 1)), 0);
  bool found = WalkToChunk(c, walk, "smpl", &size);
  if (!found) {
    SeekTo(c, firstChunk, 0);
    found = WalkToChunk(c, walk, "smpl", &size, c->DataStart);
  }
  if (found && size >= 60) {
    std::uint8_t smpl[60];
    if (ReadBytes(c, smpl, 60) == 60) {
      c->Wave.LoopStart = Le32(smpl + 44);
      c->Wave.LoopEnd = Le32(smpl + 48);
    }
  }
  SeekTo(c, c->DataStart, 0);
  c->Kind = SOUNDCONV_WAVE;
  return 0;
}

int DecodeWaveBlock(SoundConverter* c) {
  std::int64_t position = Tell(c) - c->DataStart;
  if (position >= c->DataSize || position < 0) return -1;
  std::int64_t rest = c->DataSize - position;
  if (c->Wave.SourceFormat.wFormatTag == WAVE_FORMAT_PCM) {
    std::int64_t n = rest < c->BufferSize ? rest : c->BufferSize;
    std::size_t got = ReadBytes(c, c->Buffer, static_cast<std::size_t>(n));
    got -= got % c->Format.nBlockAlign;
    // A data chunk that claims more than the stream holds ends where the bytes end.
    if (static_cast<std::int64_t>(got) < n) c->DataSize = position + static_cast<std::int64_t>(got);
    if (got == 0) return -1;
    c->BytesLeft = static_cast<std::int64_t>(got);
    return 0;
  }
  std::int64_t n = rest < c->Wave.FloatBlockSize ? rest : c->Wave.FloatBlockSize;
  std::size_t got = ReadBytes(c, c->Wave.FloatBlock, static_cast<std::size_t>(n));
  std::size_t sourceBlock = c->Wave.SourceFormat.nBlockAlign;
  std::size_t frames = got / sourceBlock;
  if (static_cast<std::int64_t>(got) < n) c->DataSize = position + static_cast<std::int64_t>(frames * sourceBlock);
  if (frames == 0) return -1;
  std::size_t samples = frames * c->Format.nChannels;
  auto* out = reinterpret_cast<std::int16_t*>(c->Buffer);
  for (std::size_t i = 0; i < samples; ++i) {
    float value;
    std::memcpy(&value, c->Wave.FloatBlock + i * 4, 4);
    float scaled = value * 32768.0f;
    std::int32_t v;
    if (!(scaled == scaled)) {
      v = 0;
    } else if (scaled >= 32767.0f) {
      v = 32767;
    } else if (scaled <= -32768.0f) {
      v = -32768;
    } else {
      v = static_cast<std::int32_t>(scaled);
    }
    out[i] = static_cast<std::int16_t>(v);
  }
  c->BytesLeft = static_cast<std::int64_t>(frames * c->Format.nBlockAlign);
  return 0;
}

int SeekWaveDecoder(SoundConverter* c, std::int64_t sample) {
  SeekTo(c, c->DataStart + sample * c->Wave.SourceFormat.nBlockAlign, 0);
  c->OutputPosition = sample * c->Format.nBlockAlign;
  c->BytesLeft = 0;
  c->ReadOffset = 0;
  return 0;
}

int CloseWaveDecoder(SoundConverter* c) {
  ReleaseFloatBlock(c);
  // The filter graph's conversion closes here too: its block of PCM goes.
  if (c->MemoryPcm.Block != nullptr) TaggedFree(c->MemoryPcm.Block);
  c->MemoryPcm.Block = nullptr;
  return 0;
}

std::int64_t GetWaveDecoderTotalBytes(SoundConverter* c) {
  if (c->Wave.SourceFormat.wFormatTag == WAVE_FORMAT_PCM) return c->DataSize;
  if (c->Wave.SourceFormat.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) {
    return c->DataSize / (c->Wave.SourceFormat.wBitsPerSample / c->Format.wBitsPerSample);
  }
  return -1;
}

int GetWaveDecoderLoopPoints(SoundConverter* c, std::int64_t* start, std::int64_t* end) {
  if (c->Wave.LoopStart < 0 || c->Wave.LoopEnd < 0) return -1;
  if (start) *start = c->Wave.LoopStart;
  if (end) *end = c->Wave.LoopEnd;
  return 0;
}

}  // namespace ZeDod
