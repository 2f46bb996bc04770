/*
 * Presents an AudioSink through COM-style interfaces. A caller goes from AudioCoCreateInstance to
 * an Enumerator, then to a Device, whose Activate opens a sink and wraps it in an AudioClient;
 * after Initialize, GetService hands out a RenderClient for writing and a Clock for the position.
 * These three share one SinkHolder, so the sink is closed when the last of them is released.
 * DirectSoundCreate8 is a separate path that opens a device just long enough to learn its rate.
 * The class creator and the notification list are process-wide, each behind its own mutex.
 */
#include "platform/audio/AudioCom.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/audio/AudioSink.h"

// Ids of our own making (random values; only equality matters between our callers).
const CLSID CLSID_MMDeviceEnumerator = {0x7a3f1c20, 0x5b1e, 0x4e0d, {0x9a, 0x11, 0x31, 0x0e, 0x42, 0x6c, 0x10, 0x01}};
const IID IID_IMMDeviceEnumerator = {0x7a3f1c20, 0x5b1e, 0x4e0d, {0x9a, 0x11, 0x31, 0x0e, 0x42, 0x6c, 0x10, 0x02}};
const IID IID_IMMNotificationClient = {0x7a3f1c20, 0x5b1e, 0x4e0d, {0x9a, 0x11, 0x31, 0x0e, 0x42, 0x6c, 0x10, 0x03}};
// Unlike its neighbours, this is the well-known COM id of IUnknown.
const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IAudioClient = {0x7a3f1c20, 0x5b1e, 0x4e0d, {0x9a, 0x11, 0x31, 0x0e, 0x42, 0x6c, 0x10, 0x04}};
const IID IID_IAudioRenderClient = {0x7a3f1c20, 0x5b1e, 0x4e0d, {0x9a, 0x11, 0x31, 0x0e, 0x42, 0x6c, 0x10, 0x05}};
const IID IID_IAudioClock = {0x7a3f1c20, 0x5b1e, 0x4e0d, {0x9a, 0x11, 0x31, 0x0e, 0x42, 0x6c, 0x10, 0x06}};
const CLSID CLSID_DirectSound = {0x7a3f1c20, 0x5b1e, 0x4e0d, {0x9a, 0x11, 0x31, 0x0e, 0x42, 0x6c, 0x10, 0x07}};
const IID IID_IDirectSound = {0x7a3f1c20, 0x5b1e, 0x4e0d, {0x9a, 0x11, 0x31, 0x0e, 0x42, 0x6c, 0x10, 0x08}};
const CLSID CLSID_XAudio2 = {0x7a3f1c20, 0x5b1e, 0x4e0d, {0x9a, 0x11, 0x31, 0x0e, 0x42, 0x6c, 0x10, 0x09}};
const IID IID_IXAudio2 = {0x7a3f1c20, 0x5b1e, 0x4e0d, {0x9a, 0x11, 0x31, 0x0e, 0x42, 0x6c, 0x10, 0x0a}};

namespace {

// Guards creator, which is copied out under the lock and called outside it.
std::mutex creatorMutex;
AudioClassCreator creator;
std::mutex clientsMutex;
// Guarded by clientsMutex. Each entry owns one reference, taken at registration and given back at
// unregistration.
std::vector<D_IMMNotificationClient*> notificationClients;

// Reference counting shared by the objects below.
template <class Interface>
class Counted : public Interface {
 public:
  ULONG AddRef() override { return ++count_; }
  ULONG Release() override {
    // The result is kept in a local because count_ no longer exists after the delete.
    ULONG left = --count_;
    if (left == 0) delete this;
    return left;
  }
  // Refuses every id, IUnknown included; related objects are reached through Activate and
  // GetService instead.
  HRESULT QueryInterface(REFIID, void** object) override {
    if (object) *object = nullptr;
    return E_NOINTERFACE;
  }

