// The platform side of 3D buffers: the X3DAudio emitter every DirectSound or XAudio2 3D
// buffer carries, its apply (X3DAudio settings of the voices under XAudio2, the own factors
// otherwise) and the delayed end of an XAudio2 buffer's reverb.
#include <cstring>

#include "ZeDodSource/Windows/ZdSoundWin/ZdSoundWin.h"
#include "ZeDodSource/Windows/ZdSystemWin/ZdSystemWin.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"
#include "ZeDodSource/ZdMath/ZdMath.h"
#include "ZeDodSource/ZdSound/SoundExtras.h"

namespace ZeDod {

// Keeps an X3DAudio emitter in each 3D sound buffer and turns it into what is heard. Setup3D fills
// the emitter from defaults or from another buffer, and the setters copy position, radius and
// velocity into it without any audible effect. Apply3D then either runs the X3DAudio calculation
// and sets the XAudio2 voice, or computes the library's own factors and applies the volume.
// XAudio2Output is shared by all buffers and holds the listener, the output's channels and the
// mastering voice.
XAudio2OutputRecord XAudio2Output;

namespace {

// The emitter's distance curves, scaled by the buffer's radius (the curve distance scaler).
constexpr X3DAUDIO_DISTANCE_CURVE_POINT VolumePoints[] = {{0.0f, 1.0f}, {1.0f, 0.0f}};
// X3DAudio wants the points in rising order from 0.0 to 1.0. With the default radius of 14 the LFE
// share is gone at distance 3.5.
constexpr X3DAUDIO_DISTANCE_CURVE_POINT LfePoints[] = {{0.0f, 1.0f}, {0.25f, 0.0f}, {1.0f, 0.0f}};
// The reverb grows while the direct sound fades: it starts at half, peaks at three quarters of the
// radius (10.5 of 14) and is silent at the full radius.
constexpr X3DAUDIO_DISTANCE_CURVE_POINT ReverbPoints[] = {{0.0f, 0.5f}, {0.75f, 1.0f}, {1.0f, 0.0f}};
constexpr X3DAUDIO_DISTANCE_CURVE VolumeCurve = {VolumePoints, 2};
constexpr X3DAUDIO_DISTANCE_CURVE LfeCurve = {LfePoints, 3};
constexpr X3DAUDIO_DISTANCE_CURVE ReverbCurve = {ReverbPoints, 3};

constexpr float PiOverSix = 0.5235988f;
constexpr int ReverbTailMilliseconds = 3000;

X3DAUDIO_VECTOR ToVector(const float* v) { return {v[0], v[1], v[2]}; }

// XAudio2 takes a filter frequency as 2 * sin(pi * cutoff / sample rate), with 1.0 as its maximum.
// Coefficient 1 gives 2 * sin(pi/6) = 1.0, the filter fully open; 0.5 gives about 0.518.
XAUDIO2_FILTER_PARAMETERS LowPass(float coefficient) {
  float sine = 0.0f, cosine = 0.0f;
  SinCosF(coefficient * PiOverSix, &sine, &cosine);
  return {LowPassFilter, 2.0f * sine, 1.0f};
}

void Apply3DXAudio2(PlatformSoundBuffer* b) {
  if (XAudio2Output.Calculate == nullptr) return;
  UINT32 channels = b->Format.nChannels;
  float matrix[256] = {};
  X3DAUDIO_DSP_SETTINGS settings{};
  settings.pMatrixCoefficients = matrix;
  settings.SrcChannelCount = channels;
  settings.DstChannelCount = XAudio2Output.ChannelCount;
  UINT32 flags = X3DAUDIO_CALCULATE_MATRIX | X3DAUDIO_CALCULATE_LPF_DIRECT | X3DAUDIO_CALCULATE_LPF_REVERB |
                 X3DAUDIO_CALCULATE_REVERB | X3DAUDIO_CALCULATE_DOPPLER;
  // The redirect makes sense just for an output that has a low-frequency speaker.
  if (XAudio2Output.ChannelMask & SPEAKER_LOW_FREQUENCY) flags |= X3DAUDIO_CALCULATE_REDIRECT_TO_LFE;
  XAudio2Output.Calculate(XAudio2Output.X3DInstance, &XAudio2Output.Listener, &b->Emitter, flags, &settings);
  XAUDIO2_FILTER_PARAMETERS direct = LowPass(settings.LPFDirectCoefficient);
  XAUDIO2_FILTER_PARAMETERS reverb = LowPass(settings.LPFReverbCoefficient);
  if (auto* voice = static_cast<D_IXAudio2SourceVoice*>(b->Native)) {
    voice->SetFrequencyRatio(settings.DopplerFactor, 0);
    voice->SetOutputMatrix(XAudio2Output.MasteringVoice, channels, XAudio2Output.ChannelCount, matrix, 0);
  }
  // The send to the reverb submix carries the reverb level on every channel pair.
  UINT32 square = channels * channels < 256 ? channels * channels : 256;
  // Reuses the array of the direct path, so this must stay after the SetOutputMatrix call above,
  // which has taken its values by then. A stereo buffer fills 4 cells.
  for (UINT32 i = 0; i < square; ++i) matrix[i] = settings.ReverbLevel;
  if (auto* voice = static_cast<D_IXAudio2SourceVoice*>(b->Native)) {
    voice->SetOutputMatrix(b->SubmixVoice, channels, channels, matrix, 0);
    // The two sends are filtered apart, so the direct sound and its reverb can be muffled by
    // different amounts.
    voice->SetOutputFilterParameters(XAudio2Output.MasteringVoice, &direct, 0);
    voice->SetOutputFilterParameters(b->SubmixVoice, &reverb, 0);
  }
}

}  // namespace

// Own mixing overrides both settings; the ASIO start, for one, raises OwnMixingActive.
int IsXAudio2Active() {
  return SoundOutputSettings.UseDirectSound && SoundOutputSettings.UseXAudio2 && !OwnMixingActive ? 1 : 0;
}

int SoundBuffer_Backend_Setup3D(PlatformSoundBuffer* b, PlatformSoundBuffer* source, int is3D) {
  if (!is3D) return 0;
  // One azimuth per channel of the format: a fixed array would overrun with more channels.
  UINT32 channels = source ? source->Format.nChannels : b->Format.nChannels;
  // Room for at least one azimuth, so that a format without channels does not ask for zero bytes.
  std::size_t bytes = sizeof(float) * (channels ? channels : 1);
  auto* azimuths = static_cast<float*>(TaggedMalloc(bytes, __FILE__, __LINE__));
  if (azimuths == nullptr) return -1;
  // The source's angles are taken over only if its emitter was set up for the same number of
  // channels; otherwise all angles are 0, straight ahead.
  if (source && source->ChannelAzimuths && source->Emitter.ChannelCount == channels) {
    std::memcpy(azimuths, source->ChannelAzimuths, sizeof(float) * channels);
  } else {
    std::memset(azimuths, 0, bytes);
  }
  b->ChannelAzimuths = azimuths;
  if (source) {
    b->EmitterCone = source->EmitterCone;
    b->Emitter = source->Emitter;
  } else {
    // With both angles 0 a listener is always outside the cone, where the outer values of 1.0
    // apply, so the sound has no direction until a cone is set.
    b->EmitterCone = {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f};
    X3DAUDIO_EMITTER& e = b->Emitter;
    e = {};
    e.OrientFront = {0.0f, 0.0f, 1.0f};
    e.OrientTop = {0.0f, 1.0f, 0.0f};
    e.InnerRadius = 2.0f;
    e.InnerRadiusAngle = 0.7853982f;
    e.ChannelCount = channels;
    e.ChannelRadius = 0.1f;
    e.pVolumeCurve = &VolumeCurve;
    e.pLFECurve = &LfeCurve;
    e.pReverbCurve = &ReverbCurve;
    // Must agree with Radius3D below, which Set3DRadius later copies into this field.
    e.CurveDistanceScaler = 14.0f;
    e.DopplerScaler = 1.0f;
    b->Cone3D[0] = b->EmitterCone.InnerAngle;
    b->Cone3D[1] = b->EmitterCone.OuterAngle;
    b->Cone3D[2] = b->EmitterCone.InnerVolume;
    b->Cone3D[3] = b->EmitterCone.OuterVolume;
    b->Radius3D = 14.0f;
    b->InnerRadius3D = 2.0f;
  }
  // Needed after the struct copy above, which brought along pointers to the source's cone and
  // azimuths; they would dangle once the source is freed.
  b->Emitter.pCone = &b->EmitterCone;
  b->Emitter.pChannelAzimuths = b->ChannelAzimuths;
  return 0;
}

int SoundBuffer_Backend_Set3DPosition(PlatformSoundBuffer* b) {
  b->Emitter.Position = ToVector(b->Position3D);
  return 0;
}

int SoundBuffer_Backend_Set3DRadius(PlatformSoundBuffer* b) {
  b->Emitter.CurveDistanceScaler = b->Radius3D;
  return 0;
}

int SoundBuffer_Backend_Set3DVelocity(PlatformSoundBuffer* b) {
  b->Emitter.Velocity = ToVector(b->Velocity3D);
  return 0;
}

int SoundBuffer_Backend_Apply3D(PlatformSoundBuffer* b) {
  if (IsXAudio2Active()) {
    Apply3DXAudio2(b);
    return 0;
  }
  // The factors have to be computed before the volume is applied.
  ComputeSound3DFactors(b);
  ApplyPlatformSoundBufferVolume(b);
  return 0;
}

// Returns 0 while the buffer still has to be kept for its reverb and -1 when there is nothing to
// wait for. ReverbState goes from 1 (in use) to 2 (fading) to 0 (off).
int SoundBuffer_Backend_CheckReverbTail(PlatformSoundBuffer* b) {
  if (!IsXAudio2Active() || b->SubmixVoice == nullptr || b->ReverbState == 0) return -1;
  if (b->Playing == 1) return 0;
  // The tail is timed from the first call that finds the buffer stopped. If that is at 10000 ms,
  // calls return 0 until 13000 ms, and then the effect is disabled.
  if (b->ReverbState == 1) {
    b->ReverbState = 2;
    b->ReverbStopTime = GetTimeMilliseconds();
    return 0;
  }
  if (ElapsedMilliseconds(GetTimeMilliseconds(), b->ReverbStopTime) < ReverbTailMilliseconds) return 0;
  b->ReverbState = 0;
  b->SubmixVoice->DisableEffect(0, 0);
  return -1;
}

}  // namespace ZeDod
