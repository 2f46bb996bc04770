// The built player where a game's files declare, or are followed by, far more than the memory
// budgets hold: archive members that decode to 1.5 GB and 4 GB in an archive of about 2 MB,
// loose images and sounds followed by a gigabyte or two (holes on the disk, so they cost no
// room), a map followed by 2 GB. Each read asks its kind's budget for what it would allocate
// before anything is read, or reads in place only what the decoder needs: what would pass a
// budget is refused with a report that names memory, and the player's peak stays far below
// what reading any of them would take.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/archive/ArchiveKeys.h"
#include "platform/base/ImageSizeBudget.h"
#include "tests/engine/core/player/ProbeGame.h"
#include "tools/archive/ArchivePacker.h"

namespace {

namespace fs = std::filesystem;
using namespace probe_game;

// Far below what any of these files would take to read (the sanitizer build's own memory
// included).
constexpr std::int64_t kGatePeakBound = 1000LL * 1000 * 1000;
constexpr std::int64_t kSmallClaim = 1500000000;
constexpr std::int64_t kLargeClaim = 4000000000;

fs::path GateScratch(const std::string& name) {
  const fs::path folder = fs::temp_directory_path() / ("file_gate_" + name + "_" + std::to_string(::getpid()));
  fs::remove_all(folder);
  return folder;
}

std::string GateSeen(const fs::path& game) {
  return "stderr:\n" + ReadFileText(game / "player_stderr.txt") + "\nGame_ErrorLog.txt:\n" +
         ReadFileText(game / "Game_ErrorLog.txt").substr(0, 6000);
}

// Runs the game to its end; the error log and the player's peak.
std::string RunGateGame(const fs::path& game, std::int64_t& peak) {
  RunningPlayer player(ZD_PLAYER_PROGRAM, game, {}, kRunWithoutWindow);
  EXPECT_EQ(player.Wait(300), 0) << GateSeen(game);
  EXPECT_EQ(ReadFileText(game / "end.txt"), "end\r\n") << GateSeen(game);
  peak = player.PeakResidentBytes();
  // Its lines end in CR LF.
  std::string log = ReadFileText(game / "Game_ErrorLog.txt");
  log.erase(std::remove(log.begin(), log.end(), '\r'), log.end());
  return log;
}

// The command, with its report confirmed if one comes.
void ConfirmedGate(std::vector<EventCommand>& commands, const EventCommand& command) {
  Append(commands, Press(0x01));
  Append(commands, command);
  Append(commands, Wait(2));
}

// A sound played by its file name: kind 0 BGM, 1 BGS, 2 SE.
EventCommand SoundByName(int kind, const std::string& name) {
  return Cmd(cmd::kSound, 0, {kind << 4 | 0x02000000, 0, 0, 0, 100, 100, 0}, {name});
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

void WriteSparse(const fs::path& file, const std::vector<std::uint8_t>& head, std::uintmax_t size) {
  ASSERT_TRUE(gamedata::WriteFileBytes(file.string(), head));
  fs::resize_file(file, size);
}

// A WAVE header that declares `samples` bytes of 16-bit mono samples at 44,100 Hz.
std::vector<std::uint8_t> WaveHeader(std::uint32_t samples) {
  std::vector<std::uint8_t> h;
  auto text = [&](const char* t) { h.insert(h.end(), t, t + 4); };
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) h.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  auto u16 = [&](std::uint16_t v) { h.insert(h.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)}); };
  text("RIFF");
  u32(samples + 36);
  text("WAVE");
  text("fmt ");
  u32(16);
  u16(1);
  u16(1);
  u32(44100);
  u32(88200);
  u16(2);
  u16(16);
  text("data");
  u32(samples);
  return h;
}

