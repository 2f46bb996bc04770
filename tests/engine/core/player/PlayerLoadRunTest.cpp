// A loaded save is the saved game, through the whole player: the game plays BGM 2 and BGS 1,
// changes keys, system values and the transition, saves; then plays BGM 1, changes them again
// and a User DB cell, and loads. What it reads after the load is what it saved (the DB cell
// comes back from its file), and the recording holds the saved music again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "ZeDodSource/Windows/ZdLogWin/ZdLogWin.h"
#include "ZeDodSource/ZdSound/ZdSound.h"
#include "app/PlayerServices.h"
#include "engine/core/ErrorReporter.h"
#include "engine/core/GameIni.h"
#include "platform/audio/AudioSink.h"
#include "platform/user32/User32.h"
#include "tests/engine/core/TestSupport.h"
#include "tests/engine/core/player/ProbeGame.h"
#include "tests/engine/core/player/SoundRecording.h"
#include "tests/support/ScriptedPlayer.h"
#include "tools/scripts/ScriptWriter.h"
#include "tests/support/PlayerInProcess.h"

namespace {

namespace fs = std::filesystem;
using namespace probe_game;

constexpr const char* kLoadedFile = "loaded.txt";
constexpr const char* kSavedFile = "saved.txt";
constexpr const char* kChangedFile = "changed.txt";
constexpr std::int32_t kValue = 9000000;
constexpr std::int32_t kPhase = 2000002;  // 0 before the save, 1 in the save, 2 after it
// The three tones: BGM 1, BGM 2, BGS 1 (System DB numbers), and the BGS entry's volume.
constexpr double kBgm1Hz = 440, kBgm2Hz = 660, kBgs1Hz = 880;
constexpr double kToneAmplitude = 0.4;
constexpr std::int32_t kBgsVolume = 60;

EventCommand PlayMusic(bool bgs, std::int32_t number) {
  return Cmd(cmd::kSound, 0, {(bgs ? 0x10 : 0) | (number << 8), 0});
}
// variable := the playing BGM (query 1) or BGS (query 2) number (command 124).
EventCommand MusicNumber(std::int32_t variable, std::int32_t query) {
  return Cmd(cmd::kVariableOperationPlus, 0, {variable, 0x3000, query});
}

CommonEvent AfterLoadEvent();

std::vector<CommonEvent> LoadEvents() {
  const std::string out = kLoadedFile;
  std::vector<EventCommand> before;
  Append(before, PlayMusic(false, 2));
  Append(before, PlayMusic(true, 1));
  Append(before, Set(kValue + 52, 146));  // confirm takes C (sub gets Z)
  for (const auto& [kind, value] : std::vector<std::pair<int, int>>{{37, 3}, {73, 1}, {129, 150}, {60, 1}}) {
    Append(before, Set(kValue + kind, value));
  }
  Append(before, Cmd(cmd::kTransitionSetUp, 0, {1, 20}));  // the wipe image of row 1
  Append(before, Wait(90));
  Append(before, Line("saving", out));
  Append(before, Set(kPhase, 1));
  Append(before, Cmd(cmd::kSaveLoad, 0, {0, 1}));
  Append(before, Set(kPhase, 2));
  Append(before, PlayMusic(false, 1));
  Append(before, Set(kValue + 52, 145));
  Append(before, Set(kValue + 37, 9));
  Append(before, Set(2000050, 77));
  Append(before, script::DatabaseCell(2, 0, 0, 0, 2000050, 0, false));
  Append(before, Cmd(cmd::kTransitionSetUp, 0, {-1, 20}));
  Append(before, script::DatabaseCell(2, 0, 0, 0, 2000051, 0, true));
  Append(before, Line("changed: \\sys[52] \\sys[37] \\v[51]", kChangedFile));
  Append(before, Wait(90));
  Append(before, Cmd(cmd::kSaveLoad, 0, {1, 1}));
  Append(before, Line("not stopped", out));

  return {Event("before", 0x21, kPhase, 0, before), AfterLoadEvent()};
}

// After the load the phase is the saved 1: this event reads what the game holds.
CommonEvent AfterLoadEvent() {
  const std::string out = kLoadedFile;
  std::vector<EventCommand> after;
  Append(after, script::DatabaseCell(2, 0, 0, 0, 2000051, 0, true));
  Append(after, MusicNumber(2000052, 1));
  Append(after, MusicNumber(2000053, 2));
  Append(after, Line("loaded: \\sys[52] \\sysS[1] \\sys[37] \\sys[73] \\sys[129] \\sys[60] music \\v[52] \\v[53] "
                     "db \\v[51]",
                     out));
  Append(after, Wait(120));
  Append(after, Cmd(cmd::kEndGame));
  return Event("after", 0x21, kPhase, 1, after);
}

// The sample's databases with the three tones as BGM 1, BGM 2 and BGS 1, a wipe image as
// transition row 1, and a User DB whose cell (0, 0, 0) holds 5.
bool WriteLoadGame(const fs::path& game) {
  if (!WriteProbeGame(game, LoadEvents())) return false;
  const std::string basic = (game / "Data" / "BasicData").string() + "/";
  gamedata::DatabaseContents system = gamedata::SampleSystemDatabase();
  std::vector<gamedata::DatabaseRecordContents>& bgm = system.types[1].records;
  bgm.resize(3);
  bgm[1] = {{100, 100, 0}, {"BGM/a440.ogg"}};
  bgm[2] = {{100, 100, 0}, {"BGM/a660.ogg"}};
  std::vector<gamedata::DatabaseRecordContents>& bgs = system.types[2].records;
  bgs.resize(2);
  bgs[1] = {{kBgsVolume, 100, 0}, {"BGM/a880.ogg"}};
  for (int t : {1, 2}) {
    system.types[static_cast<std::size_t>(t)].dataNames.resize(system.types[static_cast<std::size_t>(t)].records.size());
  }
  gamedata::DatabaseTypeContents wipes = gamedata::SimpleType("transitions", {2000}, 2);
  wipes.records[1].strings = {"Picture/wipe.png"};
  system.types[11] = wipes;
  gamedata::DatabaseContents user;
  gamedata::DatabaseTypeContents cells = gamedata::SimpleType("cells", {1000}, 1);
  cells.records[0].numbers = {5};
  user.types.push_back(cells);
  zdtools::OggVorbisSpec spec;
  auto tone = [&](double hz) {
    return zdtools::MakeOggVorbis(spec, zdtools::ToneSamples(spec.Rate, spec.Channels, hz, 2 * spec.Rate, kToneAmplitude));
  };
  std::vector<std::uint8_t> wipe;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const auto v = static_cast<std::uint8_t>(x * 8);
      wipe.insert(wipe.end(), {v, v, v, 255});
    }
  const std::string data = (game / "Data").string() + "/";
  return gamedata::WriteFileBytes(basic + "SysDataBase.dat", gamedata::WriteDatabaseDat(system)) &&
         gamedata::WriteFileBytes(basic + "SysDataBase.project", gamedata::WriteDatabaseProject(system)) &&
         gamedata::WriteFileBytes(basic + "DataBase.dat", gamedata::WriteDatabaseDat(user)) &&
         gamedata::WriteFileBytes(basic + "DataBase.project", gamedata::WriteDatabaseProject(user)) &&
         gamedata::WriteFileBytes(data + "BGM/a440.ogg", tone(kBgm1Hz)) &&
         gamedata::WriteFileBytes(data + "BGM/a660.ogg", tone(kBgm2Hz)) &&
         gamedata::WriteFileBytes(data + "BGM/a880.ogg", tone(kBgs1Hz)) &&
         gamedata::WriteFileBytes(data + "Picture/wipe.png", gamedata::EncodePngRgba(32, 32, wipe));
}

