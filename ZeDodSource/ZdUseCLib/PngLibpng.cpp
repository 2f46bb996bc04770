// PNG through libpng: the full reader (every PNG the library's own decoder refuses, above
// all interlaced ones) and the writer of screenshots. libpng's fatal errors jump back here;
// what the call allocated is released before it answers -1.
#include <png.h>

#include <cstring>

#include "ZeDodSource/ZdBaseImage/ImageStream.h"
#include "ZeDodSource/ZdFile/OsFile.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"
#include "ZeDodSource/ZdUseCLib/SavedFile.h"
#include "ZeDodSource/ZdUseCLib/ZdUseCLib.h"
#include "platform/base/ImageSizeBudget.h"

namespace ZeDod {

namespace {

// Unpacking sub-byte samples expands data by 8 and deflate by at most 1032, so no valid
// file asks for more output than this per byte present.
constexpr std::int64_t MaxExpansion = 1032 * 8;

// Ties the stream to its total size, so the read callback can tell how many bytes are left.
struct ReadIo {
  StreamSource* stream;
  std::int64_t end;
};

// Has to deliver the whole length or not return: png_error jumps to the setjmp in
// LoadPngImageLibpng. With end 100 and position 90, a request for 12 bytes fails before the stream
// is read.
void PngReadCallback(png_structp png, png_bytep buffer, png_size_t length) {
  auto* io = static_cast<ReadIo*>(png_get_io_ptr(png));
  const std::int64_t left = io->end - StreamPosition(io->stream);
  if (left < static_cast<std::int64_t>(length) || !StreamReadExact(io->stream, buffer, length)) {
    png_error(png, "Read Error");
  }
}

void SetupPngRead(png_structp png, ReadIo* io, StreamSource* stream) {
  io->stream = stream;
  io->end = StreamTotalSize(stream);
  png_set_read_fn(png, io, PngReadCallback);
}

// Everything a read may hold when libpng jumps back; lives outside the jumping frame's
// registers so its values survive the jump.
struct ReadState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  png_bytep* rows = nullptr;
  png_bytep block = nullptr;
  std::uint8_t* copy = nullptr;
  std::uint8_t* converted = nullptr;
};

// Frees whatever the state still holds, so a pointer whose buffer was freed or handed to the image
// must be nulled first. The block came from png_malloc and is freed while the png struct still
// exists.
void ReleaseRead(ReadState& s) {
  if (s.block != nullptr) png_free(s.png, s.block);
  ZD_FREE(s.rows);
  ZD_FREE(s.copy);
  ZD_FREE(s.converted);
  png_destroy_read_struct(&s.png, s.info ? &s.info : nullptr, nullptr);
}

// The open file is only carried here; ReleaseWrite does not close it, so its handle must be copied
// out before the state is deleted.
struct WriteState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  png_bytep* rows = nullptr;
  int rowCount = 0;
  HANDLE file = nullptr;
  bool writeFailed = false;
};

void PngWriteCallback(png_structp png, png_bytep data, png_size_t length) {
  auto* s = static_cast<WriteState*>(png_get_io_ptr(png));
  if (WriteFileBytes(s->file, data, length) != 0) {
    s->writeFailed = true;
    png_error(png, "Write Error");
  }
}

// Empty but needed: given a null flush function, libpng would use its own, which treats the io
// pointer as a C FILE.
void PngFlushCallback(png_structp) {}

void SetupPngWrite(png_structp png, WriteState* state) { png_set_write_fn(png, state, PngWriteCallback, PngFlushCallback); }

// Frees rowCount rows, not the image height, because a save can stop while the rows are still
// being built.
void ReleaseWrite(WriteState& s) {
  if (s.rows != nullptr) {
    for (int i = 0; i < s.rowCount; ++i) ZD_FREE(s.rows[i]);
    ZD_FREE(s.rows);
  }
  png_destroy_write_struct(&s.png, s.info ? &s.info : nullptr);
}

}  // namespace

