// A message box at the start (a game folder whose path is too long) under a real display,
// nobody there to answer it: a termination request (SIGTERM, SIGINT) still ends the player,
// and the processes the box started end with it. Where the window system's own box cannot be
// drawn (a virtual display without fonts), SDL asks a dialog program instead: the one found
// here is a stand-in that waits for an answer that never comes and, like a box process that
// inherited SDL's handlers, ignores the request itself. The close of the game's window while
// such a box waits ends it as well.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/StartUp.h"
#include "tests/engine/core/player/ProbeGame.h"
#include "tests/support/PollUntil.h"
#include "tools/scripts/ScriptWriter.h"
// After the project's headers: the X headers' macros would break them.
#include "tests/engine/core/player/PlayerWindowX11.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The parent of a living process; 0 when it has ended (or only its entry is left). Read with
// the system's calls: a process that ends during the read fails it, which a stream would throw.
pid_t LivingParentOf(pid_t pid) {
  const int file = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) return 0;
  char bytes[1024];
  const ssize_t got = ::read(file, bytes, sizeof bytes);
  ::close(file);
  if (got <= 0) return 0;
  const std::string line(bytes, static_cast<std::size_t>(got));
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos || close + 4 > line.size()) return 0;
  if (line[close + 2] == 'Z' || line[close + 2] == 'X') return 0;
  return static_cast<pid_t>(std::strtol(line.c_str() + close + 4, nullptr, 10));
}

bool Living(pid_t pid) { return LivingParentOf(pid) != 0; }

// Every living process below `root`.
std::vector<pid_t> ProcessesBelow(pid_t root) {
  std::vector<std::pair<pid_t, pid_t>> all;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    const pid_t parent = LivingParentOf(pid);
    if (parent != 0) all.emplace_back(pid, parent);
  }
  std::vector<pid_t> found;
  std::vector<pid_t> parents = {root};
  while (!parents.empty()) {
    std::vector<pid_t> next;
    for (const auto& [pid, parent] : all) {
      for (pid_t p : parents) {
        if (parent == p) next.push_back(pid);
      }
    }
    found.insert(found.end(), next.begin(), next.end());
    parents = next;
  }
  return found;
}

// Whether one of the processes runs a program of its own: the box's, not a copy of the player
// on its way to another program (SDL's start forks one for the session bus before any box).
bool RunsAnotherProgram(const std::vector<pid_t>& processes) {
  std::error_code error;
  const fs::path player = fs::canonical(ZD_PLAYER_PROGRAM, error);
  for (pid_t pid : processes) {
    const fs::path program = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    if (!error && program != player) return true;
  }
  return false;
}

// The player on the folder with the display of this test, its message boxes shown there:
// neither a headless run nor a video driver that shows nothing.
pid_t StartPlayerWithDisplay(const fs::path& folder, const fs::path& output,
                             const fs::path& programs) {
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.rfind("ZD_HEADLESS=", 0) == 0 || entry.rfind("SDL_VIDEODRIVER=", 0) == 0 ||
        entry.rfind("SDL_AUDIODRIVER=", 0) == 0) {
      continue;
    }
    if (entry.rfind("PATH=", 0) == 0) {
      environment.push_back("PATH=" + programs.string() + ":" + entry.substr(5));
      continue;
    }
    environment.push_back(entry);
  }
  environment.push_back("SDL_AUDIODRIVER=dummy");
  environment.push_back("ZD_AUDIO_SINK=null");
  std::vector<std::string> args = {ZD_PLAYER_PROGRAM, folder.string()};
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  for (std::string& e : environment) envp.push_back(e.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  if (posix_spawn(&pid, ZD_PLAYER_PROGRAM, &actions, nullptr, argv.data(), envp.data()) != 0)
    pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The dialog program SDL asks for a box: it never answers and ignores a termination request.
void PutSilentDialogProgram(const fs::path& programs) {
  fs::create_directories(programs);
  std::ofstream(programs / "zenity")
      << "#!/bin/sh\n"
         "if [ \"$1\" = --version ]; then echo 3.44.0; exit 0; fi\n"
         "trap '' TERM INT\n"
         "exec tail -f /dev/null\n";
  fs::permissions(programs / "zenity", fs::perms::owner_all);
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(StartUpBoxQuitRun, ATerminationRequestEndsTheBoxAndThePlayer) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under a virtual display";
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
    const fs::path place =
        fs::temp_directory_path() / ("hostile_box_" + std::to_string(::getpid()));
    fs::remove_all(place);
    // 220 letters in the last name alone: the path is beyond what the player starts in.
    const fs::path folder = place / std::string(220, 'a');
    fs::create_directories(folder);
    const fs::path output = place / "player_output.txt";
    const fs::path programs = place / "programs";
    fs::create_directories(programs);
    PutSilentDialogProgram(programs);
    const pid_t player = StartPlayerWithDisplay(folder, output, programs);
    ASSERT_GT(player, 0);
    int status = 0;
    bool ended = false;
    const auto endedNow = [&] {
      ended = ended || waitpid(player, &status, WNOHANG) == player;
      return ended;
    };
    // The box is up once the player has started a program of its own for it.
    std::vector<pid_t> box;
    ASSERT_TRUE(zd_test::PollUntil(
        [&] {
          box = ProcessesBelow(player);
          return RunsAnotherProgram(box) || endedNow();
        },
        std::chrono::seconds(120), std::chrono::milliseconds(20)));
    ASSERT_FALSE(ended) << ReadAll(output);
    ASSERT_FALSE(box.empty());
    ASSERT_EQ(kill(player, signal), 0);
    const bool allGone = zd_test::PollUntil(
        [&] {
          if (!endedNow()) return false;
          for (pid_t pid : box) {
            if (Living(pid)) return false;
          }
          return true;
        },
        std::chrono::seconds(30), std::chrono::milliseconds(20));
    EXPECT_TRUE(allGone) << ReadAll(output);
    EXPECT_TRUE(ended);
    for (pid_t pid : box) EXPECT_FALSE(Living(pid)) << "the box's process " << pid << " is left";
    if (ended) {
      // The player's own end: not killed by the request, the start-up's failure code.
      EXPECT_TRUE(WIFEXITED(status)) << status;
      EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, engine::kStartUpFailedExitCode);
    }
    // What is left of a failed run goes.
    for (pid_t pid : box) kill(pid, SIGKILL);
    if (!ended) {
      kill(player, SIGKILL);
      waitpid(player, &status, 0);
    }
    fs::remove_all(place);
  }
}

