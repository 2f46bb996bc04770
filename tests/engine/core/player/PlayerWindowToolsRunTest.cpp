// The player's window and sound tools in the running player (this process, a real window):
// the clipboard text read at the start, a window scale written by the game while the window is
// maximised, the F9 mouse lock, the MIDI music's position and length for the event commands,
// and the loaded sounds of the test-play debug page.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include "tests/support/SdlSubsystem.h"
#include "engine/core/input/InputState.h"
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/PlayerServices.h"
#include "engine/core/DebugWindowState.h"
#include "engine/core/EngineGlobals.h"
#include "engine/core/GameIni.h"
#include "engine/core/StartUp.h"
#include "engine/core/status/StatusOverlay.h"
#include "engine/data/VariableStore.h"
#include "engine/screen/SystemState.h"
#include "platform/user32/User32.h"
#include "tests/engine/core/TestSupport.h"
#include "tests/engine/core/player/ProbeGame.h"
#include "tests/support/ScriptedPlayer.h"
#include "tests/support/PlayerInProcess.h"
#include "tools/scripts/ScriptWriter.h"

namespace {

namespace fs = std::filesystem;
using engine::testing::ScratchGameFolder;
using namespace probe_game;

// A function key pressed in this frame's input state.
void PressFunctionKey(int n) {
  engine::GetInputState().functionHeld[n] = 1;
  engine::GetInputState().functionPressed[n] = 1;
}

// The player with a hook at every frame's input poll (frames counted from 1).
using ToolsPlayer = zd_test::PollHookPlayer;

// The confinement SDL holds for the player's window; {-1, ...} when none.
SDL_Rect MouseRect(ToolsPlayer& player) {
  const SDL_Rect* rect = SDL_GetWindowMouseRect(ZdGetSdlWindow(player.LibraryWindow()));
  return rect != nullptr ? *rect : SDL_Rect{-1, -1, -1, -1};
}

class PlayerWindowToolsRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "the window needs a display (run under xvfb-run)";
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("ZD_AUDIO_SINK", "null", 1);
    zd_test::InstallPlayer(player);
  }
  void TearDown() override {
    zd_test::RemovePlayer();
    unsetenv("ZD_AUDIO_SINK");
    unsetenv("SDL_VIDEODRIVER");
  }
  void WriteGame(const std::vector<EventCommand>& main) {
    ASSERT_TRUE(WriteProbeGame(folder.Path(), {Event("main", 0x21, 2000001, 0, main)}));
    folder.WriteFile("Game.ini", "[DEFAULT]\r\nStart=0\nWindowModeFlag=1\n");
  }
  int Run() { return engine::testing::RunStartUpAndShutdown(""); }

  engine::testing::CoreStateScope state;
  ScratchGameFolder folder;
  ToolsPlayer player;
};

// Waits in the event until the variable holds the value.
void WaitUntil(std::vector<EventCommand>& main, std::int32_t variable, std::int32_t value) {
  Append(main, script::Loop());
  Append(main, If(variable, 2, value, 1));
  Append(main, script::Break(2));
  Append(main, EndIf(1));
  Append(main, Wait(1, 1));
  Append(main, script::LoopEnd());
}

// System value 136 (window scale in 0.1 %) as the game reads it.
int ScalePerMille(double factor) { return static_cast<int>((factor + 0.0001) * 1000); }

