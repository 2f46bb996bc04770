// The main thread's side of the decoder: seeks and steps of the target, delivering the ready
// frame as plane graphs, an XRGB8 image or a Direct3D 9 YUV surface, and the front-end
// services the decoder calls.
#include <cmath>
#include <cstring>

#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdHandle/ZdHandle.h"
#include "ZeDodSource/ZdLog/ZdLog.h"
#include "ZeDodSource/ZdMath/ZdMath.h"
#include "ZeDodSource/ZdMovie/MoviePlanes.h"
#include "ZeDodSource/ZdSystem/Clock.h"
#include "ZeDodSource/ZoDerAVodEve/TheoraDecoderRecord.h"

namespace ZeDod {

namespace {

int FrontEndShaderModel() { return Graphics_Backend_GetShaderModelVersion(); }

int FrontEndDeleteGraph(int handle) { return DeleteGraph(handle); }
int FrontEndUsesDirect3D9() { return GetGraphicsApi() == 1 ? 1 : 0; }

TheoraGraphServices& Services() {
  static TheoraGraphServices services{FrontEndShaderModel,   CreateMoviePlaneGraph, TransferMoviePlane,
                                      MoviePlaneDeletedFlag, FrontEndDeleteGraph,   FrontEndUsesDirect3D9};
  return services;
}

bool IsTheoraThreadPaused(const TheoraDecoder& d) {
  return d.ThreadState == TheoraThreadPaused || d.Failed || d.ThreadState == TheoraThreadEnded;
}

constexpr std::uint32_t FourCC(char a, char b, char c, char d) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(a)) |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(b)) << 8 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(c)) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(d)) << 24;
}

// Packs the slot into locked surface memory by the surface's FourCC.
bool PackSlotIntoSurface(const TheoraRingSlot& slot, std::uint32_t fourCC, std::uint8_t* bits, int pitch, int width,
                         int height) {
  const int w = std::min(width, slot.YWidth), h = std::min(height, slot.YHeight);
  const bool halfChroma = slot.UVWidth * 2 >= slot.YWidth && slot.UVWidth * 2 <= slot.YWidth + 1 &&
                          slot.UVHeight * 2 >= slot.YHeight && slot.UVHeight * 2 <= slot.YHeight + 1;
  if (fourCC == FourCC('Y', 'V', '1', '2')) {
    if (!halfChroma) return false;
    for (int y = 0; y < h; ++y) std::memcpy(bits + y * pitch, slot.YPlane + y * slot.YStride, w);
    // Planar V, then U, each half size at half the pitch.
    const int chromaPitch = pitch / 2;
    std::uint8_t* vPlane = bits + static_cast<std::size_t>(pitch) * height;
    std::uint8_t* uPlane = vPlane + static_cast<std::size_t>(chromaPitch) * (height / 2);
    for (int y = 0; y < std::min(slot.UVHeight, height / 2); ++y) {
      const std::uint8_t* uv = slot.UVPlane + y * slot.UVPitch;
      for (int x = 0; x < std::min(slot.UVWidth, width / 2); ++x) {
        uPlane[y * chromaPitch + x] = uv[x * 2];
        vPlane[y * chromaPitch + x] = uv[x * 2 + 1];
      }
    }
    return true;
  }
  const bool yuy2 = fourCC == FourCC('Y', 'U', 'Y', '2');
  if (!yuy2 && fourCC != FourCC('U', 'Y', 'V', 'Y')) return false;
  if (!halfChroma) return false;
  // Packed 4:2:2: each row takes the chroma row of its pair of rows.
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* luma = slot.YPlane + y * slot.YStride;
    const std::uint8_t* uv = slot.UVPlane + (y / 2) * slot.UVPitch;
    std::uint8_t* out = bits + y * pitch;
    for (int x = 0; x + 1 < w; x += 2) {
      const std::uint8_t u = uv[x], v = uv[x + 1];
      if (yuy2) {
        out[x * 2] = luma[x], out[x * 2 + 1] = u, out[x * 2 + 2] = luma[x + 1], out[x * 2 + 3] = v;
      } else {
        out[x * 2] = u, out[x * 2 + 1] = luma[x], out[x * 2 + 2] = v, out[x * 2 + 3] = luma[x + 1];
      }
    }
  }
  return true;
}

}  // namespace

TheoraGraphServices& GetTheoraGraphServices() { return Services(); }