// The amplitude a tone of the files plays at for a System DB volume v (percent): the sound
// manager sends v x 2.5 on the 0..255 scale, which the library turns into 50 x log10(x / 255)
// decibels: a gain of (x / 255)^2.5.
double PlayedAmplitude(int volume) { return kToneAmplitude * std::pow(volume * 2.5 / 255.0, 2.5); }

class LoadRunTest : public ::testing::Test {
 protected:
  fs::path root = fs::temp_directory_path() / ("load_run_" + std::to_string(::getpid()));
  void SetUp() override { fs::create_directories(root); }
  void TearDown() override { fs::remove_all(root); }
};

// The whole player in this process on a clock that moves only by the waits its frame loop asks
// for (16.67 ms a frame to the game, however long the machine takes), with the sound pumped
// through the manual sink at each frame's input poll up to the frame's time: sample s of the
// recording is the sound at s / 48000 s of the frame clock, so how many samples lie between two
// things the game did is the same on a machine of any speed or load.
class LoadRunFramePlayer : public zd_test::ScriptedPlayer {
 public:
  bool sinkSeen = false;
  std::uint64_t pumped = 0;  // the recording's length after the last frame's pump

  LoadRunFramePlayer() { SetClock(&clock_); }

 protected:
  void OnFrame() override {
    ManualAudioSink* sink = CurrentManualAudioSink();
    if (sink == nullptr) return;
    if (!sinkSeen) sinkSeen = true, firstUs_ = clock_.nowUs, firstSample_ = sink->PlayedFrames();
    const std::uint64_t due = firstSample_ + static_cast<std::uint64_t>((clock_.nowUs - firstUs_) * 48 / 1000);
    // In small steps, the stream sounds refilled before each as the stream thread would.
    while (sink->PlayedFrames() < due) {
      ZeDod::UpdateStreamSounds();
      if (sink->Pump(static_cast<std::uint32_t>(std::min<std::uint64_t>(due - sink->PlayedFrames(), 240))) == 0) break;
    }
    pumped = sink->PlayedFrames();
  }

