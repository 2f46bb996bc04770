// The decode thread: seeks, the forward feed that keeps the ring of decoded frames ahead of the
// target (with the wrap to the start of the movie), and storing frames into ring slots.
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ZeDodSource/ZdHeap/ZdHeap.h"
#include "ZeDodSource/ZdSystem/Clock.h"
#include "ZeDodSource/ZoDerAVodEve/TheoraDecoderRecord.h"

namespace ZeDod {

namespace {

int FreeTheoraSlot(TheoraDecoder* d) {
  for (int i = 0; i < d->RingSize; ++i) {
    if (!d->Ring[i].Valid && i != d->ReadingSlot) return i;
  }
  return -1;
}

// Drops the slots the target has left behind. A slot before the target stays when the target is
// close enough to the end that the ring reaches past the wrap and the slot is one of the first
// frames after it; a slot beyond both the decode position and the ring's reach is dropped.
// While the target is not decoded yet, the newest slot before it stays as well: the main thread
// shows it rather than wait. The slot the main thread reads stays whatever it holds.
void DropStaleSlots(TheoraDecoder* d) {
  const std::int64_t target = d->TargetPacket;
  const std::int64_t packets = d->PacketCount;
  const int late = FindTheoraSlot(d, d->TargetPacket) < 0 ? NewestTheoraSlotBefore(d, d->TargetPacket) : -1;
  for (int i = 0; i < d->RingSize; ++i) {
    TheoraRingSlot& slot = d->Ring[i];
    if (!slot.Valid || i == late || i == d->ReadingSlot) continue;
    const std::int64_t p = slot.Packet;
    if (p < target) {
      const bool keptForWrap = target + d->RingSize >= packets && p <= target + d->RingSize - packets;
      if (!keptForWrap) slot.Valid = 0;
    } else if (p > d->DecodePosition && p > target + d->RingSize) {
      slot.Valid = 0;
    }
  }
}

// U and V samples of one row as U, V pairs.
void InterleaveChromaRow(const std::uint8_t* u, const std::uint8_t* v, std::uint8_t* out, int width) {
  int x = 0;
#if defined(__SSE2__)
  for (; x + 16 <= width; x += 16) {
    const __m128i us = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + x));
    const __m128i vs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 2), _mm_unpacklo_epi8(us, vs));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 2 + 16), _mm_unpackhi_epi8(us, vs));
  }
#endif
  for (; x < width; ++x) {
    out[x * 2] = u[x];
    out[x * 2 + 1] = v[x];
  }
}