void ResetTheoraGraphServices() {
  Services() = TheoraGraphServices{FrontEndShaderModel,   CreateMoviePlaneGraph, TransferMoviePlane,
                                   MoviePlaneDeletedFlag, FrontEndDeleteGraph,   FrontEndUsesDirect3D9};
}

int GetTheoraCurrentFrame(TheoraDecoder* d) {
  if (d == nullptr) return -1;
  ZD_ACQUIRE_SECTION_LOCK(&d->Lock);
  const int frame = d->CurrentFrame;
  ReleaseSectionLock(&d->Lock);
  return frame;
}

int SeekTheoraFrame(TheoraDecoder* d, int frame) {
  if (d == nullptr) return -1;
  ZD_ACQUIRE_SECTION_LOCK(&d->Lock);
  if (d->Failed) {
    ReleaseSectionLock(&d->Lock);
    return 0;
  }
  if (frame < 0) frame = 0;
  if (frame > d->FrameCount - 1) frame = d->FrameCount - 1;
  const int packet = d->FrameTable[frame];
  if (packet == d->TargetPacket) {
    ReleaseSectionLock(&d->Lock);
    return 0;
  }
  d->RgbDone = d->ImageDone = d->SurfaceDone = d->PlanesDone = 0;
  d->PauseRequest = 1;
  ReleaseSectionLock(&d->Lock);
  const bool paused = WaitForTheoraThread(d, IsTheoraThreadPaused, 0);
  ZD_ACQUIRE_SECTION_LOCK(&d->Lock);
  if (!paused) d->Failed = 1;
  if (!d->Failed && d->ThreadState == TheoraThreadPaused) {
    d->TargetPacket = packet;
    d->CurrentFrame = frame;
    d->SeekTarget = packet;
    d->SeekRequest = 1;
    d->ShownPacket = -1;
    d->Behind = 0;
    d->PauseRequest = 0;
  }
  ReleaseSectionLock(&d->Lock);
  return 0;
}

int SeekTheoraTime(TheoraDecoder* d, std::int64_t microseconds) {
  if (d == nullptr) return -1;
  // Whole frames of the time, counted exactly: a time on a frame's start (2000 ms at 30 fps) is
  // that frame, where a division by the frame time in floating point falls a hair short of it
  // and gives the frame before. A negative time goes to the first frame.
  const std::uint64_t numerator = d->Info.fps_numerator, denominator = d->Info.fps_denominator;
  if (microseconds <= 0 || numerator == 0 || denominator == 0) return SeekTheoraFrame(d, 0);
  std::uint32_t product[4], quotient[2];
  Mul64To128(static_cast<std::uint64_t>(microseconds), numerator, product);
  Div128By64(product, denominator * 1000000ull, quotient);
  const std::uint64_t frame = (static_cast<std::uint64_t>(quotient[1]) << 32) | quotient[0];
  return SeekTheoraFrame(d, frame > 2147483647ull ? 2147483647 : static_cast<int>(frame));
}

int AdvanceTheoraFrames(TheoraDecoder* d, int count) {
  if (d == nullptr) return -1;
  if (count <= 0) return 0;
  ZD_ACQUIRE_SECTION_LOCK(&d->Lock);
  // A step of more than the whole movie still lands inside it.
  const int from = d->CurrentFrame < 0 ? 0 : d->CurrentFrame;
  const std::int64_t next = (static_cast<std::int64_t>(from) + count) % d->FrameCount;
  // A loop's wrap restarts the frames as a seek does: no frame of the pass before is "before"
  // the first of the new one, so that frame is waited for (a decoder seen behind the movie would
  // otherwise hold the last frame of the old pass until the new pass caught up with the clock).
  if (next < from) {
    d->ShownPacket = -1;
    d->Behind = 0;
  }
  d->CurrentFrame = static_cast<int>(next);
  d->TargetPacket = d->FrameTable[d->CurrentFrame];
  d->RgbDone = d->ImageDone = d->SurfaceDone = d->PlanesDone = 0;
  ReleaseSectionLock(&d->Lock);
  return 0;
}

