#include "engine/event/EventCommandTable.h"
#include "engine/event/EventRun.h"
#include "engine/event/commands/DataCommands.h"
#include "engine/event/commands/MapCommands.h"

void RegisterDataCommands() {
  // Each runs in the mode the command table gives its code: the string command may leave a
  // text input open and the key-input command may start a wait, so both end the context's
  // turn; the map commands hand the turn back too, so the turn's tests (and the report of a
  // failed database read) come before the next line; the others run inline.
  SetEventCommandHandler(cmd::kStringOperation, RunStringCommand);
  SetEventCommandHandler(cmd::kKeyInput, RunKeyInputCommand);
  SetEventCommandHandler(cmd::kInputSimulation, RunInputSimulationCommand);
  SetEventCommandHandler(cmd::kInputEnable, RunInputEnableCommand);
  SetEventCommandHandler(cmd::kRouteSwitchOn, RunRouteSwitchOnCommand);
  SetEventCommandHandler(cmd::kRouteSwitchOff, RunRouteSwitchOffCommand);
  SetEventCommandHandler(cmd::kChipSetting, RunChipSettingCommand);
  SetEventCommandHandler(cmd::kTilesetChange, RunTilesetChangeCommand);
  SetEventCommandHandler(cmd::kTilePaint, RunTilePaintCommand);
  SetEventCommandHandler(cmd::kDatabase, RunDatabaseCommand);
  SetEventCommandHandler(cmd::kDatabaseCsv, RunDatabaseCsvCommand);
  SetEventCommandHandler(cmd::kDatabaseRecord, RunDatabaseRecordCommand);
  SetEventCommandHandler(cmd::kSound, RunSoundCommand);
  SetEventCommandHandler(cmd::kSpeech, RunRemovedVoiceCommand);
  SetEventCommandHandler(cmd::kSaveLoad, RunSaveLoadCommand);
  SetEventCommandHandler(cmd::kReadSaveVariable, RunReadSaveVariableCommand);
  SetEventCommandHandler(cmd::kWriteSaveVariable, RunWriteSaveVariableCommand);
  SetKeyWaitStep(RunKeyInputStep);
  SetEventCommandHandler(cmd::kVariableOperationPlus, RunVariableOperationPlusCommand);
  SetEventCommandHandler(cmd::kTransfer, RunTransferCommand);
  SetEventCommandHandler(cmd::kMoveRoute, RunMoveRouteCommand);
  SetEventCommandHandler(cmd::kWaitForMoves, RunWaitForMovesCommand);
  SetEventCommandHandler(cmd::kParty, RunPartyCommand);
  SetEventCommandHandler(cmd::kShake, RunShakeCommand);
  SetEventCommandHandler(cmd::kScroll, RunScrollCommand);
  // Event control.
  SetEventCommandHandler(cmd::kEndEvent, RunStopEventCommand);
  SetEventCommandHandler(cmd::kEraseEvent, RunEraseEventCommand);
  SetEventCommandHandler(cmd::kReturnToTitle, RunReturnToTitleCommand);
  SetEventCommandHandler(cmd::kEndGame, RunEndGameCommand);
  SetEventCommandHandler(cmd::kFreezeMapView, RunFreezeMapViewCommand);
  SetEventCommandHandler(cmd::kUnfreezeMapView, RunUnfreezeMapViewCommand);
}
