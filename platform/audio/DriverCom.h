// COM-shaped interfaces of our own for the sound outputs this platform does not have: an ASIO
// driver, DirectMusic, and the XAudio2 voices with the X3DAudio records the 3D sound computes
// into. Nothing registers their classes, so AudioCoCreateInstance answers REGDB_E_CLASSNOTREG
// for each, and no X3DAudio calculation is loaded; tests install recording fakes of these
// shapes through SetAudioClassCreator and the XAudio2 output record.
#pragma once

#include <cstdint>

#include "platform/audio/AudioCom.h"

using UINT32 = std::uint32_t;

// ---- ASIO driver

using ASIOBool = LONG;
using ASIOError = LONG;
using ASIOSampleType = LONG;
// Zero is success and failures are negative in this set, the reverse of init, whose nonzero
// ASIOBool means success.
inline constexpr ASIOError ASE_OK = 0;
inline constexpr ASIOError ASE_NotPresent = -1000;
inline constexpr ASIOError ASE_HWMalfunction = -999;

// The caller fills isInput and channelNum; createBuffers fills the two pointers, which are the
// halves of a double buffer.
struct ASIOBufferInfo {
  ASIOBool isInput;
  LONG channelNum;
  void* buffers[2];
};

// An in and out record: channel and isInput pick the channel before getChannelInfo is called, and
// the driver fills in the rest.
struct ASIOChannelInfo {
  LONG channel;
  ASIOBool isInput;
  ASIOBool isActive;
  LONG channelGroup;
  ASIOSampleType type;
  char name[32];
};

// Left incomplete here, so code can pass the pointer on but cannot read its fields or take its
// size.
struct ASIOTime;

// Plain function pointers without a context argument, so a callback has to find its output through
// static state. A driver may keep the table's address, so the table must outlive the buffers,
// until disposeBuffers.
struct ASIOCallbacks {
  // The index, 0 or 1, selects the entry of ASIOBufferInfo::buffers that the host may fill now
  // while the other half plays.
  void (*bufferSwitch)(LONG doubleBufferIndex, ASIOBool directProcess);
  void (*sampleRateDidChange)(double sampleRate);
  LONG (*asioMessage)(LONG selector, LONG value, void* message, double* opt);
  ASIOTime* (*bufferSwitchTimeInfo)(ASIOTime* params, LONG doubleBufferIndex, ASIOBool directProcess);
};

// The call order matters: init first, then the size, channel and rate queries, createBuffers,
// start; on the way down stop comes before disposeBuffers, since the callbacks use those buffers.
struct D_IASIO : D_IUnknown {
  virtual ASIOBool init(void* systemHandle) = 0;
  virtual ASIOError start() = 0;
  virtual ASIOError stop() = 0;
  // A granularity of -1 means powers of two: a minimum of 64 and a maximum of 512 allow 64, 128,
  // 256 and 512.
  virtual ASIOError getBufferSize(LONG* minimum, LONG* maximum, LONG* preferred, LONG* granularity) = 0;
  virtual ASIOError getChannelInfo(ASIOChannelInfo* info) = 0;
  virtual ASIOError setSampleRate(double rate) = 0;
  virtual ASIOError getSampleRate(double* rate) = 0;
  virtual ASIOError createBuffers(ASIOBufferInfo* infos, LONG channels, LONG frames, ASIOCallbacks* callbacks) = 0;
  virtual ASIOError disposeBuffers() = 0;
  virtual ASIOError outputReady() = 0;
};

// ---- DirectMusic

inline constexpr DWORD DMUS_APATH_SHARED_STEREOPLUSREVERB = 1;
inline constexpr DWORD DMUS_APATH_DYNAMIC_STEREO = 8;
inline constexpr DWORD DMUS_AUDIOF_ALL = 0x3F;
// Bits for dwValidData, telling which fields of DMUS_AUDIOPARAMS count: features and sample rate
// together give 0x5.
inline constexpr DWORD DMUS_AUDIOPARAMS_FEATURES = 0x1;
inline constexpr DWORD DMUS_AUDIOPARAMS_SAMPLERATE = 0x4;
inline constexpr DWORD DMUS_PC_INPUTCLASS = 0;
inline constexpr DWORD DMUS_PC_OUTPUTCLASS = 1;
inline constexpr DWORD CLSCTX_INPROC = 0x3;

