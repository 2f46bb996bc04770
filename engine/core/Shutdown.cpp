#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"
#include "engine/core/GameIni.h"
#include "engine/core/ProgramExit.h"
#include "engine/core/QuitWatch.h"
#include "engine/core/StartUp.h"

namespace engine {

void Shutdown(int exitCode) {
  EngineServices& s = Services();
  StartUpGlobals& g = StartUpState();
  // A game that ended on a data file it could not read did not end normally either.
  if (exitCode == 0 && s.GameData().DataReadFailed()) exitCode = 1;
  NoteOrderlyEndBegun(exitCode);
  s.Map().FlushPendingSaveWrites();
  if (s.Tools().DebugWindowOpen()) s.Tools().CloseDebugWindow();
  if (g.MidiEnabled == 1) {
    s.Sound().GGS4Stop();
    s.Sound().GGS4ClearList();
    s.Clock().SleepMilliseconds(100);
  }
  s.Tools().AbortDownload();
  s.Archives().CloseMountedArchives();
  s.Graphics().ReleaseMaskScreen();
  s.Graphics().DeleteAllGraphs();
  s.Graphics().DeleteAllSoftImages();
  s.Fonts().ResetAllFonts();
  s.Sound().DeleteAllSoundHandles();
  // The quit watch is given the same bytes: whichever of the two writes last, Game.ini holds them.
  UpdateQuitWatchSettings();
  WriteGameIni(0, LoopState().FrameSkipLevel);
  NoteOrderlyEndDoneWithGameIni();
  s.Clock().SleepMilliseconds(100);
  if (!g.GameFolder.empty()) s.Archives().SetCurrentFolder(g.GameFolder);
  for (const std::u16string& font : g.PrivateFontList) s.Fonts().RemovePrivateFont(font);
  LoopState().LibraryEnding = true;
  s.Library().LibraryShutDown();
  s.Archives().FreePreloadBuffers();
  ExitProgram(exitCode);
}

}  // namespace engine
