// The clipboard in the built player, in a real window driven with the X server's keys (XTest):
// a shown message goes to the clipboard as plain text, and F2 copies the highlighted choice.
// The clipboard is read back as any other program reads it: a request to its owner through the
// X server.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/engine/core/player/ProbeGame.h"
#include "tests/support/PollUntil.h"
#include "tools/scripts/ScriptWriter.h"

// Last: the X headers' macros (CurrentTime, None ...) would break the project's headers.
#include <X11/extensions/XTest.h>

#include "tests/engine/core/player/PlayerWindowX11.h"

namespace {

namespace fs = std::filesystem;
using namespace probe_game;

constexpr const char* kClipboardFile = "clipboard.txt";

std::vector<CommonEvent> ClipboardEvents() {
  std::vector<EventCommand> main;
  Append(main, Line("ready: message", kClipboardFile));
  Append(main, script::Message("abc\\c[2]def"));
  Append(main, Line("ready: choice", kClipboardFile));
  Append(main, script::Choice({"North", "South"}));
  Append(main, script::Case(2));
  Append(main, Line("chose: North", kClipboardFile, 1));
  Append(main, script::Case(3));
  Append(main, Line("chose: South", kClipboardFile, 1));
  Append(main, script::BranchEnd());
  Append(main, Cmd(cmd::kEndGame));
  return {Event("main", 0x21, 2000001, 0, main)};
}

class ClipboardRun : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr) GTEST_SKIP() << "the window needs a display (run under xvfb-run)";
    display_ = XOpenDisplay(name);
    ASSERT_NE(display_, nullptr);
    // A key held until the game saw it must not repeat (this program's X server is its own).
    XAutoRepeatOff(display_);
    int event = 0, error = 0, major = 0, minor = 0;
    ASSERT_TRUE(XTestQueryExtension(display_, &event, &error, &major, &minor));
    requester_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    // The case starts with the clipboard owned by no one. An earlier case of this program may have
    // left its own SDL as the owner (a text put there for a player to read); a request sent to
    // it would wait in its queue until some later case pumps SDL's events, and SDL would then
    // write its answer onto this window, gone by then, and X's default error handler would end
    // the whole program. Taking the clipboard and letting it go clears any such owner.
    const Atom clipboard = XInternAtom(display_, "CLIPBOARD", False);
    XSetSelectionOwner(display_, clipboard, requester_, CurrentTime);
    XSetSelectionOwner(display_, clipboard, 0, CurrentTime);
    XSync(display_, False);
    root_ = fs::temp_directory_path() / ("clipboard_run_" + std::to_string(::getpid()));
    game_ = root_ / "game";
  }
  void TearDown() override {
    if (display_ != nullptr && requester_ != 0) XDestroyWindow(display_, requester_);
    if (display_ != nullptr) XCloseDisplay(display_);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  // The clipboard's text as its owner gives it as UTF-8, "" when there is no owner or no answer
  // within five seconds. Asked by hand rather than through SDL: on a one-second timeout (the
  // player busy for a moment on a loaded machine) SDL makes its own process the clipboard's
  // owner with an empty text, and every later read in this process would see that.
  std::string ClipboardText() {
    const Atom clipboard = XInternAtom(display_, "CLIPBOARD", False);
    const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
    const Atom property = XInternAtom(display_, "ZD_TEST_CLIPBOARD", False);
    if (XGetSelectionOwner(display_, clipboard) == 0) return "";
    XConvertSelection(display_, clipboard, utf8, property, requester_, CurrentTime);
    XFlush(display_);
    XEvent event{};
    if (!zd_test::PollUntil([&] { return XCheckTypedWindowEvent(display_, requester_, SelectionNotify, &event); },
                            std::chrono::seconds(5)))
      return "";
    if (event.xselection.property == 0) return "";
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string text;
    if (XGetWindowProperty(display_, requester_, property, 0, 1 << 20, True, AnyPropertyType, &type, &format,
                           &count, &after, &data) == Success && data != nullptr) {
      if (format == 8) text.assign(reinterpret_cast<const char*>(data), count);
      XFree(data);
    }
    return text;
  }
  // Presses the key in the window that has the focus, holds it until `done` holds (the game has
  // seen it) or for a second, and lets go; whether `done` holds by then or a second after.
  bool Tap(RunningPlayer& player, const char* keysym, const std::function<bool()>& done) {
    const KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(keysym));
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XFlush(display_);
    const bool seen = player.WaitFor(done, 1);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    XFlush(display_);
    // The game looks at the key once a frame: it finds it up before the next press.
    return seen || player.WaitFor(done, 1);
  }
  // Taps the key until `done` holds (a tap the game read only up, or that came before the
  // window had the focus, is tapped again).
  bool TapUntil(RunningPlayer& player, const char* keysym, const std::function<bool()>& done, int seconds) {
    return zd_test::PollUntil([&] { return Tap(player, keysym, done) || player.Ended(); }, std::chrono::seconds(seconds),
                              std::chrono::milliseconds(0)) &&
           done();
  }

  Display* display_ = nullptr;
  Window requester_ = 0;
  fs::path root_, game_;
};

TEST_F(ClipboardRun, MessagesAndTheF2ChoiceCopyReachTheClipboard) {
  ASSERT_TRUE(WriteProbeGame(game_, ClipboardEvents()));
  const std::string ini =
      "[DEFAULT]\r\nStart=0\nWindowModeFlag=1\nClipBoard_Use=1\nMainText_to_ClipBoard=1\n"
      "SelectedText_to_ClipBoard_F2=1\n";
  ASSERT_TRUE(gamedata::WriteFileBytes((game_ / "Game.ini").string(), gamedata::Bytes(ini.begin(), ini.end())));
  const fs::path lines = game_ / kClipboardFile;
  RunningPlayer player(ZD_PLAYER_PROGRAM, game_, {},
                       {"SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy", "ZD_HEADLESS=1", "ZD_AUDIO_SINK=null"});
  ASSERT_GT(player.Pid(), 0);
  ASSERT_TRUE(player.WaitFor(FileHolds(lines, "ready: message"), 60)) << ReadFileText(lines);
  // The message's text without its colour code, put there by the message command itself.
  EXPECT_TRUE(player.WaitFor([this] { return ClipboardText() == "abcdef"; }, 30)) << ClipboardText();

  Window window = 0;
  int wx = 0, wy = 0;
  ASSERT_TRUE(FindPlayerWindow(display_, player.Pid(), window, wx, wy));
  XSetInputFocus(display_, window, RevertToPointerRoot, CurrentTime);
  XFlush(display_);
  // Confirm (Z) finishes the typing and closes the message; the choice opens on its first line.
  ASSERT_TRUE(TapUntil(player, "z", FileHolds(lines, "ready: choice"), 60)) << ReadFileText(lines);
  EXPECT_TRUE(TapUntil(player, "F2", [this] { return ClipboardText() == "North"; }, 30)) << ClipboardText();
  ASSERT_TRUE(TapUntil(player, "z", FileHolds(lines, "chose: North"), 30)) << ReadFileText(lines);
  EXPECT_EQ(player.Wait(30), 0) << ReadFileText(game_ / "player_stderr.txt");
}

}  // namespace
