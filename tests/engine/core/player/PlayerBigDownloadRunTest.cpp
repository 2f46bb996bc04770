// The built player downloads the largest body a download may hold (100,000,000 bytes, the
// job's cap) from the loopback server with the wait flag set, then goes on with its event: the
// file arrives whole, byte for byte as the server sent it, and no temporary file stays behind.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/download/DownloadJob.h"
#include "engine/data/events/CommonEvent.h"
#include "engine/event/EventCommandCodes.h"
#include "tests/support/BuiltPlayerRun.h"
#include "testkit/LoopbackServer.h"
#include "tools/eventdata/EventDataWriter.h"
#include "tools/scripts/ScriptWriter.h"

namespace {

namespace fs = std::filesystem;

// The body the loopback server sends for /big/N: byte i is i mod 256.
std::uint64_t BigBodyMismatchAt(const fs::path& file, std::uint64_t size) {
  std::ifstream in(file, std::ios::binary);
  std::vector<char> block(1u << 20);
  std::uint64_t at = 0;
  while (at < size && in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    const std::uint64_t got = static_cast<std::uint64_t>(in.gcount());
    for (std::uint64_t i = 0; i < got; ++i) {
      if (static_cast<unsigned char>(block[i]) != static_cast<unsigned char>((at + i) & 0xFF)) return at + i;
    }
    at += got;
  }
  return at;  // the size when every byte matched
}

class PlayerBigDownloadRunTest : public ::testing::Test {
 protected:
  fs::path root;
  void SetUp() override {
    root = fs::temp_directory_path() / ("big_download_player_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    root = fs::canonical(root);
  }
  void TearDown() override { fs::remove_all(root); }
};

TEST_F(PlayerBigDownloadRunTest, AHundredMegabyteBodyArrivesWhole) {
  zd_test::LoopbackServer server{{"http"}};
  ASSERT_GT(server.Port(), 0);
  const std::uint64_t size = static_cast<std::uint64_t>(engine::kBodyLimit);
  ASSERT_EQ(size, 100000000u);
  const std::string url = "http://localhost:" + std::to_string(server.Port()) + "/big/" + std::to_string(size);

  // An event that starts at once, downloads with the wait flag, writes "done" once the
  // download has ended, and ends the game.
  CommonEvent event;
  event.name = "big download";
  event.startByte = 0x21;  // auto start while variable 2000001 is 0
  event.conditionVariable = 2000001;
  event.commands = {script::Download(url, "got/big.bin", 2, 0),
                    MakeCommand(cmd::kStringOperation, 0, {3000000, 0x000, 0}, {"done"}),
                    MakeCommand(cmd::kStringOperation, 0, {3000000, 0x600, 0}, {"done.txt"}),
                    MakeCommand(cmd::kEndGame, 0), MakeCommand(cmd::kEmptyLine)};
  const fs::path game = root / "game";
  fs::copy(ZD_SAMPLE_GAME_DIR, game, fs::copy_options::recursive);
  fs::remove_all(game / "Save");
  const std::vector<std::uint8_t> image = WriteCommonEventFileImage({event});
  std::ofstream(game / "Data" / "BasicData" / "CommonEvent.dat", std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  // No proxy between the player and the loopback server.
  std::ofstream(game / "Game.ini", std::ios::binary) << "[DEFAULT]\r\nStart=0\nProxy=NO\nProxyPort=\n";

  ASSERT_EQ(zd_test::RunBuiltPlayer(ZD_PLAYER_PROGRAM, game, 280), 0) << zd_test::PlayerOutput(game);
  EXPECT_EQ(zd_test::ReadText(game / "done.txt"), "done") << zd_test::PlayerOutput(game);
  const fs::path file = game / "got" / "big.bin";
  ASSERT_TRUE(fs::is_regular_file(file)) << zd_test::PlayerOutput(game);
  EXPECT_EQ(fs::file_size(file), size);
  EXPECT_EQ(BigBodyMismatchAt(file, size), size);
  // The temporary file was renamed into place.
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(game)) {
    EXPECT_EQ(entry.path().filename().string().find("_tmp"), std::string::npos) << entry.path();
  }
}

}  // namespace
