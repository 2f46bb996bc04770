// What the player-run tests of pictures share: the scripts' commands (shows, queries, files
// the game writes and the wait for the test to read the window), the game folder they write
// (the sample's basic data with a map of the map builder and images of our own PNG writer),
// the player that reads the window when a file appears, and the fixture that runs it on the
// software path (parameter true) and on Direct3D 11.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdLogWin/ZdLogWin.h"
#include "app/PlayerServices.h"
#include "engine/core/ErrorReporter.h"
#include "engine/core/GameIni.h"
#include "engine/data/VariableStore.h"
#include "engine/event/EventCommandCodes.h"
#include "platform/nls/Nls.h"
#include "platform/user32/User32.h"
#include "tests/engine/core/TestSupport.h"
#include "tests/support/FarPictureCovers.h"
#include "tests/support/ScriptedPlayer.h"
#include "tests/support/WindowPixels.h"
#include "tests/support/WindowPng.h"
#include "tools/eventdata/EventDataWriter.h"
#include "tools/eventdata/SampleEventData.h"
#include "tools/gamedata/GameDataWriter.h"
#include "tools/gamedata/SampleGame.h"
#include "tools/images/PngWriter.h"
#include "tools/mapbuilder/MapBuilder.h"
#include "tools/scripts/ScriptWriter.h"
#include "tests/support/PlayerInProcess.h"

