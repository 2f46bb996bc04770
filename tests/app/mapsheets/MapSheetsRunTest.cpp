// A map of sixteen character sheets (192 KiB of pixels each), five on the screen and eleven
// off it, played by the whole player in a real window under a graphs' budget that the sheets
// nearly fill, on the software path, Direct3D 11 and Direct3D 9; each run is a process of its
// own (the budget is the process's), started from this program.
//
// The game shows pictures until too little room is left for one sheet, then transfers to the
// sheets' map: every sheet is refused for room at the map's start, reported once. Then it
// erases the pictures (the sheets load and are drawn), shows a 2 MiB picture (which needs its
// pixels twice while it loads: the eleven sheets off the screen give way), scrolls to the
// eleven (they load again) and back. Every frame read from the second on equals the same
// run's without a budget, and shows each sheet's colour where its character stands.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "app/PictureMemoryBudget.h"
#include "app/PlayerServices.h"
#include "engine/data/VariableStore.h"
#include "engine/event/EventCommandCodes.h"
#include "tests/engine/core/TestSupport.h"
#include "tests/support/PlayerInProcess.h"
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

extern char** environ;

namespace map_sheets {

namespace fs = std::filesystem;

constexpr std::int32_t kStage = 2000001;  // the script runs while 0
constexpr std::int32_t kFill = 2000002;   // the filling picture due next
constexpr std::int32_t kShot = 2000003;   // the frame to read next
constexpr std::int32_t kDone = 2000004;
constexpr int kFillers = 6;
constexpr int kShots = 5;
// The room the filling pictures leave at the sheets' map start: less than one sheet needs to
// load (its pixels twice), more than the map's tiles need.
constexpr std::int64_t kRoomLeft = 100 << 10;
// Above the sheets' pixels and the rest the map holds: room for the 2 MiB picture only once
// the sheets off the screen give way.
constexpr std::int64_t kRoomOverSheets = 2200 << 10;
constexpr int kSheetWidth = 192, kSheetHeight = 256;
constexpr int kPictureSide = 724;  // 2,096,704 bytes of pixels
constexpr int kPictureX = 400, kPictureY = 300;
constexpr std::uint32_t kPictureColour = 0x30C0A0;
constexpr int kScrollTiles = 30;

struct Place {
  int x, y;
};
// Five characters on the first screen, eleven beyond it; the scroll brings those on.
const std::vector<Place>& Places() {
  static const std::vector<Place> places = {{4, 6},  {6, 6},  {8, 6},  {10, 6}, {12, 6}, {32, 6},
                                            {34, 6}, {36, 6}, {38, 6}, {40, 6}, {42, 6}, {33, 11},
                                            {35, 11}, {37, 11}, {39, 11}, {41, 11}};
  return places;
}
std::uint32_t SheetColour(int k) {
  return 0x101010u + static_cast<std::uint32_t>((k * 53) % 200) * 0x10000u +
         static_cast<std::uint32_t>((k * 97) % 200) * 0x100u + static_cast<std::uint32_t>((k * 31) % 200);
}

// ---------------------------------------------------------------------------------------
// One run, in a process started by the test below: the environment names the back end, the
// budget (ZD_GRAPH_BUDGET) and the folder the run leaves its frames in.

EventCommand Set(std::int32_t variable, std::int32_t value) {
  return script::Operation(variable, value, 0, script::kSet, script::kPlus, 0, 0, 0);
}
EventCommand ShowPicture(std::int32_t id, const std::string& file, std::int32_t x, std::int32_t y) {
  return MakeCommand(cmd::kPicture, 0, {0, id, 0, 1, 1, 1, 255, x, y, 100, 0, 0, 0x646464, 0}, {file});
}

std::vector<EventCommand> Script() {
  std::vector<EventCommand> c = {script::Wait(10)};
  for (int k = 1; k <= kFillers; ++k) {
    c.push_back(Set(kFill, k));
    c.push_back(script::Wait(2));
    // Off the screen: held, not seen.
    c.push_back(ShowPicture(k, "Picture/fill" + std::to_string(k) + ".png", 640, 480));
    c.push_back(script::Wait(1));
  }
  c.push_back(MakeCommand(cmd::kTransfer, 0, {-1, 1, 13, 1, 1 << 4}));
  c.push_back(script::Wait(30));
  const auto shot = [&](int n) {
    c.push_back(Set(kShot, n));
    c.push_back(script::Wait(3));
  };
  shot(1);  // every sheet refused
  for (int k = 1; k <= kFillers; ++k) c.push_back(MakeCommand(cmd::kPicture, 0, {2, k, 0}));
  c.push_back(script::Wait(10));
  shot(2);  // drawn once there is room
  c.push_back(ShowPicture(10, "Picture/big.png", kPictureX, kPictureY));
  c.push_back(script::Wait(5));
  shot(3);  // the picture shown, the sheets off the screen given back
  c.push_back(MakeCommand(cmd::kScroll, 0, {0 | (5 << 4) | 0x100, kScrollTiles, 0}));
  c.push_back(script::Wait(5));
  shot(4);  // the eleven, loaded again
  c.push_back(MakeCommand(cmd::kScroll, 0, {1 | (5 << 4) | 0x100}));
  c.push_back(script::Wait(5));
  shot(5);  // back
  c.push_back(Set(kDone, 1));
  c.push_back(Set(kStage, 1));
  return c;
}

void WriteGame(const fs::path& game, const std::string& backEnd) {
  std::error_code error;
  fs::copy(ZD_SAMPLE_GAME_DIR, game, fs::copy_options::recursive | fs::copy_options::overwrite_existing, error);
  ASSERT_FALSE(error) << error.message();
  fs::remove_all(game / "Save");
  std::string ini = "[DEFAULT]\r\nStart=0\r\nWindowModeFlag=1\r\n";
  if (backEnd == "software") ini += "SoftModeFlag=1\r\n";
  if (backEnd == "d3d9") ini += "Old_DirectX_Use=1\r\n";
  std::ofstream(game / "Game.ini", std::ios::binary) << ini;
  const std::string basic = (game / "Data/BasicData/").string();
  gamedata::GameDatContents dat = gamedata::DefaultGameDat();
  dat.strings[0] = "Sheets";
  ASSERT_TRUE(gamedata::WriteFileBytes(basic + "Game.dat", gamedata::WriteGameDat(dat)));
  gamedata::DatabaseContents system = gamedata::SampleSystemDatabase();
  gamedata::DatabaseTypeContents& maps = system.types[0];
  maps.records.push_back(maps.records[0]);
  maps.records.back().strings[0] = "MapData/Map001.mps";
  maps.dataNames.push_back("sheets");
  ASSERT_TRUE(gamedata::WriteFileBytes(basic + "SysDataBase.dat", gamedata::WriteDatabaseDat(system)));
  ASSERT_TRUE(gamedata::WriteFileBytes(basic + "SysDataBase.project", gamedata::WriteDatabaseProject(system)));
  CommonEvent main = script::MakeCommonEvent(Script(), -1, "sheets");
  main.startByte = 0x21;
  main.conditionVariable = kStage;
  ASSERT_TRUE(WriteBytesToFile(basic + "CommonEvent.dat", WriteCommonEventFileImage({main})));
  MapBuilder first(20, 15);
  MapBuilder sheets(60, 15);
  for (std::size_t k = 0; k < Places().size(); ++k) {
    MapEvent e = MapBuilder::MakeEvent(static_cast<std::int32_t>(k + 1), Places()[k].x, Places()[k].y);
    e.pages[0].graphicFile = "CharaChip/sheet" + std::to_string(k) + ".png";
    sheets.Event(e);
  }
  const std::string mapFolder = (game / "Data/MapData/").string();
  ASSERT_TRUE(WriteBytesToFile(mapFolder + "Map000.mps", WriteMapFileImage(first.map)));
  ASSERT_TRUE(WriteBytesToFile(mapFolder + "Map001.mps", WriteMapFileImage(sheets.map)));
  fs::create_directories(game / "Data/CharaChip");
  fs::create_directories(game / "Data/Picture");
  for (std::size_t k = 0; k < Places().size(); ++k) {
    ASSERT_TRUE(WritePngFile((game / ("Data/CharaChip/sheet" + std::to_string(k) + ".png")).string(),
                             RgbaImage(kSheetWidth, kSheetHeight, 0xFF000000u | SheetColour(static_cast<int>(k)))));
  }
  ASSERT_TRUE(WritePngFile((game / "Data/Picture/big.png").string(),
                           RgbaImage(kPictureSide, kPictureSide, 0xFF000000u | kPictureColour)));
}

class SheetsPlayer : public zd_test::ScriptedPlayer {
 public:
  fs::path game, out;
  bool budgeted = false;
  int shots = 0;

