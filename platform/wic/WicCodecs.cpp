// The imaging factory the platform serves: a stream over memory, decoders chosen by the
// file's signature (GIF through giflib, WebP through libwebp), frame 0 of each, and a
// converter from the frames' formats to 32 bpp BGRA.
#include <gif_lib.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "platform/base/ImageSizeBudget.h"
#include "platform/com/ComClasses.h"
#include "platform/wic/Wic.h"

namespace {

// Reference counting shared by the objects below. The count starts at 1, so the creator holds the
// first reference, and Release deletes the object when the count reaches zero. Such objects must
// therefore come from new.
template <class Base>
class WicObject : public Base {
 public:
  HRESULT QueryInterface(REFIID, void** object) override {
    if (object != nullptr) *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    // The result is kept in a local because refs_ no longer exists after the delete. The atomic
    // decrement yields zero for one caller alone, so two threads releasing together cannot both
    // delete.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  // Virtual because the delete runs from this template: without it the pixels of Frame and the
  // Release in ~Converter would be skipped.
  virtual ~WicObject() = default;

 private:
  std::atomic<ULONG> refs_{1};
};

// One decoded frame: packed rows of its format and, for indexed frames, the BGRA palette.
struct DecodedFrame {
  UINT width = 0, height = 0;
  WICPixelFormatGUID format{};
  // 1 for indexed, 3 for BGR, 4 for BGRA. Rows have no padding, so pixel (x, y) starts at byte (y
  // * width + x) * pixelBytes.
  UINT pixelBytes = 0;
  std::vector<BYTE> pixels;
  std::vector<std::uint32_t> palette;  // 256 entries, 0xAARRGGBB
};

// Copies a rectangle of a packed frame for both Frame and Converter. With convertRow null the rows
// are copied as they are; otherwise it writes 4-byte pixels, and frame must not be null.
HRESULT CopyRect(const WICRect* rect, UINT width, UINT height, UINT pixelBytes, const BYTE* source, UINT stride,
                 UINT size, BYTE* buffer,
                 void (*convertRow)(const DecodedFrame&, const BYTE*, BYTE*, UINT), const DecodedFrame* frame) {
  WICRect whole{0, 0, static_cast<INT>(width), static_cast<INT>(height)};
  const WICRect r = rect != nullptr ? *rect : whole;
  // Negative values are refused before the sums, which would turn them into huge unsigned numbers.
  // In a frame 10 wide, X 6 with Width 4 passes, X 7 with Width 4 does not.
  if (buffer == nullptr || r.X < 0 || r.Y < 0 || r.Width < 0 || r.Height < 0 ||
      static_cast<std::uint64_t>(r.X) + r.Width > width || static_cast<std::uint64_t>(r.Y) + r.Height > height) {
    return E_INVALIDARG;
  }
  // Must come before the size check, where r.Height - 1 would be -1 for an empty rectangle.
  if (r.Width == 0 || r.Height == 0) return S_OK;
  const UINT outBytes = convertRow != nullptr ? 4 : pixelBytes;
  const std::uint64_t rowBytes = static_cast<std::uint64_t>(r.Width) * outBytes;
  // The last row needs its own bytes, not a full stride: 3 by 2 pixels of BGRA at stride 16 need
  // 16 * 1 + 12 = 28 bytes.
  if (stride < rowBytes || static_cast<std::uint64_t>(stride) * (r.Height - 1) + rowBytes > size) {
    return WINCODEC_ERR_INSUFFICIENTBUFFER;
  }
  for (INT y = 0; y < r.Height; ++y) {
    const BYTE* in = source + (static_cast<std::size_t>(r.Y + y) * width + r.X) * pixelBytes;
    BYTE* out = buffer + static_cast<std::size_t>(y) * stride;
    if (convertRow != nullptr) {
      convertRow(*frame, in, out, static_cast<UINT>(r.Width));
    } else {
      std::memcpy(out, in, static_cast<std::size_t>(rowBytes));
    }
  }
  return S_OK;
}

// Owns its decoded pixels, so it outlives the decoder, the stream and the file's bytes. Converter
// reads the public frame member directly.
class Frame : public WicObject<IWICBitmapFrameDecode> {
 public:
  explicit Frame(DecodedFrame decoded) : frame(std::move(decoded)) {}
  HRESULT GetSize(UINT* width, UINT* height) override {
    if (width == nullptr || height == nullptr) return E_INVALIDARG;
    *width = frame.width;
    *height = frame.height;
    return S_OK;
  }
  HRESULT GetPixelFormat(WICPixelFormatGUID* format) override {
    if (format == nullptr) return E_INVALIDARG;
    *format = frame.format;
    return S_OK;
  }
  HRESULT CopyPixels(const WICRect* rect, UINT stride, UINT size, BYTE* buffer) override {
    return CopyRect(rect, frame.width, frame.height, frame.pixelBytes, frame.pixels.data(), stride, size, buffer,
                    nullptr, nullptr);
  }
  DecodedFrame frame;
};

// ---------------------------------------------------------------- GIF

struct GifMemory {
  const BYTE* data;
  std::size_t size;
  std::size_t at;
};

// Read callback for giflib. With 5 bytes left and 8 wanted it returns 5, and giflib takes the
// short count as a failed read, which ends the decoding of a truncated file.
int ReadGifMemory(GifFileType* gif, GifByteType* out, int wanted) {
  auto* m = static_cast<GifMemory*>(gif->UserData);
  const std::size_t n = std::min(static_cast<std::size_t>(std::max(wanted, 0)), m->size - m->at);
  std::memcpy(out, m->data + m->at, n);
  m->at += n;
  return static_cast<int>(n);
}

// Reads the records up to the first image only: its descriptor gives the size, which is
// checked before its rows are allocated (the whole file's frames are never decoded).
HRESULT DecodeGif(const BYTE* data, std::size_t size, DecodedFrame& out) {
  GifMemory memory{data, size, 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&memory, ReadGifMemory, &error);
  if (gif == nullptr) return WINCODEC_ERR_BADIMAGE;
  // Stays a failure until the whole image has been read, so each break below reports a bad image
  // and still reaches DGifCloseFile.
  HRESULT result = WINCODEC_ERR_BADIMAGE;
  GraphicsControlBlock control{};
  // The zeroed struct alone would name index 0 as transparent in a file that has no control block.
  control.TransparentColor = NO_TRANSPARENT_COLOR;
  bool done = false;
  while (!done) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &record) != GIF_OK || record == TERMINATE_RECORD_TYPE) break;
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif, &code, &block) != GIF_OK) break;
      // The last control block before the image is the image's.
      if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && DGifExtensionToGCB(block[0], block + 1, &control) != GIF_OK) {
        control.TransparentColor = NO_TRANSPARENT_COLOR;
      }
      bool broken = false;
      // The sub-blocks of an extension must be read to the end, even for kinds ignored here,
      // before giflib can find the next record. A null block marks that end.
      while (block != nullptr) {
        if (DGifGetExtensionNext(gif, &block) != GIF_OK) {
          broken = true;
          break;
        }
      }
      if (broken) break;
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) break;
    done = true;
    if (DGifGetImageDesc(gif) != GIF_OK) break;
    const GifImageDesc& desc = gif->Image;
    const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
    if (map == nullptr || desc.Width <= 0 || desc.Height <= 0 || !ZdImageSizeAllowed(desc.Width, desc.Height)) break;
    const std::size_t width = static_cast<std::size_t>(desc.Width);
    const std::size_t height = static_cast<std::size_t>(desc.Height);
    std::vector<BYTE> pixels(width * height);
    bool complete = true;
    if (desc.Interlace) {
      // The four passes of an interlaced image: rows 0, 4, 2 and 1 onwards, 8, 8, 4 and 2 apart.
      static constexpr std::size_t kFirst[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
      // Lines arrive in pass order and go straight to their final row. With height 10 the passes
      // fill rows 0 and 8, then 4, then 2 and 6, then 1, 3, 5, 7 and 9.
      for (int pass = 0; pass < 4 && complete; ++pass) {
        for (std::size_t y = kFirst[pass]; y < height && complete; y += kStep[pass]) {
          complete = DGifGetLine(gif, pixels.data() + y * width, desc.Width) == GIF_OK;
        }
      }
    } else {
      for (std::size_t y = 0; y < height && complete; ++y) {
        complete = DGifGetLine(gif, pixels.data() + y * width, desc.Width) == GIF_OK;
      }
    }
    if (!complete) break;
    out.width = static_cast<UINT>(width);
    out.height = static_cast<UINT>(height);
    out.format = GUID_WICPixelFormat8bppIndexed;
    out.pixelBytes = 1;
    out.pixels = std::move(pixels);
    // A pixel byte can be 0 to 255 whatever the colour table's size, so all 256 entries exist;
    // those past the table stay opaque black.
    out.palette.assign(256, 0xFF000000u);
    for (int i = 0; i < map->ColorCount && i < 256; ++i) {
      const GifColorType& c = map->Colors[i];
      // Red 0x12, green 0x34, blue 0x56 give 0xFF123456, stored on a little-endian machine as 56
      // 34 12 FF, the byte order B, G, R, A that RowToBgra copies out.
      out.palette[i] = 0xFF000000u | static_cast<std::uint32_t>(c.Red) << 16 | c.Green << 8 | c.Blue;
    }
    // Runs after the loop above, which would make the entry opaque again. The colour is kept and
    // the alpha cleared: 0xFF123456 becomes 0x00123456. The range test skips NO_TRANSPARENT_COLOR,
    // which is -1.
    if (control.TransparentColor >= 0 && control.TransparentColor < 256) {
      out.palette[control.TransparentColor] &= 0x00FFFFFFu;
    }
    result = S_OK;
  }
  DGifCloseFile(gif, &error);
  return result;
}

