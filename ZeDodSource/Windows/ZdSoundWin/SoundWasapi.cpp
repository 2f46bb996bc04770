// WASAPI output in shared mode on the default render endpoint, in the device's mix format.
// A render thread tops the endpoint's buffer up through the own mixer every half period.
#include <atomic>
#include <cstring>

#include "platform/audio/AudioSink.h"
#include "ZeDodSource/Windows/ZdSoundWin/ZdSoundWin.h"
#include "ZeDodSource/Windows/ZdSystemWin/ZdSystemWin.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/ZdLog/ZdLog.h"
#include "ZeDodSource/ZdSound/SoundInternal.h"

namespace ZeDod {

// Opens the default render endpoint in shared mode and keeps it fed from the own mixer.
// InitializeWasapi copies the device's mix format here, publishes it to the mixer, fills the
// endpoint with silence and starts either a render thread or a pumped sink; both call
// RenderWasapiOnce. A change of default device only raises a flag, and
// ReinitializeSoundOutputIfDeviceChanged later closes and reopens everything on its caller's
// thread. The render side uses the interfaces without a lock, so the thread must have ended before
// they are released.
WAVEFORMATEXTENSIBLE DeviceWaveFormat;

namespace {

class NotificationClient : public D_IMMNotificationClient {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override { return ++count_; }
  ULONG Release() override {
    ULONG left = --count_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT OnDeviceStateChanged(LPCWSTR, DWORD) override { return S_OK; }
  HRESULT OnDeviceAdded(LPCWSTR) override { return S_OK; }
  HRESULT OnDeviceRemoved(LPCWSTR) override { return S_OK; }
  HRESULT OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR) override;
  HRESULT OnPropertyValueChanged(LPCWSTR, const void*) override { return S_OK; }