 private:
  // Starts at one: a new object already carries its creator's reference, so it is handed to the
  // caller without an AddRef.
  std::atomic<ULONG> count_{1};
};

// Owns an opened sink for the client, render and clock objects together. The destructor body runs
// before the unique_ptr lets go, so the sink is stopped and closed while it still exists. With an
// empty sink it does nothing.
struct SinkHolder {
  std::unique_ptr<AudioSink> sink;
  ~SinkHolder() {
    if (sink) {
      sink->Stop();
      // The global pointer is a plain one and would dangle if it still named this sink after its
      // destruction.
      if (CurrentManualAudioSink() != nullptr) SetCurrentManualAudioSink(nullptr);
      sink->Close();
    }
  }
};

class RenderClient : public Counted<D_IAudioRenderClient> {
 public:
  explicit RenderClient(std::shared_ptr<SinkHolder> holder) : holder_(std::move(holder)) {}
  HRESULT GetBuffer(UINT frames, BYTE** data) override {
    BYTE* p = holder_->sink->GetBuffer(frames);
    if (data) *data = p;
    // A null from the sink means the request for that many frames was refused; the caller's
    // pointer is then null as well.
    return p ? S_OK : E_INVALIDARG;
  }
  HRESULT ReleaseBuffer(UINT frames, DWORD flags) override {
    holder_->sink->ReleaseBuffer(frames, flags);
    return S_OK;
  }

 private:
  std::shared_ptr<SinkHolder> holder_;
};

class Clock : public Counted<D_IAudioClock> {
 public:
  Clock(std::shared_ptr<SinkHolder> holder, DWORD rate) : holder_(std::move(holder)), rate_(rate) {}
  HRESULT GetFrequency(ULONGLONG* frequency) override {
    if (frequency) *frequency = rate_;
    return S_OK;
  }
  // Position divided by GetFrequency gives seconds: 24000 played frames at a rate of 48000 are 0.5
  // s. The counter is always reported as zero, so it can't be used as a time stamp.
  HRESULT GetPosition(ULONGLONG* position, ULONGLONG* counter) override {
    if (position) *position = holder_->sink->PlayedFrames();
    if (counter) *counter = 0;
    return S_OK;
  }