  SheetsPlayer() { SetClock(&clock_); }

 protected:
  void OnFrame() override {
    const int fill = GetVariable(kFill);
    if (fill > fills_) {
      fills_ = fill;
      WriteFiller(fill);
    }
    if (GetVariable(kDone) == 1 && closeAt_ < 0) closeAt_ = frames + 2;
    if (frames == closeAt_ || frames == 4000) CloseWindow();
  }
  void OnPresent() override {
    if (GetVariable(kShot) <= shots) return;
    ++shots;
    const zd_test::WindowPixels shown = zd_test::ReadWindowPixels(LibraryWindow());
    std::ofstream file(out / ("shot" + std::to_string(shots) + ".raw"), std::ios::binary);
    const std::int32_t size[2] = {shown.width, shown.height};
    file.write(reinterpret_cast<const char*>(size), sizeof size);
    file.write(reinterpret_cast<const char*>(shown.pixels.data()),
               static_cast<std::streamsize>(shown.pixels.size() * sizeof(std::uint32_t)));
    std::ofstream(out / "held.txt", std::ios::app) << PlayerPictureBudget().Held() << "\n";
    std::ofstream(out / "api.txt") << ZeDod::GetGraphicsApi();
  }

 private:
  // A picture of nearly half the room the budget has left (its pixels are there twice while it
  // loads), the last ones leaving kRoomLeft; without a budget a speck.
  void WriteFiller(int k) {
    PictureMemoryBudget& budget = PlayerPictureBudget();
    const std::int64_t room = budget.Limit() - budget.Held();
    std::int64_t bytes = 16;
    if (budgeted && room > kRoomLeft) bytes = room > 2 * kRoomLeft ? room * 49 / 100 : room - kRoomLeft;
    const int side = std::max(1, static_cast<int>(std::sqrt(static_cast<double>(bytes) / 4)));
    WritePngFile((game / ("Data/Picture/fill" + std::to_string(k) + ".png")).string(),
                 RgbaImage(side, side, 0xFF404040u));
  }
  int fills_ = 0;
  int closeAt_ = -1;
  zd_test::SteadyMessageClock clock_{*this};
};

TEST(MapSheetsChild, Play) {
  const char* out = std::getenv("ZD_SHEETS_OUT");
  if (out == nullptr) GTEST_SKIP() << "a run started by MapSheetsRun";
  const std::string backEnd = std::getenv("ZD_SHEETS_BACK_END");
  engine::testing::ScratchGameFolder folder;
  WriteGame(folder.Path(), backEnd);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  SheetsPlayer player;
  player.game = folder.Path();
  player.out = out;
  const char* budget = std::getenv("ZD_GRAPH_BUDGET");
  player.budgeted = budget != nullptr && std::atoll(budget) > 0;
  EXPECT_EQ(zd_test::RunPlayerInProcess(player), 0);
  // No report, no log.
  if (fs::exists(folder.Path() / "Game_ErrorLog.txt")) {
    fs::copy_file(folder.Path() / "Game_ErrorLog.txt", fs::path(out) / "Game_ErrorLog.txt",
                  fs::copy_options::overwrite_existing);
  }
}

// ---------------------------------------------------------------------------------------
// The test: the runs in processes of their own, their frames compared.

struct SheetsRun {
  std::vector<zd_test::WindowPixels> shots;
  std::vector<std::int64_t> held;
  std::string log;
  int api = -1;
};

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

SheetsRun Play(const std::string& backEnd, std::int64_t budget) {
  const fs::path out = fs::temp_directory_path() /
                       ("mapsheets_" + backEnd + "_" + std::to_string(budget) + "_" + std::to_string(::getpid()));
  fs::remove_all(out);
  fs::create_directories(out);
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.rfind("ZD_GRAPH_BUDGET=", 0) != 0 && entry.rfind("GTEST_", 0) != 0) env.push_back(entry);
  }
  env.push_back("ZD_SHEETS_OUT=" + out.string());
  env.push_back("ZD_SHEETS_BACK_END=" + backEnd);
  env.push_back("ZD_GRAPH_BUDGET=" + std::to_string(budget));
  std::vector<std::string> args = {"/proc/self/exe", "--gtest_filter=MapSheetsChild.Play"};
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  for (std::string& e : env) envp.push_back(e.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  pid_t pid = -1;
  SheetsRun run;
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) {
    ADD_FAILURE() << "no run started";
    return run;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << backEnd << " budget " << budget;
  for (int n = 1; n <= kShots; ++n) {
    std::ifstream file(out / ("shot" + std::to_string(n) + ".raw"), std::ios::binary);
    std::int32_t size[2] = {0, 0};
    file.read(reinterpret_cast<char*>(size), sizeof size);
    zd_test::WindowPixels shown;
    shown.width = size[0];
    shown.height = size[1];
    shown.pixels.resize(static_cast<std::size_t>(std::max(0, size[0] * size[1])));
    file.read(reinterpret_cast<char*>(shown.pixels.data()),
              static_cast<std::streamsize>(shown.pixels.size() * sizeof(std::uint32_t)));
    run.shots.push_back(std::move(shown));
  }
  std::ifstream held(out / "held.txt");
  for (std::int64_t bytes = 0; held >> bytes;) run.held.push_back(bytes);
  run.log = ReadAll(out / "Game_ErrorLog.txt");
  std::ifstream(out / "api.txt") >> run.api;
  fs::remove_all(out);
  return run;
}

