// The DirectMusic output: the loader and performance the Music handles play MIDI with, and
// the DirectSound device the performance opens for the sound buffers. Nothing registers the
// DirectMusic classes on this platform, so the start gives up at once and MidiMode falls
// back to 0 (MCI).
#include "ZeDodSource/Windows/ZdSoundWin/SoundOutputExtras.h"
#include "ZeDodSource/ZdLog/ZdLog.h"
#include "ZeDodSource/ZdSound/ZdSound.h"

namespace ZeDod {

// Brings up DirectMusic in stages and passes the DirectSound device it opens to the rest of the
// output code through SoundOutputObject. The loader and performance stay in this record until
// EndDirectMusicOutput, while the DirectMusic object serves just to log the ports. The result
// steers InitializeSoundOutput: 1 means MidiMode was set to 0 and another output should be chosen,
// -1 means the sound layer was shut down, and 0 means the device is ready.
DirectMusicOutputRecord DirectMusicOutput;

namespace {

// Takes the pointer by reference and nulls it, so a second call on the same field does nothing.
template <class T>
void ReleaseObject(T*& object) {
  if (object) object->Release();
  object = nullptr;
}

// A failure after the objects were made ends the whole sound layer.
int EndSoundLayer(const char16_t* line) {
  WriteLogText(line);
  TerminateSoundSystem();
  return -1;
}

void LogPorts(D_IDirectMusic8* music) {
  // Ports have no count to ask for: the index rises until EnumPort answers something other than
  // S_OK.
  for (DWORD index = 0;; ++index) {
    DMUS_PORTCAPS caps{};
    caps.dwSize = sizeof caps;
    if (music->EnumPort(index, &caps) != S_OK) break;
    // Forces an end on the 128-character description before it is printed as a string.
    caps.wszDescription[127] = 0;
    WriteLogFormat(u"%s  Device%d:%s ", caps.dwClass == DMUS_PC_OUTPUTCLASS ? u"Output port" : u"Input port",
                   static_cast<int>(index), caps.wszDescription);
  }
}

}  // namespace

int StartDirectMusicOutput() {
  SoundOutputSettings.UseXAudio2 = 0;
  WriteLogText(u"DirectSound8 の初期化を行います\n");
  void* object = nullptr;
  if (AudioCoCreateInstance(CLSID_DirectMusicLoader, nullptr, CLSCTX_INPROC, IID_IDirectMusicLoader8, &object) !=
          S_OK ||
      object == nullptr) {
    WriteLogText(u"DirectMusicLoader8 オブジェクトの作成に失敗しました\n");
    WriteLogText(u"前バージョンでの初期化処理に移ります\n");
    SoundOutputSettings.MidiMode = 0;
    return 1;
  }
  DirectMusicOutput.Loader = static_cast<D_IDirectMusicLoader8*>(object);
  object = nullptr;
  if (AudioCoCreateInstance(CLSID_DirectMusicPerformance, nullptr, CLSCTX_INPROC, IID_IDirectMusicPerformance8,
                            &object) != S_OK ||
      object == nullptr) {
    // The loader is dropped before returning 1, so the next output starts with nothing left over
    // from this one.
    ReleaseObject(DirectMusicOutput.Loader);
    WriteLogText(u"DirectMusicPerformance オブジェクトの作成に失敗しました\n");
    SoundOutputSettings.MidiMode = 0;
    return 1;
  }
  DirectMusicOutput.Performance = static_cast<D_IDirectMusicPerformance8*>(object);
  object = nullptr;
  if (AudioCoCreateInstance(CLSID_DirectMusic, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectMusic, &object) != S_OK ||
      object == nullptr) {
    return EndSoundLayer(u"DirectMusic オブジェクトの取得に失敗しました\n");
  }
  auto* music = static_cast<D_IDirectMusic*>(object);
  void* music8Object = nullptr;
  if (music->QueryInterface(IID_IDirectMusic8, &music8Object) != S_OK || music8Object == nullptr) {
    music->Release();
    return EndSoundLayer(u"DirectMusic8 オブジェクトの取得に失敗しました\n");
  }
  auto* music8 = static_cast<D_IDirectMusic8*>(music8Object);
  LogPorts(music8);
  // QueryInterface added a reference of its own, so both interfaces are released.
  music8->Release();
  music->Release();
  SoundOutputObject = 0;
  D_IUnknown* unusedMusic = nullptr;
  D_IDirectSound* sound = nullptr;
  DMUS_AUDIOPARAMS params{};
  params.dwSize = sizeof params;
  params.fInitNow = TRUE;
  // Names the fields of params that InitAudio is to heed; here the features and the sample rate.
  params.dwValidData = DMUS_AUDIOPARAMS_FEATURES | DMUS_AUDIOPARAMS_SAMPLERATE;
  params.dwFeatures = DMUS_AUDIOF_ALL;
  params.dwSampleRate = 44100;
  DWORD path = SoundOutputSettings.MidiMode == 2 ? DMUS_APATH_DYNAMIC_STEREO : DMUS_APATH_SHARED_STEREOPLUSREVERB;
  if (DirectMusicOutput.Performance->InitAudio(&unusedMusic, &sound, nullptr, path, 64, DMUS_AUDIOF_ALL, &params) !=
      S_OK) {
    return EndSoundLayer(u"DirectMusicPerformanceオブジェクトの初期化に失敗しました\n");
  }
  SoundOutputObject = reinterpret_cast<std::uintptr_t>(sound);
  return 0;
}

int EndDirectMusicOutput() {
  if (DirectMusicOutput.Performance) {
    // Playback is stopped and the performance closed down before its last reference goes, as
    // DirectMusic requires CloseDown ahead of the final release.
    DirectMusicOutput.Performance->Stop(nullptr, nullptr, 0, 0);
    DirectMusicOutput.Performance->CloseDown();
  }
  ReleaseObject(DirectMusicOutput.Performance);
  ReleaseObject(DirectMusicOutput.Loader);
  return 0;
}

}  // namespace ZeDod
