// The last try of the decoder chain: whatever Media Foundation reads (AAC, FLAC, WMA, MP3 of
// mixed rates ...), through a source reader over a byte stream of the converter's own stream,
// asked for PCM of the first audio stream. Each media sample's PCM is copied into a buffer of
// the decoder's and handed to the conversion buffer in whole blocks. A read that fails while
// the sound plays is tried once more on a reader built anew at the current position.
#include <algorithm>
#include <cstring>

#include "platform/mf/Mfapi.h"
#include "ZeDodSource/Windows/ZdMovieWin/ZdMovieWin.h"
#include "ZeDodSource/Windows/ZdUseCStrmBaseFilter/MFByteStream.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"
#include "ZeDodSource/ZdSoundConvert/ZdSoundConvert.h"

namespace ZeDod {
namespace {

// Pulls compressed audio through a Media Foundation source reader and deals it out as PCM blocks.
// The open builds the reader, decodes one sample as a probe for the final format, rewinds, and
// fills in the converter's format and sizes. Each block decode then serves the sample held in
// SampleBuffer and pulls the next one once that is used up. OutputPosition ties the parts
// together: a seek sets it, the decode drops samples stamped before it, and a rebuild brings the
// new reader back to it. Open must have succeeded before a decode or seek, since both divide by
// fields of the format.
constexpr std::uint32_t kSampleBufferBytes = 4096;
// Media Foundation counts time in units of 100 nanoseconds, so one second is 10,000,000 of them.
constexpr std::int64_t kUnitsPerSecond = 10000000;

MediaFoundationDecoderState& State(SoundConverter* c) { return c->MediaFoundation; }
IMFSourceReader* Reader(SoundConverter* c) { return static_cast<IMFSourceReader*>(State(c).Reader); }

// The slots are void pointers, so T must be the very type that was stored there. Clearing the slot
// makes a second release of the same slot do nothing.
template <class T>
void ReleaseSlot(void*& slot) {
  if (slot != nullptr) static_cast<T*>(slot)->Release();
  slot = nullptr;
}

// The reader, both types and the byte stream, each when present.
void ReleaseObjects(SoundConverter* c) {
  MediaFoundationDecoderState& s = State(c);
  // The reader goes before the byte stream it reads from.
  ReleaseSlot<IMFSourceReader>(s.Reader);
  ReleaseSlot<IMFMediaType>(s.CurrentType);
  ReleaseSlot<IMFMediaType>(s.RequestedType);
  ReleaseSlot<D_SoundConvertMFByteStream>(s.ByteStream);
}

// Also serves a half-finished open, because each member is tested before it is given up.
void ReleaseAll(SoundConverter* c) {
  ReleaseObjects(c);
  if (State(c).SampleBuffer != nullptr) TaggedFree(State(c).SampleBuffer);
  State(c).SampleBuffer = nullptr;
}

bool FunctionsPresent() {
  // The table has to be filled before its entries are tested. Modules and functions are both
  // checked, so the rest of the code can call through the table without further tests.
  EnsureWinApiTable();
  const WinApiTableRecord& t = WinApiTable;
  return t.Module[WINAPI_DLL_MFPLAT] != nullptr && t.Module[WINAPI_DLL_MFREADWRITE] != nullptr &&
         t.MFStartupFunc != nullptr && t.MFCreateMediaTypeFunc != nullptr &&
         t.MFCreateWaveFormatExFromMFMediaTypeFunc != nullptr && t.MFCreateAttributesFunc != nullptr &&
         t.MFCreateAsyncResultFunc != nullptr && t.MFInvokeCallbackFunc != nullptr &&
         t.MFCreateSourceReaderFromURLFunc != nullptr && t.MFCreateSourceReaderFromByteStreamFunc != nullptr &&
         t.CoTaskMemFreeFunc != nullptr;
}

// The block comes from Media Foundation's COM task allocator, so it must go back through
// CoTaskMemFree and not through the program's own heap.
void FreeFormat(WAVEFORMATEX*& format) {
  if (format != nullptr) WinApiTable.CoTaskMemFreeFunc(format);
  format = nullptr;
}

// Leaves the stream at its end; both callers seek afterwards, the open to the noted position and
// the rebuild to the start.
std::int64_t StreamLength(SoundConverter* c) {
  c->Stream.functions.Seek(c->Stream.data, 0, 2);
  return c->Stream.functions.Tell(c->Stream.data);
}

// A byte stream over the converter's stream and a reader on it, asked for PCM of the first
// audio stream; the current type and the format block it derives. false on any failure.
bool BuildReader(SoundConverter* c, std::int64_t length, WAVEFORMATEX** format) {
  MediaFoundationDecoderState& s = State(c);
  D_SoundConvertMFByteStream* stream = CreateMFByteStream(&c->Stream, length);
  if (stream == nullptr) return false;
  // Each object goes into the state as soon as it exists, so that a failure further down can
  // simply return and leave the cleanup to ReleaseObjects.
  s.ByteStream = stream;
  if (FAILED(StartMFByteStreamReader(stream))) return false;
  IMFSourceReader* reader = nullptr;
  if (FAILED(WinApiTable.MFCreateSourceReaderFromByteStreamFunc(stream, nullptr, &reader)) || reader == nullptr) {
    return false;
  }
  s.Reader = reader;
  IMFMediaType* requested = nullptr;
  if (FAILED(WinApiTable.MFCreateMediaTypeFunc(&requested)) || requested == nullptr) return false;
  s.RequestedType = requested;
  // Just the major type and the subtype are given. The reader picks a decoder and fills in rate,
  // channels and sample size itself, which is why the complete type is read back below.
  if (FAILED(requested->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio)) ||
      FAILED(requested->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_PCM)) ||
      FAILED(reader->SetCurrentMediaType(MF_SOURCE_READER_FIRST_AUDIO_STREAM, nullptr, requested))) {
    return false;
  }
  IMFMediaType* current = nullptr;
  if (FAILED(reader->GetCurrentMediaType(MF_SOURCE_READER_FIRST_AUDIO_STREAM, &current)) || current == nullptr) {
    return false;
  }
  s.CurrentType = current;
  if (FAILED(reader->SetStreamSelection(MF_SOURCE_READER_FIRST_AUDIO_STREAM, TRUE))) return false;
  // The format block is allocated by the call and belongs to the caller, who passes it to
  // FreeFormat whether or not the build succeeded.
  return SUCCEEDED(WinApiTable.MFCreateWaveFormatExFromMFMediaTypeFunc(current, format, nullptr, 0)) &&
         *format != nullptr;
}

