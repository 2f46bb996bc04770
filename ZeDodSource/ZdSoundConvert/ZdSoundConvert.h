// The sound decoders: a SoundConverter recognises sound data over a stream by trying the
// decoders in a fixed order (WAVE, Ogg Vorbis, Opus, then the platform's: compressed WAVE,
// MP3, the media framework), reports the PCM format, the size and loop points, and hands out
// decoded PCM on request with seeking by sample.
#pragma once

#include <cstdint>

#include "platform/audio/AudioFormat.h"
#include "ZeDodSource/ZdFile/ZdFile.h"

namespace ZeDod {

enum SoundConverterKind : std::int32_t {
  SOUNDCONV_WAVE = 0,
  SOUNDCONV_OGG_VORBIS = 1,
  SOUNDCONV_OPUS = 2,
  SOUNDCONV_ACM = 3,
  SOUNDCONV_MEMORY_PCM = 4,
  SOUNDCONV_MEDIA_FOUNDATION = 5,
};

enum SoundDecoderSkipFlags : std::int32_t {
  SOUNDSKIP_WAVE = 0x01,
  SOUNDSKIP_OGG_VORBIS = 0x02,
  SOUNDSKIP_OPUS = 0x04,
  SOUNDSKIP_ACM_WAVE = 0x08,
  SOUNDSKIP_ACM_MP3 = 0x10,
  SOUNDSKIP_DSHOW_MP3 = 0x20,
  SOUNDSKIP_MEDIA_FOUNDATION = 0x40,
};

struct WaveDecoderState {
  std::uint8_t* FloatBlock;
  std::int64_t FloatBlockSize;
  std::int64_t LoopStart;
  std::int64_t LoopEnd;
  WAVEFORMATEX SourceFormat;
};

// Kind 1: vorbisfile's file record (held apart so this header stays free of the library's) and
// the loop points of the file's comments (-1 none).
struct OggVorbisDecoderState {
  std::int32_t Opened;
  void* File;  // OggVorbis_File
  std::int32_t BytesPerSample;
  std::int64_t LoopStart;
  std::int64_t LoopEnd;
};

// Kind 2: opusfile's handle; output frames of channels x 2 bytes at 48000 Hz.
struct OpusDecoderState {
  std::int32_t Opened;
  void* File;  // OggOpusFile
  std::int32_t BlockSize;
};

// Kind 3: compressed WAVE or MP3 frames held whole and converted by the compression
// manager with two streams, the main one for the reads and the look-ahead one that decodes
// toward the loop-back position (stream handles kept opaque here).
struct AcmDecoderState {
  std::uint8_t* SourceFormat;
  void* MainStream;
  void* LookAheadStream;
  std::uint8_t* CodedData;
  std::uint32_t CodedSize;
  std::int64_t MainSourcePosition;
  std::int64_t TotalSamples;
  std::int64_t LookAheadSourcePosition;
  std::int64_t LookAheadOutput;
  std::uint8_t* LookAheadBuffer;
};

// Kind 4: the whole sound decoded at once by a filter graph (ZdUseCLib), kept in one block.
// The block grows by whole megabytes while the graph delivers; a block the 32-bit sizes cannot
// describe is refused as a failed growth.
struct MemoryPcmDecoderState {
  std::uint8_t* Block;  // null after a failed growth
  std::uint32_t Capacity;
  std::uint32_t Size;
  std::uint32_t ReadPosition;
};

// Kind 5: a Media Foundation source reader over a byte stream of the converter's stream (COM
// objects kept opaque here), and the PCM of its current sample.
struct MediaFoundationDecoderState {
  void* Reader;          // IMFSourceReader
  void* CurrentType;     // IMFMediaType
  void* RequestedType;   // IMFMediaType
  void* ByteStream;      // D_SoundConvertMFByteStream
  std::int64_t Duration;  // 100 ns
  std::uint32_t SampleCapacity;
  std::uint8_t* SampleBuffer;
  std::uint32_t SampleReadPosition;
  std::uint32_t SampleLength;
};

struct SoundConverter {
  std::int32_t Open;
  std::int32_t AtEnd;
  std::int32_t Kind;
  StreamSource Stream;
  std::int64_t FormatChunkPosition;
  std::int64_t FormatChunkSize;
  std::int64_t DataStart;
  std::int64_t DataSize;
  WAVEFORMATEX Format;
  WaveDecoderState Wave;
  OggVorbisDecoderState Vorbis;
  OpusDecoderState Opus;
  AcmDecoderState Acm;
  MemoryPcmDecoderState MemoryPcm;
  MediaFoundationDecoderState MediaFoundation;
  std::uint8_t* Buffer;
  std::int64_t BufferSize;
  std::int64_t BytesLeft;
  std::int64_t ReadOffset;
  std::int64_t OutputPosition;
  std::int64_t LoopBackPosition;
  std::int32_t VorbisBytesPerSample;
  std::int32_t MovieAudio;
};

int OpenSoundDecoder(SoundConverter* converter, const StreamSource* stream, std::int32_t skipFlags,
                     std::int32_t vorbisBytesPerSample, std::int32_t movieAudio);
std::uint32_t ReadSoundDecoder(SoundConverter* converter, void* destination, std::uint32_t size);
int SeekSoundDecoder(SoundConverter* converter, std::int64_t sample);
int CloseSoundDecoder(SoundConverter* converter);
// The whole sound into one block; -1 when a request to quit (platform/base/QuitRequest.h) cut
// the decode of a sound of more than 4 MiB short.
int DecodeWholeSound(SoundConverter* converter, WAVEFORMATEX* format, void** data, std::uint32_t* size);
int StartPlatformSoundDecoders();
int EndPlatformSoundDecoders();

int SetSoundDecoderLoopBackPosition(SoundConverter* converter, std::int64_t sample);
int GetSoundDecoderFormat(SoundConverter* converter, WAVEFORMATEX* format);
int GetSoundDecoderLoopPoints(SoundConverter* converter, std::int64_t* start, std::int64_t* end);
int IsSoundDecoderAtEnd(SoundConverter* converter);
std::int64_t GetSoundDecoderTotalBytes(SoundConverter* converter);

// The WAVE decoder (kind 0). Its open answers 0, -1 when the data is not WAVE it reads (other
// decoders may), or WAVE_HEADER_REFUSED when the file is WAVE but its format header cannot be
// true (no channels, no rate, a block that is not channels x sample size): no decoder reads it.
constexpr int WAVE_HEADER_REFUSED = -2;
int OpenWaveDecoder(SoundConverter* converter);
int DecodeWaveBlock(SoundConverter* converter);
int SeekWaveDecoder(SoundConverter* converter, std::int64_t sample);
int CloseWaveDecoder(SoundConverter* converter);
std::int64_t GetWaveDecoderTotalBytes(SoundConverter* converter);
int GetWaveDecoderLoopPoints(SoundConverter* converter, std::int64_t* start, std::int64_t* end);

// The Ogg Vorbis (kind 1) and Opus (kind 2) decoders over vorbisfile and opusfile.
int OpenOggVorbisDecoder(SoundConverter* converter);
int DecodeOggVorbisBlock(SoundConverter* converter);
int SeekOggVorbisDecoder(SoundConverter* converter, std::int64_t sample);
int CloseOggVorbisDecoder(SoundConverter* converter);
std::int64_t GetOggVorbisTotalBytes(SoundConverter* converter);
int GetOggVorbisLoopPoints(SoundConverter* converter, std::int64_t* start, std::int64_t* end);
int OpenOpusDecoder(SoundConverter* converter);
int DecodeOpusBlock(SoundConverter* converter);
int SeekOpusDecoder(SoundConverter* converter, std::int64_t sample);
int CloseOpusDecoder(SoundConverter* converter);
std::int64_t GetOpusTotalBytes(SoundConverter* converter);

// The platform chain (kinds 3 to 5): the compression manager's WAVE and MP3 opens, the
// filter graph's MP3 conversion (ZdUseCLib) and the Media Foundation source reader
// (Windows/ZdSoundConvertWin), tried in that order.
int InitializePlatformSoundDecoders();
int TerminatePlatformSoundDecoders();
int OpenPlatformSoundDecoder(SoundConverter* converter, std::int32_t skipFlags);
int DecodePlatformSoundBlock(SoundConverter* converter);
int SeekPlatformSoundDecoder(SoundConverter* converter, std::int64_t sample);
int ClosePlatformSoundDecoder(SoundConverter* converter);
std::int64_t GetPlatformSoundTotalBytes(SoundConverter* converter);

// The compression-manager decoders (kind 3).
struct Mp3FrameHeader {
  std::uint8_t Layer;    // 0 Layer I, 1 Layer II, 2 Layer III
  std::uint8_t Version;  // 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5
  std::uint8_t BitRateIndex;
  std::uint8_t RateIndex;
  std::uint8_t Padding;
  std::uint8_t Channels;
  std::uint32_t SampleRate;
  std::uint32_t BitRate;  // kbit/s
  std::uint32_t FrameLength;
  std::uint32_t SamplesPerFrame;
};
int ParseMpegAudioFrameHeader(const std::uint8_t* header, Mp3FrameHeader* out);
int OpenAcmWaveDecoder(SoundConverter* converter);
int OpenMp3Decoder(SoundConverter* converter);
int DecodeAcmBlock(SoundConverter* converter);
int SeekAcmDecoder(SoundConverter* converter, std::int64_t sample);
int CloseAcmDecoder(SoundConverter* converter);
std::int64_t GetAcmTotalBytes(SoundConverter* converter);
// A free-format MP3 (no bit-rate index in its frame headers) decoded whole by libmpg123 into
// the kind-4 block (ZdSoundConvertWin); -1 for any other file.
int OpenFreeFormatMp3Decoder(SoundConverter* converter);

// The filter graph's MP3 conversion (kind 4, ZdUseCLib); its close is CloseWaveDecoder.
int ConvertMp3ToPcm(SoundConverter* converter);
int DecodeMemoryPcmBlock(SoundConverter* converter);
int SeekMemoryPcmDecoder(SoundConverter* converter, std::int64_t sample);
std::int64_t GetMemoryPcmTotalBytes(SoundConverter* converter);

// The Media Foundation decoder (kind 5).
int OpenMediaFoundationDecoder(SoundConverter* converter);
int DecodeMediaFoundationBlock(SoundConverter* converter);
int SeekMediaFoundationDecoder(SoundConverter* converter, std::int64_t sample);
int CloseMediaFoundationDecoder(SoundConverter* converter);
std::int64_t GetMediaFoundationTotalBytes(SoundConverter* converter);

}  // namespace ZeDod