 private:
  std::shared_ptr<SinkHolder> holder_;
  DWORD rate_;
};

class AudioClient : public Counted<D_IAudioClient> {
 public:
  explicit AudioClient(std::shared_ptr<SinkHolder> holder) : holder_(std::move(holder)) {}
  // Works once per client and sets the sink's buffer size. The format has to match the sink's mix
  // format in channels, rate, sample width and block size, since nothing here converts; callers
  // get a fitting one from GetMixFormat.
  HRESULT Initialize(AUDCLNT_SHAREMODE mode, DWORD, LONGLONG duration, LONGLONG, const WAVEFORMATEX* format,
                     const GUID*) override {
    if (initialized_) return E_FAIL;
    if (format == nullptr || duration <= 0) return E_INVALIDARG;
    if (mode != AUDCLNT_SHAREMODE_SHARED) return AUDCLNT_E_UNSUPPORTED_FORMAT;
    WAVEFORMATEXTENSIBLE mix = holder_->sink->MixFormat();
    if (format->nChannels != mix.Format.nChannels || format->nSamplesPerSec != mix.Format.nSamplesPerSec ||
        format->wBitsPerSample != mix.Format.wBitsPerSample || format->nBlockAlign != mix.Format.nBlockAlign) {
      return AUDCLNT_E_UNSUPPORTED_FORMAT;
    }
    // Shared mode keeps at least two device periods in the buffer.
    LONGLONG frames = duration * mix.Format.nSamplesPerSec / 10000000;
    // Durations are in units of 100 ns, so 100000 is a 10 ms period. At 48000 Hz the least is 2 *
    // 100000 * 48000 / 10000000 = 960 frames: a request for 5 ms (240 frames) is raised to 960,
    // one for 100 ms (4800) is kept.
    LONGLONG least = 2LL * 100000 * mix.Format.nSamplesPerSec / 10000000;
    if (frames < least) frames = least;
    if (!holder_->sink->Configure(static_cast<std::uint32_t>(frames))) return E_FAIL;
    // Set only after Configure succeeds, so a failed call can be repeated.
    initialized_ = true;
    return S_OK;
  }
  HRESULT GetBufferSize(UINT* frames) override {
    if (frames) *frames = holder_->sink->BufferFrames();
    return initialized_ ? S_OK : E_FAIL;
  }
  HRESULT GetCurrentPadding(UINT* frames) override {
    // Before Initialize the sink isn't asked, and the caller gets zero along with the failure.
    if (frames) *frames = initialized_ ? holder_->sink->ReadPadding() : 0;
    return initialized_ ? S_OK : E_FAIL;
  }
  // Never proposes an alternative: closest is set to null even when the format is refused.
  HRESULT IsFormatSupported(AUDCLNT_SHAREMODE mode, const WAVEFORMATEX* format, WAVEFORMATEX** closest) override {
    if (closest) *closest = nullptr;
    if (mode != AUDCLNT_SHAREMODE_SHARED || format == nullptr) return AUDCLNT_E_UNSUPPORTED_FORMAT;
    WAVEFORMATEXTENSIBLE mix = holder_->sink->MixFormat();
    return format->nSamplesPerSec == mix.Format.nSamplesPerSec && format->nChannels == mix.Format.nChannels &&
                   format->wBitsPerSample == mix.Format.wBitsPerSample
               ? S_OK
               : AUDCLNT_E_UNSUPPORTED_FORMAT;
  }
  HRESULT GetMixFormat(WAVEFORMATEX** format) override {
    if (format == nullptr) return E_INVALIDARG;
    // Allocated with malloc because AudioCoTaskMemFree releases it with free. The block belongs to
    // the caller and is the full extensible record, though the pointer is typed as its first
    // member.
    auto* block = static_cast<WAVEFORMATEXTENSIBLE*>(std::malloc(sizeof(WAVEFORMATEXTENSIBLE)));
    if (block == nullptr) return E_OUTOFMEMORY;
    *block = holder_->sink->MixFormat();
    *format = &block->Format;
    return S_OK;
  }
  HRESULT GetDevicePeriod(LONGLONG* defaultPeriod, LONGLONG* minimumPeriod) override {
    holder_->sink->DevicePeriod(defaultPeriod, minimumPeriod);
    return S_OK;
  }
  HRESULT Start() override {
    if (!initialized_) return E_FAIL;
    holder_->sink->Start();
    return S_OK;
  }
  HRESULT Stop() override {
    holder_->sink->Stop();
    return S_OK;
  }
  // There is no event-driven mode; a caller has to poll GetCurrentPadding to see how much room
  // there is.
  HRESULT SetEventHandle(HANDLE) override { return E_NOTIMPL; }
  // Each call makes a new object with its own reference. It copies the shared holder, so it keeps
  // the sink open even after the AudioClient has been released.
  HRESULT GetService(REFIID iid, void** object) override {
    if (object == nullptr) return E_INVALIDARG;
    *object = nullptr;
    if (!initialized_) return E_FAIL;
    if (SameGuid(iid, IID_IAudioRenderClient)) {
      *object = static_cast<D_IAudioRenderClient*>(new RenderClient(holder_));
      return S_OK;
    }
    if (SameGuid(iid, IID_IAudioClock)) {
      *object = static_cast<D_IAudioClock*>(new Clock(holder_, holder_->sink->MixFormat().Format.nSamplesPerSec));
      return S_OK;
    }
    return E_NOINTERFACE;
  }