// ---------------------------------------------------------------- WebP

HRESULT DecodeWebp(const BYTE* data, std::size_t size, DecodedFrame& out) {
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(data, size, &features) != VP8_STATUS_OK) return WINCODEC_ERR_BADIMAGE;
  // The size of a still image, or the canvas of an animated one: the decoders below allocate
  // it whole.
  const std::uint64_t pixels = static_cast<std::uint64_t>(features.width) * features.height;
  if (pixels == 0 || !ZdImageSizeAllowed(features.width, features.height)) return WINCODEC_ERR_BADIMAGE;
  out.width = static_cast<UINT>(features.width);
  out.height = static_cast<UINT>(features.height);
  // The plain decoding calls take still images, so an animation needs its own decoder. Its first
  // step gives the full canvas with frame 0 drawn on it, even where that frame is smaller.
  if (features.has_animation) {
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return WINCODEC_ERR_BADIMAGE;
    options.color_mode = MODE_BGRA;
    options.use_threads = 0;
    const WebPData whole{data, size};
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&whole, &options);
    if (decoder == nullptr) return WINCODEC_ERR_BADIMAGE;
    WebPAnimInfo info;
    std::uint8_t* canvas = nullptr;
    int timestamp = 0;
    HRESULT result = WINCODEC_ERR_BADIMAGE;
    if (WebPAnimDecoderGetInfo(decoder, &info) && WebPAnimDecoderGetNext(decoder, &canvas, &timestamp) &&
        ZdImageSizeAllowed(info.canvas_width, info.canvas_height)) {
      out.width = info.canvas_width;
      out.height = info.canvas_height;
      out.format = GUID_WICPixelFormat32bppBGRA;
      out.pixelBytes = 4;
      // The canvas belongs to the decoder and goes away with WebPAnimDecoderDelete, so it is
      // copied first.
      out.pixels.assign(canvas, canvas + static_cast<std::size_t>(out.width) * out.height * 4);
      result = S_OK;
    }
    WebPAnimDecoderDelete(decoder);
    return result;
  }
  // Without alpha a pixel takes 3 bytes, and RowToBgra adds the 0xFF later. Format and pixelBytes
  // must agree; a row 100 pixels wide has a stride of 300, or 400 with alpha.
  out.pixelBytes = features.has_alpha ? 4 : 3;
  out.format = features.has_alpha ? GUID_WICPixelFormat32bppBGRA : GUID_WICPixelFormat24bppBGR;
  out.pixels.resize(static_cast<std::size_t>(pixels) * out.pixelBytes);
  const int stride = static_cast<int>(out.width * out.pixelBytes);
  const std::uint8_t* done =
      features.has_alpha ? WebPDecodeBGRAInto(data, size, out.pixels.data(), out.pixels.size(), stride)
                         : WebPDecodeBGRInto(data, size, out.pixels.data(), out.pixels.size(), stride);
  return done != nullptr ? S_OK : WINCODEC_ERR_BADIMAGE;
}

