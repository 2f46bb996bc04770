// JPEG through libjpeg: the loader reads through a source manager over the image stream, the
// saver writes through a destination manager over a file; libjpeg's fatal errors jump back
// into the caller, which releases what it made.
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "ZeDodSource/ZdBaseImage/ImageStream.h"
#include "ZeDodSource/ZdFile/OsFile.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"
#include "ZeDodSource/ZdUseCLib/SavedFile.h"
#include "ZeDodSource/ZdUseCLib/ZdUseCLib.h"
#include "platform/base/ImageSizeBudget.h"

// After the platform types: libjpeg's configuration defines TRUE and FALSE only when they
// are not macros yet.
#include <jpeglib.h>
#include <jerror.h>

namespace ZeDod {

namespace {

// Size of each piece read from the image stream; JpegFillInputBuffer never asks for more than this
// at once.
constexpr std::size_t BufferBytes = 4096;
// The saver hands the file layer its bytes in large pieces: a screenshot is a few writes, not
// one per 4 KiB.
constexpr std::size_t OutputBufferBytes = 65536;

// The libjpeg manager must stay the first member: info->err points at it, and JpegErrorExit casts
// that pointer back to the whole record to reach the jump buffer.
struct ErrorRecord {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

// Replaces libjpeg's default handler, which would end the process. It must not return, since
// libjpeg carries on as if error_exit never comes back; the jump lands in the setjmp branch of
// LoadJpegImage or SaveJpegFile.
void JpegErrorExit(j_common_ptr info) {
  auto* error = reinterpret_cast<ErrorRecord*>(info->err);
  error->manager.output_message(info);
  std::longjmp(error->jump, 1);
}

// Source state behind info->src, recovered by a cast, so the manager has to come first. The stream
// is borrowed from the caller, and end is its total size, taken once at setup.
struct SourceRecord {
  jpeg_source_mgr manager;
  JOCTET* buffer;
  boolean startOfFile;
  StreamSource* stream;
  std::int64_t end;
};

// An end-of-image marker handed to the decoder when the stream runs dry, so that it finishes
// instead of asking for bytes forever.
const JOCTET FakeEndOfImage[2] = {0xFF, JPEG_EOI};

void JpegInitSource(j_decompress_ptr info) {
  reinterpret_cast<SourceRecord*>(info->src)->startOfFile = TRUE;
}

// Refills the buffer with at most 4096 bytes and never past end. A 10000-byte stream gives 4096,
// 4096 and 1808 bytes, then the fake end marker. It always returns TRUE, so decoding never
// suspends and callers need not handle a partial result.
boolean JpegFillInputBuffer(j_decompress_ptr info) {
  auto* s = reinterpret_cast<SourceRecord*>(info->src);
  std::int64_t remaining = s->end - StreamPosition(s->stream);
  if (remaining > static_cast<std::int64_t>(BufferBytes)) remaining = BufferBytes;
  std::size_t got = remaining > 0 ? StreamReadBytes(s->stream, s->buffer, static_cast<std::size_t>(remaining)) : 0;
  if (got == 0) {
    // Still TRUE only when nothing has been read yet: an empty stream is fatal, while one that
    // ends later is a warning and the truncated picture is still decoded.
    if (s->startOfFile) ERREXIT(info, JERR_INPUT_EMPTY);
    WARNMS(info, JWRN_JPEG_EOF);
    s->manager.next_input_byte = FakeEndOfImage;
    s->manager.bytes_in_buffer = 2;
    return TRUE;
  }
  s->manager.next_input_byte = s->buffer;
  s->manager.bytes_in_buffer = got;
  s->startOfFile = FALSE;
  return TRUE;
}

// Drops count bytes by refilling rather than seeking. With 1000 bytes buffered and 5000 to skip,
// 4000 remain after the first refill; of the 4096 new bytes 96 are left. A count equal to what is
// buffered leaves the buffer empty, and libjpeg's next read refills it.
void JpegSkipInputData(j_decompress_ptr info, long count) {
  auto* s = reinterpret_cast<SourceRecord*>(info->src);
  if (count <= 0) return;
  while (count > static_cast<long>(s->manager.bytes_in_buffer)) {
    count -= static_cast<long>(s->manager.bytes_in_buffer);
    JpegFillInputBuffer(info);
  }
  s->manager.next_input_byte += count;
  s->manager.bytes_in_buffer -= static_cast<std::size_t>(count);
}

// Nothing to release: the record and buffer belong to libjpeg's pool and the stream to the caller.
void JpegTermSource(j_decompress_ptr) {}

// Both allocations come from the permanent pool, so jpeg_destroy_decompress frees them on the
// normal and the error path alike. Call it after jpeg_CreateDecompress, which sets up info->mem,
// and before the header is read.
void SetupJpegSource(j_decompress_ptr info, StreamSource* stream) {
  auto* s = static_cast<SourceRecord*>(
      (*info->mem->alloc_small)(reinterpret_cast<j_common_ptr>(info), JPOOL_PERMANENT, sizeof(SourceRecord)));
  s->buffer = static_cast<JOCTET*>(
      (*info->mem->alloc_small)(reinterpret_cast<j_common_ptr>(info), JPOOL_PERMANENT, BufferBytes));
  s->stream = stream;
  s->end = StreamTotalSize(stream);
  s->manager.init_source = JpegInitSource;
  s->manager.fill_input_buffer = JpegFillInputBuffer;
  s->manager.skip_input_data = JpegSkipInputData;
  s->manager.resync_to_restart = jpeg_resync_to_restart;
  s->manager.term_source = JpegTermSource;
  // An empty buffer makes libjpeg call JpegFillInputBuffer for its very first byte.
  s->manager.bytes_in_buffer = 0;
  s->manager.next_input_byte = nullptr;
  info->src = &s->manager;
}

// Destination state behind info->dest; the manager comes first for the same cast as in the source.
// The file handle is closed by neither the record nor its callbacks.
struct DestinationRecord {
  jpeg_destination_mgr manager;
  HANDLE file;
  JOCTET* buffer;
  bool* writeFailed;
};

// Called from jpeg_start_compress. The buffer is in the image pool, so libjpeg frees it when the
// compression finishes or is destroyed.
void JpegInitDestination(j_compress_ptr info) {
  auto* d = reinterpret_cast<DestinationRecord*>(info->dest);
  d->buffer = static_cast<JOCTET*>(
      (*info->mem->alloc_large)(reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE, OutputBufferBytes));
  d->manager.next_output_byte = d->buffer;
  d->manager.free_in_buffer = OutputBufferBytes;
}

// A write that fails is an error of the saver: the file is incomplete.
void WriteOrFail(j_compress_ptr info, const void* bytes, std::size_t count) {
  auto* d = reinterpret_cast<DestinationRecord*>(info->dest);
  if (WriteFileBytes(d->file, bytes, count) != 0) {
    *d->writeFailed = true;
    ERREXIT(info, JERR_FILE_WRITE);
  }
}

// Writes the full buffer whatever free_in_buffer says, because libjpeg does not keep that field
// current when it makes this call. Returning TRUE means the output never suspends.
boolean JpegEmptyOutputBuffer(j_compress_ptr info) {
  auto* d = reinterpret_cast<DestinationRecord*>(info->dest);
  WriteOrFail(info, d->buffer, OutputBufferBytes);
  d->manager.next_output_byte = d->buffer;
  d->manager.free_in_buffer = OutputBufferBytes;
  return TRUE;
}

// Writes the tail during jpeg_finish_compress: with 65000 bytes still free, 65536 - 65000 = 536
// are held. It is not called when the compressor is merely destroyed, so an aborted save never
// flushes.
void JpegTermDestination(j_compress_ptr info) {
  auto* d = reinterpret_cast<DestinationRecord*>(info->dest);
  const std::size_t held = OutputBufferBytes - d->manager.free_in_buffer;
  if (held > 0) WriteOrFail(info, d->buffer, held);
}

// The record lives in the permanent pool until jpeg_destroy_compress; its buffer stays null until
// JpegInitDestination runs.
void SetupJpegDestination(j_compress_ptr info, HANDLE file, bool* writeFailed) {
  auto* d = static_cast<DestinationRecord*>(
      (*info->mem->alloc_small)(reinterpret_cast<j_common_ptr>(info), JPOOL_PERMANENT, sizeof(DestinationRecord)));
  d->file = file;
  d->buffer = nullptr;
  d->writeFailed = writeFailed;
  d->manager.init_destination = JpegInitDestination;
  d->manager.empty_output_buffer = JpegEmptyOutputBuffer;
  d->manager.term_destination = JpegTermDestination;
  info->dest = &d->manager;
}

// What a load or save holds when libjpeg jumps back.
struct LoadState {
  jpeg_decompress_struct info;
  ErrorRecord error;
  std::uint8_t* pixels = nullptr;
};

// The save's counterpart of LoadState. The rows are used only when pixels need converting, and
// rowCount says how many row pointers are valid, so clean-up frees exactly those.
struct SaveState {
  jpeg_compress_struct info;
  ErrorRecord error;
  std::uint8_t** rows = nullptr;
  int rowCount = 0;
  HANDLE file = nullptr;
  bool writeFailed = false;
};

}  // namespace

// Returns 0 on success and -1 on refusal or error. With headerOnly it sets just the size and a
// zero pitch, leaving the format and the data pointer alone; otherwise the image receives a newly
// allocated pixel block.
int LoadJpegImage(StreamSource* stream, BaseImage* image, int headerOnly) {
  std::uint8_t first = 0;
  const bool read = StreamReadExact(stream, &first, 1);
  // Rewinds before the test below: libjpeg needs the first byte again, and a refused stream is
  // handed back at its start.
  StreamSeekTo(stream, 0, 0);
  if (!read || first != 0xFF) return -1;

  // On the heap because locals changed after setjmp have indeterminate values after longjmp. The
  // pointer itself never changes, so the handler sees the current pixels.
  auto* state = new LoadState;
  // Zeroed so that jpeg_destroy_decompress finds no memory manager, and does nothing, if creating
  // the decompressor is what fails.
  std::memset(&state->info, 0, sizeof state->info);
  state->info.err = jpeg_std_error(&state->error.manager);
  state->error.manager.error_exit = JpegErrorExit;
  // Set before the first libjpeg call that can fail; every ERREXIT below ends up here, so no
  // failure needs its own clean-up.
  if (setjmp(state->error.jump)) {
    jpeg_destroy_decompress(&state->info);
    ZD_FREE(state->pixels);
    delete state;
    image->Data = nullptr;
    return -1;
  }
  j_decompress_ptr info = &state->info;
  jpeg_CreateDecompress(info, JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct));
  SetupJpegSource(info, stream);
  // TRUE makes a file holding only tables, without an image, an error.
  jpeg_read_header(info, TRUE);
  // A progressive file keeps every coefficient of the image from the start of the decode.
  if (!ZdImageSizeAllowed(info->image_width, info->image_height)) {
    ERREXIT1(info, JERR_IMAGE_TOO_BIG, static_cast<int>(kZdLargestImageSide));
  }
  if (headerOnly) {
    image->Width = static_cast<std::int32_t>(info->image_width);
    image->Height = static_cast<std::int32_t>(info->image_height);
    image->Pitch = 0;
    jpeg_destroy_decompress(info);
    delete state;
    return 0;
  }
  jpeg_start_decompress(info);
  const int components = info->output_components;
  const std::int64_t width = info->output_width, height = info->output_height;
  // Grey stays one byte per pixel; three-component and CMYK pictures both come out as three.
  const int outBytes = components == 1 ? 1 : 3;
  if (components != 1 && components != 3 && components != 4) ERREXIT(info, JERR_BAD_IN_COLORSPACE);
  // Keeps the pitch and the block size within 31 bits. 30000 x 30000 in colour is 2,700,000,000
  // bytes and refused; in grey it is 900,000,000 and passes.
  if (width * height * outBytes > 0x7FFFFFFF) ERREXIT(info, JERR_IMAGE_TOO_BIG);
  JSAMPARRAY sample = (*info->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE,
                                                 static_cast<JDIMENSION>(width * components), 1);
  state->pixels = static_cast<std::uint8_t*>(ZD_MALLOC(static_cast<std::size_t>(width * height * outBytes + 1)));
  if (state->pixels == nullptr) ERREXIT(info, JERR_OUT_OF_MEMORY);
  while (info->output_scanline < info->output_height) {
    // Taken before the read, since jpeg_read_scanlines advances output_scanline.
    const std::int64_t y = info->output_scanline;
    jpeg_read_scanlines(info, sample, 1);
    const std::uint8_t* in = sample[0];
    std::uint8_t* out = state->pixels + y * width * outBytes;
    if (components == 1) {
      std::memcpy(out, in, static_cast<std::size_t>(width));
    } else if (components == 3) {
      for (std::int64_t x = 0; x < width; ++x, in += 3, out += 3) {
        // libjpeg delivers R, G, B; the image stores B, G, R.
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
      }
    } else {
      // libjpeg hands out CMYK as stored by Adobe, with the samples inverted.
      for (std::int64_t x = 0; x < width; ++x, in += 4, out += 3) {
        // Inverted samples mean 255 is no ink, so each colour is simply scaled by black: a stored
        // cyan of 200 with black 128 gives red 200 * 128 / 255 = 100.
        const int k = in[3];
        out[0] = static_cast<std::uint8_t>(in[2] * k / 255);
        out[1] = static_cast<std::uint8_t>(in[1] * k / 255);
        out[2] = static_cast<std::uint8_t>(in[0] * k / 255);
      }
    }
  }
  // Comes before the image is filled in, so an error here still frees the pixels through the
  // handler.
  jpeg_finish_decompress(info);
  if (components == 1) {
    SetupGrayPalette8Format(&image->Format);
  } else {
    SetupRgb24Format(&image->Format);
  }
  image->Width = static_cast<std::int32_t>(width);
  image->Height = static_cast<std::int32_t>(height);
  image->Pitch = static_cast<std::int32_t>(width * outBytes);
  // Ownership of the pixels passes to the image; deleting the state does not free them.
  image->Data = state->pixels;
  jpeg_destroy_decompress(info);
  delete state;
  return 0;
}

// Opens the file first, then compresses into it. Success ends in KeepSavedFile and any libjpeg
// error in DiscardSavedFile, whose result is returned.
int SaveJpegFile(const char16_t* path, BaseImage* image, int quality) {
  auto* state = new SaveState;
  state->file = CreateFileForWrite(path);
  if (state->file == nullptr) {
    delete state;
    return -1;
  }
  std::memset(&state->info, 0, sizeof state->info);
  state->info.err = jpeg_std_error(&state->error.manager);
  state->error.manager.error_exit = JpegErrorExit;
  if (setjmp(state->error.jump)) {
    for (int i = 0; i < state->rowCount; ++i) ZD_FREE(state->rows[i]);
    ZD_FREE(state->rows);
    jpeg_destroy_compress(&state->info);
    // Copied out because the state holding the handle is deleted before the file is dealt with.
    const HANDLE file = state->file;
    delete state;
    return DiscardSavedFile(file, path);
  }
  j_compress_ptr info = &state->info;
  jpeg_CreateCompress(info, JPEG_LIB_VERSION, sizeof(jpeg_compress_struct));
  SetupJpegDestination(info, state->file, &state->writeFailed);
  info->image_width = static_cast<JDIMENSION>(image->Width);
  info->image_height = static_cast<JDIMENSION>(image->Height);
  // Plain 8:8:8 pixels stored B, G, R (and a fourth byte) go to the compressor as they lie; it
  // converts them as it converts RGB rows.
  const PixelFormat& f = image->Format;
  const bool bgrBytes = f.CompressedType == 0 && f.ChannelCount == 0 && f.RedMask == 0xFF0000 &&
                        f.GreenMask == 0xFF00 && f.BlueMask == 0xFF && (f.PixelBytes == 3 || f.PixelBytes == 4);
  info->input_components = bgrBytes ? f.PixelBytes : 3;
  // The JCS_EXT values are libjpeg-turbo's extended colour spaces; BGRX ignores the fourth byte.
  info->in_color_space = !bgrBytes ? JCS_RGB : f.PixelBytes == 4 ? JCS_EXT_BGRX : JCS_EXT_BGR;
  // Needs in_color_space and input_components already set, and must precede jpeg_set_quality,
  // whose tables it would otherwise overwrite with the default ones.
  jpeg_set_defaults(info);
  jpeg_set_quality(info, quality, TRUE);
  jpeg_start_compress(info, TRUE);
  if (bgrBytes) {
    for (int y = 0; y < image->Height; ++y) {
      // Widened before multiplying, so that the offset of a late row in a large image does not
      // overflow 32 bits.
      JSAMPROW row = image->Data + static_cast<std::ptrdiff_t>(y) * image->Pitch;
      jpeg_write_scanlines(info, &row, 1);
    }
  } else {
    state->rows = static_cast<std::uint8_t**>(ZD_CALLOC(sizeof(std::uint8_t*) * (static_cast<std::size_t>(image->Height) + 1)));
    if (state->rows == nullptr) ERREXIT(info, JERR_OUT_OF_MEMORY);
    for (int y = 0; y < image->Height; ++y) {
      auto* row = static_cast<std::uint8_t*>(ZD_MALLOC(static_cast<std::size_t>(image->Width) * 3 + 1));
      if (row == nullptr) ERREXIT(info, JERR_OUT_OF_MEMORY);
      // Stored before the count is raised, so the error handler never frees an unset pointer.
      state->rows[y] = row;
      state->rowCount = y + 1;
      for (int x = 0; x < image->Width; ++x) {
        int r = 0, g = 0, b = 0;
        GetBaseImagePixel(image, x, y, &r, &g, &b, nullptr);
        row[3 * x] = static_cast<std::uint8_t>(r);
        row[3 * x + 1] = static_cast<std::uint8_t>(g);
        row[3 * x + 2] = static_cast<std::uint8_t>(b);
      }
    }
    // One call takes all rows because the destination never suspends.
    jpeg_write_scanlines(info, state->rows, static_cast<JDIMENSION>(image->Height));
  }
  // Flushes the last bytes and can still fail; the rows stay in the state until it is done, so the
  // handler can free them.
  jpeg_finish_compress(info);
  jpeg_destroy_compress(info);
  for (int i = 0; i < state->rowCount; ++i) ZD_FREE(state->rows[i]);
  ZD_FREE(state->rows);
  const HANDLE file = state->file;
  delete state;
  return KeepSavedFile(file, path);
}

}  // namespace ZeDod
