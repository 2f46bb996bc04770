// The image loading pipeline: the captured settings of one load, the loader tables tried in
// their fixed order, the whole-file read into a memory stream, the optional steps after
// loading (mirror, block decoding, keying or premultiplying, bitmap output), alpha companion
// files and the forwarding of the two savers.
#include <cstring>

#include "ZeDodSource/ZdBaseImage/ImageInternal.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"
#include "ZeDodSource/ZdUseCLib/ZdUseCLib.h"
#include "platform/base/FileReadRoom.h"
#include "platform/base/QuitRequest.h"
#include "platform/gdi/Gdi.h"

namespace ZeDod {

// Array order is the order of attempts in RunImageLoaders, and the first loader to return 0 ends
// the search. Moving an entry can change which decoder gets a file that two of them accept.
const ImageLoaderFunction ImageLoaderTable[ImageLoaderCount] = {
    LoadBmpImage, LoadJpegImage, DecodePngChunks, LoadPngImageLibpng, LoadTgaImage,
    LoadDdsImage, LoadTiffImage, LoadBgraImage,   LoadDbimImage,
};

// Not const, unlike the table above: an entry may be replaced at run time, and a null one is
// skipped.
ImageLoaderFunction PlatformImageLoaderTable[PlatformImageLoaderCount] = {LoadImageWithWic};

namespace {

// Module-wide defaults. CaptureImageLoadSettings copies them into the settings of a load, so a
// setter called later does not reach settings already captured. The exception is platformLast,
// which RunImageLoaders reads from here at the moment of loading.
struct ModuleSettings {
  UserImageLoaderFunction userLoaders[MaxUserImageLoaders] = {};
  int userLoaderCount = 0;
  int premultiplyAlpha = 0;
  int decodeBlockCompressed = 0;
  // Has an effect only together with premultiplyAlpha, because LoadBaseImageCore tests it inside
  // that branch.
  int useTransparentColor = 0;
  std::uint32_t transparentColor = 0;
  int platformLast = 0;
};

// A function-local static is built at the first call, so a setter called during the construction
// of other static objects still finds it ready.
ModuleSettings& Settings() {
  static ModuleSettings settings;
  return settings;
}

// Tries one loader after rewinding the stream and clearing the image.
bool TryLoader(ImageLoaderFunction loader, StreamSource* stream, BaseImage* image, int headerOnly) {
  // The loader tried before may have stopped at any position, and each one expects the file's
  // first byte.
  stream->functions.Seek(stream->data, 0, 0);
  std::memset(image, 0, sizeof *image);
  if (loader(stream, image, headerOnly) == 0) return true;
  // A refusing loader may leave a buffer behind; the next attempt starts from a clean record.
  if (image->Data != nullptr) ZD_FREE(image->Data);
  // The buffer is already freed, so the record must not keep its pointer: LoadBaseImageCore
  // disposes of the image when no loader succeeds.
  std::memset(image, 0, sizeof *image);
  return false;
}

bool TryPlatformLoaders(ImageLoadSettings* settings, StreamSource* stream, BaseImage* image) {
  for (ImageLoaderFunction loader : PlatformImageLoaderTable) {
    if (loader != nullptr && TryLoader(loader, stream, image, settings->HeaderOnly)) return true;
  }
  return false;
}

// An image without block compression counts as success, so steps that need plain pixels call this
// without testing first.
int DecodeIfBlocks(BaseImage* image) { return image->Format.CompressedType != 0 ? DecodeDxtBaseImage(image, 1) : 0; }

// Turns pixels of the transparent colour into transparent black, after converting the image
// to ARGB8 when it is anything else.
int KeyOutTransparentColor(BaseImage* image, std::uint32_t color) {
  if (DecodeIfBlocks(image) != 0) return -1;
  const PixelFormat& f = image->Format;
  // The scan below compares whole 32-bit values, so the exact channel positions matter and not
  // just the pixel size.
  const bool argb8 = f.ChannelCount == 0 && f.ColorBits == 32 && f.PixelBytes == 4 && f.RedMask == 0xFF0000 &&
                     f.GreenMask == 0xFF00 && f.BlueMask == 0xFF && f.AlphaMask == 0xFF000000;
  if (!argb8) {
    BaseImage converted;
    // On failure the original image is untouched and still belongs to the caller, which disposes
    // of it.
    if (CreateArgb8BaseImage(image->Width, image->Height, &converted) != 0) return -1;
    ConvertBaseImageFormat(image, &converted);
    DisposeBaseImage(image);
    *image = converted;
  }
  // The key is compared as an opaque pixel: 0x00FF00FF becomes 0xFFFF00FF, whatever the top byte
  // of the setting held. The match is exact, so 0xFFFF00FE stays visible.
  const std::uint32_t key = (color & 0xFFFFFF) | 0xFF000000u;
  for (int y = 0; y < image->Height; ++y) {
    std::uint8_t* row = image->Data + static_cast<std::ptrdiff_t>(y) * image->Pitch;
    for (int x = 0; x < image->Width; ++x) {
      std::uint32_t v;
      std::memcpy(&v, row + 4 * x, 4);
      // Colour is cleared along with alpha, since a fully transparent pixel in premultiplied form
      // has no colour left.
      if (v == key) std::memset(row + 4 * x, 0, 4);
    }
  }
  return 0;
}

// The whole file through the captured low-level table; null when it cannot be read.
std::uint8_t* ReadWholeFile(const LowLevelFileFunctions& files, const char16_t* path, std::size_t& size) {
  if (files.Open == nullptr) return nullptr;
  LowLevelFile file = files.Open(path, 0, 1, 0);
  if (file == 0) return nullptr;
  files.Seek(file, 0, 2);
  // A negative length and one above 2147483647 are both refused below, before anything is
  // allocated.
  const std::int64_t length = files.Tell(file);
  files.Seek(file, 0, 0);
  // The file's bytes are taken from the read's room before they are allocated.
  if (length < 0 || length > 0x7FFFFFFF || !ZdFileReadTake(length + 1)) {
    files.Close(file);
    return nullptr;
  }
  // With the extra byte an empty file asks for 1 byte instead of 0, so a null result can be taken
  // as a failed allocation.
  auto* buffer = static_cast<std::uint8_t*>(ZD_MALLOC(static_cast<std::size_t>(length) + 1));
  if (buffer == nullptr) {
    files.Close(file);
    return nullptr;
  }
  // The size handed back is what was actually read. A short read is not an error here; the loaders
  // just see fewer bytes.
  size = files.Read(buffer, 1, static_cast<std::size_t>(length), file);
  files.Close(file);
  return buffer;
}

}  // namespace

int SetImageLoadTransparentColor(std::uint32_t color) {
  Settings().transparentColor = color;
  return 0;
}
int SetImageLoadTransparentColorUse(int flag) {
  Settings().useTransparentColor = flag;
  return 0;
}
int SetImageLoadPremultiplyAlpha(int flag) {
  Settings().premultiplyAlpha = flag;
  return 0;
}
int SetImageLoadDecodeBlockCompressed(int flag) {
  Settings().decodeBlockCompressed = flag;
  return 0;
}
int SetPlatformImageLoaderLast(int flag) {
  Settings().platformLast = flag;
  return 0;
}
int GetPlatformImageLoaderLast() { return Settings().platformLast; }

int CaptureImageLoadSettings(ImageLoadSettings* settings) {
  const ModuleSettings& m = Settings();
  std::memset(settings, 0, sizeof *settings);
  // The count copied is the destination's size, so both arrays must have the same number of
  // entries.
  std::memcpy(settings->UserLoaders, m.userLoaders, sizeof settings->UserLoaders);
  settings->UserLoaderCount = m.userLoaderCount;
  // A caller that wants just the header sets this after the capture.
  settings->HeaderOnly = 0;
  settings->FileFunctions = GetLowLevelFileFunctions();
  settings->FileStreamFunctions = GetFileStreamFunctions();
  settings->MemoryStreamFunctions = GetMemoryStreamFunctions();
  settings->PremultiplyAlpha = m.premultiplyAlpha;
  settings->DecodeBlockCompressed = m.decodeBlockCompressed;
  settings->UseTransparentColor = m.useTransparentColor;
  settings->TransparentColor = m.transparentColor;
  return 0;
}

int RunImageLoaders(ImageLoadSettings* settings, StreamSource* stream, BaseImage* image) {
  std::memset(image, 0, sizeof *image);
  // User loaders go ahead of the platform and built-in ones and are called without the header-only
  // flag.
  for (int i = 0; i < settings->UserLoaderCount && i < MaxUserImageLoaders; ++i) {
    stream->functions.Seek(stream->data, 0, 0);
    std::memset(image, 0, sizeof *image);
    if (settings->UserLoaders[i] != nullptr && settings->UserLoaders[i](stream, image) == 0) return 0;
  }
  const bool platformLast = Settings().platformLast != 0;
  if (!platformLast && TryPlatformLoaders(settings, stream, image)) return 0;
  for (ImageLoaderFunction loader : ImageLoaderTable) {
    if (TryLoader(loader, stream, image, settings->HeaderOnly)) return 0;
    // A decode that a request to quit cut short (ZdUseCLib.h) is not tried again by the next
    // loader: the program is on its way out.
    if (ZdQuitRequested()) return -1;
  }
  if (platformLast && TryPlatformLoaders(settings, stream, image)) return 0;
  return -1;
}

// After RunImageLoaders the local image owns the pixels until they are handed to the caller or
// disposed of, and errors from there on leave through fail(). Returns 0 or -1; on -1 none of the
// outputs has been written.
int LoadBaseImageCore(ImageLoadSettings* settings, const char16_t* path, const void* memoryImage,
                      std::size_t memorySize, int fromMemory, int bitmapOutput, int mirror, int noKeying,
                      BaseImage* imageOut, BITMAPINFO** bitmapInfoOut, void** bitmapBitsOut) {
  std::uint8_t* fileBuffer = nullptr;
  const void* bytes = memoryImage;
  std::size_t size = memorySize;
  if (!fromMemory) {
    fileBuffer = ReadWholeFile(settings->FileFunctions, path, size);
    if (fileBuffer == nullptr) return -1;
    bytes = fileBuffer;
  } else if (memoryImage == nullptr) {
    return -1;
  }
  // The memory stream takes a 32-bit size, and the cast below would cut a larger one. Files stay
  // under this limit because ReadWholeFile stops at 0x7FFFFFFF.
  if (size > 0xFFFFFFFFu) {
    ZD_FREE(fileBuffer);
    return -1;
  }
  MemoryStream* memory = CreateMemoryStream(bytes, static_cast<std::uint32_t>(size));
  if (memory == nullptr) {
    ZD_FREE(fileBuffer);
    return -1;
  }
  StreamSource stream{settings->MemoryStreamFunctions, memory};
  // Left unset here because RunImageLoaders clears it first, which is what lets fail() dispose of
  // it when nothing was loaded.
  BaseImage image;
  const int loaded = RunImageLoaders(settings, &stream, &image);
  stream.functions.Close(memory);
  auto fail = [&]() {
    DisposeBaseImage(&image);
    ZD_FREE(fileBuffer);
    return -1;
  };
  if (loaded != 0) return fail();

  // Leaves before the pixel steps, so mirroring, keying and bitmap output do not apply to a header
  // load.
  if (settings->HeaderOnly) {
    if (imageOut != nullptr) *imageOut = image;
    ZD_FREE(fileBuffer);
    return 0;
  }
  if (mirror) {
    // Mirroring needs single pixels, so a compressed image comes out decoded even when
    // DecodeBlockCompressed is 0.
    if (DecodeIfBlocks(&image) != 0) return fail();
    ReverseBaseImageHorizontally(&image);
  }
  if (settings->DecodeBlockCompressed && DecodeIfBlocks(&image) != 0) return fail();
  if (settings->PremultiplyAlpha) {
    // Keying takes the place of premultiplying: its transparent pixels are already all zero. An
    // image with its own alpha, or a call with noKeying, goes to the other branch.
    if (!PixelFormatHasAlpha(image.Format) && settings->UseTransparentColor && !noKeying) {
      if (KeyOutTransparentColor(&image, settings->TransparentColor) != 0) return fail();
    } else if (PremultiplyBaseImageAlpha(&image) != 0) {
      return fail();
    }
  }
  if (bitmapOutput) {
    if (DecodeIfBlocks(&image) != 0) return fail();
    auto* info = static_cast<BITMAPINFO*>(ZD_CALLOC(1068));
    if (info == nullptr) return fail();
    void* bits = nullptr;
    // The result decides ownership: 1 means the bits are a separate buffer and the image can go,
    // while -1 is failure.
    const int result = ConvertBaseImageToBitmap(&image, info, &bits);
    if (result == -1) {
      ZD_FREE(info);
      return fail();
    }
    if (result == 1) {
      DisposeBaseImage(&image);
    } else {
      // The pixel data itself becomes the bits.
      image.Data = nullptr;
    }
    // A part the caller gave no pointer for is freed here, as nobody else would hold it.
    if (bitmapInfoOut != nullptr) *bitmapInfoOut = info; else ZD_FREE(info);
    if (bitmapBitsOut != nullptr) *bitmapBitsOut = bits; else ZD_FREE(bits);
  } else if (imageOut != nullptr) {
    *imageOut = image;
  } else {
    DisposeBaseImage(&image);
  }
  ZD_FREE(fileBuffer);
  return 0;
}

int LoadBaseImageByPath(const char16_t* path, const void* memoryImage, std::size_t memorySize, int fromMemory,
                        int bitmapOutput, BaseImage* imageOut, BITMAPINFO** bitmapInfoOut, void** bitmapBitsOut) {
  ImageLoadSettings settings;
  CaptureImageLoadSettings(&settings);
  return LoadBaseImageCore(&settings, path, memoryImage, memorySize, fromMemory, bitmapOutput, 0, 0, imageOut,
                           bitmapInfoOut, bitmapBitsOut);
}

// Returns -1 when the main image fails, 0 when both images were loaded, and 1 when the main image
// stands alone, because no companion was asked for or it could not be loaded. With alphaSourceKind
// 0 the companion's name is derived from path, so path must be set even if the main image came
// from memory.
int LoadBaseImageWithAlpha(ImageLoadSettings* settings, const char16_t* path, const void* memoryImage,
                           std::size_t memorySize, int fromMemory, const void* alphaMemoryImage,
                           std::size_t alphaMemorySize, int alphaSourceKind, BaseImage* imageOut,
                           BaseImage* alphaImageOut, int mirror, int noKeying) {
  if (LoadBaseImageCore(settings, path, memoryImage, memorySize, fromMemory, 0, mirror, noKeying, imageOut, nullptr,
                        nullptr) != 0) {
    return -1;
  }
  if (alphaImageOut == nullptr) return 1;
  int result;
  if (alphaSourceKind == 0) {
    char16_t alphaPath[1536];
    MakeAlphaFileName(path, alphaPath, sizeof alphaPath);
    result = LoadBaseImageCore(settings, alphaPath, nullptr, 0, 0, 0, mirror, 0, alphaImageOut, nullptr, nullptr);
  } else if (alphaSourceKind == 1) {
    result = LoadBaseImageCore(settings, nullptr, alphaMemoryImage, alphaMemorySize, 1, 0, mirror, 0, alphaImageOut,
                               nullptr, nullptr);
  } else {
    return 1;
  }
  return result == 0 ? 0 : 1;
}

// Inserts "_a" before the last dot, or at the end when there is none: "face.png" gives
// "face_a.png" and "face" gives "face_a".
int MakeAlphaFileName(const char16_t* path, char16_t* buffer, std::size_t bufferBytes) {
  const std::size_t capacity = bufferBytes / sizeof(char16_t);
  if (capacity == 0) return -1;
  std::size_t length = 0;
  std::size_t lastDot = static_cast<std::size_t>(-1);
  for (; path[length] != 0; ++length) {
    if (path[length] == u'.') lastDot = length;
  }
  std::size_t out = 0;
  auto put = [&](char16_t c) {
    // One place is kept for the closing zero. A long name is cut silently and still returns 0:
    // with room for 8 characters "face.png" becomes "face_a.".
    if (out + 1 < capacity) buffer[out++] = c;
  };
  const std::size_t split = lastDot == static_cast<std::size_t>(-1) ? length : lastDot;
  for (std::size_t i = 0; i < split; ++i) put(path[i]);
  put(u'_');
  put(u'a');
  for (std::size_t i = split; i < length; ++i) put(path[i]);
  buffer[out] = 0;
  return 0;
}

int WriteBaseImageJpegFile(const char16_t* path, BaseImage* image, int quality) {
  return SaveJpegFile(path, image, quality);
}

int WriteBaseImagePngFile(const char16_t* path, BaseImage* image, int compressionLevel) {
  return SavePngFile(path, image, compressionLevel);
}

void ConnectImageParts(const ImagePartSlots& slots) {
  if (slots.InitializeBaseImage != nullptr) *slots.InitializeBaseImage = InitializeBaseImage;
  if (slots.TerminateBaseImage != nullptr) *slots.TerminateBaseImage = TerminateBaseImage;
}

}  // namespace ZeDod
