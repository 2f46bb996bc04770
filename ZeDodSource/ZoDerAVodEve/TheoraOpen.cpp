// Opening a Theora stream (headers, the index pass over the whole stream, the ring and the
// thread), the movie info and the close.
#include <cstring>

#include "ZeDodSource/ZdHeap/ZdHeap.h"
#include "ZeDodSource/ZdLog/ZdLog.h"
#include "ZeDodSource/ZdSystem/Clock.h"
#include "ZeDodSource/ZoDerAVodEve/TheoraDecoderRecord.h"
#include "platform/base/ImageSizeBudget.h"

namespace ZeDod {

namespace {

// A jump of the granule position further ahead than this is not backed by data: the frame
// table would grow without packets behind it, so such a jump is ignored.
constexpr std::int64_t MaxFrameJump = 65536;
// Packet numbers are kept as ints.
constexpr std::int64_t MaxPackets = 0x7FFFFFF0;

// Reads one block of the stream into the sync state: the bytes read, 0 at the end.
long FeedSync(TheoraDecoder* d) {
  char* buffer = ogg_sync_buffer(&d->Sync, TheoraReadBlock);
  if (buffer == nullptr) return 0;
  const std::size_t got = d->Stream.Read(buffer, 1, TheoraReadBlock, d->StreamData);
  if (got == 0 || got > static_cast<std::size_t>(TheoraReadBlock)) return 0;
  ogg_sync_wrote(&d->Sync, static_cast<long>(got));
  return static_cast<long>(got);
}

// Finds the Theora stream among the beginning-of-stream pages and takes its three headers.
bool ReadTheoraHeaders(TheoraDecoder* d) {
  bool searching = true;
  while (searching) {
    if (ogg_sync_pageout(&d->Sync, &d->Page) != 1) {
      if (FeedSync(d) == 0) return false;
      continue;
    }
    if (!ogg_page_bos(&d->Page)) {
      searching = false;
      if (d->OggStreamReady) ogg_stream_pagein(&d->OggStream, &d->Page);
      break;
    }
    if (d->OggStreamReady) continue;  // a later stream's first page
    ogg_stream_state candidate;
    ogg_stream_init(&candidate, ogg_page_serialno(&d->Page));
    ogg_stream_pagein(&candidate, &d->Page);
    ogg_packet packet;
    if (ogg_stream_packetout(&candidate, &packet) == 1 &&
        theora_decode_header(&d->Info, &d->Comment, &packet) >= 0) {
      std::memcpy(&d->OggStream, &candidate, sizeof candidate);
      d->OggStreamReady = 1;
      d->Serial = ogg_page_serialno(&d->Page);
      d->HeaderCount = 1;
    } else {
      ogg_stream_clear(&candidate);
      // A failed first header may leave set-up data behind; start the records again.
      theora_comment_clear(&d->Comment);
      theora_info_clear(&d->Info);
      theora_info_init(&d->Info);
      theora_comment_init(&d->Comment);
    }
  }
  if (!d->OggStreamReady) return false;
  while (d->HeaderCount < 3) {
    const int got = ogg_stream_packetout(&d->OggStream, &d->Packet);
    if (got < 0) return false;
    if (got == 1) {
      if (theora_decode_header(&d->Info, &d->Comment, &d->Packet) < 0) return false;
      ++d->HeaderCount;
      continue;
    }
    if (ogg_sync_pageout(&d->Sync, &d->Page) == 1) {
      ogg_stream_pagein(&d->OggStream, &d->Page);
    } else if (FeedSync(d) == 0) {
      return false;
    }
  }
  return true;
}

template <typename T>
bool GrowBy1000(T** items, int* capacity, int needed) {
  if (needed < *capacity) return true;
  const int next = *capacity + 1000;
  auto* grown = static_cast<T*>(ZD_REALLOC(*items, sizeof(T) * static_cast<std::size_t>(next)));
  if (grown == nullptr) return false;
  *items = grown;
  *capacity = next;
  return true;
}

// One pass over the whole stream: the pages that gave video packets, every packet's keyframe
// flag, and the packet of every frame.
bool IndexTheoraStream(TheoraDecoder* d) {
  std::int64_t offset = 0, pendingOffset = 0, frame = 0;
  bool pending = false;
  for (;;) {
    const int got = ogg_stream_packetout(&d->OggStream, &d->Packet);
    if (got == 0) {
      if (ogg_sync_pageout(&d->Sync, &d->Page) == 1) {
        pendingOffset = offset;
        offset += d->Page.header_len + d->Page.body_len;
        pending = true;
        ogg_stream_pagein(&d->OggStream, &d->Page);
      } else if (FeedSync(d) == 0) {
        return true;
      }
      continue;
    }
    if (got < 0) continue;
    const int keyframe = theora_packet_iskeyframe(&d->Packet);
    if (keyframe < 0) continue;
    if (d->PacketCount >= MaxPackets) return true;
    if (d->Packet.granulepos >= 0) {
      // The frame a granule position names (theora_granule_time would give the frame's end).
      const std::int64_t named = theora_granule_frame(&d->State, d->Packet.granulepos);
      if (named >= 0 && named <= d->FrameCount + MaxFrameJump) frame = named;
    }
    if (pending || d->PageCount == 0) {
      if (!GrowBy1000(&d->Pages, &d->PageCapacity, d->PageCount)) {
        WriteLogText(u"Theora ページ情報格納用メモリの確保に失敗しました\n");
        return false;
      }
      d->Pages[d->PageCount++] = {static_cast<std::int32_t>(pendingOffset), static_cast<std::int32_t>(d->PacketCount),
                                  0, 0};
      pending = false;
    }
    if (!GrowBy1000(&d->KeyframeFlags, &d->KeyframeCapacity, static_cast<int>(d->PacketCount))) {
      WriteLogText(u"Theora キーフレーム情報格納用メモリの確保に失敗しました\n");
      return false;
    }
    d->KeyframeFlags[d->PacketCount] = keyframe == 1 ? 1 : 0;
    while (frame >= d->FrameCount) {
      if (!GrowBy1000(&d->FrameTable, &d->FrameTableCapacity, d->FrameCount)) {
        WriteLogText(u"Theora タイムフレームとデータフレーム対応情報格納用メモリの確保に失敗しました\n");
        return false;
      }
      d->FrameTable[d->FrameCount++] = static_cast<int>(d->PacketCount);
    }
    ++d->PacketCount;
    ++frame;
    ++d->Pages[d->PageCount - 1].PacketsOut;
  }
}

bool StartTheoraDecodeThread(TheoraDecoder* d) {
  ZD_ACQUIRE_SECTION_LOCK(&d->Lock);
  d->PauseRequest = 1;
  d->ThreadState = TheoraThreadIdle;
  d->IdleSince = GetTimeMilliseconds();
  ReleaseSectionLock(&d->Lock);
  if (CreateLibraryThread(&d->Thread, TheoraDecodeThread, d) != 0) {
    WriteLogText(u"Theora ムービーデコード用スレッドの作成に失敗しました\n");
    return false;
  }
  while (ResumeLibraryThread(&d->Thread) != 1) SleepMilliseconds(0);
  d->ThreadStarted = 1;
  return true;
}

bool IsTheoraThreadEnded(const TheoraDecoder& d) { return d.ThreadState == TheoraThreadEnded; }

}  // namespace

TheoraDecoder* OpenTheoraDecoder(const StreamFunctions* functions, void* stream, int cpuConversion, int async) {
  // A stream table is one of the file layer's sets (or a copy), every slot filled.
  if (functions == nullptr) return nullptr;
  char magic[4] = {};
  if (functions->Read(magic, 1, 4, stream) != 4 || std::memcmp(magic, "OggS", 4) != 0) return nullptr;
  functions->Seek(stream, 0, SEEK_SET);

  auto* d = static_cast<TheoraDecoder*>(ZD_MALLOC(sizeof(TheoraDecoder)));
  if (d == nullptr) {
    WriteLogText(u"Theora ムービーデコード処理用のメモリ確保に失敗しました\n");
    return nullptr;
  }
  std::memset(d, 0, sizeof *d);
  CreateSectionLock(&d->Lock);
  d->LockReady = 1;
  d->ThreadNews = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  d->TargetPacket = -1;
  d->ShownPacket = -1;
  d->ReadingSlot = -1;
  d->Behind = 0;
  d->CurrentFrame = -1;
  d->DecodePosition = -1;
  d->YGraph = -1;
  d->UVGraph = -1;
  d->CpuConversion = cpuConversion;
  ogg_sync_init(&d->Sync);
  theora_info_init(&d->Info);
  theora_comment_init(&d->Comment);
  d->Stream = *functions;
  d->StreamData = stream;

  // Not Theora, or headers that fail: no log line, the caller tries the platform players. A
  // frame rate with a zero term cannot time frames.
  if (!ReadTheoraHeaders(d) || d->Info.fps_numerator == 0 || d->Info.fps_denominator == 0) {
    CloseTheoraDecoder(d);
    return nullptr;
  }
  // The decoder allocates its reference frames at the coded size as soon as it is made, and
  // the ring holds planes of the picture's size: both must lie within the picture budget
  // before anything is allocated for them.
  if (!ZdMovieSizeAllowed(d->Info.width, d->Info.height) ||
      !ZdMovieSizeAllowed(d->Info.frame_width, d->Info.frame_height)) {
    CloseTheoraDecoder(d);
    return nullptr;
  }
  ZD_ACQUIRE_SECTION_LOCK(&d->Lock);
  const bool decoderMade = theora_decode_init(&d->State, &d->Info) == 0;
  d->DecoderReady = decoderMade ? 1 : 0;
  ogg_sync_reset(&d->Sync);
  ogg_stream_reset(&d->OggStream);
  d->Stream.Seek(d->StreamData, 0, SEEK_SET);
  ReleaseSectionLock(&d->Lock);
  if (!decoderMade) {
    CloseTheoraDecoder(d);
    return nullptr;
  }

  d->Pages = static_cast<TheoraPageEntry*>(ZD_MALLOC(sizeof(TheoraPageEntry) * 1000));
  if (d->Pages == nullptr) {
    WriteLogText(u"Theora ページ情報格納用メモリの確保に失敗しました\n");
    CloseTheoraDecoder(d);
    return nullptr;
  }
  d->PageCapacity = 1000;
  d->KeyframeFlags = static_cast<std::uint8_t*>(ZD_MALLOC(1000));
  if (d->KeyframeFlags == nullptr) {
    WriteLogText(u"Theora キーフレーム情報格納用メモリの確保に失敗しました\n");
    CloseTheoraDecoder(d);
    return nullptr;
  }
  d->KeyframeCapacity = 1000;
  d->FrameTable = static_cast<int*>(ZD_MALLOC(sizeof(int) * 1000));
  if (d->FrameTable == nullptr) {
    WriteLogText(u"Theora タイムフレームとデータフレーム対応情報格納用メモリの確保に失敗しました\n");
    CloseTheoraDecoder(d);
    return nullptr;
  }
  d->FrameTableCapacity = 1000;

  ZD_ACQUIRE_SECTION_LOCK(&d->Lock);
  const bool indexed = IndexTheoraStream(d);
  if (d->PageCount > 0) d->Pages[0].Offset = 0;
  ReleaseSectionLock(&d->Lock);
  // Without a video packet there is no frame to show.
  if (!indexed || d->FrameCount == 0 || d->PacketCount == 0) {
    CloseTheoraDecoder(d);
    return nullptr;
  }

  ResetTheoraSurface(d, async);
  // The frame image is made by the first RGB conversion: a device that draws from the plane
  // graphs never needs it, and at the picture budget it would hold a quarter of a gigabyte.
  d->RingSize = TheoraRingSizeFor(static_cast<int>(d->Info.frame_width), static_cast<int>(d->Info.frame_height),
                                  d->Info.pixelformat);
  d->Ring = static_cast<TheoraRingSlot*>(ZD_CALLOC(sizeof(TheoraRingSlot) * static_cast<std::size_t>(d->RingSize)));
  if (d->Ring == nullptr) {
    WriteLogText(u"Theora ムービーデコードフレームストック用のメモリ確保に失敗しました\n");
    CloseTheoraDecoder(d);
    return nullptr;
  }
  RestartTheoraReading(d);
  if (!StartTheoraDecodeThread(d)) {
    CloseTheoraDecoder(d);
    return nullptr;
  }
  SeekTheoraFrame(d, 0);
  ZD_ACQUIRE_SECTION_LOCK(&d->Lock);
  d->Started = 1;
  ReleaseSectionLock(&d->Lock);
  // The first frame is waited for here; its RGB image is made now only when RGB frames are
  // all this movie will use, else by whoever first asks for it.
  ConvertTheoraFrame(d, d->CpuConversion ? 1 : 0, 1, 1, async);
  return d;
}

void CloseTheoraDecoder(TheoraDecoder* d) {
  if (d == nullptr) return;
  if (d->ThreadStarted) {
    ZD_ACQUIRE_SECTION_LOCK(&d->Lock);
    d->EndRequest = 1;
    ReleaseSectionLock(&d->Lock);
    const bool ended = WaitForTheoraThread(d, IsTheoraThreadEnded, 1) &&
                       WaitForSingleObject(d->Thread.ThreadHandle, TheoraWaitLimitMs) == WAIT_OBJECT_0;
    if (!ended) {
      // The thread still runs on this record; freeing it would pull the memory from under it.
      WriteLogText(u"Theora ムービーデコード用スレッドが終了しませんでした\n");
      return;
    }
    CloseLibraryThread(&d->Thread);
    d->ThreadStarted = 0;
  }
  if (d->Ring != nullptr) {
    for (int i = 0; i < d->RingSize; ++i) {
      ZD_FREE(d->Ring[i].YPlane);
      ZD_FREE(d->Ring[i].UVPlane);
    }
    ZD_FREE(d->Ring);
  }
  ResetTheoraSurface(d, 0);
  ZD_FREE(d->Pages);
  ZD_FREE(d->KeyframeFlags);
  ZD_FREE(d->FrameTable);
  if (d->FrameImage.Data != nullptr) DisposeBaseImage(&d->FrameImage);
  TheoraGraphServices& services = GetTheoraGraphServices();
  for (int* graph : {&d->YGraph, &d->UVGraph}) {
    if (*graph != -1) {
      services.SetHandleDeletedFlagPointer(*graph, nullptr);
      services.DeleteGraph(*graph);
      *graph = -1;
    }
  }
  if (d->OggStreamReady) ogg_stream_clear(&d->OggStream);
  if (d->DecoderReady) theora_clear(&d->State);
  theora_comment_clear(&d->Comment);
  theora_info_clear(&d->Info);
  ogg_sync_clear(&d->Sync);
  if (d->ThreadNews != nullptr) CloseHandle(d->ThreadNews);
  if (d->LockReady) DestroySectionLock(&d->Lock);
  ZD_FREE(d);
}

int GetTheoraMovieInfo(TheoraDecoder* d, TheoraMovieInfo* info) {
  if (d == nullptr || info == nullptr) return -1;
  info->FramesPerSecond = static_cast<double>(d->Info.fps_numerator) / d->Info.fps_denominator;
  info->TotalFrames = d->FrameCount;
  info->Width = static_cast<int>(d->Info.frame_width);
  info->Height = static_cast<int>(d->Info.frame_height);
  return 0;
}

}  // namespace ZeDod
