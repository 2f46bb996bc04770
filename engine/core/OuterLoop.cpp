// The outer loop (one pass per new game) and the inner loop over the scene table.
#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"
#include "engine/core/FrameStats.h"
#include "engine/core/GameIni.h"
#include "engine/core/GameScene.h"
#include "engine/core/StartUp.h"

namespace engine {
namespace {

void RecreateTransitionScreens() {
  const StartUpGlobals& g = StartUpState();
  const int scale = g.ScreenScale > 0 ? g.ScreenScale : 1;
  Services().CreateTransitionScreens(g.ScreenWidth / scale * scale, g.ScreenHeight / scale * scale);
}

// Throws away the previous game and sets up a new one.
void StartNewGame(bool firstPass) {
  EngineServices& s = Services();
  StartUpGlobals& g = StartUpState();
  EngineWorld& w = World();

  s.SetDrawTarget(-2);
  s.ClearGraphicCache();
  s.DeleteAllGraphs();
  s.DeleteAllSoftImages();
  s.ClearMaskImages();
  if (s.GetMaskScreenUse()) {
    s.PaintMaskScreen(0);
    s.RecordMaskClear();
  }
  RecreateTransitionScreens();
  w.pendingCommonEventStart = -1;
  s.ClearPictures();
  s.LoadMessageWindowGraphic();
  s.LoadChoiceWindowGraphics();
  s.AllocateMaskScreen();
  s.SetMaskScreenUse(0);

  if (s.ReadGameDatFile(g.DataFolder + g.BasicDataFolder + "Game.dat", false) == 0) {
    s.ReadGameDatFile(g.GameFolder + "Game.dat", true);
  }
  s.ApplyNewGameUiLanguage(g.SystemLanguageName);
  if (!g.SystemLanguageName.empty() && g.SystemLanguageName != "Japanese") g.UiLanguage = 1;
  g.DrawFilterSetting = w.basic.Byte(18);
  s.SetRunWhileInactiveFlag(w.basic.Byte(19));
  s.SetMouseCursorVisible(w.mouseCursorVisible);

  s.ClearCommonEventMaps();
  if (s.ReadCommonEventFile(g.BasicDataFolder + "CommonEvent.dat") == 0) Shutdown();
  s.RebuildCommonEventNameMap();
  ComposeWindowTitle(2);

  for (int kind = 0; kind < 3; ++kind) s.PlayGameSound(kind, -1, 0);
  for (int i = 0; i < 3; ++i) s.UpdateSoundManager();
  s.DeleteAllSoundHandles();
  s.RenewSoundManager();
  s.UpdateSoundManager();

  w.saveLoaded = false;
  if (!w.replayPlaying) {
    s.RenewReplayStream();
  } else {
    s.ReseedFromReplay();
  }
  if (!firstPass || g.TestPlayFlag) s.SetUpDatabases();
  s.SetupGameFonts();
  s.LoadIconImages();
  RecreateTransitionScreens();
  s.RenewSystemState();
  // The fresh system state: no transfer, no transition, no error text.
  w.transfer = MapTransferRequest();
  w.transitionFreeze = false;
  w.transitionScreenHidden = false;
  w.textInputActive = 0;
  w.lastErrorText.clear();
  s.StoreRegisteredSoundSlots();
  s.RenewVariableDatabase();
  s.RenewVariableStore();
  s.RenewScreenState();
  s.RenewPlayerAndMap();
  s.RenewPictureList();
  s.ResetInputState();
  s.ResetSystemValues();
  s.ApplyMovementSettings();
  LoopState().FrameSkipLevel = GameIni().FrameSkip;
  SetFrameSkipLevel(GameIni().FrameSkip);
  s.RenewSaveStateStore();

  w.sceneIndex = 1;
  w.currentMap = -1;
  w.transfer.requested = false;
  w.transfer.map = s.ReadDatabaseNumber(7, 0, 0);
  w.transfer.x = s.ReadDatabaseNumber(7, 0, 1) * 2;
  w.transfer.y = s.ReadDatabaseNumber(7, 0, 2) * 2;
  RecreateTransitionScreens();
  s.ReadTilesetFile(g.BasicDataFolder + "TileSetData.dat");
  if (g.TestPlayFlag) {
    s.BuildDatabaseNameMaps();
    w.statusOverlayMode = 1;
  } else {
    w.statusOverlayMode = -10;
  }
  ComposeWindowTitle(3);
  s.CompileCommonEvents();
  ComposeWindowTitle(4);
  s.ResetMainEventContext();
  s.LinkDatabases();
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
    while (s.LibraryProcessMessages() == 0) {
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
