// Compressed WAVE and MP3 through the compression manager (msacm32.dll, loaded by name). Both
// opens keep the whole coded data in memory and convert it with two streams: the main one
// feeds the reads, the look-ahead one decodes from the start toward the loop-back position so
// that a jump back to the loop point decodes at most a little forward. Also the platform
// chain: these two, then the filter graph's MP3 conversion, then Media Foundation.
#include <algorithm>
#include <cstring>

#include "platform/acm/Msacm.h"
#include "platform/kernel32/Kernel32Module.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"
#include "ZeDodSource/ZdSoundConvert/ZdSoundConvert.h"

namespace ZeDod {
namespace {

// The exports of msacm32.dll. Loaded is set once every one of them has been found: the
// decoders use the library only then, and a half-found set is never called.
struct AcmFunctions {
  HMODULE Module;
  bool Loaded;
  AcmFormatSuggestProc FormatSuggest;
  AcmStreamOpenProc StreamOpen;
  AcmStreamCloseProc StreamClose;
  AcmMetricsProc Metrics;
  AcmStreamPrepareHeaderProc PrepareHeader;
  AcmStreamConvertProc Convert;
  AcmStreamUnprepareHeaderProc UnprepareHeader;
  AcmStreamSizeProc StreamSize;
};

AcmFunctions acm{};

bool AcmLoaded() { return acm.Loaded; }

// The most coded bytes one conversion takes (more when one block of the codec is larger).
constexpr std::uint32_t kConvertChunk = 2048;
// The look-ahead stream stops this many output bytes before the loop-back position.
constexpr std::int64_t kLookAheadMargin = 10240;

std::int64_t Tell(SoundConverter* c) { return c->Stream.functions.Tell(c->Stream.data); }
void SeekTo(SoundConverter* c, std::int64_t offset, int origin) { c->Stream.functions.Seek(c->Stream.data, offset, origin); }
std::size_t ReadBytes(SoundConverter* c, void* destination, std::size_t bytes) {
  return c->Stream.functions.Read(destination, 1, bytes, c->Stream.data);
}
std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

HACMSTREAM Handle(void* h) { return static_cast<HACMSTREAM>(h); }
WAVEFORMATEX* SourceFormat(SoundConverter* c) { return reinterpret_cast<WAVEFORMATEX*>(c->Acm.SourceFormat); }

void* OpenStream(SoundConverter* c) {
  HACMSTREAM h = nullptr;
  if (acm.StreamOpen(&h, nullptr, SourceFormat(c), &c->Format, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME) != 0) {
    return nullptr;
  }
  return h;
}

void CloseStream(void** h) {
  // After the library has been released the streams went with it.
  if (*h && AcmLoaded()) acm.StreamClose(Handle(*h), 0);
  *h = nullptr;
}

void ReleaseAcmState(SoundConverter* c) {
  CloseStream(&c->Acm.MainStream);
  CloseStream(&c->Acm.LookAheadStream);
  if (c->Acm.SourceFormat) TaggedFree(c->Acm.SourceFormat);
  if (c->Acm.CodedData) TaggedFree(c->Acm.CodedData);
  if (c->Acm.LookAheadBuffer) TaggedFree(c->Acm.LookAheadBuffer);
  c->Acm.SourceFormat = nullptr;
  c->Acm.CodedData = nullptr;
  c->Acm.LookAheadBuffer = nullptr;
}

void ClearAcmState(SoundConverter* c) {
  std::memset(&c->Acm, 0, sizeof c->Acm);
  c->Acm.TotalSamples = -1;
}

// The coded bytes one conversion may take: whole codec blocks, never none.
std::uint32_t ChunkLimit(SoundConverter* c) {
  std::uint32_t align = SourceFormat(c)->nBlockAlign;
  return std::max(kConvertChunk, align);
}

// One conversion through a prepared header. Returns false when the header cannot be prepared.
bool ConvertOnce(void* stream, std::uint8_t* src, std::uint32_t srcLength, std::uint8_t* dst, std::uint32_t dstLength,
                 std::uint32_t* srcUsed, std::uint32_t* dstUsed) {
  ACMSTREAMHEADER header{};
  header.cbStruct = sizeof header;
  header.pbSrc = src;
  header.cbSrcLength = srcLength;
  header.pbDst = dst;
  header.cbDstLength = dstLength;
  *srcUsed = 0;
  *dstUsed = 0;
  if (acm.PrepareHeader(Handle(stream), &header, 0) != 0) return false;
  if (acm.Convert(Handle(stream), &header, ACM_STREAMCONVERTF_BLOCKALIGN) == 0) {
    *srcUsed = header.cbSrcLengthUsed;
    *dstUsed = header.cbDstLengthUsed;
  }
  acm.UnprepareHeader(Handle(stream), &header, 0);
  return true;
}

// Suggests the PCM output, takes the coded data whole and opens both streams; the stream is
// left at the data start. The caller has set the source format, data start and coded size.
int FinishAcmOpen(SoundConverter* c, std::int64_t bufferSize) {
  std::memset(&c->Format, 0, sizeof c->Format);
  c->Format.wFormatTag = WAVE_FORMAT_PCM;
  if (acm.FormatSuggest(nullptr, SourceFormat(c), &c->Format, sizeof(WAVEFORMATEX), ACM_FORMATSUGGESTF_WFORMATTAG) != 0) {
    return -1;
  }
  if (c->Format.nBlockAlign == 0 || c->Format.nAvgBytesPerSec == 0) return -1;
  c->Acm.CodedData = static_cast<std::uint8_t*>(ZD_MALLOC(c->Acm.CodedSize > 0 ? c->Acm.CodedSize : 1));
  if (c->Acm.CodedData == nullptr) return -1;
  SeekTo(c, c->DataStart, 0);
  if (ReadBytes(c, c->Acm.CodedData, c->Acm.CodedSize) != c->Acm.CodedSize) return -1;
  SeekTo(c, c->DataStart, 0);
  c->Acm.MainSourcePosition = 0;
  c->Acm.MainStream = OpenStream(c);
  c->Acm.LookAheadStream = OpenStream(c);
  if (c->Acm.MainStream == nullptr || c->Acm.LookAheadStream == nullptr) return -1;
  if (bufferSize == 0) bufferSize = c->Format.nAvgBytesPerSec;
  // Conversions take whole blocks: a block whose output is longer than the buffer would never
  // convert and the sound would be silent, so the buffer holds at least one block's output.
  DWORD oneBlock = 0;
  if (acm.StreamSize(Handle(c->Acm.MainStream), SourceFormat(c)->nBlockAlign, &oneBlock, ACM_STREAMSIZEF_SOURCE) == 0 &&
      oneBlock > bufferSize) {
    bufferSize = oneBlock;
  }
  c->BufferSize = bufferSize;
  c->Acm.LookAheadBuffer = static_cast<std::uint8_t*>(ZD_MALLOC(static_cast<std::size_t>(bufferSize)));
  if (c->Acm.LookAheadBuffer == nullptr) return -1;
  c->Kind = SOUNDCONV_ACM;
  return 0;
}

int FailOpen(SoundConverter* c) {
  ReleaseAcmState(c);
  ClearAcmState(c);
  return -1;
}

// Walks the chunks from the stream position to the one named; the stream then stands at its
// body and *size holds the body size.
bool FindChunk(SoundConverter* c, const char* id, std::uint32_t* size) {
  for (;;) {
    std::uint8_t header[8];
    if (ReadBytes(c, header, 8) != 8) return false;
    std::uint32_t body = Le32(header + 4);
    if (std::memcmp(header, id, 4) == 0) {
      *size = body;
      return true;
    }
    SeekTo(c, static_cast<std::int64_t>(body) + (body & 1), 1);
  }
}

// The length an encoder's info frame declares for the sound that follows it, in sample
// frames, or -1: the first frame of a Layer III stream carrying "Xing" or "Info" with the frame
// count, followed by the encoder's LAME tag with its delay and padding (12 bits each). The
// stream's decoder skips that frame and trims delay and padding, so this is what it gives.
std::int64_t DeclaredMp3Samples(const std::uint8_t* frame, std::size_t size, const Mp3FrameHeader& h) {
  if (h.Layer != 2) return -1;
  const bool mono = h.Channels == 1;
  std::size_t at = 4 + (h.Version == 0 ? (mono ? 17 : 32) : (mono ? 9 : 17));
  if (size < at + 8 || (std::memcmp(frame + at, "Xing", 4) != 0 && std::memcmp(frame + at, "Info", 4) != 0)) return -1;
  const auto be32 = [&](std::size_t p) {
    return static_cast<std::uint32_t>(frame[p]) << 24 | static_cast<std::uint32_t>(frame[p + 1]) << 16 |
           static_cast<std::uint32_t>(frame[p + 2]) << 8 | frame[p + 3];
  };
  const std::uint32_t flags = be32(at + 4);
  at += 8;
  if ((flags & 1) == 0 || size < at + 4) return -1;
  const std::int64_t frames = be32(at);
  at += 4;
  if (flags & 2) at += 4;    // byte count
  if (flags & 4) at += 100;  // seek table
  if (flags & 8) at += 4;    // quality
  if (size < at + 24) return -1;
  const std::uint8_t* tag = frame + at;
  if (std::memcmp(tag, "LAME", 4) != 0 && std::memcmp(tag, "Lavf", 4) != 0 && std::memcmp(tag, "Lavc", 4) != 0) return -1;
  const std::int64_t delay = static_cast<std::int64_t>(tag[21]) << 4 | tag[22] >> 4;
  const std::int64_t padding = static_cast<std::int64_t>(tag[22] & 0x0F) << 8 | tag[23];
  const std::int64_t total = frames * h.SamplesPerFrame - delay - padding;
  return total > 0 ? total : -1;
}

constexpr std::uint16_t kBitRates[5][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},  // MPEG-1 Layer I
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},     // MPEG-1 Layer II
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},      // MPEG-1 Layer III
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},     // MPEG-2 Layer I
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},          // MPEG-2 Layers II, III
};
constexpr std::uint32_t kRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};

}  // namespace

