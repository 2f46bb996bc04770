// Soft-sound players: a streaming buffer one second long that the stream service keeps filled
// two chunks (1/16 second) ahead of its play position from the player's ring of queued
// frames, with silence when the ring runs dry; and their pause and resume with the window.
#include <algorithm>
#include <cstring>

#include "ZeDodSource/ZdSound/SoftSound.h"

namespace ZeDod {
namespace {

template <typename Step>
void ForEachPlayer(Step step) {
  HandleChainNode* last = SoftSoundPlayerChainLast();
  for (HandleChainNode* n = SoftSoundPlayerChainFirst()->Next; n && n != last; n = n->Next) {
    step(static_cast<SoftSoundRecord*>(n->Data));
  }
}

SoftSoundRecord* PlayerRecord(HandleValue handle) {
  SoftSoundRecord* r = GetSoftSoundRecord(handle, 0);
  return r && r->IsPlayer ? r : nullptr;
}

}  // namespace

int FeedSoftSoundPlayer(SoftSoundRecord* r) {
  if (!SoundSystemInitialized) return -1;
  if (!r->Running) return 0;
  LockSoftSoundType();
  const std::uint32_t size = static_cast<std::uint32_t>(r->BufferBytes);
  const std::uint32_t chunk = static_cast<std::uint32_t>(r->Chunk);
  const std::uint32_t align = r->Format.nBlockAlign;
  std::uint32_t play = 0;
  if (size == 0 || align == 0 || GetPlatformSoundBufferPosition(&r->Buffer, &play, nullptr) != 0) {
    UnlockSoftSoundType();
    return -1;
  }
  const std::uint32_t cursor = r->WriteCursor;
  // The bytes written and not yet played.
  const std::uint32_t lead = (cursor + size - play % size) % size;
  if (lead > chunk) {
    UnlockSoftSoundType();
    return 0;
  }
  const std::uint32_t want = (2 * chunk - lead) / align;
  const std::uint32_t stock = r->StockFrames > 0 ? static_cast<std::uint32_t>(r->StockFrames) : 0;
  const std::uint32_t dataFrames = std::min(want, stock);
  const std::uint32_t silenceFrames = stock == 0 ? want : 0;
  const std::uint32_t total = (dataFrames + silenceFrames) * align;
  void* first = nullptr;
  void* second = nullptr;
  std::uint32_t firstBytes = 0, secondBytes = 0;
  if (LockPlatformSoundBuffer(&r->Buffer, cursor, total, &first, &firstBytes, &second, &secondBytes) != 0) {
    UnlockSoftSoundType();
    return -1;
  }
  r->StockFrames -= static_cast<std::int32_t>(dataFrames);
  const std::uint32_t dataBytes = dataFrames * align;
  const std::uint32_t data1 = std::min(dataBytes, firstBytes);
  const std::uint32_t data2 = std::min(dataBytes - data1, secondBytes);
  if (data1) TakeRingBufferBytes(&r->Ring, first, static_cast<int>(data1), 0);
  if (data2) TakeRingBufferBytes(&r->Ring, second, static_cast<int>(data2), 0);
  // 8-bit silence is written as 127 here, as the player has always done.
  const int fill = r->Format.wBitsPerSample == 8 ? 0x7F : 0;
  const std::uint32_t silenceBytes = silenceFrames * align;
  const std::uint32_t silence1 = std::min(silenceBytes, firstBytes - data1);
  const std::uint32_t silence2 = std::min(silenceBytes - silence1, secondBytes - data2);
  if (silence1) std::memset(static_cast<std::uint8_t*>(first) + data1, fill, silence1);
  if (silence2) std::memset(static_cast<std::uint8_t*>(second) + data2, fill, silence2);
  UnlockPlatformSoundBuffer(&r->Buffer, first, firstBytes, second, secondBytes);
  std::uint32_t next = cursor + total;
  if (next >= size) next -= size;
  r->WriteCursor = next;
  UnlockSoftSoundType();
  return 0;
}

int UpdateSoftSoundPlayers() {
  if (!IsSoundOutputReady()) return -1;
  // The stream thread holds the type's lock around this call; it is re-entrant, and taking
  // it here keeps a caller without it from walking a chain another thread changes.
  LockSoftSoundType();
  ForEachPlayer([](SoftSoundRecord* r) {
    if (r->Running) FeedSoftSoundPlayer(r);
  });
  UnlockSoftSoundType();
  return 0;
}

int PauseOrResumeAllSoftSoundPlayers(int pause) {
  if (!SoundSystemInitialized || !IsSoundOutputReady()) return -1;
  LockSoftSoundType();
  ForEachPlayer([pause](SoftSoundRecord* r) {
    PlatformSoundBuffer* b = &r->Buffer;
    if (pause) {
      if (!b->Valid || IsPlatformSoundBufferUsable(b) != 1 || r->Paused) return;
      int playing = IsPlatformSoundBufferPlaying(b);
      if (playing == -1) return;
      r->Paused = 1;
      r->WasPlaying = playing ? 1 : 0;
      if (playing) StopPlatformSoundBuffer(b, 1);
      return;
    }
    if (!r->Running) {
      r->Paused = 0;
      return;
    }
    if (!b->Valid || IsPlatformSoundBufferUsable(b) != 1) return;
    if (r->Paused && r->WasPlaying) PlayPlatformSoundBuffer(b, b->Loop);
    r->Paused = 0;
  });
  UnlockSoftSoundType();
  return 0;
}

HandleValue CreateSoftSoundPlayer(int channels, int bits, int rate, int isFloat) {
  if (!SoundSystemInitialized) return -1;
  HandleValue handle = NewHandle(HANDLETYPE_SOFTSOUND, 0, -1);
  if (handle < 0) return -1;
  if (SetupSoftSoundOfFormat(handle, 1, channels, bits, rate, 0, isFloat, -1) != 0) {
    ReleaseHandle(handle, 0, 0);
    return -1;
  }
  return handle;
}

int QueueSoftSoundPlayerFrames(HandleValue player, const void* bytes, int frames) {
  SoftSoundRecord* r = PlayerRecord(player);
  if (r == nullptr || frames < 0 || (frames > 0 && bytes == nullptr)) return -1;
  const std::int64_t size = static_cast<std::int64_t>(frames) * r->Format.nBlockAlign;
  if (size > 0x7FFFFFFF) return -1;
  if (size == 0) return 0;
  LockSoftSoundType();
  int result = PutRingBufferBytes(&r->Ring, bytes, static_cast<int>(size));
  if (result == 0) r->StockFrames += frames;
  UnlockSoftSoundType();
  return result == 0 ? 0 : -1;
}

int StartSoftSoundPlayer(HandleValue player) {
  SoftSoundRecord* r = PlayerRecord(player);
  if (r == nullptr || !IsSoundOutputReady()) return -1;
  LockSoftSoundType();
  r->Running = 1;
  // The first two chunks are written before the buffer starts, so it never plays unwritten
  // bytes.
  FeedSoftSoundPlayer(r);
  int result = PlayPlatformSoundBuffer(&r->Buffer, 1);
  UnlockSoftSoundType();
  return result == 0 ? 0 : -1;
}

int StopSoftSoundPlayer(HandleValue player) {
  SoftSoundRecord* r = PlayerRecord(player);
  if (r == nullptr) return -1;
  LockSoftSoundType();
  r->Running = 0;
  StopPlatformSoundBuffer(&r->Buffer, 1);
  UnlockSoftSoundType();
  return 0;
}

}  // namespace ZeDod
