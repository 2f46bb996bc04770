// The movie renderer filter: every video sample lands in a CPU frame buffer (XRGB8 for YUV
// input, else the input's own pixels) and, for YUV input on a device with programmable
// shaders, in a Y plane followed by an interleaved UV plane.
//
// Lifetime: the buffers live until the filter is destroyed. The streaming thread writes them
// and the main thread reads them under the frame lock (LockFrame / UnlockFrame), so a reader
// never sees a torn frame or a freed buffer.
#pragma once

#include <cstdint>
#include <mutex>

#include "platform/dshow/DShowBase.h"

namespace ZeDod {

struct BaseImage;

inline constexpr CLSID CLSID_MovieRender = {0x8D4E8C1A, 0x3B52, 0x4E07, {0x9A, 0x61, 0x2C, 0x5F, 0x10, 0x7E, 0xB3, 0x94}};

// Format codes of the accepted subtypes.
enum MovieRenderFormat {
  MovieRenderRgb24 = 0,
  MovieRenderRgb32 = 1,
  MovieRenderYv12 = 2,
  MovieRenderNv12 = 3,
  MovieRenderYuy2 = 4,
  MovieRenderUyvy = 5,
  MovieRenderYvyu = 6,
  MovieRenderNv11 = 7,
  MovieRenderRgb565 = 8,
  MovieRenderRgb555 = 9,
  MovieRenderRgb8 = 10,
};

class D_CMovieRender : public D_CBaseVideoRenderer {
 public:
  // A new renderer (reference count 0); *result is cleared, or set to the failure.
  static D_CMovieRender* CreateInstance(D_IUnknown* outer, HRESULT* result);
  ~D_CMovieRender() override;

  HRESULT CheckMediaType(const D_CMediaType* type) override;
  HRESULT SetMediaType(const D_CMediaType* type) override;
  HRESULT DoRenderSample(D_IMediaSample* sample) override;

  // The frame lock: hold it while reading the buffers or the flags below.
  void LockFrame() { frameLock_.lock(); }
  void UnlockFrame() { frameLock_.unlock(); }

  int MediaTypeSet = 0;
  int NoShader = 0;
  int FirstFrameConverted = 0;
  int AlwaysConvert = 0;
  int YuvInput = 0;
  BaseImage* ConversionImage = nullptr;
  int FormatCode = 0;
  RGBQUAD Palette[256] = {};
  std::uint8_t* FrameBuffer = nullptr;
  std::uint8_t* PlaneBuffer = nullptr;
  std::uint8_t* UvPlane = nullptr;
  int NewFrame = 0;
  int BottomUp = 0;
  int Width = 0, Height = 0, Pitch = 0;
  int YWidth = 0, YHeight = 0, YPitch = 0;
  int UvWidth = 0, UvHeight = 0, UvPitch = 0;

 private:
  D_CMovieRender(D_IUnknown* outer, HRESULT* result);
  // Makes the buffers a set type needs (under the frame lock).
  void MakeBuffers();
  void FreeBuffers();

  std::mutex frameLock_;
  // The code of the type set, which a later CheckMediaType (a query) does not change.
  int renderCode_ = 0;
};

}  // namespace ZeDod
