// A message box under a real display, nobody there to answer it: a termination request
// (SIGTERM, SIGINT) still ends the player, and the processes the box started end with it; the
// close of the game's window while such a box waits ends it as well. SDL shows the box one of two
// ways, and the cases hold for both: where the X server has a core font it draws the box itself,
// in a forked copy of the player; where it has only its built-in fonts it asks a dialog program
// instead (the one found here is a stand-in that waits for an answer that never comes and, like a
// box process that inherited SDL's handlers, ignores the request itself). Every case runs once on
// an X server of each kind, whatever fonts the machine has installed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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

// The player on the folder with the given display, its message boxes shown there: neither a
// headless run nor a video driver that shows nothing.
pid_t StartPlayerWithDisplay(const std::string& displayName, const fs::path& folder, const fs::path& output,
                             const fs::path& programs) {
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.rfind("ZD_HEADLESS=", 0) == 0 || entry.rfind("SDL_VIDEODRIVER=", 0) == 0 ||
        entry.rfind("SDL_AUDIODRIVER=", 0) == 0 || entry.rfind("DISPLAY=", 0) == 0) {
      continue;
    }
    if (entry.rfind("PATH=", 0) == 0) {
      environment.push_back("PATH=" + programs.string() + ":" + entry.substr(5));
      continue;
    }
    environment.push_back(entry);
  }
  environment.push_back("DISPLAY=" + displayName);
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
// Once asked for a box it leaves its process number in `programs`/asked.
void PutSilentDialogProgram(const fs::path& programs) {
  fs::create_directories(programs);
  std::ofstream(programs / "zenity")
      << "#!/bin/sh\n"
         "if [ \"$1\" = --version ]; then echo 3.44.0; exit 0; fi\n"
         "trap '' TERM INT\n"
         "echo $$ >> '" << (programs / "asked").string() << "'\n"
         "exec tail -f /dev/null\n";
  fs::permissions(programs / "zenity", fs::perms::owner_all);
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The two kinds of server: one whose core fonts SDL can draw its own box with (the package the
// set-up installs puts them in this folder), one with only the server's built-in fonts, where SDL
// asks the dialog program.
struct ServerKind {
  const char* what;
  const char* fontPath;
};
constexpr ServerKind kServerKinds[] = {
    {"a server with core fonts", "/usr/share/fonts/X11/misc,built-ins"},
    {"a server with built-in fonts only", "built-ins"},
};

// A virtual X server of the test's own of the given kind, and a connection to it. Xvfb
// picks a free display number itself and writes it once it takes connections.
class BoxServer {
 public:
  explicit BoxServer(const ServerKind& kind) : what_(kind.what) {
    int number[2];
    if (pipe(number) != 0) return;
    std::vector<std::string> args = {"Xvfb",       "-displayfd", std::to_string(number[1]), "-screen", "0",
                                     "1024x768x24", "-nolisten",  "tcp",                     "-fp",     kind.fontPath};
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
    // A server busy with many clients starting at once can turn a connection away for a moment.
    zd_test::PollUntil(
        [&] {
          display_ = XOpenDisplay(name_.c_str());
          return display_ != nullptr;
        },
        std::chrono::seconds(10), std::chrono::milliseconds(100));
  }
  ~BoxServer() {
    if (display_ != nullptr) XCloseDisplay(display_);
    if (server_ > 0) {
      kill(server_, SIGTERM);
      waitpid(server_, nullptr, 0);
    }
  }
  BoxServer(const BoxServer&) = delete;
  BoxServer& operator=(const BoxServer&) = delete;

  const std::string& Name() const { return name_; }
  const char* What() const { return what_; }
  Display* Connection() const { return display_; }

 private:
  const char* what_;
  pid_t server_ = -1;
  std::string name_;
  Display* display_ = nullptr;
};

// Whether a top-level window other than the player's own is shown: SDL's own box, drawn by a
// copy of the player.
bool OtherWindowShown(Display* display, pid_t player) {
  const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
  Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, root, &root, &parent, &children, &count) == 0) return false;
  bool shown = false;
  for (unsigned i = 0; i < count && !shown; ++i) {
    XWindowAttributes a;
    if (XGetWindowAttributes(display, children[i], &a) == 0 || a.map_state != IsViewable) continue;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const bool players = XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                                            &items, &after, &data) == Success &&
                         data != nullptr && items == 1 &&
                         static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == player;
    if (data != nullptr) XFree(data);
    shown = !players;
  }
  if (children != nullptr) XFree(children);
  return shown;
}

// A player run with a display of the test's own, up to the message box nobody answers, and what
// a termination request or the window's close then leaves.
class BoxRun {
 public:
  BoxRun(const BoxServer& server, const fs::path& place) : server_(server), place_(place) {
    PutSilentDialogProgram(place_ / "programs");
  }
  ~BoxRun() {
    // What is left of a failed run goes.
    for (pid_t pid : box_) kill(pid, SIGKILL);
    if (player_ > 0 && !ended_) {
      kill(player_, SIGKILL);
      waitpid(player_, &status_, 0);
    }
    fs::remove_all(place_);
  }

