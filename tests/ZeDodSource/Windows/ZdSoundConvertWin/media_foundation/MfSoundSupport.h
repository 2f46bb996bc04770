// The media-framework decoder's tests: the platform's modules loaded as the library's start
// loads them, files of the data folder opened through the decoder chain, the log captured.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/acm/AcmModule.h"
#include "platform/kernel32/Kernel32Debug.h"
#include "platform/mf/Mfapi.h"
#include "tests/ZeDodSource/ZdSoundConvert/DecoderTestSupport.h"
#include "ZeDodSource/Windows/ZdMovieWin/ZdMovieWin.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/ZdChar/ZdChar.h"
#include "ZeDodSource/ZdLog/ZdLog.h"

namespace zd_mf_test {

using ZeDod::Bytes;

inline std::string DataPath(const std::string& name) { return std::string(ZD_TEST_DATA_DIR) + "/data/" + name; }

inline Bytes ReadData(const std::string& name) {
  std::ifstream in(DataPath(name), std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Every byte the converter hands out until its end.
inline Bytes ReadToEnd(ZeDod::SoundConverter* c) {
  Bytes out;
  std::uint8_t chunk[10000];
  for (;;) {
    const std::uint32_t got = ZeDod::ReadSoundDecoder(c, chunk, sizeof chunk);
    out.insert(out.end(), chunk, chunk + got);
    if (got < sizeof chunk) return out;
  }
}

class MfSound : public ::testing::Test {
 protected:
  void SetUp() override {
    ZeDod::UseUtf8CharCode();
    ZeDod::SetLogOutputEnabled(1);
    ZdSetDebugOutputCapture([this](std::string_view text) { log_ += text; });
    ZdRegisterAcmModule();
    ZdRegisterMfModules();
    ZeDod::LoadWinApiTable();
    ASSERT_EQ(ZeDod::InitializePlatformSoundDecoders(), 0);
    ZeDod::TerminatePlatformMovies();  // Media Foundation not yet started
  }
  void TearDown() override {
    ZeDod::TerminatePlatformMovies();
    ZeDod::TerminatePlatformSoundDecoders();
    ZdSetDebugOutputCapture(nullptr);
  }
  std::string log_;
};

}  // namespace zd_mf_test
