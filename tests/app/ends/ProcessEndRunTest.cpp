// Every way the built player ends is orderly. The display connection lost while the game works
// (a computed jump past 20,000 labels of 8 MiB), right after eight texts of 8 MiB were handed
// to be written, and while it idles - the X server killed, or the game window's client killed
// as a force-close does (XKillClient, xkill's and xdotool windowkill's call): the player ends
// with an exit code, not a signal, the texts whole on the disk, Game.ini with Start=0. A request
// to quit during the start - the display frozen, the window's creation held, the first moments
// of the program - ends it with exit code 0, Game.ini with Start=0 or untouched. Quits during
// long file copies leave no temporary and the copy's target absent or whole. The temporary of a
// save that was killed while written goes at the next start; nothing else does.
//
// The waits are conditions with a generous cap, never the time the end took (which is said).
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/fileio/FileTemporaries.h"
#include "tests/engine/core/player/ProbeGame.h"
#include "tests/support/PollUntil.h"
// Last: the X headers' macros would break the project's headers.
#include "tests/engine/core/player/PlayerWindowX11.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace probe_game;

constexpr int kCapSeconds = 60;
constexpr std::int32_t kBig = kScratchText;   // \s[1]
constexpr std::int32_t kLabelName = 3000002;  // \s[2]
// The counts of the by-hand runs; CI's are smaller (ZD_END_RUNS, ZD_END_COPY_MIB set them).
int Runs(int ci) {
  const char* runs = std::getenv("ZD_END_RUNS");
  return runs != nullptr ? std::atoi(runs) : ci;
}

fs::path Scratch(const std::string& name) {
  const fs::path folder =
      fs::temp_directory_path() / ("ends_" + name + "_" + std::to_string(::getpid()));
  fs::remove_all(folder);
  return folder;
}

std::string Output(const fs::path& game) {
  return "stderr:\n" + ReadFileText(game / "player_stderr.txt").substr(0, 4000);
}

long long MillisecondsSince(std::chrono::steady_clock::time_point at) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               at)
      .count();
}

// "x" doubled `times` times into the text variable.
void BuildText(std::vector<EventCommand>& c, std::int32_t variable, int times) {
  Append(c, SetText(variable, "x"));
  for (int i = 0; i < times; ++i)
    Append(c, Cmd(cmd::kStringOperation, 0, {variable, 0x101, variable}));
}

// The player's own temporaries (FileTemporaries.h) in the folder.
std::vector<std::string> TemporariesIn(const fs::path& folder) {
  std::vector<std::string> found;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (ZdIsTemporaryName(name)) found.push_back(name);
  }
  return found;
}

// Whether the program's main has begun: the quit watch's thread, which it starts, runs beside
// the main thread.
bool MainHasBegun(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8) >= 2;
  }
  return false;
}