  // Starts the player on `folder` and waits until its box is up (whichever way SDL shows it) and,
  // when `window` is given, the game's window is shown beside it; false when the player ended
  // first.
  bool StartToTheBox(const fs::path& folder, Window* window = nullptr) {
    player_ = StartPlayerWithDisplay(server_.Name(), folder, place_ / "player_output.txt", place_ / "programs");
    if (player_ <= 0) return false;
    int x = 0, y = 0;
    const bool up = zd_test::PollUntil(
        [&] {
          if (EndedNow()) return true;
          box_ = ProcessesBelow(player_);
          const bool gameWindow =
              window == nullptr || probe_game::FindPlayerWindow(server_.Connection(), player_, *window, x, y);
          askedDialogProgram_ = fs::exists(place_ / "programs" / "asked");
          const bool otherWindow = OtherWindowShown(server_.Connection(), player_);
          seen_ = std::to_string(box_.size()) + " processes below the player, the game's window " +
                  (gameWindow ? "shown" : "not shown") + ", the dialog program " +
                  (askedDialogProgram_ ? "asked" : "not asked") + ", another window " +
                  (otherWindow ? "shown" : "not shown");
          return !box_.empty() && gameWindow && (askedDialogProgram_ || otherWindow);
        },
        std::chrono::seconds(120), std::chrono::milliseconds(20));
    if (up && !ended_) {
      std::printf("%s: %s box\n", server_.What(), BoxKind().c_str());
    }
    return up && !ended_;
  }

  // What the wait for the box saw last.
  const std::string& Seen() const { return seen_; }

  pid_t Player() const { return player_; }

  // Whether the player and every process of its box (those it starts meanwhile too) have ended.
  bool AllEnd() {
    return zd_test::PollUntil(
        [&] {
          if (!EndedNow()) {
            for (pid_t pid : ProcessesBelow(player_)) {
              if (std::find(box_.begin(), box_.end(), pid) == box_.end()) box_.push_back(pid);
            }
            return false;
          }
          return std::none_of(box_.begin(), box_.end(), Living);
        },
        std::chrono::seconds(30), std::chrono::milliseconds(20));
  }

  // Checks the end: every process of the box gone, the player exited by itself with `exitCode`.
  void ExpectEndedWith(int exitCode) {
    const std::string boxKind = BoxKind();
    EXPECT_TRUE(AllEnd()) << boxKind << "\n" << Output();
    ASSERT_TRUE(ended_) << boxKind;
    for (pid_t pid : box_) EXPECT_FALSE(Living(pid)) << boxKind << ": its process " << pid << " is left";
    // The player's own end: not killed by the request.
    EXPECT_TRUE(WIFEXITED(status_)) << status_;
    EXPECT_EQ(WIFEXITED(status_) ? WEXITSTATUS(status_) : -1, exitCode) << boxKind << "\n" << Output();
  }

  std::string BoxKind() const { return askedDialogProgram_ ? "the dialog program's" : "SDL's own"; }

  std::string Output() const { return ReadAll(place_ / "player_output.txt").substr(0, 4000); }

 private:
  bool EndedNow() {
    ended_ = ended_ || waitpid(player_, &status_, WNOHANG) == player_;
    return ended_;
  }

  const BoxServer& server_;
  fs::path place_;
  pid_t player_ = -1;
  int status_ = 0;
  bool ended_ = false;
  bool askedDialogProgram_ = false;
  std::string seen_;
  std::vector<pid_t> box_;
};

// A start-up box (a game folder whose path is too long): a termination request ends it and the
// player, with the start-up's failure code.
TEST(StartUpBoxQuitRun, ATerminationRequestEndsTheBoxAndThePlayer) {
  for (const ServerKind& kind : kServerKinds) {
    SCOPED_TRACE(kind.what);
    BoxServer server(kind);
    ASSERT_NE(server.Connection(), nullptr) << "Xvfb -fp " << kind.fontPath;
    for (const int signal : {SIGTERM, SIGINT}) {
      SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
      const fs::path place = fs::temp_directory_path() / ("hostile_box_" + std::to_string(::getpid()));
      fs::remove_all(place);
      // 220 letters in the last name alone: the path is beyond what the player starts in.
      const fs::path folder = place / std::string(220, 'a');
      fs::create_directories(folder);
      BoxRun run(server, place);
      ASSERT_TRUE(run.StartToTheBox(folder)) << run.Seen() << "\n" << run.Output();
      ASSERT_EQ(kill(run.Player(), signal), 0);
      run.ExpectEndedWith(engine::kStartUpFailedExitCode);
    }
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
  // An ended player's window can go between the listing of the windows and the look at one of
  // them: the look then fails, which must not end this program.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  enum class Boxes { kOnce, kAgainAndAgain };
  struct Case {
    const char* what;
    Boxes boxes;
    bool close;  // else SIGTERM
  };
  const Case cases[] = {
      {"a box of the game's events, the window's close", Boxes::kOnce, true},
      {"box after box of the game's events, the window's close", Boxes::kAgainAndAgain, true},
      {"box after box of the game's events, SIGTERM", Boxes::kAgainAndAgain, false},
  };
  for (const ServerKind& kind : kServerKinds) {
    SCOPED_TRACE(kind.what);
    BoxServer server(kind);
    ASSERT_NE(server.Connection(), nullptr) << "Xvfb -fp " << kind.fontPath;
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
      BoxRun run(server, place);
      Window window = 0;
      ASSERT_TRUE(run.StartToTheBox(game, &window)) << run.Seen() << "\n" << run.Output();
      if (c.close) {
        CloseWindowOf(server.Connection(), window);
      } else {
        ASSERT_EQ(kill(run.Player(), SIGTERM), 0);
      }
      run.ExpectEndedWith(0);
      EXPECT_NE(ReadAll(game / "Game.ini").find("Start=0"), std::string::npos) << ReadAll(game / "Game.ini");
    }
  }
}

}  // namespace