// ---------------------------------------------------------------- objects

enum class Codec { Gif, Webp };

// Borrows the file's bytes: it neither copies them nor holds the stream, so that memory must stay
// valid until the last GetFrame returns. The stream object may be released earlier.
class Decoder : public WicObject<IWICBitmapDecoder> {
 public:
  Decoder(Codec codec, const BYTE* data, std::size_t size) : codec_(codec), data_(data), size_(size) {}
  HRESULT GetFrameCount(UINT* count) override {
    if (count == nullptr) return E_INVALIDARG;
    *count = 1;
    return S_OK;
  }
  // Decodes anew at each call. A file with a good signature but broken data therefore gets a
  // decoder and fails here. The caller owns the returned frame's first reference.
  HRESULT GetFrame(UINT index, IWICBitmapFrameDecode** frame) override {
    if (frame == nullptr) return E_INVALIDARG;
    *frame = nullptr;
    if (index != 0) return WINCODEC_ERR_FRAMEMISSING;
    DecodedFrame decoded;
    const HRESULT result = codec_ == Codec::Gif ? DecodeGif(data_, size_, decoded) : DecodeWebp(data_, size_, decoded);
    if (result != S_OK) return result;
    *frame = new (std::nothrow) Frame(std::move(decoded));
    return *frame != nullptr ? S_OK : E_OUTOFMEMORY;
  }

