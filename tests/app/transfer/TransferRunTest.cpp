// Map transfers with their screen transition, and the map event under the pointer, in real
// player runs: game folders written by the tools (the sample's basic data, maps of the map
// builder, common events of the script writer, images of our own PNG writer), the whole player
// in a real window on the software path and on Direct3D 11. Every presented frame is read back
// from the X server; keys and the pointer come through XTest; the game writes what it reads
// into files of its folder (the string command's file output).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "ZeDodSource/Windows/ZdLogWin/ZdLogWin.h"
#include "app/PlayerServices.h"
#include "engine/core/GameIni.h"
#include "engine/core/input/InputState.h"
#include "engine/data/VariableStore.h"
#include "engine/event/EventCommandCodes.h"
#include "engine/screen/MessageWindows.h"
#include "engine/screen/SystemState.h"
#include "platform/nls/Nls.h"
#include "platform/user32/User32.h"
#include "tests/engine/core/TestSupport.h"
#include "tests/support/ScriptedPlayer.h"
#include "tests/support/WindowPixels.h"
#include "tools/eventdata/EventDataWriter.h"
#include "tools/eventdata/SampleEventData.h"
#include "tools/gamedata/GameDataWriter.h"
#include "tools/gamedata/SampleGame.h"
#include "tools/images/PngWriter.h"
#include "tools/mapbuilder/MapBuilder.h"
#include "tools/scripts/ScriptWriter.h"
#include "tests/support/PlayerInProcess.h"

// Last: the X headers' macros would break the project's headers.
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

namespace fs = std::filesystem;

// Map 0 is all chip 0 of the sample's tileset, map 1 all chip 9.
constexpr int kChipA = 0, kChipB = 9;
// The stage the game is in: the parallel events run while it holds their value.
constexpr std::int32_t kStage = 2000001;
// Raised to 1 by the transferring event in the frame of the transfer.
constexpr std::int32_t kTransferMark = 2000010;
// Raised to 1 by the transferring event twenty frames before the transfer: the player reads
// the presented frames from then on.
constexpr std::int32_t kWatch = 2000015;
// The pointer run: the game asks for point n (kAsk = n), the player answers once the pointer
// stands there (kGo = n).
constexpr std::int32_t kAsk = 2000020, kGo = 2000021;
constexpr int kFadeFrames = 30;
constexpr const char* kResultFile = "result.txt";
// The player's destination on map 1, in tiles.
constexpr int kDestX = 8, kDestY = 10;

std::uint32_t Rgb(std::uint32_t p) { return p & 0xFFFFFF; }
int Channel(std::uint32_t p, int shift) { return static_cast<int>(p >> shift & 0xFF); }
bool Near(std::uint32_t a, std::uint32_t b, int tolerance) {
  for (int shift : {16, 8, 0}) {
    if (std::abs(Channel(a, shift) - Channel(b, shift)) > tolerance) return false;
  }
  return true;
}
std::uint32_t Chip(int chip) { return SampleChipColours()[static_cast<std::size_t>(chip)]; }
// The old screen at alpha a / 255 over the new one, per channel.
std::uint32_t Blend(std::uint32_t over, std::uint32_t under, int alpha) {
  std::uint32_t out = 0;
  for (int shift : {16, 8, 0}) {
    const int c = (Channel(over, shift) * alpha + Channel(under, shift) * (255 - alpha)) / 255;
    out |= static_cast<std::uint32_t>(c) << shift;
  }
  return out;
}

