// Soft sounds: waves held in memory under "SoftSound" handles (integer PCM or 32-bit float,
// interleaved), used as the work space of the pitch and time-stretch load; and soft-sound
// players, streaming buffers one second long fed from a ring of queued sample bytes.
// Operations answer 0 (or a value) on success and -1 on failure.
#pragma once

#include <cstdint>

#include "platform/audio/AudioFormat.h"
#include "ZeDodSource/ZdHandle/ZdHandle.h"
#include "ZeDodSource/ZdRingBuffer/ZdRingBuffer.h"
#include "ZeDodSource/ZdSound/SoundInternal.h"

namespace ZeDod {

struct SoftSoundRecord {
  HandleHeader Header;
  std::int32_t IsPlayer;  // 1 player, 0 plain wave
  WAVEFORMATEX Format;
  std::int32_t AsyncLoadResult;  // set by a queued load or creation
  // ---- plain soft sound
  std::int64_t SampleCount;  // frames
  void* Data;                // SampleCount x block align bytes, owned
  // ---- player
  HandleChainNode PlayerChainNode;
  std::int32_t InPlayerChain;
  std::int32_t StockFrames;  // frames queued in Ring, not yet written to Buffer
  RingBuffer Ring;
  std::int32_t Paused;
  std::int32_t WasPlaying;
  PlatformSoundBuffer Buffer;
  std::int32_t BufferBytes;  // one second of sound
  std::uint32_t WriteCursor;
  std::int32_t Chunk;  // 1/32 second: the feed's step
  std::uint32_t Running;
};

// ---- the handle type (InitializeSoundSystem registers it, with the player chain reset)
int RegisterSoftSoundHandleType();
// A valid SoftSound record (null: no such handle); unless noWait, its pending load is
// finished first.
SoftSoundRecord* GetSoftSoundRecord(HandleValue handle, int noWait);
void LockSoftSoundType();
void UnlockSoftSoundType();
// The sentinels of the chain of every player (changed only under the type's lock).
HandleChainNode* SoftSoundPlayerChainFirst();
HandleChainNode* SoftSoundPlayerChainLast();

// ---- making and loading
int AddSoftSoundData(HandleValue handle, int isPlayer, int channels, int bits, int rate, int isFloat,
                     std::int64_t sampleCount);
HandleValue LoadSoftSoundWithParams(const SoundLoadParams* params, const WCHAR* fileName, const void* image, int size,
                                    int useAsync);
HandleValue LoadSoftSoundFromFile(const WCHAR* fileName);
int LoadSoftSoundCore(const SoundLoadParams* params, HandleValue handle, const WCHAR* fileName, const void* image,
                      int size);
HandleValue CreateSoftSoundWithFormat(int channels, int bits, int rate, std::int64_t sampleCount, int isFloat,
                                      HandleValue formatSource, int useAsync);
int SetupSoftSoundOfFormat(HandleValue handle, int isPlayer, int channels, int bits, int rate, std::int64_t sampleCount,
                           int isFloat, HandleValue formatSource);
HandleValue CreateSoftSoundLike(HandleValue source, std::int64_t sampleCount);
HandleValue CreateFloatSoftSound(int channels, int rate, std::int64_t sampleCount);
std::int64_t GetSoftSoundSampleCount(HandleValue handle);
int GetSoftSoundFormat(HandleValue handle, int* channels, int* bits, int* rate, int* isFloat);
int ReleaseSoftSoundRecord(HandleHeader* record);
int IsSoftSoundPlayerRecord(HandleHeader* record);
int IsPlainSoftSoundRecord(HandleHeader* record);
int DeleteAllSoftSounds();
int DeleteAllSoftSoundPlayers();

// ---- players
int PauseOrResumeAllSoftSoundPlayers(int pause);
int UpdateSoftSoundPlayers();
int FeedSoftSoundPlayer(SoftSoundRecord* record);
// Nothing in the library makes or drives a player; these are ours, for tests and for a
// future caller. A player: stopped, not running, empty ring.
HandleValue CreateSoftSoundPlayer(int channels, int bits, int rate, int isFloat);
// Queues whole frames of sample bytes in the player's format. 0 or -1.
int QueueSoftSoundPlayerFrames(HandleValue player, const void* bytes, int frames);
// Running: the stream service feeds the player and its buffer plays looping.
int StartSoftSoundPlayer(HandleValue player);
int StopSoftSoundPlayer(HandleValue player);

// ---- conversions between soft sounds (neither waits for pending loads)
int CopySoftSoundData(HandleValue source, HandleValue target);
int ConvertSoftSoundToFloat(HandleValue source, HandleValue target);
int ConvertSoftSoundFromFloat(HandleValue source, HandleValue target);
int ResampleSoftSound(HandleValue source, HandleValue target);
int TimeStretchSoftSound(HandleValue source, HandleValue target);

// ---- the pitch and time-stretch load
int LoadSoundWithPitchAndTimeStretch(HandleValue sound, const SoundLoadParams* params, HandleValue source,
                                     int bufferCount, int asyncThread);
// The loaders' routes: the file or image decoded into a soft sound, converted, and loaded
// into `sound`; they log their failures. 0 or -1.
int LoadSoundFileThroughPitchRoute(const SoundLoadParams* params, HandleValue sound, const WCHAR* fullPath,
                                   int bufferCount, int asyncThread);
int LoadSoundImageThroughPitchRoute(const SoundLoadParams* params, HandleValue sound, const void* image, int size,
                                    int bufferCount, int asyncThread);
// The switches of the creation settings (nothing in the engine turns them on). 0, or -1 for
// a rate that is not above 0.
int SetSoundPitchRate(int on, float rate);
int SetSoundTimeStretchRate(int on, float rate);
// A seam for tests: asked with each failure code of the conversion (-1 .. -7) at its step;
// nonzero makes that step fail. Null: nothing is injected.
extern int (*PitchRouteFailureProbe)(int code);

// Creations that never queue, whatever the asynchronous-load setting: the conversions read
// their waves at once.
HandleValue CreateSoftSoundLikeNow(HandleValue source, std::int64_t sampleCount);
HandleValue CreateFloatSoftSoundNow(int channels, int rate, std::int64_t sampleCount);

}  // namespace ZeDod