 private:
  zd_test::SteadyMessageClock clock_{*this};
  std::int64_t firstUs_ = 0;
  std::uint64_t firstSample_ = 0;
};

// The game runs in this process on the frame clock (see above), so the gap between the end of
// BGM 1 and the return of BGM 2 is counted in frames the game played, never in time the machine
// took.
TEST_F(LoadRunTest, TheLoadedGameHasItsMusicKeysValuesAndDatabases) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "the window needs a display (run under xvfb-run)";
  engine::testing::ScratchGameFolder folder;
  const fs::path game = folder.Path();
  ASSERT_TRUE(WriteLoadGame(game));
  const fs::path wav = game / "recorded.wav";
  LoadRunFramePlayer player;
  int exitCode = -1;
  {
    engine::testing::CoreStateScope state;
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    SetManualAudioSinkFormat(MakeStereoFormat(48000, 32, true));
    SetAudioSinkSetting("manual", wav.string().c_str());
    exitCode = zd_test::RunPlayerInProcess(player);
    SetAudioSinkSetting(nullptr, nullptr);
    SetManualAudioSinkFormat(MakeStereoFormat(44100, 16, false));
  }
  EXPECT_EQ(exitCode, 0) << folder.ReadFile(engine::kErrorLogName);
  ASSERT_TRUE(player.sinkSeen) << "the sound ran on the manual sink";
  // Before the load the changes held (the DB cell too); after it the saved state: the lines
  // gathered so far (a saved string variable), the keys (confirm C, named "C"), the values of
  // the saved list, the saved music, and the User DB read again from its file.
  EXPECT_EQ(ReadFileText(game / kChangedFile), "saving\r\nchanged: 145 9 77\r\n");
  EXPECT_EQ(ReadFileText(game / kLoadedFile), "saving\r\nloaded: 146 C 3 1 150 1 music 2 1 db 5\r\n");

  zd_sound_test::Recording r;
  ASSERT_TRUE(zd_sound_test::ReadRecording(ReadFileText(wav), r));
  const std::size_t window = static_cast<std::size_t>(r.rate) / 20;
  struct Levels {
    double bgm1, bgm2, bgs1;
  };
  std::vector<Levels> levels;
  for (std::size_t at = 0; at + window <= r.mono.size(); at += window) {
    levels.push_back({zd_sound_test::ToneAmplitude(r.mono, at, window, kBgm1Hz, r.rate),
                      zd_sound_test::ToneAmplitude(r.mono, at, window, kBgm2Hz, r.rate),
                      zd_sound_test::ToneAmplitude(r.mono, at, window, kBgs1Hz, r.rate)});
  }
  const double on = 0.05;
  // The stretch of BGM 1: from the first window where it sounds to the last.
  const auto first1 = std::find_if(levels.begin(), levels.end(), [&](const Levels& l) { return l.bgm1 > on; });
  ASSERT_NE(first1, levels.end()) << "BGM 1 never played";
  const auto last1 =
      std::find_if(levels.rbegin(), levels.rend(), [&](const Levels& l) { return l.bgm1 > on; }).base() - 1;
  // BGM 2 played before it, stopped while it played, and comes back once it ends: within the
  // load's fade of 20 frames (a third of a second) and a window of slack.
  EXPECT_TRUE(std::any_of(levels.begin(), first1, [&](const Levels& l) { return l.bgm2 > on; }));
  EXPECT_TRUE(std::none_of(first1 + 2, last1 - 1, [&](const Levels& l) { return l.bgm2 > on; }));
  const auto back2 = std::find_if(last1, levels.end(), [&](const Levels& l) { return l.bgm2 > on; });
  ASSERT_NE(back2, levels.end()) << "BGM 2 did not come back after the load";
  // The recording runs on the frame clock: two seconds of the game's frames at most.
  EXPECT_LE(back2 - last1, 40) << "windows of 50 ms between the end of BGM 1 and BGM 2 again";
  // From half a second after that on: BGM 2 and BGS 1 at their entries' levels, BGM 1 silent.
  const auto settled = back2 + 10;
  ASSERT_LT(settled + 20, levels.end()) << "too little recorded after the load";
  for (auto l = settled; l != settled + 20; ++l) {
    SCOPED_TRACE(l - levels.begin());
    EXPECT_LT(l->bgm1, 0.01);
    EXPECT_NEAR(l->bgm2, PlayedAmplitude(100), 0.15 * PlayedAmplitude(100));
    EXPECT_NEAR(l->bgs1, PlayedAmplitude(kBgsVolume), 0.15 * PlayedAmplitude(kBgsVolume));
  }
  // BGS 1 also played before the save at the same level.
  EXPECT_TRUE(std::any_of(levels.begin(), first1, [&](const Levels& l) {
    return std::abs(l.bgs1 - PlayedAmplitude(kBgsVolume)) < 0.15 * PlayedAmplitude(kBgsVolume);
  }));
}