 private:
  // Starts at 1 for the reference held in Wasapi.Client; the object deletes itself when the last
  // reference goes.
  std::atomic<ULONG> count_{1};
};

struct WasapiStateRecord {
  D_IMMDeviceEnumerator* Enumerator;
  NotificationClient* Client;
  D_IMMDevice* Endpoint;
  D_IAudioClient* AudioClient;
  D_IAudioClock* Clock;
  D_IAudioRenderClient* RenderClient;
  ThreadRecord RenderThread;
  bool ThreadOpen;
  std::atomic<int> RunFlag;
  // The three times are in units of 100 ns, so 100000 is 10 ms.
  LONGLONG BufferDuration;
  LONGLONG DefaultPeriod;
  LONGLONG MinimumPeriod;
  UINT BufferFrames;
  // Set from the system's notification call and read elsewhere, hence atomic.
  std::atomic<int> DeviceChanged;
} Wasapi;

HRESULT NotificationClient::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_INVALIDARG;
  if (SameGuid(iid, IID_IUnknown) || SameGuid(iid, IID_IMMNotificationClient)) {
    AddRef();
    *object = this;
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT NotificationClient::OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR) {
  // Windows reports a change once per role. Only the flow and role the endpoint was opened with
  // count, so the others do not cause a reopening.
  if (flow == eRender && role == eConsole) Wasapi.DeviceChanged = 1;
  return S_OK;
}

template <class T>
void ReleaseObject(T*& object) {
  if (object) object->Release();
  object = nullptr;
}

// The services go before the client they came from. The callback is unregistered while both the
// enumerator and the client object still exist, so no notification reaches a deleted object.
void ReleaseAll() {
  ReleaseObject(Wasapi.RenderClient);
  ReleaseObject(Wasapi.Clock);
  ReleaseObject(Wasapi.AudioClient);
  ReleaseObject(Wasapi.Endpoint);
  if (Wasapi.Enumerator && Wasapi.Client) Wasapi.Enumerator->UnregisterEndpointNotificationCallback(Wasapi.Client);
  ReleaseObject(Wasapi.Enumerator);
  ReleaseObject(Wasapi.Client);
}

// The shared way out for a failed start: frees what was made, takes back the log indent and turns
// DirectSound on, so InitializeSoundOutput tries that next. Pass mix once GetMixFormat has
// allocated it, otherwise null.
int DirectSoundEnd(const char16_t* line, WAVEFORMATEX* mix) {
  ReleaseAll();
  if (mix) AudioCoTaskMemFree(mix);
  DecrementLogIndent();
  if (line) WriteLogText(line);
  SoundOutputSettings.UseDirectSound = 1;
  OwnMixingActive = 0;
  return -1;
}

}  // namespace

void PublishOwnMixFormat() {
  OwnMixOutputFormat.Format = DeviceWaveFormat.Format;
  // The valid bits and the subformat exist only when the extension is at least 22 bytes long. For
  // a plain format the container size counts as the valid size and the tag alone tells float from
  // integer.
  bool extensible = DeviceWaveFormat.Format.wFormatTag == WAVE_FORMAT_EXTENSIBLE && DeviceWaveFormat.Format.cbSize >= 22;
  OwnMixOutputFormat.ValidBitsPerSample =
      extensible ? DeviceWaveFormat.wValidBitsPerSample : DeviceWaveFormat.Format.wBitsPerSample;
  OwnMixOutputFormat.IsFloat = extensible ? SameGuid(DeviceWaveFormat.SubFormat, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT)
                                          : DeviceWaveFormat.Format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
  OwnMixOutputFormat.BigEndian = 0;
  WriteLogFormat(u"チャンネル数  　   : %d ch", DeviceWaveFormat.Format.nChannels);
  WriteLogFormat(u"量子化ビット深度   : %d bit", DeviceWaveFormat.Format.wBitsPerSample);
  WriteLogFormat(u"有効ビット深度　   : %d bit", OwnMixOutputFormat.ValidBitsPerSample);
  WriteLogFormat(u"サンプリングレート : %d Hz", static_cast<int>(DeviceWaveFormat.Format.nSamplesPerSec));
  WriteLogFormat(OwnMixOutputFormat.IsFloat ? u"データ形式         : 浮動小数点型" : u"データ形式         : 整数型");
}

namespace {

void RenderThreadProcedure(ThreadRecord*, void*) {
  // Dividing 100 ns units by 10000 gives milliseconds, and by 20000 half of that: a 10 ms buffer
  // is 100000 units and gives a 5 ms sleep. Durations under 2 ms would give 0 and are raised to 1.
  int sleep = static_cast<int>(Wasapi.BufferDuration / 20000);
  if (sleep <= 0) sleep = 1;
  while (Wasapi.RunFlag) {
    SleepMilliseconds(sleep);
    RenderWasapiOnce();
  }
}

}  // namespace

// One round of refilling. It returns -1 only when the interfaces are missing; a full buffer or a
// refused GetBuffer gives 0 and is left to the next round.
int RenderWasapiOnce() {
  if (Wasapi.AudioClient == nullptr || Wasapi.RenderClient == nullptr) return -1;
  UINT padding = 0;
  Wasapi.AudioClient->GetCurrentPadding(&padding);
  if (padding >= Wasapi.BufferFrames) return 0;
  // Padding is what the device has yet to play: with 1056 frames in the buffer and 480 pending,
  // 576 are mixed now.
  UINT n = Wasapi.BufferFrames - padding;
  BYTE* data = nullptr;
  if (Wasapi.RenderClient->GetBuffer(n, &data) != S_OK || data == nullptr) return 0;
  // The second pointer lies one sample after the first, at the second channel of the interleaved
  // frame; both advance by nBlockAlign. With 32-bit samples the distance is 4 bytes.
  MixOwnSoundBuffers(data, data + DeviceWaveFormat.Format.wBitsPerSample / 8, DeviceWaveFormat.Format.nBlockAlign,
                     static_cast<int>(n));
  // The count must not exceed what GetBuffer was asked for, and the buffer must be given back
  // before the next GetBuffer.
  Wasapi.RenderClient->ReleaseBuffer(n, 0);
  return 0;
}

// Each step needs the interface made by the one before it. On failure everything made so far is
// released, UseDirectSound becomes 1 and the result is -1.
int InitializeWasapi() {
  OwnMixingActive = 1;
  WriteLogText(u"WASAPI の初期化を行います\n");
  IncrementLogIndent();
  void* object = nullptr;
  if (AudioCoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_IMMDeviceEnumerator, &object) != S_OK) {
    return DirectSoundEnd(u"IMMDeviceEnumerator の取得に失敗しました\n", nullptr);
  }
  Wasapi.Enumerator = static_cast<D_IMMDeviceEnumerator*>(object);
  Wasapi.Client = new NotificationClient();
  Wasapi.Enumerator->RegisterEndpointNotificationCallback(Wasapi.Client);
  if (Wasapi.Enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &Wasapi.Endpoint) != S_OK) {
    return DirectSoundEnd(u"IMMDevice の取得に失敗しました\n", nullptr);
  }
  LPCWSTR name = nullptr;
  if (Wasapi.Endpoint->GetFriendlyName(&name) == S_OK && name) WriteLogFormat(u"デバイス名 : %s", name);
  object = nullptr;
  if (Wasapi.Endpoint->Activate(IID_IAudioClient, CLSCTX_ALL, nullptr, &object) != S_OK) {
    return DirectSoundEnd(u"オーディオクライアントの取得に失敗しました\n", nullptr);
  }
  Wasapi.AudioClient = static_cast<D_IAudioClient*>(object);
  Wasapi.AudioClient->GetDevicePeriod(&Wasapi.DefaultPeriod, &Wasapi.MinimumPeriod);
  WriteLogFormat(u"デフォルト遅延時間 : %.3f ms", static_cast<double>(static_cast<float>(Wasapi.DefaultPeriod) / 10000));
  WriteLogFormat(u"最小遅延時間       : %.3f ms", static_cast<double>(static_cast<float>(Wasapi.MinimumPeriod) / 10000));
  Wasapi.BufferDuration = Wasapi.DefaultPeriod;
  WriteLogFormat(u"遅延時間           : %.3f ms", static_cast<double>(Wasapi.BufferDuration) / 10000);
  WAVEFORMATEX* mix = nullptr;
  if (Wasapi.AudioClient->GetMixFormat(&mix) != S_OK || mix == nullptr) {
    return DirectSoundEnd(u"WASAPI の共有モードのサウンドフォーマットの取得に失敗しました\n", nullptr);
  }
  std::memset(&DeviceWaveFormat, 0, sizeof DeviceWaveFormat);
  // Copies the base structure and at most 22 extension bytes, so a longer format cannot overrun
  // DeviceWaveFormat. With cbSize 0 only the base is copied and the rest stays zero from the
  // memset.
  std::size_t copy = sizeof(WAVEFORMATEX) + (mix->cbSize < 22 ? mix->cbSize : 22);
  std::memcpy(&DeviceWaveFormat, mix, copy);
  PublishOwnMixFormat();
  HRESULT hr = Wasapi.AudioClient->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, Wasapi.BufferDuration, 0,
                                              &DeviceWaveFormat.Format, nullptr);
  // Does the work of DirectSoundEnd by hand because its log line carries the error code.
  if (hr != S_OK) {
    ReleaseAll();
    AudioCoTaskMemFree(mix);
    DecrementLogIndent();
    WriteLogFormat(u"オーディオクライアントの初期化に失敗しました　エラーコード：%08x", static_cast<unsigned>(hr));
    SoundOutputSettings.UseDirectSound = 1;
    OwnMixingActive = 0;
    return -1;
  }
  object = nullptr;
  if (Wasapi.AudioClient->GetService(IID_IAudioClock, &object) != S_OK) {
    return DirectSoundEnd(u"オーディオクロックの取得に失敗しました\n", mix);
  }
  Wasapi.Clock = static_cast<D_IAudioClock*>(object);
  object = nullptr;
  if (Wasapi.AudioClient->GetService(IID_IAudioRenderClient, &object) != S_OK) {
    return DirectSoundEnd(u"オーディオレンダラーの取得に失敗しました\n", mix);
  }
  Wasapi.RenderClient = static_cast<D_IAudioRenderClient*>(object);
  // The device may grant more frames than the duration asked for, so the real size is read back.
  Wasapi.AudioClient->GetBufferSize(&Wasapi.BufferFrames);
  BYTE* data = nullptr;
  // Silence fills the whole buffer before Start, so the device has something defined to play until
  // the first render round.
  if (Wasapi.RenderClient->GetBuffer(Wasapi.BufferFrames, &data) == S_OK && data) {
    std::memset(data, 0, static_cast<std::size_t>(Wasapi.BufferFrames) * DeviceWaveFormat.Format.nBlockAlign);
    Wasapi.RenderClient->ReleaseBuffer(Wasapi.BufferFrames, 0);
  }
  // The work buffers are sized for a full endpoint buffer, the most that RenderWasapiOnce ever
  // mixes in one round.
  if (InitializeOwnMixing(OwnMixOutputFormat.IsFloat, static_cast<int>(Wasapi.BufferFrames)) < 0) {
    return DirectSoundEnd(u"自前ミキシング作業用バッファの確保に失敗しました\n", mix);
  }
  // Must be set before the thread runs, or its loop would end at once.
  Wasapi.RunFlag = 1;
  if (ManualAudioSink* manual = CurrentManualAudioSink()) {
    // A pumped sink: the test drives each round, so no thread runs.
    manual->SetRenderer([] { RenderWasapiOnce(); });
  } else {
    if (CreateLibraryThread(&Wasapi.RenderThread, RenderThreadProcedure, nullptr) != 0) {
      return DirectSoundEnd(u"オーディオ再生用スレッドの作成に失敗しました\n", mix);
    }
    Wasapi.ThreadOpen = true;
    // The device's thread runs time-critical (the real-time class where the system allows it).
    EnsureWinApiTable();
    if (WinApiTable.SetThreadPriorityFunc != nullptr) {
      WinApiTable.SetThreadPriorityFunc(Wasapi.RenderThread.ThreadHandle, THREAD_PRIORITY_TIME_CRITICAL);
    }
    ResumeLibraryThread(&Wasapi.RenderThread);
  }
  // Freed only here because the failure exits above still hand mix to DirectSoundEnd.
  AudioCoTaskMemFree(mix);
  Wasapi.AudioClient->Start();
  // The mode line ends its line like the format lines above it.
  WriteLogFormat(u"動作モード         : 共有モード");
  DecrementLogIndent();
  WriteLogText(u"WASAPI の初期化は正常に終了しました\n");
  return 0;
}

