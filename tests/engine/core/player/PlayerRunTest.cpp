#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include "engine/map/MapWorld.h"
#include "app/PlayerServices.h"
#include "engine/archive/ArchiveAes.h"
#include "engine/archive/ArchiveCipher.h"
#include "engine/archive/ArchiveDiscovery.h"
#include "engine/archive/ArchiveKeys.h"
#include "engine/core/GameIni.h"
#include "engine/core/StartUp.h"
#include "engine/core/fkeys/DebugLists.h"
#include "engine/core/status/StatusOverlay.h"
#include "engine/screen/ScreenGraphics.h"
#include "engine/core/replay/GameRandom.h"
#include "engine/data/BasicData.h"
#include "engine/data/DataServices.h"
#include "engine/data/Database.h"
#include "engine/data/VariableStore.h"
#include "engine/data/events/CommonEvent.h"
#include "engine/data/events/CommonEventNames.h"
#include "engine/core/input/InputState.h"
#include "engine/event/EventInterpreter.h"
#include "engine/event/EventSystemState.h"
#include "ZeDodSource/ZdInputString/ZdInputString.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdLogWin/ZdLogWin.h"
#include "platform/kernel32/Kernel32Module.h"
#include "platform/nls/Nls.h"
#include "platform/user32/User32.h"
#include "tests/engine/core/TestSupport.h"
#include "tests/ZeDodSource/ZdGraphFilter/ColorReference.h"
#include "ZeDodSource/Windows/ZdGraphicsFilterWin/GraphFilterD3D11.h"
#include "tests/support/BuiltPlayerRun.h"
#include "tests/support/ScriptedPlayer.h"
#include "tests/support/WindowPixels.h"
#include "tests/support/WindowPng.h"
#include "tests/support/PlayerInProcess.h"
#include "engine/data/GameStateInterfaces.h"
#include "tools/archive/ArchivePacker.h"
#include "tools/gamedata/GameDataWriter.h"
#include "tools/eventdata/SampleEventData.h"
#include "tools/gamedata/SampleGame.h"

namespace {

namespace fs = std::filesystem;
using engine::testing::ScratchGameFolder;

// The player's own services; the window is closed the way the user closes it, after a few
// polls of the input, and the start-up's Game.ini is kept as the library starts. An error
// report is confirmed at once, as the user would confirm it. A test may change a variable at
// one poll, as an event command would.
class ClosingPlayer : public zd_test::ScriptedPlayer {
 public:
  // `frames` counts input polls: one per frame, one per wait step of an error report.
  int eventFrames = 0;   // frames whose update part ran the main event context
  int reportsConfirmed = 0;
  int closeAfter = 30;
  int switchOnAt = -1;  // the poll that sets variable 2000000 to 1
  int newGameAt = -1;   // the poll that asks for a new game (scene index 0)
  int staleNamesAt = -1;  // the poll that leaves names the next new game must forget
  int commonEventReads = 0;
  std::string gameIniAtLibraryStart;
  // The graphics: presents and clears counted, and at poll `probeAt` what the window shows and the
  // system values of the draw mode and the drawing surface (85, 116, 117).
  int presents = 0;
  int clears = 0;
  int probeAt = -1;
  zd_test::WindowPixels probed;
  std::vector<std::int32_t> probedValues;
  int probedApi = -1;  // the graphics back end in use at the probe (0 software, 2 Direct3D 11)
  int probedIsEx = -1;  // whether the Direct3D 9 object at the probe is the Ex one

  class CountingGraphics : public PlayerGraphics {
   public:
    explicit CountingGraphics(ClosingPlayer& p) : p_(p) {}
    void PresentScreen() override {
      ++p_.presents;
      PlayerGraphics::PresentScreen();
    }
    void ClearDrawTarget() override {
      ++p_.clears;
      PlayerGraphics::ClearDrawTarget();
    }

   private:
    ClosingPlayer& p_;
  };

  class CountingGameData : public PlayerGameData {
   public:
    explicit CountingGameData(ClosingPlayer& p) : PlayerGameData(engine::TheMap().tilesets), p_(p) {}
    int ReadCommonEventFile(const std::string& name) override {
      ++p_.commonEventReads;
      return PlayerGameData::ReadCommonEventFile(name);
    }

   private:
    ClosingPlayer& p_;
  };

  class CountingEvents : public PlayerEvents {
   public:
    explicit CountingEvents(ClosingPlayer& p) : p_(p) {}
    void RunMainEventContext() override {
      ++p_.eventFrames;
      PlayerEvents::RunMainEventContext();
    }

   private:
    ClosingPlayer& p_;
  };

  class IniKeepingLibrary : public PlayerLibrary {
   public:
    explicit IniKeepingLibrary(ClosingPlayer& p) : PlayerLibrary(p.LibraryState()), p_(p) {}
    int LibraryStartUp() override {
      p_.gameIniAtLibraryStart = p_.folder->ReadFile("Game.ini");
      return PlayerLibrary::LibraryStartUp();
    }

   private:
    ClosingPlayer& p_;
  };

  ClosingPlayer() {
    SetGameData(&gameData_);
    SetEvents(&events_);
    SetLibrary(&library_);
    SetGraphics(&graphics_);
  }