TEST_F(LoadRunTest, ASaveLeftByOneRunLoadsInTheNext) {
  const fs::path game = root / "game";
  ASSERT_TRUE(WriteLoadGame(game));
  {
    RunningPlayer player(ZD_PLAYER_PROGRAM, game, {},
                         {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "ZD_HEADLESS=1", "ZD_AUDIO_SINK=null"});
    ASSERT_GT(player.Pid(), 0);
    ASSERT_EQ(player.Wait(90), 0) << ReadFileText(game / "player_stderr.txt");
  }
  // The next run loads slot 1 at once and reads the same saved game.
  fs::remove(game / kLoadedFile);
  std::vector<EventCommand> start;
  Append(start, Cmd(cmd::kSaveLoad, 0, {1, 1}));
  ASSERT_TRUE(WriteBytesToFile((game / "Data" / "BasicData" / "CommonEvent.dat").string(),
                               WriteCommonEventFileImage({Event("start", 0x21, kPhase, 0, start), AfterLoadEvent()})));
  RunningPlayer player(ZD_PLAYER_PROGRAM, game, {},
                       {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "ZD_HEADLESS=1", "ZD_AUDIO_SINK=null"});
  ASSERT_GT(player.Pid(), 0);
  EXPECT_EQ(player.Wait(90), 0) << ReadFileText(game / "player_stderr.txt");
  EXPECT_EQ(ReadFileText(game / kLoadedFile), "saving\r\nloaded: 146 C 3 1 150 1 music 2 1 db 5\r\n");
}

