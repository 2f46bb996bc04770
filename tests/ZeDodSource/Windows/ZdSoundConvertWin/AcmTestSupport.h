// The compression-manager decoders opened over the kept test files, with the module
// registered and loaded as the library's start does.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/acm/AcmModule.h"
#include "tests/ZeDodSource/ZdSoundConvert/DecoderTestSupport.h"

namespace ZeDod {

inline Bytes ReadAcmFixture(const std::string& name) {
  std::ifstream in(std::string(ZD_TEST_DATA_DIR) + "/data/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

class AcmDecoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZdRegisterAcmModule();
    ASSERT_EQ(InitializePlatformSoundDecoders(), 0);
  }
  void TearDown() override { TerminatePlatformSoundDecoders(); }
};

inline std::uint64_t Fnv1a64(const Bytes& data) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (std::uint8_t b : data) h = (h ^ b) * 0x100000001b3ull;
  return h;
}

}  // namespace ZeDod
