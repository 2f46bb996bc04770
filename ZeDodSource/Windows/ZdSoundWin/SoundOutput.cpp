// The choice and opening of the sound output: WASAPI when nothing else is switched on,
// DirectSound when WASAPI cannot run, XAudio2 when its switch is on; DirectMusic, ASIO and
// waveOut first when theirs are (none of the three can start on this platform).
#include <cstdio>
#include <cstring>

#include "ZeDodSource/Windows/ZdSoundWin/ZdSoundWin.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/ZdLog/ZdLog.h"
#include "ZeDodSource/ZdSound/SoundExtras.h"

namespace ZeDod {

// Chooses one sound output, opens it and closes it again. InitializeSoundOutput walks the switches
// in a loop: a backend that cannot start changes a switch and the choice is made anew, until one
// opens or a failure is final. SoundOutputObject tells what is open: 0 is nothing, 1 marks WASAPI
// or waveOut, and a larger value is a DirectSound pointer. CurrentDirectSound gives out that
// pointer only when the switches agree, and TerminateSoundOutput reads the same switches to decide
// what to close.
SoundOutputSettingsRecord SoundOutputSettings;
std::atomic<std::uintptr_t> SoundOutputObject{0};
// While this is nonzero no DirectSound object is given out, so a backend that fails must set it
// back to 0 before DirectSound is tried.
std::atomic<std::int32_t> OwnMixingActive{0};

namespace {

// DirectSound's cooperative level is set on the desktop window, never on no window.
HWND DesktopWindow() {
  EnsureWinApiTable();
  return WinApiTable.GetDesktopWindowFunc ? WinApiTable.GetDesktopWindowFunc() : nullptr;
}

// Both buffers are owned here and released in TerminateSoundOutput before the device. Silent stays
// null when the silent buffer could not be made.
struct DirectSoundOutputRecord {
  D_IDirectSoundBuffer* Primary;
  D_IDirectSoundBuffer* Silent;
} DirectSoundOutput;

D_IDirectSound* OutputDirectSound() {
  std::uintptr_t object = SoundOutputObject;
  // The values 0 and 1 are markers, not addresses, and must never be cast to an interface.
  if (object <= 1 || OwnMixingActive) return nullptr;
  // In MIDI mode the DirectSound object is DirectMusic's, with UseDirectSound left off.
  bool midi = SoundOutputSettings.MidiMode == 1 || SoundOutputSettings.MidiMode == 2;
  if (!midi && (!SoundOutputSettings.UseDirectSound || SoundOutputSettings.UseXAudio2)) return nullptr;
  return reinterpret_cast<D_IDirectSound*>(object);
}

void DropDirectSound(D_IDirectSound* ds) {
  ds->Release();
  SoundOutputObject = 0;
}

// The order is fixed by DirectSound: an object made through COM must be initialised before other
// calls, and the cooperative level must be set before buffers are created.
int StartDirectSound() {
  WriteLogText(u"DirectSound の初期化を行います\n");
  WriteLogText(u"DirectSound インターフェースの取得を行います....  ");
  void* object = nullptr;
  if (AudioCoCreateInstance(CLSID_DirectSound, nullptr, CLSCTX_ALL, IID_IDirectSound, &object) != S_OK ||
      object == nullptr) {
    SoundOutputObject = 0;
    WriteLogText(u"DirectSoundインターフェースの取得に失敗しました\n");
    return -1;
  }
  auto* ds = static_cast<D_IDirectSound*>(object);
  // Published before the remaining steps, so each later failure goes through DropDirectSound,
  // which releases the object and sets this back to 0.
  SoundOutputObject = reinterpret_cast<std::uintptr_t>(ds);
  WriteLogText(u"成功\n");
  WriteLogText(u"引き続きインターフェースの初期化処理...  ");
  HRESULT hr = ds->Initialize(nullptr);
  if (hr != S_OK) {
    WriteLogText(u"初期化に失敗しました\n");
    WriteLogFormatCp932("\x83\x47\x83\x89\x81\x5b\x83\x52\x81\x5b\x83\x68 %x", static_cast<unsigned>(hr));
    DropDirectSound(ds);
    return -1;
  }
  WriteLogText(u"成功\n");
  // The priority level is what permits the SetFormat call on the primary buffer below.
  if (ds->SetCooperativeLevel(DesktopWindow(), DSSCL_PRIORITY) != S_OK) {
    WriteLogText(u"DirectSoundの協調レベルの設定に失敗しました\n");
    DropDirectSound(ds);
    return -1;
  }
  DSBUFFERDESC desc{};
  desc.dwSize = 36;
  // A primary buffer is described without size or format; DirectSound wants both left zero, and
  // the format is set afterwards.
  desc.dwFlags = DSBCAPS_PRIMARYBUFFER | (SoundOutputSettings.DirectSoundSoftwareBuffers ? DSBCAPS_LOCSOFTWARE : 0);
  if (ds->CreateSoundBuffer(&desc, &DirectSoundOutput.Primary, nullptr) != S_OK) {
    WriteLogText(u"DirectSoundのプライマリサウンドバッファの作成に失敗しました\n");
    DirectSoundOutput.Primary = nullptr;
    DropDirectSound(ds);
    return -1;
  }
  DSCAPS caps{};
  caps.dwSize = sizeof caps;
  ds->GetCaps(&caps);
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = (caps.dwFlags & DSCAPS_PRIMARYSTEREO) ? 2 : 1;
  f.wBitsPerSample = (caps.dwFlags & DSCAPS_PRIMARY16BIT) ? 16 : 8;
  // The rate is the device's maximum, capped at 44100. A stereo 16-bit device with a maximum of
  // 192000 gets 44100 Hz, a block of 4 bytes and 176400 bytes per second.
  f.nSamplesPerSec = caps.dwMaxSecondarySampleRate < 44100 ? caps.dwMaxSecondarySampleRate : 44100;
  f.nBlockAlign = static_cast<WORD>(f.nChannels * f.wBitsPerSample / 8);
  f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
  // A refused format is only logged: the start still succeeds and the primary buffer keeps the
  // format it had.
  if (DirectSoundOutput.Primary->SetFormat(&f) != S_OK) {
    WriteLogText(u"DirectSoundのプライマリサウンドバッファのフォーマット設定に失敗しました\n");
  }
  return 0;
}

// Plays a looping buffer of silence, which keeps DirectSound's mixer running between sounds. A
// failure here is logged and does not undo the start.
void DirectSoundPostStep() {
  D_IDirectSound* ds = reinterpret_cast<D_IDirectSound*>(SoundOutputObject.load());
  WAVEFORMATEX f{WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
  DWORD place = SoundOutputSettings.DirectSoundSoftwareBuffers ? DSBCAPS_LOCSOFTWARE : DSBCAPS_STATIC;
  DSBUFFERDESC desc{};
  desc.dwSize = 36;
  desc.dwFlags = DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS |
                 DSBCAPS_GETCURRENTPOSITION2 | place;
  desc.dwBufferBytes = 18000;
  desc.lpwfxFormat = &f;
  D_IDirectSoundBuffer* silent = nullptr;
  if (ds->CreateSoundBuffer(&desc, &silent, nullptr) != S_OK) {
    silent = nullptr;
    desc.dwFlags = DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME | place;
    // The same size as the first try: 2 bytes per frame times 9000 frames is 18000 bytes, about
    // 0.41 seconds at 22050 Hz.
    desc.dwBufferBytes = f.nBlockAlign * 9000u;
    if (ds->CreateSoundBuffer(&desc, &silent, nullptr) != S_OK) {
      silent = nullptr;
      WriteLogText(u"無音バッファの作成に失敗しました");
    }
  }
  if (silent) {
    void* a = nullptr;
    void* b = nullptr;
    DWORD an = 0, bn = 0;
    if (silent->Lock(0, desc.dwBufferBytes, &a, &an, &b, &bn, 0) != S_OK) {
      WriteLogText(u"無音バッファのロックに失敗しました");
      silent->Release();
      silent = nullptr;
    } else {
      // The lock covers the whole buffer from offset 0, so the second part is normally empty and
      // the checks skip it.
      if (a && an) std::memset(a, 0, an);
      if (b && bn) std::memset(b, 0, bn);
      silent->Unlock(a, an, b, bn);
      silent->Play(0, 0, DSBPLAY_LOOPING);
    }
  }
  DirectSoundOutput.Silent = silent;
}

int StartXAudio2() {
  WriteLogText(u"XAudio2 の初期化を行います\n");
  IncrementLogIndent();
  WriteLogText(u"XAudio2 インターフェースの取得を行います....  ");
  void* object = nullptr;
  // No XAudio2 engine is registered on this platform: the start gives up.
  if (AudioCoCreateInstance(CLSID_XAudio2, nullptr, CLSCTX_ALL, IID_IXAudio2, &object) != S_OK) {
    WriteLogText(u"XAudio2インターフェースの取得に失敗しました\n");
  } else if (object) {
    // An engine that does get created is released at once: this start answers -1 either way, and
    // clearing UseXAudio2 lets the caller's next pass go on to DirectSound.
    static_cast<D_IUnknown*>(object)->Release();
  }
  SoundOutputObject = 0;
  SoundOutputSettings.UseXAudio2 = 0;
  DecrementLogIndent();
  return -1;
}

}  // namespace

D_IDirectSound* CurrentDirectSound() { return OutputDirectSound(); }

int InitializeSoundOutput() {
  if (SoundOutputObject != 0) return -1;
  // The loop ends because each pass either returns or changes a switch. With ASIO and waveOut both
  // on and failing, the passes clear UseAsio, then UseWaveOut, and then reach WASAPI.
  for (;;) {
    if (SoundOutputSettings.MidiMode == 1 || SoundOutputSettings.MidiMode == 2) {
      int result = StartDirectMusicOutput();
      if (result == 1) continue;  // MidiMode is 0 now
      return result;
    }
    if (SoundOutputSettings.UseAsio) {
      if (StartAsioOutput() == 0) return 0;
      SoundOutputSettings.UseAsio = 0;
      OwnMixingActive = 0;
      continue;
    }
    if (SoundOutputSettings.UseWaveOut) {
      if (StartWaveOutOutput() == 0) {
        SoundOutputObject = 1;
        return 0;
      }
      SoundOutputSettings.UseWaveOut = 0;
      OwnMixingActive = 0;
      continue;
    }
    if (!SoundOutputSettings.UseDirectSound) {
      if (InitializeWasapi() == 0) {
        SoundOutputObject = 1;
        return 0;
      }
      // InitializeWasapi has set UseDirectSound on its failure; without that this pass would
      // repeat forever.
      continue;
    }
    if (SoundOutputSettings.UseXAudio2) {
      StartXAudio2();
      continue;
    }
    // DirectSound is the last choice, so its failure is the failure of the whole opening.
    if (StartDirectSound() != 0) return -1;
    DirectSoundPostStep();
    return 0;
  }
}

int TerminateSoundOutput() {
  DeleteMidiTempFile();
  if (SoundOutputSettings.MidiMode == 1 || SoundOutputSettings.MidiMode == 2) EndDirectMusicOutput();
  if (SoundOutputSettings.UseWaveOut) {
    EndWaveOutOutput();
  } else if (SoundOutputSettings.UseAsio) {
    EndAsioOutput();
  } else if (!SoundOutputSettings.UseDirectSound || OwnMixingActive) {
    TerminateWasapi();
  } else {
    if (DirectSoundOutput.Primary) {
      DirectSoundOutput.Primary->Stop();
      DirectSoundOutput.Primary->Release();
    }
    if (DirectSoundOutput.Silent) {
      DirectSoundOutput.Silent->Stop();
      DirectSoundOutput.Silent->Release();
    }
    DirectSoundOutput.Primary = nullptr;
    DirectSoundOutput.Silent = nullptr;
    std::uintptr_t object = SoundOutputObject;
    // The object can still be 1 here: a failed WASAPI re-open turns UseDirectSound on and leaves
    // the marker in place, so only larger values are released.
    if (object > 1) reinterpret_cast<D_IDirectSound*>(object)->Release();
    WriteLogText(u"DirectSound の終了処理は正常に終了しました\n");
    // A failed re-open may have left WASAPI objects half made; none are left by then.
    TerminateWasapi();
  }
  SoundOutputObject = 0;
  return 0;
}

// Opens a device of its own and lets it go again, leaving the current output alone.
// DirectSoundCreate8 returns an object already initialised, so no Initialize call is needed.
// Returns -1 on failure, otherwise the device's figure, which may be 0.
int GetDirectSoundHardwareBufferCount() {
  D_IDirectSound* ds = nullptr;
  // Captures ds by reference, so it releases whatever device exists at the moment of failure.
  auto fail = [&](const char* message) {
    if (ds) ds->Release();
    std::fprintf(stderr, "%s\n", message);
    std::fflush(stderr);
    return -1;
  };
  if (DirectSoundCreate8(nullptr, &ds, nullptr) != S_OK || ds == nullptr) {
    ds = nullptr;
    return fail("Failed to initialize DirectSound.");
  }
  if (ds->SetCooperativeLevel(DesktopWindow(), DSSCL_NORMAL) != S_OK) return fail("Failed to set cooperative level.");
  DSCAPS caps{};
  caps.dwSize = sizeof caps;
  if (ds->GetCaps(&caps) != S_OK) return fail("Failed to get device capabilities.");
  ds->Release();
  return static_cast<int>(caps.dwMaxHwMixingAllBuffers);
}

}  // namespace ZeDod