int ParseMpegAudioFrameHeader(const std::uint8_t* b, Mp3FrameHeader* out) {
  if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0) return -2;
  int versionBits = (b[1] >> 3) & 3;
  int layerBits = (b[1] >> 1) & 3;
  if (versionBits == 1 || layerBits == 0) return -1;
  Mp3FrameHeader h{};
  h.Version = static_cast<std::uint8_t>(versionBits == 3 ? 0 : versionBits == 2 ? 1 : 2);
  h.Layer = static_cast<std::uint8_t>(3 - layerBits);
  h.BitRateIndex = static_cast<std::uint8_t>(b[2] >> 4);
  h.RateIndex = static_cast<std::uint8_t>((b[2] >> 2) & 3);
  h.Padding = static_cast<std::uint8_t>((b[2] >> 1) & 1);
  h.Channels = static_cast<std::uint8_t>(((b[3] >> 6) & 3) == 3 ? 1 : 2);
  if (h.BitRateIndex == 15 || h.RateIndex == 3) return -1;
  int row = h.Version == 0 ? h.Layer : (h.Layer == 0 ? 3 : 4);
  h.BitRate = kBitRates[row][h.BitRateIndex];
  h.SampleRate = kRates[h.Version][h.RateIndex];
  // The ISO frame sizes: Layer I slots are 4 bytes of 384 samples; Layer III outside MPEG-1
  // has half the samples per frame (576) and so half the bytes.
  if (h.Layer == 0) {
    h.FrameLength = (12000 * h.BitRate / h.SampleRate + h.Padding) * 4;
    h.SamplesPerFrame = 384;
  } else if (h.Layer == 2 && h.Version != 0) {
    h.FrameLength = 72000 * h.BitRate / h.SampleRate + h.Padding;
    h.SamplesPerFrame = 576;
  } else {
    h.FrameLength = 144000 * h.BitRate / h.SampleRate + h.Padding;
    h.SamplesPerFrame = 1152;
  }
  *out = h;
  return 0;
}