TEST_F(PlayerWindowToolsRun, StartClipboardWindowScaleWritesAndTheMouseLock) {
  // The game writes the scale once the test has maximised the window with F4.
  std::vector<EventCommand> main;
  WaitUntil(main, 2000010, 1);
  Append(main, Set(9000137, 200));
  Append(main, Set(2000011, 9000136));
  Append(main, Set(9000136, 9000));
  Append(main, Set(2000012, 9000136));
  Append(main, Set(2000013, 1));
  WaitUntil(main, 2000014, 1);
  WriteGame(main);
  // The clipboard holds a text before the player starts.
  ASSERT_EQ(zd_test::InitSdlSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  ASSERT_EQ(SDL_SetClipboardText("vor dem Start"), 0) << SDL_GetError();

  int maximisedAt = 0, writtenAt = 0, step = 0, cx = 0, cy = 0;
  bool maximised = false, restored = false;
  double scaleX = 0, scaleY = 0;
  std::vector<SDL_Rect> rects;
  player.onPoll = [&](int frame) {
    // F4 at frame 20 (the key poll's pressed flag, which the function keys read later in the
    // frame: keys pushed into this process's SDL do not reach the keyboard device's state).
    if (frame == 20) PressFunctionKey(4);
    if (maximisedAt == 0 && engine::DebugWindowState().WindowMaximised == 1) {
      maximisedAt = frame;
      maximised = true;
      SetVariable(2000010, 1);
    }
    if (writtenAt == 0 && GetVariable(2000013) == 1) {
      writtenAt = frame;
      restored = engine::DebugWindowState().WindowMaximised == 0;
      cx = GetSystemMetrics(SM_CXFULLSCREEN);
      cy = GetSystemMetrics(SM_CYFULLSCREEN);
      player.Window().GetWindowScaleFactors(scaleX, scaleY);
      engine::TheSystemState().mouseClipAvailable = 1;
    }
    // F9 three times, five frames apart, the confinement read before each press.
    if (writtenAt != 0 && frame >= writtenAt + 5 && (frame - writtenAt) % 5 == 0) {
      rects.push_back(MouseRect(player));
      if (step < 3) PressFunctionKey(9);
      if (step == 3) player.Close();
      ++step;
    }
    if (frame > 3000) player.Close();
  };
  EXPECT_EQ(Run(), 0);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);

  EXPECT_EQ(engine::StartUpState().ClipboardTextAtStart, "vor dem Start");
  ASSERT_TRUE(maximised) << "F4 maximises a 640 x 480 window when twice its size does not fit";
  ASSERT_NE(writtenAt, 0);
  EXPECT_TRUE(restored);
  // The scale written while maximised and the capped one, against the work area the window
  // stand-in reports.
  ASSERT_GT(cx, 0);
  ASSERT_GT(cy, 0);
  const double fit = std::min(cx / 640.0, cy / 480.0);
  EXPECT_EQ(GetVariable(2000011), ScalePerMille(std::min(2.0, fit)));
  EXPECT_EQ(GetVariable(2000012), ScalePerMille(std::min(9.0, fit)));
  EXPECT_DOUBLE_EQ(scaleX, std::min(9.0, fit));
  EXPECT_DOUBLE_EQ(scaleY, std::min(9.0, fit));
  // The lock starts on: the first F9 releases it, the second confines the pointer to the
  // client area at the window's scale, the third releases it again.
  ASSERT_EQ(rects.size(), 4u);
  const SDL_Rect none{-1, -1, -1, -1};
  const SDL_Rect client{0, 0, static_cast<int>(640 * scaleX), static_cast<int>(480 * scaleY)};
  auto same = [](const SDL_Rect& a, const SDL_Rect& b) { return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h; };
  EXPECT_TRUE(same(rects[1], none)) << rects[1].w;
  EXPECT_TRUE(same(rects[2], client)) << rects[2].x << "," << rects[2].y << " " << rects[2].w << "x" << rects[2].h;
  EXPECT_TRUE(same(rects[3], none)) << rects[3].w;
}

// Command 140's sound numbers and file names on a 20-entry BGM and SE list (the last ten take
// the sounds played by file name).
EventCommand PlaySound(std::int32_t flags, const std::string& name = "", std::int32_t fade = 0) {
  if (name.empty()) return Cmd(cmd::kSound, 0, {flags});
  return Cmd(cmd::kSound, 0, {flags | 0x02000000, fade, 0, 0, 100, 100, 0}, {name});
}