struct DMUS_AUDIOPARAMS {
  DWORD dwSize;
  BOOL fInitNow;
  DWORD dwValidData;
  DWORD dwFeatures;
  DWORD dwVoices;
  DWORD dwSampleRate;
  CLSID clsidDefaultSynth;
};
// Six 4-byte fields and a 16-byte class id: 24 + 16 = 40.
static_assert(sizeof(DMUS_AUDIOPARAMS) == 40);

struct DMUS_PORTCAPS {
  DWORD dwSize;
  DWORD dwFlags;
  GUID guidPort;
  DWORD dwClass;
  DWORD dwType;
  DWORD dwMemorySize;
  DWORD dwMaxChannelGroups;
  DWORD dwMaxVoices;
  DWORD dwMaxAudioChannels;
  DWORD dwEffectFlags;
  WCHAR wszDescription[128];
};
// 52 bytes of fixed fields and 128 two-byte characters: 52 + 256 = 308. A four-byte WCHAR would
// break this.
static_assert(sizeof(DMUS_PORTCAPS) == 308);

struct D_IDirectMusicSegment8 : D_IUnknown {
  virtual HRESULT Unload(D_IUnknown* performance) = 0;
};

struct D_IDirectMusicLoader8 : D_IUnknown {
  virtual HRESULT ReleaseObjectByUnknown(D_IUnknown* object) = 0;
};

struct D_IDirectMusicPerformance8 : D_IUnknown {
  virtual HRESULT InitAudio(D_IUnknown** directMusic, D_IDirectSound** directSound, HWND window,
                            DWORD defaultPathType, DWORD channelCount, DWORD flags, DMUS_AUDIOPARAMS* params) = 0;
  virtual HRESULT Stop(D_IUnknown* segment, D_IUnknown* segmentState, LONG time, DWORD flags) = 0;
  virtual HRESULT CloseDown() = 0;
  virtual HRESULT StopEx(D_IUnknown* object, LONGLONG stopTime, DWORD flags) = 0;
  // S_OK while the segment plays, S_FALSE when it does not.
  virtual HRESULT IsPlaying(D_IDirectMusicSegment8* segment, D_IUnknown* segmentState) = 0;
};

struct D_IDirectMusic : D_IUnknown {};

struct D_IDirectMusic8 : D_IDirectMusic {
  // Ports are walked by index from 0. The end is reported as S_FALSE, which SUCCEEDED accepts, so
  // a loop must test for S_OK.
  virtual HRESULT EnumPort(DWORD index, DMUS_PORTCAPS* caps) = 0;
};

// ---- XAudio2 voices and X3DAudio

inline constexpr UINT32 X3DAUDIO_CALCULATE_MATRIX = 0x1;
inline constexpr UINT32 X3DAUDIO_CALCULATE_LPF_DIRECT = 0x4;
inline constexpr UINT32 X3DAUDIO_CALCULATE_LPF_REVERB = 0x8;
inline constexpr UINT32 X3DAUDIO_CALCULATE_REVERB = 0x10;
inline constexpr UINT32 X3DAUDIO_CALCULATE_DOPPLER = 0x20;
inline constexpr UINT32 X3DAUDIO_CALCULATE_REDIRECT_TO_LFE = 0x20000;
inline constexpr DWORD SPEAKER_LOW_FREQUENCY = 0x8;

enum XAUDIO2_FILTER_TYPE { LowPassFilter = 0, BandPassFilter = 1, HighPassFilter = 2, NotchFilter = 3 };

// Frequency is not in hertz but 2 * sin(pi * cutoff / rate): 6000 Hz at 48000 Hz gives about
// 0.765.
struct XAUDIO2_FILTER_PARAMETERS {
  XAUDIO2_FILTER_TYPE Type;
  float Frequency;
  float OneOverQ;
};