EventCommand Set(std::int32_t variable, std::int32_t value, std::int8_t indent = 0) {
  return script::Operation(variable, value, 0, script::kSet, script::kPlus, 0, 0, indent);
}
// The text (values expanded) appended to string 0, and string 0 written into the file.
std::vector<EventCommand> Line(const std::string& text, std::int8_t indent = 0) {
  return {MakeCommand(cmd::kStringOperation, indent, {3000000, 0x100, 0}, {text + "\n"}),
          MakeCommand(cmd::kStringOperation, indent, {3000000, 0x600, 0}, {kResultFile})};
}
// The player's tile x and y (character queries 0 and 1 of -2) into two variables.
std::vector<EventCommand> PlayerTile(std::int32_t first) {
  return {MakeCommand(cmd::kVariableOperationPlus, 0, {first, 0x1000, -2, 0}),
          MakeCommand(cmd::kVariableOperationPlus, 0, {first + 1, 0x1000, -2, 1})};
}
void Append(std::vector<EventCommand>& to, const std::vector<EventCommand>& more) {
  to.insert(to.end(), more.begin(), more.end());
}
// A common event that runs in parallel while kStage equals the value.
CommonEvent ParallelWhileStage(std::int32_t value, std::vector<EventCommand> commands, const std::string& name) {
  CommonEvent event = script::MakeCommonEvent(std::move(commands), -1, name);
  event.startByte = 0x22;
  event.conditionVariable = kStage;
  event.conditionValue = value;
  return event;
}

// The transfer with the transition kind (1 plain, 2 held until the event ends), after a plain
// fade of 30 frames was chosen and map 0 has shown for a while; then the event waits 60
// frames, notes the player's tile and ends. The next event notes the tile again 40 frames
// later.
std::vector<CommonEvent> TransferEvents(int transition) {
  std::vector<EventCommand> transfer = {MakeCommand(cmd::kTransitionSetUp, 0, {-1, kFadeFrames}), Set(kWatch, 1),
                                        script::Wait(20), Set(kTransferMark, 1),
                                        MakeCommand(cmd::kTransfer, 0, {-1, kDestX, kDestY, 1, transition << 4}),
                                        script::Wait(60)};
  Append(transfer, PlayerTile(2000011));
  Append(transfer, Line("held: \\v[11],\\v[12]"));
  transfer.push_back(Set(kStage, 1));
  std::vector<EventCommand> after = {script::Wait(40)};
  Append(after, PlayerTile(2000013));
  Append(after, Line("after: \\v[13],\\v[14]"));
  after.push_back(Set(kStage, 2));
  return {ParallelWhileStage(0, transfer, "transfer"), ParallelWhileStage(1, after, "after")};
}

// A parallel event opens a choice (or shows a message) and another one transfers with
// transition 1 while it shows.
std::vector<CommonEvent> WindowAndTransferEvents(bool choice) {
  std::vector<EventCommand> window = {choice ? script::Choice({"Yes", "No"}) : script::Message("Hello"),
                                      script::Wait(1000)};
  std::vector<EventCommand> transfer = {MakeCommand(cmd::kTransitionSetUp, 0, {-1, kFadeFrames}), Set(kWatch, 1),
                                        script::Wait(20), Set(kTransferMark, 1),
                                        MakeCommand(cmd::kTransfer, 0, {-1, kDestX, kDestY, 1, 1 << 4}),
                                        script::Wait(50), Set(kStage, 2)};
  return {ParallelWhileStage(0, window, "window"), ParallelWhileStage(0, transfer, "transfer")};
}

// What the player saw of one presented frame: a grid of samples from the top of the screen,
// where only the ground shows, and how many pixels differ from the captured frame.
struct Presented {
  int frame = 0;  // the frame whose draw this present showed
  std::vector<std::uint32_t> samples;
  int differentFromCapture = -1;  // -1: compared with nothing
};
constexpr int kSampleRows[] = {8, 48, 96};
std::vector<std::uint32_t> SamplesOf(const zd_test::WindowPixels& shot) {
  std::vector<std::uint32_t> out;
  if (shot.width < 640 || shot.height < 480) return out;
  for (int y : kSampleRows) {
    for (int x = 8; x < 640; x += 48) out.push_back(Rgb(shot.At(x, y)));
  }
  return out;
}
int DifferentPixels(const zd_test::WindowPixels& a, const zd_test::WindowPixels& b, int tolerance) {
  if (a.pixels.size() != b.pixels.size() || a.pixels.empty()) return -1;
  int n = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) n += Near(a.pixels[i], b.pixels[i], tolerance) ? 0 : 1;
  return n;
}

