/*
 * Seven system command codes are bound here to their handlers, and the services object behind
 * GetSystemCommandServices is chosen. A caller of that getter gets the installed object, or the
 * built-in base one while none is installed.
 */
#include "engine/event/EventCommandTable.h"
#include "engine/event/commands/SystemCommands.h"

namespace {
SystemCommandServices baseSystemCommandServices;
SystemCommandServices* installedSystemCommandServices = nullptr;
}  // namespace

// Stores the bare pointer without taking ownership, so the object must outlive its installation;
// null brings the base services back.
void SetSystemCommandServices(SystemCommandServices* services) { installedSystemCommandServices = services; }

SystemCommandServices& GetSystemCommandServices() {
  return installedSystemCommandServices != nullptr ? *installedSystemCommandServices : baseSystemCommandServices;
}

void RegisterSystemCommands() {
  SetEventCommandHandler(cmd::kCloseChoice, RunCloseChoiceCommand);
  SetEventCommandHandler(cmd::kCloseMessage, RunCloseMessageCommand);
  SetEventCommandHandler(cmd::kDebugText, RunDebugTextCommand);
  SetEventCommandHandler(cmd::kClearDebugText, RunClearDebugTextCommand);
  SetEventCommandHandler(cmd::kDownload, RunDownloadCommand);
  SetEventCommandHandler(cmd::kCommonEventByName, RunCommonEventByNameCommand);
  SetEventCommandHandler(cmd::kSystemCommand, RunSystemCommand);
}
