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

TEST_F(HardwareProbeTest, ASoundDeviceReportsBuffersAndTheCountIsKept) {
  const int count = CountHardwareSoundBuffers();
  EXPECT_GT(count, 0);
  SetSdlAudioRefused(true);
  EXPECT_EQ(CountHardwareSoundBuffers(), count) << "not asked again";
}

TEST_F(HardwareProbeTest, AFailedDeviceAnswersMinusOneThenZero) {
  SetSdlAudioRefused(true);
  EXPECT_EQ(CountHardwareSoundBuffers(), -1);
  SetSdlAudioRefused(false);
  EXPECT_EQ(CountHardwareSoundBuffers(), 0) << "once it failed it gives up";
  EXPECT_EQ(CountHardwareSoundBuffers(), 0);
}

// SDL's dummy driver (as the tests run) has one device and refuses a second open: the probe,
// which the sound manager makes while the library's output plays, still finds the device.
TEST_F(HardwareProbeTest, TheProbeFindsTheDeviceOurOutputHolds) {
  std::unique_ptr<AudioSink> output = CreateAudioSink();
  ASSERT_NE(output, nullptr);
  ASSERT_TRUE(output->Open());
  EXPECT_GT(CountHardwareSoundBuffers(), 0);
  output->Close();
}

}  // namespace
}  // namespace engine