// The X connection and window of SDL's window for the player's handle.
struct XTarget {
  Display* display = nullptr;
  Window window = 0;
  int rootX = 0, rootY = 0;
};
XTarget FindXTarget(HWND handle) {
  XTarget t;
  SDL_Window* sdl = ZdGetSdlWindow(handle);
  if (sdl == nullptr) return t;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(sdl, &info) || info.subsystem != SDL_SYSWM_X11) return t;
  t.display = info.info.x11.display;
  t.window = info.info.x11.window;
  Window child = 0;
  XTranslateCoordinates(t.display, t.window, DefaultRootWindow(t.display), 0, 0, &t.rootX, &t.rootY, &child);
  return t;
}

// The player: reads the window after every present, follows the game's stages through its
// variables, holds the right arrow key from the transfer on (when asked), places the pointer
// where the game asks for it, and closes once the game is done.
class TransferRunPlayer : public zd_test::ScriptedPlayer {
 public:
  int tolerance = 0;     // per channel, for "the same frame"
  bool holdRight = false;
  std::vector<std::pair<int, int>> points;  // where to put the pointer for asks 1, 2, ...
  std::int32_t doneStage = 2;
  // Clicks on the ground at (100, 100), then on the sample's traveller.
  bool clickTraveller = false;
  bool spokeAfterGroundClick = false, spokeAfterTravellerClick = false;
  std::string spoken;

  int transferFrame = -1, endFrame = -1;
  std::vector<Presented> presents;
  std::vector<int> runningAtPolls;  // frames at which a transition ran
  bool windowShownAtTransfer = false;
  std::vector<zd_test::WindowPixels> pointShots;  // the window when each point was answered
  // A frame five frames into the transfer (before the event's end) and one ten frames after it.
  zd_test::WindowPixels heldShot, fadeShot;

  void OnPresent() override {
    // Reading the window is slow: only from the game's word on, until the fade after the
    // event's end is well over.
    if (GetVariable(kWatch) != 1 || (endFrame >= 0 && frames > endFrame + kFadeFrames + 15)) return;
    zd_test::WindowPixels shot = zd_test::ReadWindowPixels(LibraryWindow());
    Presented p;
    p.frame = frames;
    p.samples = SamplesOf(shot);
    if (!capture_.pixels.empty()) p.differentFromCapture = DifferentPixels(shot, capture_, tolerance);
    presents.push_back(p);
    if (transferFrame >= 0 && endFrame < 0 && heldShot.pixels.empty() && frames >= transferFrame + 5) heldShot = shot;
    if (endFrame >= 0 && fadeShot.pixels.empty() && frames >= endFrame + 10) fadeShot = shot;
    recent_.push_back({frames, std::move(shot)});
    if (recent_.size() > 3) recent_.pop_front();
  }

  void OnFrame() override {
    if (engine::TheSystemState().transitionRunning) runningAtPolls.push_back(frames);
    if (transferFrame < 0 && GetVariable(kTransferMark) == 1) {
      transferFrame = frames - 1;
      windowShownAtTransfer = engine::GetTalkWindowState().messageShowing;
      TakeCapture();
      if (holdRight) Key(XK_Right, true);
    }
    if (endFrame < 0 && GetVariable(kStage) >= 1) endFrame = frames - 1;
    PlacePointer();
    if (clickTraveller) ClickStep();
    if (closeAt_ < 0 && (GetVariable(kStage) == doneStage || frames >= 1500)) closeAt_ = frames + 1;
    if (frames == closeAt_) {
      if (holdRight) Key(XK_Right, false);
      CloseWindow();
    }
  }

