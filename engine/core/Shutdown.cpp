#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"
#include "engine/core/GameIni.h"
#include "engine/core/ProgramExit.h"
#include "engine/core/StartUp.h"

namespace engine {

void Shutdown() {
  EngineServices& s = Services();
  StartUpGlobals& g = StartUpState();
  s.FlushPendingSaveWrites();
  if (s.DebugWindowOpen()) s.CloseDebugWindow();
  if (g.MidiEnabled == 1) {
    s.GGS4Stop();
    s.GGS4ClearList();
    s.SleepMilliseconds(100);
  }
  s.AbortDownload();
  s.CloseMountedArchives();
  s.ReleaseMaskScreen();
  s.DeleteAllGraphs();
  s.DeleteAllSoftImages();
  s.ResetAllFonts();
  s.DeleteAllSoundHandles();
  WriteGameIni(0, LoopState().FrameSkipLevel);
  s.SleepMilliseconds(100);
  if (!g.GameFolder.empty()) s.SetCurrentFolder(g.GameFolder);
  for (const std::u16string& font : g.PrivateFontList) s.RemovePrivateFont(font);
  LoopState().LibraryEnding = true;
  s.LibraryShutDown();
  s.FreePreloadBuffers();
  ExitProgram(0);
}

}  // namespace engine
