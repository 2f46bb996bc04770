// TIFF through libtiff, opened on client procedures over the image stream; every image comes
// out as ARGB8 from libtiff's RGBA strip decoder, whatever its photometric layout.
#include <tiffio.h>

#include <algorithm>
#include <cstring>

#include "ZeDodSource/ZdBaseImage/ImageStream.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"
#include "ZeDodSource/ZdUseCLib/ZdUseCLib.h"
#include "platform/base/ImageSizeBudget.h"

namespace ZeDod {

namespace {

// No valid file decodes to more than this many output bytes per byte present (deflate's
// bound, with room for the sample expansion of 1-bit images).
constexpr std::int64_t MaxExpansion = 1032 * 32;

// Handed to each client procedure as its handle. It lives on LoadTiffImage's stack, so the TIFF
// must be closed before that returns.
struct ClientRecord {
  StreamSource* stream;
  std::int64_t end;
};

// Cuts a request to what is left and returns 0 at the end: with end 100 and position 90, a request
// for 64 bytes asks the stream for 10.
tsize_t TiffReadProc(thandle_t handle, tdata_t buffer, tsize_t size) {
  auto* c = static_cast<ClientRecord*>(handle);
  std::int64_t left = c->end - StreamPosition(c->stream);
  if (left <= 0 || size <= 0) return 0;
  if (static_cast<std::int64_t>(size) < left) left = size;
  return static_cast<tsize_t>(StreamReadBytes(c->stream, buffer, static_cast<std::size_t>(left)));
}

tsize_t TiffWriteProc(thandle_t, tdata_t, tsize_t size) { return size; }

// An unknown whence counts from the start. The position is read back from the stream, so libtiff
// sees where the seek really ended.
toff_t TiffSeekProc(thandle_t handle, toff_t offset, int whence) {
  auto* c = static_cast<ClientRecord*>(handle);
  const int origin = whence == 1 ? 1 : whence == 2 ? 2 : 0;
  StreamSeekTo(c->stream, static_cast<std::int64_t>(offset), origin);
  return static_cast<toff_t>(StreamPosition(c->stream));
}

// Leaves the stream open, as it belongs to the caller.
int TiffCloseProc(thandle_t) { return 0; }

toff_t TiffSizeProc(thandle_t handle) { return static_cast<toff_t>(static_cast<ClientRecord*>(handle)->end); }

// Returning 0 refuses memory mapping, which makes libtiff use the read and seek procedures.
int TiffMapProc(thandle_t, tdata_t*, toff_t*) { return 0; }

void TiffUnmapProc(thandle_t, tdata_t, toff_t) {}

}  // namespace

// Sets format and size from the tags, then decodes strip by strip into one top-down buffer that
// becomes image->Data. With headerOnly it returns 0 before decoding and leaves Data alone.
int LoadTiffImage(StreamSource* stream, BaseImage* image, int headerOnly) {
  ClientRecord client{stream, 0};
  const std::int64_t start = StreamPosition(stream);
  client.end = StreamTotalSize(stream);
  std::uint8_t order[2];
  if (!StreamReadExact(stream, order, 2)) return -1;
  if (!((order[0] == 'I' && order[1] == 'I') || (order[0] == 'M' && order[1] == 'M'))) return -1;
  StreamSeekTo(stream, start, 0);
  TIFF* tiff = TIFFClientOpen("Read", "r", &client, TiffReadProc, TiffWriteProc, TiffSeekProc, TiffCloseProc,
                              TiffSizeProc, TiffMapProc, TiffUnmapProc);
  if (tiff == nullptr) return -1;
  std::uint32_t height = 0, width = 0, rowsPerStrip = 0;
  std::uint16_t bitsPerSample = 0, samplesPerPixel = 0, photometric = 0;
  // A missing tag leaves its variable unchanged, so the zeros above stand for absent; a zero width
  // or height is refused below.
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
  TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
  TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
  // No rows-per-strip (or 0) is one strip of the whole image.
  if (rowsPerStrip == 0 || rowsPerStrip > height) rowsPerStrip = height;
  const std::int64_t pixelBytes = static_cast<std::int64_t>(width) * height * 4;
  if (width == 0 || height == 0 || static_cast<std::int64_t>(width) * 4 > 0x7FFFFFFF || pixelBytes > 0x7FFFFFFF ||
      !ZdImageSizeAllowed(width, height)) {
    TIFFClose(tiff);
    return -1;
  }
  SetupArgb8Format(&image->Format);
  image->Width = static_cast<std::int32_t>(width);
  image->Height = static_cast<std::int32_t>(height);
  image->Pitch = static_cast<std::int32_t>(width * 4);
  if (headerOnly) {
    TIFFClose(tiff);
    return 0;
  }
  // A stream of 100 bytes allows at most 101 * 33024 = 3335424 bytes of pixels.
  if (pixelBytes > (client.end + 1) * MaxExpansion) {
    TIFFClose(tiff);
    return -1;
  }
  const std::int64_t stripBytes = static_cast<std::int64_t>(rowsPerStrip) * width * 4;
  auto* strip = static_cast<std::uint32_t*>(ZD_MALLOC(static_cast<std::size_t>(stripBytes)));
  auto* pixels = static_cast<std::uint8_t*>(ZD_MALLOC(static_cast<std::size_t>(pixelBytes)));
  // Used once the buffers have been requested; the earlier exits have only the TIFF to close.
  auto fail = [&]() {
    ZD_FREE(strip);
    ZD_FREE(pixels);
    image->Data = nullptr;
    TIFFClose(tiff);
    return -1;
  };
  if (strip == nullptr || pixels == nullptr) return fail();
  // TIFFReadRGBAStrip accepts only the first row of a strip, so row moves in whole strips.
  for (std::uint32_t row = 0; row < height; row += rowsPerStrip) {
    if (!TIFFReadRGBAStrip(tiff, row, strip)) return fail();
    // The last strip may be shorter: 10 rows in strips of 4 give 4, 4 and 2.
    const std::uint32_t n = std::min(rowsPerStrip, height - row);
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint32_t* in = strip + static_cast<std::size_t>(i) * width;
      std::uint8_t* out = pixels + static_cast<std::size_t>(row + n - 1 - i) * width * 4;
      for (std::uint32_t x = 0; x < width; ++x, out += 4) {
        // Each pixel is one packed 32-bit value; the macros pick out its channels, which are
        // stored blue first.
        const std::uint32_t p = in[x];
        out[0] = static_cast<std::uint8_t>(TIFFGetB(p));
        out[1] = static_cast<std::uint8_t>(TIFFGetG(p));
        out[2] = static_cast<std::uint8_t>(TIFFGetR(p));
        out[3] = static_cast<std::uint8_t>(TIFFGetA(p));
      }
    }
    if (height - row <= rowsPerStrip) break;
  }
  TIFFClose(tiff);
  ZD_FREE(strip);
  // The pixel buffer now belongs to the image; only the strip buffer is freed.
  image->Data = pixels;
  return 0;
}

}  // namespace ZeDod
