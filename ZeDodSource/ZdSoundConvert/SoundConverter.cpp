// The decoder front end: the order of tries, the buffered read, the seek and the whole-sound
// decode.
#include <algorithm>
#include <cstring>

#include "ZeDodSource/ZdHeap/ZdHeap.h"
#include "ZeDodSource/ZdSoundConvert/ZdSoundConvert.h"
#include "platform/base/QuitRequest.h"

namespace ZeDod {
namespace {

bool platformDecodersStarted = false;
// Sounds of this size or less are always decoded whole.
constexpr std::uint32_t kWholeSoundPieceBytes = std::uint32_t{4} << 20;

void Rewind(SoundConverter* c) { c->Stream.functions.Seek(c->Stream.data, 0, 0); }

int DecodeBlock(SoundConverter* c) {
  switch (c->Kind) {
    case SOUNDCONV_WAVE:
      return DecodeWaveBlock(c);
    case SOUNDCONV_OGG_VORBIS:
      return DecodeOggVorbisBlock(c);
    case SOUNDCONV_OPUS:
      return DecodeOpusBlock(c);
    default:
      return DecodePlatformSoundBlock(c);
  }
}

int CloseKind(SoundConverter* c) {
  switch (c->Kind) {
    case SOUNDCONV_WAVE:
      return CloseWaveDecoder(c);
    case SOUNDCONV_OGG_VORBIS:
      return CloseOggVorbisDecoder(c);
    case SOUNDCONV_OPUS:
      return CloseOpusDecoder(c);
    default:
      return ClosePlatformSoundDecoder(c);
  }
}

}  // namespace

int OpenSoundDecoder(SoundConverter* c, const StreamSource* stream, std::int32_t skipFlags,
                     std::int32_t vorbisBytesPerSample, std::int32_t movieAudio) {
  if (c == nullptr || stream == nullptr) return -1;
  c->VorbisBytesPerSample = vorbisBytesPerSample;
  c->MovieAudio = movieAudio;
  c->Stream = *stream;
  c->LoopBackPosition = 0;
  Rewind(c);
  bool opened = false;
  if (!(skipFlags & SOUNDSKIP_WAVE)) {
    const int wave = OpenWaveDecoder(c);
    // A WAVE file whose format header cannot be true is no sound for any decoder: another one
    // would read its data with the header's own wrong sizes.
    if (wave == 0) {
      opened = true;
    } else {
      Rewind(c);
      if (wave == WAVE_HEADER_REFUSED) return -1;
    }
  }
  if (!opened && !(skipFlags & SOUNDSKIP_OGG_VORBIS)) {
    if (OpenOggVorbisDecoder(c) == 0) {
      opened = true;
    } else {
      Rewind(c);
    }
  }
  if (!opened && !(skipFlags & SOUNDSKIP_OPUS)) {
    if (OpenOpusDecoder(c) == 0) {
      opened = true;
    } else {
      Rewind(c);
    }
  }
  if (!opened && OpenPlatformSoundDecoder(c, skipFlags) == 0) opened = true;
  if (!opened) return -1;
  c->Open = 0;
  c->AtEnd = 0;
  c->Buffer = static_cast<std::uint8_t*>(ZD_MALLOC(static_cast<std::size_t>(c->BufferSize > 0 ? c->BufferSize : 1)));
  if (c->Buffer == nullptr) {
    CloseKind(c);
    return -1;
  }
  c->BytesLeft = 0;
  c->ReadOffset = 0;
  c->OutputPosition = 0;
  c->Open = 1;
  return 0;
}

std::uint32_t ReadSoundDecoder(SoundConverter* c, void* destination, std::uint32_t size) {
  if (c == nullptr || !c->Open || c->AtEnd == 1 || size == 0) return 0;
  auto* out = static_cast<std::uint8_t*>(destination);
  std::uint32_t copied = 0;
  while (copied < size) {
    if (c->BytesLeft <= 0) {
      c->ReadOffset = 0;
      c->BytesLeft = 0;
      // A block that yields nothing ends the data as a failed one does, so the read never
      // spins on a decoder that has stalled.
      if (DecodeBlock(c) == -1 || c->BytesLeft <= 0) {
        c->BytesLeft = 0;
        c->AtEnd = 1;
        return copied;
      }
    }
    std::int64_t n = c->BytesLeft;
    if (n > static_cast<std::int64_t>(size - copied)) n = size - copied;
    std::memcpy(out + copied, c->Buffer + c->ReadOffset, static_cast<std::size_t>(n));
    copied += static_cast<std::uint32_t>(n);
    c->BytesLeft -= n;
    c->ReadOffset += n;
    c->OutputPosition += n;
  }
  return size;
}

int SeekSoundDecoder(SoundConverter* c, std::int64_t sample) {
  std::int64_t target = sample * c->Format.nBlockAlign;
  std::int64_t distance = target - c->OutputPosition;
  if (distance < 16 && distance > -16) return 0;
  int result;
  switch (c->Kind) {
    case SOUNDCONV_WAVE:
      result = SeekWaveDecoder(c, sample);
      break;
    case SOUNDCONV_OGG_VORBIS:
      result = SeekOggVorbisDecoder(c, sample);
      break;
    case SOUNDCONV_OPUS:
      result = SeekOpusDecoder(c, sample);
      break;
    default:
      result = SeekPlatformSoundDecoder(c, sample);
      break;
  }
  c->AtEnd = 0;
  return result;
}

int CloseSoundDecoder(SoundConverter* c) {
  if (c == nullptr || !c->Open) return -1;
  if (c->Buffer) TaggedFree(c->Buffer);
  c->Buffer = nullptr;
  CloseKind(c);
  c->Open = 0;
  return 0;
}

int DecodeWholeSound(SoundConverter* c, WAVEFORMATEX* format, void** data, std::uint32_t* size) {
  std::uint32_t total = static_cast<std::uint32_t>(GetSoundDecoderTotalBytes(c));
  auto* block = static_cast<std::uint8_t*>(ZD_MALLOC(total > 0 ? total : 1));
  if (block == nullptr) return -1;
  SeekSoundDecoder(c, 0);
  // Plain PCM is read straight from the stream; the size is what really arrived, in whole
  // frames, so a short stream never hands out bytes it did not hold.
  const bool plainPcm = c->Kind == SOUNDCONV_WAVE && c->Wave.SourceFormat.wFormatTag == WAVE_FORMAT_PCM;
  std::uint32_t got = 0;
  // A long sound takes long to decode: it comes in pieces, and a request to quit ends the
  // decode between them (the sound is then not loaded).
  while (got < total) {
    if (got > 0 && ZdQuitRequested()) {
      ZD_FREE(block);
      return -1;
    }
    const std::uint32_t piece = std::min(total - got, kWholeSoundPieceBytes);
    const std::uint32_t read =
        plainPcm ? static_cast<std::uint32_t>(c->Stream.functions.Read(block + got, 1, piece, c->Stream.data))
                 : ReadSoundDecoder(c, block + got, piece);
    got += read;
    if (read < piece) break;
  }
  if (plainPcm) got -= got % c->Format.nBlockAlign;
  if (format) *format = c->Format;
  if (data) *data = block;
  if (size) *size = got;
  return 0;
}

int StartPlatformSoundDecoders() {
  if (platformDecodersStarted) return -1;
  if (InitializePlatformSoundDecoders() < 0) return -1;
  platformDecodersStarted = true;
  return 0;
}

int EndPlatformSoundDecoders() {
  if (!platformDecodersStarted) return -1;
  TerminatePlatformSoundDecoders();
  platformDecodersStarted = false;
  return 0;
}

int SetSoundDecoderLoopBackPosition(SoundConverter* c, std::int64_t sample) {
  c->LoopBackPosition = sample * c->Format.nBlockAlign;
  return 0;
}

int GetSoundDecoderFormat(SoundConverter* c, WAVEFORMATEX* format) {
  if (format) *format = c->Format;
  return 0;
}

int GetSoundDecoderLoopPoints(SoundConverter* c, std::int64_t* start, std::int64_t* end) {
  if (start) *start = -1;
  if (end) *end = -1;
  if (c->Kind == SOUNDCONV_WAVE) return GetWaveDecoderLoopPoints(c, start, end);
  if (c->Kind == SOUNDCONV_OGG_VORBIS) return GetOggVorbisLoopPoints(c, start, end);
  return -1;
}

int IsSoundDecoderAtEnd(SoundConverter* c) { return c->AtEnd; }

std::int64_t GetSoundDecoderTotalBytes(SoundConverter* c) {
  switch (c->Kind) {
    case SOUNDCONV_WAVE:
      return GetWaveDecoderTotalBytes(c);
    case SOUNDCONV_OGG_VORBIS:
      return GetOggVorbisTotalBytes(c);
    case SOUNDCONV_OPUS:
      return GetOpusTotalBytes(c);
    default:
      return GetPlatformSoundTotalBytes(c);
  }
}

}  // namespace ZeDod
