// Music handles: records of MIDI music played through MCI (MidiMode 0) or DirectMusic
// (MidiMode 1 or 2), and the library's one current music, which may also be a Sound handle.
// The library has no operation that makes music; these are the stop, query, refresh, release
// and MCI notification that act on whatever was started.
#include <cstring>

#include "ZeDodSource/Windows/ZdSoundWin/ZdSoundWin.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"
#include "ZeDodSource/ZdSound/SoundExtras.h"

namespace ZeDod {

CurrentMusicRecord CurrentMusic;
MciMusicStateRecord MciMusicState;
MidiTempFileRecord MidiTempFile;

namespace {

HandleTypeInfo& MusicType() { return HandleTypeTable[HANDLETYPE_MUSIC]; }

bool DirectMusicMode() { return SoundOutputSettings.MidiMode == 1 || SoundOutputSettings.MidiMode == 2; }

// The record of a live Music handle after its pending load; null for anything else.
MusicRecord* GetMusicRecord(HandleValue handle) {
  if (!MusicType().UsedFlag || handle < 0 || HandleValueType(handle) != HANDLETYPE_MUSIC) return nullptr;
  auto* record = reinterpret_cast<MusicRecord*>(LookupHandleRecord(handle));
  if (record == nullptr) return nullptr;
  if (IsHandleLoading(handle) > 0) {
    if (WaitHandleLoad(handle) < 0) return nullptr;
    record = reinterpret_cast<MusicRecord*>(LookupHandleRecord(handle));
  }
  return record;
}

void ReleaseCurrentMusicHandle() {
  ReleaseHandle(CurrentMusic.Handle, 0, 0);
  CurrentMusic = {};
}

}  // namespace

int InitMusicRecord(HandleHeader* header) {
  reinterpret_cast<MusicRecord*>(header)->MusicVolume = 255;
  return 0;
}

int ReleaseMusicRecord(HandleHeader* header) {
  auto* r = reinterpret_cast<MusicRecord*>(header);
  if (IsMusicPlaying(r->Header.Handle) == 1) StopMusic(r->Header.Handle);
  if (ReleaseMusicSegment(r) < 0) return -1;
  if (r->MusicData) {
    // The MIDI image is wiped before it goes back to the heap.
    std::memset(r->MusicData, 0, static_cast<std::size_t>(r->MusicDataSize));
    TaggedFree(r->MusicData);
    r->MusicData = nullptr;
  }
  return 0;
}

int ReleaseMusicSegment(MusicRecord* r) {
  if (r->MusicSegment) {
    if (DirectMusicOutput.Performance) r->MusicSegment->Unload(DirectMusicOutput.Performance);
    if (DirectMusicOutput.Loader) DirectMusicOutput.Loader->ReleaseObjectByUnknown(r->MusicSegment);
    r->MusicSegment->Release();
    r->MusicSegment = nullptr;
  }
  return 0;
}

int StopMusic(HandleValue handle) {
  if (!IsSoundOutputReady()) return -1;
  MusicRecord* r = GetMusicRecord(handle);
  if (r == nullptr) return -1;
  if (CurrentMusic.Handle != 0 && CurrentMusic.Kind == 1) {
    StopSoundHandle(CurrentMusic.Handle);
    ReleaseCurrentMusicHandle();
    return 0;
  }
  MciMusicState.Loop = 0;
  if (StopMusicPlatform(r) < 0) return -1;
  r->MusicPlaying = 0;
  r->MusicStartSeen = 0;
  return 0;
}

int StopMusicPlatform(MusicRecord* r) {
  EnsureWinApiTable();
  if (SoundOutputSettings.MidiMode == 0) {
    // With the loop flag now clear the notification closes a playing device; the pumps let
    // the notifications the close caused arrive before the stop returns.
    OnMciNotify();
    for (int i = 0; i < 5; ++i) {
      SoundWindow.ProcessWindowMessages();
    }
  } else if (DirectMusicMode()) {
    if (DirectMusicOutput.Performance) DirectMusicOutput.Performance->StopEx(r->MusicSegment, 0, 0);
  }
  if (MidiTempFile.Exists == 1) {
    WinApi_DeleteFile(MidiTempFile.Path);
    MidiTempFile.Exists = 0;
  }
  return 0;
}

int IsMusicPlaying(HandleValue handle) {
  if (!IsSoundOutputReady()) return -1;
  MusicRecord* r = GetMusicRecord(handle);
  if (r == nullptr) return -1;
  if (CurrentMusic.Handle != 0 && CurrentMusic.Kind == 1) return IsSoundHandlePlaying(CurrentMusic.Handle);
  return IsMusicPlayingPlatform(r);
}

int IsMusicPlayingPlatform(MusicRecord* r) {
  if (SoundOutputSettings.MidiMode == 0) return MciMusicState.Playing;
  if (DirectMusicMode()) return r->MusicPlaying;
  return -1;
}

int DeleteAllMusic() { return DeleteAllHandles(HANDLETYPE_MUSIC, nullptr); }

int UpdateMusicPlayState() {
  if (!IsSoundOutputReady() || !MusicType().UsedFlag) return -1;
  // The highest index is read again after each refresh: a refresh may change the table.
  for (int i = MusicType().LowestIndex; i <= MusicType().HighestIndex; ++i) {
    auto* r = reinterpret_cast<MusicRecord*>(MusicType().Slots ? MusicType().Slots[i] : nullptr);
    if (r == nullptr || !r->MusicPlaying) continue;
    if (RefreshMusicPlayState(r) < 0) return -1;
  }
  return 0;
}

int RefreshMusicPlayState(MusicRecord* r) {
  if (!DirectMusicMode() || DirectMusicOutput.Performance == nullptr) return 0;
  // Only S_FALSE means stopped: a failed query counts as playing.
  HRESULT result = DirectMusicOutput.Performance->IsPlaying(r->MusicSegment, nullptr);
  int playing = result != S_FALSE ? 1 : 0;
  if (r->MusicStartSeen) {
    r->MusicPlaying = playing;
  } else if (playing) {
    r->MusicStartSeen = 1;
  }
  return 0;
}

int StopCurrentMusic() {
  if (CurrentMusic.Handle == 0) return 0;
  if (CurrentMusic.Kind == 1) {
    StopSoundHandle(CurrentMusic.Handle);
  } else {
    StopMusic(CurrentMusic.Handle);
  }
  // A stop of a Sound handle as current music has already released and cleared it.
  if (CurrentMusic.Handle != 0) ReleaseCurrentMusicHandle();
  return 0;
}

int OnMciNotify() {
  EnsureWinApiTable();
  auto send = WinApiTable.mciSendCommandWFunc;
  if (MciMusicState.Loop == 1) {
    MCI_PLAY_PARMS play{};
    HWND window = SoundWindow.LibraryWindowHandle();
    play.dwCallback = reinterpret_cast<DWORD_PTR>(window);
    play.dwFrom = 0;
    if (send) send(MciMusicState.DeviceId, MCI_PLAY, MCI_NOTIFY | MCI_FROM, reinterpret_cast<DWORD_PTR>(&play));
    MciMusicState.Playing = 1;
  } else if (MciMusicState.Playing == 1) {
    if (send) send(MciMusicState.DeviceId, MCI_CLOSE, 0, 0);
    MciMusicState.Playing = 0;
  }
  return 0;
}

void DeleteMidiTempFile() {
  if (MidiTempFile.Path[0] == 0) return;
  WinApi_DeleteFile(MidiTempFile.Path);
  MidiTempFile.Exists = 0;
}

HandleValue CreateMusicHandleForTest() {
  if (!MusicType().UsedFlag) return -1;
  return NewHandle(HANDLETYPE_MUSIC, 0, -1);
}

}  // namespace ZeDod