// Fills format, size and pitch from the header, then decodes into a buffer that becomes
// image->Data. With headerOnly it returns 0 before any pixels are read and leaves Data alone.
int LoadPngImageLibpng(StreamSource* stream, BaseImage* image, int headerOnly) {
  std::uint8_t signature[8];
  const bool read = StreamReadExact(stream, signature, 8);
  // Goes back to the start because libpng checks the signature itself; png_set_sig_bytes(png, 0)
  // below says that none of it was consumed.
  StreamSeekTo(stream, 0, 0);
  if (!read || png_sig_cmp(signature, 0, 8) != 0) return -1;

  auto* state = new ReadState;
  ReadIo io{};
  state->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (state->png != nullptr) state->info = png_create_info_struct(state->png);
  if (state->png == nullptr || state->info == nullptr) {
    ReleaseRead(*state);
    delete state;
    return -1;
  }
  // Every png_error below lands here, including those raised in the read callback. The state
  // pointer is not changed after this point, so it is still valid after the jump.
  if (setjmp(png_jmpbuf(state->png))) {
    ReleaseRead(*state);
    delete state;
    image->Data = nullptr;
    return -1;
  }
  png_structp png = state->png;
  png_infop info = state->info;
  SetupPngRead(png, &io, stream);
  png_set_sig_bytes(png, 0);
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, colorType = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &colorType, &interlace, nullptr, nullptr);
  if (!ZdImageSizeAllowed(width, height)) png_error(png, "Too Large");
  // Samples of 16 bits drop to 8 and smaller ones get a byte each, so the loops below can index
  // whole bytes. Colour comes out blue first.
  png_set_strip_16(png);
  png_set_packing(png);
  png_set_packswap(png);
  png_set_bgr(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // Valid only after png_read_update_info, which applies the transforms: a 1-bit grey row of 10
  // pixels takes 2 bytes in the file but 10 here.
  const std::int64_t rowBytes = static_cast<std::int64_t>(png_get_rowbytes(png, info));
  const std::int64_t blockBytes = rowBytes * height;
  const bool hasKey = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  // Grey with alpha, and grey or RGB with a transparent colour, have no matching output format and
  // are widened to four bytes. Palette images keep their indices and carry transparency in the
  // palette.
  const bool toArgb = colorType == PNG_COLOR_TYPE_GRAY_ALPHA || ((colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_RGB) && hasKey);
  const bool greyPalette = colorType == PNG_COLOR_TYPE_GRAY && !hasKey;
  // For a width of 100, keyed RGB has 300 bytes per row coming in and 400 going out, plain grey
  // has 100, and plain RGB keeps its 300.
  const std::int64_t outPitch = toArgb ? static_cast<std::int64_t>(width) * 4 : greyPalette ? width : rowBytes;
  if (blockBytes > 0x7FFFFFFF || outPitch * height > 0x7FFFFFFF) png_error(png, "Too Large");

  PixelFormat& f = image->Format;
  png_colorp palette = nullptr;
  int paletteCount = 0;
  png_bytep transparency = nullptr;
  int transparencyCount = 0;
  png_color_16p key = nullptr;
  if (hasKey) png_get_tRNS(png, info, &transparency, &transparencyCount, &key);
  switch (colorType) {
    case PNG_COLOR_TYPE_PALETTE:
      SetupPalette8Format(&f);
      png_get_PLTE(png, info, &palette, &paletteCount);
      if (paletteCount > 256) paletteCount = 256;
      for (int i = 0; i < paletteCount; ++i) {
        f.Palette[i] = {palette[i].blue, palette[i].green, palette[i].red, 0};
        // The transparency table may be shorter than the palette; entries past its end are opaque.
        // With 3 values for 16 colours, entries 3 to 15 get 255.
        if (hasKey) f.Palette[i].Alpha = i < transparencyCount ? transparency[i] : 255;
      }
      if (hasKey) {
        f.AlphaWidth = 8;
        f.AlphaShift = 24;
        f.AlphaMask = 0xFF000000;
      }
      break;
    case PNG_COLOR_TYPE_GRAY:
      if (hasKey) {
        SetupArgb8Format(&f);
      } else {
        SetupGrayPalette8Format(&f);
      }
      break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: SetupArgb8Format(&f); break;
    case PNG_COLOR_TYPE_RGB:
      if (hasKey) {
        SetupArgb8Format(&f);
      } else {
        SetupRgb24Format(&f);
      }
      break;
    // What remains is RGB with alpha: the 24-bit layout is widened to 32 bits with alpha in the
    // top byte.
    default:
      SetupRgb24Format(&f);
      f.PixelBytes = 4;
      f.ColorBits = 32;
      f.AlphaWidth = 8;
      f.AlphaShift = 24;
      f.AlphaMask = 0xFF000000;
      break;
  }
  image->Width = static_cast<std::int32_t>(width);
  image->Height = static_cast<std::int32_t>(height);
  image->Pitch = static_cast<std::int32_t>(outPitch);
  if (headerOnly) {
    ReleaseRead(*state);
    delete state;
    return 0;
  }
  // Checked before the pixel buffers are allocated, so a tiny file cannot claim a huge image: 100
  // bytes allow at most 101 * 8256 = 833856 bytes.
  if (blockBytes > (io.end + 1) * MaxExpansion) png_error(png, "Too Large");

  state->rows = static_cast<png_bytep*>(ZD_CALLOC(sizeof(png_bytep) * (height + 1)));
  // png_malloc does not return null but jumps on failure, so only the row table needs a check.
  state->block = static_cast<png_bytep>(png_malloc(png, static_cast<png_alloc_size_t>(blockBytes + 1)));
  if (state->rows == nullptr) png_error(png, "Out Of Memory");
  // All rows point into one block, since png_read_image makes every interlace pass over the
  // complete image.
  for (png_uint_32 y = 0; y < height; ++y) state->rows[y] = state->block + y * rowBytes;
  png_read_image(png, state->rows);
  // The pixels move from libpng's allocator to the ZD heap, where both buffers that can become
  // image->Data are allocated.
  state->copy = static_cast<std::uint8_t*>(ZD_MALLOC(static_cast<std::size_t>(blockBytes + 1)));
  if (state->copy == nullptr) png_error(png, "Out Of Memory");
  std::memcpy(state->copy, state->block, static_cast<std::size_t>(blockBytes));
  png_free(png, state->block);
  // png_read_end can still jump, and ReleaseRead would then free the block a second time.
  state->block = nullptr;
  ZD_FREE(state->rows);
  state->rows = nullptr;
  png_read_end(png, nullptr);

  // Grey levels of 1, 2 and 4 bits are scaled to 8 bits; keys compare the sample before
  // scaling (and the high byte of a 16-bit key, as the samples were reduced to 8 bits).
  const int channels = png_get_channels(png, info);
  // The factors are 255 / 3 = 85 and 255 / 15 = 17, so the top level always becomes 255; a 2-bit
  // sample of 2 gives 170.
  auto scale = [depth](int v) { return depth == 1 ? (v ? 255 : 0) : depth == 2 ? v * 85 : depth == 4 ? v * 17 : v; };
  // A 16-bit key of 0x1234 becomes 0x12, so it also clears pixels whose sample was 0x12FF.
  auto keyOf = [depth](png_uint_16 v) { return depth == 16 ? v >> 8 : v & 0xFF; };
  if (toArgb || greyPalette) {
    state->converted = static_cast<std::uint8_t*>(ZD_MALLOC(static_cast<std::size_t>(outPitch * height + 1)));
    if (state->converted == nullptr) png_error(png, "Out Of Memory");
    for (png_uint_32 y = 0; y < height; ++y) {
      const std::uint8_t* in = state->copy + y * rowBytes;
      std::uint8_t* out = state->converted + y * outPitch;
      for (png_uint_32 x = 0; x < width; ++x) {
        if (colorType == PNG_COLOR_TYPE_GRAY) {
          const int sample = in[x];
          const auto level = static_cast<std::uint8_t>(scale(sample));
          if (greyPalette) {
            out[x] = level;
          } else {
            out[4 * x] = out[4 * x + 1] = out[4 * x + 2] = level;
            // Compares the raw sample, not the level: a 2-bit key of 1 matches sample 1, which is
            // stored as 85.
            out[4 * x + 3] = sample == keyOf(key->gray) ? 0 : 255;
          }
        } else if (colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
          out[4 * x] = out[4 * x + 1] = out[4 * x + 2] = in[2 * x];
          out[4 * x + 3] = in[2 * x + 1];
        } else {
          const std::uint8_t* p = in + static_cast<std::size_t>(x) * channels;
          out[4 * x] = p[0];
          out[4 * x + 1] = p[1];
          out[4 * x + 2] = p[2];
          // The bytes are blue first after png_set_bgr, so p[0] is compared with the blue key. All
          // three must match for the pixel to become transparent.
          const bool keyed = p[0] == keyOf(key->blue) && p[1] == keyOf(key->green) && p[2] == keyOf(key->red);
          out[4 * x + 3] = keyed ? 0 : 255;
        }
      }
    }
    ZD_FREE(state->copy);
    state->copy = nullptr;
    // Ownership passes to the image; without the null below, ReleaseRead would free the buffer the
    // image now points to.
    image->Data = state->converted;
    state->converted = nullptr;
  } else {
    image->Data = state->copy;
    state->copy = nullptr;
  }
  ReleaseRead(*state);
  delete state;
  return 0;
}