int InitializePlatformSoundDecoders() {
  if (acm.Module) return 0;
  acm.Module = LoadLibraryA("msacm32.dll");
  if (acm.Module == nullptr) return -1;
  struct {
    const char* name;
    FARPROC* slot;
  } entries[] = {
      {"acmFormatSuggest", reinterpret_cast<FARPROC*>(&acm.FormatSuggest)},
      {"acmStreamOpen", reinterpret_cast<FARPROC*>(&acm.StreamOpen)},
      {"acmStreamClose", reinterpret_cast<FARPROC*>(&acm.StreamClose)},
      {"acmMetrics", reinterpret_cast<FARPROC*>(&acm.Metrics)},
      {"acmStreamPrepareHeader", reinterpret_cast<FARPROC*>(&acm.PrepareHeader)},
      {"acmStreamConvert", reinterpret_cast<FARPROC*>(&acm.Convert)},
      {"acmStreamUnprepareHeader", reinterpret_cast<FARPROC*>(&acm.UnprepareHeader)},
      {"acmStreamSize", reinterpret_cast<FARPROC*>(&acm.StreamSize)},
  };
  for (auto& e : entries) {
    *e.slot = GetProcAddress(acm.Module, e.name);
    if (*e.slot == nullptr) return -1;
  }
  acm.Loaded = true;
  return 0;
}

