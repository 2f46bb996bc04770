// The WAVE copy around the manual sink: what the mixer renders at full volume, centre pan and
// the device rate reaches the file unchanged, under a 46-byte header that describes it.
#include <cstdio>
#include <filesystem>

#include "tests/ZeDodSource/ZdSound/SoundTestSupport.h"
#include "tools/sound/WaveWriter.h"

namespace ZeDod {
namespace {

std::uint32_t Le(const std::vector<std::uint8_t>& b, std::size_t at, int n) {
  std::uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | b[at + i];
  return v;
}

std::vector<std::uint8_t> ReadAll(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return bytes;
  int c;
  while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<std::uint8_t>(c));
  std::fclose(f);
  return bytes;
}

TEST_F(SoundLayer, WaveCopyHoldsTheRenderedSamplesBitExact) {
  std::string path = (std::filesystem::temp_directory_path() / "zd_sound_wav_copy.wav").string();
  std::remove(path.c_str());
  SetAudioSinkSetting("manual", path.c_str());
  Start();
  ASSERT_NE(CurrentManualAudioSink(), nullptr);
  // A stereo ramp that visits both signs and the extremes, 700 frames at the device rate.
  std::vector<std::int16_t> samples;
  for (int i = 0; i < 2 * 700; ++i) samples.push_back(static_cast<std::int16_t>((i * 4099) % 65536 - 32768));
  samples[0] = 32767;
  samples[1] = -32768;
  std::vector<std::uint8_t> image = zdtools::MakeWave(zdtools::WaveSpec{}, zdtools::Pcm16Bytes(samples));
  HandleValue h = LoadSoundFromMemoryDefault(image.data(), static_cast<int>(image.size()));
  ASSERT_GE(h, 0);
  ASSERT_EQ(PlaySoundHandle(h, 1, 1), 0);
  std::vector<std::int16_t> rendered = Pump(700);
  EXPECT_EQ(rendered, samples);
  // 100 frames of silence after the end of the sound.
  Pump(100);
  ASSERT_EQ(TerminateSoundSystem(), 0);

  std::vector<std::uint8_t> file = ReadAll(path);
  const std::uint32_t dataBytes = 800 * 4;
  ASSERT_EQ(file.size(), 46u + dataBytes);
  struct Field {
    std::size_t at;
    int size;
    std::uint32_t value;
  } fields[] = {
      {4, 4, 38 + dataBytes}, {16, 4, 18}, {20, 2, 1},     {22, 2, 2},        {24, 4, 44100},
      {28, 4, 44100 * 4},     {32, 2, 4},  {34, 2, 16},    {36, 2, 0},        {42, 4, dataBytes},
  };
  for (const Field& f : fields) EXPECT_EQ(Le(file, f.at, f.size), f.value) << "offset " << f.at;
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
  EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(std::string(file.begin() + 38, file.begin() + 42), "data");
  for (std::size_t i = 0; i < samples.size(); ++i) {
    ASSERT_EQ(static_cast<std::int16_t>(Le(file, 46 + 2 * i, 2)), samples[i]) << "sample " << i;
  }
  for (std::size_t i = samples.size(); i < 1600; ++i) ASSERT_EQ(Le(file, 46 + 2 * i, 2), 0u) << "sample " << i;
  std::remove(path.c_str());
}

}  // namespace
}  // namespace ZeDod

namespace ZeDod {
namespace {

// An inner device that counts how often it is closed.
class CountingSink : public AudioSink {
 public:
  explicit CountingSink(int* closes) : closes_(closes) {}
  bool Open() override { return true; }
  void Close() override { ++*closes_; }
  WAVEFORMATEXTENSIBLE MixFormat() const override { return MakeStereoFormat(44100, 16, false); }
  std::uint32_t Padding() override { return 0; }
  std::uint64_t PlayedFrames() override { return 0; }
  void Deliver(const BYTE*, std::uint32_t) override {}

 private:
  int* closes_;
};

TEST(WavFileAudioSink, ClosesItsInnerDeviceOnce) {
  std::string path = (std::filesystem::temp_directory_path() / "zd_sound_wav_close.wav").string();
  int closes = 0;
  {
    WavFileAudioSink sink(std::make_unique<CountingSink>(&closes), path);
    ASSERT_TRUE(sink.Open());
    sink.Close();
    EXPECT_EQ(closes, 1);
  }
  EXPECT_EQ(closes, 1);  // the destructor's close finds it closed
  {
    WavFileAudioSink sink(std::make_unique<CountingSink>(&closes), path);
    ASSERT_TRUE(sink.Open());
  }
  EXPECT_EQ(closes, 2);  // an open copy is closed by its destructor
  std::remove(path.c_str());
}

}  // namespace
}  // namespace ZeDod