// Writes 8-bit RGB, or RGBA when the format has alpha bits, reading through GetBaseImagePixel so
// that the image's own layout does not matter here. Returns 0, or -1 with the file deleted.
int SavePngFile(const char16_t* path, BaseImage* image, int compressionLevel) {
  auto* state = new WriteState;
  state->file = CreateFileForWrite(path);
  if (state->file == nullptr || state->file == INVALID_HANDLE_VALUE) {
    delete state;
    return -1;
  }
  state->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (state->png != nullptr) state->info = png_create_info_struct(state->png);
  // The handle is copied out before the state is deleted, and libpng is released before the file
  // is closed and removed.
  auto fail = [&]() {
    ReleaseWrite(*state);
    const HANDLE file = state->file;
    delete state;
    return DiscardSavedFile(file, path);
  };
  if (state->png == nullptr || state->info == nullptr) return fail();
  // Errors from libpng and from the write callback both arrive here and end in the same cleanup.
  if (setjmp(png_jmpbuf(state->png))) return fail();
  png_structp png = state->png;
  SetupPngWrite(png, state);
  png_set_filter(png, 0, PNG_ALL_FILTERS);
  png_set_compression_level(png, compressionLevel);
  const bool alpha = image->Format.AlphaWidth != 0;
  const int channels = alpha ? 4 : 3;
  png_set_IHDR(png, state->info, static_cast<png_uint_32>(image->Width), static_cast<png_uint_32>(image->Height), 8,
               alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // The header reaches the file here, so a later allocation failure must also go through fail to
  // remove it.
  png_write_info(png, state->info);
  state->rows = static_cast<png_bytep*>(ZD_CALLOC(sizeof(png_bytep) * (static_cast<std::size_t>(image->Height) + 1)));
  if (state->rows == nullptr) return fail();
  for (int y = 0; y < image->Height; ++y) {
    auto* row = static_cast<png_bytep>(ZD_MALLOC(static_cast<std::size_t>(image->Width) * channels + 1));
    if (row == nullptr) return fail();
    state->rows[y] = row;
    // Raised as soon as the row is stored: if allocating row 5 fails, the count is 5 and rows 0 to
    // 4 are freed.
    state->rowCount = y + 1;
    for (int x = 0; x < image->Width; ++x) {
      int r = 0, g = 0, b = 0, a = 255;
      GetBaseImagePixel(image, x, y, &r, &g, &b, &a);
      // Red goes first, the order PNG stores, as no BGR transform is set for writing.
      png_bytep p = row + static_cast<std::size_t>(x) * channels;
      p[0] = static_cast<png_byte>(r);
      p[1] = static_cast<png_byte>(g);
      p[2] = static_cast<png_byte>(b);
      if (alpha) p[3] = static_cast<png_byte>(a);
    }
  }
  png_write_image(png, state->rows);
  png_write_end(png, nullptr);
  ReleaseWrite(*state);
  const HANDLE file = state->file;
  delete state;
  // A save counts as successful only once the close has succeeded too.
  return KeepSavedFile(file, path);
}

}  // namespace ZeDod
