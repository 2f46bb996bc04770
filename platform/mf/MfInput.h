// Where the source reader's container bytes come from: a plain file (the platform's file
// functions) or a byte stream (its Read and Seek), read by libavformat through the two
// callbacks of a custom AVIOContext.
#pragma once

#include <cstdint>

#include "platform/base/WinTypes.h"
#include "platform/mf/Mfapi.h"

namespace zd_mf {

class Input {
 public:
  virtual ~Input() = default;
  virtual int Read(std::uint8_t* buffer, int size) = 0;  // bytes, 0 at the end, < 0 on failure
  virtual std::int64_t Seek(std::int64_t offset, int whence) = 0;
  virtual std::int64_t Size() = 0;
};

class FileInput final : public Input {
 public:
  explicit FileInput(HANDLE file) : file_(file) {}
  ~FileInput() override;
  int Read(std::uint8_t* buffer, int size) override;
  std::int64_t Seek(std::int64_t offset, int whence) override;
  std::int64_t Size() override;

 private:
  HANDLE file_;
};

class ByteStreamInput final : public Input {
 public:
  explicit ByteStreamInput(IMFByteStream* stream);
  ~ByteStreamInput() override;
  int Read(std::uint8_t* buffer, int size) override;
  std::int64_t Seek(std::int64_t offset, int whence) override;
  std::int64_t Size() override;

 private:
  IMFByteStream* stream_;
};

// The AVIOContext's read and seek callbacks over an Input (the opaque pointer).
int ReadPacket(void* opaque, std::uint8_t* buffer, int size);
std::int64_t SeekInput(void* opaque, std::int64_t offset, int whence);

}  // namespace zd_mf
