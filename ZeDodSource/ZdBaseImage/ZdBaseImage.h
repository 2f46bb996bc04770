// The library's CPU images: the pixel-format record and its builders, the one pixel
// converter between any two layouts, base images and their operations, block-compression
// decoding, and the image loading pipeline with its loader tables (BMP, TGA, DDS, the raw
// "BGRA" and "DBIM" formats here; PNG, JPEG and TIFF in ZdUseCLib).
#pragma once

#include <cstddef>
#include <cstdint>

#include "ZeDodSource/ZdFile/ZdFile.h"
#include "platform/base/WinTypes.h"

struct BITMAPINFO;

namespace ZeDod {

// ------------------------------------------------------------------ pixel formats

// One palette entry as it lies in memory: blue, green, red, alpha.
struct PaletteEntry {
  std::uint8_t Blue, Green, Red, Alpha;
};

struct PixelFormat {
  std::uint8_t CompressedType;  // 0 none; 1..5 DXT1..DXT5; 6 BC7; 7 BC7 sRGB
  std::uint8_t ChannelCount;    // 0: mask form; 1..4: that many equal channels
  std::uint8_t ChannelBits;     // channel form: 8, 16 or 32
  std::uint8_t FloatFlag;       // channel form: float (32) or half float (16) channels
  std::uint8_t PixelBytes;
  std::uint8_t ColorBits;
  std::uint8_t SpareShift;
  std::uint8_t SpareWidth;
  std::uint8_t RedWidth, GreenWidth, BlueWidth, AlphaWidth;
  std::uint8_t RedShift, GreenShift, BlueShift, AlphaShift;
  std::uint32_t RedMask, GreenMask, BlueMask, AlphaMask;
  std::uint32_t SpareMask;
  std::uint32_t MaxPaletteIndex;
  PaletteEntry Palette[256];
};

struct FloatColor {
  float r, g, b, a;
};

int SetupPalette8Format(PixelFormat* format);
int SetupGrayPalette8Format(PixelFormat* format);
int SetupPalette8CubeFormat(PixelFormat* format, int withAlpha);
int SetupXrgb8Format(PixelFormat* format);
int SetupArgb8Format(PixelFormat* format);
int SetupAbgr8Format(PixelFormat* format);
int SetupRgb24Format(PixelFormat* format);
int SetupBgr24Format(PixelFormat* format);
int SetupXrgb1555Format(PixelFormat* format);
int SetupRgb565Format(PixelFormat* format);
int SetupRgbaFloatFormat(PixelFormat* format);
int SetupPixelFormat(PixelFormat* format, int colorBits, std::uint32_t redMask, std::uint32_t greenMask,
                     std::uint32_t blueMask, std::uint32_t alphaMask, int channelCount = 0, int channelBits = 0,
                     int floatFlag = 0);
int UpdatePixelFormatSpareMask(PixelFormat* format);

std::uint32_t PackPixelColor(const PixelFormat* format, int r, int g, int b, int a);
int UnpackPixelColor(const PixelFormat* format, std::uint32_t value, int* r, int* g, int* b, int* a);

// The colour value of the current screen. The graphics front end tells whether drawing goes
// through a device and, on the software path, the software screen's format; without a
// front end the device form is used.
std::uint32_t MakeScreenColor(int r, int g, int b);
int SplitScreenColor(std::uint32_t color, int* r, int* g, int* b);
void SetScreenColorSource(int (*drawsThroughDevice)(), const PixelFormat* (*softwareScreenFormat)());

float HalfFloatToFloat(std::uint16_t half);
// The colour of one read-back pixel as 0xFFRRGGBB, as both device back ends read a target:
// float channels (16-bit half floats or 32-bit floats) from channels 0, 1, 2, a missing
// channel counting as 1.0, each mapped to 0..255 (at most 0: 0, at least 1: 255, else
// trunc(value x 255)); other formats unpacked from the pixel's first four bytes.
std::uint32_t ReadBackPixelColour(const PixelFormat* format, const void* pixel);
std::uint16_t FloatToHalfFloat(float value);
FloatColor* MakeFloatColor(FloatColor* out, float r, float g, float b, float a);

// Whether the format carries alpha (mask form: an alpha channel; channel form: 4 channels).
bool PixelFormatHasAlpha(const PixelFormat& format);

// ------------------------------------------------------------------ pixel conversion

// Dither modes.
inline constexpr int DitherNone = 0;
inline constexpr int DitherOrdered = 1;
inline constexpr int DitherCarried = 2;

int ConvertPixelFormatRect(void* destination, int destinationPitch, const PixelFormat* destinationFormat,
                           const void* source, int sourcePitch, const PixelFormat* sourceFormat,
                           const void* alphaImage, int alphaPitch, const PixelFormat* alphaFormat,
                           const RECT* sourceRect, int transparentFlag, std::uint32_t transparentColor,
                           int ditherMode, int alphaOnly, int alphaFromRed, int paletteRemap, int destinationX,
                           int destinationY);

// ------------------------------------------------------------------ base images

struct BaseImage {
  PixelFormat Format;
  std::int32_t Width;
  std::int32_t Height;
  std::int32_t Pitch;
  std::uint8_t* Data;
  std::int32_t MipMapCount;
  std::int32_t GraphType;  // 0 plain, 6 cube map
};

int CreateBaseImageOfFormat(int width, int height, const PixelFormat* format, BaseImage* image);
int CreateArgb8BaseImage(int width, int height, BaseImage* image);
int CreateXrgb8BaseImage(int width, int height, BaseImage* image);
int CreateRgb24BaseImage(int width, int height, BaseImage* image);
int CreatePalette8BaseImage(int width, int height, BaseImage* image);
int CreateFloat4BaseImage(BaseImage* image);
int DisposeBaseImage(BaseImage* image);
int DisposeBaseImageAlias(BaseImage* image);
std::int64_t GetBaseImageDataSize(const BaseImage* image);
int PaintBaseImage(BaseImage* image, int r, int g, int b, int a);
int FillBaseImageRectWhite(BaseImage* image, int x, int y, int width, int height);
int ClearBaseImageRect(BaseImage* image, int x, int y, int width, int height);
int SetBaseImagePixel(BaseImage* image, int x, int y, int r, int g, int b, int a);
int GetBaseImagePixel(BaseImage* image, int x, int y, int* r, int* g, int* b, int* a);
int DrawBaseImageCircle(BaseImage* image, int centerX, int centerY, int radius);
int ConvertBaseImageRect(int width, int height, int x, int y, BaseImage* source, BaseImage* destination);
int ConvertBaseImageFormat(BaseImage* source, BaseImage* destination);
int ReverseBaseImageHorizontally(BaseImage* image);
int ReverseBaseImageVertically(BaseImage* image);
int GetBaseImageMaxByte(const BaseImage* image);
std::uint32_t GetBaseImageFirstPixelColor(const BaseImage* image);
int HalveImageForMipmap(const PixelFormat* format, void* destination, int destinationPitch, const void* source,
                        int sourcePitch, int sourceWidth, int sourceHeight);
int PremultiplyBaseImageAlpha(BaseImage* image);

int InitializeBaseImage();
int TerminateBaseImage();
int IsBaseImageStarted();

// M[a][b] = a x b / 255 and D[a][b] = min(a x 255 / b, 255) (0 for b = 0), filled at start.
extern std::uint8_t AlphaMultiplyTable[256][256];
extern std::uint8_t AlphaDivideTable[256][256];

// ------------------------------------------------------------------ block compression

int DecodeDxtBaseImage(BaseImage* image, int releaseOld);

// ------------------------------------------------------------------ loading pipeline

// A built-in or platform loader: 0 when it filled the image, -1 when the data is not its own.
using ImageLoaderFunction = int (*)(StreamSource* stream, BaseImage* image, int headerOnly);
using UserImageLoaderFunction = int (*)(StreamSource* stream, BaseImage* image);

inline constexpr int MaxUserImageLoaders = 10;
inline constexpr int ImageLoaderCount = 9;
inline constexpr int PlatformImageLoaderCount = 1;

struct ImageLoadSettings {
  UserImageLoaderFunction UserLoaders[MaxUserImageLoaders];
  std::int32_t UserLoaderCount;
  std::int32_t HeaderOnly;
  LowLevelFileFunctions FileFunctions;
  StreamFunctions FileStreamFunctions;
  StreamFunctions MemoryStreamFunctions;
  std::int32_t PremultiplyAlpha;
  std::int32_t DecodeBlockCompressed;
  std::int32_t UseTransparentColor;
  std::uint32_t TransparentColor;
};

extern const ImageLoaderFunction ImageLoaderTable[ImageLoaderCount];
extern ImageLoaderFunction PlatformImageLoaderTable[PlatformImageLoaderCount];

// Module settings the capture copies.
int SetImageLoadTransparentColor(std::uint32_t color);
int SetImageLoadTransparentColorUse(int flag);
int SetImageLoadPremultiplyAlpha(int flag);
int SetImageLoadDecodeBlockCompressed(int flag);
int SetPlatformImageLoaderLast(int flag);
int GetPlatformImageLoaderLast();

int CaptureImageLoadSettings(ImageLoadSettings* settings);
int RunImageLoaders(ImageLoadSettings* settings, StreamSource* stream, BaseImage* image);
int LoadBaseImageCore(ImageLoadSettings* settings, const char16_t* path, const void* memoryImage,
                      std::size_t memorySize, int fromMemory, int bitmapOutput, int mirror, int noKeying,
                      BaseImage* imageOut, BITMAPINFO** bitmapInfoOut, void** bitmapBitsOut);
int LoadBaseImageByPath(const char16_t* path, const void* memoryImage, std::size_t memorySize, int fromMemory,
                        int bitmapOutput, BaseImage* imageOut, BITMAPINFO** bitmapInfoOut, void** bitmapBitsOut);
int LoadBaseImageWithAlpha(ImageLoadSettings* settings, const char16_t* path, const void* memoryImage,
                           std::size_t memorySize, int fromMemory, const void* alphaMemoryImage,
                           std::size_t alphaMemorySize, int alphaSourceKind, BaseImage* imageOut,
                           BaseImage* alphaImageOut, int mirror, int noKeying);
// The path with "_a" before its last "." (or at its end); bufferBytes at most 3072.
int MakeAlphaFileName(const char16_t* path, char16_t* buffer, std::size_t bufferBytes = 3072);

// Bitmaps of the platform.
HBITMAP LoadImageToDibBitmap(const char16_t* path);
HBITMAP CreateDIBGraph(const BITMAPINFO* info, const void* bits);
int ConvertBaseImageToBitmap(const BaseImage* image, BITMAPINFO* info, void** bitsOut);
int ConvertBitmapToBaseImage(const BITMAPINFO* info, const void* bits, BaseImage* imageOut);

int WriteBaseImageJpegFile(const char16_t* path, BaseImage* image, int quality);
int WriteBaseImagePngFile(const char16_t* path, BaseImage* image, int compressionLevel);

// ------------------------------------------------------------------ loaders of this module

int LoadBmpImage(StreamSource* stream, BaseImage* image, int headerOnly);
int LoadTgaImage(StreamSource* stream, BaseImage* image, int headerOnly);
int LoadDdsImage(StreamSource* stream, BaseImage* image, int headerOnly);
int LoadBgraImage(StreamSource* stream, BaseImage* image, int headerOnly);
int LoadDbimImage(StreamSource* stream, BaseImage* image, int headerOnly);
// The platform image loader, the last in the pipeline (Windows/ZdBaseImageWin, over the
// imaging factory): GIF and WebP, their first frame; it refuses what its codecs cannot read.
int LoadImageWithWic(StreamSource* stream, BaseImage* image, int headerOnly);

// The start and end slots of the library for this module.
struct ImagePartSlots {
  int (**InitializeBaseImage)();
  int (**TerminateBaseImage)();
};
void ConnectImageParts(const ImagePartSlots& slots);

}  // namespace ZeDod

#include "ZeDodSource/ZdBaseImage/YuvConvert.h"
