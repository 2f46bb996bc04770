// Inside platform/gpu: where the Direct3D 9 device's draws from memory put their vertices.
#pragma once

#include <cstddef>

#include "platform/gpu/GpuCore.h"

namespace zd_gpu {

// Where the colours of a pre-transformed vertex start: after its position and rhw.
inline constexpr std::size_t kD3D9ColoursAt = 16;

// One GL buffer the vertices of many draws go into one after the other. Writing over a part a
// queued draw may still read would make the driver finish its queued work first (a software
// driver waits for every draw before it); appending never touches such a part, and only a full
// buffer is replaced by fresh storage.
class D3D9VertexStream {
 public:
  D3D9VertexStream() = default;
  ~D3D9VertexStream();
  D3D9VertexStream(const D3D9VertexStream&) = delete;
  D3D9VertexStream& operator=(const D3D9VertexStream&) = delete;

  // Binds the buffer to GL_ARRAY_BUFFER and writes `bytes` of `data` at a whole number of
  // `stride`s from its start; returns that number (the first vertex of a draw whose attribute
  // offsets count from the buffer's start), -1 when GL gives no room. With `spreadColours`,
  // that many bytes at kD3D9ColoursAt of the first vertex of each three (a triangle list's
  // triangle) are written at the other two as well.
  GLint Append(const void* data, std::size_t bytes, std::size_t stride,
               std::size_t spreadColours = 0);
  GLuint Name() const { return name_; }

 private:
  GLuint name_ = 0;
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;
};

}  // namespace zd_gpu
