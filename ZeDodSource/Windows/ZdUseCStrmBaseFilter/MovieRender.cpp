/*
 * Turns each incoming video sample into pixels the main thread can draw. SetMediaType fixes the
 * sizes, pitches and row order for a format and allocates the buffers, and DoRenderSample then
 * fills them for each sample. RGB samples are copied into FrameBuffer. YUV samples are split into
 * PlaneBuffer when shaders can combine the planes, and are converted on the CPU through
 * ConversionImage when they cannot, or for the first frame. The frame lock covers all of this, and
 * samples that arrive before a type is set are ignored.
 */
#include "ZeDodSource/Windows/ZdUseCStrmBaseFilter/MovieRender.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "ZeDodSource/Windows/ZdUseCStrmBaseFilter/ZdUseCStrmBaseFilter.h"
#include "ZeDodSource/ZdBaseImage/YuvConvert.h"
#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"

namespace ZeDod {

namespace {

// The subtypes by format code, tried from the last code down.
const GUID* const kSubtypes[11] = {&MEDIASUBTYPE_RGB24, &MEDIASUBTYPE_RGB32, &MEDIASUBTYPE_YV12, &MEDIASUBTYPE_NV12,
                                   &MEDIASUBTYPE_YUY2,  &MEDIASUBTYPE_UYVY,  &MEDIASUBTYPE_YVYU, &MEDIASUBTYPE_NV11,
                                   &MEDIASUBTYPE_RGB565, &MEDIASUBTYPE_RGB555, &MEDIASUBTYPE_RGB8};

// The format code of a subtype, or -1.
int CodeOfSubtype(const GUID& subtype) {
  // The index into kSubtypes is the format code, so the table has to stay in the order of
  // MovieRenderFormat.
  for (int code = MovieRenderRgb8; code >= MovieRenderRgb24; --code) {
    if (IsEqualGUID(subtype, *kSubtypes[code])) return code;
  }
  return -1;
}

// Relies on the YUV codes being contiguous, from 2 to 7. A new YUV format numbered outside that
// range would get no planes.
bool IsYuvCode(int code) { return code >= MovieRenderYv12 && code <= MovieRenderNv11; }

// Frames above this size are refused (the buffers' sizes stay within 32-bit counts).
constexpr int kMaxSide = 16384;

// Bytes one sample of the format holds: whole rows of the pitch for RGB input, the packed
// planes or groups of the YUV layouts.
std::int64_t FrameBytes(int code, int width, int height, int pitch) {
  // Halves and quarters round down, so an odd last column or row has no chroma. YV12 at 5x3 needs
  // 15 + 2 * 2 * 1 = 19 bytes, and YUY2 at 5x3 needs 2 * 4 * 3 = 24.
  const std::int64_t w = width, h = height;
  switch (code) {
    case MovieRenderYv12:
    case MovieRenderNv12:
      return w * h + 2 * (w / 2) * (h / 2);
    case MovieRenderNv11:
      return w * h + 2 * (w / 4) * h;
    case MovieRenderYuy2:
    case MovieRenderUyvy:
    case MovieRenderYvyu:
      return (w / 2) * 4 * h;
    default:
      return static_cast<std::int64_t>(pitch) * h;
  }
}

int ConvertByCode(int code, const void* source, int width, int height, BaseImage* image) {
  switch (code) {
    case MovieRenderYv12: return ConvertYv12ToBaseImage(source, width, height, image);
    case MovieRenderNv12: return ConvertNv12ToBaseImage(source, width, height, image);
    case MovieRenderNv11: return ConvertNv11ToBaseImage(source, width, height, image);
    case MovieRenderYuy2: return ConvertYuy2ToBaseImage(source, width, height, image);
    case MovieRenderUyvy: return ConvertUyvyToBaseImage(source, width, height, image);
    case MovieRenderYvyu: return ConvertYvyuToBaseImage(source, width, height, image);
    // RGB codes end here; DoRenderSample copies those samples directly and does not call this for
    // them.
    default: return -1;
  }
}

int SplitByCode(int code, const void* source, int width, int height, void* luma, void* chroma) {
  switch (code) {
    case MovieRenderYv12: return SplitYv12ToLumaChroma(source, width, height, luma, chroma);
    case MovieRenderNv12: return SplitNv12ToLumaChroma(source, width, height, luma, chroma);
    case MovieRenderNv11: return SplitNv11ToLumaChroma(source, width, height, luma, chroma);
    case MovieRenderYuy2: return SplitYuy2ToLumaChroma(source, width, height, luma, chroma);
    case MovieRenderUyvy: return SplitUyvyToLumaChroma(source, width, height, luma, chroma);
    case MovieRenderYvyu: return SplitYvyuToLumaChroma(source, width, height, luma, chroma);
    // For RGB codes, which have no planes. The caller takes any non-zero result as no new plane
    // data.
    default: return -1;
  }
}

}  // namespace

D_CMovieRender* D_CMovieRender::CreateInstance(D_IUnknown* outer, HRESULT* result) {
  HRESULT hr = S_OK;
  auto* render = new (std::nothrow) D_CMovieRender(outer, &hr);
  if (render == nullptr) hr = E_OUTOFMEMORY;
  // The constructor reports failure through hr, but a missing input pin may leave hr at success,
  // so that case is given an error code of its own.
  if (render != nullptr && (FAILED(hr) || render->InputPin() == nullptr)) {
    // Deleted directly, since the new object starts with a reference count of 0 and there is
    // nothing to release.
    delete render;
    render = nullptr;
    if (SUCCEEDED(hr)) hr = E_OUTOFMEMORY;
  }
  if (result != nullptr) *result = hr;
  return render;
}

D_CMovieRender::D_CMovieRender(D_IUnknown* outer, HRESULT* result)
    : D_CBaseVideoRenderer(CLSID_MovieRender, "MovieRenderer", outer, result) {}

D_CMovieRender::~D_CMovieRender() {
  std::lock_guard<std::mutex> hold(frameLock_);
  FreeBuffers();
  if (ConversionImage != nullptr) {
    DisposeBaseImage(ConversionImage);
    delete ConversionImage;
    ConversionImage = nullptr;
  }
}

HRESULT D_CMovieRender::CheckMediaType(const D_CMediaType* type) {
  if (type == nullptr) return E_POINTER;
  if (!IsEqualGUID(type->formattype, FORMAT_VideoInfo)) return E_INVALIDARG;
  // The video header must really be there before anything reads it.
  if (type->pbFormat == nullptr || type->cbFormat < sizeof(VIDEOINFOHEADER)) return E_INVALIDARG;
  if (!IsEqualGUID(type->majortype, MEDIATYPE_Video)) return E_FAIL;
  const int code = CodeOfSubtype(type->subtype);
  if (code < 0) return E_FAIL;
  std::lock_guard<std::mutex> hold(frameLock_);
  // Only the public FormatCode follows a query. Rendering goes by renderCode_, so probing other
  // types does not disturb a running stream.
  FormatCode = code;
  return S_OK;
}

HRESULT D_CMovieRender::SetMediaType(const D_CMediaType* type) {
  if (type == nullptr) return E_POINTER;
  if (type->pbFormat == nullptr || type->cbFormat < sizeof(VIDEOINFOHEADER)) return E_INVALIDARG;
  VIDEOINFOHEADER header;
  // Copied out, so the fields can be read whatever the alignment of the format block.
  std::memcpy(&header, type->pbFormat, sizeof header);
  const int width = header.bmiHeader.biWidth;
  // The sign of biHeight gives the row order and not the size: -480 is a top-down picture 480 rows
  // high.
  const int height = header.bmiHeader.biHeight < 0 ? -header.bmiHeader.biHeight : header.bmiHeader.biHeight;
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return E_INVALIDARG;
  const int code = CodeOfSubtype(type->subtype);
  if (code < 0) return E_FAIL;

  // Everything that can refuse the type comes before this point, so a rejected type leaves the
  // previous format and its buffers untouched.
  std::lock_guard<std::mutex> hold(frameLock_);
  FormatCode = code;
  renderCode_ = code;
  // The image has the old size, and MakeBuffers creates one only when there is none, so it has to
  // go before the new size is used.
  if (ConversionImage != nullptr) {
    DisposeBaseImage(ConversionImage);
    delete ConversionImage;
    ConversionImage = nullptr;
  }
  Width = width;
  Height = height;
  BottomUp = header.bmiHeader.biHeight >= 0 ? 1 : 0;
  YuvInput = 0;
  NoShader = 0;
  YWidth = YHeight = YPitch = UvWidth = UvHeight = UvPitch = 0;
  switch (renderCode_) {
    // RGB rows are padded to a multiple of 4 bytes. A width of 5 gives 15 bytes of RGB24, and (15
    // + 3) & ~3 = 16.
    case MovieRenderRgb24: Pitch = (width * 3 + 3) & ~3; break;
    case MovieRenderRgb32: Pitch = width * 4; break;
    case MovieRenderRgb565:
    case MovieRenderRgb555: Pitch = (width * 2 + 3) & ~3; break;
    case MovieRenderRgb8: Pitch = (width + 3) & ~3; break;
    default:
      // YUV input is taken as top-down whatever the sign of biHeight. FrameBuffer then holds 4
      // bytes per pixel, the layout of the conversion image.
      BottomUp = 0;
      Pitch = width * 4;
      YuvInput = 1;
      // A reported version below 200 means no plane buffer is made, so every sample goes through
      // the CPU conversion.
      NoShader = GetStrmFilterServices().GetShaderModelVersion() < 200 ? 1 : 0;
      YWidth = width;
      YHeight = height;
      YPitch = width;
      if (renderCode_ == MovieRenderYv12 || renderCode_ == MovieRenderNv12) {
        // UvWidth counts U/V pairs and UvPitch counts bytes, two for each pair. A width of 5 gives
        // 2 pairs and a pitch of 4.
        UvWidth = width / 2;
        UvHeight = height / 2;
        UvPitch = width & ~1;
      } else if (renderCode_ == MovieRenderNv11) {
        UvWidth = width / 4;
        UvHeight = height;
        UvPitch = 2 * (width / 4);
      } else {
        // The packed 4:2:2 formats halve the chroma across but keep it for every row, so UvHeight
        // is the full height.
        UvWidth = width / 2;
        UvHeight = height;
        UvPitch = 2 * (width / 2);
      }
      break;
  }
  if (renderCode_ == MovieRenderRgb8) {
    // The palette as far as the format block holds it.
    std::memset(Palette, 0, sizeof Palette);
    // This unsigned difference wraps when the block ends before the colours, so it is used only
    // after the check below.
    const ULONG available = type->cbFormat - static_cast<ULONG>(offsetof(VIDEOINFO, bmiColors));
    if (type->cbFormat > offsetof(VIDEOINFO, bmiColors)) {
      std::memcpy(Palette, type->pbFormat + offsetof(VIDEOINFO, bmiColors),
                  available < sizeof Palette ? available : sizeof Palette);
    }
  }
  // Comes after all sizes are set, because MakeBuffers works from them. The lock is held
  // throughout, so a reader sees either the old buffers with the old sizes or the new ones.
  FreeBuffers();
  MakeBuffers();
  NewFrame = 0;
  MediaTypeSet = 1;
  return S_OK;
}

void D_CMovieRender::FreeBuffers() {
  if (FrameBuffer != nullptr) ZD_FREE(FrameBuffer);
  if (PlaneBuffer != nullptr) ZD_FREE(PlaneBuffer);
  FrameBuffer = nullptr;
  PlaneBuffer = nullptr;
  // UvPlane points into PlaneBuffer and is not an allocation of its own, so it is cleared and
  // never freed.
  UvPlane = nullptr;
}

void D_CMovieRender::MakeBuffers() {
  // Each buffer is made only when it is missing. DoRenderSample calls this for every sample, so an
  // allocation that failed once is tried again.
  if (YuvInput != 0 && ConversionImage == nullptr) {
    auto* image = new (std::nothrow) BaseImage{};
    if (image != nullptr && CreateXrgb8BaseImage(Width, Height, image) == 0) {
      // Cleared, so the column or row an odd size leaves unconverted is black.
      std::memset(image->Data, 0, static_cast<std::size_t>(image->Pitch) * image->Height);
      ConversionImage = image;
    } else {
      delete image;
    }
  }
  if (FrameBuffer == nullptr && Pitch > 0 && Height > 0) {
    FrameBuffer = static_cast<std::uint8_t*>(ZD_CALLOC(static_cast<std::size_t>(Pitch) * Height));
  }
  if (PlaneBuffer == nullptr && NoShader == 0 && IsYuvCode(renderCode_) && YPitch > 0) {
    const std::size_t yBytes = static_cast<std::size_t>(YPitch) * YHeight;
    // Both planes share one zeroed block. The extra byte keeps UvPlane inside it even when the
    // chroma is empty, as with a width of 1.
    PlaneBuffer = static_cast<std::uint8_t*>(ZD_CALLOC(yBytes + static_cast<std::size_t>(UvPitch) * UvHeight + 1));
    UvPlane = PlaneBuffer != nullptr ? PlaneBuffer + yBytes : nullptr;
  }
}

HRESULT D_CMovieRender::DoRenderSample(D_IMediaSample* sample) {
  if (sample == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> hold(frameLock_);
  if (MediaTypeSet == 0) return S_OK;
  MakeBuffers();
  BYTE* data = nullptr;
  // Dropping a sample still returns S_OK, so one bad sample is not reported upstream as a failure.
  if (FAILED(sample->GetPointer(&data)) || data == nullptr) return S_OK;
  // A sample shorter than a frame of its format is skipped, never read past its end.
  if (sample->GetActualDataLength() < FrameBytes(renderCode_, Width, Height, Pitch)) return S_OK;

  // With planes available the costly CPU conversion runs only until one frame has succeeded,
  // unless AlwaysConvert asks for it. Without planes, FrameBuffer is the only output and is filled
  // every time.
  if (FrameBuffer != nullptr && (PlaneBuffer == nullptr || AlwaysConvert != 0 || FirstFrameConverted == 0)) {
    const std::uint8_t* source = data;
    int sourcePitch = Pitch;
    bool converted = true;
    if (YuvInput != 0) {
      converted = ConversionImage != nullptr && ConvertByCode(renderCode_, data, Width, Height, ConversionImage) == 0;
      if (converted) {
        source = ConversionImage->Data;
        sourcePitch = ConversionImage->Pitch;
      }
    }
    if (converted) {
      FirstFrameConverted = 1;
      // Only RGB input gets here, so source and target rows have the same pitch. With 480 rows,
      // target row 0 comes from source row 479, which leaves FrameBuffer top-down.
      if (BottomUp != 0) {
        for (int row = 0; row < Height; ++row) {
          std::memcpy(FrameBuffer + static_cast<std::size_t>(row) * Pitch,
                      source + static_cast<std::size_t>(Height - 1 - row) * sourcePitch, static_cast<std::size_t>(Pitch));
        }
      } else if (sourcePitch == Pitch) {
        std::memcpy(FrameBuffer, source, static_cast<std::size_t>(Pitch) * Height);
      } else {
        // The conversion image may have its own pitch, so rows are copied one by one and the
        // padding at their ends is left out.
        for (int row = 0; row < Height; ++row) {
          std::memcpy(FrameBuffer + static_cast<std::size_t>(row) * Pitch,
                      source + static_cast<std::size_t>(row) * sourcePitch, static_cast<std::size_t>(Pitch));
        }
      }
      NewFrame = 1;
    }
  }
  // Independent of the copy above: a first YUV frame can fill both buffers, and either one is
  // enough to mark a new frame.
  if (PlaneBuffer != nullptr && SplitByCode(renderCode_, data, Width, Height, PlaneBuffer, UvPlane) == 0) {
    NewFrame = 1;
  }
  return S_OK;
}

}  // namespace ZeDod
