// A converter opened over a memory image for the decoder tests; both go at the end.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ZeDodSource/ZdHeap/ZdHeap.h"
#include "ZeDodSource/ZdSoundConvert/ZdSoundConvert.h"

namespace ZeDod {

using Bytes = std::vector<std::uint8_t>;

struct OpenImage {
  explicit OpenImage(const Bytes& image, int skip = 0, int bytesPerSample = 2) {
    stream = CreateMemoryStream(image.data(), static_cast<std::uint32_t>(image.size()));
    StreamSource source{GetMemoryStreamFunctions(), stream};
    result = OpenSoundDecoder(&converter, &source, skip, bytesPerSample, 0);
  }
  ~OpenImage() {
    CloseSoundDecoder(&converter);
    CloseMemoryStream(stream);
  }
  OpenImage(const OpenImage&) = delete;
  OpenImage& operator=(const OpenImage&) = delete;
  // Everything the converter decodes.
  Bytes Whole() {
    WAVEFORMATEX f{};
    void* data = nullptr;
    std::uint32_t size = 0;
    EXPECT_EQ(DecodeWholeSound(&converter, &f, &data, &size), 0);
    Bytes out(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
    TaggedFree(data);
    return out;
  }
  MemoryStream* stream;
  SoundConverter converter{};
  int result;
};

}  // namespace ZeDod
