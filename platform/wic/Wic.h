// Our own declarations of the imaging-component shapes the image loader calls: the factory,
// a stream over memory, a decoder and its frames, and a format converter, with the error codes
// they answer. The platform serves one factory class (ZdWicRegisterClass), whose decoders read
// GIF through giflib and WebP through libwebp; frame 0 only.
#pragma once

#include "platform/base/WinTypes.h"

struct WICRect {
  INT X, Y, Width, Height;
};

using WICPixelFormatGUID = GUID;
using REFWICPixelFormatGUID = const GUID&;

inline constexpr HRESULT WINCODEC_ERR_COMPONENTNOTFOUND = static_cast<HRESULT>(0x88982F50u);
inline constexpr HRESULT WINCODEC_ERR_BADIMAGE = static_cast<HRESULT>(0x88982F60u);
inline constexpr HRESULT WINCODEC_ERR_FRAMEMISSING = static_cast<HRESULT>(0x88982F62u);
inline constexpr HRESULT WINCODEC_ERR_UNSUPPORTEDOPERATION = static_cast<HRESULT>(0x88982F81u);
inline constexpr HRESULT WINCODEC_ERR_INSUFFICIENTBUFFER = static_cast<HRESULT>(0x88982F8Cu);
inline constexpr HRESULT WINCODEC_ERR_NOTINITIALIZED = static_cast<HRESULT>(0x88982F0Cu);

enum WICDecodeOptions { WICDecodeMetadataCacheOnDemand = 0, WICDecodeMetadataCacheOnLoad = 1 };
enum WICBitmapDitherType { WICBitmapDitherTypeNone = 0, WICBitmapDitherTypeErrorDiffusion = 8 };
enum WICBitmapPaletteType { WICBitmapPaletteTypeCustom = 0, WICBitmapPaletteTypeMedianCut = 1 };

// {CACAF262-9370-4615-A13B-9F5539DA4C0A}
inline constexpr CLSID CLSID_WICImagingFactory = {0xCACAF262, 0x9370, 0x4615, {0xA1, 0x3B, 0x9F, 0x55, 0x39, 0xDA, 0x4C, 0x0A}};
// {EC5EC8A9-C395-4314-9C77-54D7A935FF70}
inline constexpr IID IID_IWICImagingFactory = {0xEC5EC8A9, 0xC395, 0x4314, {0x9C, 0x77, 0x54, 0xD7, 0xA9, 0x35, 0xFF, 0x70}};

// {6FDDC324-4E03-4BFE-B185-3D77768DC9xx}: the pixel-format family; the last byte names the format.
inline constexpr GUID WicPixelFormat(BYTE last) {
  return {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, last}};
}
inline constexpr WICPixelFormatGUID GUID_WICPixelFormat8bppIndexed = WicPixelFormat(0x04);
inline constexpr WICPixelFormatGUID GUID_WICPixelFormat24bppBGR = WicPixelFormat(0x0C);
inline constexpr WICPixelFormatGUID GUID_WICPixelFormat24bppRGB = WicPixelFormat(0x0D);
inline constexpr WICPixelFormatGUID GUID_WICPixelFormat32bppBGR = WicPixelFormat(0x0E);
inline constexpr WICPixelFormatGUID GUID_WICPixelFormat32bppBGRA = WicPixelFormat(0x0F);
inline constexpr WICPixelFormatGUID GUID_WICPixelFormat32bppRGBA = {
    0xF5C7AD2D, 0x6A8D, 0x43DD, {0xA7, 0xA8, 0xA2, 0x99, 0x35, 0x26, 0x1A, 0xE9}};
inline constexpr WICPixelFormatGUID GUID_WICPixelFormat32bppRGB = {
    0xD98C6B95, 0x3EFE, 0x47D6, {0xBB, 0x25, 0xEB, 0x17, 0x48, 0xAB, 0x0C, 0xF1}};

struct IWicUnknown {
  virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IWicUnknown() = default;
};

struct IWICBitmapSource : IWicUnknown {
  virtual HRESULT GetSize(UINT* width, UINT* height) = 0;
  virtual HRESULT GetPixelFormat(WICPixelFormatGUID* format) = 0;
  // rect null: the whole frame. stride and size in bytes.
  virtual HRESULT CopyPixels(const WICRect* rect, UINT stride, UINT size, BYTE* buffer) = 0;

 protected:
  ~IWICBitmapSource() = default;
};

struct IWICBitmapFrameDecode : IWICBitmapSource {
 protected:
  ~IWICBitmapFrameDecode() = default;
};

struct IWICStream : IWicUnknown {
  virtual HRESULT InitializeFromMemory(BYTE* data, DWORD size) = 0;

 protected:
  ~IWICStream() = default;
};

struct IWICBitmapDecoder : IWicUnknown {
  virtual HRESULT GetFrameCount(UINT* count) = 0;
  virtual HRESULT GetFrame(UINT index, IWICBitmapFrameDecode** frame) = 0;

 protected:
  ~IWICBitmapDecoder() = default;
};

struct IWICFormatConverter : IWICBitmapSource {
  virtual HRESULT Initialize(IWICBitmapSource* source, REFWICPixelFormatGUID destination, WICBitmapDitherType dither,
                             void* palette, double alphaThresholdPercent, WICBitmapPaletteType paletteType) = 0;
  virtual HRESULT CanConvert(REFWICPixelFormatGUID source, REFWICPixelFormatGUID destination, BOOL* can) = 0;

 protected:
  ~IWICFormatConverter() = default;
};

struct IWICImagingFactory : IWicUnknown {
  virtual HRESULT CreateStream(IWICStream** stream) = 0;
  virtual HRESULT CreateDecoderFromStream(IWICStream* stream, const GUID* vendor, WICDecodeOptions options,
                                          IWICBitmapDecoder** decoder) = 0;
  virtual HRESULT CreateFormatConverter(IWICFormatConverter** converter) = 0;

 protected:
  ~IWICImagingFactory() = default;
};

// Registers the factory class with the platform's COM classes (platform/com).
void ZdWicRegisterClass();