int TerminatePlatformSoundDecoders() {
  if (acm.Module) FreeLibrary(acm.Module);
  acm = AcmFunctions{};
  return 0;
}

int OpenAcmWaveDecoder(SoundConverter* c) {
  if (!AcmLoaded()) return -1;
  ClearAcmState(c);
  std::uint8_t head[12];
  if (ReadBytes(c, head, 12) != 12 || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) {
    return -1;
  }
  std::uint8_t chunk[8];
  if (ReadBytes(c, chunk, 8) != 8) return -1;
  if (std::memcmp(chunk, "bext", 4) == 0) {
    std::uint32_t body = Le32(chunk + 4);
    SeekTo(c, static_cast<std::int64_t>(body) + (body & 1), 1);
    if (ReadBytes(c, chunk, 8) != 8) return -1;
  }
  if (std::memcmp(chunk, "fmt ", 4) != 0) return -1;
  std::uint32_t size = Le32(chunk + 4);
  if (size < 16 || size > 0x10000) return -1;
  c->FormatChunkPosition = Tell(c);
  c->FormatChunkSize = size;
  std::uint32_t block = std::max<std::uint32_t>(size, sizeof(WAVEFORMATEX));
  c->Acm.SourceFormat = static_cast<std::uint8_t*>(ZD_MALLOC(block));
  if (c->Acm.SourceFormat == nullptr) return FailOpen(c);
  std::memset(c->Acm.SourceFormat, 0, block);
  if (ReadBytes(c, c->Acm.SourceFormat, size) != size) return FailOpen(c);
  if (size & 1) SeekTo(c, 1, 1);
  WAVEFORMATEX* f = SourceFormat(c);
  // A format without channels, block size or rate describes no data that can be converted.
  if (f->nChannels == 0 || f->nBlockAlign == 0 || f->nSamplesPerSec == 0) return FailOpen(c);
  if (f->wFormatTag == WAVE_FORMAT_PCM && size == 16) {
    f->wBitsPerSample = static_cast<WORD>(f->nBlockAlign / f->nChannels * 8);
    f->cbSize = 0;
  }
  // The codec reads the extra bytes the format promises: never more than the chunk held.
  if (size >= sizeof(WAVEFORMATEX) && f->cbSize > size - sizeof(WAVEFORMATEX)) {
    f->cbSize = static_cast<WORD>(size - sizeof(WAVEFORMATEX));
  }
  std::uint32_t dataSize = 0;
  if (!FindChunk(c, "data", &dataSize)) return FailOpen(c);
  c->DataStart = Tell(c);
  // A size past the end of the file (a cut-off or damaged file) takes what is there, so no
  // block beyond the file is asked for and the data the file holds still plays.
  SeekTo(c, 0, 2);
  std::int64_t available = Tell(c) - c->DataStart;
  if (available < static_cast<std::int64_t>(dataSize)) dataSize = static_cast<std::uint32_t>(std::max<std::int64_t>(available, 0));
  c->Acm.CodedSize = dataSize;
  c->DataSize = dataSize;
  if (FinishAcmOpen(c, 0) != 0) return FailOpen(c);
  return 0;
}