 private:
  Codec codec_;
  const BYTE* data_;
  std::size_t size_;
};

class Stream : public WicObject<IWICStream> {
 public:
  // Stores the pointer without copying. A second call affects decoders created later; an earlier
  // decoder keeps the bytes it was given.
  HRESULT InitializeFromMemory(BYTE* data, DWORD size) override {
    if (data == nullptr) return E_INVALIDARG;
    data_ = data;
    size_ = size;
    return S_OK;
  }
  const BYTE* data_ = nullptr;
  std::size_t size_ = 0;
};

// Must match RowToBgra, which handles palette indexes and pixels whose first bytes are B, G, R. It
// does not swap channels, so the RGB orders are absent here.
bool CanConvertToBgra(const WICPixelFormatGUID& f) {
  return ZdGuidEqual(f, GUID_WICPixelFormat8bppIndexed) || ZdGuidEqual(f, GUID_WICPixelFormat24bppBGR) ||
         ZdGuidEqual(f, GUID_WICPixelFormat32bppBGRA) || ZdGuidEqual(f, GUID_WICPixelFormat32bppBGR);
}

void RowToBgra(const DecodedFrame& frame, const BYTE* in, BYTE* out, UINT count) {
  for (UINT x = 0; x < count; ++x, out += 4) {
    if (frame.pixelBytes == 1) {
      const std::uint32_t c = frame.palette[in[x]];
      std::memcpy(out, &c, 4);
    } else {
      const BYTE* p = in + static_cast<std::size_t>(x) * frame.pixelBytes;
      out[0] = p[0];
      out[1] = p[1];
      out[2] = p[2];
      // The fourth byte of 32 bpp BGR carries no alpha, so it becomes 0xFF just as for 3-byte
      // pixels.
      out[3] = frame.pixelBytes == 4 && ZdGuidEqual(frame.format, GUID_WICPixelFormat32bppBGRA) ? p[3] : 0xFF;
    }
  }
}