int Channel(std::uint32_t p, int shift) { return static_cast<int>(p >> shift & 0xFF); }
bool Near(std::uint32_t a, std::uint32_t b, int tolerance) {
  for (int shift : {16, 8, 0}) {
    if (std::abs(Channel(a, shift) - Channel(b, shift)) > tolerance) return false;
  }
  return true;
}

// Where the middle of sheet k's cell shows in a frame scrolled by `scroll` tiles (its feet at
// the bottom of its tile, its cell at most 64 pixels square).
std::pair<int, int> CellMiddle(int k, int scroll) {
  const Place& p = Places()[static_cast<std::size_t>(k)];
  return {(p.x - scroll) * 32 + 16, (p.y + 1) * 32 - 16};
}

void ExpectSheetsShown(const zd_test::WindowPixels& shown, int first, int last, int scroll, const char* what) {
  SCOPED_TRACE(what);
  ASSERT_EQ(shown.width, 640);
  for (int k = first; k <= last; ++k) {
    const auto [x, y] = CellMiddle(k, scroll);
    EXPECT_TRUE(Near(shown.At(x, y), SheetColour(k), 2)) << "sheet " << k << ": " << std::hex << shown.At(x, y);
  }
}

int PixelsApart(const zd_test::WindowPixels& a, const zd_test::WindowPixels& b) {
  if (a.width != b.width || a.height != b.height) return -1;
  int apart = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) apart += a.pixels[i] != b.pixels[i];
  return apart;
}

