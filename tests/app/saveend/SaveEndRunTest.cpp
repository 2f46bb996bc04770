// The built player keeping what a game wrote into its saves, in real runs on game folders the
// tools write. A write of a variable into save slot 1 (command 222) waits for the end of the
// frame; when the player is asked to quit (SIGINT, SIGTERM, the window's close) while the game
// works on in that frame, the slot still holds its old bytes, and the end lands the write: the
// player exits with 0 and a later run reads the value back, for slots of 20 MiB and of 300 MiB
// (written in pieces). A save of 60 MiB of random letters (four texts read from files) goes to
// a memory file system mounted on Save/ for the run: with free room of 1.1 times its file it is
// written; with 0.9 times it is told as too little disk space and the old slot stays whole.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tests/engine/core/player/ProbeGame.h"
// Last: the X headers' macros would break the project's headers.
#include "tests/engine/core/player/PlayerWindowX11.h"

namespace {

namespace fs = std::filesystem;
using namespace probe_game;

// Safety caps on every wait: the assertions are about what happened, never about how fast.
constexpr int kCapSeconds = 300;
constexpr int kEndCapSeconds = 60;

// The variable written into the slot and read back.
constexpr std::int32_t kMark = 2000042;
constexpr std::int32_t kReadMark = 2000043;
// \s[1]: the text the slots' texts are copied from; the variable the endless loop counts in.
constexpr std::int32_t kPiece = kScratchText;
constexpr std::int32_t kCount = 2000044;
// The first of the texts a slot holds.
constexpr std::int32_t kFirstHeld = 3000010;

fs::path Scratch(const std::string& name) {
  const fs::path folder = fs::temp_directory_path() / ("save_end_" + name + "_" + std::to_string(::getpid()));
  fs::remove_all(folder);
  return folder;
}

std::string Output(const fs::path& game) {
  return "stderr:\n" + ReadFileText(game / "player_stderr.txt").substr(0, 4000) + "\nGame_ErrorLog.txt:\n" +
         ReadFileText(game / "Game_ErrorLog.txt").substr(0, 4000);
}

// "x" doubled `times` times into the text variable.
void BuildText(std::vector<EventCommand>& c, std::int32_t variable, int times) {
  Append(c, SetText(variable, "x"));
  for (int i = 0; i < times; ++i) Append(c, Cmd(cmd::kStringOperation, 0, {variable, 0x101, variable}));
}

EventCommand SaveSlotOne() { return Cmd(cmd::kSaveLoad, 0, {0, 1}); }

// The game of one run: a common event that starts by itself and runs the commands.
bool WriteGame(const fs::path& game, std::vector<EventCommand> commands) {
  return WriteProbeGame(game, {Event("保存", 0x21, 2000099, 0, std::move(commands))});
}

// The value of kMark in save slot 1, read by the player from the slot (which it takes only
// whole), or "" when the run could not read it.
std::string MarkInSlotOne(const fs::path& slot) {
  const fs::path game = Scratch("read");
  std::vector<EventCommand> c;
  Append(c, Cmd(cmd::kReadSaveVariable, 0, {kReadMark, 1, kMark}));
  Append(c, Line("mark \\v[43]", "read.txt"));
  Append(c, Cmd(cmd::kEndGame));
  if (!WriteGame(game, c)) return "";
  fs::create_directories(game / "Save");
  fs::copy_file(slot, game / "Save" / "SaveData01.sav");
  RunningPlayer player(ZD_PLAYER_PROGRAM, game, {}, kRunWithoutWindow);
  const int code = player.Wait(kCapSeconds);
  const std::string read = ReadFileText(game / "read.txt");
  EXPECT_EQ(code, 0) << Output(game);
  fs::remove_all(game);
  return read;
}

enum class Quit { kSigint, kSigterm, kWindowClose };

const char* QuitName(Quit quit) {
  return quit == Quit::kSigint ? "SIGINT" : quit == Quit::kSigterm ? "SIGTERM" : "the window's close";
}

// Save slot 1 holding `pieces` texts of 4 MiB of "x", made by a run of the player.
std::string MakeSlot(int pieces) {
  const fs::path game = Scratch("slot");
  std::vector<EventCommand> c;
  BuildText(c, kPiece, 22);
  for (int i = 0; i < pieces; ++i) Append(c, SetText(kFirstHeld + i, "\\s[1]"));
  Append(c, Set(kMark, 1));
  Append(c, SaveSlotOne());
  Append(c, Line("saved", "saved.txt"));
  Append(c, Cmd(cmd::kEndGame));
  EXPECT_TRUE(WriteGame(game, c));
  RunningPlayer player(ZD_PLAYER_PROGRAM, game, {}, kRunWithoutWindow);
  EXPECT_EQ(player.Wait(kCapSeconds), 0) << Output(game);
  EXPECT_EQ(ReadFileText(game / "saved.txt"), "saved\r\n") << Output(game);
  const std::string slot = ReadFileText(game / "Save" / "SaveData01.sav");
  fs::remove_all(game);
  return slot;
}

// A run that writes `value` into slot 1 and then, in the same frame, adds 1 to a variable in a
// loop: millions of commands of the frame's limit, so the write is still pending when the
// player is asked to quit, which it hears after the command under way. The end lands it.
void ExpectThePendingWriteLands(const std::string& slot, const char* size, Quit quit, std::int32_t value,
                                Display* display) {
  SCOPED_TRACE(std::string(size) + ", " + QuitName(quit));
  const fs::path game = Scratch("run");
  std::vector<EventCommand> c;
  // The slot is read once first: the write below then only changes what the store holds.
  Append(c, Cmd(cmd::kReadSaveVariable, 0, {kReadMark, 1, kMark}));
  // The frame ends here: what follows runs in the next one and never gives it back.
  Append(c, Wait(1));
  Append(c, Cmd(cmd::kWriteSaveVariable, 0, {value, 1, kMark}));
  Append(c, Line("begun", "begun.txt"));
  Append(c, Cmd(cmd::kLoop, 0));
  Append(c, Add(kCount, 1, 1));
  Append(c, Cmd(cmd::kLoopEnd, 0));
  ASSERT_TRUE(WriteGame(game, c));
  fs::create_directories(game / "Save");
  {
    std::ofstream(game / "Save" / "SaveData01.sav", std::ios::binary) << slot;
  }
  const bool window = quit == Quit::kWindowClose;
  RunningPlayer player(ZD_PLAYER_PROGRAM, game, {}, window ? kRunInWindow : kRunWithoutWindow);
  Window found = 0;
  int x = 0, y = 0;
  if (window) {
    ASSERT_TRUE(player.WaitFor([&] { return FindPlayerWindow(display, player.Pid(), found, x, y); }, kCapSeconds))
        << Output(game);
  }
  ASSERT_TRUE(player.WaitFor(FileHolds(game / "begun.txt", "begun"), kCapSeconds)) << Output(game);
  // Still pending: the frame that wrote it has not ended.
  ASSERT_TRUE(ReadFileText(game / "Save" / "SaveData01.sav") == slot);
  const auto quitAt = std::chrono::steady_clock::now();
  if (window) {
    RequestWindowClose(display, found);
  } else {
    ASSERT_EQ(kill(player.Pid(), quit == Quit::kSigint ? SIGINT : SIGTERM), 0);
  }
  EXPECT_EQ(player.Wait(kEndCapSeconds), 0) << Output(game);
  std::printf("[ end      ] %s, %s: ended %lld ms after the request\n", size, QuitName(quit),
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - quitAt)
                                         .count()));
  EXPECT_EQ(MarkInSlotOne(game / "Save" / "SaveData01.sav"), "mark " + std::to_string(value) + "\r\n");
  fs::remove_all(game);
}