 private:
  // The transfer copied the draw screen as the last drawn frame before its own left it: the
  // latest present of a frame before the transfer's.
  void TakeCapture() {
    for (auto it = recent_.rbegin(); it != recent_.rend(); ++it) {
      if (it->first < transferFrame) {
        capture_ = it->second;
        break;
      }
    }
    // Presents already made of the transfer's frame and later ones.
    for (Presented& p : presents) {
      if (p.frame < transferFrame) continue;
      for (const auto& [frame, shot] : recent_) {
        if (frame == p.frame) p.differentFromCapture = DifferentPixels(shot, capture_, tolerance);
      }
    }
  }
  void Key(KeySym key, bool down) {
    const XTarget x = FindXTarget(LibraryWindow());
    if (x.display == nullptr) return;
    if (down) XSetInputFocus(x.display, x.window, RevertToPointerRoot, CurrentTime);
    XTestFakeKeyEvent(x.display, XKeysymToKeycode(x.display, key), down ? True : False, CurrentTime);
    XFlush(x.display);
  }
  // Ground first, then the traveller's cell (its tile's middle); a press and a release three
  // frames apart, each after the pointer has been polled where it was put.
  void ClickStep() {
    const int tx = kSampleTravellerX * 32 + 16, ty = kSampleTravellerY * 32 + 16;
    const XTarget x = FindXTarget(LibraryWindow());
    if (x.display == nullptr) return;
    auto at = [&](int px, int py) {
      XTestFakeMotionEvent(x.display, -1, x.rootX + px, x.rootY + py, CurrentTime);
      XFlush(x.display);
    };
    auto button = [&](bool down) {
      XTestFakeButtonEvent(x.display, 1, down ? True : False, CurrentTime);
      XFlush(x.display);
    };
    const bool showing = engine::GetTalkWindowState().messageShowing;
    if (frames == 30) at(100, 100);
    if (frames == 33) button(true);
    if (frames == 36) button(false);
    if (frames == 60) {
      spokeAfterGroundClick = showing;
      if (showing) spoken = GetEventSystemState().lastMessageText;
    }
    if (frames == 61) at(tx, ty);
    if (frames == 64) button(true);
    if (frames == 67) button(false);
    if (frames > 64 && showing && !spokeAfterTravellerClick) {
      spokeAfterTravellerClick = true;
      spokeAt_ = frames;
      spoken = GetEventSystemState().lastMessageText;
    }
    // The window a little later, with the text typed in.
    if (spokeAfterTravellerClick && frames == spokeAt_ + 20) pointShots.push_back(zd_test::ReadWindowPixels(LibraryWindow()));
    if (closeAt_ < 0 && ((spokeAfterTravellerClick && frames > spokeAt_ + 20) || frames > 400)) closeAt_ = frames + 1;
  }
  void PlacePointer() {
    const std::int32_t ask = GetVariable(kAsk);
    if (ask <= 0 || ask > static_cast<std::int32_t>(points.size()) || GetVariable(kGo) == ask) return;
    const auto [px, py] = points[static_cast<std::size_t>(ask - 1)];
    if (placed_ != ask) {
      const XTarget x = FindXTarget(LibraryWindow());
      if (x.display == nullptr) return;
      XTestFakeMotionEvent(x.display, -1, x.rootX + px, x.rootY + py, CurrentTime);
      XFlush(x.display);
      placed_ = ask;
      return;
    }
    const engine::InputState& input = engine::GetInputState();
    if (input.mouseX != px || input.mouseY != py) return;
    pointShots.push_back(zd_test::ReadWindowPixels(LibraryWindow()));
    SetVariable(kGo, ask);
  }

  std::deque<std::pair<int, zd_test::WindowPixels>> recent_;
  zd_test::WindowPixels capture_;
  std::int32_t placed_ = 0;
  int closeAt_ = -1;
  int spokeAt_ = -1;
};

// Fresh engine globals on both sides of a run: made before the player, ended after it.
struct FreshRun {
  engine::testing::CoreStateScope state;
  TransferRunPlayer player;
};

