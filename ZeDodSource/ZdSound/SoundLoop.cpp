// Loop points of a Sound handle: the loop-back and loop-end setters in samples and
// milliseconds, and the turn of a memory sound into a stream sound that can carry them.
#include <cstring>

#include "ZeDodSource/ZdHeap/ZdHeap.h"
#include "ZeDodSource/ZdLog/ZdLog.h"
#include "ZeDodSource/ZdSound/SoundInternal.h"

namespace ZeDod {
namespace {

// The record after the checks every base setter shares: the position below the sound's
// length and a memory sound turned into a stream first. Null: refused.
SoundRecord* LoopTarget(HandleValue handle, int asyncCall, std::int64_t sample) {
  if (!SoundSystemInitialized || !IsSoundOutputReady()) return nullptr;
  SoundRecord* r = GetSoundRecord(handle, asyncCall);
  if (r == nullptr) return nullptr;
  if (sample >= GetSoundTotalSamples(handle, asyncCall)) return nullptr;
  if (sample == -1) return r;
  // Only -1 has a meaning below 0; another negative position would seek before the data.
  if (sample < 0) return nullptr;
  if (r->Kind != 1) {
    if (asyncCall) return nullptr;
    if (ConvertSoundToStreamHandle(handle) != 0) return nullptr;
    r = GetSoundRecord(handle, 0);
  }
  return r;
}

// A loop position in milliseconds as samples at the handle's rate: -1 stays the "clear"
// value and any other negative time counts as the start.
std::int64_t LoopMsToSamples(const SoundRecord* r, std::int64_t ms) {
  if (ms == -1) return -1;
  return MsToSamples(static_cast<int>(r->Format.nSamplesPerSec), ms < 0 ? 0 : ms);
}

}  // namespace

int SetSoundLoopBackSampleBase(HandleValue handle, int asyncCall, std::int64_t sample) {
  LockSoundType();
  SoundRecord* r = LoopTarget(handle, asyncCall, sample);
  int result = -1;
  if (r == nullptr) {
  } else if (sample == -1) {
    r->StreamSources[0].LoopBackSample = 0;
    r->StreamSources[0].LoopCount = 0;
    result = 0;
  } else if (r->StreamSourceCount > 1) {
    WriteLogText(u"二つ以上の音声ファイルから作成されたサウンドハンドルにループポイントを指定する事は出来ません\n");
  } else {
    r->StreamSources[0].LoopBackSample = sample;
    SetSoundDecoderLoopBackPosition(&r->StreamSources[0].Converter, sample);
    r->StreamSources[0].LoopCount = -1;
    result = 0;
  }
  UnlockSoundType();
  return result;
}

int SetSoundLoopEndSampleBase(HandleValue handle, int asyncCall, std::int64_t sample) {
  LockSoundType();
  SoundRecord* r = LoopTarget(handle, asyncCall, sample);
  int result = -1;
  if (r == nullptr) {
  } else if (sample == -1) {
    r->StreamSources[0].LoopEndSample = -1;
    result = 0;
  } else if (r->StreamSourceCount > 1) {
    WriteLogText(u"二つ以上の音声ファイルから作成されたサウンドハンドルにループ開始位置を指定する事は出来ません\n");
  } else if (sample <= r->StreamSources[0].LoopBackSample) {
    // A loop with no length would jump back without ever writing data.
  } else {
    r->StreamSources[0].LoopEndSample = sample;
    if (r->StreamDecodePosition > sample * r->Format.nBlockAlign) {
      // Data already written past the new end is thrown away: the stream restarts at its
      // current play position.
      UpdateStreamPlayPosition(handle, asyncCall);
      SetStreamSoundPositionBytes(handle, r->StreamPlayPosition);
    }
    result = 0;
  }
  UnlockSoundType();
  return result;
}

int SetSoundLoopBackSample(HandleValue handle, std::int64_t sample) {
  return SetSoundLoopBackSampleBase(handle, 0, sample);
}
int SetSoundLoopEndSample(HandleValue handle, std::int64_t sample) {
  return SetSoundLoopEndSampleBase(handle, 0, sample);
}

int SetSoundLoopBackMsBase(HandleValue handle, int asyncCall, std::int64_t ms) {
  SoundRecord* r = IsSoundOutputReady() ? GetSoundRecord(handle, asyncCall) : nullptr;
  if (r == nullptr) return -1;
  return SetSoundLoopBackSampleBase(handle, asyncCall, LoopMsToSamples(r, ms));
}

int SetSoundLoopEndMsBase(HandleValue handle, int asyncCall, std::int64_t ms) {
  SoundRecord* r = IsSoundOutputReady() ? GetSoundRecord(handle, asyncCall) : nullptr;
  if (r == nullptr) return -1;
  return SetSoundLoopEndSampleBase(handle, asyncCall, LoopMsToSamples(r, ms));
}

int SetSoundLoopBackMs(HandleValue handle, std::int64_t ms) { return SetSoundLoopBackMsBase(handle, 0, ms); }

int SetSoundLoopRangeSamples(HandleValue handle, int asyncCall, std::int64_t start, std::int64_t end) {
  if (start >= end) return -1;
  if (SetSoundLoopBackSampleBase(handle, asyncCall, start) != 0) return -1;
  return SetSoundLoopEndSampleBase(handle, asyncCall, end) == 0 ? 0 : -1;
}

int SetSoundLoopRangeMs(HandleValue handle, int asyncCall, std::int64_t start, std::int64_t end) {
  if (start >= end) return -1;
  if (SetSoundLoopBackMsBase(handle, asyncCall, start) != 0) return -1;
  return SetSoundLoopEndMsBase(handle, asyncCall, end) == 0 ? 0 : -1;
}

int ConvertSoundToStreamHandle(HandleValue handle) {
  SoundRecord* r = IsSoundOutputReady() ? GetSoundRecord(handle, 0) : nullptr;
  if (r == nullptr) return -1;
  if (r->Kind == 1) return 0;
  void* image = nullptr;
  std::uint32_t size = 0;
  if (r->PcmData == nullptr || BuildTempWaveImage(&image, &size, &r->Format, r->PcmData,
                                                  static_cast<std::uint32_t>(r->PcmDataSize)) != 0) {
    return -1;
  }
  int volume = GetSoundVolume(handle);
  std::int64_t position = GetSoundPositionBytes(handle);
  int frequency = GetSoundFrequency(handle);
  int pan = GetSoundPan(handle);
  int is3D = r->Is3DSound;
  StopSoundHandle(handle);
  ReleaseHandle(handle, 0, 0);
  SoundLoadParams params;
  InitSoundLoadParams(&params);
  params.Is3DSound = is3D;
  int result = -1;
  // The same handle value is made again, so a caller's stored handle stays valid.
  if (NewHandle(HANDLETYPE_SOUND, 0, handle) == handle) {
    SoundRecord* fresh = GetSoundRecord(handle, 0);
    if (fresh) {
      fresh->Is3DSound = is3D;
      MemoryStream* stream = CreateMemoryStream(image, size);
      StreamSource source{GetMemoryStreamFunctions(), stream};
      int closeStream = 0;
      if (stream && AddSreamSound(&params, &source, 0, handle, 0, &closeStream, -1, 0) == 0) result = 0;
      if (stream) CloseMemoryStream(stream);
    }
  }
  TaggedFree(image);
  if (result != 0) {
    WriteLogText(u"ストリームサウンドハンドルの作成に失敗しました\n");
    return -1;
  }
  SetSoundVolumeDb(volume, handle);
  SetSoundPositionBytes(handle, position);
  SetSoundFrequency(frequency, handle);
  SetSoundPan(pan, handle);
  return 0;
}

}  // namespace ZeDod
