// The Direct3D 9 device's vertex stream: vertices of draws from memory appended to one buffer.
#include "platform/gpu/GpuD3D9Stream.h"

#include <algorithm>
#include <cstring>

namespace zd_gpu {

namespace {

// Room for a few hundred small draws, or one full batch of the 2D vertex batch, before the
// buffer is replaced. Small enough that the storage given up comes back warm from the heap for
// the next one: a large block comes fresh from the system each time, and filling fresh pages
// costs more than the draws.
constexpr std::size_t kStreamBytes = std::size_t{64} << 10;

}  // namespace

D3D9VertexStream::~D3D9VertexStream() {
  if (name_ != 0 && OnOwnerThread()) glDeleteBuffers(1, &name_);
}

GLint D3D9VertexStream::Append(const void* data, std::size_t bytes, std::size_t stride,
                               std::size_t spreadColours) {
  if (stride == 0 || bytes == 0) return -1;
  if (name_ == 0) glGenBuffers(1, &name_);
  glBindBuffer(GL_ARRAY_BUFFER, name_);
  std::size_t at = (used_ + stride - 1) / stride * stride;
  if (capacity_ == 0 || at + bytes > capacity_) {
    // Fresh storage: the draws queued on the old one keep reading it.
    capacity_ = std::max(capacity_, kStreamBytes);
    while (capacity_ < bytes) capacity_ *= 2;
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(capacity_), nullptr, GL_STREAM_DRAW);
    at = 0;
  }
  void* into = glMapBufferRange(GL_ARRAY_BUFFER, static_cast<GLintptr>(at), static_cast<GLsizeiptr>(bytes),
                                GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT | GL_MAP_UNSYNCHRONIZED_BIT);
  if (into == nullptr) return -1;
  std::memcpy(into, data, bytes);
  if (spreadColours != 0) {
    const auto* from = static_cast<const unsigned char*>(data) + kD3D9ColoursAt;
    auto* to = static_cast<unsigned char*>(into) + kD3D9ColoursAt;
    for (std::size_t at3 = 0; at3 + 3 * stride <= bytes; at3 += 3 * stride) {
      std::memcpy(to + at3 + stride, from + at3, spreadColours);
      std::memcpy(to + at3 + 2 * stride, from + at3, spreadColours);
    }
  }
  if (glUnmapBuffer(GL_ARRAY_BUFFER) == GL_FALSE) {
    // The storage was lost (GL may say so of any mapping): start afresh next time.
    capacity_ = used_ = 0;
    return -1;
  }
  used_ = at + bytes;
  return static_cast<GLint>(at / stride);
}

}  // namespace zd_gpu