  const ScratchGameFolder* folder = nullptr;

 protected:
  engine::ReportWaitKeys OnReportWait(engine::ReportWaitKeys keys) override {
    ++reportsConfirmed;
    return ScriptedPlayer::OnReportWait(keys);
  }
  void OnFrame() override {
    if (frames == newGameAt) engine::World().sceneIndex = 0;
    if (frames == staleNamesAt) {
      CommonEventNameMap()["足し算"] = 7;
      CommonEventNameMap()["古い名前"] = 2;
      InsertedCommonEventFiles()["追加.common"] = 4;
    }
    if (frames == switchOnAt) {
      SetVariable(2000000, 1);
      EventMap().SetPageRefreshFlag(true);
    }
    if (frames == probeAt) {
      probed = zd_test::ReadWindowPixels(LibraryWindow());
      for (std::int32_t kind : {85, 116, 117}) probedValues.push_back(GetEngineSystemAccess().EngineValue(kind));
      probedApi = ZeDod::GetGraphicsApi();
      probedIsEx = ZeDod::D3D9_IsEx();
    }
    if (frames == closeAfter) CloseWindow();
  }

 private:
  CountingGameData gameData_{*this};
  CountingEvents events_{*this};
  IniKeepingLibrary library_{*this};
  CountingGraphics graphics_{*this};
};

// How many tile centres of the sample's first map, above the opening message (y 304 down), show
// the colour of their chip in a 640 x 480 window read-back.
int SampleTilesShown(const zd_test::WindowPixels& pixels) {
  if (pixels.width != 640 || pixels.height != 480) return -1;
  const MapData sample = SampleMap();
  const std::vector<std::uint32_t> chipColours = SampleChipColours();
  int tilesShown = 0;
  for (int tx = 0; tx < 20; ++tx) {
    for (int ty = 0; ty * 32 + 16 < 304; ++ty) {
      const std::int32_t chip = sample.layers[0][static_cast<std::size_t>(tx)][static_cast<std::size_t>(ty)];
      tilesShown += pixels.At(tx * 32 + 16, ty * 32 + 16) == chipColours[static_cast<std::size_t>(chip)];
    }
  }
  return tilesShown;
}

// The distinct colours in the rectangle where the sample's opening plays its movie at half size
// (80 x 60): the movie's colour bars and ramps give dozens, the map under it a few.
std::size_t SampleMovieColours(const zd_test::WindowPixels& pixels) {
  std::set<std::uint32_t> colours;
  const int w = 160 * kSampleMovieZoom / 100, h = 120 * kSampleMovieZoom / 100;
  for (int y = kSampleMovieY; y < kSampleMovieY + h && y < pixels.height; ++y) {
    for (int x = kSampleMovieX; x < kSampleMovieX + w && x < pixels.width; ++x) colours.insert(pixels.At(x, y) & 0xFFFFFF);
  }
  return colours.size();
}

// The sample's second mark, its hue turned by the picture filter: the hue filter's reference
// of the mark's colour, within 2 per channel (the device's rounding).
bool HueTurnedMarkShown(const zd_test::WindowPixels& pixels) {
  const zd_filter_ref::Px mark{static_cast<int>(kSamplePictureColour & 255),
                               static_cast<int>(kSamplePictureColour >> 8 & 255),
                               static_cast<int>(kSamplePictureColour >> 16 & 255), 255};
  const zd_filter_ref::Px want = zd_filter_ref::RefHsb(mark, 0, kSampleFilterHue, 0, 0);
  const std::uint32_t shown = pixels.At(kSampleFilterPictureX + 8, kSampleFilterPictureY + 8);
  for (int ch = 0; ch < 3; ++ch)
    if (std::abs(static_cast<int>(shown >> (8 * ch) & 255) - want[ch]) > 2) return false;
  return true;
}

class PlayerRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    zd_test::InstallPlayer(player);
    player.folder = &folder;
    // The log settles in the folder current at its first use in the process: each run here
    // is a start of its own, in its own game folder.
    ZeDod::ResetLogFolder();
  }
  void TearDown() override {
    zd_test::RemovePlayer();
  }
  int Run(std::string commandLine) { return engine::testing::RunStartUpAndShutdown(std::move(commandLine)); }
  // The bundled sample game as the build wrote it, copied so that its Game.ini is our own.
  bool CopySampleGame() {
    std::error_code error;
    fs::copy(ZD_SAMPLE_GAME_DIR, folder.Path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing,
             error);
    return !error && fs::exists(folder.Path() / "Data/BasicData/CommonEvent.dat");
  }
  bool HasDisplay() const { return std::getenv("DISPLAY") != nullptr; }
  // Made first and ended last: fresh engine globals on both sides of every run.
  engine::testing::CoreStateScope state;
  ScratchGameFolder folder;
  ClosingPlayer player;
};