// Sends the window manager's close request to the window, as its close button does.
void CloseWindowOf(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

// A box shown while the game's window is up and nobody there to answer it: the close of the
// game's window ends the box and its processes, and the player ends as that close ends it
// elsewhere (a running game with 0 and its settings written). A game that shows box after box
// with no frame between waits in none of the later ones once the close or a termination request
// has come. (A start-up box, a missing database's say, may come before the window is shown, where
// no close can reach it, so it is not among the cases: on two loaded cores that is what
// happened.)
TEST(StartUpBoxQuitRun, TheGameWindowsCloseEndsTheBoxAndThePlayer) {
  Display* display = nullptr;
  probe_game::OpenXTestDisplay(&display);
  ASSERT_NE(display, nullptr);
  // An ended player's window can go between the listing of the windows and the look at one of
  // them: the look then fails, which must not end this program.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  enum class Boxes { kOnce, kAgainAndAgain };
  struct Case {
    const char* what;
    Boxes boxes;
    bool close;  // else SIGTERM
    int exitCode;
  };
  const Case cases[] = {
      {"a box of the game's events, the window's close", Boxes::kOnce, true, 0},
      {"box after box of the game's events, the window's close", Boxes::kAgainAndAgain, true, 0},
      {"box after box of the game's events, SIGTERM", Boxes::kAgainAndAgain, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path place = fs::temp_directory_path() / ("hostile_close_" + std::to_string(::getpid()));
    fs::remove_all(place);
    const fs::path game = place / "game";
    // The game's window is up and settled (30 frames) before its first box, as a player sees it.
    std::vector<EventCommand> commands = {probe_game::Wait(30, 0)};
    if (c.boxes != Boxes::kAgainAndAgain) {
      // The box, then the game idles a frame at a time.
      probe_game::Append(commands, {script::DebugText("MessageBox:nobody answers"), probe_game::Cmd(cmd::kLoop, 0),
                                    probe_game::Wait(1, 1), probe_game::Cmd(cmd::kLoopEnd, 0)});
    } else {
      // Box after box, with no frame between.
      probe_game::Append(commands, {probe_game::Cmd(cmd::kLoop, 0), script::DebugText("MessageBox:nobody answers", 1),
                                    probe_game::Cmd(cmd::kLoopEnd, 0)});
    }
    ASSERT_TRUE(probe_game::WriteProbeGame(game, {probe_game::Event("box", 0x21, 2000099, 0, commands)}));
    const fs::path output = place / "player_output.txt";
    const fs::path programs = place / "programs";
    PutSilentDialogProgram(programs);
    const pid_t player = StartPlayerWithDisplay(game, output, programs);
    ASSERT_GT(player, 0);
    int status = 0;
    bool ended = false;
    const auto endedNow = [&] {
      ended = ended || waitpid(player, &status, WNOHANG) == player;
      return ended;
    };
    // The box is up, the player's window beside it.
    std::vector<pid_t> box;
    Window window = 0;
    int x = 0, y = 0;
    const bool up = zd_test::PollUntil(
        [&] {
          if (endedNow()) return true;
          box = ProcessesBelow(player);
          return RunsAnotherProgram(box) && probe_game::FindPlayerWindow(display, player, window, x, y);
        },
        std::chrono::seconds(120), std::chrono::milliseconds(20));
    ASSERT_TRUE(up) << ReadAll(output);
    ASSERT_FALSE(ended) << ReadAll(output);
    if (c.close) {
      CloseWindowOf(display, window);
    } else {
      ASSERT_EQ(kill(player, SIGTERM), 0);
    }
    // Every process a box started meanwhile counts too.
    const bool allGone = zd_test::PollUntil(
        [&] {
          if (!endedNow()) {
            for (pid_t pid : ProcessesBelow(player)) {
              if (std::find(box.begin(), box.end(), pid) == box.end()) box.push_back(pid);
            }
            return false;
          }
          for (pid_t pid : box) {
            if (Living(pid)) return false;
          }
          return true;
        },
        std::chrono::seconds(30), std::chrono::milliseconds(20));
    EXPECT_TRUE(allGone) << ReadAll(output).substr(0, 4000);
    EXPECT_TRUE(ended);
    for (pid_t pid : box) EXPECT_FALSE(Living(pid)) << "the box's process " << pid << " is left";
    if (ended) {
      EXPECT_TRUE(WIFEXITED(status)) << status;
      EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, c.exitCode) << ReadAll(output).substr(0, 4000);
    }
    if (ended && c.exitCode == 0) {
      EXPECT_NE(ReadAll(game / "Game.ini").find("Start=0"), std::string::npos) << ReadAll(game / "Game.ini");
    }
    // What is left of a failed run goes.
    for (pid_t pid : box) kill(pid, SIGKILL);
    if (!ended) {
      kill(player, SIGKILL);
      waitpid(player, &status, 0);
    }
    fs::remove_all(place);
  }
  XCloseDisplay(display);
}

}  // namespace
