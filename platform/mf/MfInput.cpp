// The source reader's inputs and the AVIOContext callbacks over them.
#include "platform/mf/MfInput.h"

#include <cstdio>

#include "platform/fileio/FileIo.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
}

namespace zd_mf {

// Adapts two byte sources, a file handle and an IMFByteStream, to the callbacks of a custom
// AVIOContext. ReadPacket and SeekInput get the Input as their opaque pointer, forward to its
// virtual methods and turn plain results into the codes libavformat expects. Each input owns its
// source: destruction closes the handle or releases the stream reference.
FileInput::~FileInput() { CloseHandle(file_); }

int FileInput::Read(std::uint8_t* buffer, int size) {
  DWORD got = 0;
  if (!ReadFile(file_, buffer, static_cast<DWORD>(size), &got, nullptr)) return -1;
  return static_cast<int>(got);
}

std::int64_t FileInput::Seek(std::int64_t offset, int whence) {
  LARGE_INTEGER distance{}, position{};
  distance.QuadPart = offset;
  const DWORD method = whence == SEEK_SET ? FILE_BEGIN : whence == SEEK_CUR ? FILE_CURRENT : FILE_END;
  if (!SetFilePointerEx(file_, distance, &position, method)) return -1;
  return position.QuadPart;
}

std::int64_t FileInput::Size() {
  LARGE_INTEGER size{};
  return GetFileSizeEx(file_, &size) ? size.QuadPart : -1;
}

ByteStreamInput::ByteStreamInput(IMFByteStream* stream) : stream_(stream) { stream_->AddRef(); }

ByteStreamInput::~ByteStreamInput() { stream_->Release(); }

int ByteStreamInput::Read(std::uint8_t* buffer, int size) {
  ULONG got = 0;
  if (FAILED(stream_->Read(buffer, static_cast<ULONG>(size), &got))) return -1;
  return static_cast<int>(got);
}

std::int64_t ByteStreamInput::Seek(std::int64_t offset, int whence) {
  QWORD position = 0;
  // The stream is sought only from its beginning or current position, so an end-relative offset is
  // made absolute first: with 1000 bytes, -10 becomes 990.
  if (whence == SEEK_END) {
    const std::int64_t size = Size();
    if (size < 0) return -1;
    offset += size;
    whence = SEEK_SET;
  }
  if (FAILED(stream_->Seek(whence == SEEK_SET ? msoBegin : msoCurrent, offset, 0, &position))) return -1;
  return static_cast<std::int64_t>(position);
}

std::int64_t ByteStreamInput::Size() {
  QWORD length = 0;
  return SUCCEEDED(stream_->GetLength(&length)) ? static_cast<std::int64_t>(length) : -1;
}

int ReadPacket(void* opaque, std::uint8_t* buffer, int size) {
  const int got = static_cast<Input*>(opaque)->Read(buffer, size);
  if (got < 0) return AVERROR(EIO);
  // An Input reports its end as 0, which libavformat expects as AVERROR_EOF.
  return got == 0 ? AVERROR_EOF : got;
}

std::int64_t SeekInput(void* opaque, std::int64_t offset, int whence) {
  auto* input = static_cast<Input*>(opaque);
  // AVSEEK_SIZE asks for the length and must not move the position.
  if ((whence & AVSEEK_SIZE) != 0) return input->Size();
  // AVSEEK_FORCE is a flag mixed into whence; the inputs compare whence by equality, so it has to
  // be masked off.
  const std::int64_t position = input->Seek(offset, whence & ~AVSEEK_FORCE);
  return position < 0 ? AVERROR(EIO) : position;
}

}  // namespace zd_mf
