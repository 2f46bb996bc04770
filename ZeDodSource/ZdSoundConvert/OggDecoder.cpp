// The Ogg Vorbis and Opus decoders: vorbisfile and opusfile read the converter's stream
// through callbacks, and their PCM goes into the converter's 4096-byte block. Vorbis files
// carry their loop points in the LOOPSTART= and LOOPLENGTH= comments.
#include <opus/opusfile.h>
#include <vorbis/vorbisfile.h>

#include <cstring>

#include "ZeDodSource/ZdChar/ZdChar.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"
#include "ZeDodSource/ZdSoundConvert/ZdSoundConvert.h"

namespace ZeDod {
namespace {

// The upper limit of one decoded block. Both open functions report it as BufferSize, and both
// decode functions write into c->Buffer relying on that much room.
constexpr std::int64_t BlockBytes = 4096;

// ---- stream callbacks: the library's data source is the converter's StreamSource.

size_t OggStreamRead(void* buffer, size_t size, size_t count, void* source) {
  auto* s = static_cast<StreamSource*>(source);
  if (s == nullptr) return static_cast<size_t>(-1);
  return s->functions.Read(buffer, size, count, s->data);
}

// vorbisfile takes -1 from this callback as a stream that cannot seek. It then opens the file for
// forward reading only and has no total length to give, which is why the totals below are tested
// for being positive.
int OggStreamSeek(void* source, ogg_int64_t offset, int whence) {
  auto* s = static_cast<StreamSource*>(source);
  if (s == nullptr) return -1;
  return s->functions.Seek(s->data, offset, whence);
}

long OggStreamTell(void* source) {
  auto* s = static_cast<StreamSource*>(source);
  if (s == nullptr) return -1;
  return static_cast<long>(s->functions.Tell(s->data));
}

// The stream stays open: its owner closes it.
int StreamCloseStub(void*) { return 0; }

int OpusStreamRead(void* source, unsigned char* buffer, int bytes) {
  auto* s = static_cast<StreamSource*>(source);
  if (s == nullptr) return -1;
  // opusfile expects a count of bytes, so the element size is 1 and the number of items read
  // equals the number of bytes.
  return static_cast<int>(s->functions.Read(buffer, 1, static_cast<std::size_t>(bytes), s->data));
}

int OpusStreamSeek(void* source, opus_int64 offset, int whence) {
  auto* s = static_cast<StreamSource*>(source);
  if (s == nullptr) return -1;
  return s->functions.Seek(s->data, offset, whence);
}

opus_int64 OpusStreamTell(void* source) {
  auto* s = static_cast<StreamSource*>(source);
  if (s == nullptr) return -1;
  return s->functions.Tell(s->data);
}

OggVorbis_File* VorbisFile(SoundConverter* c) { return static_cast<OggVorbis_File*>(c->Vorbis.File); }
OggOpusFile* OpusFile(SoundConverter* c) { return static_cast<OggOpusFile*>(c->Opus.File); }

bool StartsWith(const char* text, int length, const char* tag) {
  int n = static_cast<int>(std::strlen(tag));
  // The length is tested first because the comment may be shorter than the tag and has no
  // terminator to stop the comparison. The match is case-sensitive.
  return length >= n && std::memcmp(text, tag, static_cast<std::size_t>(n)) == 0;
}

// The value after a tag, as StringToInt64 reads it; the comment is not NUL-terminated in
// general, so it is copied first.
std::int64_t TagValue(const char* text, int length, int tagLength) {
  char value[64];
  int n = length - tagLength;
  // At most 63 characters are kept, leaving room for the terminator. For "LOOPSTART=44100" the
  // length is 15 and the tag 10, so the five characters "44100" are converted.
  if (n > static_cast<int>(sizeof value) - 1) n = sizeof value - 1;
  if (n < 0) n = 0;
  std::memcpy(value, text + tagLength, static_cast<std::size_t>(n));
  value[n] = 0;
  return StringToInt64(value);
}

void PcmFormat(SoundConverter* c, int channels, long rate, int bytesPerSample) {
  c->Format.wFormatTag = WAVE_FORMAT_PCM;
  c->Format.nChannels = static_cast<WORD>(channels);
  c->Format.nSamplesPerSec = static_cast<DWORD>(rate);
  c->Format.wBitsPerSample = static_cast<WORD>(8 * bytesPerSample);
  c->Format.nBlockAlign = static_cast<WORD>(bytesPerSample * channels);
  // Stereo at 44100 Hz with 2 bytes per sample gives a block align of 4 and 176400 bytes per
  // second.
  c->Format.nAvgBytesPerSec = static_cast<DWORD>(c->Format.nBlockAlign * rate);
  c->Format.cbSize = 0;
}

}  // namespace

// ---------------------------------------------------------------- Ogg Vorbis

int OpenOggVorbisDecoder(SoundConverter* c) {
  c->Vorbis.Opened = 0;
  auto* file = static_cast<OggVorbis_File*>(ZD_MALLOC(sizeof(OggVorbis_File)));
  if (file == nullptr) return -1;
  std::memset(file, 0, sizeof *file);
  ov_callbacks callbacks{OggStreamRead, OggStreamSeek, StreamCloseStub, OggStreamTell};
  // vorbisfile keeps the address of c->Stream, so the converter must stay at the same place in
  // memory until the decoder is closed.
  if (ov_open_callbacks(&c->Stream, file, nullptr, 0, callbacks) != 0) {
    // After a failed open vorbisfile has already cleared its own state, so only the memory
    // allocated here is released, without ov_clear.
    TaggedFree(file);
    return -1;
  }
  c->Vorbis.File = file;
  c->Vorbis.Opened = 1;
  vorbis_info* info = ov_info(file, -1);
  vorbis_comment* comment = ov_comment(file, -1);
  std::int64_t loopStart = -1, loopLength = -1;
  for (int i = 0; comment && i < comment->comments; ++i) {
    const char* text = comment->user_comments[i];
    int length = comment->comment_lengths[i];
    if (text == nullptr) continue;
    // When a tag occurs more than once, the last one wins.
    if (StartsWith(text, length, "LOOPSTART=")) loopStart = TagValue(text, length, 10);
    if (StartsWith(text, length, "LOOPLENGTH=")) loopLength = TagValue(text, length, 11);
  }
  const std::int64_t total = ov_pcm_total(file, -1);
  // Loop points count samples per channel. LOOPSTART=1000 with LOOPLENGTH=5000 loops from 1000 to
  // 6000; a start alone loops to the end of the file, and a length alone loops from 0. If the
  // total is unknown, the end taken from it is negative and GetOggVorbisLoopPoints reports no
  // loop.
  if (loopStart >= 0 && loopLength > 0) {
    c->Vorbis.LoopStart = loopStart;
    c->Vorbis.LoopEnd = loopStart + loopLength;
  } else if (loopStart >= 0) {
    c->Vorbis.LoopStart = loopStart;
    c->Vorbis.LoopEnd = total;
  } else if (loopLength > 0) {
    c->Vorbis.LoopStart = 0;
    c->Vorbis.LoopEnd = loopLength;
  } else {
    c->Vorbis.LoopStart = c->Vorbis.LoopEnd = -1;
  }
  // Only one or two bytes per sample exist; anything else is read as the usual two.
  int bps = c->VorbisBytesPerSample == 1 ? 1 : 2;
  c->Vorbis.BytesPerSample = bps;
  if (info == nullptr || info->channels < 1) {
    // File and Opened are already set here, so the close function releases both the vorbisfile
    // state and the allocation.
    CloseOggVorbisDecoder(c);
    return -1;
  }
  PcmFormat(c, info->channels, info->rate, bps);
  c->BufferSize = BlockBytes;
  // A negative total, as from a stream that cannot seek, counts as 0 bytes. Otherwise 441000
  // stereo samples of 2 bytes make 1764000.
  c->DataSize = (total > 0 ? total : 0) * bps * info->channels;
  c->Kind = SOUNDCONV_OGG_VORBIS;
  return 0;
}

int DecodeOggVorbisBlock(SoundConverter* c) {
  if (!c->Vorbis.Opened) return -1;
  int section = 0;
  int bps = c->Vorbis.BytesPerSample;
  // The samples are little-endian, and signed only when they are 2 bytes wide, because 8-bit PCM
  // is unsigned by convention. One call may return fewer bytes than asked for, so the block length
  // is whatever came back.
  long got = ov_read(VorbisFile(c), reinterpret_cast<char*>(c->Buffer), static_cast<int>(BlockBytes), 0, bps,
                     bps == 1 ? 0 : 1, &section);
  // End of stream (0) and a decoding error (negative) both end up as -1, so the caller cannot tell
  // them apart.
  if (got <= 0) return -1;
  c->BytesLeft = got;
  return 0;
}

int SeekOggVorbisDecoder(SoundConverter* c, std::int64_t sample) {
  if (c->Vorbis.Opened) ov_pcm_seek(VorbisFile(c), sample);
  // What is left of the old block belongs to the position before the seek and is dropped.
  // OutputPosition is in bytes: sample 1000 of a 16-bit stereo file becomes 4000.
  c->BytesLeft = 0;
  c->ReadOffset = 0;
  c->OutputPosition = sample * c->Format.nBlockAlign;
  return 0;
}

int CloseOggVorbisDecoder(SoundConverter* c) {
  if (c->Vorbis.Opened) {
    // ov_clear frees what the structure holds but not the structure itself, so it has to run
    // before TaggedFree. Resetting Opened and File makes a repeated call do nothing.
    ov_clear(VorbisFile(c));
    c->Vorbis.Opened = 0;
  }
  if (c->Vorbis.File) TaggedFree(c->Vorbis.File);
  c->Vorbis.File = nullptr;
  return 0;
}

std::int64_t GetOggVorbisTotalBytes(SoundConverter* c) {
  if (!c->Vorbis.Opened) return 0;
  std::int64_t total = ov_pcm_total(VorbisFile(c), -1);
  return total > 0 ? total * c->Vorbis.BytesPerSample * c->Format.nChannels : 0;
}

int GetOggVorbisLoopPoints(SoundConverter* c, std::int64_t* start, std::int64_t* end) {
  // On -1 the outputs stay untouched. Either pointer may be null when only one value is wanted.
  if (c->Vorbis.LoopStart < 0 || c->Vorbis.LoopEnd < 0) return -1;
  if (start) *start = c->Vorbis.LoopStart;
  if (end) *end = c->Vorbis.LoopEnd;
  return 0;
}

// ---------------------------------------------------------------- Opus

int OpenOpusDecoder(SoundConverter* c) {
  c->Opus.Opened = 0;
  OpusFileCallbacks callbacks{OpusStreamRead, OpusStreamSeek, OpusStreamTell, StreamCloseStub};
  int error = 0;
  // opusfile allocates the handle itself and copies the callback table, so the local table may go
  // out of scope, but it keeps the address of c->Stream.
  OggOpusFile* file = op_open_callbacks(&c->Stream, &callbacks, nullptr, 0, &error);
  if (file == nullptr) return -1;
  c->Opus.File = file;
  c->Opus.Opened = 1;
  const OpusHead* head = op_head(file, -1);
  if (head == nullptr || head->channel_count < 1) {
    CloseOpusDecoder(c);
    return -1;
  }
  // opusfile decodes to 48000 Hz whatever the input rate noted in the header, and op_read delivers
  // 16-bit samples.
  PcmFormat(c, head->channel_count, 48000, 2);
  // Despite the name this is the size of one frame across all channels, 4 bytes for stereo, and
  // equals Format.nBlockAlign.
  c->Opus.BlockSize = head->channel_count * 2;
  c->BufferSize = BlockBytes;
  std::int64_t total = op_pcm_total(file, -1);
  c->DataSize = (total > 0 ? total : 0) * c->Opus.BlockSize;
  c->Kind = SOUNDCONV_OPUS;
  return 0;
}

int DecodeOpusBlock(SoundConverter* c) {
  if (!c->Opus.Opened || c->Opus.BlockSize <= 0) return -1;
  // op_read counts values of all channels; a block of channels x 2 bytes per frame.
  int values = static_cast<int>(BlockBytes / c->Opus.BlockSize);
  int frames = op_read(OpusFile(c), reinterpret_cast<opus_int16*>(c->Buffer), values, nullptr);
  if (frames <= 0) return -1;
  // op_read returns samples per channel, so 500 stereo frames become 2000 bytes.
  c->BytesLeft = static_cast<std::int64_t>(frames) * c->Opus.BlockSize;
  return 0;
}

int SeekOpusDecoder(SoundConverter* c, std::int64_t sample) {
  if (c->Opus.Opened) op_pcm_seek(OpusFile(c), sample);
  c->BytesLeft = 0;
  c->ReadOffset = 0;
  c->OutputPosition = sample * c->Opus.BlockSize;
  return 0;
}

int CloseOpusDecoder(SoundConverter* c) {
  if (c->Opus.Opened) {
    // op_free releases the handle as well, so no TaggedFree follows as it does for Vorbis.
    op_free(OpusFile(c));
    c->Opus.Opened = 0;
  }
  c->Opus.File = nullptr;
  return 0;
}

std::int64_t GetOpusTotalBytes(SoundConverter* c) {
  if (!c->Opus.Opened) return 0;
  std::int64_t total = op_pcm_total(OpusFile(c), -1);
  return total > 0 ? total * c->Opus.BlockSize : 0;
}

}  // namespace ZeDod