int OpenMp3Decoder(SoundConverter* c) {
  if (!AcmLoaded()) return -1;
  ClearAcmState(c);
  SeekTo(c, 0, 2);
  std::int64_t fileSize = Tell(c);
  SeekTo(c, 0, 0);
  std::int64_t audioStart = 0;
  std::uint8_t id[10];
  if (ReadBytes(c, id, 3) == 3 && std::memcmp(id, "ID3", 3) == 0 && ReadBytes(c, id + 3, 7) == 7) {
    audioStart = (((static_cast<std::int64_t>(id[6]) * 128 + id[7]) * 128 + id[8]) * 128 + id[9]) + 10;
    if (id[3] == 4 && (id[5] & 0x10)) audioStart += 10;
  }
  // An MP4 file (its first box "ftyp") carries MP3 frames too, but the frames alone do not
  // know where its sound ends (its edit list does): the container's reader takes it.
  if (audioStart == 0 && fileSize >= 8) {
    SeekTo(c, 4, 0);
    if (ReadBytes(c, id, 4) == 4 && std::memcmp(id, "ftyp", 4) == 0) return FailOpen(c);
  }
  std::int64_t tail = 0;
  if (fileSize > 128) {
    SeekTo(c, fileSize - 128, 0);
    if (ReadBytes(c, id, 3) == 3 && std::memcmp(id, "TAG", 3) == 0) tail = 128;
  }
  std::int64_t highestRate = -1;
  std::int64_t firstFrame = -1;
  Mp3FrameHeader first{};
  std::int64_t dataEnd = 0;
  std::int64_t totalSamples = 0;
  for (int pass = 1; pass <= 2; ++pass) {
    SeekTo(c, audioStart, 0);
    totalSamples = 0;
    firstFrame = -1;
    bool readEnded = false;
    for (;;) {
      std::uint8_t b[4];
      if (ReadBytes(c, b, 1) != 1) {
        readEnded = true;
        break;
      }
      if (b[0] != 0xFF) continue;
      if (ReadBytes(c, b + 1, 1) != 1) {
        readEnded = true;
        break;
      }
      if ((b[1] & 0xE0) != 0xE0) continue;
      std::int64_t position = Tell(c) - 2;
      if (ReadBytes(c, b + 2, 2) != 2) {
        readEnded = true;
        break;
      }
      Mp3FrameHeader h;
      // A free-format frame (no bit rate) cannot be sized: its padding bit alone is no length.
      if (ParseMpegAudioFrameHeader(b, &h) != 0 || h.FrameLength == 0 || h.BitRate == 0) return FailOpen(c);
      if (pass == 1) {
        if (firstFrame < 0) {
          firstFrame = position;
          first = h;
        }
        if (static_cast<std::int64_t>(h.SampleRate) > highestRate) highestRate = h.SampleRate;
      } else if (firstFrame < 0) {
        if (static_cast<std::int64_t>(h.SampleRate) == highestRate) {
          firstFrame = position;
          first = h;
        }
      } else if (h.Channels != first.Channels || h.SampleRate != first.SampleRate) {
        return FailOpen(c);
      }
      totalSamples += h.SamplesPerFrame;
      std::int64_t frameEnd = position + h.FrameLength;
      dataEnd = frameEnd;
      if (frameEnd >= fileSize - tail) {
        dataEnd = fileSize - tail;
        break;
      }
      SeekTo(c, frameEnd, 0);
    }
    if (readEnded) break;
  }
  if (firstFrame < 0) return FailOpen(c);
  std::uint8_t b[4];
  SeekTo(c, firstFrame, 0);
  if (ReadBytes(c, b, 4) != 4 || ParseMpegAudioFrameHeader(b, &first) != 0) return FailOpen(c);
  DWORD formatSize = 32;
  acm.Metrics(nullptr, ACM_METRIC_MAX_SIZE_FORMAT, &formatSize);
  formatSize = std::max<DWORD>(formatSize, sizeof(MPEGLAYER3WAVEFORMAT));
  c->Acm.SourceFormat = static_cast<std::uint8_t*>(ZD_MALLOC(formatSize));
  if (c->Acm.SourceFormat == nullptr) return FailOpen(c);
  std::memset(c->Acm.SourceFormat, 0, formatSize);
  MPEGLAYER3WAVEFORMAT mp3{};
  mp3.wfx.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
  mp3.wfx.nChannels = first.Channels;
  mp3.wfx.nSamplesPerSec = first.SampleRate;
  mp3.wfx.nAvgBytesPerSec = first.BitRate * 1000 / 8;
  mp3.wfx.nBlockAlign = 1;
  mp3.wfx.wBitsPerSample = 0;
  mp3.wfx.cbSize = MPEGLAYER3_WFX_EXTRA_BYTES;
  mp3.wID = MPEGLAYER3_ID_MPEG;
  mp3.fdwFlags = first.Padding ? MPEGLAYER3_FLAG_PADDING_ON : MPEGLAYER3_FLAG_PADDING_ISO;
  mp3.nBlockSize = static_cast<WORD>(first.FrameLength);
  mp3.nFramesPerBlock = 1;
  mp3.nCodecDelay = 700;
  std::memcpy(c->Acm.SourceFormat, &mp3, sizeof mp3);
  c->Acm.TotalSamples = totalSamples;
  // An encoder's info frame declares the sound's true length (the codec trims to it): a loop
  // of the sound wraps there, without the encoder's delay and padding.
  {
    std::uint8_t info[512];
    SeekTo(c, firstFrame, 0);
    const std::size_t got = ReadBytes(c, info, std::min<std::size_t>(sizeof info, first.FrameLength));
    const std::int64_t declared = DeclaredMp3Samples(info, got, first);
    if (declared > 0) c->Acm.TotalSamples = declared;
  }
  c->DataStart = firstFrame;
  if (dataEnd <= firstFrame || dataEnd - firstFrame > 0xFFFFFFFFll) return FailOpen(c);
  c->Acm.CodedSize = static_cast<std::uint32_t>(dataEnd - firstFrame);
  c->DataSize = c->Acm.CodedSize;
  // Output formats are whole frames of 16-bit samples; the buffer holds four thirds of a second.
  WAVEFORMATEX suggested{};
  suggested.wFormatTag = WAVE_FORMAT_PCM;
  if (acm.FormatSuggest(nullptr, SourceFormat(c), &suggested, sizeof suggested, ACM_FORMATSUGGESTF_WFORMATTAG) != 0) {
    return FailOpen(c);
  }
  if (FinishAcmOpen(c, static_cast<std::int64_t>(suggested.nAvgBytesPerSec) * 4 / 3) != 0) return FailOpen(c);
  return 0;
}

