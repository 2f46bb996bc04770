// The playing music, the language row, the joypad kind and the window scale as the player
// answers them over the sound manager and the library's sound, input and window layers.
#include <gtest/gtest.h>

#include <vector>

#include "ZeDodSource/Windows/ZdSoundWin/ZdSoundWin.h"
#include "ZeDodSource/Windows/ZdWindow/ZdWindow.h"
#include "ZeDodSource/ZdSound/ZdSound.h"
#include "app/PlayerMapCommandServices.h"
#include "engine/core/sound/SoundManager.h"
#include "engine/core/sound/SoundState.h"
#include "engine/text/Language.h"
#include "platform/audio/AudioSink.h"
#include "tools/sound/WaveWriter.h"

namespace {

// A started sound layer on the manual sink with two real sounds: a BGM of 1.5 s and a BGS of
// 0.25 s (16-bit stereo at 44.1 kHz), handed to the sound manager as its playing music.
class PlayerMusicAnswers : public ::testing::Test {
 protected:
  PlayerMapCommandServices player;
  int bgm = -1, bgs = -1;

  static int MakeSilence(int frames) {
    const std::vector<std::int16_t> samples(static_cast<std::size_t>(frames) * 2, 0);
    const std::vector<std::uint8_t> wave = zdtools::MakeWave(zdtools::WaveSpec{}, zdtools::Pcm16Bytes(samples));
    return ZeDod::LoadSoundFromMemoryDefault(wave.data(), static_cast<int>(wave.size()));
  }
  void SetUp() override {
    SetManualAudioSinkFormat(MakeStereoFormat(44100, 16, false));
    SetAudioSinkSetting("manual", nullptr);
    ASSERT_EQ(ZeDod::InitializeSoundSystem(), 0);
    // A fresh manager first: renewing it deletes every sound handle.
    engine::ResetSoundGameState();
    engine::RenewSoundManager();
    bgm = MakeSilence(44100 * 3 / 2);
    bgs = MakeSilence(44100 / 4);
    ASSERT_GT(bgm, 0);
    ASSERT_GT(bgs, 0);
  }
  void TearDown() override {
    engine::SoundManager& manager = engine::TheSoundManager();
    manager.currentBgm = manager.currentBgs = 0;
    manager.currentIsMidi = 0;
    engine::ResetSoundGameState();
    ZeDod::TerminateSoundSystem();
    ZeDod::SoundOutputSettings = {};
    ZeDod::OwnMixingActive = 0;
    SetAudioSinkSetting(nullptr, nullptr);
  }
};

TEST_F(PlayerMusicAnswers, NumberPositionAndLengthOfThePlayingMusic) {
  engine::SoundManager& manager = engine::TheSoundManager();
  engine::SoundScreenState& screen = engine::SoundScreen();
  struct Case {
    const char* what;
    int bgmIndex, bgsIndex;
    bool bgmPlays, bgsPlays, midi;
    std::int64_t bgsPositionMs;
    // BGM number, position, length; BGS number, position, length.
    std::int32_t expected[6];
  } cases[] = {
      {"nothing plays", -1, -1, false, false, false, 0, {-1, 0, 0, -1, 0, 0}},
      {"both play", 4, 0, true, true, false, 100, {4, 0, 1500, 0, 100, 250}},
      {"a MIDI BGM has no sound handle", 7, -1, true, false, true, 0, {7, 0, 0, -1, 0, 0}},
      {"a number restored from a save without music", -3, -100, false, false, false, 0, {-1, 0, 0, -1, 0, 0}},
  };
  for (const Case& c : cases) {
    screen.currentBgmIndex = c.bgmIndex;
    screen.currentBgsIndex = c.bgsIndex;
    manager.currentBgm = c.bgmPlays ? bgm : 0;
    manager.currentBgs = c.bgsPlays ? bgs : 0;
    manager.currentIsMidi = c.midi ? 1 : 0;
    ASSERT_EQ(ZeDod::SetSoundPositionMs(bgs, c.bgsPositionMs), 0);
    const std::int32_t got[6] = {player.MusicNumber(false), player.MusicPositionMs(false),
                                 player.MusicLengthMs(false), player.MusicNumber(true),
                                 player.MusicPositionMs(true), player.MusicLengthMs(true)};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(got[i], c.expected[i]) << c.what << ", answer " << i;
  }
  // A handle deleted under the manager answers as no music, not an error number.
  manager.currentBgm = bgm;
  manager.currentIsMidi = 0;
  ZeDod::DeleteSoundHandle(bgm);
  EXPECT_EQ(player.MusicPositionMs(false), 0);
  EXPECT_EQ(player.MusicLengthMs(false), 0);
}

TEST(PlayerSettingsAnswers, LanguageRowJoypadAndWindowScale) {
  PlayerMapCommandServices player;
  const std::int32_t keptRow = GameLanguageRow;
  for (std::int32_t row : {0, 1, 2, 6}) {
    GameLanguageRow = row;
    EXPECT_EQ(player.LanguageRow(), row);
  }
  GameLanguageRow = keptRow;
  // No joypad is attached under the test display: pad 1 is no XInput pad.
  EXPECT_FALSE(player.JoypadIsXInput());

  double keptX = 1.0, keptY = 1.0;
  ZeDod::GetWindowScaleFactors(&keptX, &keptY);
  struct Case {
    double x, y, expected;
  } cases[] = {{2.0, 2.0, 2.0}, {1.5, 3.0, 1.5}, {1.0, 1.0, 1.0}};
  for (const Case& c : cases) {
    ZeDod::SetWindowScaleFactors(c.x, c.y);
    EXPECT_DOUBLE_EQ(player.WindowScale(), c.expected) << c.x << " x " << c.y;
  }
  ZeDod::SetWindowScaleFactors(keptX, keptY);
}

}  // namespace