// The sample's masked mark beside the opening's picture: the mask holds its left half, which
// keeps the map under it; its right half shows the mark.
void ExpectMaskedMarkHalfShown(const zd_test::WindowPixels& shown) {
  if (shown.width != 640) return;
  for (int y = kSamplePictureY; y < kSamplePictureY + kSamplePictureSize; y += 5) {
    EXPECT_NE(shown.At(kSampleMaskedPictureX + 3, y), kSamplePictureColour) << y;
    EXPECT_EQ(shown.At(kSampleMaskedPictureX + kSamplePictureSize / 2 + 3, y), kSamplePictureColour) << y;
  }
}

TEST_F(PlayerRunTest, BuiltProgramRunsTheSampleGameAndEndsWellWhenTerminated) {
  // No window system is needed: the dummy video driver stands in for it. A termination
  // request once the opening event has run closes the window, and the program ends in its own
  // order.
  ASSERT_TRUE(CopySampleGame());
  // A file a game staged for its next start.
  fs::create_directories(folder.Path() / "Data/_NetDownloadData/a");
  std::ofstream(folder.Path() / "Data/_NetDownloadData/a/x.txt") << "staged";
  EXPECT_EQ(zd_test::RunBuiltPlayerUntil(ZD_PLAYER_PROGRAM, folder.Path(), folder.Path() / kSampleCheckFile,
                                         kSampleCheckText),
            0)
      << zd_test::PlayerOutput(folder.Path());
  // The opening event wrote its file into the game folder.
  EXPECT_EQ(folder.ReadFile(kSampleCheckFile), kSampleCheckText);
  // The start-up moved the staged file into the data folder.
  EXPECT_EQ(folder.ReadFile("Data/a/x.txt"), "staged");
  EXPECT_FALSE(fs::exists(folder.Path() / "Data/_NetDownloadData"));
}

TEST_F(PlayerRunTest, SampleGameRunsItsFramesAndEventsAndEndsWhenItCloses) {
  if (!HasDisplay()) GTEST_SKIP() << "the window needs a display (run under xvfb-run)";
  ASSERT_TRUE(CopySampleGame());
  player.switchOnAt = 10;
  EXPECT_EQ(Run(""), 0);
  EXPECT_GE(player.frames, player.closeAfter);
  EXPECT_LT(player.frames, player.closeAfter + 5);
  EXPECT_NE(player.gameIniAtLibraryStart.find("[DEFAULT]\r\r\nStart=1\r\n"), std::string::npos);
  EXPECT_EQ(folder.ReadFile("Game.ini").substr(0, 21), "[DEFAULT]\r\r\nStart=0\r\n");

  // The sample's System DB holds its start position (type 7, data 0), so the new game starts
  // without a single report and the events run from the first frame on.
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "Game_ErrorLog.txt"))
      << folder.ReadFile("Game_ErrorLog.txt");
  EXPECT_EQ(player.reportsConfirmed, 0);
  EXPECT_GE(player.eventFrames, player.closeAfter - 2);
  // Game.ini still leaves the software mode off, whichever path drew the frames: nothing
  // switches it on implicitly.
  EXPECT_NE(folder.ReadFile("Game.ini").find("SoftModeFlag=0"), std::string::npos);

  // The game's data: its common events, the start map loaded, the ten slots for sounds
  // played by file name behind each sound list of the System DB (two BGM records, one BGS
  // and one SE record, plus ten).
  for (int kind = 0; kind < 3; ++kind) EXPECT_EQ(player.World().registeredSlotBase[kind], kind == 0 ? 2 : 1) << kind;
  EXPECT_EQ(CommonEvents().size(), SampleCommonEvents().size());
  EXPECT_EQ(player.World().currentMap, 0);
  EXPECT_TRUE(player.World().mapLoaded);
  // The two parallel common events have their slots: the one that always runs has its
  // context; the clock started once its variable was switched on, and counted every frame
  // from then on (variable 2000002 grows by one per run).
  auto& slots = engine::TheMap().parallelSlots;
  ASSERT_EQ(slots.size(), 6u);  // with the sound check, the map check, the opening's advance and the walk
  EXPECT_EQ(slots[0].commonEventIndex, 2);
  EXPECT_EQ(slots[1].commonEventIndex, 3);
  EXPECT_EQ(slots[1].contexts.size(), 1u);
  ASSERT_EQ(slots[0].contexts.size(), 1u);
  const int counted = GetVariable(2000002);
  EXPECT_GE(counted, player.closeAfter - player.switchOnAt - 2);
  EXPECT_LE(counted, player.closeAfter - player.switchOnAt + 5);
  // The main context took the auto-start opening event.
  EXPECT_EQ(MainEventContext().commonEventIndex, 1);
  // The new game named every common event for the calls by name.
  const std::map<std::string, std::int32_t> names = {{"足し算", 0}, {"オープニング", 1}, {"時計", 2}, {"常時", 3},
                                                      {"効果音の長さ", 4}, {"マップ確認", 5}, {"セーブ確認", 6},
                                                      {"オープニング送り", 7}, {"右へ歩く", 8}, {"システム確認", 9}};
  EXPECT_EQ(CommonEventNameMap(), names);
}