// Holds a reference to one Frame and converts at each CopyPixels, storing no pixels itself.
// Initialize must succeed before the size or the pixels can be had.
class Converter : public WicObject<IWICFormatConverter> {
 public:
  ~Converter() override {
    if (source_ != nullptr) source_->Release();
  }
  HRESULT GetSize(UINT* width, UINT* height) override {
    return source_ != nullptr ? source_->GetSize(width, height) : WINCODEC_ERR_NOTINITIALIZED;
  }
  HRESULT GetPixelFormat(WICPixelFormatGUID* format) override {
    if (format == nullptr) return E_INVALIDARG;
    if (source_ == nullptr) return WINCODEC_ERR_NOTINITIALIZED;
    *format = GUID_WICPixelFormat32bppBGRA;
    return S_OK;
  }
  HRESULT CopyPixels(const WICRect* rect, UINT stride, UINT size, BYTE* buffer) override {
    if (source_ == nullptr) return WINCODEC_ERR_NOTINITIALIZED;
    const DecodedFrame& f = source_->frame;
    return CopyRect(rect, f.width, f.height, f.pixelBytes, f.pixels.data(), stride, size, buffer, RowToBgra, &f);
  }
  HRESULT Initialize(IWICBitmapSource* source, REFWICPixelFormatGUID destination, WICBitmapDitherType, void*, double,
                     WICBitmapPaletteType) override {
    // Yields null for a null source and for a source that is not a Frame, such as another
    // converter; CopyPixels needs the DecodedFrame inside.
    auto* frame = dynamic_cast<Frame*>(source);
    if (frame == nullptr) return E_INVALIDARG;
    if (!ZdGuidEqual(destination, GUID_WICPixelFormat32bppBGRA) || !CanConvertToBgra(frame->frame.format)) {
      return WINCODEC_ERR_UNSUPPORTEDOPERATION;
    }
    if (source_ != nullptr) return WINCODEC_ERR_UNSUPPORTEDOPERATION;  // initialised once
    // Taken after the last check, so a refused call leaves nothing to undo. The destructor
    // releases it, and the caller may drop its own reference at once.
    frame->AddRef();
    source_ = frame;
    return S_OK;
  }
  HRESULT CanConvert(REFWICPixelFormatGUID source, REFWICPixelFormatGUID destination, BOOL* can) override {
    if (can == nullptr) return E_INVALIDARG;
    *can = ZdGuidEqual(destination, GUID_WICPixelFormat32bppBGRA) && CanConvertToBgra(source) ? TRUE : FALSE;
    return S_OK;
  }

 private:
  Frame* source_ = nullptr;
};

class Factory : public WicObject<IWICImagingFactory> {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_INVALIDARG;
    if (!ZdGuidEqual(iid, IID_IWICImagingFactory)) {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    *object = static_cast<IWICImagingFactory*>(this);
    return S_OK;
  }
  HRESULT CreateStream(IWICStream** stream) override {
    if (stream == nullptr) return E_INVALIDARG;
    *stream = new (std::nothrow) Stream;
    return *stream != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT CreateDecoderFromStream(IWICStream* stream, const GUID*, WICDecodeOptions,
                                  IWICBitmapDecoder** decoder) override {
    if (decoder == nullptr) return E_INVALIDARG;
    *decoder = nullptr;
    auto* s = dynamic_cast<Stream*>(stream);
    if (s == nullptr || s->data_ == nullptr) return E_INVALIDARG;
    const BYTE* d = s->data_;
    const std::size_t n = s->size_;
    // The length tests come first to keep memcmp inside the data. WebP has RIFF at bytes 0 to 3
    // and WEBP at 8 to 11, hence the minimum of 12.
    const bool gif = n >= 6 && (std::memcmp(d, "GIF87a", 6) == 0 || std::memcmp(d, "GIF89a", 6) == 0);
    const bool webp = n >= 12 && std::memcmp(d, "RIFF", 4) == 0 && std::memcmp(d + 8, "WEBP", 4) == 0;
    if (!gif && !webp) return WINCODEC_ERR_COMPONENTNOTFOUND;
    *decoder = new (std::nothrow) Decoder(gif ? Codec::Gif : Codec::Webp, d, n);
    return *decoder != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT CreateFormatConverter(IWICFormatConverter** converter) override {
    if (converter == nullptr) return E_INVALIDARG;
    *converter = new (std::nothrow) Converter;
    return *converter != nullptr ? S_OK : E_OUTOFMEMORY;
  }
};

// The new factory already counts one reference, which passes to the caller, so no AddRef is
// needed.
HRESULT CreateFactory(REFIID iid, void** object) {
  if (!ZdGuidEqual(iid, IID_IWICImagingFactory)) return E_NOINTERFACE;
  auto* factory = new (std::nothrow) Factory;
  if (factory == nullptr) return E_OUTOFMEMORY;
  *object = static_cast<IWICImagingFactory*>(factory);
  return S_OK;
}

}  // namespace

void ZdWicRegisterClass() { ZdComRegisterClass(CLSID_WICImagingFactory, CreateFactory); }
