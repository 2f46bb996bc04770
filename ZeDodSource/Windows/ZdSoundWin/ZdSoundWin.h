// The sound layer's platform side: the choice and opening of the output (WASAPI in shared
// mode over the platform's audio device, DirectSound as the fall-back, XAudio2 when its
// switch is on), the WASAPI render thread that runs the own mixer, and the DirectSound
// realisation of the platform sound buffers.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/audio/AudioCom.h"
#include "platform/audio/DriverCom.h"

namespace ZeDod {

struct PlatformSoundBuffer;

struct SoundOutputSettingsRecord {
  std::int32_t UseDirectSound;
  std::int32_t UseXAudio2;
  std::int32_t UseAsio;
  std::int32_t UseWaveOut;
  std::int32_t MidiMode;
  std::int32_t DirectSoundSoftwareBuffers;
};

extern SoundOutputSettingsRecord SoundOutputSettings;
// The open output: the DirectSound object, the value 1 for own-mixing outputs, 0 none.
extern std::atomic<std::uintptr_t> SoundOutputObject;
extern std::atomic<std::int32_t> OwnMixingActive;
extern WAVEFORMATEXTENSIBLE DeviceWaveFormat;

int InitializeSoundOutput();
int TerminateSoundOutput();
int InitializeWasapi();
int TerminateWasapi();
int ReinitializeSoundOutputIfDeviceChanged();
// One top-up of the render buffer through the own mixer (a round of the render thread).
int RenderWasapiOnce();
int GetAudioClockPosition(std::uint64_t* position, std::uint64_t* frequency);
int GetDirectSoundHardwareBufferCount();
// The DirectSound object of the open output, or null when the output is not DirectSound.
D_IDirectSound* CurrentDirectSound();

// ---- DirectSound realisation of the platform buffers (the own-mixing realisation is in
// the portable layer).
int SoundBuffer_Backend_Create(PlatformSoundBuffer* buffer, std::uint32_t bytes, const WAVEFORMATEX* format,
                               PlatformSoundBuffer* source);
int SoundBuffer_Backend_Release(PlatformSoundBuffer* buffer);
int SoundBuffer_Backend_Play(PlatformSoundBuffer* buffer, int loop);
int SoundBuffer_Backend_Stop(PlatformSoundBuffer* buffer);
int SoundBuffer_Backend_IsPlaying(PlatformSoundBuffer* buffer);
int SoundBuffer_Backend_IsUsable(PlatformSoundBuffer* buffer);
int SoundBuffer_Backend_Lock(PlatformSoundBuffer* buffer, std::uint32_t offset, std::uint32_t bytes, void** first,
                             std::uint32_t* firstBytes, void** second, std::uint32_t* secondBytes);
int SoundBuffer_Backend_Unlock(PlatformSoundBuffer* buffer, void* first, std::uint32_t firstBytes, void* second,
                               std::uint32_t secondBytes);
int SoundBuffer_Backend_SetFrequency(PlatformSoundBuffer* buffer, std::uint32_t hz);
int SoundBuffer_Backend_GetFrequency(PlatformSoundBuffer* buffer, std::uint32_t* hz);
int SoundBuffer_Backend_ApplyVolume(PlatformSoundBuffer* buffer);
int SoundBuffer_Backend_GetPosition(PlatformSoundBuffer* buffer, std::uint32_t* play, std::uint32_t* write);
int SoundBuffer_Backend_SetPosition(PlatformSoundBuffer* buffer, std::uint32_t bytes);

// ---- ASIO, waveOut and DirectMusic outputs (SoundAsio.cpp, SoundWaveOut.cpp,
// SoundDirectMusic.cpp): starts and ends run inside InitializeSoundOutput and
// TerminateSoundOutput. A start answers 0, or -1 after it logged and released what it made;
// the DirectMusic start answers 1 when it could not create its objects (MidiMode is then 0
// and the choice goes on) and -1 when the whole sound layer had to end.
struct DirectMusicOutputRecord {
  D_IDirectMusicLoader8* Loader;
  D_IDirectMusicPerformance8* Performance;
};
extern DirectMusicOutputRecord DirectMusicOutput;
int StartAsioOutput();
int EndAsioOutput();
int StartWaveOutOutput();
int EndWaveOutOutput();
int StartDirectMusicOutput();
int EndDirectMusicOutput();
// The five lines of the own-mixing device format, after filling OwnMixOutputFormat from
// DeviceWaveFormat (integer and float flags from its sub-format, little-endian).
void PublishOwnMixFormat();

// ---- 3D (Sound3DBackend.cpp): the emitter of DirectSound and XAudio2 3D buffers, the
// X3DAudio apply and the reverb tail of XAudio2 buffers.
struct XAudio2OutputRecord {
  X3DAUDIO_HANDLE X3DInstance;
  X3DAUDIO_LISTENER Listener;
  UINT32 ChannelCount;
  DWORD ChannelMask;
  D_IXAudio2Voice* MasteringVoice;
  // Null: X3DAudio is not loaded (always on this platform; tests put a fake here).
  X3DAudioCalculateFunction Calculate;
};
extern XAudio2OutputRecord XAudio2Output;
int IsXAudio2Active();
int SoundBuffer_Backend_Setup3D(PlatformSoundBuffer* buffer, PlatformSoundBuffer* source, int is3D);
int SoundBuffer_Backend_Set3DPosition(PlatformSoundBuffer* buffer);
int SoundBuffer_Backend_Set3DRadius(PlatformSoundBuffer* buffer);
int SoundBuffer_Backend_Set3DVelocity(PlatformSoundBuffer* buffer);
int SoundBuffer_Backend_Apply3D(PlatformSoundBuffer* buffer);
int SoundBuffer_Backend_CheckReverbTail(PlatformSoundBuffer* buffer);

}  // namespace ZeDod
