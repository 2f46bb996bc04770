// One game frame: update part and draw part, the map transfer and the map scene.
#include <algorithm>

#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"
#include "engine/core/FrameLoop.h"

namespace engine {
namespace {

// The negative part of the tone darkens what is drawn next; a positive part is added later.
void ApplyToneBrightness() {
  const ScreenFrameValues values = Services().Screen().FrameValues();
  const int* tone = values.tone;
  // With all three channels positive the brightness stays as the caller left it. Otherwise a tone
  // of 40, -55, 0 gives 255, 200, 255.
  if (tone[0] > 0 && tone[1] > 0 && tone[2] > 0) return;
  auto channel = [](int c) { return c > 0 ? 255 : std::clamp(255 + c, 0, 255); };
  Services().Graphics().SetBrightnessRGB(channel(tone[0]), channel(tone[1]), channel(tone[2]));
}

// Asked right after the events have run, since they can replace the state. A stopped frame moves
// no player and draws nothing.
bool UpdatePartStopped() {
  const EngineWorld& w = World();
  return w.saveLoaded || LoopState().StateReloadFlag || w.sceneIndex == -1;
}

// What both frame orders run once the player has moved: a pending transfer, then the windows,
// pictures, sound, transition and screen effects.
void UpdateAfterPlayer(GameScene& scene) {
  EngineServices& s = Services();
  // The transfer comes first, so the windows, pictures and effects below are updated for the new
  // map and not for the one being left.
  if (World().transfer.requested) TransferMap(scene);
  s.Screen().UpdateChoiceWindow();
  s.Screen().UpdateMessageWindow();
  s.Screen().UpdatePictures();
  s.Sound().UpdateSoundManager();
  s.Screen().UpdateTransitionTimer();
  s.Screen().UpdateScreenEffects();
}

// Runs the update part; false when a loaded save or a replaced state stopped it.
bool UpdateGame(GameScene& scene) {
  EngineServices& s = Services();
  EngineWorld& w = World();
  // Newer data splits the player update around the events and scrolls before them, so panorama,
  // fog and download polling also advance on a frame that stops. The older order does them last
  // and skips them on such a frame.
  if (w.basic.EditVersion() > 230) {
    s.Map().UpdateMapManager();
    s.Map().UpdatePlayer(0, 1);
    s.Map().ScrollPanorama();
    s.Map().ScrollFog();
    s.Tools().PollDownload();
    s.Events().RunMainEventContext();
    s.Events().RunParallelCommonEvents();
    if (UpdatePartStopped()) return false;
    s.Map().UpdatePlayer(1, 0);
    UpdateAfterPlayer(scene);
    return true;
  }
  s.Map().UpdateMapManager();
  s.Events().RunMainEventContext();
  s.Events().RunParallelCommonEvents();
  if (UpdatePartStopped()) return false;
  s.Map().UpdatePlayer(1, 1);
  UpdateAfterPlayer(scene);
  s.Map().ScrollPanorama();
  s.Map().ScrollFog();
  s.Tools().PollDownload();
  return true;
}

// After the game state was replaced (a loaded save, a reset, a test-play reload).
void RebuildAfterReplacedState(GameScene& scene) {
  EngineServices& s = Services();
  EngineWorld& w = World();
  w.textInputActive = 0;
  w.textInputHandle = -1;
  s.Screen().CloseChoiceWindow();
  s.Screen().ClearGraphicCache();
  scene.Reset();
  s.Screen().LoadChoiceWindowGraphics();
  s.Screen().CloseMessageWindow();
  s.Screen().LoadMessageWindowGraphic();
  // Both flags must be down before UpdateGame runs later in this same frame, or UpdatePartStopped
  // would end that update too.
  LoopState().StateReloadFlag = false;
  w.saveLoaded = false;
  s.Sound().RestoreMusicAfterReload();
  // The databases and the common events are what the replacing step left: a load reads the
  // databases again and, in test play only, CommonEvent.dat (events inserted from files
  // outside test play stay callable); a test-play reload and a new game read their own.
  s.Events().CompileCommonEvents();
  if (w.mapLoaded) s.Map().ReloadCurrentMapTiles(w.currentMap);
  s.Events().ResetMainEventContext();
  // Raised for this one call only; the UpdateMapManager call of the normal update that follows
  // runs with it down.
  w.rebuildInProgress = true;
  s.Map().UpdateMapManager();
  w.rebuildInProgress = false;
  // Presented at once, because this frame may not be marked for drawing and the old picture would
  // then stay on the screen.
  if (w.clearScreenAfterReload) {
    s.Graphics().ClearDrawTargetAlias();
    s.Graphics().PresentScreen();
    w.clearScreenAfterReload = false;
  }
}

void DrawFrame(GameScene& scene) {
  EngineServices& s = Services();
  EngineWorld& w = World();
  const StartUpGlobals& g = StartUpState();
  const std::int64_t start = s.Clock().GetTimeMicroseconds();
  s.Screen().ApplyScreenFilters(0);
  s.Graphics().ClearDrawTarget();
  // Starting again from zero is what spaces the drawn frames: with an increment of 0.25 the next
  // drawing is due four frames later.
  scene.drawAccumulator = 0;
  s.Graphics().SetTextureFilterMode(0);
  const ScreenFrameValues screen = s.Screen().FrameValues();
  // While the transition hides the screen, the scene, pictures and windows are left out; only the
  // transition and the status overlay are drawn.
  if (w.transitionScreenHidden) {
    s.Screen().DrawTransition();
  } else {
    ApplyToneBrightness();
    if (screen.mapShown) {
      DrawMapScene(scene);
    } else {
      s.Graphics().SetBlendModeState(0, 255);
      s.Graphics().BlitGraph(0, 0, w.secondTransitionGraph, false);
    }
    int r = 255, gr = 255, b = 255;
    s.Screen().ApplyScreenTone(1, r, gr, b);
    s.Graphics().SetBrightnessRGB(255, 255, 255);
    s.Graphics().SetTextureFilterMode(g.DrawFilterSetting);
    s.Graphics().SetBlendModeState(2, 255);
    s.Graphics().DrawBoxShape(0, 0, 1, 1, 0, true);
    s.Graphics().SetBlendModeState(0, 255);
    s.Screen().ApplyScreenFilters(1);
    // Captured after the map and its tone but before the picture bands and windows, which
    // therefore are not in the image. Pictures showing it are reloaded here so that the bands
    // below already draw the new capture.
    if (s.Screen().CaptureScreenImage()) s.Screen().ReloadPicturesShowingFile("<MAP_SCREENSHOT>");
    s.Screen().DrawPictureBand(0);
    s.Graphics().SetBrightnessRGB(255, 255, 255);
    s.Screen().DrawMessageWindow();
    s.Screen().DrawChoiceWindow();
    s.Screen().DrawPictureBand(1);
    s.Graphics().SetTextureFilterMode(0);
    const FlashState& flash = screen.flash;
    // The flash fades with the time left: 15 remaining of 60 gives 15 * 255 / 60 = 63. It covers
    // pictures and windows, but not the transition and text inputs drawn after it.
    if (flash.remaining > 0) {
      // A flash without a length shows at full strength rather than dividing by zero.
      const int parameter = flash.total > 0 ? std::clamp(flash.remaining * 255 / flash.total, 0, 255) : 255;
      s.Graphics().SetBlendModeState(1, parameter);
      s.Graphics().SetBrightnessRGB(255, 255, 255);
      s.Graphics().DrawBoxShape(0, 0, g.ScreenWidth, g.ScreenHeight,
                     s.Graphics().MakeScreenColor(std::clamp(flash.red, 0, 255), std::clamp(flash.green, 0, 255),
                                       std::clamp(flash.blue, 0, 255)),
                     true);
    }
    s.Screen().DrawTransition();
    s.Events().DrawEventTextInputs();
  }
  s.Screen().DrawStatusOverlay();
  s.Screen().ApplyScreenFilters(2);
  LoopState().DrawDurationUs = s.Clock().GetTimeMicroseconds() - start;
  // Withdrawn here and not where UpdateAndDrawFrame serves it, so a request outlasts skipped
  // frames until the sprites have been drawn.
  w.charaChipReloadRequest = false;
  // Every sprite has reloaded its chips for the changed graphics in this frame's draw.
  w.GraphicRefreshFlag = false;
}

}  // namespace

void UpdateAndDrawFrame(GameScene& scene) {
  EngineServices& s = Services();
  EngineWorld& w = World();
  LoopGlobals& loop = LoopState();
  // Without a current map the transfer target supplies the first one. If loading it ends the scene
  // (index -1), nothing below may run.
  if (w.currentMap == -1) TransferMap(scene);
  if (w.sceneIndex == -1) return;
  if (loop.StateReloadFlag) RebuildAfterReplacedState(scene);
  s.Screen().CountDrawnFrame();
  if (w.tileFlagsRefreshRequest) {
    w.tileFlagsRefreshRequest = false;
    s.Map().RefreshTileFlags();
    if (s.Screen().FrameValues().tileMode == 1) s.Map().LoadTilesetImages();
  }
  if (!UpdateGame(scene)) return;
  s.Map().FlushPendingSaveWrites();
  // Turns the stamp FrameLoop took just before this call into the duration of the update part:
  // 5000000 at the start and 5003200 now leave 3200 microseconds. The draw part is timed
  // separately in DrawFrame.
  loop.FrameStartStamps[0] = s.Clock().GetTimeMicroseconds() - loop.FrameStartStamps[0];
  // The scroll position counts quarter pixels: 130 gives a view at 32. The division rounds toward
  // zero.
  scene.viewX = w.scrollX / 4;
  scene.viewY = w.scrollY / 4;
  if (w.charaChipReloadRequest) s.Map().LoadEventCharaChips();
  // FrameLoop presents at the start of the next frame, after pacing, and only if this is set. A
  // skipped frame thus leaves the last picture standing.
  scene.previousFrameDrawn = false;
  if (scene.drawThisFrame) {
    // The latch makes PaceByCatchingUp add up lateness and smooth over three frames. Data before
    // version 331 does not set it during a frozen transition.
    if (w.basic.EditVersion() >= 331 || !w.transitionFreeze) scene.catchUpLatch = true;
    // A freeze neither draws nor empties the accumulator, so drawing is due again as soon as it
    // ends.
    if (!w.transitionFreeze) {
      scene.previousFrameDrawn = true;
      DrawFrame(scene);
    }
  }
  if (w.debugLogRefreshPending) s.Tools().RefreshDebugWindow();
}

void TransferMap(GameScene& scene) {
  EngineServices& s = Services();
  EngineWorld& w = World();
  // Cleared first, so that the early return after a load that ends the scene leaves no request
  // pending.
  w.transfer.requested = false;
  bool loaded = false;
  // A transfer within the same map only moves the player: map, sounds and cached graphics stay.
  if (w.currentMap != w.transfer.map) {
    s.Sound().FreeUnusedSounds(0);
    s.Map().LoadMap(w.transfer.map);
    if (w.sceneIndex == -1) return;
    s.Map().StartMapSound();
    loaded = true;
  }
  s.Map().SetCharacterPosition(w.transfer.x, w.transfer.y);
  w.transfer.point.clear();
  s.Map().SetMapScrollCenter(w.transfer.x, w.transfer.y);
  s.Map().ResetPlayerTransferState();
  s.Map().UpdateMapManager();
  if (loaded) {
    s.Screen().ClearGraphicCache();
    scene.Reset();
  }
  // Followers gather last, once the player stands at the new position.
  s.Map().GatherPartyFollowers();
}

// Paints from back to front: panorama, lowest pictures, lower map layers, the remaining negative
// pictures, then characters mixed with map rows, the top layer and the fog. Tone brightness and
// mask are set again after each group of pictures, which may have changed them.
void DrawMapScene(GameScene& scene) {
  EngineServices& s = Services();
  EngineWorld& w = World();
  const StartUpGlobals& g = StartUpState();
  const ScreenFrameValues screen = s.Screen().FrameValues();
  ApplyToneBrightness();
  s.Map().DrawPanorama();
  // The lower bound is the smallest int, written as a subtraction because 0x80000000 would be an
  // unsigned literal.
  s.Screen().DrawPicturesInRange(-0x7FFFFFFF - 1, -100000);
  if (s.Graphics().GetMaskScreenUse()) s.Graphics().SetMaskScreenUse(0);
  ApplyToneBrightness();
  s.Graphics().SetTextureFilterMode(screen.mapFilterSetting == 1 ? 2 : 0);
  w.mapDrawCacheKey = -99999;
  s.Map().DrawMapLayers(0, -1);
  s.Graphics().SetTextureFilterMode(g.DrawFilterSetting);
  s.Screen().DrawPicturesInRange(-99999, -1);
  if (s.Graphics().GetMaskScreenUse()) s.Graphics().SetMaskScreenUse(0);
  s.Graphics().SetTextureFilterMode(screen.mapFilterSetting == 1 ? 1 : 0);
  ApplyToneBrightness();

  scene.drawOrder.BuildDrawOrder();
  int r = 255, gr = 255, b = 255;
  s.Screen().ApplyScreenTone(0, r, gr, b);

  const int tile = g.TileSize > 0 ? g.TileSize : 32;
  const int mapPixels = std::clamp(w.mapHeight, 0, 20000) * tile;
  int y0 = w.scrollY / 4;
  // A map without rows has no row to wrap to.
  if (mapPixels > 0) {
    // Wraps the scroll into one map height: 1250 on a map of 30 rows of 32 (960 pixels) becomes
    // 290.
    y0 %= mapPixels;
    if (screen.tileMode == 0) {
      while (y0 > mapPixels) y0 -= mapPixels;
      while (y0 < 0) y0 += mapPixels;
    } else if (screen.tileMode == 1) {
      // The limit is the last scroll that still fills the screen. With 30 map rows and 15 on the
      // screen it is 480, so 500 becomes -460; NextDrawItem accepts negative values.
      const double limit = (static_cast<double>(mapPixels / tile) - g.ScreenHeight / tile) * tile;
      while (y0 > limit) y0 -= mapPixels;
    }
  }

  // Items from 0 up are events, -10 is the player, -11 to -15 are followers and -1 ends the order.
  // Lower ones carry a map row: -1007 draws row 7, -998 row -2. Brightness is set for each item,
  // as the previous one may have changed it.
  for (;;) {
    s.Graphics().SetBrightnessRGB(r, gr, b);
    const int item = scene.drawOrder.NextDrawItem(y0);
    if (item == -1) break;
    if (item >= 0 || (item <= -10 && item >= -19)) {
      s.Map().DrawCharacterSprite(item);
    } else if (item <= -20) {
      s.Map().DrawMapLayers(1, -1000 - item);
    }
  }
  s.Map().DrawMapLayers(2, -1);
  s.Map().DrawFog();
}

}  // namespace engine
