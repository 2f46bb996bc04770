// Damaged WAVE files in a game run by the built player: a sound effect whose header claims
// 65535 channels in a 2-byte block is played by the sound command and the game runs on to its
// end, "<<GET_SOUNDTIME>>" answers -1 for it (no decoder of the player takes a header the WAVE
// reader refuses), and measures a file whose header claims ten times the data it holds by the
// data there.
#include <gtest/gtest.h>

#include <string>

#include "tests/engine/core/player/ProbeGame.h"

namespace {

namespace fs = std::filesystem;
using namespace probe_game;

std::vector<CommonEvent> DamagedWaveEvents() {
  std::vector<EventCommand> main;
  Append(main, Cmd(cmd::kSound, 0, {0x20}));  // SE 0: the 65535-channel file
  Append(main, Wait(20));
  Append(main, Cmd(cmd::kStringOperation, 0, {kScratchText, 0x500, 0}, {"<<GET_SOUNDTIME>>Data/SE/lying.wav"}));
  Append(main, WriteVariable(kScratchText, "soundtime.txt"));
  Append(main, Cmd(cmd::kStringOperation, 0, {kScratchText, 0x500, 0}, {"<<GET_SOUNDTIME>>Data/SE/beep.wav"}));
  Append(main, WriteVariable(kScratchText, "widetime.txt"));
  Append(main, Cmd(cmd::kSound, 0, {0x20}));
  Append(main, Wait(20));
  Append(main, Line("done", "done.txt"));
  Append(main, Cmd(cmd::kEndGame));
  return {Event("main", 0x21, 2000001, 0, main)};
}

TEST(DamagedWaveRun, AWideHeaderPlaysWithoutHarmAndALyingOneIsMeasuredByItsData) {
  const fs::path root = fs::temp_directory_path() / ("damaged_wave_run_" + std::to_string(::getpid()));
  const fs::path game = root / "game";
  ASSERT_TRUE(WriteProbeGame(game, DamagedWaveEvents()));
  // SE 0 becomes 65535 channels of 16 bits in a block of 2 bytes: a reader that trusted the
  // channels would read 131070 bytes per frame out of 400.
  zdtools::WaveSpec wide;
  wide.Channels = 65535;
  wide.BlockAlign = 2;
  wide.AvgBytes = 44100 * 2;
  wide.FormatBodySize = 18;
  ASSERT_TRUE(zdtools::WriteFileBytes((game / "Data/SE/beep.wav").string(),
                                      zdtools::MakeWave(wide, std::vector<std::uint8_t>(400, 0x40))));
  // Two seconds of mono 16-bit data under a size of twenty.
  zdtools::WaveSpec lying;
  lying.Channels = 1;
  lying.DataSizeField = 20 * 44100 * 2;
  ASSERT_TRUE(zdtools::WriteFileBytes((game / "Data/SE/lying.wav").string(),
                                      zdtools::MakeWave(lying, std::vector<std::uint8_t>(2 * 44100 * 2, 0x01))));
  int exitCode = -1;
  std::string done, soundTime, wideTime;
  {
    // The null sink runs the mixer on the device's thread as a sound card would.
    RunningPlayer player(ZD_PLAYER_PROGRAM, game, {},
                         {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "ZD_HEADLESS=1", "ZD_AUDIO_SINK=null"});
    ASSERT_GT(player.Pid(), 0);
    exitCode = player.Wait(60);
    done = ReadFileText(game / "done.txt");
    soundTime = ReadFileText(game / "soundtime.txt");
    wideTime = ReadFileText(game / "widetime.txt");
    EXPECT_EQ(exitCode, 0) << ReadFileText(game / "player_stderr.txt");
  }
  fs::remove_all(root);
  EXPECT_EQ(done.substr(0, 4), "done");
  EXPECT_EQ(soundTime, "2000");
  EXPECT_EQ(wideTime, "-1");
}

}  // namespace
