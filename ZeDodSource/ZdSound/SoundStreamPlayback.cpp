// Playback control of a stream sound: play, stop, the is-playing query, the seek and the
// play position kept in step with the ring's cursor.
#include "ZeDodSource/ZdSound/SoundInternal.h"
#include "ZeDodSource/ZdSystem/Clock.h"

namespace ZeDod {
namespace {

bool Started() { return SoundSystemInitialized && IsSoundOutputReady(); }

// The record under the Sound type's lock; null, with the lock released, when there is none.
SoundRecord* LockRecord(HandleValue handle, int noWait) {
  LockSoundType();
  SoundRecord* r = GetSoundRecord(handle, noWait);
  if (r == nullptr) UnlockSoundType();
  return r;
}

}  // namespace

void WaitWhileSoundPlays(HandleValue handle) {
  auto pump = [] { return SoundWindow.ProcessWindowMessages(); };
  if (pump() != 0) return;
  while (IsSoundHandlePlaying(handle) == 1) {
    SleepMilliseconds(1);
    // A nonzero result from the window hook ends the wait at once, even if the sound goes on.
    if (pump() != 0) break;
  }
}

int PlayStreamSoundHandle(HandleValue handle, int playType, int restart) {
  if (!Started()) return -1;
  SoundRecord* r = LockRecord(handle, 0);
  if (r == nullptr) return -1;
  PlatformSoundBuffer* ring = nullptr;
  if (PrepareStreamPlay(handle, r, playType, restart, &ring) != 0 || ring == nullptr) {
    UnlockSoundType();
    return -1;
  }
  // The ring loops whatever the play type, since it is shorter than the sound may be. The end
  // comes from RefillLocked, which stops it once the cursor has passed the data.
  if (PlayPlatformSoundBuffer(ring, 1) < 0) {
    UnlockSoundType();
    return -1;
  }
  // A start while the sounds are paused plays now (see PlaySoundHandle).
  r->BufferPaused[0] = 0;
  r->BufferWasPlaying[0] = 0;
  JoinPlayingLists(r);
  UnlockSoundType();
  // The wait comes after the lock is released: UpdateStreamSounds needs that lock to refill the
  // ring, and holding it would starve the sound being waited for.
  if (playType == 0) WaitWhileSoundPlays(handle);
  return 0;
}

int StopStreamSoundHandle(HandleValue handle, int stopAtEnd) {
  if (!Started()) return -1;
  SoundRecord* r = LockRecord(handle, 0);
  if (r == nullptr) return -1;
  // Brings the play position up to date while the ring still stands at its last cursor.
  UpdateStreamPlayPosition(handle, 0);
  PlatformSoundBuffer* ring = nullptr;
  if (ClaimStreamBuffer(handle, r, &ring, 0) != 0) {
    UnlockSoundType();
    return 0;
  }
  if (stopAtEnd == 1) {
    r->StreamStopAtEnd = 1;
    // Without this change AdvanceStreamSource would wrap to the first source and not reach its end
    // branch. The ring itself keeps playing until the run-out.
    if (r->StreamPlayType == 3) r->StreamPlayType = 1;
    UnlockSoundType();
    return 0;
  }
  int playing = IsPlatformSoundBufferPlaying(ring);
  if (playing == -1) {
    UnlockSoundType();
    return -1;
  }
  if (playing) {
    StopPlatformSoundBuffer(ring, 1);
    r->BufferPaused[0] = 0;
    r->BufferWasPlaying[0] = 0;
  }
  UnlockSoundType();
  return 0;
}

int IsStreamSoundPlaying(HandleValue handle) {
  if (!IsSoundOutputReady()) return -1;
  SoundRecord* r = GetSoundRecord(handle, 0);
  if (r == nullptr) return -1;
  PlatformSoundBuffer* ring = nullptr;
  if (ClaimStreamBuffer(handle, r, &ring, 0) != 0) return 0;
  // A paused sound that was playing still counts as playing, so waits do not end and the playing
  // list is not pruned because of a pause.
  if (r->BufferPaused[0]) return r->BufferWasPlaying[0] ? 1 : 0;
  return IsPlatformSoundBufferPlaying(ring) != 0 ? 1 : 0;
}

int SeekStreamSound(HandleValue handle, int noWait, std::int64_t bytes) {
  int wasPlaying = IsStreamSoundPlaying(handle) != 0;
  StopStreamSoundHandle(handle, 0);
  if (!Started()) return -1;
  SoundRecord* r = LockRecord(handle, noWait);
  if (r == nullptr) return -1;
  int playType = r->StreamPlayType;
  std::int64_t ba = r->Format.nBlockAlign;
  // A byte position could not tell which of several sources it meant, so only single-source
  // streams can seek. A refused seek changes nothing, and a sound that was playing is started
  // again.
  bool refused = ba == 0 || bytes < 0 || bytes / ba > r->StreamTotalSamples || r->StreamSourceCount > 1;
  if (!refused) {
    r->StreamPlayPosition = bytes;
    r->StreamDecodePosition = bytes;
    r->StreamSourceLoops = 0;
    r->StreamLoopJumpPending = 0;
    r->StreamCurrentSource = 0;
    // Makes the next SetupStreamSound seek the decoder and fill the ring anew from its start. The
    // restart below passes 0, as a restart from the top would discard the new position.
    r->StreamActive = 0;
  }
  UnlockSoundType();
  if (wasPlaying) PlayStreamSoundHandle(handle, playType, 0);
  return refused ? -1 : 0;
}

// Adds the distance the ring cursor has moved since the last call, around the ring's end if need
// be. It must run more often than the ring goes round, because a whole lap looks like no movement.
int UpdateStreamPlayPosition(HandleValue handle, int noWait) {
  if (!IsSoundOutputReady()) return -1;
  SoundRecord* r = GetSoundRecord(handle, noWait);
  if (r == nullptr) return -1;
  PlatformSoundBuffer* ring = nullptr;
  if (r->Kind != 1 || ClaimStreamBuffer(handle, r, &ring, 0) != 0 || !r->StreamActive) return 0;
  std::uint32_t c = 0;
  GetPlatformSoundBufferPosition(ring, &c, nullptr);
  const std::uint32_t l = r->StreamLastCursor;
  const std::uint32_t S = static_cast<std::uint32_t>(r->StreamBufferBytes);
  if (c == l) return 0;
  bool jumped = false;
  if (r->StreamLoopJumpPending == 1) {
    const std::uint32_t J = r->StreamLoopJumpCursor;
    std::int64_t distance = -1;
    if (l < c) {
      if (l < J && J <= c) distance = c - J;
    } else if (J > l) {
      // The movement wrapped and the jump lies before the ring's end. With a ring of 176400, the
      // jump at 174000 and the cursor now at 5000, 7400 bytes have played since the jump, so the
      // position becomes the target plus 7400.
      distance = static_cast<std::int64_t>(S - J) + c;
    } else if (J <= c) {
      distance = c - J;
    }
    if (distance >= 0) {
      r->StreamPlayPosition = r->StreamLoopJumpTarget + distance;
      // With the record free again, AdvanceStreamSource may note its next jump.
      r->StreamLoopJumpPending = 0;
      jumped = true;
    }
  }
  if (!jumped) r->StreamPlayPosition += l < c ? c - l : static_cast<std::int64_t>(S - l) + c;
  r->StreamLastCursor = c;
  return 0;
}

int SetStreamSoundPositionBytes(HandleValue handle, std::int64_t bytes) { return SeekStreamSound(handle, 0, bytes); }

int SetStreamSoundPositionMs(HandleValue handle, std::int64_t ms) {
  SoundRecord* r = IsSoundOutputReady() ? GetSoundRecord(handle, 0) : nullptr;
  if (r == nullptr) return -1;
  std::int64_t bytes = MsToSamples(static_cast<int>(r->Format.nSamplesPerSec), ms) * r->Format.nBlockAlign;
  return SetStreamSoundPositionBytes(handle, bytes);
}

std::int64_t GetStreamSoundPositionBytes(HandleValue handle) {
  if (!Started()) return -1;
  SoundRecord* r = LockRecord(handle, 0);
  if (r == nullptr) return -1;
  UpdateStreamPlayPosition(handle, 0);
  std::int64_t answer = r->StreamPlayPosition;
  UnlockSoundType();
  return answer;
}

std::int64_t GetStreamSoundPositionMs(HandleValue handle) {
  std::int64_t bytes = GetStreamSoundPositionBytes(handle);
  SoundRecord* r = bytes < 0 ? nullptr : GetSoundRecord(handle, 0);
  if (r == nullptr || r->Format.nBlockAlign == 0) return -1;
  std::uint64_t samples = static_cast<std::uint64_t>(bytes) / r->Format.nBlockAlign;
  std::int64_t ms = SamplesToMs(static_cast<int>(r->Format.nSamplesPerSec), static_cast<std::int64_t>(samples));
  std::int64_t total = GetSoundTotalTimeMs(handle);
  // The play position grows on through repeats and the run-out silence, so the answer is capped at
  // the total time.
  return ms > total ? total : ms;
}

}  // namespace ZeDod
