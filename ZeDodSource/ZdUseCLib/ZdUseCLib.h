// Image formats read and written through the C libraries of the system: the library's own
// PNG decoder over zlib, PNG through libpng, JPEG through libjpeg and TIFF through libtiff.
// The loaders follow the loader contract of the image pipeline (ZdBaseImage).
#pragma once

#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"

namespace ZeDod {

// The library's own PNG decoder refuses a picture of 256 rows or more whose decode a request to
// quit (platform/base/QuitRequest.h) cuts short between its rows.
int DecodePngChunks(StreamSource* stream, BaseImage* image, int headerOnly);
int LoadPngImageLibpng(StreamSource* stream, BaseImage* image, int headerOnly);
int LoadJpegImage(StreamSource* stream, BaseImage* image, int headerOnly);
int LoadTiffImage(StreamSource* stream, BaseImage* image, int headerOnly);

// Savers: 0, or -1 with the partly written file deleted.
int SavePngFile(const char16_t* path, BaseImage* image, int compressionLevel);
int SaveJpegFile(const char16_t* path, BaseImage* image, int quality);

}  // namespace ZeDod