TEST(MapSheetsRun, SheetsGiveWayAndComeBackAsTheyShowWithoutABudget) {
  if (std::getenv("ZD_SHEETS_OUT") != nullptr) GTEST_SKIP();
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "the window needs a display (run under xvfb-run)";
  struct BackEnd {
    const char* name;
    int api;
  };
  for (const BackEnd backEnd : {BackEnd{"software", 0}, BackEnd{"d3d11", 2}, BackEnd{"d3d9", 1}}) {
    SCOPED_TRACE(backEnd.name);
    const SheetsRun unbudgeted = Play(backEnd.name, 0);
    ASSERT_EQ(unbudgeted.api, backEnd.api) << "the run ended on another back end";
    ASSERT_EQ(unbudgeted.shots.size(), static_cast<std::size_t>(kShots));
    ASSERT_EQ(unbudgeted.held.size(), static_cast<std::size_t>(kShots));
    ASSERT_GT(unbudgeted.held[1], 16 * kSheetWidth * kSheetHeight * 4);
    EXPECT_EQ(unbudgeted.log, "");
    // The budget: what the map holds with every sheet loaded, and a little more.
    const SheetsRun tight = Play(backEnd.name, unbudgeted.held[1] + kRoomOverSheets);
    ASSERT_EQ(tight.shots.size(), static_cast<std::size_t>(kShots));
    for (int n = 0; n < kShots; ++n) {
      zd_test::SaveShownPngAs(tight.shots[static_cast<std::size_t>(n)], std::string(backEnd.name) + "-" + std::to_string(n + 1));
    }
    // At the map's start every sheet was refused for room, each reported once.
    for (std::size_t k = 0; k < Places().size(); ++k) {
      const std::string name = "CharaChip/sheet" + std::to_string(k) + ".png";
      std::size_t reports = 0;
      for (std::size_t at = tight.log.find(name); at != std::string::npos; at = tight.log.find(name, at + 1)) ++reports;
      EXPECT_EQ(reports, 1u) << name;
    }
    EXPECT_NE(tight.log.find("Memory may be short"), std::string::npos) << tight.log.substr(0, 400);
    // Meanwhile the map shows without them: its ground where they stand.
    for (int k = 0; k <= 4; ++k) {
      const auto [x, y] = CellMiddle(k, 0);
      EXPECT_EQ(tight.shots[0].At(x, y), unbudgeted.shots[1].At(x + 32, y)) << "sheet " << k;
    }
    // From then on the frames are those of the run without a budget, sheets and picture shown.
    const char* names[kShots] = {"refused", "room freed", "picture shown", "scrolled to the eleven", "back"};
    for (int n = 1; n < kShots; ++n) {
      SCOPED_TRACE(names[n]);
      EXPECT_EQ(PixelsApart(tight.shots[static_cast<std::size_t>(n)], unbudgeted.shots[static_cast<std::size_t>(n)]), 0);
    }
    ExpectSheetsShown(unbudgeted.shots[1], 0, 4, 0, "room freed");
    ExpectSheetsShown(unbudgeted.shots[2], 0, 4, 0, "picture shown");
    ExpectSheetsShown(unbudgeted.shots[3], 5, 15, kScrollTiles, "scrolled to the eleven");
    ExpectSheetsShown(unbudgeted.shots[4], 0, 4, 0, "back");
    EXPECT_TRUE(Near(unbudgeted.shots[2].At(kPictureX + 100, kPictureY + 100), kPictureColour, 2));
    // The sheets off the screen gave way to the picture: the budget held less than it allowed.
    EXPECT_LE(tight.held[2], unbudgeted.held[1] + kRoomOverSheets);
  }
}

}  // namespace map_sheets
