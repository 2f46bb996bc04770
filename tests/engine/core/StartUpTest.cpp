/*
 * Drives the engine's start and end against fake services and checks the state, message boxes and
 * call order they leave. StartServices replaces some of the recording fakes with its own, which
 * refer back to it, so the answers a test sets and the events the fakes see share one object.
 * RunPlayer calls StartUp and then Shutdown, and the exit exception carries the exit code back.
 * Reading the tileset opens the game loops; from then on UpdateMapManager counts frames, and the
 * message pump closes the window once enough have run. Tests that start several times must reset
 * these counters themselves.
 */
#include "engine/core/StartUp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <iterator>
#include <map>
#include <utility>

#include "engine/core/GameIni.h"
#include "engine/core/StartUpMessages.h"
#include "platform/process/Process.h"
#include "tests/engine/core/TestSupport.h"

namespace engine {
namespace {

using testing::ProgramExited;
using testing::RecordingServices;
using testing::ScratchGameFolder;
using testing::ServicesScope;

// Quotes group text without ending a token, so a"b c"d becomes the single token ab cd. Option
// names match in any of the spellings shown, folder values gain a trailing slash, and a final -f
// with no value leaves Data/ in place.
TEST(CommandLineTest, TokensSetTheOptionsAndFolders) {
  const struct {
    const char* line;
    std::vector<std::string> tokens;
    int testPlay, debugWindow;
    const char* dataFolder;
    const char* basic1;
    const char* basic2;
  } cases[] = {
      {"-f MyData", {"-f", "MyData"}, 0, 0, "MyData/", "", ""},
      {"Test_Of_Main -f", {"Test_Of_Main", "-f"}, 1, 0, "Data/", "", ""},
      {"\"-basic\" \"My Basic\"", {"-basic", "My Basic"}, 0, 0, "Data/", "My Basic/", ""},
      {"  Use_Debug_Window   -basic2 B2 test_of_main", {"Use_Debug_Window", "-basic2", "B2", "test_of_main"},
       0, 1, "Data/", "", "B2/"},
      {"a\"b c\"d", {"ab cd"}, 0, 0, "Data/", "", ""},
      {"", {}, 0, 0, "Data/", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // The rows without options expect zeros and Data/, which holds only if nothing from the row
    // before survives.
    ResetEngineGlobals();
    const auto tokens = SplitCommandLine(c.line);
    EXPECT_EQ(tokens, c.tokens);
    ApplyCommandLineTokens(tokens);
    EXPECT_EQ(StartUpState().TestPlayFlag, c.testPlay);
    EXPECT_EQ(StartUpState().DebugWindowOption, c.debugWindow);
    EXPECT_EQ(StartUpState().DataFolder, c.dataFolder);
    EXPECT_EQ(StartUpState().ExtraBasicFolder1, c.basic1);
    EXPECT_EQ(StartUpState().ExtraBasicFolder2, c.basic2);
  }
  // No ServicesScope is used here, so the last row's state is cleared by hand for whatever test
  // runs next.
  ResetEngineGlobals();
}

// Small games are doubled: 320x240 gives a 640x480 screen at scale 2. With snap set, near sizes
// move to a standard one, so 800x450 becomes 848x480 and 852x480 becomes 854x480. A size of 0x0
// falls back to 640x480 at scale 1, and a depth of 24 ends as 32 bits.
TEST(ScreenSizeTest, GameSizeScaleAndStandardSizes) {
  RecordingServices services;
  ServicesScope scope(services);
  const struct {
    int width, height, snap, depth, tileByte;
    int screenWidth, screenHeight, scale, bits, tile;
  } cases[] = {
      {320, 240, 0, 32, 32, 640, 480, 2, 32, 32},    {640, 480, 0, 16, 16, 640, 480, 1, 16, 16},
      {800, 450, 1, 24, 48, 848, 480, 1, 32, 48},    {852, 480, 1, 32, 40, 854, 480, 1, 32, 40},
      {1920, 1080, 1, 32, 24, 1280, 960, 1, 32, 32}, {416, 312, 1, 32, 32, 640, 480, 2, 32, 32},
      {0, 0, 0, 32, 32, 640, 480, 1, 32, 32},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    // Each row starts from the same tile size. Tile bytes 16, 40 and 48 are taken over, while the
    // row with 24 must end at 32.
    StartUpState().TileSize = 32;
    // The size is read from shorts 8 and 9 and the snap switch from byte 21. The casts lose
    // nothing, as the largest values in the table are 1920 and 48.
    World().basic.shorts[8] = static_cast<std::int16_t>(c.width);
    World().basic.shorts[9] = static_cast<std::int16_t>(c.height);
    World().basic.bytes[21] = static_cast<std::int8_t>(c.snap);
    World().basic.bytes[0] = static_cast<std::int8_t>(c.tileByte);
    ComputeScreenSize(c.depth);
    EXPECT_EQ(StartUpState().ScreenWidth, c.screenWidth);
    EXPECT_EQ(StartUpState().ScreenHeight, c.screenHeight);
    EXPECT_EQ(StartUpState().ScreenScale, c.scale);
    EXPECT_EQ(StartUpState().ColourBits, c.bits);
    EXPECT_EQ(StartUpState().TileSize, c.tile);
  }
}

// A game folder and the services of a whole start: Game.dat values, archive probe answers,
// and a library whose window closes as soon as the game loops are entered.
class StartServices : public RecordingServices {
 public:
  // Copied over World().basic at every ReadGameDatFile, so a test that runs a whole start must set
  // its values here and not in World().
  BasicDataValues basic;
  std::map<std::string, int> probes;  // file name (no folder) -> version
  // The answer to any listing of .moss files, whichever folder is asked for.
  std::vector<std::string> archivesInData;
  int desktopDepth = 32;
  // The result of LibraryStartUp; -1 plays a failed start.
  int libraryStart = 0;
  // Set by ReadTilesetFile and never cleared by the fakes. A test that starts again must clear it,
  // or the pump may report a closed window while the engine is still starting.
  bool loopsEntered = false;
  // Compared with the running total in frames; with 0 the first pump after the tileset read closes
  // the window.
  int framesBeforeClose = 0;
  // Game.ini as it stands on disk inside LibraryStartUp, kept because Shutdown writes the file
  // again later.
  std::string gameIniDuringLibraryStart;
  std::vector<std::u16string> fontsAdded, fontsRemoved;
  int passes = 0;
  // Frames are counted from 1, so -1 never matches and no new game is asked for.
  int newGameAtFrame = -1;
  // Counts UpdateMapManager calls over all passes and all runs until a test sets it back.
  int frames = 0;
  std::string systemLanguage = "English";
  std::vector<int> uiLanguages;  // every SetUiLanguage, in order
  // The game-data call after which a data file counts as unreadable ("" for none).
  std::string failingRead;
  // The System DB's start position (type 7, record 0: map, x and y in tiles), and where the
  // first transfer puts the player and centres the view (half tiles).
  std::int32_t start[3] = {0, 5, 5};
  // Filled in call order, so element 0 is the first transfer of the start.
  std::vector<std::pair<std::int64_t, std::int64_t>> placed, centred;

  class StartWindow : public RecordingServices::Window {
   public:
    explicit StartWindow(StartServices& s) : Window(s), s_(s) {}
    std::string GetSystemLanguageName() override { return s_.systemLanguage; }
    void SetUiLanguage(int language) override {
      Note("SetUiLanguage");
      s_.uiLanguages.push_back(language);
    }
    int GetDesktopColorDepth() override { return s_.desktopDepth; }

   private:
    StartServices& s_;
  };

  class StartGameData : public GameDataServices {
   public:
    explicit StartGameData(StartServices& s) : s_(s) {}
    // Stands in for parsing the file: the prepared values go straight into the world and the read
    // reports 1.
    int ReadGameDatFile(const std::string& path, bool show) override {
      Note("ReadGameDatFile");
      engine::World().basic = s_.basic;
      return 1;
    }
    // Each pass reads the tileset once, so this call both counts passes and marks the point from
    // which the pump may close the window.
    void ReadTilesetFile(const std::string&) override {
      Note("ReadTilesetFile");
      s_.loopsEntered = true;
      ++s_.passes;
    }
    // Failure is derived from the recorded calls: it begins once the named call has been noted and
    // lasts until the list is cleared.
    bool DataReadFailed() override { return !s_.failingRead.empty() && s_.Count(s_.failingRead) > 0; }
    // Only fields 0 to 2 of type 7, record 0 have values; every other number reads as 0.
    int ReadDatabaseNumber(int type, int data, int field) override {
      return type == 7 && data == 0 && field >= 0 && field < 3 ? s_.start[field] : 0;
    }

   private:
    StartServices& s_;
  };

  class StartArchives : public ArchiveServices {
   public:
    explicit StartArchives(StartServices& s) : s_(s) {}
    int ProbeArchiveVersion(const std::string& path) override {
      // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so a bare file name is
      // kept whole.
      const std::string name = path.substr(path.find_last_of('/') + 1);
      auto it = s_.probes.find(name);
      return it != s_.probes.end() ? it->second : ArchiveServices::ProbeArchiveVersion(path);
    }
    std::vector<std::string> ListFilesWithExtension(const std::string& folder, const std::string& ext) override {
      if (ext == ".moss") return s_.archivesInData;
      return ArchiveServices::ListFilesWithExtension(folder, ext);
    }

   private:
    StartServices& s_;
  };

  class StartLibrary : public LibraryServices {
   public:
    explicit StartLibrary(StartServices& s) : s_(s) {}
    int LibraryStartUp() override {
      Note("LibraryStartUp");
      // The relative name works because ScratchGameFolder makes the game folder the working
      // directory. A file that is not there yet leaves the string empty.
      std::ifstream in("Game.ini", std::ios::binary);
      s_.gameIniDuringLibraryStart.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      return s_.libraryStart;
    }
    // The work beside the start's waits is seen only as these two calls' places.
    void BeginStartWaits() override { Note("BeginStartWaits"); }
    void EndStartWaits() override { Note("EndStartWaits"); }
    // Replaces the recording pump: it adds a fixed 100 microseconds, leaves no entry in calls, and
    // answers -1 only when the loops are entered and the frame total has reached the limit.
    int LibraryProcessMessages() override {
      s_.nowUs += 100;
      if (!s_.loopsEntered) return 0;
      return s_.frames >= s_.framesBeforeClose ? -1 : 0;
    }

   private:
    StartServices& s_;
  };

  class StartMap : public MapServices {
   public:
    explicit StartMap(StartServices& s) : s_(s) {}
    // A frame costs 2 milliseconds of simulated time. The new-game request is a change of
    // sceneIndex to 0, and it fires once because the frame total keeps growing across passes.
    void UpdateMapManager() override {
      Note("UpdateMapManager");
      s_.nowUs += 2000;
      if (++s_.frames == s_.newGameAtFrame) engine::World().sceneIndex = 0;
    }
    void SetCharacterPosition(std::int64_t x, std::int64_t y) override {
      Note("SetCharacterPosition");
      s_.placed.emplace_back(x, y);
    }
    void SetMapScrollCenter(std::int64_t x, std::int64_t y) override {
      Note("SetMapScrollCenter");
      s_.centred.emplace_back(x, y);
    }

   private:
    StartServices& s_;
  };

  class StartFonts : public FontServices {
   public:
    explicit StartFonts(StartServices& s) : s_(s) {}
    // Accepts any path, so the font files of a test may be empty.
    bool AddPrivateFont(const std::u16string& path) override {
      s_.fontsAdded.push_back(path);
      return true;
    }
    void RemovePrivateFont(const std::u16string& path) override { s_.fontsRemoved.push_back(path); }

   private:
    StartServices& s_;
  };

  // The base constructor has already installed its own clock, library and window. The library and
  // window are replaced here, while the recording clock stays in use.
  StartServices() {
    SetWindow(&window_);
    SetGameData(&gameData_);
    SetArchives(&archives_);
    SetLibrary(&library_);
    SetMap(&map_);
    SetFonts(&fonts_);
  }

 private:
  StartWindow window_{*this};
  StartGameData gameData_{*this};
  StartArchives archives_{*this};
  StartLibrary library_{*this};
  StartMap map_{*this};
  StartFonts fonts_{*this};
};

class StartUpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Settings that one test reads from its Game.ini must not reach the next, so they are set to
    // defaults here and again in TearDown.
    GameIni() = GameIniSettings();
    std::filesystem::create_directories(folder.Path() / "Data" / "BasicData");
    services.basic.strings.assign(14, "");
    services.basic.strings[0] = "Sample";
    services.basic.bytes[3] = 0;  // no MIDI
  }
  void TearDown() override { GameIni() = GameIniSettings(); }
  // Runs WinMain's sequence; the exit code.
  int RunPlayer(const char* commandLine) {
    // StartUp is handed a pointer into this copy, since the literal itself must not be written to.
    std::string line = commandLine;
    try {
      const int started = StartUp(nullptr, nullptr, line.data(), 1);
      // Shutdown normally does not return: the exit handler installed by the scope throws
      // ProgramExited. An exit from inside StartUp lands in the same catch.
      Shutdown(started < 0 ? kStartUpFailedExitCode : 0);
    } catch (const ProgramExited& exited) {
      return exited.code;
    }
    // Reached only if Shutdown returns without an exit; no test accepts this value.
    return -99;
  }
  std::string LastMessage() const {
    return services.messageBoxes.empty() ? std::string() : services.messageBoxes.back();
  }
  // The order matters: members are destroyed in reverse, so the folder goes first, then the scope
  // uninstalls the services, and only then do the services themselves end.
  StartServices services;
  ServicesScope scope{services};
  ScratchGameFolder folder;
};

TEST_F(StartUpTest, WholeStartRunsTheGameAndEndsWithStartZero) {
  services.basic.bytes[4] = 30;
  services.framesBeforeClose = 5;
  EXPECT_EQ(RunPlayer(""), 0);
  EXPECT_EQ(services.messageBoxes.size(), 0u);
  // Start=1 is on disk while the library starts and Start=0 after the end. A start that dies in
  // between leaves the 1, which the next start reports as a failed one.
  EXPECT_NE(services.gameIniDuringLibraryStart.find("Start=1\r\n"), std::string::npos);
  EXPECT_NE(folder.ReadFile("Game.ini").find("Start=0\r\n"), std::string::npos);
  // The section line is expected byte for byte, doubled carriage return included: 9 characters
  // plus 3 make the 12 compared.
  EXPECT_EQ(folder.ReadFile("Game.ini").substr(0, 12), "[DEFAULT]\r\r\n");
  EXPECT_EQ(StartUpState().FrameTicks, 2);
  EXPECT_EQ(StartUpState().GameFolder, folder.Path().string() + "/");
  EXPECT_EQ(StartUpState().DataPath, folder.Path().string() + "/Data/");
  EXPECT_GE(services.frames, 5);
  // Only keeps call order, and just its first entry is compared: none of the other listed calls
  // may come before LibraryStartUp.
  EXPECT_EQ(services.Only({"LibraryStartUp", "SetUpDatabases", "BuildMessageAndChoiceWindows",
                           "ReadTilesetFile", "CompileCommonEvents", "UpdateMapManager",
                           "DestroyChoiceWindow", "LibraryShutDown"})
                .front(),
            "LibraryStartUp");
  EXPECT_EQ(services.Count("SetUpDatabases"), 1);  // the first pass uses the start-up's databases
  EXPECT_EQ(services.calls.back(), "FreePreloadBuffers");
}

// The ticks are 60 divided by the rate in whole numbers and at least 1: 30 gives 2, 45 gives 1,
// and 120 would give 0 but is raised to 1. Rates of 0 and below give 60.
TEST_F(StartUpTest, FrameTicksFromTheGameFrameRate) {
  const struct {
    int rate, ticks;
  } cases[] = {{30, 2}, {0, 60}, {-5, 60}, {60, 1}, {45, 1}, {120, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    services.basic.bytes[4] = static_cast<std::int8_t>(c.rate);
    services.loopsEntered = false;
    EXPECT_EQ(RunPlayer(""), 0);
    EXPECT_EQ(StartUpState().FrameTicks, c.ticks);
    // Comes after the check, because it would wipe the FrameTicks being tested.
    ResetEngineGlobals();
  }
}

// The start position is a transfer as any other: tiles at the ends of int32 reach the placement
// doubled whole into half tiles, which clamps them into the map.
TEST_F(StartUpTest, AStartPositionAtTheEndsOfInt32IsDoubledWhole) {
  services.start[1] = INT32_MAX;
  services.start[2] = INT32_MIN;
  services.framesBeforeClose = 2;
  EXPECT_EQ(RunPlayer(""), 0);
  using Place = std::pair<std::int64_t, std::int64_t>;
  ASSERT_FALSE(services.placed.empty());
  // Twice 2147483647 is 4294967294 and twice -2147483648 is -4294967296. Both lie outside int32,
  // so the doubling has to be done in 64 bits.
  EXPECT_EQ(services.placed[0], Place(4294967294LL, -4294967296LL));
  ASSERT_FALSE(services.centred.empty());
  EXPECT_EQ(services.centred[0], Place(4294967294LL, -4294967296LL));
}

TEST_F(StartUpTest, NewGameRequestRunsASecondPass) {
  // Frame 3 asks for the new game and the window closes at a total of 6, which leaves frames for
  // the second pass.
  services.newGameAtFrame = 3;
  services.framesBeforeClose = 6;
  EXPECT_EQ(RunPlayer(""), 0);
  EXPECT_EQ(services.passes, 2);
  EXPECT_EQ(services.Count("RenewSoundManager"), 2);
  EXPECT_EQ(services.Count("SetUpDatabases"), 2);  // start-up, then the second pass
  EXPECT_EQ(services.Count("RenewReplayStream"), 2);
}

TEST_F(StartUpTest, UiLanguageFromTheSystemAtStartAndAtEveryNewGame) {
  const struct {
    const char* system;
    // Start; the databases read in the new game's language (outside Japanese systems) and the
    // start's language back; then the two new-game passes.
    std::vector<int> set;
    int last;
  } cases[] = {{"Japanese", {0, 0}, 0}, {"English", {1, 1, 1, 1, 1}, 1}, {"", {1, 1}, 1}, {"Korean", {1, 1, 1, 1, 1}, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.system);
    services.systemLanguage = c.system;
    services.uiLanguages.clear();
    services.loopsEntered = false;
    services.passes = 0;
    // A total left at 4 by the row before would close the window at once, and frame 2 would never
    // come to request the new game.
    services.frames = 0;
    services.newGameAtFrame = 2;
    services.framesBeforeClose = 4;
    EXPECT_EQ(RunPlayer(""), 0);
    EXPECT_EQ(services.passes, 2);
    EXPECT_EQ(services.uiLanguages, c.set);
    EXPECT_EQ(StartUpState().UiLanguage, c.last);
    ResetEngineGlobals();
  }
}

TEST_F(StartUpTest, ReplayPlaybackKeepsItsRecordAcrossNewGames) {
  // Set before the start and expected to survive it: both passes then reseed from the replay and
  // neither renews the stream.
  World().replayPlaying = true;
  services.newGameAtFrame = 3;
  services.framesBeforeClose = 6;
  EXPECT_EQ(RunPlayer(""), 0);
  EXPECT_EQ(services.Count("RenewReplayStream"), 0);
  EXPECT_EQ(services.Count("ReseedFromReplay"), 2);
}

TEST_F(StartUpTest, ShutdownReleasesInOrderAndWritesTheFrameSkipLevel) {
  // Shutdown runs here without a StartUp, so the state it works from is filled in by hand. MIDI is
  // switched on to make the GGS4 calls appear.
  StartUpState().MidiEnabled = 1;
  StartUpState().GameFolder = folder.Path().string() + "/";
  StartUpState().PrivateFontList = {u"a.ttf", u"Data/b.ttf"};
  LoopState().FrameSkipLevel = 2;
  try {
    Shutdown();
  } catch (const ProgramExited& exited) {
    EXPECT_EQ(exited.code, 0);
  }
  // The whole recording is compared, so an extra call fails the test as much as a changed order.
  // Font removal is recorded in its own list and checked separately.
  EXPECT_EQ(services.calls,
            (std::vector<std::string>{"FlushPendingSaveWrites", "GGS4Stop", "GGS4ClearList", "SleepMilliseconds(100)",
                                      "AbortDownload", "CloseMountedArchives", "ReleaseMaskScreen", "DeleteAllGraphs",
                                      "DeleteAllSoftImages", "ResetAllFonts", "DeleteAllSoundHandles",
                                      "SleepMilliseconds(100)", "LibraryShutDown", "FreePreloadBuffers"}));
  EXPECT_EQ(services.fontsRemoved, (std::vector<std::u16string>{u"a.ttf", u"Data/b.ttf"}));
  EXPECT_NE(folder.ReadFile("Game.ini").find("Start=0\r\nSoftModeFlag=0\r\nWindowModeFlag=1\r\n"), std::string::npos);
  EXPECT_NE(folder.ReadFile("Game.ini").find("FrameSkip=2\r\n"), std::string::npos);
  EXPECT_TRUE(LoopState().LibraryEnding);
}

TEST_F(StartUpTest, ArchiveProbeOutcomes) {
  const struct {
    const char* name;
    // The probe's answer for Data.moss. With 0 the archives listed in the folder decide instead.
    int single;
    std::vector<std::pair<std::string, int>> inData;
    const char* caption;  // nullptr: the start goes on
    std::string textPart;
  } cases[] = {
      {"loose files", 0, {}, nullptr, ""},
      {"archive 12", 12, {}, nullptr, ""},
      {"nothing there", -1, {}, kDataFolderMissingCaption, "フォルダが見つかりませんでした"},
      {"unreadable", -3, {}, kArchiveUnreadableCaption, "Data.moss"},
      {"not an archive", -2, {}, kSingleArchiveUnusableCaption, "Data.moss"},
      {"too old single", 9, {}, kSingleArchiveUnusableCaption, "Data.moss"},
      {"two versions", 0, {{"a.moss", 10}, {"b.moss", 11}}, kArchiveVersionsDifferCaption, " a.moss\r\n\r\n b.moss"},
      {"old in folder", 0, {{"a.moss", 9}}, kArchiveTooOldCaption, " a.moss"},
      {"unknown in folder", 0, {{"x.moss", -3}}, kArchiveUnknownVersionCaption, " x.moss"},
      {"non-archives skipped", 0, {{"n.moss", -2}, {"c.moss", 12}, {"d.moss", 12}}, nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    services.messageBoxes.clear();
    services.probes.clear();
    services.archivesInData.clear();
    services.probes["Data.moss"] = c.single;
    for (const auto& [file, version] : c.inData) {
      services.probes[file] = version;
      services.archivesInData.push_back(file);
    }
    ResetEngineGlobals();
    // ProbeGameData is called directly, so the paths that a start would have set are supplied
    // here, after the reset that clears them.
    StartUpState().GameFolder = folder.Path().string() + "/";
    StartUpState().DataPath = StartUpState().GameFolder + "Data/";
    const int version = ProbeGameData();
    if (c.caption == nullptr) {
      EXPECT_GE(version, 0);
      EXPECT_TRUE(services.messageBoxes.empty());
    } else {
      // Every refusal returns -1, whatever negative number or old version the probe gave; the
      // caption tells the cases apart.
      EXPECT_EQ(version, -1);
      ASSERT_EQ(services.messageBoxes.size(), 1u);
      // Boxes are stored as caption, a bar, then text, so the part before the first bar is the
      // caption.
      EXPECT_EQ(services.messageBoxes[0].substr(0, services.messageBoxes[0].find('|')), c.caption);
      EXPECT_NE(services.messageBoxes[0].find(c.textPart), std::string::npos) << services.messageBoxes[0];
    }
  }
}

TEST_F(StartUpTest, FailedProbeEndsThroughShutdown) {
  services.probes["Data.moss"] = -1;
  std::filesystem::remove_all(folder.Path() / "Data");
  EXPECT_EQ(RunPlayer(""), 1);
  // The library was never started, yet the orderly end still calls LibraryShutDown once.
  EXPECT_EQ(services.Count("LibraryStartUp"), 0);
  EXPECT_EQ(services.Count("LibraryShutDown"), 1);
  EXPECT_NE(folder.ReadFile("Game.ini").find("Start=0\r\n"), std::string::npos);
}

TEST_F(StartUpTest, StartFailuresShowTheirMessages) {
  {
    SCOPED_TRACE("extra basic folder");
    EXPECT_EQ(RunPlayer("-basic ../x"), 1);
    EXPECT_EQ(LastMessage(), "Error!|引数 -basic / -basic2 に「..」や「:」の文字は使用できません。\r\n起動を中断します。\r\n\r\n[ ../x ]");
    EXPECT_EQ(services.Count("LibraryStartUp"), 0);
  }
  {
    SCOPED_TRACE("library start");
    ResetEngineGlobals();
    services.libraryStart = -1;
    EXPECT_EQ(RunPlayer(""), 1);
    EXPECT_EQ(LastMessage(), std::string(kLibraryStartFailedCaption) + "|" + kLibraryStartFailed);
    // A failure that was reported still ends with Start=0, so the next start does not take it for
    // a crash.
    EXPECT_NE(folder.ReadFile("Game.ini").find("Start=0\r\n"), std::string::npos);
    // The calls are not cleared between the two blocks, so this zero covers both runs.
    EXPECT_EQ(services.Count("SetUpDatabases"), 0);
  }
}

TEST_F(StartUpTest, UnreadableDataFileEndsWithCodeOne) {
  const struct {
    const char* failingRead;
    int code;
    const char* notReached;  // a step after the failed read
  } cases[] = {
      {"", 0, nullptr},
      {"ReadGameDatFile", 1, "LibraryStartUp"},
      {"SetUpDatabases", 1, "BuildMessageAndChoiceWindows"},
      {"ReadCommonEventFile", 1, "CompileCommonEvents"},
      {"ReadTilesetFile", 1, "CompileCommonEvents"},
      {"LoadMap", 1, nullptr},  // found during the game: the game ends, then the program
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failingRead);
    ResetEngineGlobals();
    // DataReadFailed looks for the failing call in this list. An entry left from the row before
    // would report the failure before the read takes place.
    services.calls.clear();
    services.loopsEntered = false;
    services.frames = 0;
    services.framesBeforeClose = 3;
    services.failingRead = c.failingRead;
    EXPECT_EQ(RunPlayer(""), c.code);
    if (c.notReached != nullptr) {
      EXPECT_EQ(services.Count(c.notReached), 0);
    }
    EXPECT_EQ(services.Count("FreePreloadBuffers"), 1);  // the orderly end
  }
}

TEST_F(StartUpTest, TooLongFolderEndsAtOnce) {
  // With the separator these become 209, which is still accepted, and 210, which is refused.
  for (std::size_t length : {208u, 209u}) {  // plus the trailing separator
    SCOPED_TRACE(length);
    services.calls.clear();
    services.messageBoxes.clear();
    ResetEngineGlobals();
    const std::string longFolder = "/" + std::string(length - 1, 'a');
    ZdSetModuleFolder(longFolder);
    // Both lengths end with code 1, so the checks below tell them apart by the message box and by
    // how far the start got.
    EXPECT_EQ(RunPlayer(""), 1);  // too long, or no data folder there
    if (length + 1 >= 210) {
      ASSERT_EQ(services.messageBoxes.size(), 1u);
      EXPECT_EQ(services.messageBoxes[0].substr(0, services.messageBoxes[0].find('|')), "エラー");
      EXPECT_EQ(services.Count("LibraryShutDown"), 0);  // no orderly end
    } else {
      // Starts (and stops at the missing data folder).
      EXPECT_EQ(services.Count("EnableArchiveAccess"), 1);
    }
  }
  ZdSetModuleFolder(folder.Path().string());
}

// A leftover Start=1 turns window mode 0 into 1. On a 24-bit desktop window mode 1 is forced to 0,
// while -1 is kept and shows no message.
TEST_F(StartUpTest, PreviousFailedStartAndDesktopDepthForceTheWindowMode) {
  const struct {
    const char* ini;
    int depth;
    int windowMode;
    const char* caption;
  } cases[] = {
      {"Start=1\r\nWindowModeFlag=0\r\n", 32, 1, kPreviousStartFailedCaption},
      {"WindowModeFlag=1\r\n", 24, 0, kForcedFullScreenCaption},
      {"WindowModeFlag=-1\r\n", 24, -1, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ini);
    ResetEngineGlobals();
    GameIni() = GameIniSettings();
    services.messageBoxes.clear();
    services.loopsEntered = false;
    services.desktopDepth = c.depth;
    // Written anew for each row, because the Shutdown of the previous run has replaced the file.
    folder.WriteFile("Game.ini", c.ini);
    EXPECT_EQ(RunPlayer(""), 0);
    EXPECT_EQ(GameIni().WindowModeFlag, c.windowMode);
    if (c.caption != nullptr) {
      ASSERT_EQ(services.messageBoxes.size(), 1u);
      EXPECT_EQ(services.messageBoxes[0].substr(0, services.messageBoxes[0].find('|')), c.caption);
    } else {
      EXPECT_TRUE(services.messageBoxes.empty());
    }
  }
}

TEST_F(StartUpTest, MissingMidiPlayerIsReported) {
  services.basic.bytes[3] = 1;
  // A missing player is not fatal: the message is shown, MIDI is switched off and the game still
  // runs to exit code 0.
  EXPECT_EQ(RunPlayer(""), 0);
  EXPECT_EQ(LastMessage(), std::string(kMidiPlayerMissingCaption) + "|" + kMidiPlayerMissing);
  EXPECT_EQ(StartUpState().MidiEnabled, 0);
  EXPECT_EQ(services.Count("GGS4Stop"), 0);  // the end skips MIDI too
}

TEST_F(StartUpTest, PrivateFontsAreAddedAndRemovedInOrder) {
  folder.WriteFile("Game.ttf", "");
  folder.WriteFile("Game.otf", "");
  folder.WriteFile("Data/Game.ttf", "");
  EXPECT_EQ(RunPlayer(""), 0);
  // The order is Game.ttf, Game.otf, then the font in Data. That third one is expected as Game.ttf
  // when added but as Data/Game.ttf when removed, so the two lists are not interchangeable.
  EXPECT_EQ(services.fontsAdded, (std::vector<std::u16string>{u"Game.ttf", u"Game.otf", u"Game.ttf"}));
  EXPECT_EQ(services.fontsRemoved, (std::vector<std::u16string>{u"Game.ttf", u"Game.otf", u"Data/Game.ttf"}));
}

// Work may run beside the eleven waits after the library's start only: it begins after the
// start and ends before anything else the start does after the waits (the archive preload).
TEST_F(StartUpTest, WorkBesideTheWaitsSpansExactlyTheElevenWaits) {
  EXPECT_EQ(RunPlayer(""), 0);
  const auto& calls = services.calls;
  const auto begin = std::find(calls.begin(), calls.end(), "BeginStartWaits");
  const auto end = std::find(calls.begin(), calls.end(), "EndStartWaits");
  ASSERT_NE(begin, calls.end());
  ASSERT_NE(end, calls.end());
  EXPECT_EQ(services.Count("BeginStartWaits"), 1);
  EXPECT_EQ(services.Count("EndStartWaits"), 1);
  // The search covers only the calls before BeginStartWaits and returns begin when it finds
  // nothing, so inequality proves the library started first.
  EXPECT_NE(std::find(calls.begin(), begin, "LibraryStartUp"), begin);
  // Takes what lies strictly between the two markers, so any other recorded call among the waits
  // fails the comparison.
  EXPECT_EQ(std::vector<std::string>(begin + 1, end),
            std::vector<std::string>(11, "WaitMilliseconds(16)"));
  // Guards the dereference below in case EndStartWaits was the last call.
  ASSERT_NE(end + 1, calls.end());
  EXPECT_EQ(*(end + 1), "MountArchives");
}

TEST_F(StartUpTest, WindowTitleAndLoadingGauge) {
  struct TitleServices : StartServices {
    std::vector<std::string> captions;
    struct CaptionWindow : StartWindow {
      explicit CaptionWindow(TitleServices& s) : StartWindow(s), titles(s) {}
      void SetWindowCaption(const std::string& text) override { titles.captions.push_back(text); }
      TitleServices& titles;
    } window{*this};
    TitleServices() { SetWindow(&window); }
  } titles;
  // The engine must be pointed back at the fixture's services before this test body ends, because
  // titles is destroyed with it.
  SetEngineServices(&titles);
  // String 8 takes the place of the <TITLE_PLUS> mark and also follows the title, giving My v1Game
  // v1.
  World().basic.strings = {"My<TITLE_PLUS>Game", "", "", "", "", "", "", "", " v1"};
  // -1 asks for the normal title; 0 to 4 ask for the loading title with that many of its four
  // squares filled.
  ComposeWindowTitle(-1);
  ComposeWindowTitle(0);
  GameIni().SoftModeFlag = 1;
  ComposeWindowTitle(4);
  // The software mode mark belongs to the loading title only, so this must equal the first caption
  // although the flag is now set.
  ComposeWindowTitle(-1);
  SetEngineServices(&services);
  ASSERT_EQ(titles.captions.size(), 4u);
  EXPECT_EQ(titles.captions[0], "My v1Game v1　 　 F4:画面変更 / F8:情報変更");
  EXPECT_EQ(titles.captions[1], "起動中です、初期化処理を行っています □ □ □ □   ");
  EXPECT_EQ(titles.captions[2], "起動中です、初期化処理を行っています ■ ■ ■ ■   【ソフトウェアモード】");
  EXPECT_EQ(titles.captions[3], titles.captions[0]);
}

}  // namespace
}  // namespace engine
