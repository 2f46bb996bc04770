// Records and shared state of the sound layer, seen by its own files and by the platform
// layer (ZdSoundWin). Fields that the mixer reads while other threads change them are atomics.
#pragma once

#include <atomic>
#include <cstdint>

#include "ZeDodSource/ZdHandle/ZdHandle.h"
#include "ZeDodSource/ZdSound/ZdSound.h"
#include "ZeDodSource/ZdSoundConvert/ZdSoundConvert.h"
#include "ZeDodSource/ZdSystem/SectionLock.h"
#include "platform/audio/AudioFormat.h"
#include "platform/audio/DriverCom.h"

namespace ZeDod {

struct SoundPcmBlock {
  std::uint8_t* Data;
  std::uint8_t* ConvertedData;
  std::int32_t Size;
  std::int32_t RefCount;
};

struct PlatformSoundBuffer {
  std::int32_t Valid;
  std::atomic<std::int32_t> Pan;
  std::int32_t Volume[8];
  std::atomic<std::int32_t> Frequency;
  std::atomic<std::int32_t> FrequencyChanged;  // set by the player, read by the stream refill
  std::int32_t Length;
  WAVEFORMATEX Format;
  SoundPcmBlock* Pcm;
  std::atomic<std::int32_t> Playing;
  std::atomic<std::int32_t> PlayPosition;
  std::atomic<std::int32_t> MixPosition;
  std::atomic<double> ResamplePosition;
  std::atomic<std::int32_t> Resampling;
  std::atomic<std::int32_t> Loop;
  std::atomic<float> PanFactor;
  std::atomic<float> VolumeFactor;
  std::int32_t ReverbState;
  std::int32_t ReverbStopTime;
  std::int32_t StartTimeValid;
  std::int64_t StartTime;
  std::int32_t InPlayingChain;
  DataChainNode PlayingChainNode;
  std::int32_t Is3D;
  // 3D state (Sound3D.cpp): the values the setters keep and what the commit computed.
  float Position3D[3];
  float Front3D[3];
  float Up3D[3];
  float Velocity3D[3];
  float Cone3D[4];
  float Radius3D;
  float InnerRadius3D;
  std::int32_t Dirty3D;
  float Volume3D;
  float Pan3D;
  // XAudio2 3D: the emitter and its cone, one azimuth per channel of the format (owned).
  X3DAUDIO_EMITTER Emitter;
  X3DAUDIO_CONE EmitterCone;
  float* ChannelAzimuths;
  D_IXAudio2Voice* SubmixVoice;
  void* Native;  // the platform buffer object of a DirectSound buffer
};

// One data source of a stream sound: its decoder and, for the memory kinds, the image it
// reads.
struct StreamSoundSource {
  std::int8_t LoopCount;
  std::int32_t CreateType;
  void* FileImage;
  std::int64_t FileImageSize;
  StreamFunctions MemStreamFunctions;
  void* MemStreamData;
  std::int64_t LoopBackSample;
  std::int64_t LoopEndSample;
  SoundConverter Converter;
};

struct SoundRecord {
  HandleHeader Header;
  HandleChainNode Sound3DListNode;
  std::int32_t Is3DSound;
  std::int32_t InPlaying3DList;
  HandleChainNode Playing3DListNode;
  std::int32_t InPlayingList;
  HandleChainNode PlayingListNode;
  std::int32_t InDeleteWhenStoppedList;
  HandleChainNode DeleteWhenStoppedListNode;
  std::int32_t KeepOnDeleteAll;
  std::int32_t BufferCount;
  std::int32_t BufferPaused[10];
  std::int32_t BufferWasPlaying[10];
  PlatformSoundBuffer Buffers[10];
  WAVEFORMATEX Format;
  std::int32_t Kind;
  std::int32_t StreamBaseHandle;
  std::int32_t PcmDataSize;
  void* PcmData;
  std::int32_t* PcmDataRefCount;
  std::int32_t BufferDataWritten[10];
  std::int32_t CurrentBuffer;
  std::int32_t ChannelVolume[8];
  std::int32_t Pan;
  std::int32_t Frequency;
  float Position3D[3];
  float Radius3D;
  float Velocity3D[3];
  std::int32_t FrequencyFactorOn;
  float FrequencyFactor;
  std::uint8_t NextPlayVolumeSet[8];
  std::uint8_t NextPlayPanSet, NextPlayFrequencySet;
  std::int32_t NextPlayVolume[8];
  std::int32_t NextPlayPan, NextPlayFrequency;
  std::int32_t AsyncLoadResult;  // set by a queued load's procedure
  // ---- the stream part (Kind 1)
  std::int32_t StreamPlayType;
  std::int32_t StreamUserCount;
  // Claimed by the stream thread's refill under the Sound type's lock and by the player's
  // calls that take no lock; it names a handle and publishes nothing else.
  std::atomic<std::int32_t> StreamBufferOwner;
  std::int32_t StreamDeletePending;
  std::int32_t StreamBufferBytes;
  std::uint32_t StreamWriteCursor;
  std::uint32_t StreamRefillLimit;
  StreamSoundSource StreamSources[3];
  std::uint8_t StreamSourceOwned[3];
  std::int32_t StreamSourceCount;
  std::int32_t StreamCurrentSource;
  std::int32_t StreamSourceLoops;
  std::int64_t StreamDecodePosition;
  std::int32_t StreamFromFile;
  std::int64_t StreamTotalSamples;
  std::int64_t StreamPlayPosition;
  std::uint32_t StreamLastCursor;
  std::uint8_t StreamActive;
  std::uint8_t StreamEndReached;
  std::uint8_t StreamLoopJumpPending;
  std::uint8_t StreamPlayedThrough;
  std::int64_t StreamLoopJumpTarget;
  std::int32_t StreamStopAtEnd;
  std::uint32_t StreamEndOffset;
  std::uint32_t StreamEndCursor;
  // Real data still to play once the end is reached: the cursor's travel since then is taken
  // off it, so the stream ends however far the cursor moved between two passes.
  std::int64_t StreamEndBytesLeft;
  std::uint32_t StreamLoopJumpCursor;
  HandleChainNode StreamListNode;
};

// Own mixer's output format: the device format's plain fields and what the mixer reads.
struct OwnMixOutputFormatRecord {
  WAVEFORMATEX Format;
  std::int32_t ValidBitsPerSample;
  std::int32_t IsFloat;
  std::int32_t BigEndian;
};

struct OwnMixLimiterRecord {
  std::int32_t Active;
  float Gain;
  std::int32_t Counter;
  std::int32_t ReleaseFrames;
};

extern std::int32_t SoundSystemInitialized;
extern std::int32_t OutputSampleRate;
extern std::int32_t VolumeCurveMode;
extern std::int32_t Create3DSound;
extern SoundCreateSettingsRecord SoundCreateSettings;
extern std::int16_t SoundSineTable[65536];
extern std::int16_t Pcm8To16Table[256];
extern SectionLock OwnMixLock;
extern DataChainNode OwnMixPlayingFirst, OwnMixPlayingLast;
extern OwnMixOutputFormatRecord OwnMixOutputFormat;
extern std::atomic<std::uint64_t> OwnMixedFrames;
extern std::int32_t OwnMixAccumulatorIsFloat;
extern void* OwnMixWorkBuffer;
extern std::int32_t OwnMixWorkFrames;
extern OwnMixLimiterRecord OwnMixLimiter;
extern SoundWindowHooks SoundWindow;

// The record of a valid Sound handle after its pending loads (null: no such handle).
SoundRecord* GetSoundRecord(HandleValue handle, int noWait);
void FreeOwnMixWorkBuffer();
void JoinPlayingLists(SoundRecord* record);
// The Sound handle type's lock, the outer lock of the layer.
void LockSoundType();
void UnlockSoundType();
// Stream sounds join their list when their ring is made and leave it on release.
void JoinStreamSoundList(SoundRecord* record);
void LeaveStreamSoundList(SoundRecord* record);
// Puts a handle on the list that DeleteStoppedAutoDeleteSounds deletes once it is silent.
int SetSoundDeleteWhenStopped(HandleValue handle);
// The stream thread's state: -1 not running (one processor, or not started), 0 running, 1
// stop asked, 2 ended.
int GetSoundStreamThreadState();
// Calls `step` for every active stream sound under the list's lock.
void ForEachStreamSound(void (*step)(SoundRecord* record));

// ---- the loop text file beside a sound file
// The name: the path up to its last "." followed by "_loop.txt", in a 3072-byte buffer.
int BuildLoopTextFileName(const WCHAR* soundPath, WCHAR* out);
// Its loop range in sample frames: 0 with both values, -1 for a missing or unusable file.
int ReadLoopTextFile(const WCHAR* fileName, std::int32_t* loopStart, std::int32_t* loopEnd);

// ---- stream sounds
int ClaimStreamBuffer(HandleValue handle, SoundRecord* record, PlatformSoundBuffer** buffer, int takeOver);
int AddSreamSound(SoundLoadParams* params, const StreamSource* stream, int loopCount, HandleValue handle,
                  int createType, int* closeStream, HandleValue sharedStream, int asyncCall);
int AddStreamSoundFile(SoundLoadParams* params, const WCHAR* path, int loopCount, HandleValue handle, int createType,
                       HandleValue sharedStream, int asyncCall);
int AddStreamSoundMemory(SoundLoadParams* params, const void* image, std::int64_t size, int loopCount,
                         HandleValue handle, int createType, HandleValue sharedStream, int asyncCall);
int SetupStreamSound(HandleValue handle, int asyncCall);
int RefillStreamSound(HandleValue handle, int asyncCall);
int PrepareStreamPlay(HandleValue handle, SoundRecord* record, int playType, int fromTop,
                      PlatformSoundBuffer** buffer);
int ReleaseStreamSources(SoundRecord* record);
int BuildTempWaveImage(void** image, std::uint32_t* size, const WAVEFORMATEX* format, const void* pcm,
                       std::uint32_t pcmBytes);
int ReadWholeStream(const StreamSource* stream, void** image, std::int64_t* size);
int PlayStreamSoundHandle(HandleValue handle, int playType, int restart);
int StopStreamSoundHandle(HandleValue handle, int stopAtEnd);
int IsStreamSoundPlaying(HandleValue handle);
int SeekStreamSound(HandleValue handle, int noWait, std::int64_t bytes);
int UpdateStreamPlayPosition(HandleValue handle, int noWait);
int SetStreamSoundPositionBytes(HandleValue handle, std::int64_t bytes);
int SetStreamSoundPositionMs(HandleValue handle, std::int64_t ms);
std::int64_t GetStreamSoundPositionBytes(HandleValue handle);
std::int64_t GetStreamSoundPositionMs(HandleValue handle);
// The queued loads (the handle's load count rises until their procedure has run).
int QueueSoundFileLoad(const SoundLoadParams* params, HandleValue handle, const WCHAR* fullPath);
int QueueSoundMemLoad(const SoundLoadParams* params, int createNew, HandleValue handle, const void* image, int size,
                      int bufferCount);
// A buffer start takes the handle's volumes, pan and frequency, or their one-shot next-play
// values (which it clears).
void ApplyPlaySettings(SoundRecord* record, PlatformSoundBuffer* buffer);
// The play type 0 wait: pumps window messages until the handle falls silent.
void WaitWhileSoundPlays(HandleValue handle);
// The accumulator's growth (a seam: tests make it fail).
extern void* (*OwnMixRealloc)(void* block, std::size_t bytes);

// ---- platform sound buffers
int CreatePlatformSoundBuffer(PlatformSoundBuffer* buffer, std::uint32_t bytes, const WAVEFORMATEX* format,
                              PlatformSoundBuffer* source, int is3D);
int DuplicatePlatformSoundBuffer(PlatformSoundBuffer* buffer, PlatformSoundBuffer* source, int is3D);
int ReleasePlatformSoundBuffer(PlatformSoundBuffer* buffer);
int IsPlatformSoundBufferUsable(PlatformSoundBuffer* buffer);
int PlayPlatformSoundBuffer(PlatformSoundBuffer* buffer, int loop);
int StopPlatformSoundBuffer(PlatformSoundBuffer* buffer, int endReverbNow);
int IsPlatformSoundBufferPlaying(PlatformSoundBuffer* buffer);
int LockPlatformSoundBuffer(PlatformSoundBuffer* buffer, std::uint32_t offset, std::uint32_t bytes, void** first,
                            std::uint32_t* firstBytes, void** second, std::uint32_t* secondBytes);
int UnlockPlatformSoundBuffer(PlatformSoundBuffer* buffer, void* first, std::uint32_t firstBytes, void* second,
                              std::uint32_t secondBytes);
int SetPlatformSoundBufferFrequency(PlatformSoundBuffer* buffer, std::uint32_t hz);
int GetPlatformSoundBufferFrequency(PlatformSoundBuffer* buffer, std::uint32_t* hz);
int SetPlatformSoundBufferPan(PlatformSoundBuffer* buffer, int pan);
int GetPlatformSoundBufferPan(PlatformSoundBuffer* buffer, int* pan);
int SetPlatformSoundBufferVolume(PlatformSoundBuffer* buffer, int volume);
int SetPlatformSoundBufferChannelVolume(PlatformSoundBuffer* buffer, int channel, int volume);
int GetPlatformSoundBufferChannelVolume(PlatformSoundBuffer* buffer, int channel, int* volume);
int ApplyPlatformSoundBufferVolume(PlatformSoundBuffer* buffer);
int GetPlatformSoundBufferPosition(PlatformSoundBuffer* buffer, std::uint32_t* play, std::uint32_t* write);
int SetPlatformSoundBufferPosition(PlatformSoundBuffer* buffer, std::uint32_t bytes);
SoundPcmBlock* CreateSoundPcmBlock(std::uint32_t size, int withConvertedCopy);
int AddRefSoundPcmBlock(SoundPcmBlock* block);
int ReleaseSoundPcmBlock(SoundPcmBlock* block);
// The level-pair rule: a volume and pan as one level and a pan for two-channel devices.
void SoundLevelPair(int volume, int pan, int* outVolume, int* outPan);

}  // namespace ZeDod