TEST_F(PlayerWindowToolsRun, MidiMusicTimesAndTheDebugPageSounds) {
  // The MIDI song plays; every frame the game reads its position (query 3) and length (query
  // 5) until the test has taken two positions a second apart. Then it plays BGM 1, a BGM by file
  // name and SE 3.
  std::vector<EventCommand> main;
  Append(main, PlaySound(0x000));  // BGM 0: the MIDI song
  Append(main, script::Loop());
  Append(main, Cmd(cmd::kVariableOperationPlus, 1, {2000020, 0x3000, 3}));
  Append(main, Cmd(cmd::kVariableOperationPlus, 1, {2000022, 0x3000, 5}));
  Append(main, If(2000025, 2, 1, 1));
  Append(main, script::Break(2));
  Append(main, EndIf(1));
  Append(main, Wait(1, 1));
  Append(main, script::LoopEnd());
  Append(main, PlaySound(0x100));  // BGM 1
  // By file name, with a long cross-fade: BGM 1 stays loaded while it fades out.
  Append(main, PlaySound(0x000, "BGM/Tune.ogg", 600));
  Append(main, PlaySound(0x320));  // SE 3, which sounds for four seconds
  Append(main, Wait(2));
  Append(main, Set(2000023, 1));
  WaitUntil(main, 2000014, 1);
  WriteGame(main);
  // A 4 s song at 120 quarter notes a minute; Game.dat byte 3 switches the MIDI player on.
  const std::string data = (folder.Path() / "Data").string() + "/";
  ASSERT_TRUE(WriteBytesToFile(data + "BGM/Sample.mid", zdtools::MakeSingleNoteSmf(60, 4000)));
  gamedata::GameDatContents dat = gamedata::DefaultGameDat();
  dat.bytes[3] = 1;
  ASSERT_TRUE(gamedata::WriteFileBytes(data + "BasicData/Game.dat", gamedata::WriteGameDat(dat)));
  gamedata::DatabaseContents system = gamedata::SampleSystemDatabase();
  for (int type : {1, 3}) {
    std::vector<gamedata::DatabaseRecordContents>& records = system.types[static_cast<std::size_t>(type)].records;
    while (records.size() < 20) records.push_back({{100, 100, 0}, {""}});
  }
  system.types[1].records[1].strings[0] = "BGM/Loop.ogg";
  system.types[3].records[3].strings[0] = "SE/chime.wav";
  ASSERT_TRUE(gamedata::WriteFileBytes(data + "BasicData/SysDataBase.dat", gamedata::WriteDatabaseDat(system)));
  ASSERT_TRUE(
      gamedata::WriteFileBytes(data + "BasicData/SysDataBase.project", gamedata::WriteDatabaseProject(system)));
  const std::vector<std::uint8_t> tone = zdtools::MakeToneWave(kEffectRate, 660.0, 4000, 0.3);
  ASSERT_TRUE(WriteBytesToFile(data + "SE/chime.wav", tone));
  zdtools::OggVorbisSpec quiet;
  const std::vector<std::uint8_t> music =
      zdtools::MakeOggVorbis(quiet, std::vector<std::int16_t>(static_cast<std::size_t>(2 * 44100), 0));
  ASSERT_TRUE(WriteBytesToFile(data + "BGM/Loop.ogg", music));
  ASSERT_TRUE(WriteBytesToFile(data + "BGM/Tune.ogg", music));
  setenv("ZD_MIDI_SOUNDFONT", "/usr/share/sounds/sf2/TimGM6mb.sf2", 1);

  engine::StatusDebugData page;
  std::int32_t first = 0, second = 0, length = 0;
  int firstFrame = 0;
  bool seen = false;
  player.onPoll = [&](int frame) {
    const std::int32_t position = GetVariable(2000020);
    if (first == 0 && position > 0) {
      first = position;
      firstFrame = frame;
    } else if (first != 0 && second == 0 && frame - firstFrame >= 60) {
      second = position;
      length = GetVariable(2000022);
      SetVariable(2000025, 1);
    }
    if (!seen && GetVariable(2000023) == 1) {
      page = PlayerStatusScreen::OverlayHost().DebugData();
      seen = true;
      player.Close();
    }
    if (frame > 3000) player.Close();
  };
  EXPECT_EQ(Run(), 0);
  unsetenv("ZD_MIDI_SOUNDFONT");
  ASSERT_TRUE(seen);

  // Query 3 is the MIDI player's position: it grows over 60 frames and stays inside the song;
  // query 5 is the song's length from its tempo map: 8 quarter notes at 500000 us each.
  EXPECT_GT(first, 0);
  EXPECT_GT(second, first);
  EXPECT_LT(second, length);
  EXPECT_NEAR(length, 4000, 1);
  // The debug page: the database sounds with a loaded sound (BGM 1 as the music fading out, SE
  // 3 and the registered entry of the music played by file name), the database names below the
  // registered entries, BGM before SE, then the names loaded by file name.
  EXPECT_EQ(page.soundsLoaded, 3);
  const std::string folderName = engine::StartUpState().DataFolder;
  EXPECT_EQ(page.loadedSoundNames,
            (std::vector<std::string>{"BGM/Loop.ogg", "SE/chime.wav", folderName + "BGM/Tune.ogg"}));
}

}  // namespace
