// 3D sound: the position, radius and velocity of a 3D buffer, turned into a distance, cone
// and side factor for own-mixing and DirectSound buffers (XAudio2 buffers hand them to
// X3DAudio in the platform part), and the reverb tail check of the playing-3D list.
#include <cmath>
#include <cstring>

#include "ZeDodSource/Windows/ZdSoundWin/ZdSoundWin.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"
#include "ZeDodSource/ZdMath/ZdMath.h"
#include "ZeDodSource/ZdSound/SoundExtras.h"

namespace ZeDod {

// CommitPlatformSoundBuffer3D recomputes a buffer only while its Dirty3D is set, so a change made
// here is picked up by a commit only for buffers that are dirty.
Sound3DListenerRecord Sound3DListener;

namespace {

constexpr float DefaultFront[3] = {0.0f, 0.0f, 1.0f};
constexpr float DefaultUp[3] = {0.0f, 1.0f, 0.0f};

// Changes smaller than this on every axis are not worth a new computation.
bool Unchanged(const float* stored, const float* given, int count) {
  // The comparison is with the value last stored, so slow drift adds up instead of being lost:
  // steps of 0.0004 are skipped twice and the third, 0.0012 away, is taken.
  for (int i = 0; i < count; ++i) {
    if (std::fabs(stored[i] - given[i]) >= 0.001f) return false;
  }
  return true;
}

// The common tail of the setters: store, copy into the emitter, mark dirty, commit a
// playing buffer at once.
template <class Platform>
int StoreSetting(PlatformSoundBuffer* b, float* stored, const float* given, int count, Platform platform) {
  if (!b->Is3D) return -1;
  if (Unchanged(stored, given, count)) return 0;
  // The store comes first because the platform function receives only the buffer and no new value.
  std::memcpy(stored, given, sizeof(float) * count);
  if (!OwnMixingActive) platform(b);
  b->Dirty3D = 1;
  // A stopped buffer just stays dirty; the commit before its next start picks up all settings at
  // once.
  if (IsPlatformSoundBufferPlaying(b) != 0) CommitPlatformSoundBuffer3D(b);
  return 0;
}

}  // namespace

void ResetSound3DListener() {
  Sound3DListener = {};
  std::memcpy(Sound3DListener.Front, DefaultFront, sizeof DefaultFront);
  // Both angles are full cone angles in radians, 150 and 330 degrees. ComputeSound3DFactors
  // compares them with twice the angle off Front, so the inner volume holds up to 75 degrees to
  // either side and the outer one beyond 165.
  Sound3DListener.InnerAngle = 2.6179941f;
  Sound3DListener.OuterAngle = 5.7595868f;
  Sound3DListener.InnerVolume = 1.0f;
  Sound3DListener.OuterVolume = 0.75f;
  Sound3DListener.Right[0] = 1.0f;
}

int Setup3DState(PlatformSoundBuffer* b, PlatformSoundBuffer* source) {
  // Cleared ahead of the Is3D test, so that Release3DState finds no stale pointer in a plain
  // buffer either.
  b->ChannelAzimuths = nullptr;
  b->SubmixVoice = nullptr;
  if (!b->Is3D) return 0;
  // A new 3D buffer starts dirty, so its first commit computes the factors even when no setter saw
  // a change.
  b->Dirty3D = 1;
  if (!OwnMixingActive && SoundBuffer_Backend_Setup3D(b, source, b->Is3D) != 0) return -1;
  if (source) {
    std::memcpy(b->Position3D, source->Position3D, sizeof b->Position3D);
    std::memcpy(b->Front3D, source->Front3D, sizeof b->Front3D);
    std::memcpy(b->Up3D, source->Up3D, sizeof b->Up3D);
    std::memcpy(b->Velocity3D, source->Velocity3D, sizeof b->Velocity3D);
    std::memcpy(b->Cone3D, source->Cone3D, sizeof b->Cone3D);
    b->Radius3D = source->Radius3D;
    b->InnerRadius3D = source->InnerRadius3D;
    // The computed factors are copied along with the settings, so a duplicate has the source's
    // level and side until its own first commit.
    b->Volume3D = source->Volume3D;
    b->Pan3D = source->Pan3D;
  } else {
    std::memset(b->Position3D, 0, sizeof b->Position3D);
    std::memcpy(b->Front3D, DefaultFront, sizeof DefaultFront);
    std::memcpy(b->Up3D, DefaultUp, sizeof DefaultUp);
    std::memset(b->Velocity3D, 0, sizeof b->Velocity3D);
  }
  return 0;
}

void Release3DState(PlatformSoundBuffer* b) {
  if (b->ChannelAzimuths) TaggedFree(b->ChannelAzimuths);
  b->ChannelAzimuths = nullptr;
  // The emitter's pointer is cleared together with the owned one, so neither outlives the free.
  b->Emitter.pChannelAzimuths = nullptr;
}

int SetPlatformSoundBuffer3DPosition(PlatformSoundBuffer* b, const float position[3]) {
  return StoreSetting(b, b->Position3D, position, 3, SoundBuffer_Backend_Set3DPosition);
}

int SetPlatformSoundBuffer3DRadius(PlatformSoundBuffer* b, float radius) {
  return StoreSetting(b, &b->Radius3D, &radius, 1, SoundBuffer_Backend_Set3DRadius);
}

int SetPlatformSoundBuffer3DVelocity(PlatformSoundBuffer* b, const float velocity[3]) {
  return StoreSetting(b, b->Velocity3D, velocity, 3, SoundBuffer_Backend_Set3DVelocity);
}

int CommitPlatformSoundBuffer3D(PlatformSoundBuffer* b) {
  if (!b->Is3D || !b->Valid) return -1;
  if (!b->Dirty3D) return 0;
  if (OwnMixingActive) {
    // The order matters: this writes Volume3D and Pan3D, which the volume step then reads through
    // Sound3DAdjustedVolume.
    ComputeSound3DFactors(b);
    ApplyPlatformSoundBufferVolume(b);
  } else if (SoundBuffer_Backend_Apply3D(b) != 0) {
    // Dirty3D stays set on failure, so the next commit tries again.
    return -1;
  }
  b->Dirty3D = 0;
  return 0;
}

int CheckPlatformSoundBufferReverbTail(PlatformSoundBuffer* b) {
  if (OwnMixingActive) return -1;
  return SoundBuffer_Backend_CheckReverbTail(b);
}

void ComputeSound3DFactors(PlatformSoundBuffer* b) {
  const Sound3DListenerRecord& l = Sound3DListener;
  Vector3 r{b->Position3D[0] - l.Position[0], b->Position3D[1] - l.Position[1], b->Position3D[2] - l.Position[2]};
  float d = VectorLength(&r);
  // A source exactly at the listener would divide by zero below; with the floor its direction is
  // the zero vector and its distance factor about 1.
  if (d < 1e-13f) d = 1e-13f;
  // Linear fall-off: with radius 100, distance 25 gives 0.75 and distance 100 gives 0. A radius of
  // 0 takes the first branch, so it is never a divisor.
  float distance = d > b->Radius3D ? 0.0f : 1.0f - d / b->Radius3D;
  float inverse = 1.0f / d;
  float n[3] = {r.x * inverse, r.y * inverse, r.z * inverse};
  // The angle off Front is doubled to match the full cone angles of the listener.
  float a = 2.0f * AcosF(n[0] * l.Front[0] + n[1] * l.Front[1] + n[2] * l.Front[2]);
  float cone;
  if (a < l.InnerAngle) {
    cone = l.InnerVolume;
  } else if (a > l.OuterAngle) {
    cone = l.OuterVolume;
  } else {
    // Linear between the two cones: with the reset values, 240 degrees is halfway from 150 to 330
    // and gives 0.875.
    cone = l.InnerVolume + (a - l.InnerAngle) / (l.OuterAngle - l.InnerAngle) * (l.OuterVolume - l.InnerVolume);
  }
  b->Volume3D = cone * distance;
  float s = n[0] * l.Right[0] + n[1] * l.Right[1] + n[2] * l.Right[2];
  // The cap keeps a source directly to the left at a fifth of its level, since
  // Sound3DAdjustedVolume multiplies by 1 + Pan3D.
  float side = std::fabs(s) < 0.8f ? std::fabs(s) : 0.8f;
  b->Pan3D = s < 0.0f ? -side : (s > 0.0f ? side : 0.0f);
}

int Sound3DAdjustedVolume(const PlatformSoundBuffer* b) {
  // Converts 1/100 dB to an amplitude factor: -2000 gives 0.1.
  float f = PowF(10.0f, static_cast<float>(b->Volume[0]) / 2000.0f);
  // Only a source on the left loses level: the right side is carried by the pan alone.
  if (b->Pan3D < 0.0f) f = f * (b->Pan3D + 1.0f);
  f = f * b->Volume3D;
  // Zero has no logarithm, so a source out of range returns the silent level directly. Otherwise
  // the factor goes back to 1/100 dB: 0.5 gives -602, cut toward zero.
  if (f == 0.0f) return -10000;
  float level = static_cast<float>(Log10D(static_cast<double>(f)));
  level = level * 20.0f;
  level = level * 100.0f;
  return static_cast<int>(std::trunc(static_cast<double>(level)));
}

void Apply3DSettingsBeforePlay(SoundRecord* r, PlatformSoundBuffer* b) {
  if (!r->Is3DSound) return;
  SetPlatformSoundBuffer3DPosition(b, r->Position3D);
  SetPlatformSoundBuffer3DRadius(b, r->Radius3D);
  SetPlatformSoundBuffer3DVelocity(b, r->Velocity3D);
  // The setters commit by themselves only while the buffer plays, so a stopped one needs this
  // commit for the new settings to take effect before the start.
  CommitPlatformSoundBuffer3D(b);
}

void SetCreate3DSoundForTest(int flag) { Create3DSound = flag; }

}  // namespace ZeDod
