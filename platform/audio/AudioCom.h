// COM-shaped audio interfaces of our own (the shapes the library's WASAPI and DirectSound
// outputs call), the class ids they are created by and the creation call. The WASAPI
// classes stand on an AudioSink (AudioSink.h); DirectSound and XAudio2 are not registered
// on this platform, except that DirectSoundCreate8 answers capability queries from the
// sound device. Tests may install a creator of their own for any class id.
#pragma once

#include <functional>

#include "platform/audio/AudioFormat.h"
#include "platform/base/WinTypes.h"
#include "platform/com/ComUnknown.h"

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_ALL = 0x17;
inline constexpr HRESULT AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED = static_cast<HRESULT>(0x88890019u);
inline constexpr HRESULT AUDCLNT_E_UNSUPPORTED_FORMAT = static_cast<HRESULT>(0x88890008u);
inline constexpr HRESULT AUDCLNT_E_DEVICE_INVALIDATED = static_cast<HRESULT>(0x88890004u);
inline constexpr HRESULT E_NOTFOUND = static_cast<HRESULT>(0x80070490u);
inline constexpr HRESULT DSERR_NODRIVER = static_cast<HRESULT>(0x88780078u);
inline constexpr DWORD AUDCLNT_STREAMFLAGS_EVENTCALLBACK = 0x00040000;

enum AUDCLNT_SHAREMODE { AUDCLNT_SHAREMODE_SHARED = 0, AUDCLNT_SHAREMODE_EXCLUSIVE = 1 };
enum EDataFlow { eRender = 0, eCapture = 1, eAll = 2 };
enum ERole { eConsole = 0, eMultimedia = 1, eCommunications = 2 };


struct D_IAudioRenderClient : D_IUnknown {
  virtual HRESULT GetBuffer(UINT frames, BYTE** data) = 0;
  virtual HRESULT ReleaseBuffer(UINT frames, DWORD flags) = 0;
};

struct D_IAudioClock : D_IUnknown {
  virtual HRESULT GetFrequency(ULONGLONG* frequency) = 0;
  virtual HRESULT GetPosition(ULONGLONG* position, ULONGLONG* counter) = 0;
};

struct D_IAudioClient : D_IUnknown {
  virtual HRESULT Initialize(AUDCLNT_SHAREMODE mode, DWORD flags, LONGLONG duration, LONGLONG periodicity,
                             const WAVEFORMATEX* format, const GUID* session) = 0;
  virtual HRESULT GetBufferSize(UINT* frames) = 0;
  virtual HRESULT GetCurrentPadding(UINT* frames) = 0;
  virtual HRESULT IsFormatSupported(AUDCLNT_SHAREMODE mode, const WAVEFORMATEX* format, WAVEFORMATEX** closest) = 0;
  // The format is a block of the audio memory; free it with AudioCoTaskMemFree.
  virtual HRESULT GetMixFormat(WAVEFORMATEX** format) = 0;
  virtual HRESULT GetDevicePeriod(LONGLONG* defaultPeriod, LONGLONG* minimumPeriod) = 0;
  virtual HRESULT Start() = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT SetEventHandle(HANDLE event) = 0;
  virtual HRESULT GetService(REFIID iid, void** object) = 0;
};

struct D_IMMNotificationClient : D_IUnknown {
  virtual HRESULT OnDeviceStateChanged(LPCWSTR id, DWORD state) = 0;
  virtual HRESULT OnDeviceAdded(LPCWSTR id) = 0;
  virtual HRESULT OnDeviceRemoved(LPCWSTR id) = 0;
  virtual HRESULT OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR id) = 0;
  virtual HRESULT OnPropertyValueChanged(LPCWSTR id, const void* key) = 0;
};

struct D_IMMDevice : D_IUnknown {
  virtual HRESULT Activate(REFIID iid, DWORD context, void* parameters, void** object) = 0;
  // The device's friendly name (UTF-16, valid while the device lives); E_NOTIMPL when none.
  virtual HRESULT GetFriendlyName(LPCWSTR* name) = 0;
};

struct D_IMMDeviceEnumerator : D_IUnknown {
  virtual HRESULT GetDefaultAudioEndpoint(EDataFlow flow, ERole role, D_IMMDevice** device) = 0;
  virtual HRESULT RegisterEndpointNotificationCallback(D_IMMNotificationClient* client) = 0;
  virtual HRESULT UnregisterEndpointNotificationCallback(D_IMMNotificationClient* client) = 0;
};

// ---- DirectSound shapes