// The empty GUID selects the default time format, in which the position is a signed 64-bit count
// of 100 ns units. The callers ignore the result.
HRESULT SetReaderPosition(IMFSourceReader* reader, std::uint64_t position) {
  PROPVARIANT value;
  PropVariantInit(&value);
  value.vt = VT_I8;
  value.hVal = static_cast<LONGLONG>(position);
  const HRESULT result = reader->SetCurrentPosition(GUID{}, value);
  PropVariantClear(&value);
  return result;
}

// Output bytes at the sample's time stamp.
std::int64_t BytesAt(SoundConverter* c, LONGLONG time) {
  // The product is formed in 128 bits so that a long time stamp cannot overflow it. At 176400
  // bytes per second a stamp of 5,000,000 (half a second) gives 88200 bytes.
  const __int128 product = static_cast<__int128>(time) * c->Format.nAvgBytesPerSec;
  return static_cast<std::int64_t>(product / kUnitsPerSecond);
}

// A new reader at the current output position after a failed read; false when it cannot be
// had. The output format stays as opened.
bool Rebuild(SoundConverter* c) {
  // The old reader and byte stream must be gone first, as BuildReader overwrites their slots
  // without releasing them. SampleBuffer is kept.
  ReleaseObjects(c);
  const std::int64_t length = StreamLength(c);
  c->Stream.functions.Seek(c->Stream.data, 0, 0);
  WAVEFORMATEX* format = nullptr;
  const bool built = BuildReader(c, length, &format);
  FreeFormat(format);
  if (!built) return false;
  // Bytes to frames to time: position 352800 with 4-byte blocks is frame 88200, which at 44100 Hz
  // is 20,000,000 units, or two seconds.
  const std::uint64_t frames = static_cast<std::uint64_t>(c->OutputPosition / c->Format.nBlockAlign);
  SetReaderPosition(Reader(c), frames * kUnitsPerSecond / c->Format.nSamplesPerSec);
  return true;
}

}  // namespace