// The flag ends the render loop, and the wait makes sure no round is still using the interfaces
// when ReleaseAll drops them. With nothing open it finds only null pointers.
int TerminateWasapi() {
  if (Wasapi.ThreadOpen) {
    Wasapi.RunFlag = 0;
    WaitForSingleObject(Wasapi.RenderThread.ThreadHandle, INFINITE);
    CloseLibraryThread(&Wasapi.RenderThread);
    Wasapi.ThreadOpen = false;
  }
  Wasapi.RunFlag = 0;
  if (ManualAudioSink* manual = CurrentManualAudioSink()) manual->SetRenderer(nullptr);
  ReleaseAll();
  return 0;
}

int ReinitializeSoundOutputIfDeviceChanged() {
  if (!Wasapi.DeviceChanged) return 0;
  // Cleared before the reopening, so a change that arrives meanwhile is kept for the next call.
  Wasapi.DeviceChanged = 0;
  TerminateWasapi();
  // After a failed re-open nothing is open: IsSoundOutputReady then answers 0 until a
  // later change succeeds, so the value 1 is never taken for a DirectSound object.
  if (InitializeWasapi() == 0) {
    // An earlier failed reopening may have turned DirectSound on; WASAPI is running again, so the
    // switch goes back.
    SoundOutputSettings.UseDirectSound = 0;
    return 0;
  }
  // Keep listening for the default device, so that a later change can open it again.
  void* object = nullptr;
  if (AudioCoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_IMMDeviceEnumerator, &object) == S_OK) {
    // The failed start released its enumerator and client, so new ones are made and registered;
    // TerminateWasapi releases them later.
    Wasapi.Enumerator = static_cast<D_IMMDeviceEnumerator*>(object);
    Wasapi.Client = new NotificationClient();
    Wasapi.Enumerator->RegisterEndpointNotificationCallback(Wasapi.Client);
  }
  return 0;
}

// Position divided by frequency gives seconds: 96000 at a frequency of 48000 is 2 seconds. Either
// pointer may be null; without an open clock the result is -1 and neither is written.
int GetAudioClockPosition(std::uint64_t* position, std::uint64_t* frequency) {
  if (Wasapi.Clock == nullptr) return -1;
  ULONGLONG f = 0, p = 0;
  Wasapi.Clock->GetFrequency(&f);
  Wasapi.Clock->GetPosition(&p, nullptr);
  if (frequency) *frequency = f;
  if (position) *position = p;
  return 0;
}

}  // namespace ZeDod
