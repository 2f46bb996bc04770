// The built player on a machine without a sound device: SDL's ALSA output finds no card (ALSA
// reads an empty configuration, so there is none on any machine), the game runs silently and
// the console shows one line about it instead of libasound's account of its search. On a
// device that opens once only (SDL's dummy driver), which the sound plays through, the probe of
// its capabilities made while it plays reports no missing device.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/engine/core/TestSupport.h"
#include "tests/support/PollUntil.h"

namespace {

namespace fs = std::filesystem;

TEST(PlayerWithoutSoundDevice, PrintsOneLineAboutSoundAndNothingFromAlsa) {
  const struct {
    const char* name;
    const char* driver;                    // SDL_AUDIODRIVER
    std::vector<std::string> soundLines;   // what the console says about sound
  } cases[] = {{"no card", "alsa", {"No sound device: playing silently."}}, {"a device opened once", "dummy", {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine::testing::ScratchGameFolder folder;
    std::error_code error;
    fs::copy(ZD_SAMPLE_GAME_DIR, folder.Path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing,
             error);
    ASSERT_FALSE(error);
    folder.WriteFile("empty_alsa.conf", "");
    const fs::path errors = folder.Path() / "stderr.txt";
    // The sound starts with the library, and the sample ends itself once its checks are done:
    // the run is over when the player has ended, however long a loaded machine takes; the time
    // limit is only the safety cap of a run that never gets there.
    const std::string command = "cd '" + folder.Path().string() + "' && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=" +
                                c.driver + " ALSA_CONFIG_PATH='" + (folder.Path() / "empty_alsa.conf").string() +
                                "' ZD_DEBUG_OUTPUT= ZD_AUDIO_SINK= ZD_AUDIO_WAV= timeout --preserve-status " +
                                std::to_string(zd_test::kPollLimit.count() * 3) + " '" + ZD_PLAYER_PROGRAM +
                                "' . > /dev/null 2> '" + errors.string() + "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::istringstream text(folder.ReadFile("stderr.txt"));
    std::vector<std::string> soundLines;
    for (std::string line; std::getline(text, line);) {
      EXPECT_EQ(line.find("ALSA"), std::string::npos) << line;
      if (line.find("sound") != std::string::npos || line.find("Sound") != std::string::npos) {
        soundLines.push_back(line);
      }
    }
    EXPECT_EQ(soundLines, c.soundLines);
  }
}

}  // namespace
