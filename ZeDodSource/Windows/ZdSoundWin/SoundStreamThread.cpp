// The sound stream thread: on a computer with more than one logical processor it refills the
// stream sounds and prunes the playing list every 10 ms, so the game's frame rate never
// starves the ring buffers.
#include <atomic>

#include "ZeDodSource/Windows/ZdSoundWin/ZdSoundWin.h"
#include "ZeDodSource/Windows/ZdSystemWin/ZdSystemWin.h"
#include "ZeDodSource/ZdLog/ZdLog.h"
#include "ZeDodSource/ZdSound/SoftSound.h"
#include "ZeDodSource/ZdSound/SoundInternal.h"
#include "ZeDodSource/ZdSound/SoundExtras.h"

namespace ZeDod {
namespace {

ThreadRecord StreamThread;
bool StreamThreadOpen = false;
// A thread was made by the last start (its state stays readable after the stop).
bool StreamThreadMade = false;
// 0 running, 1 stop asked, 2 ended.
std::atomic<std::int32_t> StreamThreadState{0};

void SoundStreamThread(ThreadRecord*, void*) {
  while (StreamThreadState.load() != 1 && SoundSystemInitialized) {
    LockSoundType();
    UpdateStreamSounds();
    PrunePlaying3DSounds();
    PruneStoppedSoundsFromPlayingList();
    UnlockSoundType();
    // The soft-sound players after the Sound type's lock is given back, never inside it.
    LockSoftSoundType();
    UpdateSoftSoundPlayers();
    UnlockSoftSoundType();
    SleepMilliseconds(10);
  }
  StreamThreadState = 2;
}

}  // namespace

int StartSoundStreamThread() {
  StreamThreadOpen = false;
  StreamThreadMade = false;
  int processors = SoundWindow.LogicalProcessorCount();
  if (processors > 1) {
    StreamThreadState = 0;
    // A thread that cannot be made leaves the refill to the message processing's callers.
    if (CreateLibraryThread(&StreamThread, SoundStreamThread, nullptr) == 0) {
      StreamThreadOpen = true;
      StreamThreadMade = true;
      SetLibraryThreadPriority(&StreamThread, 3);
      ResumeLibraryThread(&StreamThread);
    }
  }
  if (SoundOutputSettings.UseDirectSound && !SoundOutputSettings.UseWaveOut && !SoundOutputSettings.UseAsio) {
    if (SoundOutputSettings.UseXAudio2) {
      DecrementLogIndent();
      WriteLogText(u"XAudio2 の初期化は正常に終了しました\n");
    } else {
      WriteLogText(u"DirectSound の初期化は正常に終了しました\n");
    }
  }
  return 0;
}

int GetSoundStreamThreadState() { return StreamThreadMade ? StreamThreadState.load() : -1; }

int StopSoundStreamThread() {
  if (!StreamThreadOpen) return 0;
  StreamThreadState = 1;
  // The thread takes the Sound type's lock, which the end goes on to destroy: it is waited
  // for to its end, not only asked to stop.
  WaitForSingleObject(StreamThread.ThreadHandle, INFINITE);
  CloseLibraryThread(&StreamThread);
  StreamThreadOpen = false;
  return 0;
}

}  // namespace ZeDod