int DecodeAcmBlock(SoundConverter* c) {
  if (!AcmLoaded()) return -1;
  AcmDecoderState& s = c->Acm;
  std::uint32_t limit = ChunkLimit(c);
  if (s.LookAheadOutput != c->LoopBackPosition) {
    if (s.LookAheadOutput > c->LoopBackPosition) {
      CloseStream(&s.LookAheadStream);
      s.LookAheadStream = OpenStream(c);
      s.LookAheadSourcePosition = 0;
      s.LookAheadOutput = 0;
    }
    if (s.LookAheadStream && c->LoopBackPosition - kLookAheadMargin > s.LookAheadOutput &&
        s.LookAheadSourcePosition < s.CodedSize) {
      std::uint32_t srcLength = static_cast<std::uint32_t>(
          std::min<std::int64_t>(s.CodedSize - s.LookAheadSourcePosition, limit));
      std::int64_t dstLength = std::min<std::int64_t>(c->BufferSize, c->LoopBackPosition - s.LookAheadOutput);
      std::uint32_t used = 0;
      std::uint32_t out = 0;
      if (!ConvertOnce(s.LookAheadStream, s.CodedData + s.LookAheadSourcePosition, srcLength, s.LookAheadBuffer,
                       static_cast<std::uint32_t>(dstLength), &used, &out)) {
        return -1;
      }
      s.LookAheadOutput += out;
      s.LookAheadSourcePosition += used;
    }
  }
  if (s.MainSourcePosition >= s.CodedSize || s.MainStream == nullptr) return -1;
  std::uint32_t srcLength = static_cast<std::uint32_t>(std::min<std::int64_t>(s.CodedSize - s.MainSourcePosition, limit));
  std::uint32_t used = 0;
  std::uint32_t out = 0;
  if (!ConvertOnce(s.MainStream, s.CodedData + s.MainSourcePosition, srcLength, c->Buffer,
                   static_cast<std::uint32_t>(c->BufferSize), &used, &out)) {
    return -1;
  }
  c->BytesLeft = out;
  s.MainSourcePosition += used;
  if (out == 0) {
    c->BytesLeft = 0;
    s.MainSourcePosition = s.CodedSize;
    return -1;
  }
  return 0;
}