// An X server of the test's own, to be killed or frozen.
class OwnServer {
 public:
  OwnServer() {
    int number[2];
    if (pipe(number) != 0) return;
    std::vector<std::string> args = {"Xvfb",      "-displayfd", std::to_string(number[1]),
                                     "-screen",   "0",          "1024x768x24",
                                     "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, number[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&server_, "Xvfb", &actions, nullptr, argv.data(), environ) != 0) server_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(number[1]);
    std::string digits;
    char c = 0;
    while (server_ > 0 && ::read(number[0], &c, 1) == 1 && c != '\n') digits += c;
    ::close(number[0]);
    if (digits.empty()) return;
    name_ = ":" + digits;
    zd_test::PollUntil(
        [&] {
          display_ = XOpenDisplay(name_.c_str());
          return display_ != nullptr;
        },
        std::chrono::seconds(10), std::chrono::milliseconds(100));
  }
  ~OwnServer() {
    Disconnect();
    if (server_ > 0) {
      kill(server_, SIGCONT);
      kill(server_, SIGKILL);
      waitpid(server_, nullptr, 0);
    }
  }
  OwnServer(const OwnServer&) = delete;
  OwnServer& operator=(const OwnServer&) = delete;

  const std::string& Name() const { return name_; }
  Display* Connection() const { return display_; }
  // The test's own connection goes first: a call on it once the server has ended or stopped
  // would end or stop this program.
  void Kill() {
    Disconnect();
    kill(server_, SIGKILL);
    waitpid(server_, nullptr, 0);
    server_ = -1;
  }
  void Freeze() {
    Disconnect();
    kill(server_, SIGSTOP);
  }

 private:
  void Disconnect() {
    if (display_ != nullptr) XCloseDisplay(display_);
    display_ = nullptr;
  }

  pid_t server_ = -1;
  std::string name_;
  Display* display_ = nullptr;
};

std::vector<std::string> OnServer(const OwnServer& server, std::vector<std::string> extra = {}) {
  std::vector<std::string> env = kRunInWindow;
  env.push_back("DISPLAY=" + server.Name());
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// The work the game does when the display goes.
enum class Work { kJump, kWritesThenJump, kIdle };
const char* WorkName(Work work) {
  return work == Work::kJump             ? "a jump past 20,000 labels of 8 MiB"
         : work == Work::kWritesThenJump ? "8 texts of 8 MiB written, then the jump"
                                         : "idle";
}
constexpr int kWrites = 8;

// The frame-skip level the games set (system value 33): Game.ini holds it only once an end has
// written it.
constexpr std::int32_t kFrameSkipValue = 9000033;
constexpr std::int32_t kFrameSkip = 2;

std::vector<EventCommand> GameOf(Work work) {
  std::vector<EventCommand> c = {Set(kFrameSkipValue, kFrameSkip), Wait(1)};
  if (work == Work::kIdle) {
    Append(c, Line("begun", "begun.txt"));
    Append(c, Forever({Wait(1)}));
    return c;
  }
  BuildText(c, kBig, 23);
  Append(c, SetText(kLabelName, "top"));
  if (work == Work::kWritesThenJump) {
    for (int i = 0; i < kWrites; ++i)
      Append(c, WriteVariable(kBig, "w" + std::to_string(i) + ".txt"));
  }
  Append(c, Line("begun", "begun.txt"));
  for (int i = 0; i < 20000; ++i) Append(c, Cmd(cmd::kLabel, 0, {}, {"\\s[1]"}));
  Append(c, Cmd(cmd::kLabel, 0, {}, {"top"}));
  Append(c, Cmd(cmd::kJumpToLabel, 0, {}, {"\\s[2]"}));
  return c;
}

enum class Loss { kServerKilled, kClientKilled };

TEST(PlayerEndRun, ALostDisplayEndsThePlayerWithItsWritesWhole) {
  for (const Work work : {Work::kJump, Work::kWritesThenJump, Work::kIdle}) {
    const fs::path game = Scratch("display");
    ASSERT_TRUE(WriteProbeGame(game, {Event("表示", 0x21, 2000099, 0, GameOf(work))}));
    for (const Loss loss : {Loss::kServerKilled, Loss::kClientKilled}) {
      for (int run = 0; run < Runs(1); ++run) {
        SCOPED_TRACE(std::string(WorkName(work)) +
                     (loss == Loss::kServerKilled ? ", server killed" : ", client killed") +
                     ", run " + std::to_string(run));
        for (int i = 0; i < kWrites; ++i) fs::remove(game / ("w" + std::to_string(i) + ".txt"));
        fs::remove(game / "begun.txt");
        OwnServer server;
        ASSERT_NE(server.Connection(), nullptr);
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        RunningPlayer player(ZD_PLAYER_PROGRAM, game, {}, OnServer(server));
        Window window = 0;
        int x = 0, y = 0;
        ASSERT_TRUE(player.WaitFor(
            [&] { return FindPlayerWindow(server.Connection(), player.Pid(), window, x, y); },
            kCapSeconds))
            << Output(game);
        ASSERT_TRUE(player.WaitFor(FileHolds(game / "begun.txt", "begun"), kCapSeconds))
            << Output(game);
        const auto lostAt = std::chrono::steady_clock::now();
        if (loss == Loss::kServerKilled) {
          server.Kill();
        } else {
          XKillClient(server.Connection(), window);
          XSync(server.Connection(), False);
        }
        ASSERT_TRUE(
            zd_test::PollUntil([&] { return player.Ended(); }, std::chrono::seconds(kCapSeconds)))
            << Output(game);
        std::printf("[ display  ] %s: ended %lld ms after the loss\n", WorkName(work),
                    MillisecondsSince(lostAt));
        // An exit code, not the end by a signal, after the loss was noted; Game.ini with the end's
        // settings.
        EXPECT_EQ(player.Wait(0), 1) << Output(game);
        EXPECT_NE(
            ReadFileText(game / "player_stderr.txt").find("The connection to the display was lost"),
            std::string::npos)
            << Output(game);
        const std::string ini = ReadFileText(game / "Game.ini");
        EXPECT_NE(ini.find("Start=0\r\n"), std::string::npos) << ini;
        EXPECT_NE(ini.find("FrameSkip=" + std::to_string(kFrameSkip) + "\r\n"), std::string::npos)
            << ini;
        if (work == Work::kWritesThenJump) {
          for (int i = 0; i < kWrites; ++i) {
            const std::string text = ReadFileText(game / ("w" + std::to_string(i) + ".txt"));
            EXPECT_EQ(text.size(), std::size_t{8} << 20) << i;
            EXPECT_EQ(text.find_first_not_of('x'), std::string::npos) << i;
          }
        }
        EXPECT_TRUE(TemporariesIn(game).empty());
      }
    }
    fs::remove_all(game);
  }
}

// The game idles once started: a request to quit that the start does not hear in time ends it
// through the quit watch's end.
std::vector<CommonEvent> IdleGame() {
  return {Event("待つ", 0x21, 2000099, 0, Forever({Wait(1)}))};
}

void ExpectQuitEnd(RunningPlayer& player, const fs::path& game, const char* what,
                   std::chrono::steady_clock::time_point quitAt) {
  ASSERT_TRUE(zd_test::PollUntil([&] { return player.Ended(); }, std::chrono::seconds(kCapSeconds)))
      << Output(game);
  std::printf("[ start    ] %s: ended %lld ms after the request\n", what,
              MillisecondsSince(quitAt));
  EXPECT_EQ(player.Wait(0), 0) << Output(game);
  const std::string ini = ReadFileText(game / "Game.ini");
  EXPECT_TRUE(ini.empty() || ini.find("Start=0\r\n") != std::string::npos) << ini;
}

// Signals a few milliseconds after the player's main has begun.
TEST(PlayerEndRun, ARequestInTheFirstMomentsEndsThePlayer) {
  const fs::path game = Scratch("early");
  ASSERT_TRUE(WriteProbeGame(game, IdleGame()));
  for (int run = 0; run < Runs(1); ++run) {
    for (const int afterMs : {0, 20, 50, 100}) {
      for (const int signal : {SIGINT, SIGTERM}) {
        const std::string what = std::string(signal == SIGINT ? "SIGINT " : "SIGTERM ") +
                                 std::to_string(afterMs) + " ms after main began";
        SCOPED_TRACE(what);
        fs::remove(game / "Game.ini");
        RunningPlayer player(ZD_PLAYER_PROGRAM, game, {}, kRunInWindow);
        ASSERT_TRUE(player.WaitFor([&] { return MainHasBegun(player.Pid()); }, kCapSeconds))
            << Output(game);
        std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
        const auto quitAt = std::chrono::steady_clock::now();
        ASSERT_EQ(kill(player.Pid(), signal), 0);
        ExpectQuitEnd(player, game, what.c_str(), quitAt);
      }
    }
  }
  fs::remove_all(game);
}

// The window's creation held for a minute (a shim in front of SDL's): the request ends the
// player during the hold.
TEST(PlayerEndRun, ARequestDuringAHeldWindowCreationEndsThePlayer) {
  const fs::path game = Scratch("held");
  ASSERT_TRUE(WriteProbeGame(game, IdleGame()));
  const fs::path mark = game / "hold";
  for (int run = 0; run < Runs(1); ++run) {
    for (const int signal : {SIGINT, SIGTERM}) {
      SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
      fs::remove(game / "Game.ini");
      fs::remove(mark.string() + ".held");
      fs::remove(mark.string() + ".released");
      std::vector<std::string> env = kRunInWindow;
      const char* asan = std::getenv("ASAN_OPTIONS");
      env.push_back(std::string("ASAN_OPTIONS=") +
                    (asan != nullptr ? std::string(asan) + ":" : "") + "verify_asan_link_order=0");
      env.push_back(std::string("LD_PRELOAD=") + ZD_HOLD_WINDOW_SHIM);
      env.push_back("ZD_HOLD_WINDOW_MS=60000");
      env.push_back("ZD_HOLD_WINDOW_MARK=" + mark.string());
      RunningPlayer player(ZD_PLAYER_PROGRAM, game, {}, env);
      ASSERT_TRUE(player.WaitFor([&] { return fs::exists(mark.string() + ".held"); }, kCapSeconds))
          << Output(game);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      const auto quitAt = std::chrono::steady_clock::now();
      ASSERT_EQ(kill(player.Pid(), signal), 0);
      ExpectQuitEnd(player, game, signal == SIGINT ? "SIGINT, window held" : "SIGTERM, window held",
                    quitAt);
      EXPECT_FALSE(fs::exists(mark.string() + ".released")) << "the end waited for the window";
      // The start wrote Start=1 before the window: the end wrote its own state.
      EXPECT_NE(ReadFileText(game / "Game.ini").find("Start=0\r\n"), std::string::npos);
    }
  }
  fs::remove_all(game);
}

// The display stops answering once the start has begun, and a termination request follows.
TEST(PlayerEndRun, ARequestWhileTheDisplayIsFrozenEndsThePlayer) {
  const fs::path game = Scratch("frozen");
  ASSERT_TRUE(WriteProbeGame(game, IdleGame()));
  for (int run = 0; run < Runs(1); ++run) {
    SCOPED_TRACE(run);
    fs::remove(game / "Game.ini");
    OwnServer server;
    ASSERT_NE(server.Connection(), nullptr);
    RunningPlayer player(ZD_PLAYER_PROGRAM, game, {}, OnServer(server));
    ASSERT_TRUE(player.WaitFor([&] { return MainHasBegun(player.Pid()); }, kCapSeconds))
        << Output(game);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    server.Freeze();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto quitAt = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(player.Pid(), SIGTERM), 0);
    ExpectQuitEnd(player, game, "SIGTERM, the display frozen", quitAt);
  }
  fs::remove_all(game);
}

// Copies of big.bin to copy.bin for ever, once a frame has passed.
std::vector<EventCommand> CopyGame() {
  std::vector<EventCommand> c = {Wait(1)};
  Append(c, Line("begun", "begun.txt"));
  Append(c, Forever({Cmd(cmd::kSystemCommand, 0, {18}, {"big.bin>>copy.bin"})}));
  return c;
}

// Saves of slot 1 for ever, with 24 MiB of texts held.
std::vector<EventCommand> SaveGame() {
  std::vector<EventCommand> c = {Wait(1)};
  BuildText(c, kBig, 23);
  Append(c, Cmd(cmd::kStringOperation, 0, {3000003, 0x0, 0}, {"\\s[1]\\s[1]"}));
  Append(c, Forever({Cmd(cmd::kSaveLoad, 0, {0, 1})}));
  return c;
}

// A game that ends at once.
std::vector<EventCommand> EndGame() {
  std::vector<EventCommand> c = {Wait(1)};
  Append(c, Line("started", "started.txt"));
  Append(c, Cmd(cmd::kEndGame));
  return c;
}

// A loop of copies of a large sparse file, each quit with SIGINT once copies run: exit code 0,
// no temporary of the player left, the target absent or whole.
TEST(PlayerEndRun, QuitsDuringLongCopiesLeaveNoTemporary) {
  const char* mib = std::getenv("ZD_END_COPY_MIB");
  const std::uintmax_t size = (mib != nullptr ? std::strtoull(mib, nullptr, 10) : 512) << 20;
  const fs::path game = Scratch("copy");
  ASSERT_TRUE(WriteProbeGame(game, {Event("写す", 0x21, 2000099, 0, CopyGame())}));
  {
    std::ofstream big(game / "big.bin", std::ios::binary);
    big.seekp(static_cast<std::streamoff>(size - 1));
    big.put('e');
  }
  for (int run = 0; run < Runs(3); ++run) {
    SCOPED_TRACE(run);
    fs::remove(game / "begun.txt");
    RunningPlayer player(ZD_PLAYER_PROGRAM, game, {}, kRunWithoutWindow);
    ASSERT_TRUE(player.WaitFor(FileHolds(game / "begun.txt", "begun"), kCapSeconds))
        << Output(game);
    // Into the copies: a few hundred milliseconds more, different each run.
    std::this_thread::sleep_for(std::chrono::milliseconds(200 + 150 * (run % 5)));
    const auto quitAt = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(player.Pid(), SIGINT), 0);
    ASSERT_TRUE(
        zd_test::PollUntil([&] { return player.Ended(); }, std::chrono::seconds(kCapSeconds)))
        << Output(game);
    std::printf("[ copy     ] run %d: ended %lld ms after SIGINT\n", run,
                MillisecondsSince(quitAt));
    EXPECT_EQ(player.Wait(0), 0) << Output(game);
    EXPECT_TRUE(TemporariesIn(game).empty());
    std::error_code error;
    const std::uintmax_t copied = fs::file_size(game / "copy.bin", error);
    EXPECT_TRUE(error || copied == size) << copied;
  }
  fs::remove_all(game);
}