int OpenMediaFoundationDecoder(SoundConverter* c) {
  if (!FunctionsPresent()) return -1;
  const std::int64_t noted = c->Stream.functions.Tell(c->Stream.data);
  const std::int64_t length = StreamLength(c);
  // Measuring the length moved the stream to its end, so the caller's position is put back.
  c->Stream.functions.Seek(c->Stream.data, noted, 0);
  MediaFoundationDecoderState& s = State(c);
  // Overwrites the pointers without releasing them, so a decoder that is still open must be closed
  // before this call.
  s = MediaFoundationDecoderState{};
  if (!MediaFoundationStarted()) {
    MarkMediaFoundationStarted();
    if (FAILED(WinApiTable.MFStartupFunc(MF_VERSION, MFSTARTUP_FULL))) return -1;
  }
  WAVEFORMATEX* format = nullptr;
  IMFSample* sample = nullptr;
  // From here on every failure leaves through this lambda, which gives up the probe sample, the
  // format block and whatever BuildReader had stored.
  const auto fail = [&]() {
    if (sample != nullptr) sample->Release();
    FreeFormat(format);
    ReleaseAll(c);
    return -1;
  };
  if (!BuildReader(c, length, &format)) return fail();
  IMFSourceReader* reader = Reader(c);
  DWORD flags = 0;
  LONGLONG time = 0;
  // This read is a probe. Some decoders settle their real output format only when the first data
  // is decoded, and report it through the type-changed flag tested next.
  if (FAILED(reader->ReadSample(MF_SOURCE_READER_FIRST_AUDIO_STREAM, 0, nullptr, &flags, &time, &sample))) {
    return fail();
  }
  if (flags & MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED) {
    ReleaseSlot<IMFMediaType>(s.CurrentType);
    FreeFormat(format);
    IMFMediaType* current = nullptr;
    if (FAILED(reader->GetCurrentMediaType(MF_SOURCE_READER_FIRST_AUDIO_STREAM, &current)) || current == nullptr) {
      return fail();
    }
    s.CurrentType = current;
    if (FAILED(WinApiTable.MFCreateWaveFormatExFromMFMediaTypeFunc(current, &format, nullptr, 0)) ||
        format == nullptr) {
      return fail();
    }
  }
  // The probe consumed the start of the sound, so the reader is sent back to it.
  SetReaderPosition(reader, 0);
  PROPVARIANT duration;
  PropVariantInit(&duration);
  if (FAILED(reader->GetPresentationAttribute(MF_SOURCE_READER_MEDIASOURCE, MF_PD_DURATION, &duration))) {
    return fail();
  }
  s.Duration = static_cast<std::int64_t>(duration.uhVal);
  // A format without whole blocks or a rate gives no PCM that can be counted.
  const std::uint32_t align = (format->wBitsPerSample / 8u) * format->nChannels;
  if (align == 0 || format->nSamplesPerSec == 0) return fail();
  s.SampleBuffer = static_cast<std::uint8_t*>(ZD_MALLOC(kSampleBufferBytes));
  if (s.SampleBuffer == nullptr) return fail();
  s.SampleCapacity = kSampleBufferBytes;
  s.SampleReadPosition = 0;
  s.SampleLength = 0;
  // Nothing can fail past this point, so a failed open leaves the converter's Format, Kind and
  // sizes as they were.
  c->Format = WAVEFORMATEX{};
  c->Format.wFormatTag = WAVE_FORMAT_PCM;
  c->Format.nChannels = format->nChannels;
  c->Format.nSamplesPerSec = format->nSamplesPerSec;
  c->Format.wBitsPerSample = format->wBitsPerSample;
  c->Format.nBlockAlign = static_cast<WORD>(align);
  c->Format.nAvgBytesPerSec = align * format->nSamplesPerSec;
  c->Format.cbSize = 0;
  // Rounds 4096 up to whole blocks: 4-byte blocks keep 4096, 6-byte blocks give 4098.
  c->BufferSize = (kSampleBufferBytes + align - 1) / align * align;
  // Three seconds at 176400 bytes per second: 30,000,000 * 176400 / 10,000,000 = 529200 bytes.
  c->DataSize = static_cast<std::int64_t>(static_cast<__int128>(s.Duration) * c->Format.nAvgBytesPerSec /
                                          kUnitsPerSecond);
  c->Kind = SOUNDCONV_MEDIA_FOUNDATION;
  FreeFormat(format);
  if (sample != nullptr) sample->Release();
  return 0;
}

