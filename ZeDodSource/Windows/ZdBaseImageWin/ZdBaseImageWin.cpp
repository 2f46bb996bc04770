/*
 * Decodes the first frame of an in-memory image through the Windows Imaging Component into a
 * BaseImage with tightly packed rows. StartImagingFactory stores one shared factory, which
 * LoadImageWithWic needs for each decode and ReleaseImagingFactory gives up. A decode opens the
 * frame, picks a pixel format, checks the size, allocates the buffer and copies the pixels,
 * through a converter when the frame's own layout has no direct match.
 */
#include "ZeDodSource/Windows/ZdBaseImageWin/ZdBaseImageWin.h"

#include <atomic>
#include <cstring>
#include <cstdint>

#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/ZdFile/ZdFile.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"
#include "platform/base/ImageSizeBudget.h"
#include "platform/wic/Wic.h"

namespace ZeDod {
namespace {

constexpr DWORD kInProcessServer = 1;

std::atomic<IWICImagingFactory*> g_factory{nullptr};

// The WIC objects of one decode, released in any case.
struct WicDecode {
  IWICStream* stream = nullptr;
  IWICBitmapDecoder* decoder = nullptr;
  IWICBitmapFrameDecode* frame = nullptr;
  IWICFormatConverter* converter = nullptr;
  // Runs on each return path; members not yet created are still null and are skipped. Users go
  // before what they were built on: converter, frame, decoder, stream.
  ~WicDecode() {
    if (converter != nullptr) converter->Release();
    if (frame != nullptr) frame->Release();
    if (decoder != nullptr) decoder->Release();
    if (stream != nullptr) stream->Release();
  }
};

// The pixel format of a frame format that needs no conversion; false for any other.
bool DirectFormat(const WICPixelFormatGUID& wic, PixelFormat* format) {
  // WIC names channels in memory order while the library's formats name them from the high bits
  // down, so BGRA bytes match Argb8 on a little-endian machine.
  auto is = [&](const GUID& g) { return std::memcmp(&wic, &g, sizeof(GUID)) == 0; };
  if (is(GUID_WICPixelFormat32bppBGRA)) return SetupArgb8Format(format) == 0;
  if (is(GUID_WICPixelFormat32bppRGBA)) return SetupAbgr8Format(format) == 0;
  if (is(GUID_WICPixelFormat32bppBGR)) return SetupXrgb8Format(format) == 0;
  // Red lies in the lowest byte here, and the zero alpha mask leaves the fourth byte unused.
  if (is(GUID_WICPixelFormat32bppRGB)) return SetupPixelFormat(format, 32, 0xFF, 0xFF00, 0xFF0000, 0) == 0;
  if (is(GUID_WICPixelFormat24bppBGR)) return SetupRgb24Format(format) == 0;
  if (is(GUID_WICPixelFormat24bppRGB)) return SetupBgr24Format(format) == 0;
  return false;
}

// For failures after the pixel buffer exists: frees it and clears Data, so the caller is not left
// with a dangling pointer.
int FailDecode(BaseImage* image) {
  if (image->Data != nullptr) ZD_FREE(image->Data);
  image->Data = nullptr;
  return -1;
}

}  // namespace

int StartImagingFactory() {
  void* object = nullptr;
  if (WinApi_CoCreateInstance(CLSID_WICImagingFactory, nullptr, kInProcessServer, IID_IWICImagingFactory, &object, 0) ==
          S_OK &&
      object != nullptr) {
    // A repeated start swaps the new factory in and releases the earlier one; a failed creation
    // leaves the earlier one in place.
    IWICImagingFactory* old = g_factory.exchange(static_cast<IWICImagingFactory*>(object));
    if (old != nullptr) old->Release();
  }
  SetPlatformImageLoaderLast(1);
  return 0;
}

int ReleaseImagingFactory() {
  // The exchange gives the pointer to one caller only, so a second release finds null and does
  // nothing.
  IWICImagingFactory* factory = g_factory.exchange(nullptr);
  if (factory != nullptr) factory->Release();
  return 0;
}

// The header-only flag is not looked at: the pixels are always decoded.
int LoadImageWithWic(StreamSource* source, BaseImage* image, int) {
  IWICImagingFactory* factory = g_factory.load();
  if (factory == nullptr || source == nullptr || image == nullptr) return -1;
  // Only a memory stream hands over its bytes; the pipeline reads whole files into one.
  if (source->functions.Read != GetMemoryStreamFunctions().Read || source->data == nullptr) return -1;
  // The cast is valid only because the Read function matched the memory stream's own above.
  const auto* memory = static_cast<const MemoryStream*>(source->data);
  WicDecode wic;
  UINT width = 0, height = 0;
  WICPixelFormatGUID frameFormat{};
  // Each step uses the object made by the one before, and the chain stops at the first failure.
  // The stream reads the caller's bytes in place, so they must outlive the decode.
  if (factory->CreateStream(&wic.stream) != S_OK ||
      wic.stream->InitializeFromMemory(const_cast<BYTE*>(memory->data), memory->size) != S_OK ||
      factory->CreateDecoderFromStream(wic.stream, nullptr, WICDecodeMetadataCacheOnDemand, &wic.decoder) != S_OK ||
      wic.decoder->GetFrame(0, &wic.frame) != S_OK || wic.frame->GetSize(&width, &height) != S_OK ||
      wic.frame->GetPixelFormat(&frameFormat) != S_OK) {
    return -1;
  }
  // A format without a direct match is delivered as 32-bit BGRA, which Argb8 describes; the
  // converter below must keep that same target.
  const bool convert = !DirectFormat(frameFormat, &image->Format);
  if (convert) SetupArgb8Format(&image->Format);
  // The sizes come from the file: the buffer size is computed in 64 bits and refused when it
  // does not fit the image record or cannot be allocated.
  const std::uint64_t pitch = static_cast<std::uint64_t>(image->Format.PixelBytes) * width;
  // For 1000 x 500 at 4 bytes a pixel, pitch is 4000 and bytes 2000000. A product that wrapped 64
  // bits would need a pitch the limit below already refuses.
  const std::uint64_t bytes = pitch * height;
  if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF || pitch > 0x7FFFFFFF ||
      bytes > 0xFFFFFFFFull || !ZdImageSizeAllowed(width, height)) {
    return -1;
  }
  image->Width = static_cast<std::int32_t>(width);
  image->Height = static_cast<std::int32_t>(height);
  image->Pitch = static_cast<std::int32_t>(pitch);
  image->MipMapCount = 0;
  image->GraphType = 0;
  image->Data = static_cast<std::uint8_t*>(ZD_MALLOC(static_cast<std::size_t>(bytes)));
  if (image->Data == nullptr) return -1;
  IWICBitmapSource* pixels = wic.frame;
  if (convert) {
    // CanConvert reports its answer in the flag, so both its result code and the flag have to
    // agree.
    BOOL can = FALSE;
    if (factory->CreateFormatConverter(&wic.converter) != S_OK ||
        wic.converter->CanConvert(frameFormat, GUID_WICPixelFormat32bppBGRA, &can) != S_OK || !can ||
        wic.converter->Initialize(wic.frame, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeErrorDiffusion, nullptr,
                                  0.0, WICBitmapPaletteTypeMedianCut) != S_OK) {
      return FailDecode(image);
    }
    pixels = wic.converter;
  }
  // The null rectangle asks for the whole frame; both casts keep their value thanks to the limits
  // checked above.
  if (pixels->CopyPixels(nullptr, static_cast<UINT>(pitch), static_cast<UINT>(bytes), image->Data) != S_OK) {
    return FailDecode(image);
  }
  return 0;
}

}  // namespace ZeDod