// A save killed while its file is written leaves its temporary; the next start removes it, and
// no file of the user's that merely looks like one.
TEST(PlayerEndRun, AStartRemovesTheTemporaryOfASaveThatWasKilled) {
  const fs::path game = Scratch("killed");
  ASSERT_TRUE(WriteProbeGame(game, {Event("保存", 0x21, 2000099, 0, SaveGame())}));
  const fs::path saves = game / "Save";
  fs::path left;
  {
    RunningPlayer player(ZD_PLAYER_PROGRAM, game, {}, kRunWithoutWindow);
    ASSERT_TRUE(player.WaitFor([&] { return !TemporariesIn(saves).empty(); }, kCapSeconds))
        << Output(game);
    kill(player.Pid(), SIGKILL);
    player.Wait(kCapSeconds);
  }
  // The kill may come just as the save was put in place: the next one was begun then.
  const std::vector<std::string> temporaries = TemporariesIn(saves);
  ASSERT_EQ(temporaries.size(), 1u);
  const std::vector<std::string> users = {"SaveData01.sav.tmp", "SaveData02.sav.~zd1f-00000000.tmp",
                                          "y" + temporaries[0].substr(temporaries[0].find('.'))};
  for (const fs::path& folder : {game, saves}) {
    for (const std::string& name : users) std::ofstream(folder / name) << "the user's";
  }
  ASSERT_TRUE(WriteProbeGame(game, {Event("終わる", 0x21, 2000099, 0, EndGame())}));
  RunningPlayer again(ZD_PLAYER_PROGRAM, game, {}, kRunWithoutWindow);
  EXPECT_EQ(again.Wait(kCapSeconds), 0) << Output(game);
  EXPECT_TRUE(TemporariesIn(saves).empty());
  for (const fs::path& folder : {game, saves}) {
    for (const std::string& name : users)
      EXPECT_EQ(ReadFileText(folder / name), "the user's") << folder / name;
  }
  fs::remove_all(game);
}