int IsTheoraFrameDecoded(TheoraDecoder* d, int frame) {
  if (d == nullptr) return -1;
  ZD_ACQUIRE_SECTION_LOCK(&d->Lock);
  int decoded;
  if (d->Failed || d->ThreadState == TheoraThreadEnded || d->EndOfData || d->FrameCount <= 0) {
    decoded = 1;
  } else if (d->SeekRequest || d->ThreadState == TheoraThreadSeeking) {
    // A posted seek clears the ring when the thread takes it up.
    decoded = 0;
  } else {
    const int clamped = frame < 0 ? 0 : frame >= d->FrameCount ? d->FrameCount - 1 : frame;
    decoded = FindTheoraSlot(d, d->FrameTable[clamped]) >= 0 ? 1 : 0;
  }
  ReleaseSectionLock(&d->Lock);
  return decoded;
}

namespace {

// Under the lock: the thread has settled the wanted frame - it is in the ring, or none can come.
bool WantedFrameSettled(const TheoraDecoder& d) {
  if (d.Failed || d.ThreadState == TheoraThreadEnded) return true;
  if (d.SeekRequest || d.ThreadState == TheoraThreadSeeking) return false;
  if (d.EndOfData) return true;
  for (int i = 0; i < d.RingSize; ++i)
    if (d.Ring[i].Valid && d.Ring[i].Packet == d.TargetPacket) return true;
  return false;
}

}  // namespace

int WaitForTheoraWantedFrame(TheoraDecoder* d) {
  if (d == nullptr) return -1;
  const bool settled = WaitForTheoraThread(d, WantedFrameSettled, 1);
  ZD_ACQUIRE_SECTION_LOCK(&d->Lock);
  if (!settled) d->Failed = 1;
  const int there = settled && !d->Failed && d->ThreadState != TheoraThreadEnded &&
                    FindTheoraSlot(d, d->TargetPacket) >= 0;
  ReleaseSectionLock(&d->Lock);
  return there ? 1 : 0;
}

namespace {

// The ring slot of the wanted frame, held for reading (ReleaseSlot gives it back); -1 when no
// frame can come (the stream ended or failed, or the wait ran out, which fails the decoder) or
// when there is nothing new to show. The frame is waited for while the thread decodes it. For a
// graph's update (`late` given) of a movie whose frames take the thread longer than their time
// (a 4K Theora on a busy machine: the waits would hold the game's frames with it), only the
// first frame since the open or a seek is: after it the newest decoded frame before the wanted
// one is handed out (*late), once; `again` hands out the frame shown once more.
int WaitForWantedSlot(TheoraDecoder* d, bool* late = nullptr, bool again = false) {
  int slotIndex = -1;
  if (late != nullptr) *late = false;
  const int start = GetTimeMilliseconds();
  bool waited = false;
  for (;;) {
    ZD_ACQUIRE_SECTION_LOCK(&d->Lock);
    const int state = d->ThreadState;
    if (state == TheoraThreadEnded || d->Failed) {
      ReleaseSectionLock(&d->Lock);
      return -1;
    }
    // A posted seek clears the ring when the thread takes it up: a slot found before then
    // could be refilled while it is read.
    const bool seeking = state == TheoraThreadSeeking || d->SeekRequest;
    if (!seeking) {
      slotIndex = FindTheoraSlot(d, d->TargetPacket);
      if (slotIndex < 0 && late != nullptr && d->Behind && d->ShownPacket >= 0) {
        const int before = NewestTheoraSlotBefore(d, d->TargetPacket);
        const bool fresh = before >= 0 && (again || d->Ring[before].Packet != d->ShownPacket);
        if (fresh) {
          *late = true;
          d->ReadingSlot = before;
        }
        ReleaseSectionLock(&d->Lock);
        return fresh ? before : -1;
      }
      if (slotIndex < 0 && d->EndOfData) {
        ReleaseSectionLock(&d->Lock);
        return -1;
      }
      if (slotIndex >= 0) {
        d->ReadingSlot = slotIndex;
        // A graph's wait longer than the frame's own time: the thread is behind the movie.
        const int frameMs = d->Info.fps_numerator > 0
                                ? static_cast<int>(1000ll * d->Info.fps_denominator / d->Info.fps_numerator)
                                : 0;
        if (late != nullptr && waited && ElapsedMilliseconds(GetTimeMilliseconds(), start) > frameMs) d->Behind = 1;
      }
    }
    ReleaseSectionLock(&d->Lock);
    if (slotIndex >= 0) return slotIndex;
    waited = true;
    if (ElapsedMilliseconds(GetTimeMilliseconds(), start) > TheoraWaitLimitMs) {
      ZD_ACQUIRE_SECTION_LOCK(&d->Lock);
      d->Failed = 1;
      ReleaseSectionLock(&d->Lock);
      return -1;
    }
    AwaitTheoraThreadNews(d, 1);
  }
}

// Gives back the slot read (its frame now shown, unless `shown` is false: nothing took it).
void ReleaseSlot(TheoraDecoder* d, int slotIndex, bool shown = true) {
  ZD_ACQUIRE_SECTION_LOCK(&d->Lock);
  if (shown) d->ShownPacket = d->Ring[slotIndex].Packet;
  d->ReadingSlot = -1;
  ReleaseSectionLock(&d->Lock);
}

}  // namespace