class TransferRun : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "the window needs a display (run under xvfb-run)";
    setenv("SDL_AUDIODRIVER", "dummy", 1);
  }
  bool Software() const { return GetParam(); }
  int Tolerance() const { return Software() ? 0 : 2; }

  // Writes the game (the sample's files, these events, map 0 and map 1) and runs the player on
  // it until it closes.
  void Run(TransferRunPlayer& player, const std::vector<CommonEvent>& events, const MapBuilder& mapA) {
    WriteGame(events, mapA);
    if (::testing::Test::HasFatalFailure()) return;
    player.tolerance = Tolerance();
    // The windows' shared flags outlive a run in this process (a run may end with a window open).
    engine::GetTalkWindowState() = engine::TalkWindowState();
    ZdNlsSetLocaleName("en_US.UTF-8");
    zd_test::RunPlayerInProcess(player);
    ZdNlsSetLocaleName("");
  }
  void WriteGame(const std::vector<CommonEvent>& events, const MapBuilder& mapA) {
    const fs::path game = folder_.Path();
    std::error_code error;
    fs::copy(ZD_SAMPLE_GAME_DIR, game, fs::copy_options::recursive | fs::copy_options::overwrite_existing, error);
    ASSERT_FALSE(error) << error.message();
    fs::remove_all(game / "Save");
    fs::remove(game / kResultFile);
    folder_.WriteFile("Game.ini", std::string("[DEFAULT]\r\nStart=0\r\nWindowModeFlag=1\r\nSoftModeFlag=") +
                                      (Software() ? "1" : "0") + "\r\n");
    gamedata::GameDatContents dat = gamedata::DefaultGameDat();
    dat.strings[0] = "Transfers";
    dat.shorts[15] = 350;
    const std::string basic = (game / "Data/BasicData/").string();
    ASSERT_TRUE(gamedata::WriteFileBytes(basic + "Game.dat", gamedata::WriteGameDat(dat)));
    // Map 1: the same settings as map 0 with its own file.
    gamedata::DatabaseContents system = gamedata::SampleSystemDatabase();
    gamedata::DatabaseTypeContents& maps = system.types[0];
    maps.records.push_back(maps.records[0]);
    maps.records.back().strings[0] = "MapData/Map001.mps";
    maps.dataNames.push_back("map B");
    ASSERT_TRUE(gamedata::WriteFileBytes(basic + "SysDataBase.dat", gamedata::WriteDatabaseDat(system)));
    ASSERT_TRUE(gamedata::WriteFileBytes(basic + "SysDataBase.project", gamedata::WriteDatabaseProject(system)));
    ASSERT_TRUE(WriteBytesToFile(basic + "CommonEvent.dat", WriteCommonEventFileImage(events)));
    MapBuilder mapB(20, 15);
    for (int x = 0; x < 20; ++x)
      for (int y = 0; y < 15; ++y) mapB.Tile(0, x, y, kChipB);
    const std::string maps_ = (game / "Data/MapData/").string();
    ASSERT_TRUE(WriteBytesToFile(maps_ + "Map000.mps", WriteMapFileImage(mapA.map)));
    ASSERT_TRUE(WriteBytesToFile(maps_ + "Map001.mps", WriteMapFileImage(mapB.map)));
    const std::string chips = (game / "Data/CharaChip/").string();
    ASSERT_TRUE(WritePngFile(chips + "tall3$.png", RgbaImage(32, 48, 0xFF000000u | kColour3)));
    ASSERT_TRUE(WritePngFile(chips + "tall7$.png", RgbaImage(32, 48, 0xFF000000u | kColour7)));
  }
  std::string Result() const {
    std::string text = folder_.ReadFile(kResultFile);
    std::erase(text, '\r');
    return text;
  }
  static MapBuilder PlainMap(int width = 20, int height = 15) {
    MapBuilder map(width, height);
    for (int x = 0; x < width; ++x)
      for (int y = 0; y < height; ++y) map.Tile(0, x, y, kChipA);
    return map;
  }

  // Every present from `from` on (up to `until`, exclusive): the ground samples as map 0 at
  // alpha 255 x left / 30 over map 1, left = 28 at `from` and one less each frame after, then
  // map 1 alone; at least three fading frames seen.
  void ExpectFadeFrom(const TransferRunPlayer& player, int from) {
    int fading = 0, plain = 0;
    for (const Presented& p : player.presents) {
      if (p.frame < from) continue;
      const int left = kFadeFrames - 2 - (p.frame - from);
      const std::uint32_t expected = left >= 0 ? Blend(Chip(kChipA), Chip(kChipB), 255 * left / kFadeFrames) : Chip(kChipB);
      (left >= 0 ? fading : plain) += 1;
      for (std::uint32_t s : p.samples) {
        ASSERT_TRUE(Near(s, expected, 2)) << "frame " << p.frame - from << " after the start: " << std::hex << s
                                          << " where " << expected << " was due";
      }
    }
    EXPECT_GE(fading, 3);
    EXPECT_GE(plain, 3);
  }
  void ExpectGroundABefore(const TransferRunPlayer& player, int frame) {
    int seen = 0;
    for (const Presented& p : player.presents) {
      // The ten frames before (the first frames of a run may show no map yet).
      if (p.frame >= frame || p.frame < frame - 10 || p.samples.empty()) continue;
      ++seen;
      for (std::uint32_t s : p.samples) ASSERT_TRUE(Near(s, Chip(kChipA), Tolerance())) << std::hex << s;
    }
    EXPECT_GE(seen, 5);
  }

  // Keeps a window read-back as a PNG when ZD_TRANSFER_SHOTS names a folder.
  void KeepShot(const zd_test::WindowPixels& shot, const std::string& name) const {
    const char* keep = std::getenv("ZD_TRANSFER_SHOTS");
    if (keep == nullptr || shot.pixels.empty()) return;
    RgbaImage image(shot.width, shot.height);
    for (std::size_t i = 0; i < shot.pixels.size(); ++i) image.pixels[i] = 0xFF000000u | shot.pixels[i];
    std::error_code error;
    fs::create_directories(keep, error);
    WritePngFile((fs::path(keep) / (name + (Software() ? "-software" : "-direct3d11") + ".png")).string(), image);
  }

  static constexpr std::uint32_t kColour3 = 0xD02828, kColour7 = 0x2848D0;
  engine::testing::ScratchGameFolder folder_;
};