TEST(SaveEndRun, WritesPendingAtAQuitLandInSlotsOfEverySize) {
  // A program started in the background by a shell without job control inherits SIGINT
  // ignored, and so would the player: the player must get its default.
  signal(SIGINT, SIG_DFL);
  Display* display = nullptr;
  OpenXTestDisplay(&display);
  ASSERT_NE(display, nullptr);
  // An ended player's window can go between the listing of the windows and the look at one.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  const struct {
    const char* name;
    int pieces;
  } sizes[] = {{"a slot of 20 MiB", 5}, {"a slot of 300 MiB", 75}};
  std::int32_t value = 500;
  for (const auto& size : sizes) {
    const std::string slot = MakeSlot(size.pieces);
    ASSERT_FALSE(slot.empty());
    for (const Quit quit : {Quit::kSigterm, Quit::kSigint, Quit::kWindowClose}) {
      ExpectThePendingWriteLands(slot, size.name, quit, ++value, display);
    }
  }
  XCloseDisplay(display);
}

// A run of the player in a mount namespace of its own, with a memory file system of `bytes`
// mounted on the game's Save/ folder holding the files of `before`; afterwards the folder's
// files are copied to SaveAfter/ beside it. False when this machine lets the test mount none.
bool RunOnSmallDisk(const fs::path& game, const fs::path& before, std::uint64_t bytes, int& exitCode) {
  fs::remove_all(game / "SaveAfter");
  fs::remove(game / "mounted");
  const std::string quoted = "'" + game.string() + "'";
  const std::string script =
      "mount -t tmpfs -o size=" + std::to_string(bytes) + " tmpfs " + quoted + "/Save || exit 90\n"
      "touch " + quoted + "/mounted\n"
      "cp -a '" + before.string() + "/.' " + quoted + "/Save/\n"
      "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ZD_HEADLESS=1 ZD_AUDIO_SINK=null LANG=C.UTF-8 LC_ALL=C.UTF-8 '" +
      std::string(ZD_PLAYER_PROGRAM) + "' " + quoted + " > " + quoted + "/player_stderr.txt 2>&1\n"
      "code=$?\n"
      "mkdir -p " + quoted + "/SaveAfter && cp -a " + quoted + "/Save/. " + quoted + "/SaveAfter/\n"
      "exit $code\n";
  for (const char* namespaces : {"-Urm", "-m"}) {
    const char* argv[] = {"unshare", namespaces, "/bin/sh", "-c", script.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "unshare", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    if (fs::exists(game / "mounted")) {
      exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return true;
    }
  }
  return false;
}

std::uint64_t Pages(std::uint64_t bytes) { return (bytes + 4095) / 4096 * 4096; }

TEST(SaveEndRun, ALargeSaveNeedsLittleMoreRoomThanItsFile) {
  const fs::path game = Scratch("room");
  // Four texts of 15 MiB of random letters, in files the game reads.
  std::mt19937 rng(60);
  std::vector<EventCommand> c;
  Append(c, Set(kMark, 1));
  Append(c, SaveSlotOne());
  Append(c, Cmd(cmd::kSaveLoad, 0, {0, 2}));
  Append(c, Set(kMark, 2));
  for (int i = 0; i < 4; ++i) Append(c, Cmd(cmd::kStringOperation, 0, {kFirstHeld + i, 0x500, 0}, {"big" + std::to_string(i) + ".txt"}));
  // A report waits for the confirm key: pressed for the input poll before the save.
  Append(c, Wait(2));
  Append(c, Press(0x01));
  Append(c, SaveSlotOne());
  Append(c, Line("done", "done.txt"));
  Append(c, Cmd(cmd::kEndGame));
  ASSERT_TRUE(WriteGame(game, c));
  for (int i = 0; i < 4; ++i) {
    std::string text(std::size_t{15} << 20, 'a');
    for (char& ch : text) ch = static_cast<char>('a' + rng() % 26);
    std::ofstream(game / ("big" + std::to_string(i) + ".txt"), std::ios::binary) << text;
  }
  fs::create_directories(game / "Save");
  // The game makes its slots itself: the memory file system starts empty.
  const fs::path empty = game / "Empty";
  fs::create_directories(empty);

  // On a roomy file system: the sizes of the two small slots and of the large one.
  int code = -1;
  if (!RunOnSmallDisk(game, empty, std::uint64_t{1} << 30, code)) {
    fs::remove_all(game);
    GTEST_SKIP() << "this machine lets the test mount no file system of its own";
  }
  ASSERT_EQ(code, 0) << Output(game);
  ASSERT_EQ(ReadFileText(game / "done.txt"), "done\r\n") << Output(game);
  const std::uint64_t large = fs::file_size(game / "SaveAfter" / "SaveData01.sav");
  const std::uint64_t small = fs::file_size(game / "SaveAfter" / "SaveData02.sav");
  ASSERT_GT(large, std::uint64_t{60} << 20);
  EXPECT_EQ(MarkInSlotOne(game / "SaveAfter" / "SaveData01.sav"), "mark 2\r\n");

  const struct {
    const char* what;
    double room;  // the free room at the large save, in files
    bool written;
  } cases[] = {{"1.1 times the file free", 1.1, true}, {"0.9 times the file free", 0.9, false}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    fs::remove(game / "done.txt");
    fs::remove(game / "Game_ErrorLog.txt");
    // The game's two small slots are there when the large save starts.
    const std::uint64_t bytes = 2 * Pages(small) + Pages(static_cast<std::uint64_t>(k.room * static_cast<double>(large)));
    ASSERT_TRUE(RunOnSmallDisk(game, empty, bytes, code));
    EXPECT_EQ(code, 0) << Output(game);
    EXPECT_EQ(ReadFileText(game / "done.txt"), "done\r\n") << Output(game);
    const std::string log = ReadFileText(game / "Game_ErrorLog.txt");
    // No temporary of the write is left (whatever its name).
    for (const fs::directory_entry& entry : fs::directory_iterator(game / "SaveAfter")) {
      EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();
    }
    if (k.written) {
      // The same save (its packing may differ by a few bytes: the play time it holds differs).
      EXPECT_NEAR(static_cast<double>(fs::file_size(game / "SaveAfter" / "SaveData01.sav")), static_cast<double>(large),
                  4096.0);
      EXPECT_EQ(MarkInSlotOne(game / "SaveAfter" / "SaveData01.sav"), "mark 2\r\n");
      EXPECT_EQ(log, "") << log;
    } else {
      // The old slot 1, the game's small save, whole.
      EXPECT_EQ(MarkInSlotOne(game / "SaveAfter" / "SaveData01.sav"), "mark 1\r\n");
      EXPECT_NE(log.find("Save error: not enough disk space"), std::string::npos) << log;
      EXPECT_NE(log.find("Please delete unneeded data to free disk space"), std::string::npos) << log;
      EXPECT_EQ(log.find("access"), std::string::npos) << log;
    }
  }
  fs::remove_all(game);
}

}  // namespace
