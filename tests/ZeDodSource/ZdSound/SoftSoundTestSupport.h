// Soft sounds made from and read back into plain vectors, for the soft-sound tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ZeDodSource/ZdSound/SoftSound.h"

namespace ZeDod {

inline int LiveSoftSounds() { return HandleTypeTable[HANDLETYPE_SOFTSOUND].LiveCount; }

// A plain soft sound of the given format holding `bytes` (its length is bytes / block align).
inline HandleValue MakeSoftSoundFromBytes(int channels, int bits, int rate, int isFloat, const void* bytes,
                                          std::size_t size) {
  const int align = channels * ((isFloat ? 32 : bits) / 8);
  HandleValue h = CreateSoftSoundWithFormat(channels, bits, rate, static_cast<std::int64_t>(size / align), isFloat,
                                            -1, 0);
  EXPECT_GE(h, 0);
  if (h >= 0 && size) std::memcpy(GetSoftSoundRecord(h, 0)->Data, bytes, size);
  return h;
}

inline HandleValue MakeFloatSoftSound(int channels, int rate, const std::vector<float>& samples) {
  return MakeSoftSoundFromBytes(channels, 32, rate, 1, samples.data(), samples.size() * sizeof(float));
}

inline HandleValue MakeInt16SoftSound(int channels, int rate, const std::vector<std::int16_t>& samples) {
  return MakeSoftSoundFromBytes(channels, 16, rate, 0, samples.data(), samples.size() * 2);
}

inline HandleValue MakeUint8SoftSound(int channels, int rate, const std::vector<std::uint8_t>& samples) {
  return MakeSoftSoundFromBytes(channels, 8, rate, 0, samples.data(), samples.size());
}

template <typename T>
std::vector<T> SoftSoundSamples(HandleValue h) {
  SoftSoundRecord* r = GetSoftSoundRecord(h, 0);
  std::vector<T> out(static_cast<std::size_t>(r->SampleCount) * r->Format.nBlockAlign / sizeof(T));
  if (!out.empty()) std::memcpy(out.data(), r->Data, out.size() * sizeof(T));
  return out;
}

// A soft sound of `count` frames whose samples are all `value` (so an untouched target shows).
template <typename T>
void FillSoftSound(HandleValue h, T value) {
  SoftSoundRecord* r = GetSoftSoundRecord(h, 0);
  auto* p = static_cast<T*>(r->Data);
  std::size_t n = static_cast<std::size_t>(r->SampleCount) * r->Format.nBlockAlign / sizeof(T);
  for (std::size_t i = 0; i < n; ++i) p[i] = value;
}

}  // namespace ZeDod