// Copies the decoder's current frame into the slot: the displayed picture only (from the
// picture offset, counted from the top left), U and V interleaved at the chroma size.
bool StoreTheoraFrame(TheoraDecoder* d, TheoraRingSlot* slot) {
  yuv_buffer yuv;
  if (theora_decode_YUVout(&d->State, &yuv) != 0 || yuv.y == nullptr || yuv.u == nullptr || yuv.v == nullptr) {
    return false;
  }
  const int left = static_cast<int>(d->Info.offset_x), top = static_cast<int>(d->Info.offset_y);
  int width = static_cast<int>(d->Info.frame_width), height = static_cast<int>(d->Info.frame_height);
  if (left < 0 || top < 0 || left >= yuv.y_width || top >= yuv.y_height) return false;
  if (width > yuv.y_width - left) width = yuv.y_width - left;
  if (height > yuv.y_height - top) height = yuv.y_height - top;
  const int shiftX = yuv.uv_width < yuv.y_width ? 1 : 0;
  const int shiftY = yuv.uv_height < yuv.y_height ? 1 : 0;
  const int chromaLeft = left >> shiftX, chromaTop = top >> shiftY;
  int chromaWidth = ((left + width + shiftX) >> shiftX) - chromaLeft;
  int chromaHeight = ((top + height + shiftY) >> shiftY) - chromaTop;
  if (chromaWidth > yuv.uv_width - chromaLeft) chromaWidth = yuv.uv_width - chromaLeft;
  if (chromaHeight > yuv.uv_height - chromaTop) chromaHeight = yuv.uv_height - chromaTop;
  if (width <= 0 || height <= 0 || chromaWidth <= 0 || chromaHeight <= 0) return false;

  if (slot->YPlane == nullptr || slot->YWidth != width || slot->YHeight != height) {
    ZD_FREE(slot->YPlane);
    slot->YPlane = static_cast<std::uint8_t*>(ZD_MALLOC(static_cast<std::size_t>(width) * height));
    if (slot->YPlane == nullptr) return false;
    slot->YWidth = width;
    slot->YHeight = height;
    slot->YStride = width;
  }
  if (slot->UVPlane == nullptr || slot->UVWidth != chromaWidth || slot->UVHeight != chromaHeight) {
    ZD_FREE(slot->UVPlane);
    slot->UVPlane = static_cast<std::uint8_t*>(ZD_MALLOC(static_cast<std::size_t>(chromaWidth) * 2 * chromaHeight));
    if (slot->UVPlane == nullptr) return false;
    slot->UVWidth = chromaWidth;
    slot->UVHeight = chromaHeight;
    slot->UVPitch = chromaWidth * 2;
  }
  for (int y = 0; y < height; ++y) {
    std::memcpy(slot->YPlane + static_cast<std::size_t>(y) * width,
                yuv.y + static_cast<std::ptrdiff_t>(top + y) * yuv.y_stride + left, static_cast<std::size_t>(width));
  }
  for (int y = 0; y < chromaHeight; ++y) {
    const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(chromaTop + y) * yuv.uv_stride + chromaLeft;
    const std::uint8_t* u = yuv.u + row;
    const std::uint8_t* v = yuv.v + row;
    std::uint8_t* out = slot->UVPlane + static_cast<std::size_t>(y) * slot->UVPitch;
    InterleaveChromaRow(u, v, out, chromaWidth);
  }
  return true;
}

void SleepForState(int state) { SleepMilliseconds(state == TheoraThreadIdle ? 1 : 0); }

void FailTheoraThread(TheoraDecoder* d) {
  ZD_ACQUIRE_SECTION_LOCK(&d->Lock);
  d->Failed = 1;
  d->SeekRequest = 0;
  ReleaseSectionLock(&d->Lock);
  NotifyTheoraMainThread(d);
}

}  // namespace

int FindTheoraSlot(TheoraDecoder* d, int packet) {
  for (int i = 0; i < d->RingSize; ++i) {
    if (d->Ring[i].Valid && d->Ring[i].Packet == packet) return i;
  }
  return -1;
}

int NewestTheoraSlotBefore(TheoraDecoder* d, int packet) {
  int newest = -1;
  for (int i = 0; i < d->RingSize; ++i) {
    const TheoraRingSlot& slot = d->Ring[i];
    if (slot.Valid && slot.Packet < packet && (newest < 0 || slot.Packet > d->Ring[newest].Packet)) newest = i;
  }
  return newest;
}

int ReadNextTheoraVideoPacket(TheoraDecoder* d) {
  for (;;) {
    const int got = ogg_stream_packetout(&d->OggStream, &d->Packet);
    if (got == 1) {
      if (theora_packet_iskeyframe(&d->Packet) < 0) continue;  // a header packet
      return 1;
    }
    if (got < 0) continue;  // a gap in the data
    if (ogg_sync_pageout(&d->Sync, &d->Page) == 1) {
      ogg_stream_pagein(&d->OggStream, &d->Page);  // pages of other streams are refused
      continue;
    }
    if (d->Stream.Eof(d->StreamData)) return 0;
    char* buffer = ogg_sync_buffer(&d->Sync, TheoraReadBlock);
    if (buffer == nullptr) return 0;
    const std::size_t read = d->Stream.Read(buffer, 1, TheoraReadBlock, d->StreamData);
    if (read == 0 || read > static_cast<std::size_t>(TheoraReadBlock)) return 0;
    ogg_sync_wrote(&d->Sync, static_cast<long>(read));
  }
}

