// The outer loop (one pass per new game) and the inner loop over the scene table.
#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"
#include "engine/core/FrameStats.h"
#include "engine/core/GameIni.h"
#include "engine/core/GameScene.h"
#include "engine/core/MapCoordinates.h"
#include "engine/core/StartUp.h"

namespace engine {
namespace {

void RecreateTransitionScreens() {
  const StartUpGlobals& g = StartUpState();
  const int scale = g.ScreenScale > 0 ? g.ScreenScale : 1;
  Services().Screen().CreateTransitionScreens(g.ScreenWidth / scale * scale, g.ScreenHeight / scale * scale);
}

// A game whose data files cannot all be read does not start: the reader has said why.
void EndOnFailedDataRead() {
  if (Services().GameData().DataReadFailed()) Shutdown(kStartUpFailedExitCode);
}

// Throws away the previous game and sets up a new one.
void StartNewGame(bool firstPass) {
  EngineServices& s = Services();
  StartUpGlobals& g = StartUpState();
  EngineWorld& w = World();

  // The events of the game before end while its state stands: an input one holds open ends
  // as cancelled into that game's variables, not the new game's.
  if (!firstPass) s.Events().EndRunningEvents();
  s.Graphics().SetDrawTarget(-2);
  s.Screen().ClearGraphicCache();
  s.Graphics().DeleteAllGraphs();
  s.Graphics().DeleteAllSoftImages();
  s.Screen().ClearMaskImages();
  if (s.Graphics().GetMaskScreenUse()) {
    s.Screen().PaintMaskScreen(0);
    s.Screen().RecordMaskClear();
  }
  RecreateTransitionScreens();
  w.pendingCommonEventStart = -1;
  s.Screen().ClearPictures();
  s.Screen().LoadMessageWindowGraphic();
  s.Screen().LoadChoiceWindowGraphics();
  s.Graphics().AllocateMaskScreen();
  s.Graphics().SetMaskScreenUse(0);

  if (s.GameData().ReadGameDatFile(g.DataFolder + g.BasicDataFolder + "Game.dat", false) == 0) {
    s.GameData().ReadGameDatFile(g.GameFolder + "Game.dat", true);
  }
  EndOnFailedDataRead();
  s.Window().ApplyNewGameUiLanguage(g.SystemLanguageName);
  if (!g.SystemLanguageName.empty() && g.SystemLanguageName != "Japanese") g.UiLanguage = 1;
  g.DrawFilterSetting = w.basic.Byte(18);
  s.Window().SetRunWhileInactiveFlag(w.basic.Byte(19));
  s.Window().SetMouseCursorVisible(w.mouseCursorVisible);

  s.Events().ClearCommonEventMaps();
  if (s.GameData().ReadCommonEventFile(g.BasicDataFolder + "CommonEvent.dat") == 0) {
    Shutdown(kStartUpFailedExitCode);
  }
  s.Events().RebuildCommonEventNameMap();
  ComposeWindowTitle(2);

  for (int kind = 0; kind < 3; ++kind) s.Sound().PlayGameSound(kind, -1, 0);
  for (int i = 0; i < 3; ++i) s.Sound().UpdateSoundManager();
  s.Sound().DeleteAllSoundHandles();
  s.Sound().RenewSoundManager();
  s.Sound().UpdateSoundManager();

  w.saveLoaded = false;
  if (!w.replayPlaying) {
    s.Input().RenewReplayStream();
  } else {
    s.Input().ReseedFromReplay();
  }
  if (!firstPass || g.TestPlayFlag) s.GameData().SetUpDatabases();
  s.Fonts().SetupGameFonts();
  s.Screen().LoadIconImages();
  RecreateTransitionScreens();
  s.Screen().RenewSystemState();
  // The fresh system state: no transfer, no transition, no error text.
  w.transfer = MapTransferRequest();
  w.transitionFreeze = false;
  w.transitionScreenHidden = false;
  w.textInputActive = 0;
  w.lastErrorText.clear();
  s.GameData().StoreRegisteredSoundSlots();
  s.GameData().RenewVariableDatabase();
  s.GameData().RenewVariableStore();
  EndOnFailedDataRead();
  s.Screen().RenewScreenState();
  s.Map().RenewPlayerAndMap();
  s.Screen().RenewPictureList();
  s.Input().ResetInputState();
  s.GameData().ResetSystemValues();
  s.Map().ApplyMovementSettings();
  LoopState().FrameSkipLevel = GameIni().FrameSkip;
  SetFrameSkipLevel(GameIni().FrameSkip);
  s.Map().RenewSaveStateStore();

  w.sceneIndex = 1;
  w.currentMap = -1;
  w.transfer.requested = false;
  w.transfer.map = s.GameData().ReadDatabaseNumber(7, 0, 0);
  w.transfer.x = HalfTilesOf(s.GameData().ReadDatabaseNumber(7, 0, 1), false);
  w.transfer.y = HalfTilesOf(s.GameData().ReadDatabaseNumber(7, 0, 2), false);
  RecreateTransitionScreens();
  s.GameData().ReadTilesetFile(g.BasicDataFolder + "TileSetData.dat");
  EndOnFailedDataRead();
  if (g.TestPlayFlag) {
    s.GameData().BuildDatabaseNameMaps();
    w.statusOverlayMode = 1;
  } else {
    w.statusOverlayMode = -10;
  }
  ComposeWindowTitle(3);
  s.Events().CompileCommonEvents();
  ComposeWindowTitle(4);
  s.Events().ResetMainEventContext();
  s.GameData().LinkDatabases();
}

}  // namespace

void RunGameLoops(GameScene& scene) {
  EngineServices& s = Services();
  EngineWorld& w = World();
  bool firstPass = true;
  for (;;) {
    StartNewGame(firstPass);
    firstPass = false;
    bool newGame = false;
    while (s.Library().LibraryProcessMessages() == 0) {
      // The scene index is 0, 1 or -1 here; only 0 and 1 have functions.
      if (w.sceneIndex >= 0 && w.sceneIndex < static_cast<int>(scene.sceneTable.size()) &&
          scene.sceneTable[w.sceneIndex] != nullptr) {
        scene.sceneTable[w.sceneIndex](scene);
      }
      if (w.sceneIndex == 0) {
        LoopState().StateReloadFlag = true;
        newGame = true;
        break;
      }
      if (w.sceneIndex == -1) break;
    }
    if (!newGame) return;
  }
}

}  // namespace engine