namespace {

void SkipWithinBuffer(SoundConverter* c, std::int64_t target) {
  std::int64_t skip = target - c->OutputPosition;
  c->ReadOffset += skip;
  c->BytesLeft -= skip;
  c->OutputPosition = target;
}

}  // namespace

int SeekAcmDecoder(SoundConverter* c, std::int64_t sample) {
  if (!AcmLoaded()) return -1;
  AcmDecoderState& s = c->Acm;
  std::int64_t target = sample * c->Format.nBlockAlign;
  if (target >= c->OutputPosition) {
    if (target <= c->OutputPosition + c->BytesLeft) {
      SkipWithinBuffer(c, target);
      return 0;
    }
  } else if (target >= s.LookAheadOutput) {
    // The look-ahead stream stands where the main one must go: they change places, and the
    // former main stream starts again from the first coded byte as the new look-ahead.
    std::swap(s.MainStream, s.LookAheadStream);
    s.MainSourcePosition = s.LookAheadSourcePosition;
    c->OutputPosition = s.LookAheadOutput;
    c->BytesLeft = 0;
    c->ReadOffset = 0;
    CloseStream(&s.LookAheadStream);
    s.LookAheadStream = OpenStream(c);
    s.LookAheadSourcePosition = 0;
    s.LookAheadOutput = 0;
  } else {
    CloseStream(&s.MainStream);
    s.MainStream = OpenStream(c);
    SeekTo(c, c->DataStart, 0);
    s.MainSourcePosition = 0;
    c->BytesLeft = 0;
    c->ReadOffset = 0;
    c->OutputPosition = 0;
  }
  while (c->OutputPosition + c->BytesLeft < target) {
    c->OutputPosition += c->BytesLeft;
    c->BytesLeft = 0;
    c->ReadOffset = 0;
    if (DecodeAcmBlock(c) == -1) {
      c->AtEnd = 1;
      c->BytesLeft = 0;
      return 0;
    }
  }
  SkipWithinBuffer(c, target);
  return 0;
}