TEST_P(TransferRun, AHeldTransitionShowsTheOldMapUntilTheEventEndsThenFadesAndKeysWaitForIt) {
  FreshRun run;
  run.player.holdRight = true;
  Run(run.player, TransferEvents(2), PlainMap());
  TransferRunPlayer& player = run.player;
  ASSERT_GE(player.transferFrame, 0) << "the transfer never ran in " << player.frames << " frames";
  ASSERT_GT(player.endFrame, player.transferFrame) << "the event never ended";
  EXPECT_GE(player.endFrame - player.transferFrame, 60);
  // Held: every frame drawn from the transfer on until the event's end is the captured one.
  int held = 0;
  for (const Presented& p : player.presents) {
    if (p.frame < player.transferFrame || p.frame >= player.endFrame) continue;
    ++held;
    EXPECT_EQ(p.differentFromCapture, 0) << "frame " << p.frame - player.transferFrame << " of the hold";
  }
  EXPECT_GE(held, 20);
  KeepShot(player.heldShot, "held");
  KeepShot(player.fadeShot, "fade-after-end");
  ExpectGroundABefore(player, player.transferFrame);
  // From the event's end the transition plays from its start: the old map fades out over the
  // new one, then the new map shows alone.
  ExpectFadeFrom(player, player.endFrame);
  // The right arrow, held from the transfer on, moved the player only after the event's end.
  const std::string result = Result();
  EXPECT_NE(result.find("held: " + std::to_string(kDestX) + "," + std::to_string(kDestY) + "\n"), std::string::npos)
      << result;
  const std::size_t after = result.find("after: ");
  ASSERT_NE(after, std::string::npos) << result;
  EXPECT_GT(std::stoi(result.substr(after + 7)), kDestX) << result;
  EXPECT_TRUE(player.runningAtPolls.empty() || player.runningAtPolls.front() > player.transferFrame);
}