// Not a test of its own: with ZD_END_WRITE_GAMES set to a folder, writes there the games the
// cases above run (idle, jump, writes, copy, save), for runs by hand with the release player.
TEST(PlayerEndGames, WriteForRunsByHand) {
  const char* folder = std::getenv("ZD_END_WRITE_GAMES");
  if (folder == nullptr)
    GTEST_SKIP() << "writes the games for runs by hand when ZD_END_WRITE_GAMES is set";
  const fs::path to(folder);
  ASSERT_TRUE(WriteProbeGame(to / "idle", IdleGame()));
  ASSERT_TRUE(WriteProbeGame(to / "jump", {Event("表示", 0x21, 2000099, 0, GameOf(Work::kJump))}));
  ASSERT_TRUE(WriteProbeGame(to / "writes",
                             {Event("表示", 0x21, 2000099, 0, GameOf(Work::kWritesThenJump))}));
  ASSERT_TRUE(WriteProbeGame(to / "copy", {Event("写す", 0x21, 2000099, 0, CopyGame())}));
  ASSERT_TRUE(WriteProbeGame(to / "save", {Event("保存", 0x21, 2000099, 0, SaveGame())}));
  ASSERT_TRUE(WriteProbeGame(to / "end", {Event("終わる", 0x21, 2000099, 0, EndGame())}));
}

}  // namespace