 private:
  std::shared_ptr<SinkHolder> holder_;
  bool initialized_ = false;
};

class Device : public Counted<D_IMMDevice> {
 public:
  // This is where the device is really opened; making the Enumerator and the Device touches no
  // sink. Each successful call opens a sink of its own.
  HRESULT Activate(REFIID iid, DWORD, void*, void** object) override {
    if (object == nullptr) return E_INVALIDARG;
    *object = nullptr;
    if (!SameGuid(iid, IID_IAudioClient)) return E_NOINTERFACE;
    auto holder = std::make_shared<SinkHolder>();
    holder->sink = CreateAudioSink();
    if (!holder->sink || !holder->sink->Open()) {
      // Emptied before the holder dies, so its destructor doesn't stop and close a sink that never
      // opened.
      holder->sink.reset();
      return AUDCLNT_E_DEVICE_INVALIDATED;
    }
    AudioSink* inner = holder->sink.get();
    // A manual sink may sit inside a WAVE copy, so the wrapper is looked through first. The client
    // still plays through the outer sink, which keeps the file being written.
    if (auto* wav = dynamic_cast<WavFileAudioSink*>(inner)) inner = wav->Inner();
    if (auto* manual = dynamic_cast<ManualAudioSink*>(inner)) SetCurrentManualAudioSink(manual);
    *object = static_cast<D_IAudioClient*>(new AudioClient(std::move(holder)));
    return S_OK;
  }
  HRESULT GetFriendlyName(LPCWSTR* name) override {
    // A string literal with static lifetime; the caller must not free it.
    if (name) *name = u"SDL";
    return S_OK;
  }
};

class Enumerator : public Counted<D_IMMDeviceEnumerator> {
 public:
  HRESULT GetDefaultAudioEndpoint(EDataFlow flow, ERole, D_IMMDevice** device) override {
    if (device == nullptr) return E_INVALIDARG;
    *device = nullptr;
    // Only output exists here, so a request for another flow finds no device.
    if (flow != eRender) return E_NOTFOUND;
    *device = new Device();
    return S_OK;
  }
  HRESULT RegisterEndpointNotificationCallback(D_IMMNotificationClient* client) override {
    if (client == nullptr) return E_INVALIDARG;
    std::lock_guard<std::mutex> guard(clientsMutex);
    // The reference keeps the client alive while it is listed. Registering the same client twice
    // makes two entries, and each needs its own unregister call.
    client->AddRef();
    notificationClients.push_back(client);
    return S_OK;
  }
  HRESULT UnregisterEndpointNotificationCallback(D_IMMNotificationClient* client) override {
    std::lock_guard<std::mutex> guard(clientsMutex);
    auto it = std::find(notificationClients.begin(), notificationClients.end(), client);
    if (it == notificationClients.end()) return E_NOTFOUND;
    notificationClients.erase(it);
    client->Release();
    return S_OK;
  }
};

// The probe object of DirectSoundCreate8: capabilities from the SDL device, no buffers.
class ProbeDirectSound : public Counted<D_IDirectSound> {
 public:
  explicit ProbeDirectSound(int rate) : rate_(rate) {}
  HRESULT CreateSoundBuffer(const DSBUFFERDESC*, D_IDirectSoundBuffer** buffer, void*) override {
    if (buffer) *buffer = nullptr;
    return DSERR_NODRIVER;
  }
  HRESULT GetCaps(DSCAPS* caps) override {
    // The size has to match exactly, not just be large enough.
    if (caps == nullptr || caps->dwSize != sizeof(DSCAPS)) return E_INVALIDARG;
    // Skips the four bytes of dwSize, which the caller filled in; the fields not set below then
    // read as zero.
    std::memset(reinterpret_cast<BYTE*>(caps) + 4, 0, sizeof(DSCAPS) - 4);
    caps->dwFlags = DSCAPS_PRIMARYMONO | DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY8BIT | DSCAPS_PRIMARY16BIT |
                    DSCAPS_SECONDARYMONO | DSCAPS_SECONDARYSTEREO | DSCAPS_SECONDARY8BIT | DSCAPS_SECONDARY16BIT;
    caps->dwMinSecondarySampleRate = 100;
    // At least 200000: a 48000 Hz device reports 200000, a 384000 Hz one reports 384000.
    caps->dwMaxSecondarySampleRate = static_cast<DWORD>(rate_ > 200000 ? rate_ : 200000);
    caps->dwPrimaryBuffers = 1;
    // Every buffer is mixed in software by the sound server; a generous count of our choice.
    caps->dwMaxHwMixingAllBuffers = 256;
    caps->dwMaxHwMixingStaticBuffers = 256;
    caps->dwMaxHwMixingStreamingBuffers = 256;
    caps->dwFreeHwMixingAllBuffers = 256;
    caps->dwFreeHwMixingStaticBuffers = 256;
    caps->dwFreeHwMixingStreamingBuffers = 256;
    return S_OK;
  }
  // The level is checked for the range 1 to 3 but not stored, as it changes nothing in a probe.
  HRESULT SetCooperativeLevel(HWND, DWORD level) override { return level >= 1 && level <= 3 ? S_OK : E_INVALIDARG; }
  HRESULT Initialize(const GUID*) override { return S_OK; }