int DecodeMediaFoundationBlock(SoundConverter* c) {
  MediaFoundationDecoderState& s = State(c);
  // Equal positions mean that the held sample is used up, or that a seek has discarded it.
  // Otherwise the reader is left alone and the next slice is handed out.
  if (s.SampleReadPosition == s.SampleLength) {
    if (Reader(c) == nullptr) return -1;
    // Allows one rebuild per call; without it a source that keeps failing would be rebuilt
    // forever.
    bool rebuilt = false;
    for (;;) {
      IMFSample* sample = nullptr;
      DWORD flags = 0;
      LONGLONG time = 0;
      if (FAILED(Reader(c)->ReadSample(MF_SOURCE_READER_FIRST_AUDIO_STREAM, 0, nullptr, &flags, &time, &sample))) {
        if (sample != nullptr) sample->Release();
        if (rebuilt || !Rebuild(c)) return -1;
        rebuilt = true;
        continue;
      }
      if (flags & MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED) {
        if (sample != nullptr) sample->Release();
        continue;
      }
      // A read can succeed and still bring no sample, so the pointer is tested as well as the
      // flag.
      if ((flags & MF_SOURCE_READERF_ENDOFSTREAM) || sample == nullptr) {
        if (sample != nullptr) sample->Release();
        return -1;
      }
      LONGLONG stamp = 0;
      sample->GetSampleTime(&stamp);
      // After a seek the reader may resume earlier than asked. Samples that start before the
      // output position are dropped until one reaches it.
      if (BytesAt(c, stamp) < c->OutputPosition) {
        sample->Release();
        continue;
      }
      IMFMediaBuffer* buffer = nullptr;
      BYTE* data = nullptr;
      DWORD length = 0;
      bool copied = false;
      if (SUCCEEDED(sample->ConvertToContiguousBuffer(&buffer)) && buffer != nullptr &&
          SUCCEEDED(buffer->Lock(&data, nullptr, &length))) {
        if (length > 0) {
          if (length > s.SampleCapacity) {
            // The extra 4096 bytes save regrowing for slightly larger samples: 8192 bytes lead to
            // a buffer of 12288. The old content is already used up and is not copied, and the old
            // buffer is freed only once the new one exists.
            auto* grown = static_cast<std::uint8_t*>(ZD_MALLOC(static_cast<std::size_t>(length) + kSampleBufferBytes));
            if (grown != nullptr) {
              TaggedFree(s.SampleBuffer);
              s.SampleBuffer = grown;
              s.SampleCapacity = length + kSampleBufferBytes;
            }
          }
          // Fails when the buffer could not grow; the sample is then left uncopied and the call
          // ends with -1.
          if (length <= s.SampleCapacity) {
            std::memcpy(s.SampleBuffer, data, length);
            s.SampleLength = length;
            s.SampleReadPosition = 0;
            copied = true;
          }
        }
        if (FAILED(buffer->Unlock())) copied = false;
      }
      if (buffer != nullptr) buffer->Release();
      sample->Release();
      if (!copied) {
        // Equal positions make the next call read afresh instead of serving stale bytes.
        s.SampleLength = s.SampleReadPosition = 0;
        return -1;
      }
      break;
    }
  }
  const std::uint32_t align = c->Format.nBlockAlign;
  // A 10000-byte sample with a BufferSize of 4096 goes out as 4096, 4096 and 1808 bytes.
  std::uint32_t n = std::min<std::uint32_t>(s.SampleLength - s.SampleReadPosition,
                                            static_cast<std::uint32_t>(c->BufferSize));
  // BufferSize is itself a multiple of the block, so rounding up cannot pass it. With 1810 bytes
  // left and 4-byte blocks n becomes 1812, of which 1810 are copied and 2 are zeroed.
  n = (n + align - 1) / align * align;
  // A sample that is not whole blocks hands out its last part block padded with silence.
  const std::uint32_t held = std::min(n, s.SampleLength - s.SampleReadPosition);
  std::memcpy(c->Buffer, s.SampleBuffer + s.SampleReadPosition, held);
  if (held < n) std::memset(c->Buffer + held, 0, n - held);
  s.SampleReadPosition += held;
  c->BytesLeft = n;
  return 0;
}

int SeekMediaFoundationDecoder(SoundConverter* c, std::int64_t sample) {
  MediaFoundationDecoderState& s = State(c);
  if (Reader(c) != nullptr) {
    SetReaderPosition(Reader(c), static_cast<std::uint64_t>(sample) * kUnitsPerSecond / c->Format.nSamplesPerSec);
  }
  // Whatever is still held belongs to the old position, both here and in the conversion buffer, so
  // both are emptied.
  s.SampleReadPosition = 0;
  s.SampleLength = 0;
  c->BytesLeft = 0;
  c->ReadOffset = 0;
  // Set even if the reader refused the move, as the decode compares time stamps with this value.
  c->OutputPosition = sample * c->Format.nBlockAlign;
  return 0;
}

int CloseMediaFoundationDecoder(SoundConverter* c) {
  ReleaseAll(c);
  return 0;
}

// Works from the stored duration, widened to 128 bits like the sum for DataSize in the open.
std::int64_t GetMediaFoundationTotalBytes(SoundConverter* c) {
  return static_cast<std::int64_t>(static_cast<__int128>(c->Format.nAvgBytesPerSec) * State(c).Duration /
                                   kUnitsPerSecond);
}

}  // namespace ZeDod
