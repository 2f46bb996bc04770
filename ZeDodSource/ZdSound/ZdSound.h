// The library's sound layer: the start and end of the sound system, Sound handles with up
// to ten playable buffers, their playback control, the loaders of sound files and file
// images, the own software mixer that sums every playing buffer, and the creation settings.
// Operations answer 0 (or a value) on success and -1 on failure; setters take the value
// before the handle.
#pragma once

#include <cstdint>

#include "platform/audio/AudioFormat.h"
#include "ZeDodSource/ZdHandle/ZdHandle.h"

namespace ZeDod {

// ---- start and end
int InitializeSoundSystem();
int TerminateSoundSystem();
int IsSoundOutputReady();

// ---- handles
HandleValue CreateSoundHandle(int is3D, int keepOnDeleteAll, int asyncLoad);
int CreateSoundHandleBuffers(const WAVEFORMATEX* format, std::uint32_t dataBytes, int kind, int count,
                             HandleValue handle, HandleValue shareFrom, int noWait);
int DeleteAllSoundHandles();
int DeleteSoundHandle(HandleValue handle);
// The bytes every sound handle holds together: the decoded samples of the sounds held in
// memory (the data and the buffer that plays it, shared with duplicates) and the file images
// and rings of the streamed ones.
std::int64_t GetSoundMemoryBytes();

// ---- creation settings
int SetSoundCreateType(int type);
int SetSoundLoopPointsIgnored(int flag);
int SetSoundVolumeCurve(int flag);

// ---- playback
int PlaySoundHandle(HandleValue handle, int playType, int restart);
int StopSoundHandle(HandleValue handle);
int IsSoundHandlePlaying(HandleValue handle);
int SetSoundVolumeDb(int volume, HandleValue handle);
int SetSoundVolume255(int volume, HandleValue handle);
int GetSoundVolume(HandleValue handle);
int SetSoundPan(int pan, HandleValue handle);
int GetSoundPan(HandleValue handle);
int SetSoundFrequency(int frequency, HandleValue handle);
int GetSoundFrequency(HandleValue handle);
int SetSoundPositionMs(HandleValue handle, std::int64_t ms);
std::int64_t GetSoundPositionMs(HandleValue handle);
int SetSoundPositionBytes(HandleValue handle, std::int64_t bytes);
std::int64_t GetSoundPositionBytes(HandleValue handle);
std::int64_t GetSoundTotalTimeMs(HandleValue handle);
std::int64_t GetSoundTotalSamples(HandleValue handle, int noWait = 0);
std::int64_t MsToSamples(int rate, std::int64_t ms);
std::int64_t SamplesToMs(int rate, std::int64_t samples);

// ---- loading
// What a new sound is made with: the creation settings of the moment, which a load copies.
struct SoundCreateSettingsRecord {
  std::int32_t CreateType;
  std::int32_t PitchRateOn;
  float PitchRate;
  std::int32_t TimeStretchOn;
  float TimeStretchRate;
  std::int64_t LoopStartMs;
  std::int64_t LoopStartSamples;
  std::int64_t LoopEndMs;
  std::int64_t LoopEndSamples;
  std::int32_t IgnoreLoopPoints;
  std::int32_t DecoderSkipMask;
  std::int32_t DecoderBytesPerSample;
  std::int32_t DecoderMovieAudio;
};

// A load: the creation settings, whether the sound is 3D, and whether deleting every sound
// keeps it.
struct SoundLoadParams : SoundCreateSettingsRecord {
  std::int32_t KeepOnDeleteAll;
  std::int32_t Is3DSound;
};
int InitSoundLoadParams(SoundLoadParams* params);
HandleValue LoadSoundFileByExtension(const char* path);
HandleValue LoadSoundFileWide(const WCHAR* path);
HandleValue LoadSoundFileWithParams(const SoundLoadParams* params, const WCHAR* path, int useAsync, int asyncThread);
int LoadSoundFileIntoHandle(const SoundLoadParams* params, HandleValue handle, const WCHAR* fullPath, int bufferCount,
                            HandleValue sharedStream, int asyncThread);
HandleValue LoadSoundFromMemory(const void* image, int size, int bufferCount);
HandleValue LoadSoundFromMemoryDefault(const void* image, int size);
HandleValue LoadSoundFromMemoryImageWithParams(const SoundLoadParams* params, int createNew, HandleValue handle,
                                               const void* image, int size, int bufferCount, int useAsync,
                                               int asyncThread);
int LoadSoundMemByMemImageBase(const SoundLoadParams* params, HandleValue handle, const void* image, int size,
                               int bufferCount, HandleValue sharedStream, int asyncThread);
HandleValue DuplicateSoundHandle(HandleValue handle);
int ReadWholeSoundFile(const WCHAR* path, void** image, std::uint32_t* size, int logOpenFailure);

// ---- loop points (stream sounds; a memory sound is turned into one first)
int SetSoundLoopBackSampleBase(HandleValue handle, int asyncCall, std::int64_t sample);
int SetSoundLoopEndSampleBase(HandleValue handle, int asyncCall, std::int64_t sample);
int SetSoundLoopBackSample(HandleValue handle, std::int64_t sample);
int SetSoundLoopEndSample(HandleValue handle, std::int64_t sample);
int SetSoundLoopBackMsBase(HandleValue handle, int asyncCall, std::int64_t ms);
int SetSoundLoopEndMsBase(HandleValue handle, int asyncCall, std::int64_t ms);
int SetSoundLoopBackMs(HandleValue handle, std::int64_t ms);
int SetSoundLoopRangeSamples(HandleValue handle, int asyncCall, std::int64_t start, std::int64_t end);
int SetSoundLoopRangeMs(HandleValue handle, int asyncCall, std::int64_t start, std::int64_t end);
int ConvertSoundToStreamHandle(HandleValue handle);

// ---- own mixing
int InitializeOwnMixing(int isFloat, int frames);
int MixOwnSoundBuffers(std::uint8_t* left, std::uint8_t* right, int stride, int frames);
int FinishSoundCapture();

// ---- per-frame checks the library calls
int CheckSoundDeviceChange();
// Refills every active stream sound (the stream thread does it every 10 ms; without that
// thread the library's message processing does).
int UpdateStreamSounds();
// Takes every silent handle off the playing list.
int PruneStoppedSoundsFromPlayingList();
// Deletes every silent handle of the delete-when-stopped list.
int DeleteStoppedAutoDeleteSounds();
// Pauses (nonzero) or resumes every buffer of the playing sounds when the window loses or
// regains activation; a paused sound that was playing still counts as playing.
int PauseOrResumeAllSounds(int pause);
int StartSoundStreamThread();
int StopSoundStreamThread();

// Window services the play-and-wait needs (ProcessWindowMessages, the activity test and the
// wait while inactive). Every entry starts at the answer without a window: nothing to pump, always
// active, no wait for activity.
struct SoundWindowHooks {
  int (*ProcessWindowMessages)() = [] { return 0; };
  int (*IsWindowActiveOrActivating)() = [] { return 1; };
  int (*WaitWhileInactive)() = [] { return 0; };
  // The computer's logical processors: with more than one a stream thread refills the
  // streams (without an answer: one processor).
  int (*LogicalProcessorCount)() = [] { return 1; };
  // The library's main window, which MCI notifies when a play ends (none).
  HWND (*LibraryWindowHandle)() = []() -> HWND { return nullptr; };
};
void SetSoundWindowHooks(const SoundWindowHooks& hooks);
const SoundWindowHooks& GetSoundWindowHooks();

// ---- a source outside the sound handles (the MIDI synthesiser)
// Renders straight into the own mixer's accumulator after the playing buffers and before the
// limiter: called on the mixing thread under the mixer's lock with `frames` frames of
// {left, right} (float with full scale 1.0 when isFloat, else int32 with full scale 32768)
// and the output rate.
using OwnMixRenderSource = void (*)(void* accumulator, int frames, int isFloat, int rate);
// Installs the source (null removes it) under the mixer's lock, so no pass runs the old one
// after it returns. 0.
int SetOwnMixRenderSource(OwnMixRenderSource source);
// The own mixer's output rate; 0 while no own-mixing output is open.
int GetOwnMixOutputRate();
// The switch SetSoundVolumeCurve set.
int GetSoundVolumeCurve();

}  // namespace ZeDod