namespace picture_run {

namespace fs = std::filesystem;

// The variable the player raises to n once it has read the window for the n-th file.
inline constexpr std::int32_t kGoOnVariable = 2000099;
// The map's chip 0, which covers the whole map.
inline constexpr std::uint32_t kGround = 0x3C8C3C;

// The enemy image: 40 x 24, every pixel a colour of its own (opaque).
inline std::uint32_t FoePixel(int x, int y) {
  const std::uint32_t r = 40 + 5 * x, g = 30 + 9 * y, b = 40 + (7 * x + 11 * y) % 200;
  return r << 16 | g << 8 | b;
}
// 4 x 4 texels of 16 colours far apart.
inline std::uint32_t DotPixel(int x, int y) {
  const std::uint32_t r = (x & 1) ? 230 : 20, g = (y & 1) ? 220 : 30,
                      b = x >= 2 ? 240 : (y >= 2 ? 120 : 10);
  return r << 16 | g << 8 | b;
}
// The 64 x 64 gradient picture (opaque).
inline std::uint32_t GradientPixel(int x, int y) {
  return static_cast<std::uint32_t>(x * 4) << 16 | static_cast<std::uint32_t>(y * 4) << 8 |
         static_cast<std::uint32_t>(255 - 2 * (x + y));
}
// An opaque image of the pixels.
inline RgbaImage OpaqueImage(int width, int height, std::uint32_t (*pixel)(int, int)) {
  RgbaImage image(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.At(x, y) = 0xFF000000u | pixel(x, y);
  return image;
}

// Commands of the scripts.
inline EventCommand Set(std::int32_t variable, std::int32_t value, std::int8_t indent = 0) {
  return script::Operation(variable, value, 0, script::kSet, script::kPlus, 0, 0, indent);
}
// Picture ID's coordinate (the variable command's picture query) into the variable.
inline EventCommand PictureValue(std::int32_t variable, std::int32_t id, std::int32_t coordinate,
                                 std::int8_t indent = 0) {
  return MakeCommand(cmd::kVariableOperationPlus, indent, {variable, 4 << 12, id, coordinate});
}
inline EventCommand Show(std::int32_t id, const std::string& name, std::int32_t x, std::int32_t y,
                  std::int32_t zoom = 100, std::int32_t flags = 0, std::int8_t indent = 0) {
  script::PictureOperands o;
  o.flags = flags;
  o.id = id;
  o.x = x, o.y = y;
  o.zoom = zoom;
  o.name = name;
  return script::PictureCommand(o, indent);
}
// The text (value references expanded) written into the game folder's file.
inline std::vector<EventCommand> WriteFile(const std::string& file, const std::string& text,
                                    std::int8_t indent = 0) {
  return {MakeCommand(cmd::kStringOperation, indent, {3000000, 0x000, 0}, {text}),
          MakeCommand(cmd::kStringOperation, indent, {3000000, 0x600, 0}, {file})};
}
// Waits a few frames so that the state is drawn, writes the file and waits until the player
// has read the window for it (the go-on variable reaches n).
inline std::vector<EventCommand> Report(const std::string& file, const std::string& text, int n,
                                 std::int8_t indent = 0) {
  std::vector<EventCommand> c = {script::Wait(3, indent)};
  for (const EventCommand& command : WriteFile(file, text, indent)) c.push_back(command);
  const std::int8_t in = static_cast<std::int8_t>(indent + 1);
  c.push_back(script::Loop(indent));
  c.push_back(script::NumberBranch({{kGoOnVariable, n, 1, true}}, in));
  c.push_back(script::Case(1, in));
  c.push_back(script::Break(static_cast<std::int8_t>(in + 1)));
  c.push_back(script::BranchEnd(in));
  c.push_back(script::Wait(1, in));
  c.push_back(script::LoopEnd(indent));
  return c;
}
// The line of the script's first command of the code whose argument n is the value (the line
// its reports name); -1 when there is none.
inline int LineOf(const std::vector<EventCommand>& script, std::int32_t code, std::size_t n, std::int32_t value) {
  for (std::size_t i = 0; i < script.size(); ++i)
    if (script[i].args.size() > n && script[i].args[0] == code && script[i].args[n] == value) return static_cast<int>(i);
  return -1;
}
inline void Append(std::vector<EventCommand>& to, const std::vector<EventCommand>& more) {
  to.insert(to.end(), more.begin(), more.end());
}
// Waits a frame at a time until the variable reaches the value (a test sets it).
inline std::vector<EventCommand> WaitForVariable(std::int32_t variable, std::int32_t value) {
  return {script::Loop(),
          script::NumberBranch({{variable, value, 1, true}}, 1),
          script::Case(1, 1),
          script::Break(2),
          script::BranchEnd(1),
          script::Wait(1, 1),
          script::LoopEnd()};
}
// Pictures 1 and 2 (foe2.png) at (300, 300) and (300, 340), and the mask image (white,
// 320 x 480) ORed onto the mask screen at (0, 0): 255 over the left half keeps what is under
// it, 0 over the right half lets drawing through; picture 1 takes mask setting 1.
inline void AppendHalfMaskedPicture(std::vector<EventCommand>& c) {
  c.push_back(Show(1, "Picture/foe2.png", 300, 300));
  c.push_back(Show(2, "Picture/foe2.png", 300, 340));
  c.push_back(script::EffectCommand(3, 6, 0, 0, 0, 0, 0, 0, "Picture/half.png"));
  c.push_back(script::EffectCommand(3, 1, 0, 1, 1, 0, 0, 0));
}

// What a game folder holds beside the sample's basic data.
struct GameSetup {
  std::vector<EventCommand> script;  // the one auto-start event
  std::vector<CommonEvent> otherEvents;  // common events 1, 2 ... beside it
  int mapWidth = 20;
  bool loopsHorizontally = false;
  int editVersion = 350;
  int filterSetting = 0;  // Game.dat's texture filter mode for sprites and pictures
  int fontSmoothing = 0;  // Game.dat's: 0 antialiased, 1 plain, 2 the doubled font
  std::string gameFont;   // the first game font's face (empty: the language's fallback)
  std::string extraIni;   // further Game.ini lines ("Old_DirectX_Use=1\r\n": Direct3D 9)
  // Changes to the sample's System DB before it is written (null: none).
  std::function<void(gamedata::DatabaseContents&)> editSystemDatabase;
  // Changes to Game.dat after the settings above (null: none).
  std::function<void(gamedata::GameDatContents&)> editGameDat;
  // Further files written into the game folder last (null: none); they may replace the above.
  std::function<void(const fs::path&)> moreFiles;
  std::string commandLine;  // the player's ("Test_Of_Main": test play)
};

// The player: reads the window a few polls after each awaited file appears and then raises
// the go-on variable; reads the window at an error report and confirms it; closes after the
// last file, or after a number of polls when something never comes.
class PictureRunPlayer : public zd_test::ScriptedPlayer {
 public:
  std::vector<std::string> awaited;
  std::vector<zd_test::WindowPixels> shown;  // one per awaited file
  std::vector<zd_test::WindowPixels> reports;
  int lastPoll = 1500;
  fs::path folder;
  // Called after each poll's own work (tests read the window frame by frame).
  std::function<void(PictureRunPlayer&)> onPoll;

  HWND Handle() { return LibraryWindow(); }

 protected:
  // The report is shown by the time it waits for its key: read, then confirmed at once.
  engine::ReportWaitKeys OnReportWait(engine::ReportWaitKeys keys) override {
    reports.push_back(zd_test::ReadWindowPixels(Handle()));
    return ScriptedPlayer::OnReportWait(keys);
  }
  void OnFrame() override {
    const std::size_t n = shown.size();
    if (n < awaited.size()) {
      if (seenAt_ < 0 && fs::exists(folder / awaited[n])) seenAt_ = frames;
      if (seenAt_ >= 0 && frames >= seenAt_ + 4) {
        shown.push_back(zd_test::ReadWindowPixels(Handle()));
        SetVariable(kGoOnVariable, static_cast<std::int32_t>(n + 1));
        seenAt_ = -1;
      }
    }
    if (frames == lastPoll || (shown.size() == awaited.size() && closeAt_ < 0)) closeAt_ = frames + 1;
    if (frames == closeAt_) CloseWindow();
    if (onPoll) onPoll(*this);
  }

 private:
  int seenAt_ = -1;
  int closeAt_ = -1;
};

// Fresh engine globals on both sides of a run: made before the player, ended after it.
struct FreshRun {
  engine::testing::CoreStateScope state;
  PictureRunPlayer player;
};

class PictureRunFixture : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr)
      GTEST_SKIP() << "the window needs a display (run under xvfb-run)";
    setenv("SDL_AUDIODRIVER", "dummy", 1);
  }
  // The path the case's runs take: its parameter, unless the case runs the other path too
  // (runOn_: 1 software, 0 Direct3D 11).
  bool Software() const { return runOn_ >= 0 ? runOn_ == 1 : GetParam(); }
  int runOn_ = -1;
  // Set by a case whose device run takes Direct3D 9 (its game's Game.ini asks for it).
  bool direct3D9_ = false;
  std::string Tag() const { return Software() ? "software" : direct3D9_ ? "direct3d9" : "direct3d11"; }

  // Writes the game into the scratch folder and runs the player (made within a FreshRun) on
  // it until it closes. The
  // window read for each awaited file, in their order and kept under their shot names; empty
  // (after a failure) when a file never came.
  std::vector<zd_test::WindowPixels> RunAndRead(
      const GameSetup& setup, PictureRunPlayer& player,
      const std::vector<std::pair<std::string, std::string>>& files) {
    WriteGame(setup);
    if (::testing::Test::HasFatalFailure()) return {};
    for (const auto& file : files) {
      player.awaited.push_back(file.first);
      fs::remove(folder_.Path() / file.first);  // left by an earlier run in the folder
    }
    fs::remove(folder_.Path() / engine::kErrorLogName);
    player.folder = folder_.Path();
    ZdNlsSetLocaleName("en_US.UTF-8");  // an English system: the English UI
    zd_test::RunPlayerInProcess(player, setup.commandLine);
    ZdNlsSetLocaleName("");
    if (player.shown.size() != files.size()) {
      ADD_FAILURE() << "the window was read for " << player.shown.size() << " of " << files.size()
                    << " files in " << player.frames << " frames";
      return {};
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (player.shown[i].width != 640 || player.shown[i].height != 480) {
        ADD_FAILURE() << "the window read for " << files[i].first << " is " << player.shown[i].width
                      << " x " << player.shown[i].height;
        return {};
      }
      KeepShot(player.shown[i], files[i].second);
    }
    return player.shown;
  }
  void WriteGame(const GameSetup& setup) {
    const fs::path game = folder_.Path();
    std::error_code error;
    fs::copy(ZD_SAMPLE_GAME_DIR, game,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing, error);
    ASSERT_FALSE(error) << error.message();
    fs::remove_all(game / "Save");
    folder_.WriteFile("Game.ini",
                      std::string("[DEFAULT]\r\r\nStart=0\r\nWindowModeFlag=1\r\nSoftModeFlag=") +
                          (Software() ? "1" : "0") + "\r\n" + setup.extraIni);
    gamedata::GameDatContents dat = gamedata::DefaultGameDat();
    dat.strings[0] = "Pictures";
    dat.shorts[15] = static_cast<std::int16_t>(setup.editVersion);
    dat.bytes[18] = static_cast<std::int8_t>(setup.filterSetting);
    dat.bytes[14] = static_cast<std::int8_t>(setup.fontSmoothing);
    dat.strings[3] = setup.gameFont;
    if (setup.editGameDat) setup.editGameDat(dat);
    const std::string basic = (game / "Data/BasicData/").string();
    ASSERT_TRUE(gamedata::WriteFileBytes(basic + "Game.dat", gamedata::WriteGameDat(dat)));
    gamedata::DatabaseContents system = gamedata::SampleSystemDatabase();
    // Field 3 of the map settings, the third number: 1 loops the map horizontally.
    system.types[0].records[0].numbers[2] = setup.loopsHorizontally ? 1 : 0;
    if (setup.editSystemDatabase) setup.editSystemDatabase(system);
    ASSERT_TRUE(
        gamedata::WriteFileBytes(basic + "SysDataBase.dat", gamedata::WriteDatabaseDat(system)));
    ASSERT_TRUE(gamedata::WriteFileBytes(basic + "SysDataBase.project",
                                         gamedata::WriteDatabaseProject(system)));
    CommonEvent event = script::MakeCommonEvent(setup.script, -1, "pictures");
    event.startByte = 0x21;  // auto start while variable 2000001 = 0 (it stays 0)
    event.conditionVariable = 2000001;
    std::vector<CommonEvent> events = {event};
    events.insert(events.end(), setup.otherEvents.begin(), setup.otherEvents.end());
    ASSERT_TRUE(WriteBytesToFile(basic + "CommonEvent.dat", WriteCommonEventFileImage(events)));
    MapBuilder map(setup.mapWidth, 15);
    ASSERT_TRUE(
        WriteBytesToFile((game / "Data/MapData/Map000.mps").string(), WriteMapFileImage(map.map)));
    const std::string pictures = (game / "Data/Picture/").string();
    ASSERT_TRUE(WritePngFile(pictures + "foe2.png", OpaqueImage(40, 24, FoePixel)));
    ASSERT_TRUE(WritePngFile(pictures + "dots.png", OpaqueImage(4, 4, DotPixel)));
    ASSERT_TRUE(WritePngFile(pictures + "half.png", RgbaImage(320, 480, 0xFFFFFFFFu)));
    // The four-corner image of the far pictures' covers.
    ASSERT_TRUE(WriteBytesToFile(pictures + "texels.png",
                                 zd_test::EncodeRgbPng(far_picture_covers::kTexelsWide, far_picture_covers::kTexelsHigh,
                                                       far_picture_covers::TexelRgb())));
    // The zoomed and turned images of the far pictures' covers.
    namespace covers = far_picture_covers;
    ASSERT_TRUE(WriteBytesToFile(pictures + "zoom.png",
                                 zd_test::EncodeRgbPng(covers::kZoomTexels, covers::kZoomTexels,
                                                       covers::ImageRgb(covers::kZoomTexels, covers::kZoomTexels,
                                                                        covers::ZoomTexel))));
    ASSERT_TRUE(WriteBytesToFile(pictures + "quad.png",
                                 zd_test::EncodeRgbPng(2, 2, covers::ImageRgb(2, 2, covers::QuadTexel))));
    // Without an alpha channel: the software path keeps it a graph without alpha.
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        const std::uint32_t p = GradientPixel(x, y);
        rgb.insert(rgb.end(), {std::uint8_t(p >> 16), std::uint8_t(p >> 8), std::uint8_t(p)});
      }
    ASSERT_TRUE(WriteBytesToFile(pictures + "gradient.png", zd_test::EncodeRgbPng(64, 64, rgb)));
    if (setup.moreFiles) setup.moreFiles(game);
  }
  std::string ReadGameFile(const std::string& name) const {
    std::string text = folder_.ReadFile(name);
    std::erase(text, '\r');
    return text;
  }
  // Keeps a window read-back as a PNG when ZD_PICTURE_SHOTS names a folder.
  void KeepShot(const zd_test::WindowPixels& shot, const std::string& name) const {
    const char* keep = std::getenv("ZD_PICTURE_SHOTS");
    if (keep == nullptr || shot.pixels.empty()) return;
    RgbaImage image(shot.width, shot.height);
    for (std::size_t i = 0; i < shot.pixels.size(); ++i)
      image.pixels[i] = 0xFF000000u | shot.pixels[i];
    std::error_code error;
    fs::create_directories(keep, error);
    WritePngFile((fs::path(keep) / (name + "-" + Tag() + ".png")).string(), image);
  }

  engine::testing::ScratchGameFolder folder_;
};

inline std::uint32_t Rgb(std::uint32_t p) { return p & 0xFFFFFF; }
inline int Channel(std::uint32_t p, int shift) { return static_cast<int>(p >> shift & 0xFF); }

// The pixels of the window's rectangle that differ from the expected colour by more than the
// tolerance on some channel.
inline int Wrong(const zd_test::WindowPixels& shot, int left, int top, int width, int height,
          const std::function<std::uint32_t(int, int)>& expected, int tolerance = 0) {
  int wrong = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const std::uint32_t a = Rgb(shot.At(left + x, top + y)), b = expected(x, y);
      for (int shift : {16, 8, 0})
        if (std::abs(Channel(a, shift) - Channel(b, shift)) > tolerance) {
          ++wrong;
          break;
        }
    }
  return wrong;
}

}  // namespace picture_run
