// One game frame: update part and draw part, the map transfer and the map scene.
#include <algorithm>

#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"
#include "engine/core/FrameLoop.h"

namespace engine {
namespace {

// The negative part of the tone darkens what is drawn next; a positive part is added later.
void ApplyToneBrightness() {
  const int* tone = World().tone;
  if (tone[0] > 0 && tone[1] > 0 && tone[2] > 0) return;
  auto channel = [](int c) { return c > 0 ? 255 : std::clamp(255 + c, 0, 255); };
  Services().SetBrightnessRGB(channel(tone[0]), channel(tone[1]), channel(tone[2]));
}

bool UpdatePartStopped() {
  const EngineWorld& w = World();
  return w.saveLoaded || LoopState().StateReloadFlag || w.sceneIndex == -1;
}

// What both frame orders run once the player has moved: a pending transfer, then the windows,
// pictures, sound, transition and screen effects.
void UpdateAfterPlayer(GameScene& scene) {
  EngineServices& s = Services();
  if (World().transfer.requested) TransferMap(scene);
  s.UpdateChoiceWindow();
  s.UpdateMessageWindow();
  s.UpdatePictures();
  s.UpdateSoundManager();
  s.UpdateTransitionTimer();
  s.UpdateScreenEffects();
}

// Runs the update part; false when a loaded save or a replaced state stopped it.
bool UpdateGame(GameScene& scene) {
  EngineServices& s = Services();
  EngineWorld& w = World();
  if (w.basic.EditVersion() > 230) {
    s.UpdateMapManager();
    s.UpdatePlayer(0, 1);
    s.ScrollPanorama();
    s.ScrollFog();
    s.PollDownload();
    s.RunMainEventContext();
    s.RunParallelCommonEvents();
    if (UpdatePartStopped()) return false;
    s.UpdatePlayer(1, 0);
    UpdateAfterPlayer(scene);
    return true;
  }
  s.UpdateMapManager();
  s.RunMainEventContext();
  s.RunParallelCommonEvents();
  if (UpdatePartStopped()) return false;
  s.UpdatePlayer(1, 1);
  UpdateAfterPlayer(scene);
  s.ScrollPanorama();
  s.ScrollFog();
  s.PollDownload();
  return true;
}

// After the game state was replaced (a loaded save, a reset, a test-play reload).
void RebuildAfterReplacedState(GameScene& scene) {
  EngineServices& s = Services();
  EngineWorld& w = World();
  w.textInputActive = 0;
  w.textInputHandle = -1;
  s.CloseChoiceWindow();
  s.ClearGraphicCache();
  scene.Reset();
  s.LoadChoiceWindowGraphics();
  s.CloseMessageWindow();
  s.LoadMessageWindowGraphic();
  LoopState().StateReloadFlag = false;
  w.saveLoaded = false;
  s.RestoreMusicAfterReload();
  s.LinkDatabases();
  s.ReadCommonEventFile(StartUpState().BasicDataFolder + "CommonEvent.dat");
  s.CompileCommonEvents();
  if (w.mapLoaded) s.ReloadCurrentMapTiles(w.currentMap);
  s.ResetMainEventContext();
  w.rebuildInProgress = true;
  s.UpdateMapManager();
  w.rebuildInProgress = false;
  if (w.clearScreenAfterReload) {
    s.ClearDrawTargetAlias();
    s.PresentScreen();
    w.clearScreenAfterReload = false;
  }
}

void DrawFrame(GameScene& scene) {
  EngineServices& s = Services();
  EngineWorld& w = World();
  const StartUpGlobals& g = StartUpState();
  const std::int64_t start = s.GetTimeMicroseconds();
  s.ApplyScreenFilters(0);
  s.ClearDrawTarget();
  scene.drawAccumulator = 0;
  s.SetTextureFilterMode(0);
  if (w.transitionScreenHidden) {
    s.DrawTransition();
  } else {
    ApplyToneBrightness();
    if (w.mapShown) {
      DrawMapScene(scene);
    } else {
      s.SetBlendModeState(0, 255);
      s.BlitGraph(0, 0, w.secondTransitionGraph, false);
    }
    int r = 255, gr = 255, b = 255;
    s.ApplyScreenTone(1, r, gr, b);
    s.SetBrightnessRGB(255, 255, 255);
    s.SetTextureFilterMode(g.DrawFilterSetting);
    s.SetBlendModeState(2, 255);
    s.DrawBoxShape(0, 0, 1, 1, 0, true);
    s.SetBlendModeState(0, 255);
    s.ApplyScreenFilters(1);
    if (s.CaptureScreenImage()) s.ReloadPicturesShowingFile("<MAP_SCREENSHOT>");
    s.DrawPictureBand(0);
    s.SetBrightnessRGB(255, 255, 255);
    s.DrawMessageWindow();
    s.DrawChoiceWindow();
    s.DrawPictureBand(1);
    s.SetTextureFilterMode(0);
    const FlashState& flash = w.flash;
    if (flash.remaining > 0) {
      // A flash without a length shows at full strength rather than dividing by zero.
      const int parameter = flash.total > 0 ? std::clamp(flash.remaining * 255 / flash.total, 0, 255) : 255;
      s.SetBlendModeState(1, parameter);
      s.SetBrightnessRGB(255, 255, 255);
      s.DrawBoxShape(0, 0, g.ScreenWidth, g.ScreenHeight,
                     s.MakeScreenColor(std::clamp(flash.red, 0, 255), std::clamp(flash.green, 0, 255),
                                       std::clamp(flash.blue, 0, 255)),
                     true);
    }
    s.DrawTransition();
    s.DrawEventTextInputs();
  }
  s.DrawStatusOverlay();
  s.ApplyScreenFilters(2);
  LoopState().DrawDurationUs = s.GetTimeMicroseconds() - start;
  w.charaChipReloadRequest = false;
}

}  // namespace

void UpdateAndDrawFrame(GameScene& scene) {
  EngineServices& s = Services();
  EngineWorld& w = World();
  LoopGlobals& loop = LoopState();
  if (w.currentMap == -1) TransferMap(scene);
  if (w.sceneIndex == -1) return;
  if (loop.StateReloadFlag) RebuildAfterReplacedState(scene);
  w.frameCounter = (w.frameCounter + 1) % 10000000;
  if (w.tileFlagsRefreshRequest) {
    w.tileFlagsRefreshRequest = false;
    s.RefreshTileFlags();
    if (w.tilesetDrawMode == 1) s.LoadTilesetImages();
  }
  if (!UpdateGame(scene)) return;
  s.FlushPendingSaveWrites();
  loop.FrameStartStamps[0] = s.GetTimeMicroseconds() - loop.FrameStartStamps[0];
  scene.viewX = w.scrollX / 4;
  scene.viewY = w.scrollY / 4;
  if (w.charaChipReloadRequest) s.LoadEventCharaChips();
  scene.previousFrameDrawn = false;
  if (scene.drawThisFrame) {
    if (w.basic.EditVersion() >= 331 || !w.transitionFreeze) scene.catchUpLatch = true;
    if (!w.transitionFreeze) {
      scene.previousFrameDrawn = true;
      DrawFrame(scene);
    }
  }
  if (w.debugLogRefreshPending) s.RefreshDebugWindow();
}

void TransferMap(GameScene& scene) {
  EngineServices& s = Services();
  EngineWorld& w = World();
  w.transfer.requested = false;
  bool loaded = false;
  if (w.currentMap != w.transfer.map) {
    s.FreeUnusedSounds(0);
    s.LoadMap(w.transfer.map);
    if (w.sceneIndex == -1) return;
    s.StartMapSound();
    loaded = true;
  }
  s.SetCharacterPosition(w.transfer.x, w.transfer.y);
  s.SetMapScrollCenter(w.transfer.x, w.transfer.y);
  s.ResetPlayerTransferState();
  s.UpdateMapManager();
  if (loaded) {
    s.ClearGraphicCache();
    scene.Reset();
  }
  s.GatherPartyFollowers();
}

void DrawMapScene(GameScene& scene) {
  EngineServices& s = Services();
  EngineWorld& w = World();
  const StartUpGlobals& g = StartUpState();
  ApplyToneBrightness();
  s.DrawPanorama();
  s.DrawPicturesInRange(-0x7FFFFFFF - 1, -100000);
  if (s.GetMaskScreenUse()) s.SetMaskScreenUse(0);
  ApplyToneBrightness();
  s.SetTextureFilterMode(w.mapFilterSetting == 1 ? 2 : 0);
  w.mapDrawCacheKey = -99999;
  s.DrawMapLayers(0, -1);
  s.SetTextureFilterMode(g.DrawFilterSetting);
  s.DrawPicturesInRange(-99999, -1);
  if (s.GetMaskScreenUse()) s.SetMaskScreenUse(0);
  s.SetTextureFilterMode(w.mapFilterSetting == 1 ? 1 : 0);
  ApplyToneBrightness();

  scene.drawOrder.BuildDrawOrder();
  int r = 255, gr = 255, b = 255;
  s.ApplyScreenTone(0, r, gr, b);

  const int tile = g.TileSize > 0 ? g.TileSize : 32;
  const int mapPixels = std::clamp(w.mapHeight, 0, 20000) * tile;
  int y0 = w.scrollY / 4;
  // A map without rows has no row to wrap to.
  if (mapPixels > 0) {
    y0 %= mapPixels;
    if (w.tilesetDrawMode == 0) {
      while (y0 > mapPixels) y0 -= mapPixels;
      while (y0 < 0) y0 += mapPixels;
    } else if (w.tilesetDrawMode == 1) {
      const double limit = (static_cast<double>(mapPixels / tile) - g.ScreenHeight / tile) * tile;
      while (y0 > limit) y0 -= mapPixels;
    }
  }

  for (;;) {
    s.SetBrightnessRGB(r, gr, b);
    const int item = scene.drawOrder.NextDrawItem(y0);
    if (item == -1) break;
    if (item >= 0 || (item <= -10 && item >= -19)) {
      s.DrawCharacterSprite(item);
    } else if (item <= -20) {
      s.DrawMapLayers(1, -1000 - item);
    }
  }
  s.DrawMapLayers(2, -1);
  s.DrawFog();
}

}  // namespace engine