int ConvertTheoraFrame(TheoraDecoder* d, int rgb, int planes, int surface, int /*async*/, int forGraph) {
  if (d == nullptr) return 0;
  ZD_ACQUIRE_SECTION_LOCK(&d->Lock);
  const bool wantSurface = surface && d->SurfaceValid && !d->SurfaceDone;
  const bool wantPlanes = planes && !d->CpuConversion && !d->PlanesDone;
  const bool wantRgb = rgb && !d->RgbDone;
  ReleaseSectionLock(&d->Lock);
  if (!wantSurface && !wantPlanes && !wantRgb) return 0;

  bool late = false;
  const int slotIndex = WaitForWantedSlot(d, forGraph ? &late : nullptr);
  if (slotIndex < 0) return 0;
  TheoraRingSlot& slot = d->Ring[slotIndex];

  // A late frame leaves its kinds wanted: the wanted frame still comes when it is decoded.
  if (wantSurface) {
    CopyTheoraFrameToSurface(d, slotIndex);
    if (late) {
      ZD_ACQUIRE_SECTION_LOCK(&d->Lock);
      d->SurfaceDone = 0;
      ReleaseSectionLock(&d->Lock);
    }
  }
  TheoraGraphServices& services = Services();
  if (wantPlanes && services.GetShaderModelVersion() > 199) {
    const MoviePlanes planes{slot.YPlane,  slot.YWidth,  slot.YHeight,  slot.YStride,
                             slot.UVPlane, slot.UVWidth, slot.UVHeight, slot.UVPitch};
    const MoviePlaneGraphCalls calls{services.CreatePlaneGraph, services.TransferPlane,
                                     services.SetHandleDeletedFlagPointer};
    if (SendMoviePlanes(planes, &d->YGraph, &d->UVGraph, calls) && !late) {
      ZD_ACQUIRE_SECTION_LOCK(&d->Lock);
      d->PlanesDone = 1;
      ReleaseSectionLock(&d->Lock);
    }
  }
  if (wantRgb) {
    if (d->FrameImage.Data == nullptr &&
        CreateXrgb8BaseImage(static_cast<int>(d->Info.frame_width), static_cast<int>(d->Info.frame_height),
                             &d->FrameImage) != 0) {
      WriteLogText(u"Theora ムービーデコードフレームストック用画像バッファの確保に失敗しました\n");
      ReleaseSlot(d, slotIndex);
      return 0;
    }
    ConvertLumaChromaToBaseImage(slot.YPlane, slot.YStride, slot.YWidth, slot.YHeight, slot.UVPlane, slot.UVPitch,
                                 slot.UVWidth, slot.UVHeight, &d->FrameImage);
    if (!late) {
      ZD_ACQUIRE_SECTION_LOCK(&d->Lock);
      d->RgbDone = 1;
      ReleaseSectionLock(&d->Lock);
    }
  }
  ReleaseSlot(d, slotIndex);
  return 1;
}

int ConvertTheoraFrameInto(TheoraDecoder* d, BaseImage* image, int again, int forGraph) {
  if (d == nullptr || image == nullptr || image->Data == nullptr || image->Format.PixelBytes != 4) return -1;
  const TheoraRowsTarget target{[](void* user, BaseImage* rows) {
                                  *rows = *static_cast<BaseImage*>(user);
                                  return true;
                                },
                                [](void*) {}, image};
  return ConvertTheoraFrameIntoRows(d, target, again, forGraph);
}