TEST_F(PlayerRunTest, SoftwareModeFramesArePresentedThroughTheGraphicsModule) {
  if (!HasDisplay()) GTEST_SKIP() << "the window needs a display (run under xvfb-run)";
  ASSERT_TRUE(CopySampleGame());
  folder.WriteFile("Game.ini", "[DEFAULT]\r\r\nStart=0\r\nSoftModeFlag=1\r\nWindowModeFlag=1\r\n");
  player.probeAt = 20;
  EXPECT_EQ(Run(""), 0);
  // Every drawn frame (each begins with a clear) is presented at the start of the next.
  EXPECT_GE(player.clears, 3);
  EXPECT_GE(player.presents, player.clears - 1);
  EXPECT_LE(player.presents, player.clears);
  // The sample's first map shows: the centre of each of its 20 x 15 tiles has the colour of
  // its chip, above the opening message (y 304 down); the walking villager covers at most two
  // tiles.
  EXPECT_GE(SampleTilesShown(player.probed), 20 * 9 - 2);
  EXPECT_EQ(player.probed.At(kSamplePictureX + 8, kSamplePictureY + 8), kSamplePictureColour);
  EXPECT_TRUE(HueTurnedMarkShown(player.probed));
  ExpectMaskedMarkHalfShown(player.probed);
  EXPECT_GE(SampleMovieColours(player.probed), 16u);  // the opening's movie plays in its corner
  EXPECT_EQ(player.probedApi, 0);
  EXPECT_EQ(player.probedValues, (std::vector<std::int32_t>{1, 640, 480}));
  // Game.ini keeps the software mode as the game set it.
  EXPECT_NE(folder.ReadFile("Game.ini").find("SoftModeFlag=1"), std::string::npos);
}

TEST_F(PlayerRunTest, DefaultModeDrawsTheFirstMapThroughDirect3D11) {
  if (!HasDisplay()) GTEST_SKIP() << "the window needs a display (run under xvfb-run)";
  ASSERT_TRUE(CopySampleGame());
  // Game.ini asks for the default: the device back end, Direct3D 11, draws the frames.
  player.probeAt = 20;
  const int devicePasses = ZeDod::GraphFilterD3D11DrawCount();
  EXPECT_EQ(Run(""), 0);
  EXPECT_EQ(player.probedApi, 2);
  EXPECT_GE(player.clears, 3);
  EXPECT_GE(player.presents, player.clears - 1);
  // The window shows the device's frame: the opening message's white glyphs on its line.
  ASSERT_EQ(player.probed.width, 640);
  ASSERT_EQ(player.probed.height, 480);
  int glyphPixels = 0;
  for (int y = 300; y < 332; ++y) {
    for (int x = 16; x < 210; ++x) glyphPixels += player.probed.At(x, y) == 0xFFFFFFu;
  }
  EXPECT_GE(glyphPixels, 200);
  // The first map's tiles show as on the software path.
  EXPECT_GE(SampleTilesShown(player.probed), 20 * 9 - 2);
  // The opening's picture, shown through the picture command, in the bottom-right corner, and
  // its copy above it, hue-turned by the filter on the device.
  EXPECT_EQ(player.probed.At(kSamplePictureX + 8, kSamplePictureY + 8), kSamplePictureColour);
  EXPECT_TRUE(HueTurnedMarkShown(player.probed));
  EXPECT_GT(ZeDod::GraphFilterD3D11DrawCount(), devicePasses);
  ExpectMaskedMarkHalfShown(player.probed);
  EXPECT_GE(SampleMovieColours(player.probed), 16u);  // the opening's movie plays in its corner
  zd_test::SaveShownPng(player.probed);
}