TEST_P(TransferRun, APlainTransitionFadesFromTheTransfersFrame) {
  FreshRun run;
  Run(run.player, TransferEvents(1), PlainMap());
  TransferRunPlayer& player = run.player;
  ASSERT_GE(player.transferFrame, 0) << "the transfer never ran in " << player.frames << " frames";
  ExpectGroundABefore(player, player.transferFrame);
  ExpectFadeFrom(player, player.transferFrame);
  EXPECT_NE(Result().find("held: " + std::to_string(kDestX) + "," + std::to_string(kDestY)), std::string::npos)
      << Result();
}

TEST_P(TransferRun, NoTransitionStartsWhileAChoiceOrAMessageShows) {
  for (bool choice : {true, false}) {
    SCOPED_TRACE(choice ? "choice" : "message");
    FreshRun run;
    Run(run.player, WindowAndTransferEvents(choice), PlainMap());
    TransferRunPlayer& player = run.player;
    ASSERT_GE(player.transferFrame, 0) << "the transfer never ran in " << player.frames << " frames";
    EXPECT_TRUE(player.windowShownAtTransfer);
    EXPECT_TRUE(player.runningAtPolls.empty()) << "a transition ran at poll " << player.runningAtPolls.front()
                                               << ", the transfer's frame is " << player.transferFrame;
    // The top of the screen is map 0's ground or map 1's, never the one over the other.
    int onB = 0;
    for (const Presented& p : player.presents) {
      if (p.samples.empty() || p.frame < player.transferFrame - 10) continue;
      const bool a = std::all_of(p.samples.begin(), p.samples.end(),
                                 [&](std::uint32_t s) { return Near(s, Chip(kChipA), Tolerance()); });
      const bool b = std::all_of(p.samples.begin(), p.samples.end(),
                                 [&](std::uint32_t s) { return Near(s, Chip(kChipB), Tolerance()); });
      EXPECT_TRUE(a || b) << "frame " << p.frame - player.transferFrame << " after the transfer: " << std::hex
                          << p.samples[0];
      onB += b ? 1 : 0;
      if (p.frame > player.transferFrame) {
        EXPECT_TRUE(b) << "frame " << p.frame - player.transferFrame;
      }
    }
    EXPECT_GE(onB, 10);
  }
}