// Common events around a load. The game calls the first event of a ".common" file (which
// inserts it, named "extra"), saves, says so in saved.txt and waits until edited.flag exists -
// the test, standing for the editor, puts an edited CommonEvent.dat in place meanwhile (a game
// itself may not write BasicData's data) - and loads. The edited file's event after the load
// says "edited"; the original's calls "extra" by name.
std::vector<CommonEvent> CommonEventsAroundALoad(bool edited) {
  const std::string out = kLoadedFile;
  std::vector<EventCommand> before;
  Append(before, Press(0x01));  // a test play's notice of the file read waits for confirm
  Append(before, script::CallByName("Extra/extra.common"));
  Append(before, Set(kPhase, 1));
  Append(before, Cmd(cmd::kSaveLoad, 0, {0, 1}));
  Append(before, Set(kPhase, 2));
  Append(before, Line("saved", kSavedFile));
  Append(before, script::Loop());
  Append(before, Wait(1, 1));
  Append(before, Cmd(cmd::kStringOperation, 1, {kScratchText, 0x500, 0}, {"<<GET_FILE_EXIST>>edited.flag"}));
  Append(before, script::StringBranch({{kScratchText, 0, "1"}}, 1));
  Append(before, script::Case(1, 1));
  Append(before, script::Break(2));
  Append(before, EndIf(1));
  Append(before, script::LoopEnd());
  Append(before, Cmd(cmd::kSaveLoad, 0, {1, 1}));
  std::vector<EventCommand> after;
  if (edited) {
    Append(after, Line("after: edited", out));
  } else {
    Append(after, script::CallByName("extra"));
    Append(after, Line("after: original \\v[60]", out));
  }
  Append(after, Cmd(cmd::kEndGame));
  return {Event("before", 0x21, kPhase, 0, before), Event("after", 0x21, kPhase, 1, after)};
}

TEST_F(LoadRunTest, InsertedEventsStayOutsideTestPlayAndTestPlayReadsTheEditedFile) {
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    const char* expected;
  } cases[] = {
      // The inserted event ran before the save (1, saved) and again after the load.
      {"play", {}, "after: original 2\r\n"},
      {"test_play", {"Test_Of_Main"}, "after: edited\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path game = root / c.name;
    ASSERT_TRUE(WriteProbeGame(game, CommonEventsAroundALoad(false)));
    CommonEvent extra = Event("extra", 0x20, 0, 0, {Add(2000060, 1)});
    ASSERT_TRUE(WriteBytesToFile((game / "Extra" / "extra.common").string(), WriteCommonInsertImage({extra})));
    ASSERT_TRUE(WriteBytesToFile((game / "Data" / "BasicData" / "CommonEvent2.dat").string(),
                                 WriteCommonEventFileImage(CommonEventsAroundALoad(true))));
    RunningPlayer player(ZD_PLAYER_PROGRAM, game, c.arguments,
                         {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "ZD_HEADLESS=1", "ZD_AUDIO_SINK=null"});
    ASSERT_GT(player.Pid(), 0);
    ASSERT_TRUE(player.WaitFor(FileHolds(game / kSavedFile, "saved"), 90)) << ReadFileText(game / "player_stderr.txt");
    fs::copy_file(game / "Data" / "BasicData" / "CommonEvent2.dat", game / "Data" / "BasicData" / "CommonEvent.dat",
                  fs::copy_options::overwrite_existing);
    ASSERT_TRUE(WriteBytesToFile((game / "edited.flag").string(), {1}));
    EXPECT_EQ(player.Wait(90), 0) << ReadFileText(game / "player_stderr.txt");
    EXPECT_EQ(ReadFileText(game / kLoadedFile), c.expected);
  }
}

}  // namespace
