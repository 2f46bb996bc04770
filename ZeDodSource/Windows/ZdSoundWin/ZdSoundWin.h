// The sound layer's platform side: the choice and opening of the output (WASAPI in shared
// mode over the platform's audio device, DirectSound as the fall-back, XAudio2 when its
// switch is on), the WASAPI render thread that runs the own mixer, and the DirectSound
// realisation of the platform sound buffers.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/audio/AudioCom.h"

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

}  // namespace ZeDod