inline constexpr DWORD DSSCL_NORMAL = 1;
inline constexpr DWORD DSSCL_PRIORITY = 2;
inline constexpr DWORD DSBCAPS_PRIMARYBUFFER = 0x1;
inline constexpr DWORD DSBCAPS_STATIC = 0x2;
inline constexpr DWORD DSBCAPS_LOCSOFTWARE = 0x8;
inline constexpr DWORD DSBCAPS_CTRLFREQUENCY = 0x20;
inline constexpr DWORD DSBCAPS_CTRLPAN = 0x40;
inline constexpr DWORD DSBCAPS_CTRLVOLUME = 0x80;
inline constexpr DWORD DSBCAPS_GLOBALFOCUS = 0x8000;
inline constexpr DWORD DSBCAPS_GETCURRENTPOSITION2 = 0x10000;
inline constexpr DWORD DSBPLAY_LOOPING = 1;
inline constexpr DWORD DSBSTATUS_PLAYING = 1;
inline constexpr DWORD DSCAPS_PRIMARYMONO = 0x1;
inline constexpr DWORD DSCAPS_PRIMARYSTEREO = 0x2;
inline constexpr DWORD DSCAPS_PRIMARY8BIT = 0x4;
inline constexpr DWORD DSCAPS_PRIMARY16BIT = 0x8;
inline constexpr DWORD DSCAPS_SECONDARYMONO = 0x100;
inline constexpr DWORD DSCAPS_SECONDARYSTEREO = 0x200;
inline constexpr DWORD DSCAPS_SECONDARY8BIT = 0x400;
inline constexpr DWORD DSCAPS_SECONDARY16BIT = 0x800;

struct DSBUFFERDESC {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwBufferBytes;
  DWORD dwReserved;
  WAVEFORMATEX* lpwfxFormat;
  GUID guid3DAlgorithm;
};

struct DSCAPS {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwMinSecondarySampleRate;
  DWORD dwMaxSecondarySampleRate;
  DWORD dwPrimaryBuffers;
  DWORD dwMaxHwMixingAllBuffers;
  DWORD dwMaxHwMixingStaticBuffers;
  DWORD dwMaxHwMixingStreamingBuffers;
  DWORD dwFreeHwMixingAllBuffers;
  DWORD dwFreeHwMixingStaticBuffers;
  DWORD dwFreeHwMixingStreamingBuffers;
  DWORD dwMaxHw3DAllBuffers;
  DWORD dwMaxHw3DStaticBuffers;
  DWORD dwMaxHw3DStreamingBuffers;
  DWORD dwFreeHw3DAllBuffers;
  DWORD dwFreeHw3DStaticBuffers;
  DWORD dwFreeHw3DStreamingBuffers;
  DWORD dwTotalHwMemBytes;
  DWORD dwFreeHwMemBytes;
  DWORD dwMaxContigFreeHwMemBytes;
  DWORD dwUnlockTransferRateHwBuffers;
  DWORD dwPlayCpuOverheadSwBuffers;
  DWORD dwReserved1;
  DWORD dwReserved2;
};
static_assert(sizeof(DSCAPS) == 96);

struct D_IDirectSoundBuffer : D_IUnknown {
  virtual HRESULT GetCurrentPosition(DWORD* play, DWORD* write) = 0;
  virtual HRESULT GetFrequency(DWORD* frequency) = 0;
  virtual HRESULT GetStatus(DWORD* status) = 0;
  virtual HRESULT Lock(DWORD offset, DWORD bytes, void** first, DWORD* firstBytes, void** second,
                       DWORD* secondBytes, DWORD flags) = 0;
  virtual HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) = 0;
  virtual HRESULT SetCurrentPosition(DWORD position) = 0;
  virtual HRESULT SetFormat(const WAVEFORMATEX* format) = 0;
  virtual HRESULT SetVolume(LONG volume) = 0;
  virtual HRESULT SetPan(LONG pan) = 0;
  virtual HRESULT SetFrequency(DWORD frequency) = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT Unlock(void* first, DWORD firstBytes, void* second, DWORD secondBytes) = 0;
};

struct D_IDirectSound : D_IUnknown {
  virtual HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, D_IDirectSoundBuffer** buffer, void* outer) = 0;
  virtual HRESULT GetCaps(DSCAPS* caps) = 0;
  virtual HRESULT SetCooperativeLevel(HWND window, DWORD level) = 0;
  virtual HRESULT Initialize(const GUID* device) = 0;
};

// ---- ids

extern const CLSID CLSID_MMDeviceEnumerator;
extern const IID IID_IMMDeviceEnumerator;
extern const IID IID_IMMNotificationClient;
extern const IID IID_IUnknown;
extern const IID IID_IAudioClient;
extern const IID IID_IAudioRenderClient;
extern const IID IID_IAudioClock;
extern const CLSID CLSID_DirectSound;
extern const IID IID_IDirectSound;
extern const CLSID CLSID_XAudio2;
extern const IID IID_IXAudio2;

// Creates an object of the class: the device enumerator over the AudioSink that the setting
// picks; REGDB_E_CLASSNOTREG for every other class (DirectSound and XAudio2 included), unless
// a test installed a creator, which is asked first (it answers REGDB_E_CLASSNOTREG to pass).
HRESULT AudioCoCreateInstance(REFCLSID classId, void* outer, DWORD context, REFIID iid, void** object);
using AudioClassCreator = std::function<HRESULT(REFCLSID classId, REFIID iid, void** object)>;
void SetAudioClassCreator(AudioClassCreator creator);
void AudioCoTaskMemFree(void* block);
// The hardware probe's object: a DirectSound that answers SetCooperativeLevel and GetCaps
// from the sound device and creates no buffers. DSERR_NODRIVER without a device.
HRESULT DirectSoundCreate8(const GUID* device, D_IDirectSound** object, void* outer);
// Tells every registered notification client that the default render device changed.
void SimulateDefaultDeviceChange();