void RestartTheoraReading(TheoraDecoder* d) {
  ogg_sync_reset(&d->Sync);
  ogg_stream_reset(&d->OggStream);
  d->Stream.Seek(d->StreamData, d->PageCount > 0 ? d->Pages[0].Offset : 0, SEEK_SET);
  ZD_ACQUIRE_SECTION_LOCK(&d->Lock);
  d->DecodePosition = -1;
  ReleaseSectionLock(&d->Lock);
}

int DecodeTheoraPackets(TheoraDecoder* d, int count) {
  // Decoding starts at the keyframe before the last keyframe among the packets fed; without two
  // keyframes among them every packet is decoded.
  const int first = d->DecodePosition + 1;
  int lastKey = -1, startKey = -1;
  for (int p = first; p < first + count && p < d->PacketCount; ++p) {
    if (d->KeyframeFlags[p]) {
      startKey = lastKey;
      lastKey = p;
    }
  }
  int lastWasKeyframe = 0;
  std::int64_t decoded = 0;
  int result = 0;
  for (int i = 0; i < count; ++i) {
    if (!ReadNextTheoraVideoPacket(d)) {
      result = -1;
      break;
    }
    const int packet = first + i;
    if (startKey == -1 || packet >= startKey) {
      const int accepted = theora_decode_packetin(&d->State, &d->Packet);
      if (accepted == 0 && theora_packet_iskeyframe(&d->Packet) == 1) d->PictureDecoded = 1;
      ++decoded;
      if (d->Packet.granulepos >= 0) {
        ogg_int64_t position = d->Packet.granulepos;
        theora_control(&d->State, TH_DECCTL_SET_GRANPOS, &position, sizeof position);
      }
    }
    lastWasKeyframe = theora_packet_iskeyframe(&d->Packet) == 1 ? 1 : 0;
    ZD_ACQUIRE_SECTION_LOCK(&d->Lock);
    d->DecodePosition = packet;
    ReleaseSectionLock(&d->Lock);
  }
  ZD_ACQUIRE_SECTION_LOCK(&d->Lock);
  d->PacketsDecoded += decoded;
  ReleaseSectionLock(&d->Lock);
  return result < 0 ? -1 : lastWasKeyframe;
}

