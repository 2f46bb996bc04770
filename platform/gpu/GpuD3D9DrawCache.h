// Inside platform/gpu: what the Direct3D 9 device's draws remember between draws so that a
// draw like the last one costs no more than its changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/d3d9/D3D9.h"
#include "platform/gpu/GpuCore.h"

namespace zd_gpu {

class D3D9States;

// The texture-stage states a generated stage program is made from, as the device holds them:
// found again by comparing words, without building the program's text.
struct D3D9StageStateKey {
  static constexpr int kStageWords = 9;
  static constexpr int kWords = 8 * kStageWords + 1;
  DWORD words[kWords] = {};
  bool operator==(const D3D9StageStateKey& other) const { return std::memcmp(words, other.words, sizeof words) == 0; }
  // The texture units the stages sample (bit n: unit n).
  std::uint32_t SampledUnits() const {
    std::uint32_t units = 0;
    const DWORD stages = words[kWords - 1] >> 2;
    for (DWORD stage = 0; stage < stages; ++stage)
      if (words[stage * kStageWords + kStageWords - 1] != 0) units |= 1u << stage;
    return units;
  }
};
struct D3D9StageStateKeyHash {
  std::size_t operator()(const D3D9StageStateKey& key) const;
};
// The stages up to the first disabled colour operation (operations, arguments, coordinate
// set, result register, whether a texture is bound), their count, the shading and whether the
// alpha test is on.
D3D9StageStateKey ReadD3D9StageStateKey(const D3D9States& states, const bool* textured, bool flat, bool alphaTest);

// A uniform's value as last sent to its program: sent again only when it changes.
struct D3D9UniformValue {
  float values[4] = {};
  bool sent = false;
  bool Changed(const float* next, int count) {
    if (sent && std::memcmp(values, next, sizeof(float) * static_cast<std::size_t>(count)) == 0) return false;
    std::memcpy(values, next, sizeof(float) * static_cast<std::size_t>(count));
    sent = true;
    return true;
  }
};
inline void SendUniform2f(GLint location, D3D9UniformValue& last, float x, float y) {
  const float v[2] = {x, y};
  if (location >= 0 && last.Changed(v, 2)) glUniform2f(location, x, y);
}
inline void SendUniform4f(GLint location, D3D9UniformValue& last, float x, float y, float z, float w) {
  const float v[4] = {x, y, z, w};
  if (location >= 0 && last.Changed(v, 4)) glUniform4f(location, x, y, z, w);
}
inline void SendUniform1f(GLint location, D3D9UniformValue& last, float x) {
  if (location >= 0 && last.Changed(&x, 1)) glUniform1f(location, x);
}
inline void SendUniform1i(GLint location, D3D9UniformValue& last, GLint x) {
  float v;
  static_assert(sizeof v == sizeof x);
  std::memcpy(&v, &x, sizeof v);
  if (location >= 0 && last.Changed(&v, 1)) glUniform1i(location, x);
}

}  // namespace zd_gpu