// Old_DirectX_Use=1 asks for plain Direct3D 9: Direct3D 11 is not tried, and the game runs on
// the Direct3D 9 back end with a plain object, whose start logs what the device offers.
TEST_F(PlayerRunTest, OldDirectXSettingStartsTheGameOnAPlainDirect3D9Device) {
  if (!HasDisplay()) GTEST_SKIP() << "the window needs a display (run under xvfb-run)";
  ASSERT_TRUE(CopySampleGame());
  folder.WriteFile("Game.ini", "[DEFAULT]\r\nStart=0\r\nWindowModeFlag=1\r\nOld_DirectX_Use=1\r\n");
  player.probeAt = 20;
  EXPECT_EQ(Run("Test_Of_Main"), 0);
  const std::string log = folder.ReadFile("Log.txt");
  for (const char* line : {"IDirect3D9 オブジェクトを取得します.... ", "IDirect3DDevice9 オブジェクトを取得します.... ",
                           "DirectDraw オブジェクトの取得を行います", "Driver:OpenGL 3.3 core",
                           "16bit カラーフォーマットは D3DFMT_R5G6B5 です", "Ｚバッファを作成します.... 成功",
                           "初期化に成功しました"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
  for (const char* absent : {"IDirect3D9Ex", "d3d11.dll", "d3d9.dll の読み込みに失敗しました"})
    EXPECT_EQ(log.find(absent), std::string::npos) << absent;
  EXPECT_EQ(player.probedApi, 1);
  EXPECT_EQ(player.probedIsEx, 0);
  EXPECT_EQ(player.probed.width, 640);
  // The Direct3D 9 device draws and presents the frames: the first map's tiles show as on
  // Direct3D 11.
  EXPECT_GE(player.clears, 3);
  EXPECT_GE(player.presents, player.clears - 1);
  EXPECT_GE(SampleTilesShown(player.probed), 20 * 9 - 2);
  EXPECT_NE(folder.ReadFile("Game.ini").find("Old_DirectX_Use=1"), std::string::npos);
  zd_test::SaveShownPng(player.probed);
}

// Without d3d9.dll the same setting falls back on the software path, which paints the frames.
TEST_F(PlayerRunTest, OldDirectXSettingWithoutD3D9FallsBackOnTheSoftwarePath) {
  if (!HasDisplay()) GTEST_SKIP() << "the window needs a display (run under xvfb-run)";
  ASSERT_TRUE(CopySampleGame());
  folder.WriteFile("Game.ini", "[DEFAULT]\r\nStart=0\r\nWindowModeFlag=1\r\nOld_DirectX_Use=1\r\n");
  ZdSetModuleMissingForTest("d3d9.dll");
  player.probeAt = 20;
  EXPECT_EQ(Run("Test_Of_Main"), 0);
  ZdSetModuleMissingForTest(nullptr);
  EXPECT_NE(folder.ReadFile("Log.txt").find("d3d9.dll の読み込みに失敗しました"), std::string::npos);
  EXPECT_EQ(player.probedApi, 0);
  EXPECT_GE(SampleTilesShown(player.probed), 20 * 9 - 2);
  EXPECT_EQ(player.probed.At(kSamplePictureX + 8, kSamplePictureY + 8), kSamplePictureColour);
  zd_test::SaveShownPng(player.probed);
}

// Every file below a folder as archive entries, in name order.
std::vector<ZeDod::ArchivePacker::PackEntry> FolderEntries(const fs::path& folder) {
  std::vector<ZeDod::ArchivePacker::PackEntry> entries;
  for (const fs::directory_entry& item : fs::recursive_directory_iterator(folder)) {
    ZeDod::ArchivePacker::PackEntry entry;
    entry.path = fs::relative(item.path(), folder).generic_string();
    entry.folder = item.is_directory();
    if (!entry.folder) {
      std::ifstream in(item.path(), std::ios::binary);
      entry.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    entries.push_back(std::move(entry));
  }
  std::sort(entries.begin(), entries.end(), [](const auto& x, const auto& y) { return x.path < y.path; });
  return entries;
}

// Data/ packed into Data.moss as an archive of that probe version (10 plain, 13 the newest
// format with its block cipher and header layers) under the player's key for that version.
std::vector<std::uint8_t> PackDataFolder(const std::string& gameFolder, int version) {
  engine::ArchiveKeyBlock block;
  const std::string key = engine::BuildArchiveKeyString(version, gameFolder, block);
  ZeDod::ArchivePacker::PackOptions options;
  if (version != 13) {
    options.keyString = key;
    return ZeDod::ArchivePacker::PackArchive(FolderEntries(gameFolder + "Data"), options);
  }
  const int mode = engine::ArchiveVersionCode(version);
  const std::uint8_t reserved[15] = {9, 18, 27, 36, 45, 54, 63, 72, 81, 90, 99, 108, 117, 126, 135};
  const std::uint8_t* tables = nullptr;
  engine::PrepareArchiveCipher(11, mode, reserved, 0, nullptr, 0, 0, nullptr, &tables);
  const std::vector<std::uint8_t> t(tables, tables + engine::kArchiveCipherTablesSize);
  options.formatNumber = static_cast<std::uint16_t>(mode);
  std::memcpy(options.reserved, reserved, sizeof reserved);
  options.cipher = [&t](std::uint8_t* data, std::size_t n, std::uint64_t position) {
    engine::ArchiveBlockCipher(data, t.data(), position, position + n, 1);
  };
  std::vector<std::uint8_t> image = ZeDod::ArchivePacker::PackArchive(FolderEntries(gameFolder + "Data"), options);
  // The layers the player's preload takes off, put on the other way round.
  engine::DecryptArchiveImageAes(image.data(), mode, image.size(), reserved);
  engine::PrepareArchiveCipher(0, mode, reserved, 0, image.data(), 64, image.size() - 64, key.c_str(), nullptr);
  engine::DecryptArchiveHeader(image.data(), mode, reserved);
  return image;
}

class PlayerArchiveRunTest : public PlayerRunTest, public ::testing::WithParamInterface<int> {
 protected:
  // The copied sample's Data/ replaced by Data.moss of the version under test, and the data
  // state of earlier runs dropped.
  void PackSampleIntoOneArchive() {
    const std::string gameFolder = folder.Path().string() + "/";
    const std::vector<std::uint8_t> image = PackDataFolder(gameFolder, GetParam());
    std::ofstream(gameFolder + "Data.moss", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
    fs::remove_all(folder.Path() / "Data");
    GetBasicData().stringSettings[0].clear();
    CommonEvents().Clear();
    engine::SetArchiveFormatMode(-1);
  }
};

// The built program in test play, headless, from the loose folder and from one packed
// archive: the sound layer starts on SDL's silent device and the sample's sound check
// measures its 0.2 s tone.
TEST_F(PlayerRunTest, BuiltProgramMeasuresTheSampleSoundLooseAndPacked) {
  ASSERT_TRUE(CopySampleGame());
  const std::string gameFolder = folder.Path().string() + "/";
  for (bool packed : {false, true}) {
    SCOPED_TRACE(packed);
    if (packed) {
      const std::vector<std::uint8_t> image = PackDataFolder(gameFolder, 13);
      std::ofstream(gameFolder + "Data.moss", std::ios::binary)
          .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
      fs::remove_all(folder.Path() / "Data");
    }
    fs::remove(folder.Path() / kSoundCheckFile);
    fs::remove(folder.Path() / "Log.txt");
    // Ended once the game has measured the sound.
    EXPECT_EQ(zd_test::RunBuiltPlayerUntil(ZD_PLAYER_PROGRAM, folder.Path(), folder.Path() / kSoundCheckFile, "200",
                                           180, "Test_Of_Main"),
              0)
        << zd_test::PlayerOutput(folder.Path());
    const std::string log = folder.ReadFile("Log.txt");
    EXPECT_NE(log.find("動作モード         : 共有モード"), std::string::npos) << log.substr(0, 600);
    EXPECT_NE(log.find("データ形式         : 浮動小数点型"), std::string::npos);
    EXPECT_EQ(folder.ReadFile(kSoundCheckFile), "200");
  }
}

TEST_P(PlayerArchiveRunTest, SampleGamePackedIntoOneArchiveStartsFromIt) {
  if (!HasDisplay()) GTEST_SKIP() << "the window needs a display (run under xvfb-run)";
  ASSERT_TRUE(CopySampleGame());
  // The loose folder goes away, so everything the game reads comes out of the archive.
  PackSampleIntoOneArchive();
  ASSERT_EQ(engine::ProbeArchiveVersion(folder.Path().string() + "/Data.moss"), GetParam());
  EXPECT_EQ(Run(""), 0);
  EXPECT_GE(player.eventFrames, player.closeAfter - player.reportsConfirmed - 2);
  EXPECT_EQ(GetBasicData().Title(), "サンプルゲーム");
  EXPECT_EQ(CommonEvents().size(), SampleCommonEvents().size());
  EXPECT_TRUE(player.World().mapLoaded);
  EXPECT_EQ(engine::StartUpState().ArchiveMode, GetParam() == 13 ? 2 : 0);
  EXPECT_EQ(engine::ArchiveFormatMode(), GetParam() == 13 ? 331 : 0);
  EXPECT_EQ(folder.ReadFile("Game.ini").substr(0, 21), "[DEFAULT]\r\r\nStart=0\r\n");
}

// The first map's tile sheet is MapChip/基本.png: a Japanese name, read out of the archive
// (held in memory for the newest version, from its file for the plain one) and seen drawn.
TEST_P(PlayerArchiveRunTest, SampleGamePackedIntoOneArchiveShowsItsJapaneseNamedTileSheet) {
  if (!HasDisplay()) GTEST_SKIP() << "the window needs a display (run under xvfb-run)";
  ASSERT_TRUE(CopySampleGame());
  PackSampleIntoOneArchive();
  player.probeAt = 20;
  EXPECT_EQ(Run(""), 0);
  EXPECT_GE(SampleTilesShown(player.probed), 20 * 9 - 2);
  EXPECT_EQ(player.probed.At(kSamplePictureX + 8, kSamplePictureY + 8), kSamplePictureColour);
  EXPECT_GE(SampleMovieColours(player.probed), 16u);  // the opening's movie plays in its corner
  zd_test::SaveShownPng(player.probed);
}

INSTANTIATE_TEST_SUITE_P(PlainAndNewest, PlayerArchiveRunTest, ::testing::Values(10, 13));

TEST_F(PlayerRunTest, NewGameReadsTheDataAgainAndStartsFromFreshVariables) {
  if (!HasDisplay()) GTEST_SKIP() << "the window needs a display (run under xvfb-run)";
  ASSERT_TRUE(CopySampleGame());
  // The clock is switched on first, then a new game starts: its variables, its parallel
  // common events and its map start again, and the clock stays off.
  player.switchOnAt = 5;
  player.staleNamesAt = 10;
  player.newGameAt = 15;
  EXPECT_EQ(Run(""), 0);
  // The names and inserted files of the old game are forgotten; the file's names are back.
  const std::map<std::string, std::int32_t> names = {{"足し算", 0}, {"オープニング", 1}, {"時計", 2}, {"常時", 3},
                                                      {"効果音の長さ", 4}, {"マップ確認", 5}, {"セーブ確認", 6},
                                                      {"オープニング送り", 7}, {"右へ歩く", 8}, {"システム確認", 9}};
  EXPECT_EQ(CommonEventNameMap(), names);
  EXPECT_TRUE(InsertedCommonEventFiles().empty());
  // Read at the start and at the new game; the first frame's rebuild after it (the new game
  // replaced the state) reads it no more.
  EXPECT_EQ(player.commonEventReads, 2);
  EXPECT_EQ(GetVariable(2000000), 0);
  EXPECT_EQ(GetVariable(2000002), 0);
  auto& slots = engine::TheMap().parallelSlots;
  ASSERT_EQ(slots.size(), 6u);  // with the sound check, the map check, the opening's advance and the walk
  EXPECT_TRUE(slots[0].contexts.empty());
  EXPECT_EQ(slots[1].contexts.size(), 1u);
  EXPECT_TRUE(player.World().mapLoaded);
}

TEST_F(PlayerRunTest, TestPlayRunsTheSampleGameWithItsLog) {
  if (!HasDisplay()) GTEST_SKIP() << "the window needs a display (run under xvfb-run)";
  ASSERT_TRUE(CopySampleGame());
  EXPECT_EQ(Run("Test_Of_Main"), 0);
  EXPECT_EQ(engine::StartUpState().TestPlayFlag, 1);
  EXPECT_GE(player.eventFrames, player.closeAfter - player.reportsConfirmed - 2);
  EXPECT_EQ(CommonEvents().size(), SampleCommonEvents().size());
  // The library log is on in test play and holds the start-up's own lines.
  const std::string log = folder.ReadFile("Log.txt");
  EXPECT_NE(log.find("Start1"), std::string::npos) << log.substr(0, 400);
  EXPECT_NE(log.find("Start2"), std::string::npos);
  // The BEEP tone's buffers are made at the sound start and released at its end without a
  // failure line; the ASIO, waveOut and DirectMusic outputs are never tried.
  EXPECT_EQ(log.find("BEEP"), std::string::npos);
  EXPECT_NE(log.find("サウンド関連の終了処理... 完了"), std::string::npos);
  for (const char* path : {"ASIO", "waveOut", "DirectMusic", "DirectSound8"})
    EXPECT_EQ(log.find(path), std::string::npos) << path;
  // Keyboard and mouse go through DirectInput.
  for (const char* line : {"DirectInput8 の取得を試みます...成功", "マウスデバイスの初期化... 初期化成功",
                           "キーボードデバイスの初期化... 初期化成功", "DirectInput 関連の初期化は正常に終了しました"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST_F(PlayerRunTest, ExtraBasicDataFolderHoldsTheWholeBasicData) {
  if (!HasDisplay()) GTEST_SKIP() << "the window needs a display (run under xvfb-run)";
  ASSERT_TRUE(CopySampleGame());
  // Game.dat, the databases, the common events and the tilesets all live in the folder that
  // the command line names; there is no BasicData/ at all.
  fs::rename(folder.Path() / "Data/BasicData", folder.Path() / "Data/MyBasic");
  EXPECT_EQ(Run("-basic MyBasic"), 0);
  EXPECT_EQ(engine::StartUpState().BasicDataFolder, "MyBasic/");
  EXPECT_EQ(GetBasicData().Title(), "サンプルゲーム");
  EXPECT_EQ(GetSystemDatabase().ReadDatabaseString(0, 0, 0), "MapData/Map000.mps");
  EXPECT_EQ(CommonEvents().size(), SampleCommonEvents().size());
  EXPECT_TRUE(player.World().mapLoaded);
  EXPECT_GE(player.eventFrames, player.closeAfter - player.reportsConfirmed - 2);
}

TEST_F(PlayerRunTest, MissingCommonEventFileEndsTheGameAfterItsMessage) {
  if (!HasDisplay()) GTEST_SKIP() << "the window needs a display (run under xvfb-run)";
  ASSERT_TRUE(gamedata::WriteSampleGame(folder.Path().string()));
  ZdNlsSetLocaleName("ja_JP.UTF-8");  // a Japanese system: the messages in Japanese
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Run(""), 1);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ZdNlsSetLocaleName("");
  EXPECT_NE(err.find("コモンイベントデータの読み込みに失敗しました"), std::string::npos) << err;
  EXPECT_EQ(player.frames, 0);
  EXPECT_EQ(folder.ReadFile("Game.ini").substr(0, 21), "[DEFAULT]\r\r\nStart=0\r\n");
}

TEST_F(PlayerRunTest, MissingDataFolderIsReportedOnStandardError) {
  ZdNlsSetLocaleName("en_US.UTF-8");  // an English system: the UI text table's English message
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Run(""), 1);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ZdNlsSetLocaleName("");
  EXPECT_NE(err.find("The following game data folder was not found. Startup aborted."), std::string::npos) << err;
  EXPECT_EQ(player.frames, 0);
  EXPECT_NE(folder.ReadFile("Game.ini").find("Start=0\r\n"), std::string::npos);
}

// Every host's UI-text lookup reaches the one table through the player's window, in the UI
// language of the moment.
TEST(PlayerUiTextTest, EveryHostReachesTheOneTable) {
  PlayerServices player;
  engine::SetEngineServices(&player);
  UiLanguage = 1;
  EXPECT_EQ(player.Window().LookupUiText("エラー"), "Error");
  EXPECT_EQ(player.Window().LookupUiTextW("エラー"), u"Error");
  EXPECT_EQ(player.Window().LookupUiText("□"), "<ERROR STRING>");
  EXPECT_EQ(UiText("ファイル読み込みエラー"), "File Read Error");
  EXPECT_EQ(UiTextW("【エラー】ファイルのパスが長すぎます！"), "[Error] The file path is too long!");
  EXPECT_EQ(engine::MapUiText("なし"), "None");
  engine::StatusOverlayHost status;
  EXPECT_EQ(status.LookupUiText("★"), "*");
  engine::DebugListHost lists;
  EXPECT_EQ(lists.LookupUiText("左上"), "Top left");
  engine::ScreenGraphics graphics;
  EXPECT_EQ(graphics.LookupUiText("%s が見つかりません"), "%s was not found");
  LibraryTalkHost talk;
  EXPECT_EQ(talk.LookupUiText("Meiryo"), "MS Gothic");
  UiLanguage = 0;
  EXPECT_EQ(talk.LookupUiText("Meiryo"), "Meiryo");
  EXPECT_EQ(player.Window().LookupUiText("エラー"), "エラー");
  UiLanguage = 1;
  engine::SetEngineServices(nullptr);
}

// The game-data layer reaches the engine's own services: the game's random generator, the
// size of the loaded common-event list, the interpreter's text codes and the UI language.
TEST(PlayerDataServicesTest, DataLayerUsesTheEngineServices) {
  PlayerServices player;
  DataServices& data = GetDataServices();
  data.gameRandom(2, 12345);
  EXPECT_EQ(engine::GameRandom(1), 12345u);
  const std::int32_t drawn = data.gameRandom(0, 0);
  EXPECT_EQ(drawn, static_cast<std::int32_t>(engine::GameRandom(1)));  // the draw is the new seed
  CommonEvents().Resize(3);
  EXPECT_EQ(data.commonEventCount(), 3);
  CommonEvents().Clear();
  EXPECT_EQ(data.commonEventCount(), 0);
  EXPECT_EQ(data.unescapeBackslashes(std::string("a\x01\x02\x01" "b")), "a\\b");
  // Game.dat's language bytes go through the language table: English data forces English.
  player.Window().SetUiLanguage(0);
  ApplyGameDataLanguage(5, 0);
  EXPECT_EQ(UiLanguage, 1);
  EXPECT_STREQ(GameLanguageLocaleName(), "ENU_USA.1252");
  ApplyGameDataLanguage(1, 0);
}

// The text input of the string command: the frame's Escape key and the library's key-input
// string handles.
TEST(PlayerEventServicesTest, TextInputReachesTheKeyInputHandles) {
  PlayerServices player;
  EventTextInputAccess& input = GetEventTextInput();
  engine::GetInputState().escapePressed = 1;
  EXPECT_TRUE(input.escapePressed());
  engine::GetInputState().escapePressed = 0;
  EXPECT_FALSE(input.escapePressed());
  const int handle = ZeDod::CreateKeyInputHandle(20, 1);
  ASSERT_NE(handle, -1);
  ZeDod::SetKeyInputHandleText("名前は", handle);
  EXPECT_EQ(input.handleState(handle), 0);
  EXPECT_EQ(input.handleText(handle), "名前は");
  input.freeHandle(handle);
  EXPECT_EQ(input.handleState(handle), -1);
}

// The UI language: the system's at start, Game.dat's once it is read, and English again at
// every new game on a system that is not Japanese.
TEST(PlayerUiLanguageTest, SystemThenGameDataThenNewGame) {
  struct Case {
    const char* locale;
    std::int8_t gameLanguage, uiByte;
    int atStart, afterGameData, afterNewGame;
  };
  const Case cases[] = {
      {"ja_JP.UTF-8", 1, 0, 0, 0, 0},
      {"en_US.UTF-8", 1, 0, 1, 0, 1},
      {"ja_JP.UTF-8", 1, 1, 0, 1, 1},
      {"ja_JP.UTF-8", 5, 0, 0, 1, 1},  // English data forces an English UI
  };
  ScratchGameFolder folder;
  engine::testing::ServicesScope scope(engine::Services());
  PlayerServices player;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.locale << " row " << int(c.gameLanguage) << " ui " << int(c.uiByte));
    gamedata::GameDatContents contents = gamedata::DefaultGameDat();
    contents.bytes[17] = c.gameLanguage;
    contents.bytes[20] = c.uiByte;
    const gamedata::Bytes bytes = gamedata::WriteGameDat(contents);
    folder.WriteFile("Data/BasicData/Game.dat", std::string(bytes.begin(), bytes.end()));
    ZdNlsSetLocaleName(c.locale);
    EXPECT_EQ(player.Window().ChooseUiLanguageFromSystem(), c.atStart);
    ASSERT_EQ(player.GameData().ReadGameDatFile("Data/BasicData/Game.dat", false), 1);
    EXPECT_EQ(UiLanguage, c.afterGameData);
    EXPECT_EQ(engine::StartUpState().UiLanguage, c.afterGameData);
    player.Window().ApplyNewGameUiLanguage(player.Window().GetSystemLanguageName());
    EXPECT_EQ(UiLanguage, c.afterNewGame);
    EXPECT_EQ(engine::StartUpState().UiLanguage, c.afterNewGame);
  }
  ZdNlsSetLocaleName("");
  ApplyGameDataLanguage(1, 0);
}

}  // namespace