int TheoraDecodeStep(TheoraDecoder* d) {
  ZD_ACQUIRE_SECTION_LOCK(&d->Lock);
  if (d->EndRequest) {
    d->ThreadState = TheoraThreadEnded;
    ReleaseSectionLock(&d->Lock);
    NotifyTheoraMainThread(d);
    return 2;
  }
  if (d->Failed) {
    ReleaseSectionLock(&d->Lock);
    SleepMilliseconds(1);
    return 0;
  }
  if (d->PauseRequest) {
    const bool news = d->ThreadState != TheoraThreadPaused;
    d->ThreadState = TheoraThreadPaused;
    ReleaseSectionLock(&d->Lock);
    if (news) NotifyTheoraMainThread(d);
    SleepMilliseconds(1);
    return 0;
  }
  if (d->SeekRequest) {
    d->ThreadState = TheoraThreadSeeking;
    const int target = d->SeekTarget;
    ReleaseSectionLock(&d->Lock);
    // A target outside the index cannot be reached; retrying would never end.
    if (target < 0 || target >= d->PacketCount) {
      FailTheoraThread(d);
      return -1;
    }
    RestartTheoraReading(d);
    if (DecodeTheoraPackets(d, target + 1) < 0) {
      FailTheoraThread(d);
      return -1;
    }
    ZD_ACQUIRE_SECTION_LOCK(&d->Lock);
    for (int i = 0; i < d->RingSize; ++i) d->Ring[i].Valid = 0;
    d->DecodePosition = target;
    d->SeekRequest = 0;
    d->EndOfData = 0;
    ReleaseSectionLock(&d->Lock);
    NotifyTheoraMainThread(d);
    return 0;
  }
  if (!d->Started) {
    const int state = d->ThreadState;
    ReleaseSectionLock(&d->Lock);
    SleepForState(state);
    return 0;
  }
  if (!d->EndOfData) DropStaleSlots(d);
  const int target = d->TargetPacket;
  const int freeSlot = FreeTheoraSlot(d);
  if (freeSlot < 0) {
    if (FindTheoraSlot(d, target) < 0) {
      for (int i = 0; i < d->RingSize; ++i)
        if (i != d->ReadingSlot) d->Ring[i].Valid = 0;
    } else if (d->ThreadState != TheoraThreadIdle) {
      d->ThreadState = TheoraThreadIdle;
      d->IdleSince = GetTimeMilliseconds();
    }
    const int state = d->ThreadState;
    ReleaseSectionLock(&d->Lock);
    SleepForState(state);
    return 0;
  }
  d->ThreadState = TheoraThreadDecoding;
  const int position = d->DecodePosition;
  const bool holdsPosition = FindTheoraSlot(d, position) >= 0;
  const bool targetAhead = target > position;
  if (holdsPosition || targetAhead) {
    const int step = targetAhead && FindTheoraSlot(d, target) < 0 ? target - position : 1;
    ReleaseSectionLock(&d->Lock);
    int fed = 0;
    if (position + step < d->PacketCount) {
      fed = DecodeTheoraPackets(d, step);
    } else {
      // Past the last packet the movie starts again: read from the start up to the packet the
      // step lands on after the wrap.
      const int afterWrap = static_cast<int>(position + step - d->PacketCount);
      RestartTheoraReading(d);
      fed = DecodeTheoraPackets(d, afterWrap + 1);
    }
    if (fed < 0) {
      ZD_ACQUIRE_SECTION_LOCK(&d->Lock);
      d->EndOfData = 1;
      ReleaseSectionLock(&d->Lock);
      NotifyTheoraMainThread(d);
      SleepMilliseconds(1);
      return 0;
    }
  } else {
    ReleaseSectionLock(&d->Lock);
  }
  // The slot is free, so the main thread does not read it: fill it outside the lock.
  TheoraRingSlot* slot = &d->Ring[freeSlot];
  if (d->DecodePosition < 0 || !d->PictureDecoded || !StoreTheoraFrame(d, slot)) {
    FailTheoraThread(d);
    return -1;
  }
  ZD_ACQUIRE_SECTION_LOCK(&d->Lock);
  slot->Packet = d->DecodePosition;
  slot->Valid = 1;
  const int state = d->ThreadState;
  ReleaseSectionLock(&d->Lock);
  NotifyTheoraMainThread(d);
  SleepForState(state);
  return 0;
}

void TheoraDecodeThread(ThreadRecord*, void* argument) {
  auto* decoder = static_cast<TheoraDecoder*>(argument);
  while (TheoraDecodeStep(decoder) != 2) {
  }
}

void NotifyTheoraMainThread(TheoraDecoder* d) {
  if (d->ThreadNews != nullptr) SetEvent(d->ThreadNews);
}

void AwaitTheoraThreadNews(TheoraDecoder* d, int sleepMs) {
  if (d->ThreadNews != nullptr) {
    WaitForSingleObject(d->ThreadNews, static_cast<DWORD>(sleepMs < 1 ? 1 : sleepMs));
  } else {
    SleepMilliseconds(sleepMs);
  }
}

bool WaitForTheoraThread(TheoraDecoder* d, bool (*done)(const TheoraDecoder&), int sleepMs) {
  const int start = GetTimeMilliseconds();
  for (;;) {
    ZD_ACQUIRE_SECTION_LOCK(&d->Lock);
    const bool reached = done(*d);
    ReleaseSectionLock(&d->Lock);
    if (reached) return true;
    if (ElapsedMilliseconds(GetTimeMilliseconds(), start) > TheoraWaitLimitMs) return false;
    AwaitTheoraThreadNews(d, sleepMs);
  }
}

}  // namespace ZeDod