 private:
  int rate_;
};

}  // namespace

// Replaces any earlier creator; an empty one leaves only the built-in enumerator class.
void SetAudioClassCreator(AudioClassCreator c) {
  std::lock_guard<std::mutex> guard(creatorMutex);
  creator = std::move(c);
}

// The creator is asked first and can take over any class, the enumerator included. Only
// REGDB_E_CLASSNOTREG passes the request on to the built-in class; any other result, even a
// failure, is final.
HRESULT AudioCoCreateInstance(REFCLSID classId, void* outer, DWORD, REFIID iid, void** object) {
  if (object == nullptr) return E_INVALIDARG;
  *object = nullptr;
  // Called through a copy so that creatorMutex is free during the call; a creator that itself
  // calls AudioCoCreateInstance would otherwise block on it.
  AudioClassCreator c;
  {
    std::lock_guard<std::mutex> guard(creatorMutex);
    c = creator;
  }
  if (c) {
    HRESULT hr = c(classId, iid, object);
    if (hr != REGDB_E_CLASSNOTREG) return hr;
  }
  // Tested only after the creator has declined, and the creator is never told of an outer object.
  if (outer != nullptr) return E_INVALIDARG;
  if (SameGuid(classId, CLSID_MMDeviceEnumerator)) {
    if (!SameGuid(iid, IID_IMMDeviceEnumerator)) return E_NOINTERFACE;
    *object = static_cast<D_IMMDeviceEnumerator*>(new Enumerator());
    return S_OK;
  }
  return REGDB_E_CLASSNOTREG;
}

void AudioCoTaskMemFree(void* block) {
  // GetMixFormat hands out the address of the format, the start of the block.
  std::free(block);
}

HRESULT DirectSoundCreate8(const GUID*, D_IDirectSound** object, void*) {
  if (object == nullptr) return E_INVALIDARG;
  *object = nullptr;
  std::unique_ptr<AudioSink> sink = CreateAudioSink();
  AudioSink* device = sink.get();
  // Only the device is asked; a WAVE copy around it must not start a file for a probe.
  if (auto* wav = dynamic_cast<WavFileAudioSink*>(device)) device = wav->Inner();
  // Covers a missing sink too, since dynamic_cast of a null pointer gives null.
  if (device == nullptr) return DSERR_NODRIVER;
  int rate = 0;
  if (device->Open()) {
    rate = static_cast<int>(device->MixFormat().Format.nSamplesPerSec);
    // Closed at once: the probe keeps only the rate, so the device is free for the real output.
    device->Close();
  } else {
    // A driver with one device refuses a second open while our output holds it: the probe
    // describes the device that is playing.
    rate = OpenSdlOutputRate();
  }
  // Zero is left when the open failed and no playing output supplied a rate.
  if (rate <= 0) return DSERR_NODRIVER;
  *object = new ProbeDirectSound(rate);
  return S_OK;
}

void SimulateDefaultDeviceChange() {
  // The list is copied so that the callbacks run without clientsMutex; a client that registers or
  // unregisters from its callback would otherwise deadlock on it.
  std::vector<D_IMMNotificationClient*> clients;
  {
    std::lock_guard<std::mutex> guard(clientsMutex);
    clients = notificationClients;
  }
  for (auto* client : clients) client->OnDefaultDeviceChanged(eRender, eConsole, u"default");
}
