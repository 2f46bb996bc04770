// The hardware buffer probe over the sound device.
#include <gtest/gtest.h>

#include "engine/core/Paths.h"
#include "platform/audio/AudioSink.h"

namespace engine {
namespace {

class HardwareProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetAudioSinkSetting("sdl", "");
    ResetHardwareSoundBufferProbe();
  }
  void TearDown() override {
    SetSdlAudioRefused(false);
    SetAudioSinkSetting(nullptr, nullptr);
    ResetHardwareSoundBufferProbe();
  }
};

TEST_F(HardwareProbeTest, ASoundDeviceReportsBuffers) {
  EXPECT_GT(CountHardwareSoundBuffers(), 0);
  EXPECT_GT(CountHardwareSoundBuffers(), 0) << "asked again";
}

TEST_F(HardwareProbeTest, AFailedDeviceAnswersMinusOneThenZero) {
  SetSdlAudioRefused(true);
  EXPECT_EQ(CountHardwareSoundBuffers(), -1);
  SetSdlAudioRefused(false);
  EXPECT_EQ(CountHardwareSoundBuffers(), 0) << "once it failed it gives up";
  EXPECT_EQ(CountHardwareSoundBuffers(), 0);
}

}  // namespace
}  // namespace engine