int CloseAcmDecoder(SoundConverter* c) {
  ReleaseAcmState(c);
  return 0;
}

std::int64_t GetAcmTotalBytes(SoundConverter* c) {
  if (c->Acm.TotalSamples >= 0) return c->Acm.TotalSamples * c->Format.nBlockAlign;
  DWORD out = 0;
  if (c->Acm.MainStream == nullptr ||
      acm.StreamSize(Handle(c->Acm.MainStream), c->Acm.CodedSize, &out, ACM_STREAMSIZEF_SOURCE) != 0) {
    return 0;
  }
  return out;
}

// ---------------------------------------------------------------- platform chain

int OpenPlatformSoundDecoder(SoundConverter* c, std::int32_t skipFlags) {
  if (!(skipFlags & SOUNDSKIP_ACM_WAVE)) {
    if (OpenAcmWaveDecoder(c) == 0) return 0;
    SeekTo(c, 0, 0);
  }
  if (!(skipFlags & SOUNDSKIP_ACM_MP3)) {
    if (OpenMp3Decoder(c) == 0) return 0;
    // A free-format MP3, whose frames the walk cannot size, is decoded by libmpg123 itself.
    SeekTo(c, 0, 0);
    if (OpenFreeFormatMp3Decoder(c) == 0) return 0;
  }
  if (!(skipFlags & SOUNDSKIP_DSHOW_MP3)) {
    SeekTo(c, 0, 0);
    if (ConvertMp3ToPcm(c) == 0) return 0;
  }
  if (skipFlags & SOUNDSKIP_MEDIA_FOUNDATION) return -1;
  SeekTo(c, 0, 0);
  if (OpenMediaFoundationDecoder(c) == 0) return 0;
  SeekTo(c, 0, 0);
  return -1;
}

int DecodePlatformSoundBlock(SoundConverter* c) {
  switch (c->Kind) {
    case SOUNDCONV_ACM:
      return DecodeAcmBlock(c);
    case SOUNDCONV_MEMORY_PCM:
      return DecodeMemoryPcmBlock(c);
    case SOUNDCONV_MEDIA_FOUNDATION:
      return DecodeMediaFoundationBlock(c);
    default:
      return -1;
  }
}

int SeekPlatformSoundDecoder(SoundConverter* c, std::int64_t sample) {
  switch (c->Kind) {
    case SOUNDCONV_ACM:
      return SeekAcmDecoder(c, sample);
    case SOUNDCONV_MEMORY_PCM:
      return SeekMemoryPcmDecoder(c, sample);
    case SOUNDCONV_MEDIA_FOUNDATION:
      return SeekMediaFoundationDecoder(c, sample);
    default:
      return -1;
  }
}

int ClosePlatformSoundDecoder(SoundConverter* c) {
  switch (c->Kind) {
    case SOUNDCONV_ACM:
      return CloseAcmDecoder(c);
    case SOUNDCONV_MEMORY_PCM:
      return CloseWaveDecoder(c);
    case SOUNDCONV_MEDIA_FOUNDATION:
      return CloseMediaFoundationDecoder(c);
    default:
      return 0;
  }
}

std::int64_t GetPlatformSoundTotalBytes(SoundConverter* c) {
  switch (c->Kind) {
    case SOUNDCONV_ACM:
      return GetAcmTotalBytes(c);
    case SOUNDCONV_MEMORY_PCM:
      return GetMemoryPcmTotalBytes(c);
    case SOUNDCONV_MEDIA_FOUNDATION:
      return GetMediaFoundationTotalBytes(c);
    default:
      return 0;
  }
}

}  // namespace ZeDod
