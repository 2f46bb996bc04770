// Loading sounds into Sound handles: the memory route decodes the whole sound once and
// copies it into every buffer of the handle; duplicates share the decoded data.
#include <cstring>
#include <string>

#include "ZeDodSource/ZdChar/ZdChar.h"
#include "ZeDodSource/ZdFile/ZdFile.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"
#include "ZeDodSource/ZdLog/ZdLog.h"
#include "ZeDodSource/ZdSound/SoftSound.h"
#include "ZeDodSource/ZdSound/SoundInternal.h"
#include "ZeDodSource/ZdSoundConvert/ZdSoundConvert.h"
#include "ZeDodSource/ZdSystem/LibraryFlags.h"
#include "platform/base/FileReadRoom.h"
#include "platform/base/SoundLoadRoom.h"

namespace ZeDod {
namespace {

// Turns a sound file or memory image into a playable Sound handle. The entry points copy the
// shared create settings into a parameter set, make the handle, and either queue the load or run
// it at once. A load takes one of three routes: pitch and time-stretch, streaming, or decoding the
// whole sound into PCM that is copied into each buffer. The whole-decode route turns to streaming
// for loop points, long sounds or buffers that cannot be made. Decoded PCM hangs on the record
// with a separately allocated count that duplicates raise. Functions that create a handle release
// it when a later step fails.
bool LoopPointsGiven(const SoundLoadParams* p) {
  return p->LoopStartMs != p->LoopEndMs || p->LoopStartSamples != p->LoopEndSamples;
}

// Copies the handle's PCM into every buffer not yet written.
int FillBuffers(SoundRecord* r) {
  for (int i = 0; i < r->BufferCount; ++i) {
    if (r->BufferDataWritten[i] == 1) continue;
    void* first = nullptr;
    void* second = nullptr;
    std::uint32_t firstBytes = 0, secondBytes = 0;
    PlatformSoundBuffer* b = &r->Buffers[i];
    // The lock asks for the whole PCM from offset 0 and may hand it back as two regions.
    if (LockPlatformSoundBuffer(b, 0, static_cast<std::uint32_t>(r->PcmDataSize), &first, &firstBytes, &second,
                                &secondBytes) != 0) {
      WriteLogText(u"サウンドデータの転送に失敗しました_1");
      return -1;
    }
    const auto* pcm = static_cast<const std::uint8_t*>(r->PcmData);
    if (firstBytes) std::memcpy(first, pcm, firstBytes);
    // The second region continues where the first stopped: with 1000 bytes split 600 and 400, it
    // takes PCM bytes 600 to 999.
    if (second && secondBytes) std::memcpy(second, pcm + firstBytes, secondBytes);
    if (UnlockPlatformSoundBuffer(b, first, firstBytes, second, secondBytes) != 0) {
      WriteLogText(u"サウンドデータの転送に失敗しました_2");
      return -1;
    }
    // Marked only once the unlock has succeeded, so a buffer that failed still counts as
    // unwritten, while those done before it keep their mark.
    r->BufferDataWritten[i] = 1;
  }
  return 0;
}

// The loop step of a load: milliseconds first, then samples; its result leaves the load's
// alone.
void ApplyLoopPoints(const SoundLoadParams* p, HandleValue handle, int asyncThread) {
  if (p->IgnoreLoopPoints != 0) return;
  // A pair counts as given when its two ends differ, so 0 and 0 means no range. With 500 to 2000
  // ms and 0 to 44100 samples both set, only the millisecond range is applied.
  if (p->LoopStartMs != p->LoopEndMs) {
    SetSoundLoopRangeMs(handle, asyncThread, p->LoopStartMs, p->LoopEndMs);
  } else if (p->LoopStartSamples != p->LoopEndSamples) {
    SetSoundLoopRangeSamples(handle, asyncThread, p->LoopStartSamples, p->LoopEndSamples);
  }
}

// The memory-stream route over a file image.
int LoadStreamFromImage(SoundLoadParams* p, HandleValue handle, const void* image, int size, HandleValue sharedStream,
                        int asyncThread) {
  if (AddStreamSoundMemory(p, image, size, 0, handle, p->CreateType, sharedStream, asyncThread) != 0) return -1;
  SetupStreamSound(handle, asyncThread);
  ApplyLoopPoints(p, handle, asyncThread);
  return 0;
}

}  // namespace

int InitSoundLoadParams(SoundLoadParams* p) {
  // Assigns just the base part, the shared settings; the fields the parameter set adds on top are
  // filled in below.
  static_cast<SoundCreateSettingsRecord&>(*p) = SoundCreateSettings;
  p->KeepOnDeleteAll = 0;
  p->Is3DSound = Create3DSound;
  // A sound with loop points streams unless the caller chose a type: 0 becomes 2, any other type
  // stays. The test runs only here, so points put into the parameters afterwards do not change the
  // type.
  if (p->CreateType == 0 && LoopPointsGiven(p) && p->IgnoreLoopPoints == 0) p->CreateType = 2;
  return 0;
}

// Hands back the whole file in a block that the caller must free with TaggedFree. Both outputs are
// written only on success; on -1 they keep their old values.
int ReadWholeSoundFile(const WCHAR* path, void** image, std::uint32_t* size, int logOpenFailure) {
  LowLevelFile file = LowLevelFileOpen(path, 0);
  if (file == 0) {
    if (logOpenFailure) WriteLogFormat(u"File Open Error : %s", path);
    return -1;
  }
  // The size is the position after a seek to the end; the second seek returns to the start so that
  // the read begins at byte 0.
  LowLevelFileSeek(file, 0, 2);
  std::uint32_t bytes = static_cast<std::uint32_t>(LowLevelFileTell(file));
  LowLevelFileSeek(file, 0, 0);
  // The file's bytes are taken from the read's room before they are allocated.
  if (!ZdFileReadTake(bytes)) {
    WriteLogFormat(u"File Load : Memory Alloc Error : %s", path);
    LowLevelFileClose(file);
    return -1;
  }
  // An empty file still gets a one-byte block, so it succeeds with a non-null image and size 0.
  void* block = ZD_MALLOC(bytes > 0 ? bytes : 1);
  if (block == nullptr) {
    WriteLogFormat(u"File Load : Memory Alloc Error : %s", path);
    LowLevelFileClose(file);
    return -1;
  }
  // Only what the file really holds counts.
  std::size_t got = bytes ? LowLevelFileRead(block, 1, bytes, file) : 0;
  LowLevelFileClose(file);
  *image = block;
  *size = static_cast<std::uint32_t>(got);
  return 0;
}

// Loads an image into an existing handle and never releases that handle, which stays with the
// caller on failure. More than 10 buffers are refused here, because the record has room for 10,
// whereas the file route lowers the number to 10 beforehand.
int LoadSoundMemByMemImageBase(const SoundLoadParams* params, HandleValue handle, const void* image, int size,
                               int bufferCount, HandleValue sharedStream, int asyncThread) {
  if (bufferCount > 10) return -1;
  if (bufferCount < 1 || image == nullptr || size < 0) return -1;
  // Works on a copy, since the route may change the create type and the loop points while the
  // caller's parameters are const.
  SoundLoadParams p = *params;
  // No loop points are applied on the pitch and time-stretch route.
  if (p.PitchRateOn || p.TimeStretchOn) return LoadSoundImageThroughPitchRoute(&p, handle, image, size, bufferCount, asyncThread);
  if (p.CreateType != 0) return LoadStreamFromImage(&p, handle, image, size, sharedStream, asyncThread);
  MemoryStream* stream = CreateMemoryStream(image, static_cast<std::uint32_t>(size));
  if (stream == nullptr) {
    WriteLogText(u"音声ファイルのＰＣＭへの変換に失敗しました");
    return -1;
  }
  StreamSource source{GetMemoryStreamFunctions(), stream};
  SoundConverter converter{};
  if (OpenSoundDecoder(&converter, &source, p.DecoderSkipMask, p.DecoderBytesPerSample, p.DecoderMovieAudio) < 0) {
    CloseMemoryStream(stream);
    WriteLogText(u"音声ファイルのＰＣＭへの変換に失敗しました");
    return -1;
  }
  // A sound longer than three minutes streams from its image: its length is known from the
  // decoder's header, so it is not decoded whole first only to be let go.
  const std::int64_t declared = GetSoundDecoderTotalBytes(&converter);
  // Whole seconds by integer division, with the zero test guarding the divisor. For 16-bit stereo
  // at 44100 Hz (176400 bytes a second), 31752000 bytes give 180 and stay on this route; 31928400
  // give 181 and stream.
  if (converter.Format.nAvgBytesPerSec != 0 && declared / converter.Format.nAvgBytesPerSec > 180) {
    // The decoder reads through the stream, so it is closed first here and on the later exits.
    CloseSoundDecoder(&converter);
    CloseMemoryStream(stream);
    p.CreateType = 2;
    return LoadStreamFromImage(&p, handle, image, size, sharedStream, asyncThread);
  }
  // Its samples twice: the decoded data the handle keeps and the buffer it plays from.
  if (!ZdSoundLoadFits(2 * declared)) {
    CloseSoundDecoder(&converter);
    CloseMemoryStream(stream);
    WriteLogText(u"音声ファイルを格納するメモリ領域の確保に失敗しました");
    return -1;
  }
  WAVEFORMATEX format{};
  void* pcm = nullptr;
  std::uint32_t pcmBytes = 0;
  if (DecodeWholeSound(&converter, &format, &pcm, &pcmBytes) < 0) {
    CloseSoundDecoder(&converter);
    CloseMemoryStream(stream);
    WriteLogText(u"音声ファイルを格納するメモリ領域の確保に失敗しました");
    return -1;
  }
  std::int64_t loopStart = -1, loopEnd = -1;
  // The sound's own loop points are asked for only when the caller gave none and did not turn loop
  // points off. This must come before the decoder is closed.
  if (!LoopPointsGiven(&p) && p.IgnoreLoopPoints == 0) GetSoundDecoderLoopPoints(&converter, &loopStart, &loopEnd);
  CloseSoundDecoder(&converter);
  CloseMemoryStream(stream);
  bool loops = loopStart >= 0 && loopEnd >= 0;
  // The length is tested again on the bytes really decoded, which can differ from the length the
  // decoder declared.
  bool wantsStream = loops || (format.nAvgBytesPerSec != 0 && pcmBytes / format.nAvgBytesPerSec > 180);
  if (wantsStream ||
      CreateSoundHandleBuffers(&format, pcmBytes, 0, bufferCount, handle, -1, asyncThread) != 0) {
    // Loop points, a long sound or buffers that cannot be made: the sound streams from
    // its image instead.
    TaggedFree(pcm);
    // Passes the range on as sample points for ApplyLoopPoints. The millisecond pair is known to
    // be equal here, as LoopPointsGiven was false, so it cannot take precedence.
    if (loops) {
      p.LoopStartSamples = loopStart;
      p.LoopEndSamples = loopEnd;
    }
    p.CreateType = 2;
    return LoadStreamFromImage(&p, handle, image, size, sharedStream, asyncThread);
  }
  SoundRecord* r = GetSoundRecord(handle, 1);
  if (r == nullptr) {
    TaggedFree(pcm);
    return -1;
  }
  r->Frequency = static_cast<std::int32_t>(format.nSamplesPerSec);
  // The count lives in its own block because several records point to it: a duplicate copies the
  // pointer and raises the same number.
  auto* counter = static_cast<std::int32_t*>(ZD_MALLOC(sizeof(std::int32_t)));
  if (counter == nullptr) {
    WriteLogText(u"サウンドデータの参照数を保存するメモリ領域の確保に失敗しました");
    // The record does not hold the PCM yet, so it must be freed here. Once PcmData is set below,
    // the data belongs to the record and later failures leave it alone.
    TaggedFree(pcm);
    return -1;
  }
  r->Format = format;
  r->PcmData = pcm;
  r->PcmDataSize = static_cast<std::int32_t>(pcmBytes);
  r->PcmDataRefCount = counter;
  *counter = 1;
  if (FillBuffers(r) != 0) return -1;
  ApplyLoopPoints(&p, handle, asyncThread);
  return 0;
}

// Returns the new handle when createNew is set, otherwise 0 for a load into the given handle; -1
// is failure in both cases. Only a handle made here is released on failure.
HandleValue LoadSoundFromMemoryImageWithParams(const SoundLoadParams* params, int createNew, HandleValue handle,
                                               const void* image, int size, int bufferCount, int useAsync,
                                               int asyncThread) {
  if (!IsSoundOutputReady()) return -1;
  if (createNew) {
    handle = CreateSoundHandle(params->Is3DSound, params->KeepOnDeleteAll, 0);
    if (handle < 0) return -1;
  } else if (GetSoundRecord(handle, asyncThread) == nullptr) {
    return -1;
  }
  // A call already on the load thread does the work itself instead of queueing it again.
  if (useAsync && !asyncThread) {
    if (QueueSoundMemLoad(params, createNew, handle, image, size, bufferCount) != 0) {
      if (createNew) ReleaseHandle(handle, 0, 0);
      return -1;
    }
    return createNew ? handle : 0;
  }
  int result = LoadSoundMemByMemImageBase(params, handle, image, size, bufferCount, -1, asyncThread);
  if (result < 0) {
    if (createNew) ReleaseHandle(handle, 0, 0);
    return -1;
  }
  return createNew ? handle : 0;
}

HandleValue LoadSoundFromMemory(const void* image, int size, int bufferCount) {
  SoundLoadParams p;
  InitSoundLoadParams(&p);
  return LoadSoundFromMemoryImageWithParams(&p, 1, -1, image, size, bufferCount, IsASyncLoadEnabled(), 0);
}

HandleValue LoadSoundFromMemoryDefault(const void* image, int size) { return LoadSoundFromMemory(image, size, 3); }

int LoadSoundFileIntoHandle(const SoundLoadParams* params, HandleValue handle, const WCHAR* fullPath, int bufferCount,
                            HandleValue sharedStream, int asyncThread) {
  if (bufferCount > 10) bufferCount = 10;
  SoundLoadParams p = *params;
  if (!LoopPointsGiven(&p) && p.IgnoreLoopPoints == 0) {
    // 1536 units of two bytes are the 3072 bytes that BuildLoopTextFileName expects.
    WCHAR loopFile[1536];
    std::int32_t start = 0, end = 0;
    BuildLoopTextFileName(fullPath, loopFile);
    if (ReadLoopTextFile(loopFile, &start, &end) == 0) {
      p.LoopStartSamples = start;
      p.LoopEndSamples = end;
      // Type 0 would decode the sound whole, so a range from the text file moves it to the stream
      // route below; a type the caller chose is kept.
      if (p.CreateType == 0) p.CreateType = 2;
    }
  }
  params = &p;
  if (p.PitchRateOn || p.TimeStretchOn) {
    if (LoadSoundFileThroughPitchRoute(&p, handle, fullPath, bufferCount, asyncThread) != 0) return -1;
    ApplyLoopPoints(&p, handle, asyncThread);
    return 0;
  }
  if (p.CreateType != 0) {
    if (AddStreamSoundFile(&p, fullPath, 0, handle, p.CreateType, sharedStream, asyncThread) != 0) return -1;
    SetupStreamSound(handle, asyncThread);
    ApplyLoopPoints(&p, handle, asyncThread);
    return 0;
  }
  void* image = nullptr;
  std::uint32_t size = 0;
  if (ReadWholeSoundFile(fullPath, &image, &size, 1) != 0) {
    WriteLogFormat(u"Sound File Load Error : %s", fullPath);
    return -1;
  }
  // With createNew 0 the result is 0 or -1 and the handle stays with the caller. With useAsync 0
  // the load runs within this call, before the image is freed below.
  HandleValue result = LoadSoundFromMemoryImageWithParams(params, 0, handle, image, static_cast<int>(size),
                                                          bufferCount, 0, asyncThread);
  if (result < 0) WriteLogFormat(u"Sound File Setup Error : %s", fullPath);
  TaggedFree(image);
  return result < 0 ? -1 : 0;
}

HandleValue LoadSoundFileWithParams(const SoundLoadParams* params, const WCHAR* path, int useAsync, int asyncThread) {
  if (!IsSoundOutputReady() || path == nullptr) return -1;
  HandleValue handle = CreateSoundHandle(params->Is3DSound, params->KeepOnDeleteAll, 0);
  if (handle < 0) return -1;
  char16_t full[1024];
  // The buffer size is given in bytes: 2048 for 1024 units.
  if (MakeFullPath(path, full, sizeof full, nullptr) != 0) {
    ReleaseHandle(handle, 0, 0);
    return -1;
  }
  if (useAsync && !asyncThread) {
    // The path is made absolute now, so the loader reads the file the caller meant.
    if (QueueSoundFileLoad(params, handle, full) != 0) {
      ReleaseHandle(handle, 0, 0);
      return -1;
    }
    return handle;
  }
  // A file load asks for one buffer, while LoadSoundFromMemoryDefault asks for three.
  if (LoadSoundFileIntoHandle(params, handle, full, 1, -1, asyncThread) != 0) {
    ReleaseHandle(handle, 0, 0);
    return -1;
  }
  return handle;
}

HandleValue LoadSoundFileWide(const WCHAR* path) {
  SoundLoadParams p;
  InitSoundLoadParams(&p);
  return LoadSoundFileWithParams(&p, path, IsASyncLoadEnabled(), 0);
}

HandleValue DuplicateSoundHandle(HandleValue handle) {
  if (!IsSoundOutputReady()) return -1;
  SoundRecord* source = GetSoundRecord(handle, 0);
  // Only a sound held as decoded PCM can be duplicated: a stream (Kind 1) has no shared data, and
  // a null count means no PCM was attached.
  if (source == nullptr || source->Kind != 0 || source->PcmDataRefCount == nullptr) return -1;
  HandleValue copy = CreateSoundHandle(source->Is3DSound, source->KeepOnDeleteAll, 0);
  if (copy < 0) return -1;
  // The source is looked up again after the create, so that both records are known to be valid
  // before anything is copied between them.
  source = GetSoundRecord(handle, 0);
  SoundRecord* r = GetSoundRecord(copy, 0);
  if (source == nullptr || r == nullptr) {
    ReleaseHandle(copy, 0, 0);
    return -1;
  }
  r->Format = source->Format;
  r->PcmData = source->PcmData;
  r->PcmDataSize = source->PcmDataSize;
  r->PcmDataRefCount = source->PcmDataRefCount;
  // The copy is counted as soon as it points to the PCM, before the steps that can fail. A sound
  // with one duplicate stands at 2.
  ++*r->PcmDataRefCount;
  // The duplicate gets a single buffer however many the source has.
  if (CreateSoundHandleBuffers(&r->Format, static_cast<std::uint32_t>(r->PcmDataSize), 0, 1, copy, handle, 0) != 0) {
    WriteLogText(u"複製サウンドの DirectSoundBuffer の作成に失敗しました\n");
    ReleaseHandle(copy, 0, 0);
    return -1;
  }
  r->Frequency = static_cast<std::int32_t>(r->Format.nSamplesPerSec);
  r->FrequencyFactorOn = source->FrequencyFactorOn;
  r->FrequencyFactor = source->FrequencyFactor;
  if (FillBuffers(r) != 0) {
    ReleaseHandle(copy, 0, 0);
    return -1;
  }
  return copy;
}

HandleValue LoadSoundFileByExtension(const char* path) {
  if (path == nullptr) return -1;
  std::size_t length = std::strlen(path);
  // Room for one UTF-16 unit per byte of the path, plus 16 spare.
  std::u16string wide(length + 16, u'\0');
  int bytes = ConvertStringCharCode(path, -1, GetTextCharCode(), wide.data(),
                                    static_cast<std::uint32_t>(wide.size() * 2), CHARCODE_UTF16LE);
  if (bytes <= 0) return -1;
  std::int32_t remembered = SoundCreateSettings.CreateType;
  // Setting bit 0x20 folds ASCII capitals, so 'W' (0x57) becomes 'w' (0x77) and "WAV" matches too.
  // The length test comes first, so a path shorter than three bytes is never indexed before its
  // start.
  bool wav = length >= 3 && (path[length - 3] | 0x20) == 'w' && (path[length - 2] | 0x20) == 'a' &&
             (path[length - 1] | 0x20) == 'v';
  // The type travels through the shared settings, because LoadSoundFileWide fills its parameters
  // from them. They are copied before the load starts, so the old value can be put back as soon as
  // the call returns, whether it succeeded or not.
  SoundCreateSettings.CreateType = wav ? 3 : 2;
  HandleValue handle = LoadSoundFileWide(wide.c_str());
  SoundCreateSettings.CreateType = remembered;
  return handle;
}

}  // namespace ZeDod