// Not a D_IUnknown: voices have no reference count, so a pointer to one does not keep it alive.
struct D_IXAudio2Voice {
  // levels holds sourceChannels * destinationChannels floats, indexed by sourceChannels *
  // destination + source. For stereo into six channels that is 12 floats, and source 1 into
  // destination 2 is element 5.
  virtual HRESULT SetOutputMatrix(D_IXAudio2Voice* destination, UINT32 sourceChannels, UINT32 destinationChannels,
                                  const float* levels, UINT32 operationSet) = 0;
  virtual HRESULT SetOutputFilterParameters(D_IXAudio2Voice* destination, const XAUDIO2_FILTER_PARAMETERS* parameters,
                                            UINT32 operationSet) = 0;
  virtual HRESULT DisableEffect(UINT32 effectIndex, UINT32 operationSet) = 0;
  virtual ~D_IXAudio2Voice() = default;
};

struct D_IXAudio2SourceVoice : D_IXAudio2Voice {
  virtual HRESULT SetFrequencyRatio(float ratio, UINT32 operationSet) = 0;
};

struct X3DAUDIO_VECTOR {
  float x, y, z;
};

struct X3DAUDIO_CONE {
  float InnerAngle, OuterAngle, InnerVolume, OuterVolume, InnerLPF, OuterLPF, InnerReverb, OuterReverb;
};

// Distance is normalized and multiplied by the emitter's CurveDistanceScaler: 0.5 with a scaler of
// 50 lies 25 units away.
struct X3DAUDIO_DISTANCE_CURVE_POINT {
  float Distance, DSPSetting;
};

struct X3DAUDIO_DISTANCE_CURVE {
  const X3DAUDIO_DISTANCE_CURVE_POINT* pPoints;
  UINT32 PointCount;
};

// The cone, azimuths and curves are borrowed pointers, so they must stay alive through the
// calculation.
struct X3DAUDIO_EMITTER {
  X3DAUDIO_CONE* pCone;
  X3DAUDIO_VECTOR OrientFront, OrientTop, Position, Velocity;
  float InnerRadius, InnerRadiusAngle;
  UINT32 ChannelCount;
  float ChannelRadius;
  float* pChannelAzimuths;
  const X3DAUDIO_DISTANCE_CURVE* pVolumeCurve;
  const X3DAUDIO_DISTANCE_CURVE* pLFECurve;
  const X3DAUDIO_DISTANCE_CURVE* pLPFDirectCurve;
  const X3DAUDIO_DISTANCE_CURVE* pLPFReverbCurve;
  const X3DAUDIO_DISTANCE_CURVE* pReverbCurve;
  float CurveDistanceScaler, DopplerScaler;
};

// pCone comes last here but first in the emitter, which matters to positional initializers.
struct X3DAUDIO_LISTENER {
  X3DAUDIO_VECTOR OrientFront, OrientTop, Position, Velocity;
  X3DAUDIO_CONE* pCone;
};

// The caller supplies the arrays and channel counts before calculating; the matrix needs
// SrcChannelCount * DstChannelCount floats, in the layout SetOutputMatrix takes.
struct X3DAUDIO_DSP_SETTINGS {
  float* pMatrixCoefficients;
  float* pDelayTimes;
  UINT32 SrcChannelCount, DstChannelCount;
  float LPFDirectCoefficient, LPFReverbCoefficient, ReverbLevel, DopplerFactor;
  float EmitterToListenerAngle, EmitterToListenerDistance, EmitterVelocityComponent, ListenerVelocityComponent;
};

using X3DAUDIO_HANDLE = BYTE[20];
using X3DAudioCalculateFunction = void (*)(const BYTE* instance, const X3DAUDIO_LISTENER* listener,
                                           const X3DAUDIO_EMITTER* emitter, UINT32 flags,
                                           X3DAUDIO_DSP_SETTINGS* settings);

// ---- ids (our own values: nothing on this platform serves these classes)

extern const CLSID CLSID_DirectMusicLoader;
// A creator set through SetAudioClassCreator receives this as iid, beside the loader's class id.
extern const IID IID_IDirectMusicLoader8;
extern const CLSID CLSID_DirectMusicPerformance;
extern const IID IID_IDirectMusicPerformance8;
extern const CLSID CLSID_DirectMusic;
extern const IID IID_IDirectMusic;
extern const IID IID_IDirectMusic8;
