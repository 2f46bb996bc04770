// The BEEP tone: three streaming mono buffers that, while one plays, are refilled by
// repeating a table of tone samples so that one to two eighths of a second stay ahead of
// the play position.
#include <cstring>

#include "ZeDodSource/ZdHeap/ZdHeap.h"
#include "ZeDodSource/ZdLog/ZdLog.h"
#include "ZeDodSource/ZdSound/SoundExtras.h"
#include "ZeDodSource/ZdSystem/Clock.h"

namespace ZeDod {

BeepToneStateRecord BeepToneState;

namespace {

constexpr WAVEFORMATEX BeepFormat = {WAVE_FORMAT_PCM, 1, 44100, 88200, 2, 16, 0};
// A pending unmute or stop waits this long after its time stamp.
constexpr int PendingDelayMilliseconds = 16;

// The pending action is due: 16 ms passed, or the clock went back past its stamp.
bool PendingDue(int now, int stamp) { return now - stamp >= PendingDelayMilliseconds || now < stamp; }

void WriteTone(BeepBuffer* beep, void* piece, std::uint32_t bytes) {
  auto* slots = static_cast<std::int16_t*>(piece);
  for (std::uint32_t i = 0; i < bytes / 2; ++i) {
    slots[i] = beep->Tone[beep->ToneIndex];
    if (++beep->WritePosition >= BeepBufferFrames) beep->WritePosition = 0;
    if (++beep->ToneIndex >= beep->ToneLength) beep->ToneIndex = 0;
  }
}

}  // namespace

int CreateBeepBuffers() {
  // The stream thread, already running by now, looks at these buffers on every pass under the
  // Sound type's lock: they are made under it too, so it sees each one whole or not at all.
  LockSoundType();
  int result = 0;
  for (BeepBuffer& beep : BeepToneState.Buffers) {
    if (CreatePlatformSoundBuffer(&beep.Buffer, BeepFormat.nBlockAlign * BeepBufferFrames, &BeepFormat, nullptr, 0) !=
        0) {
      WriteLogText(u"BEEP音用のサウンドバッファの作成に失敗しました\n");
      result = -1;
      break;
    }
  }
  UnlockSoundType();
  return result;
}

int ReleaseBeepBuffers() {
  for (BeepBuffer& beep : BeepToneState.Buffers) {
    if (beep.Buffer.Valid) ReleasePlatformSoundBuffer(&beep.Buffer);
    if (beep.Tone) TaggedFree(beep.Tone);
    beep.Tone = nullptr;
    beep.UnmutePending = 0;
    beep.UnmuteTime = 0;
    beep.StopPending = 0;
    beep.StopTime = 0;
  }
  BeepToneState.BeepOn = 0;
  BeepToneState.BeepCurrent = 0;
  return 0;
}

int UpdateBeepTone() {
  int now = GetTimeMilliseconds();
  for (int i = 0; i < 3; ++i) {
    BeepBuffer& beep = BeepToneState.Buffers[i];
    if (IsPlatformSoundBufferPlaying(&beep.Buffer) == 1) {
      std::uint32_t play = 0;
      GetPlatformSoundBufferPosition(&beep.Buffer, &play, nullptr);
      int p = static_cast<int>(play / 2);
      int w = beep.WritePosition;
      // Equal positions mean a whole buffer written ahead, not an empty one.
      int lead = p < w ? w - p : w - p + BeepBufferFrames;
      if (lead <= BeepRefillFrames) FillBeepBuffer(i);
    }
    if (beep.UnmutePending && PendingDue(now, beep.UnmuteTime)) {
      SetPlatformSoundBufferChannelVolume(&beep.Buffer, 0, 0);
      beep.UnmutePending = 0;
      beep.UnmuteTime = 0;
    }
    if (beep.StopPending && PendingDue(now, beep.StopTime)) {
      StopPlatformSoundBuffer(&beep.Buffer, 0);
      beep.StopPending = 0;
      beep.StopTime = 0;
    }
  }
  return 0;
}

int FillBeepBuffer(int index) {
  BeepBuffer* beep = &BeepToneState.Buffers[index];
  void* first = nullptr;
  void* second = nullptr;
  std::uint32_t firstBytes = 0, secondBytes = 0;
  if (LockPlatformSoundBuffer(&beep->Buffer, static_cast<std::uint32_t>(beep->WritePosition) * 2,
                              BeepRefillFrames * 2, &first, &firstBytes, &second, &secondBytes) != 0) {
    WriteLogText(u"BEEP音用のサウンドバッファのロックに失敗しました\n");
    return -1;
  }
  WriteTone(beep, first, firstBytes);
  if (second && secondBytes > 1) WriteTone(beep, second, secondBytes);
  UnlockPlatformSoundBuffer(&beep->Buffer, first, firstBytes, second, secondBytes);
  return 0;
}

int StartBeepToneForTest(int index, const std::int16_t* tone, int length) {
  if (index < 0 || index > 2 || tone == nullptr || length < 1) return -1;
  BeepBuffer& beep = BeepToneState.Buffers[index];
  auto* copy = static_cast<std::int16_t*>(TaggedMalloc(sizeof(std::int16_t) * length, __FILE__, __LINE__));
  if (copy == nullptr) return -1;
  std::memcpy(copy, tone, sizeof(std::int16_t) * length);
  if (beep.Tone) TaggedFree(beep.Tone);
  beep.Tone = copy;
  beep.ToneLength = length;
  beep.ToneIndex = 0;
  BeepToneState.BeepOn = 1;
  BeepToneState.BeepCurrent = index;
  // An eighth of a second is written before the start, from the play position on, so the
  // buffer never sounds what it held before; the service keeps it ahead from then on.
  std::uint32_t play = 0;
  GetPlatformSoundBufferPosition(&beep.Buffer, &play, nullptr);
  beep.WritePosition = static_cast<std::int32_t>(play / 2);
  if (FillBeepBuffer(index) != 0) return -1;
  return PlayPlatformSoundBuffer(&beep.Buffer, 1);
}

}  // namespace ZeDod
