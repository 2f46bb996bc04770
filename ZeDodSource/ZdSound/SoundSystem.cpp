// The spine of the sound layer: its start and end, the Sound handle type and its records,
// the buffers of a handle, the lookup tables and the creation settings.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ZeDodSource/Windows/ZdSoundWin/ZdSoundWin.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"
#include "ZeDodSource/ZdLog/ZdLog.h"
#include "ZeDodSource/ZdSound/SoftSound.h"
#include "ZeDodSource/ZdSound/SoundInternal.h"
#include "ZeDodSource/ZdSound/SoundExtras.h"

namespace ZeDod {

// Also tells TerminateSoundSystem whether the section locks are its own to destroy; a failed
// InitializeSoundSystem destroys them itself.
std::int32_t SoundSystemInitialized = 0;
// Zero means no rate has been chosen, and InitializeSoundSystem then sets 44100.
std::int32_t OutputSampleRate = 0;
std::int32_t VolumeCurveMode = 0;
std::int32_t Create3DSound = 0;
SoundCreateSettingsRecord SoundCreateSettings;
std::int16_t SoundSineTable[65536];
std::int16_t Pcm8To16Table[256];
SectionLock OwnMixLock;
DataChainNode OwnMixPlayingFirst, OwnMixPlayingLast;
SoundWindowHooks SoundWindow;

namespace {

SectionLock Sound3DListLock, Playing3DListLock, PlayingListLock, StreamSoundListLock;
// Each chain runs between a First and a Last node that carry no sound, so walks begin at
// First.Next and stop at Last.
HandleChainNode Sound3DFirst, Sound3DLast, PlayingFirst, PlayingLast, Playing3DFirst, Playing3DLast;
HandleChainNode StreamFirst, StreamLast, DeleteWhenStoppedFirst, DeleteWhenStoppedLast;

int InitSoundHandleRecord(HandleHeader* header) {
  auto* r = reinterpret_cast<SoundRecord*>(header);
  std::memset(r->ChannelVolume, 0, sizeof r->ChannelVolume);
  r->Pan = 0;
  r->Frequency = 0;
  r->Radius3D = 14.0f;
  r->FrequencyFactorOn = 0;
  r->FrequencyFactor = 0.0f;
  r->InDeleteWhenStoppedList = 0;
  // Marks a stream that plays on its own ring; ClaimStreamBuffer refuses a stream with any other
  // value.
  r->StreamBaseHandle = -1;
  return 0;
}

// Stops the sound, takes the record off the lists, and only then frees its buffers and sources, so
// a thread walking a list does not meet a record that is half gone.
int ReleaseSoundHandleRecord(HandleHeader* header) {
  auto* r = reinterpret_cast<SoundRecord*>(header);
  if (r->Kind == 1) {
    StopStreamSoundHandle(r->Header.Handle, 0);
  } else if (r->Kind == 0 && r->BufferCount > 0 && r->Buffers[0].Valid) {
    StopSoundHandle(r->Header.Handle);
  }
  if (r->Is3DSound) {
    ZD_ACQUIRE_SECTION_LOCK(&Sound3DListLock);
    UnlinkHandleChainNode(&r->Sound3DListNode);
    ReleaseSectionLock(&Sound3DListLock);
    ZD_ACQUIRE_SECTION_LOCK(&Playing3DListLock);
    if (r->InPlaying3DList) {
      r->InPlaying3DList = 0;
      UnlinkHandleChainNode(&r->Playing3DListNode);
    }
    ReleaseSectionLock(&Playing3DListLock);
  }
  ZD_ACQUIRE_SECTION_LOCK(&PlayingListLock);
  // The flags tell whether the node is linked at all, and unlinking a node that is not would
  // damage the chain.
  if (r->InPlayingList) {
    r->InPlayingList = 0;
    UnlinkHandleChainNode(&r->PlayingListNode);
  }
  ReleaseSectionLock(&PlayingListLock);
  if (r->InDeleteWhenStoppedList) {
    r->InDeleteWhenStoppedList = 0;
    UnlinkHandleChainNode(&r->DeleteWhenStoppedListNode);
  }
  if (r->Kind == 0) {
    for (int i = 0; i < r->BufferCount && i < 10; ++i) {
      if (r->Buffers[i].Valid) ReleasePlatformSoundBuffer(&r->Buffers[i]);
    }
    if (r->PcmDataRefCount) {
      // Duplicated handles share the samples and this counter. With two users the first release
      // leaves 1 and keeps both; the second reaches 0 and frees them.
      if (--*r->PcmDataRefCount == 0) {
        if (r->PcmData) TaggedFree(r->PcmData);
        TaggedFree(r->PcmDataRefCount);
      }
    }
    r->PcmData = nullptr;
    r->PcmDataRefCount = nullptr;
  } else if (r->Kind == 1) {
    // Must come before the sources are released, or ForEachStreamSound could still hand this
    // record to a refill that reads from a closed decoder.
    LeaveStreamSoundList(r);
    ReleaseStreamSources(r);
    if (r->Buffers[0].Valid) ReleasePlatformSoundBuffer(&r->Buffers[0]);
  }
  return 0;
}

int DumpSoundHandleRecord(HandleHeader* header) {
  auto* r = reinterpret_cast<SoundRecord*>(header);
  if (r->Kind == 1) {
    WriteLogFormatWide(u"Handle:0x%08x Type:Stream SamplePerSec:%d BitsPerSample:%d Channels:%d", r->Header.Handle,
                       static_cast<int>(r->Format.nSamplesPerSec), r->Format.wBitsPerSample, r->Format.nChannels);
    return 0;
  }
  // A handle without buffers has an empty format: it is dumped with 0 samples.
  int samples = r->Format.nBlockAlign ? r->PcmDataSize / r->Format.nBlockAlign : 0;
  WriteLogFormatWide(u"Handle:0x%08x Type:Normal SamplePerSec:%d BitsPerSample:%d Channels:%d Samples:%d",
                     r->Header.Handle, static_cast<int>(r->Format.nSamplesPerSec), r->Format.wBitsPerSample,
                     r->Format.nChannels, samples);
  return 0;
}

int IsSoundKeptOnDeleteAll(HandleHeader* header) { return reinterpret_cast<SoundRecord*>(header)->KeepOnDeleteAll; }

void BuildTables() {
  // One full turn is spread over 65536 steps, and 16384 stands for 1.0. Index 16384, a quarter
  // turn, therefore holds about 16384.
  for (int i = 0; i < 65536; ++i) {
    float x = static_cast<float>(i);
    x = x * 3.1415927f;
    x = x + x;
    x = x * (1.0f / 65536.0f);
    float s = static_cast<float>(std::sin(static_cast<double>(x)));
    SoundSineTable[i] = static_cast<std::int16_t>(static_cast<int>(s * 16384.0f));
  }
  // Multiplying by 257 stretches 0 to 255 over the whole 16-bit range: 0 gives -32768 and 255
  // gives 32767.
  for (int i = 0; i < 256; ++i) Pcm8To16Table[i] = static_cast<std::int16_t>(i * 257 - 32768);
}

}  // namespace

// Returns null for an unused type, a negative or an unknown handle. Unless noWait is set, it
// blocks while the handle is still loading and returns null if that load failed. Code that runs as
// part of a load, or that must not block, passes noWait.
SoundRecord* GetSoundRecord(HandleValue handle, int noWait) {
  if (!HandleTypeTable[HANDLETYPE_SOUND].UsedFlag || handle < 0) return nullptr;
  auto* record = reinterpret_cast<SoundRecord*>(LookupHandleRecord(handle));
  if (record == nullptr) return nullptr;
  if (!noWait && IsHandleLoading(handle) > 0) {
    if (WaitHandleLoad(handle) < 0) return nullptr;
    // The wait may have been long enough for the handle to be deleted, so the earlier pointer is
    // not reused.
    record = reinterpret_cast<SoundRecord*>(LookupHandleRecord(handle));
  }
  return record;
}

void LockSoundType() { ZD_ACQUIRE_SECTION_LOCK(&HandleTypeTable[HANDLETYPE_SOUND].Lock); }
void UnlockSoundType() { ReleaseSectionLock(&HandleTypeTable[HANDLETYPE_SOUND].Lock); }

void JoinStreamSoundList(SoundRecord* r) {
  ZD_ACQUIRE_SECTION_LOCK(&StreamSoundListLock);
  LinkHandleChainNode(&StreamFirst, &r->StreamListNode, r->Header.Handle, r);
  ReleaseSectionLock(&StreamSoundListLock);
}

void LeaveStreamSoundList(SoundRecord* r) {
  ZD_ACQUIRE_SECTION_LOCK(&StreamSoundListLock);
  // Two null links mean the node is in no list, so the call does nothing for such a record.
  if (r->StreamListNode.Next || r->StreamListNode.Prev) UnlinkHandleChainNode(&r->StreamListNode);
  ReleaseSectionLock(&StreamSoundListLock);
}

// Calls step for active streams with the list's lock held. The next node is read after step
// returns, so step must not take its record off the list.
void ForEachStreamSound(void (*step)(SoundRecord* record)) {
  ZD_ACQUIRE_SECTION_LOCK(&StreamSoundListLock);
  for (HandleChainNode* n = StreamFirst.Next; n && n != &StreamLast; n = n->Next) {
    auto* r = static_cast<SoundRecord*>(n->Data);
    if (r->StreamActive) step(r);
  }
  ReleaseSectionLock(&StreamSoundListLock);
}

int PruneStoppedSoundsFromPlayingList() {
  if (!IsSoundOutputReady()) return -1;
  ZD_ACQUIRE_SECTION_LOCK(&PlayingListLock);
  for (bool removed = true; removed;) {
    removed = false;
    for (HandleChainNode* n = PlayingFirst.Next; n && n != &PlayingLast; n = n->Next) {
      // Only a clear answer of 0 removes a sound; an error result keeps it listed.
      if (IsSoundHandlePlaying(n->Handle) != 0) continue;
      auto* r = static_cast<SoundRecord*>(n->Data);
      r->InPlayingList = 0;
      UnlinkHandleChainNode(n);
      removed = true;
      // Unlinking changes the node the walk stands on, so the scan starts again from the front
      // until a whole pass removes nothing.
      break;
    }
  }
  ReleaseSectionLock(&PlayingListLock);
  return 0;
}

int PrunePlaying3DSounds() {
  if (!IsSoundOutputReady()) return -1;
  ZD_ACQUIRE_SECTION_LOCK(&Playing3DListLock);
  for (bool removed = true; removed;) {
    removed = false;
    for (HandleChainNode* n = Playing3DFirst.Next; n && n != &Playing3DLast; n = n->Next) {
      auto* r = static_cast<SoundRecord*>(n->Data);
      bool tail = false;
      for (int i = 0; i < r->BufferCount && i < 10 && !tail; ++i) {
        // A 3D sound stays listed while at least one of its buffers still reports 0 here, even if
        // playback itself has ended.
        tail = r->Buffers[i].Valid && CheckPlatformSoundBufferReverbTail(&r->Buffers[i]) == 0;
      }
      if (tail) continue;
      r->InPlaying3DList = 0;
      UnlinkHandleChainNode(n);
      removed = true;
      break;
    }
  }
  ReleaseSectionLock(&Playing3DListLock);
  return 0;
}

int SetSoundDeleteWhenStopped(HandleValue handle) {
  SoundRecord* r = GetSoundRecord(handle, 0);
  if (r == nullptr) return -1;
  // The flag keeps a second call for the same handle from linking its node twice.
  if (!r->InDeleteWhenStoppedList) {
    r->InDeleteWhenStoppedList = 1;
    LinkHandleChainNode(&DeleteWhenStoppedFirst, &r->DeleteWhenStoppedListNode, handle, r);
  }
  return 0;
}

int DeleteStoppedAutoDeleteSounds() {
  if (!IsSoundOutputReady()) return -1;
  // Only the main thread uses the list, so it has no lock. The release takes the handle off
  // the list, so every removal starts the scan again.
  for (bool removed = true; removed;) {
    removed = false;
    for (HandleChainNode* n = DeleteWhenStoppedFirst.Next; n && n != &DeleteWhenStoppedLast; n = n->Next) {
      if (IsSoundHandlePlaying(n->Handle) != 0) continue;
      ReleaseHandle(n->Handle, 0, 0);
      removed = true;
      break;
    }
  }
  return 0;
}

int PauseOrResumeAllSounds(int pause) {
  if (!SoundSystemInitialized || !IsSoundOutputReady()) return -1;
  // The playing list's only writer on another thread, the stream thread's prune, runs under
  // the same type lock.
  LockSoundType();
  // The nodes stay linked during a pause, since IsStreamSoundPlaying reports a paused stream by
  // its state before the pause. That is how the resume finds it again.
  for (HandleChainNode* n = PlayingFirst.Next; n && n != &PlayingLast; n = n->Next) {
    auto* r = static_cast<SoundRecord*>(n->Data);
    for (int i = 0; i < 10; ++i) {
      PlatformSoundBuffer* b = &r->Buffers[i];
      if (IsPlatformSoundBufferUsable(b) != 1) continue;
      if (pause) {
        // A second pause in a row must not look at the buffer again: it is stopped by now, and
        // BufferWasPlaying would lose the 1 the resume depends on.
        if (r->BufferPaused[i]) continue;
        int playing = IsPlatformSoundBufferPlaying(b);
        if (playing == -1) continue;
        r->BufferPaused[i] = 1;
        r->BufferWasPlaying[i] = playing ? 1 : 0;
        if (playing) StopPlatformSoundBuffer(b, 1);
      } else {
        // Only buffers that sounded when the pause came are started again. Both flags are cleared
        // in any case, so later queries ask the buffer itself.
        if (r->BufferPaused[i] && r->BufferWasPlaying[i]) PlayPlatformSoundBuffer(b, b->Loop);
        r->BufferPaused[i] = 0;
        r->BufferWasPlaying[i] = 0;
      }
    }
  }
  if (BeepToneState.BeepOn) {
    PlatformSoundBuffer* beep = &BeepToneState.Buffers[BeepToneState.BeepCurrent].Buffer;
    if (pause) {
      StopPlatformSoundBuffer(beep, 0);
    } else {
      PlayPlatformSoundBuffer(beep, 1);
    }
  }
  UnlockSoundType();
  return 0;
}

// May be called on each play of the same sound: the flags, tested under each list's lock, allow
// only one link per list. The prune functions clear them again.
void JoinPlayingLists(SoundRecord* r) {
  if (r->Is3DSound) {
    ZD_ACQUIRE_SECTION_LOCK(&Playing3DListLock);
    if (!r->InPlaying3DList) {
      r->InPlaying3DList = 1;
      LinkHandleChainNode(&Playing3DFirst, &r->Playing3DListNode, r->Header.Handle, r);
    }
    ReleaseSectionLock(&Playing3DListLock);
  }
  ZD_ACQUIRE_SECTION_LOCK(&PlayingListLock);
  if (!r->InPlayingList) {
    r->InPlayingList = 1;
    LinkHandleChainNode(&PlayingFirst, &r->PlayingListNode, r->Header.Handle, r);
  }
  ReleaseSectionLock(&PlayingListLock);
}

int IsSoundOutputReady() {
  std::uintptr_t object = SoundOutputObject;
  if (object == 0) return 0;
  // The value 1 names an own-mixing output; once such an output is gone (a failed re-open
  // after a device change) nothing is open, and it must never be taken for a DirectSound.
  if (object == 1 && !OwnMixingActive) return 0;
  return 1;
}

// Handle types, locks and chains are made before the output opens, so they exist for whatever the
// output starts. Returns -1 if the system is already running, or if the output or the beep buffers
// fail.
int InitializeSoundSystem() {
  if (SoundSystemInitialized) return -1;
  if (OutputSampleRate == 0) OutputSampleRate = 44100;
  RegisterHandleType(HANDLETYPE_SOUND, sizeof(SoundRecord), 32768, InitSoundHandleRecord, ReleaseSoundHandleRecord,
                     DumpSoundHandleRecord, "Sound");
  RegisterSoftSoundHandleType();
  RegisterHandleType(HANDLETYPE_MUSIC, sizeof(MusicRecord), 256, InitMusicRecord, ReleaseMusicRecord, nullptr, "Music");
  CreateSectionLock(&Sound3DListLock);
  CreateSectionLock(&Playing3DListLock);
  CreateSectionLock(&OwnMixLock);
  CreateSectionLock(&PlayingListLock);
  CreateSectionLock(&StreamSoundListLock);
  ResetHandleChain(&Sound3DFirst, &Sound3DLast);
  ResetHandleChain(&StreamFirst, &StreamLast);
  ResetHandleChain(&DeleteWhenStoppedFirst, &DeleteWhenStoppedLast);
  ResetHandleChain(&PlayingFirst, &PlayingLast);
  ResetHandleChain(&Playing3DFirst, &Playing3DLast);
  ResetDataChain(&OwnMixPlayingFirst, &OwnMixPlayingLast);
  BuildTables();
  OwnMixedFrames = 0;
  std::memset(&OwnMixLimiter, 0, sizeof OwnMixLimiter);
  if (InitializeSoundOutput() < 0) {
    // The locks were made before the output was tried; they go with the failure.
    TerminateSoundSystem();
    DestroySectionLock(&Sound3DListLock);
    DestroySectionLock(&Playing3DListLock);
    DestroySectionLock(&OwnMixLock);
    DestroySectionLock(&PlayingListLock);
    DestroySectionLock(&StreamSoundListLock);
    return -1;
  }
  SoundCreateSettings.CreateType = 0;
  SoundCreateSettings.PitchRateOn = 0;
  SoundCreateSettings.PitchRate = 1.0f;
  SoundCreateSettings.TimeStretchOn = 0;
  SoundCreateSettings.TimeStretchRate = 1.0f;
  SoundCreateSettings.DecoderBytesPerSample = 2;
  ResetSound3DListener();
  // Must precede the calls below: DeleteAllSoundHandles refuses to work without it, and a later
  // failure relies on TerminateSoundSystem seeing it and destroying the locks.
  SoundSystemInitialized = 1;
  DeleteAllSoundHandles();
  DeleteAllSoftSounds();
  DeleteAllSoftSoundPlayers();
  StartSoundStreamThread();
  if (CreateBeepBuffers() < 0) {
    TerminateSoundSystem();
    return -1;
  }
  // Half a second of output frames: 24000 at 48000 a second.
  if (OwnMixingActive) OwnMixLimiter.ReleaseFrames = static_cast<std::int32_t>(OwnMixOutputFormat.Format.nSamplesPerSec >> 1);
  return 0;
}

int TerminateSoundSystem() {
  WriteLogText(u"サウンド関連の終了処理... ");
  // The stream thread goes first, because it walks the stream list and refills from records that
  // the deletions below release.
  StopSoundStreamThread();
  ReleaseBeepBuffers();
  FinishSoundCapture();
  DeleteAllSoundHandles();
  DeleteAllSoftSounds();
  DeleteAllSoftSoundPlayers();
  DeleteAllMusic();
  UnregisterHandleType(HANDLETYPE_SOUND);
  UnregisterHandleType(HANDLETYPE_SOFTSOUND);
  UnregisterHandleType(HANDLETYPE_MUSIC);
  // Read before the flag is cleared at the end. It is 0 when a failed InitializeSoundSystem calls
  // this function and destroys the locks itself.
  bool destroyLocks = SoundSystemInitialized != 0;
  // The output goes before the locks: its render thread takes the mixer's lock.
  TerminateSoundOutput();
  if (destroyLocks) {
    DestroySectionLock(&Sound3DListLock);
    DestroySectionLock(&Playing3DListLock);
    DestroySectionLock(&OwnMixLock);
    DestroySectionLock(&PlayingListLock);
    DestroySectionLock(&StreamSoundListLock);
  }
  FreeOwnMixWorkBuffer();
  SoundSystemInitialized = 0;
  WriteLogText(u"完了\n");
  return 0;
}

// Makes an empty handle; its buffers come later from CreateSoundHandleBuffers. A 3D sound joins
// the 3D list at once, before it has any buffer.
HandleValue CreateSoundHandle(int is3D, int keepOnDeleteAll, int asyncLoad) {
  if (!HandleTypeTable[HANDLETYPE_SOUND].UsedFlag) return -1;
  HandleValue handle = NewHandle(HANDLETYPE_SOUND, asyncLoad, -1);
  if (handle < 0) return -1;
  auto* r = reinterpret_cast<SoundRecord*>(LookupHandleRecord(handle));
  if (r == nullptr) return -1;
  r->Is3DSound = is3D;
  r->KeepOnDeleteAll = keepOnDeleteAll;
  if (is3D) {
    ZD_ACQUIRE_SECTION_LOCK(&Sound3DListLock);
    LinkHandleChainNode(&Sound3DFirst, &r->Sound3DListNode, handle, r);
    ReleaseSectionLock(&Sound3DListLock);
  }
  return handle;
}

// Kind 1 gets a single ring of dataBytes and joins the stream list. Kind 0 gets up to count
// buffers, the first created and the rest duplicated from it. With shareFrom set, the format and
// size come from that handle, which must have buffers, and only kind 0 is accepted. Other kinds
// just record their number.
int CreateSoundHandleBuffers(const WAVEFORMATEX* format, std::uint32_t dataBytes, int kind, int count,
                             HandleValue handle, HandleValue shareFrom, int noWait) {
  if (!IsSoundOutputReady() || !HandleTypeTable[HANDLETYPE_SOUND].UsedFlag) return -1;
  SoundRecord* r = GetSoundRecord(handle, noWait);
  if (r == nullptr) return -1;
  if (count < 1 || count > 10) return -1;
  SoundRecord* source = nullptr;
  if (shareFrom == -1) {
    if (kind == 1) {
      if (CreatePlatformSoundBuffer(&r->Buffers[0], dataBytes, format, nullptr, r->Is3DSound) != 0) {
        WriteLogText(u"ストリーム風サウンドバッファの作成に失敗しました\n");
        return -1;
      }
      r->BufferCount = 1;
      r->Kind = 1;
      JoinStreamSoundList(r);
      return 0;
    }
    if (kind != 0) {
      r->Kind = kind;
      return 0;
    }
  } else {
    source = GetSoundRecord(shareFrom, 0);
    if (source == nullptr || kind != 0 || source->BufferCount < 1) return -1;
    format = &source->Format;
    dataBytes = static_cast<std::uint32_t>(source->PcmDataSize);
    // Fetching the source may have waited for its load, so the target is looked up again in case
    // it has gone.
    r = GetSoundRecord(handle, 1);
    if (r == nullptr) return -1;
  }
  int made = 0;
  for (int i = 0; i < count; ++i) {
    PlatformSoundBuffer* slot = &r->Buffers[i];
    int result;
    if (i == 0 && source == nullptr) {
      result = CreatePlatformSoundBuffer(slot, dataBytes, format, nullptr, r->Is3DSound);
    } else {
      PlatformSoundBuffer* from = source ? &source->Buffers[0] : &r->Buffers[0];
      result = DuplicatePlatformSoundBuffer(slot, from, r->Is3DSound);
      // If the first buffer cannot be duplicated from the source, it is created afresh with the
      // same format and size, and the later ones are still duplicated from the source.
      if (result != 0 && i == 0) {
        result = CreatePlatformSoundBuffer(slot, dataBytes, format, nullptr, r->Is3DSound);
      } else if (result != 0) {
        // A later duplicate that fails is not an error. The handle keeps what it has: if the third
        // of three fails, BufferCount becomes 2 and the result is still 0.
        break;
      }
    }
    if (result != 0) {
      for (int k = 0; k < made; ++k) ReleasePlatformSoundBuffer(&r->Buffers[k]);
      WriteLogText(u"DirectSoundBuffer の作成に失敗しました\n");
      return -1;
    }
    r->BufferDataWritten[i] = 0;
    ++made;
  }
  r->BufferCount = made;
  r->Kind = kind;
  return 0;
}

int DeleteAllSoundHandles() {
  if (!SoundSystemInitialized) return -1;
  DeleteAllHandles(HANDLETYPE_SOUND, IsSoundKeptOnDeleteAll);
  return 0;
}

// Walks the slots in use under the type lock and adds up sample data, the images held by stream
// sources, and the rings. Type 3 sources have no image and count only through the ring.
std::int64_t GetSoundMemoryBytes() {
  HandleTypeInfo& info = HandleTypeTable[HANDLETYPE_SOUND];
  if (!info.UsedFlag || info.Slots == nullptr) return 0;
  std::int64_t bytes = 0;
  LockSoundType();
  for (int i = info.LowestIndex; i <= info.HighestIndex; ++i) {
    const auto* r = reinterpret_cast<const SoundRecord*>(info.Slots[i]);
    if (r == nullptr) continue;
    if (r->PcmData != nullptr) {
      // Duplicates share the samples: each counts its share.
      const std::int64_t shares = r->PcmDataRefCount != nullptr ? std::max(*r->PcmDataRefCount, 1) : 1;
      // Four handles sharing 1000 bytes add 500 each, so together they count the doubled size
      // once.
      bytes += std::int64_t{2} * r->PcmDataSize / shares;
    }
    for (int k = 0; k < r->StreamSourceCount && k < 3; ++k) {
      if (r->StreamSources[k].FileImage != nullptr) bytes += r->StreamSources[k].FileImageSize;
    }
    if (r->Kind == 1) bytes += r->StreamBufferBytes;
  }
  UnlockSoundType();
  return bytes;
}

int DeleteSoundHandle(HandleValue handle) {
  // The lookup waits for a load still running on the handle, so the release does not pull the
  // record from under it.
  if (GetSoundRecord(handle, 0) == nullptr) return -1;
  return ReleaseHandle(handle, 0, 0);
}

int SetSoundCreateType(int type) {
  // The unsigned cast turns negative values into large ones, so one comparison rejects both ends
  // of the range.
  if (static_cast<unsigned>(type) > 3) return -1;
  // Type 1 is stored as 0, so code that reads the setting meets only 0, 2 or 3 from here.
  SoundCreateSettings.CreateType = type == 1 ? 0 : type;
  return 0;
}

int SetSoundLoopPointsIgnored(int flag) {
  SoundCreateSettings.IgnoreLoopPoints = flag;
  return 0;
}

int SetSoundVolumeCurve(int flag) {
  VolumeCurveMode = flag;
  return 0;
}

int GetSoundVolumeCurve() { return VolumeCurveMode; }

void SetSoundWindowHooks(const SoundWindowHooks& hooks) { SoundWindow = hooks; }
const SoundWindowHooks& GetSoundWindowHooks() { return SoundWindow; }

int CheckSoundDeviceChange() { return ReinitializeSoundOutputIfDeviceChanged(); }

}  // namespace ZeDod
