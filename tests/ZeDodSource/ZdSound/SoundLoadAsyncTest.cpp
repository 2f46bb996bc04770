// The queued forms of the sound loads, run by loader threads when a caller switches
// asynchronous loading on.
#include <cstdio>

#include "tests/ZeDodSource/ZdSound/SoundTestSupport.h"
#include "tools/sound/WaveWriter.h"
#include "ZeDodSource/ZdASyncLoad/ZdASyncLoad.h"
#include "ZeDodSource/ZdSystem/LibraryFlags.h"

namespace ZeDod {
namespace {

TEST_F(SoundLayer, QueuedLoadsAreDoneBeforeTheirHandleIsUsed) {
  Start();
  ASSERT_EQ(PrepareASyncLoader(), 0);
  LaunchASyncLoadThreads(2);
  std::vector<std::int16_t> samples;
  for (int i = 0; i < 2 * 300; ++i) samples.push_back(static_cast<std::int16_t>(i * 101));
  std::vector<std::uint8_t> image = zdtools::MakeWave(zdtools::WaveSpec{}, zdtools::Pcm16Bytes(samples));
  const std::string path = "zd_sound_queued_load.wav";
  ASSERT_TRUE(zdtools::WriteFileBytes(path, image));
  const std::u16string widePath(path.begin(), path.end());
  const std::vector<std::uint8_t> junk(64, 0x55);

  SetASyncLoadEnabled(1);
  HandleValue memory = LoadSoundFromMemoryDefault(image.data(), static_cast<int>(image.size()));
  HandleValue file = LoadSoundFileWide(widePath.c_str());
  HandleValue bad = LoadSoundFromMemoryDefault(junk.data(), static_cast<int>(junk.size()));
  SetASyncLoadEnabled(0);
  ASSERT_GE(memory, 0);
  ASSERT_GE(file, 0);
  ASSERT_GE(bad, 0);  // the handle is given at once
  // Each operation waits for the handle's load first.
  EXPECT_EQ(GetSoundTotalSamples(memory), 300);
  EXPECT_EQ(GetSoundTotalSamples(file), 300);
  EXPECT_EQ(GetSoundRecord(memory, 0)->BufferCount, 3);
  ASSERT_EQ(PlaySoundHandle(file, 1, 1), 0);
  EXPECT_EQ(Pump(300), samples);
  // A queued load that fails takes its handle with it.
  EXPECT_EQ(GetSoundTotalSamples(bad), -1);
  EXPECT_EQ(DeleteSoundHandle(bad), -1);

  HaltASyncLoadThreads();
  DisposeASyncLoader();
  std::remove(path.c_str());
}

}  // namespace
}  // namespace ZeDod
