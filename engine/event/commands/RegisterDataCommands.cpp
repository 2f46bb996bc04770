#include "engine/event/EventRun.h"
#include "engine/event/commands/DataCommands.h"

void RegisterDataCommands() {
  // The string command may leave a text input open and the key-input command may start a
  // wait: both end the context's turn, so they run as result handlers.
  SetEventCommandHandler(122, RunStringCommand, false);
  SetEventCommandHandler(123, RunKeyInputCommand, false);
  SetEventCommandHandler(125, RunInputSimulationCommand, true);
  SetEventCommandHandler(126, RunInputEnableCommand, true);
  SetEventCommandHandler(230, RunRouteSwitchOnCommand, true);
  SetEventCommandHandler(231, RunRouteSwitchOffCommand, true);
  SetEventCommandHandler(240, RunChipSettingCommand, true);
  SetEventCommandHandler(241, RunTilesetChangeCommand, true);
  SetEventCommandHandler(242, RunTilePaintCommand, true);
  SetEventCommandHandler(250, RunDatabaseCommand, true);
  SetEventCommandHandler(251, RunDatabaseCsvCommand, true);
  SetEventCommandHandler(252, RunDatabaseRecordCommand, true);
  SetKeyWaitStep(RunKeyInputStep);
}
