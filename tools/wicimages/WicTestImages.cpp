/*
 * Encodes small GIF and WebP images into byte vectors, and opens a GIF held in memory for
 * decoding. giflib reaches memory through two callbacks that find their target in UserData:
 * AppendGifBytes grows the output vector, ReadGifFromMemory advances a GifMemoryReader. The WebP
 * functions let libwebp allocate the result, copy it into Bytes and free the original.
 */
#include "tools/wicimages/WicTestImages.h"

#include <gif_lib.h>
#include <algorithm>
#include <cstring>
#include <webp/encode.h>
#include <webp/mux.h>

namespace zd_tools {
namespace {

int AppendGifBytes(GifFileType* gif, const GifByteType* data, int length) {
  auto* out = static_cast<Bytes*>(gif->UserData);
  out->insert(out->end(), data, data + length);
  // giflib takes any count other than the requested length as a failed write.
  return length;
}

ColorMapObject* NewMap(const std::vector<GifColour>& colours) {
  std::vector<GifColorType> entries;
  for (const GifColour& c : colours) entries.push_back({c.r, c.g, c.b});
  return GifMakeMapObject(static_cast<int>(entries.size()), entries.data());
}

// The rows of an interlaced image in the order they are stored.
std::vector<int> RowOrder(int height, bool interlaced) {
  std::vector<int> rows;
  if (!interlaced) {
    for (int y = 0; y < height; ++y) rows.push_back(y);
    return rows;
  }
  // For 8 rows the passes give 0, then 4, then 2 6, then 1 3 5 7.
  const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    for (int y = start[pass]; y < height; y += step[pass]) rows.push_back(y);
  }
  return rows;
}

int ReadGifFromMemory(GifFileType* gif, GifByteType* out, int wanted) {
  auto* r = static_cast<GifMemoryReader*>(gif->UserData);
  // Clamped to what is left, so at never passes the file's size; at the end giflib gets a short
  // count, which it treats as a read failure.
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(wanted < 0 ? 0 : wanted), r->file->size() - r->at);
  std::memcpy(out, r->file->data() + r->at, n);
  r->at += n;
  return static_cast<int>(n);
}

}  // namespace

GifFileType* OpenGifFromMemory(GifMemoryReader* reader, int* error) {
  return DGifOpen(reader, ReadGifFromMemory, error);
}

Bytes MakeGif(int width, int height, const std::vector<GifColour>& globalMap, const std::vector<GifFrameSpec>& frames,
              bool interlaced) {
  Bytes out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, AppendGifBytes, &error);
  if (gif == nullptr) return {};
  EGifSetGifVersion(gif, true);
  ColorMapObject* global = NewMap(globalMap);
  EGifPutScreenDesc(gif, width, height, 8, 0, global);
  GifFreeMapObject(global);
  for (const GifFrameSpec& frame : frames) {
    if (frame.transparentIndex >= 0) {
      // A graphics control block applies to the image that follows it, so it has to be written
      // before the image descriptor. The delay is in hundredths of a second: 10 is 100 ms.
      GraphicsControlBlock control{};
      control.DisposalMode = DISPOSAL_UNSPECIFIED;
      control.DelayTime = 10;
      control.TransparentColor = frame.transparentIndex;
      GifByteType extension[4];
      const std::size_t length = EGifGCBToExtension(&control, extension);
      EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension);
    }
    ColorMapObject* local = frame.localMap.empty() ? nullptr : NewMap(frame.localMap);
    EGifPutImageDesc(gif, 0, 0, width, height, interlaced, local);
    // giflib keeps its own copy of the map, so this one can go before the rows are written.
    if (local != nullptr) GifFreeMapObject(local);
    for (int y : RowOrder(height, interlaced)) {
      // giflib stores lines in the order it receives them; the interlace flag only tells decoders
      // how to place them. Row y starts at y * width, so indices must hold width * height values.
      EGifPutLine(gif, const_cast<GifPixelType*>(frame.indices.data() + static_cast<std::size_t>(y) * width), width);
    }
  }
  // Closing writes the GIF trailer, so out is complete only after this call.
  EGifCloseFile(gif, &error);
  return out;
}

Bytes MakeLossyWebp(const std::vector<std::uint8_t>& bgr, int width, int height, float quality) {
  std::uint8_t* data = nullptr;
  const std::size_t size = WebPEncodeBGR(bgr.data(), width, height, width * 3, quality, &data);
  // A failed encode returns size 0 and leaves data null, which makes an empty result.
  Bytes out(data, data + size);
  WebPFree(data);
  return out;
}

Bytes MakeLosslessWebp(const std::vector<std::uint8_t>& bgra, int width, int height) {
  std::uint8_t* data = nullptr;
  const std::size_t size = WebPEncodeLosslessBGRA(bgra.data(), width, height, width * 4, &data);
  Bytes out(data, data + size);
  WebPFree(data);
  return out;
}

Bytes MakeAnimatedWebp(const std::vector<std::vector<std::uint8_t>>& bgraFrames, int width, int height) {
  WebPAnimEncoderOptions options;
  WebPAnimEncoderOptionsInit(&options);
  WebPAnimEncoder* encoder = WebPAnimEncoderNew(width, height, &options);
  if (encoder == nullptr) return {};
  WebPConfig config;
  WebPConfigInit(&config);
  config.lossless = 1;
  int timestamp = 0;
  for (const std::vector<std::uint8_t>& frame : bgraFrames) {
    WebPPicture picture;
    WebPPictureInit(&picture);
    // Must be set before the import, so that the pixels land in the ARGB buffer that lossless
    // coding works from.
    picture.use_argb = 1;
    picture.width = width;
    picture.height = height;
    WebPPictureImportBGRA(&picture, frame.data(), width * 4);
    WebPAnimEncoderAdd(encoder, &picture, timestamp, &config);
    WebPPictureFree(&picture);
    timestamp += 100;
  }
  // The null frame marks where the last one ends: three frames start at 0, 100 and 200 ms, and
  // this call at 300 gives the third its 100 ms.
  WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr);
  WebPData assembled;
  WebPDataInit(&assembled);
  Bytes out;
  // Copied before WebPDataClear releases the assembled bytes; a failed assembly leaves out empty.
  if (WebPAnimEncoderAssemble(encoder, &assembled)) out.assign(assembled.bytes, assembled.bytes + assembled.size);
  WebPDataClear(&assembled);
  WebPAnimEncoderDelete(encoder);
  return out;
}

}  // namespace zd_tools
