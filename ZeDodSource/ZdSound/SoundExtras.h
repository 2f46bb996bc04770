// The sound layer's 3D sound, BEEP tone and Music handles, as the rest of the layer and its
// platform side (ZdSoundWin) call them.
#pragma once

#include <cstdint>

#include "ZeDodSource/ZdSound/SoundInternal.h"

namespace ZeDod {

// ---------------------------------------------------------------- 3D sound
// The one listener of the own-mixing and DirectSound computation; nothing moves it.
struct Sound3DListenerRecord {
  float Position[3];
  float Front[3];
  float Up[3];
  float Velocity[3];
  float InnerAngle;
  float OuterAngle;
  float InnerVolume;
  float OuterVolume;
  float Right[3];
};
extern Sound3DListenerRecord Sound3DListener;
void ResetSound3DListener();

// Called by CreatePlatformSoundBuffer once the buffer is made: 0, or -1 when the platform
// part of a 3D buffer fails.
int Setup3DState(PlatformSoundBuffer* buffer, PlatformSoundBuffer* source);
// Frees what the 3D state owns (the azimuths); run by the release.
void Release3DState(PlatformSoundBuffer* buffer);

int SetPlatformSoundBuffer3DPosition(PlatformSoundBuffer* buffer, const float position[3]);
int SetPlatformSoundBuffer3DRadius(PlatformSoundBuffer* buffer, float radius);
int SetPlatformSoundBuffer3DVelocity(PlatformSoundBuffer* buffer, const float velocity[3]);
int CommitPlatformSoundBuffer3D(PlatformSoundBuffer* buffer);
// 0 while the buffer's reverb tail still runs, else -1.
int CheckPlatformSoundBufferReverbTail(PlatformSoundBuffer* buffer);
// The distance, cone and side factors of an own-mixing or DirectSound 3D buffer.
void ComputeSound3DFactors(PlatformSoundBuffer* buffer);
// The volume (1/100 dB) a 3D buffer enters the level-pair rule with.
int Sound3DAdjustedVolume(const PlatformSoundBuffer* buffer);
// A 3D sound's position, radius and velocity handed to a buffer before it starts.
void Apply3DSettingsBeforePlay(SoundRecord* record, PlatformSoundBuffer* buffer);
int PrunePlaying3DSounds();
// The 3D creation flag has no setter in the library; tests set it here.
void SetCreate3DSoundForTest(int flag);

// ---------------------------------------------------------------- BEEP tone
struct BeepBuffer {
  PlatformSoundBuffer Buffer;
  std::int32_t WritePosition;
  std::int32_t ToneIndex;
  std::int32_t ToneLength;
  std::int16_t* Tone;
  std::int32_t UnmutePending;
  std::int32_t UnmuteTime;
  std::int32_t StopPending;
  std::int32_t StopTime;
};

struct BeepToneStateRecord {
  BeepBuffer Buffers[3];
  std::int32_t BeepOn;
  std::int32_t BeepCurrent;
};
extern BeepToneStateRecord BeepToneState;

inline constexpr int BeepBufferFrames = 22050;
inline constexpr int BeepRefillFrames = 5512;

int CreateBeepBuffers();
int ReleaseBeepBuffers();
int UpdateBeepTone();
int FillBeepBuffer(int index);
// Nothing in the library sounds the tone; tests give a buffer a tone table (copied into a
// block the buffer owns), write its first eighth of a second at the play position and start
// it looping. 0, or -1 for a bad index, an empty table or a buffer that cannot be written.
int StartBeepToneForTest(int index, const std::int16_t* tone, int length);

// ---------------------------------------------------------------- Music handles
struct MusicRecord {
  HandleHeader Header;
  std::int32_t MusicPlaying;
  std::int32_t MusicStartSeen;
  std::int32_t MusicVolume;
  void* MusicData;
  std::int32_t MusicDataSize;
  D_IDirectMusicSegment8* MusicSegment;
};

struct CurrentMusicRecord {
  HandleValue Handle;  // 0: none
  std::int32_t Kind;   // 1: a Sound handle; any other: a Music handle
};
extern CurrentMusicRecord CurrentMusic;

struct MciMusicStateRecord {
  std::uint32_t DeviceId;
  std::int32_t Loop;
  std::int32_t Playing;
};
extern MciMusicStateRecord MciMusicState;

struct MidiTempFileRecord {
  WCHAR Path[260];
  std::int32_t Exists;
};
extern MidiTempFileRecord MidiTempFile;

int InitMusicRecord(HandleHeader* record);
int ReleaseMusicRecord(HandleHeader* record);
int StopMusic(HandleValue handle);
int IsMusicPlaying(HandleValue handle);
int DeleteAllMusic();
int UpdateMusicPlayState();
int StopCurrentMusic();
int ReleaseMusicSegment(MusicRecord* record);
int StopMusicPlatform(MusicRecord* record);
int IsMusicPlayingPlatform(MusicRecord* record);
int RefreshMusicPlayState(MusicRecord* record);
int OnMciNotify();
// Deletes the MIDI temporary file when its path is set (the output's end).
void DeleteMidiTempFile();
// Nothing in the library makes music; tests create a record in the registered type.
HandleValue CreateMusicHandleForTest();

}  // namespace ZeDod