int ConvertTheoraFrameIntoRows(TheoraDecoder* d, const TheoraRowsTarget& target, int again, int forGraph) {
  if (d == nullptr || target.Lock == nullptr || target.Unlock == nullptr) return -1;
  ZD_ACQUIRE_SECTION_LOCK(&d->Lock);
  const bool want = again || !d->ImageDone;
  ReleaseSectionLock(&d->Lock);
  if (!want) return 0;
  bool late = false;
  const int slotIndex = WaitForWantedSlot(d, forGraph ? &late : nullptr, again != 0);
  if (slotIndex < 0) return 0;
  const TheoraRingSlot& slot = d->Ring[slotIndex];
  BaseImage rows{};
  if (!target.Lock(target.User, &rows)) {
    ReleaseSlot(d, slotIndex, false);
    return -1;
  }
  const int converted =
      rows.Data == nullptr || rows.Format.PixelBytes != 4
          ? -1
          : ConvertLumaChromaToBaseImage(slot.YPlane, slot.YStride, slot.YWidth, slot.YHeight, slot.UVPlane,
                                         slot.UVPitch, slot.UVWidth, slot.UVHeight, &rows);
  target.Unlock(target.User);
  ReleaseSlot(d, slotIndex, converted == 0);
  if (converted != 0) return -1;
  if (!late) {
    ZD_ACQUIRE_SECTION_LOCK(&d->Lock);
    d->ImageDone = 1;
    ReleaseSectionLock(&d->Lock);
  }
  return 1;
}

BaseImage* GetTheoraFrameImage(TheoraDecoder* d) {
  if (d == nullptr) return nullptr;
  ZD_ACQUIRE_SECTION_LOCK(&d->Lock);
  const bool done = d->RgbDone != 0;
  ReleaseSectionLock(&d->Lock);
  if (!done) ConvertTheoraFrame(d, 1, 0, 0, 0);
  return &d->FrameImage;
}

BaseImage* PeekTheoraFrameImage(TheoraDecoder* d) { return d == nullptr ? nullptr : &d->FrameImage; }

int GetTheoraYGraph(TheoraDecoder* d) { return d == nullptr ? -1 : d->YGraph; }
int GetTheoraUVGraph(TheoraDecoder* d) { return d == nullptr ? -1 : d->UVGraph; }

TheoraYuvSurface* GetTheoraYuvSurface(TheoraDecoder* d) {
  if (d == nullptr || !Services().UsesDirect3D9()) return nullptr;
  return d->SurfaceSlot;
}

int MarkTheoraSurfaceLost(TheoraDecoder* d) {
  if (d == nullptr) return -1;
  d->SurfaceLost = 1;
  return 0;
}

int AttachTheoraYuvSurface(TheoraDecoder* d, const TheoraYuvSurface& surface) {
  if (d == nullptr) return -1;
  d->Surface = surface;
  d->SurfaceSlot = &d->Surface;
  d->SurfaceFourCC = static_cast<int>(surface.FourCC);
  d->SurfaceValid = 1;
  d->SurfaceLost = 0;
  ZD_ACQUIRE_SECTION_LOCK(&d->Lock);
  d->SurfaceDone = 0;
  ReleaseSectionLock(&d->Lock);
  return 0;
}

int ResetTheoraSurface(TheoraDecoder* d, int /*onMainThread*/) {
  if (d == nullptr) return -1;
  // The surface belongs to the Direct3D 9 device, which only the main thread touches; every
  // caller here runs on the main thread.
  if (d->SurfaceSlot != nullptr) d->SurfaceSlot->Release(d->SurfaceSlot);
  d->SurfaceSlot = nullptr;
  d->SurfaceValid = 0;
  d->SurfaceFourCC = 0;
  return 0;
}

int CopyTheoraFrameToSurface(TheoraDecoder* d, int slotIndex) {
  if (d == nullptr || slotIndex < 0 || slotIndex >= d->RingSize || !d->SurfaceValid || d->SurfaceSlot == nullptr) {
    return -1;
  }
  const TheoraRingSlot& slot = d->Ring[slotIndex];
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (d->SurfaceLost) {
      // A lost surface is given back; the device part attaches a new one after the reset.
      ResetTheoraSurface(d, 1);
      return -1;
    }
    TheoraYuvSurface* surface = d->SurfaceSlot;
    std::uint8_t* bits = nullptr;
    int pitch = 0;
    if (surface->Lock(surface, &bits, &pitch) != 0) continue;
    const bool packed = PackSlotIntoSurface(slot, surface->FourCC, bits, pitch, surface->Width, surface->Height);
    surface->Unlock(surface);
    if (!packed) return -1;
    ZD_ACQUIRE_SECTION_LOCK(&d->Lock);
    d->SurfaceDone = 1;
    ReleaseSectionLock(&d->Lock);
    return 0;
  }
  return -1;
}

}  // namespace ZeDod
