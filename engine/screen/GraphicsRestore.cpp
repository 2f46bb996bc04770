#include "engine/screen/GraphicsRestore.h"

#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"
#include "engine/core/FontServices.h"
#include "engine/screen/GraphicCache.h"
#include "engine/screen/PictureFiles.h"
#include "engine/screen/ScreenServices.h"
#include "engine/screen/SystemState.h"

namespace engine {

void RestoreEngineGraphics(int mode) {
  EngineServices& s = Services();
  s.Archives().SetCurrentFolder(StartUpState().GameFolder);
  s.Screen().LoadChoiceWindowGraphics();
  s.Screen().LoadMessageWindowGraphic();
  ReLoadGraphic(mode);
  // The map view keeps its tiles, characters, panorama and fog in a cache of its own.
  s.Map().ReloadMapGraphics(mode);
  // The icons again (this clears the character-graphic cache too).
  s.Screen().LoadIconImages();
  ReloadAllPictures(mode);
  s.Screen().CreateTransitionScreens(StartUpState().ScreenWidth, StartUpState().ScreenHeight);
  TheSystemState().SetTransitionImage(-2, 0, 0);
  World().tileFlagsRefreshRequest = true;
}

void RestoreAfterScreenModeChange() {
  EngineServices& s = Services();
  s.Graphics().SetDrawTarget(-2);
  s.Fonts().SetupGameFonts();
  RestoreEngineGraphics(1);
}

}  // namespace engine
