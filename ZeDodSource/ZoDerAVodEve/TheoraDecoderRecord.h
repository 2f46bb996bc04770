// The decoder record and the helpers its files share. The lock guards the thread state, the
// requests, the target, the decode position, the slot headers and the done flags; libogg,
// libtheora and the stream belong to the decode thread once it runs (the main thread waits for
// the paused state before it moves the target by a seek).
#pragma once

#include <ogg/ogg.h>
#include <theora/theora.h>

#include <cstdint>

#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/ZdSystem/LibraryThread.h"
#include "ZeDodSource/ZdSystem/SectionLock.h"
#include "ZeDodSource/ZoDerAVodEve/ZoDerAVodEve.h"

namespace ZeDod {

// Thread states.
inline constexpr int TheoraThreadIdle = 0;      // the ring is full and holds the target
inline constexpr int TheoraThreadDecoding = 1;
inline constexpr int TheoraThreadSeeking = 2;
inline constexpr int TheoraThreadEnded = 3;
inline constexpr int TheoraThreadPaused = 4;

inline constexpr int TheoraRingSize = 20;
// The ring's frames together stay within this many bytes of planes, and the ring keeps at
// least two frames: 20 frames of a movie near the picture budget would take 1.9 GB.
inline constexpr std::int64_t TheoraRingBudgetBytes = 64ll << 20;
inline constexpr int TheoraRingLeastSize = 2;

// The bytes of one ring frame (the Y plane and the interleaved U, V plane) of a displayed
// picture of width x height in the Theora pixel format (OC_PF_420, OC_PF_422 or OC_PF_444).
inline std::int64_t TheoraRingFrameBytes(int width, int height, int pixelFormat) {
  const std::int64_t w = width < 0 ? 0 : width, h = height < 0 ? 0 : height;
  const std::int64_t chromaW = pixelFormat == OC_PF_444 ? w : (w + 1) / 2;
  const std::int64_t chromaH = pixelFormat == OC_PF_420 ? (h + 1) / 2 : h;
  return w * h + chromaW * 2 * chromaH;
}

// The ring's length for such a frame: as many frames as the budget holds, 2 to 20.
inline int TheoraRingSizeFor(int width, int height, int pixelFormat) {
  const std::int64_t bytes = TheoraRingFrameBytes(width, height, pixelFormat);
  const std::int64_t fit = bytes > 0 ? TheoraRingBudgetBytes / bytes : TheoraRingSize;
  return fit < TheoraRingLeastSize ? TheoraRingLeastSize : fit > TheoraRingSize ? TheoraRingSize : static_cast<int>(fit);
}
inline constexpr int TheoraReadBlock = 4096;
// Longest wait of the main thread for the decode thread (a frame, a seek handshake, the end).
inline constexpr int TheoraWaitLimitMs = 10000;

struct TheoraPageEntry {
  std::int32_t Offset;         // byte offset of the page in the stream
  std::int32_t PacketsBefore;  // video packets counted before the page
  std::int32_t Reserved;
  std::int32_t PacketsOut;     // video packets that came out of the page
};

struct TheoraRingSlot {
  int Valid;
  int Packet;  // the packet whose frame the slot holds
  std::uint8_t* YPlane;
  std::uint8_t* UVPlane;
  int YWidth, YHeight, YStride;
  int UVWidth, UVHeight, UVPitch;  // UV: U, V pairs, UVPitch bytes a row
};

struct TheoraDecoder {
  SectionLock Lock;
  int ThreadState;
  int PauseRequest, EndRequest, SeekRequest;
  int Started;
  int SeekTarget;
  int EndOfData;
  int IdleSince;
  // Set by the thread when it cannot store a frame or serve a seek, and by the main thread when
  // a wait for the thread runs out: from then on no frame is delivered and seeks return at once.
  int Failed;
  // Set by the thread once libtheora has decoded a whole picture (an accepted keyframe). Before
  // that its output planes point at whatever its fresh memory held - an empty or dropped-frame
  // packet decodes to no picture and keeps them - so no frame may be copied from them yet.
  int PictureDecoded;
  ThreadRecord Thread;
  int ThreadStarted;
  // Set by the thread whenever it stored a frame or changed its state, so that a waiting main
  // thread wakes at once instead of at its next poll (null: the waits poll).
  HANDLE ThreadNews;

  StreamFunctions Stream;
  void* StreamData;

  ogg_sync_state Sync;
  ogg_page Page;
  ogg_stream_state OggStream;
  ogg_packet Packet;
  theora_info Info;
  theora_comment Comment;
  theora_state State;
  int Serial;
  int OggStreamReady, DecoderReady, LockReady;

  TheoraPageEntry* Pages;
  int PageCount, PageCapacity;
  int* FrameTable;
  int FrameTableCapacity;
  std::uint8_t* KeyframeFlags;
  int KeyframeCapacity;
  std::int64_t PacketCount;
  int FrameCount;
  int CurrentFrame;
  int TargetPacket;
  // The packet of the frame last handed out, -1 until the first since the open or the last seek.
  int ShownPacket;
  // A graph's update waited longer than a frame's time for a frame since the open or the last
  // seek: the thread decodes slower than the movie plays. From then on a graph's update does not
  // wait for a frame the thread has not decoded yet: the newest decoded one before it is handed
  // out instead, or the frame shown stays.
  int Behind;
  // The slot the main thread reads outside the lock, -1 for none: the thread neither drops nor
  // refills it.
  int ReadingSlot;
  int DecodePosition;  // the last packet fed since the stream was last read from its start, -1 none
  int HeaderCount;

  TheoraRingSlot* Ring;
  int RingSize;

  BaseImage FrameImage;
  int RgbDone;
  int ImageDone;  // the wanted frame went into the caller's image (ConvertTheoraFrameInto)
  int SurfaceValid, SurfaceLost, SurfaceFourCC, SurfaceDone;
  int CpuConversion;
  int YGraph, UVGraph;
  int PlanesDone;
  TheoraYuvSurface* SurfaceSlot;
  TheoraYuvSurface Surface;

  // Packets handed to libtheora since open (thread side, under the lock): lets tests see that
  // a frame came from the ring with no decode in between.
  std::int64_t PacketsDecoded;
};

// Shared by the open, the thread and the frame delivery.
int FindTheoraSlot(TheoraDecoder* decoder, int packet);  // under the lock
// The valid slot of the latest packet before `packet`, or -1 (under the lock).
int NewestTheoraSlotBefore(TheoraDecoder* decoder, int packet);
// The next video packet into decoder->Packet: 1, or 0 when the stream has no more.
int ReadNextTheoraVideoPacket(TheoraDecoder* decoder);
void RestartTheoraReading(TheoraDecoder* decoder);
int DecodeTheoraPackets(TheoraDecoder* decoder, int count);
int TheoraDecodeStep(TheoraDecoder* decoder);
void TheoraDecodeThread(ThreadRecord* record, void* argument);
// Tells a waiting main thread that something changed.
void NotifyTheoraMainThread(TheoraDecoder* decoder);
// The main thread's pause between two looks at the thread: until the thread's next news, at
// most `sleepMs` (at least 1) milliseconds.
void AwaitTheoraThreadNews(TheoraDecoder* decoder, int sleepMs);
// Polls `done` under the lock with sleeps of `sleepMs` until it holds or the wait limit passes.
bool WaitForTheoraThread(TheoraDecoder* decoder, bool (*done)(const TheoraDecoder&), int sleepMs);

}  // namespace ZeDod