// Events 3 at tile (5, 5) and 7 at (5, 6), both 32 x 48 single images: their cells overlap in
// the 16 rows y 176 to 191 (feet at the bottom of their tiles, x 160 to 191).
TEST_P(TransferRun, ThePointerFindsTheLowestEventDrawnUnderIt) {
  FreshRun run;
  MapBuilder map = PlainMap(40, 30);
  for (int id : {3, 7}) {
    MapEvent e = MapBuilder::MakeEvent(id, 5, id == 3 ? 5 : 6);
    e.pages[0].graphicFile = "CharaChip/tall" + std::to_string(id) + "$.png";
    map.Event(e);
  }
  // Scrolled by 40 pixels and zoomed to 200 % round (136, 200): event 7's feet at (136, 224)
  // come to (136, 248), its cell to x 104 to 167 and y 152 to 247.
  run.player.points = {{176, 184}, {176, 210}, {400, 100}, {176, 184}, {136, 200}, {176, 210}};
  std::vector<EventCommand> c = {script::Wait(5)};
  for (int n = 1; n <= 6; ++n) {
    if (n == 4) Append(c, {MakeCommand(cmd::kEraseEvent, 0, {3, 0}), script::Wait(3)});
    if (n == 5) Append(c, {Set(9000104, 40), script::EffectCommand(2, 0, 0, 0, 0, 136, 200, 200), script::Wait(3)});
    c.push_back(Set(kAsk, n));
    c.push_back(script::Loop());
    c.push_back(script::NumberBranch({{kGo, n, 2, true}}, 1));
    c.push_back(script::Case(1, 1));
    c.push_back(script::Break(2));
    c.push_back(script::BranchEnd(1));
    c.push_back(script::Wait(1, 1));
    c.push_back(script::LoopEnd());
    c.push_back(MakeCommand(cmd::kVariableOperationPlus, 0, {2000030 + n, 0x3000, 13, 0}));
  }
  Append(c, Line("\\v[31] \\v[32] \\v[33] \\v[34] \\v[35] \\v[36]"));
  c.push_back(Set(kStage, 2));
  CommonEvent main = script::MakeCommonEvent(c, -1, "pointer");
  main.startByte = 0x21;  // auto start while kStage = 0
  main.conditionVariable = kStage;
  Run(run.player, {main}, map);
  // Overlap: 3 (the lower ID, though 7 is drawn over it); 7's own part; ground; after 3 is
  // erased, 7; scrolled and zoomed, 7 on its drawn centre and nothing on its old place.
  EXPECT_EQ(Result(), "3 7 -1 7 7 -1\n");
  ASSERT_EQ(run.player.pointShots.size(), 6u);
  KeepShot(run.player.pointShots[0], "pointer-overlap");
  KeepShot(run.player.pointShots[4], "pointer-zoomed");
  // On the software path (SoftModeFlag=1) characters are drawn at alpha 254, never opaque.
  const auto sprite = [&](std::uint32_t colour) { return Software() ? Blend(colour, Chip(kChipA), 254) : colour; };
  const zd_test::WindowPixels& zoomed = run.player.pointShots[4];
  ASSERT_EQ(zoomed.width, 640);
  EXPECT_TRUE(Near(zoomed.At(136, 200), sprite(kColour7), 2)) << std::hex << zoomed.At(136, 200);
  EXPECT_TRUE(Near(zoomed.At(105, 153), sprite(kColour7), 2)) << std::hex << zoomed.At(105, 153);
  EXPECT_TRUE(Near(zoomed.At(176, 210), Chip(kChipA), Tolerance())) << std::hex << zoomed.At(176, 210);
  const zd_test::WindowPixels& first = run.player.pointShots[0];
  ASSERT_EQ(first.width, 640);
  EXPECT_TRUE(Near(first.At(170, 150), sprite(kColour3), 2)) << std::hex << first.At(170, 150);
  EXPECT_TRUE(Near(first.At(170, 220), sprite(kColour7), 2)) << std::hex << first.At(170, 220);
}

// The sample game's traveller (its map event and chara chip as the sample writes them) speaks
// when clicked, not when the ground beside it is.
TEST_P(TransferRun, TheSamplesTravellerSpeaksWhenClicked) {
  FreshRun run;
  MapBuilder map = PlainMap();
  map.Event(SampleMap().events[kSampleTravellerId]);
  run.player.clickTraveller = true;
  CommonEvent idle = script::MakeCommonEvent({}, -1, "idle");
  idle.startByte = 0x20;  // called only
  Run(run.player, {idle}, map);
  EXPECT_FALSE(run.player.spokeAfterGroundClick) << run.player.spoken;
  EXPECT_TRUE(run.player.spokeAfterTravellerClick);
  EXPECT_NE(run.player.spoken.find("旅の途中です"), std::string::npos) << run.player.spoken;
  KeepShot(run.player.pointShots.empty() ? zd_test::WindowPixels() : run.player.pointShots.back(), "traveller");
}

INSTANTIATE_TEST_SUITE_P(SoftwareAndDirect3D11, TransferRun, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Software" : "Direct3D11";
                         });

}  // namespace
