// The DirectSound realisation of the platform sound buffers (secondary buffers on the
// output's DirectSound object). Used only while DirectSound is the output.
#include "ZeDodSource/Windows/ZdSoundWin/ZdSoundWin.h"
#include "ZeDodSource/ZdSound/SoundExtras.h"

namespace ZeDod {
namespace {

// Carries out the platform buffer operations on one DirectSound secondary buffer, kept untyped in
// b->Native and fetched through this cast. Create fills that field or leaves it null, and Release
// empties it again. Apart from Release and IsUsable, the calls in between answer -1 when the field
// is null. ApplyVolume takes no levels as arguments: it reads volume, pan and channel count from
// the record and pushes them to the native buffer.
D_IDirectSoundBuffer* NativeOf(PlatformSoundBuffer* b) { return static_cast<D_IDirectSoundBuffer*>(b->Native); }

}  // namespace

// With a source, format and size are taken from it and the bytes and format arguments are not
// read; no samples are copied here. Native is cleared first, so each failure leaves the record
// unusable rather than pointing at an old buffer.
int SoundBuffer_Backend_Create(PlatformSoundBuffer* b, std::uint32_t bytes, const WAVEFORMATEX* format,
                               PlatformSoundBuffer* source) {
  b->Native = nullptr;
  D_IDirectSound* ds = CurrentDirectSound();
  if (ds == nullptr) return -1;
  WAVEFORMATEX working = source ? source->Format : *format;
  // Length counts sample frames: 44100 frames of 16-bit stereo (nBlockAlign 4) give 176400 bytes.
  std::uint32_t size = source ? static_cast<std::uint32_t>(source->Format.nBlockAlign) * source->Length : bytes;
  DWORD place = SoundOutputSettings.DirectSoundSoftwareBuffers ? DSBCAPS_LOCSOFTWARE : DSBCAPS_STATIC;
  DSBUFFERDESC desc{};
  desc.dwSize = 36;
  desc.dwFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN |
                 DSBCAPS_CTRLFREQUENCY | place;
  desc.dwBufferBytes = size;
  desc.lpwfxFormat = &working;
  // The count comes from a device opened just for the question; its failure value -1 ends the
  // creation just as a count of 0 does.
  if (GetDirectSoundHardwareBufferCount() <= 0) return -1;
  D_IDirectSoundBuffer* native = nullptr;
  if (ds->CreateSoundBuffer(&desc, &native, nullptr) != S_OK) {
    if (native) native->Release();
    native = nullptr;
    // The second try gives up frequency control, global focus and the exact position flag. A
    // buffer made this way refuses SetFrequency and falls silent when the application loses the
    // focus.
    desc.dwFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | place;
    if (ds->CreateSoundBuffer(&desc, &native, nullptr) != S_OK) {
      if (native) native->Release();
      return -1;
    }
  }
  b->Native = native;
  return 0;
}

int SoundBuffer_Backend_Release(PlatformSoundBuffer* b) {
  if (D_IDirectSoundBuffer* n = NativeOf(b)) n->Release();
  b->Native = nullptr;
  return 0;
}

int SoundBuffer_Backend_Play(PlatformSoundBuffer* b, int loop) {
  D_IDirectSoundBuffer* n = NativeOf(b);
  if (n == nullptr) return -1;
  return n->Play(0, 0, loop ? DSBPLAY_LOOPING : 0) == S_OK ? 0 : -1;
}

int SoundBuffer_Backend_Stop(PlatformSoundBuffer* b) {
  D_IDirectSoundBuffer* n = NativeOf(b);
  if (n == nullptr) return -1;
  n->Stop();
  return 0;
}

// The answer has three values: 1 playing, 0 stopped, -1 no buffer or no status. Compare with 1,
// since -1 also counts as true.
int SoundBuffer_Backend_IsPlaying(PlatformSoundBuffer* b) {
  D_IDirectSoundBuffer* n = NativeOf(b);
  DWORD status = 0;
  if (n == nullptr || n->GetStatus(&status) != S_OK) return -1;
  return (status & DSBSTATUS_PLAYING) ? 1 : 0;
}

int SoundBuffer_Backend_IsUsable(PlatformSoundBuffer* b) { return NativeOf(b) != nullptr ? 1 : 0; }

// DirectSound buffers are rings, so a range over the end comes back in two parts: in a 1000-byte
// buffer, 400 bytes from offset 800 give 200 bytes at the end and 200 at the start. Without a wrap
// the second part is null with size 0.
int SoundBuffer_Backend_Lock(PlatformSoundBuffer* b, std::uint32_t offset, std::uint32_t bytes, void** first,
                             std::uint32_t* firstBytes, void** second, std::uint32_t* secondBytes) {
  D_IDirectSoundBuffer* n = NativeOf(b);
  if (n == nullptr) return -1;
  DWORD a = 0, c = 0;
  if (n->Lock(offset, bytes, first, &a, second, &c, 0) != S_OK) return -1;
  *firstBytes = a;
  *secondBytes = c;
  return 0;
}

int SoundBuffer_Backend_Unlock(PlatformSoundBuffer* b, void* first, std::uint32_t firstBytes, void* second,
                               std::uint32_t secondBytes) {
  D_IDirectSoundBuffer* n = NativeOf(b);
  if (n == nullptr) return -1;
  return n->Unlock(first, firstBytes, second, secondBytes) == S_OK ? 0 : -1;
}

int SoundBuffer_Backend_SetFrequency(PlatformSoundBuffer* b, std::uint32_t hz) {
  D_IDirectSoundBuffer* n = NativeOf(b);
  if (n == nullptr) return -1;
  n->SetFrequency(hz);
  return 0;
}

int SoundBuffer_Backend_GetFrequency(PlatformSoundBuffer* b, std::uint32_t* hz) {
  D_IDirectSoundBuffer* n = NativeOf(b);
  DWORD f = 0;
  if (n == nullptr || n->GetFrequency(&f) != S_OK) return -1;
  if (hz) *hz = f;
  return 0;
}

int SoundBuffer_Backend_ApplyVolume(PlatformSoundBuffer* b) {
  D_IDirectSoundBuffer* n = NativeOf(b);
  if (n == nullptr) return -1;
  if (b->Format.nChannels <= 2) {
    int volume = 0, pan = 0;
    SoundLevelPair(b->Is3D ? Sound3DAdjustedVolume(b) : b->Volume[0], b->Pan, &volume, &pan);
    n->SetPan(pan);
    n->SetVolume(volume);
  } else {
    int v = b->Volume[0];
    // DirectSound takes attenuation from -10000 to 0 in hundredths of a decibel, so 500 becomes 0
    // and -12000 becomes -10000.
    n->SetVolume(v < -10000 ? -10000 : (v > 0 ? 0 : v));
    n->SetPan(b->Pan);
  }
  return 0;
}

int SoundBuffer_Backend_GetPosition(PlatformSoundBuffer* b, std::uint32_t* play, std::uint32_t* write) {
  D_IDirectSoundBuffer* n = NativeOf(b);
  if (n == nullptr) return -1;
  DWORD p = 0, w = 0;
  n->GetCurrentPosition(&p, &w);
  if (play) *play = p;
  if (write) *write = w;
  return 0;
}

int SoundBuffer_Backend_SetPosition(PlatformSoundBuffer* b, std::uint32_t bytes) {
  D_IDirectSoundBuffer* n = NativeOf(b);
  if (n == nullptr) return -1;
  n->SetCurrentPosition(bytes);
  return 0;
}

}  // namespace ZeDod