// Members that decode to 1.5 GB and 4 GB of zeros, about 2 MB together in Data.moss, shown as
// pictures, played as a sound effect, read as a text and imported as CSV: every read asks its
// kind's budget for the member's declared size first, and each is refused with the report of
// its kind, which names memory, the size asked and the budget. The game goes on.
TEST(FileGateRun, ArchiveMembersDeclaringPastTheBudgetsAreRefusedBeforeTheyAreRead) {
  const fs::path game = GateScratch("claims");
  std::vector<EventCommand> commands;
  for (const char* claim : {"c15.bin", "c40.bin"}) {
    const std::string name = std::string("Claims/") + claim;
    ConfirmedGate(commands, ShowPicture(2, name, false, 0, 0));
    ConfirmedGate(commands, SoundByName(2, name));
    ConfirmedGate(commands, Cmd(cmd::kStringOperation, 0, {kScratchText, 0x500, 0}, {"Data/" + name}));
    ConfirmedGate(commands, Cmd(cmd::kDatabaseCsv, 0, {1, 0, 0, 0x200, 5}, {"Data/" + name}));
  }
  Append(commands, Line("end", "end.txt"));
  Append(commands, Cmd(cmd::kEndGame));
  ASSERT_TRUE(WriteProbeGame(game, {Event("claims", 0x21, 2000099, 0, commands)}));
  // The game's data packed with the two members into Data.moss under the player's key.
  const std::string gameFolder = game.string() + "/";
  std::vector<ZeDod::ArchivePacker::PackEntry> entries;
  for (const fs::directory_entry& item : fs::recursive_directory_iterator(game / "Data")) {
    ZeDod::ArchivePacker::PackEntry entry;
    entry.path = fs::relative(item.path(), game / "Data").generic_string();
    entry.folder = item.is_directory();
    if (!entry.folder) {
      std::ifstream in(item.path(), std::ios::binary);
      entry.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    entries.push_back(std::move(entry));
  }
  for (const auto& [claim, size] : {std::pair{"Claims/c15.bin", kSmallClaim}, std::pair{"Claims/c40.bin", kLargeClaim}}) {
    ZeDod::ArchivePacker::PackEntry entry;
    entry.path = claim;
    entry.declaredSize = static_cast<std::uint64_t>(size);
    entries.push_back(std::move(entry));
  }
  engine::ArchiveKeyBlock block;
  ZeDod::ArchivePacker::PackOptions options;
  options.keyString = engine::BuildArchiveKeyString(10, gameFolder, block);
  const std::vector<std::uint8_t> image = ZeDod::ArchivePacker::PackArchive(entries, options);
  ASSERT_FALSE(image.empty());
  ASSERT_TRUE(gamedata::WriteFileBytes(gameFolder + "Data.moss", image));
  fs::remove_all(game / "Data");

  std::int64_t peak = 0;
  const std::string log = RunGateGame(game, peak);
  for (const std::int64_t claim : {kSmallClaim, kLargeClaim}) {
    SCOPED_TRACE(claim);
    const std::string asked = std::to_string(claim) + " more asked, at most ";
    // The picture, the text read and the CSV import (whose budgets are both 1 GiB), the
    // sound effect.
    EXPECT_EQ(Count(log, asked + "1073741824"), 3u) << GateSeen(game);
    EXPECT_EQ(Count(log, "bytes of texts held, " + asked + "1073741824"), 2u) << GateSeen(game);
    EXPECT_EQ(Count(log, asked + "536870912"), 1u) << GateSeen(game);
  }
  EXPECT_EQ(Count(log, "could not be made into image data. Memory may be short."), 2u) << GateSeen(game);
  EXPECT_EQ(Count(log, "memory for pictures and movies: "), 2u) << GateSeen(game);
  EXPECT_EQ(Count(log, "memory for sounds: "), 2u) << GateSeen(game);
  EXPECT_EQ(Count(log, "Error: the text is too long or the memory ran short"), 4u) << GateSeen(game);
  EXPECT_GT(peak, 0);
  EXPECT_LT(peak, kGatePeakBound);
  fs::remove_all(game);
}

// A 64 x 64 picture followed by 1 GiB and by 2 GiB is shown: its decoder reads the image in
// place, never what follows. Sounds whose files hold 1 GB and 2 GB are refused as BGM, BGS and
// SE before they are read, with the sound file report that names memory.
TEST(FileGateRun, BytesBehindAnImageCostNothingAndLargeSoundFilesAreRefusedUnread) {
  const fs::path game = GateScratch("tails");
  std::vector<EventCommand> commands;
  ConfirmedGate(commands, ShowPicture(2, "Picture/tail1.png", false, 0, 0));
  ConfirmedGate(commands, ShowPicture(3, "Picture/tail2.png", false, 0, 0));
  for (int kind = 0; kind < 3; ++kind) {
    for (const char* wave : {"SE/large1.wav", "SE/large2.wav"}) ConfirmedGate(commands, SoundByName(kind, wave));
  }
  Append(commands, Line("end", "end.txt"));
  Append(commands, Cmd(cmd::kEndGame));
  ASSERT_TRUE(WriteProbeGame(game, {Event("tails", 0x21, 2000099, 0, commands)}));
  const std::vector<std::uint8_t> png =
      gamedata::EncodePngRgba(64, 64, std::vector<std::uint8_t>(std::size_t{64} * 64 * 4, 0x7F));
  WriteSparse(game / "Data/Picture/tail1.png", png, png.size() + (std::uintmax_t{1} << 30));
  WriteSparse(game / "Data/Picture/tail2.png", png, png.size() + (std::uintmax_t{2} << 30));
  WriteSparse(game / "Data/SE/large1.wav", WaveHeader(1000000000), 44 + 1000000000u);
  WriteSparse(game / "Data/SE/large2.wav", WaveHeader(2000000000), 44 + 2000000000u);

  std::int64_t peak = 0;
  const std::string log = RunGateGame(game, peak);
  EXPECT_EQ(log.find("tail"), std::string::npos) << GateSeen(game);
  EXPECT_EQ(Count(log, "large1.wav\nmemory for sounds: "), 3u) << GateSeen(game);
  EXPECT_EQ(Count(log, "large2.wav\nmemory for sounds: "), 3u) << GateSeen(game);
  EXPECT_EQ(Count(log, "1000000044 more asked, at most 536870912"), 3u) << GateSeen(game);
  EXPECT_EQ(Count(log, "2000000044 more asked, at most 536870912"), 3u) << GateSeen(game);
  EXPECT_GT(peak, 0);
  EXPECT_LT(peak, kGatePeakBound);
  fs::remove_all(game);
}

// The map followed by 2 GB is past the cap on data files: it is refused before it is read and
// reported as a map that cannot be read is (the error log and a message box), and the player
// ends as it does for a data file it cannot read, with exit code 1.
TEST(FileGateRun, AMapFollowedByGigabytesIsRefusedUnread) {
  const fs::path game = GateScratch("map");
  ASSERT_TRUE(WriteProbeGame(game, {}));
  const fs::path map = game / "Data/MapData/Map000.mps";
  fs::resize_file(map, fs::file_size(map) + 2000000000u);
  RunningPlayer player(ZD_PLAYER_PROGRAM, game, {}, kRunWithoutWindow);
  EXPECT_EQ(player.Wait(300), 1) << GateSeen(game);
  const std::string log = ReadFileText(game / "Game_ErrorLog.txt");
  EXPECT_NE(log.find("memory for a data file: 0 bytes held, " + std::to_string(fs::file_size(map)) +
                     " more asked, at most 268435456"),
            std::string::npos)
      << GateSeen(game);
  // Said once: not as a missing map besides.
  EXPECT_EQ(log.find("does not exist"), std::string::npos) << GateSeen(game);
  EXPECT_LT(player.PeakResidentBytes(), kGatePeakBound);
  fs::remove_all(game);
}

// An H.264 movie holds its decoder's frames beside its planes, its device copies and its
// frames ahead: under a budget with room for those but not for the decoder's frames, it is
// refused with the report that names memory and what it asked for, more than those.
TEST(FileGateRun, AnH264MovieIsChargedItsDecodersFrames) {
  const fs::path game = GateScratch("h264");
  std::vector<EventCommand> commands;
  ConfirmedGate(commands, ShowPicture(2, "Picture/range.mp4", false, 0, 0));
  Append(commands, Line("end", "end.txt"));
  Append(commands, Cmd(cmd::kEndGame));
  ASSERT_TRUE(WriteProbeGame(game, {Event("h264", 0x21, 2000099, 0, commands)}));
  fs::copy_file(fs::path(ZD_MOVIE_DIR) / "range_h264_tv.mp4", game / "Data/Picture/range.mp4");
  // Its planes, copies and frames ahead (160 x 120: 748,800 bytes) and 100,000 bytes for the
  // map's graphics: less than one more frame of the decoder's four at the least.
  const std::string budget = std::to_string(ZdMovieHeldBytes(160, 120) + 100000);
  std::vector<std::string> environment = kRunWithoutWindow;
  environment.push_back("ZD_GRAPH_BUDGET=" + budget);
  RunningPlayer player(ZD_PLAYER_PROGRAM, game, {}, environment);
  EXPECT_EQ(player.Wait(300), 0) << GateSeen(game);
  EXPECT_EQ(ReadFileText(game / "end.txt"), "end\r\n") << GateSeen(game);
  const std::string log = ReadFileText(game / "Game_ErrorLog.txt");
  EXPECT_NE(log.find("range.mp4 was read but could not be made into image data. Memory may be short."),
            std::string::npos)
      << GateSeen(game);
  EXPECT_NE(log.find("more asked, at most " + budget), std::string::npos) << GateSeen(game);
  EXPECT_EQ(log.find("748800 more asked"), std::string::npos) << GateSeen(game);
  fs::remove_all(game);
}

}  // namespace
