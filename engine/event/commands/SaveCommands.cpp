// The save and load command (220) and the commands that read (221) and write (222) one
// variable of a save without loading it. The file names they choose pass the data commands'
// confinement to the game folder before the save-state store sees them.
#include <string>

#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"
#include "engine/core/Paths.h"
#include "engine/data/DataServices.h"
#include "engine/data/VariableStore.h"
#include "engine/event/EventContext.h"
#include "engine/event/commands/CommandArgs.h"
#include "engine/event/commands/DataCommands.h"
#include "engine/event/commands/GameFolderFiles.h"
#include "engine/map/save/SaveStateStore.h"

using datacmd::Arg;

namespace {

const char kDefaultPrefix[] = "Save/SaveData";
constexpr std::int32_t kCommandCost = 100;

// Searches from the start again after each replacement, so text formed by one replacement can
// match in the next. With "\\" to "\", a run of four backslashes shrinks to three, two, then one.
// The text in `to` must not contain `from`, and `from` must not be empty, or the loop would never
// end.
std::string ReplaceEvery(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from)) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// A file name from a string variable: the internal backslash code becomes "\", then every
// doubled backslash one.
std::string FileNameFromText(const std::string& text) {
  // Goes first, so that a backslash made from the code merges with one standing beside it.
  std::string name = ReplaceEvery(text, std::string("\x01\x02\x01", 3), "\\");
  return ReplaceEvery(name, "\\\\", "\\");
}

// A numeric designation sets the slot and keeps the default prefix; a text one sets the name and
// leaves the slot at 0.
struct SaveDesignation {
  std::int32_t slot = 0;
  std::string name = kDefaultPrefix;
};

SaveDesignation Designate(EventContext& context, bool numeric) {
  const std::int32_t argument = Arg(datacmd::Current(context), 2);
  SaveDesignation designation;
  if (numeric) {
    designation.slot = GetArgumentValue(context, argument);
  } else {
    designation.name = FileNameFromText(GetArgumentString(context, argument));
  }
  return designation;
}

// False (after the report) for a name that could reach outside the game folder.
bool NameIsSafe(const std::string& name) {
  if (engine::IsSafeFilePath(name, 1) && PathStaysInGameFolder(name)) return true;
  ReportDataError(UiText("エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"), name,
                  ProcessingPoint());
  return false;
}

// Argument 3 is the ID itself unless bit 0 of argument 4 is set, in which case it is resolved
// through the context first. A flag word of 3 resolves it, one of 2 or a missing one does not.
std::int32_t SaveVariableId(EventContext& context) {
  const EventCommand& command = datacmd::Current(context);
  const std::int32_t id = Arg(command, 3);
  if (command.args.size() >= 5 && (Arg(command, 4) & 1) != 0) return GetArgumentValue(context, id);
  return id;
}

}  // namespace

bool RunSaveLoadCommand(EventContext& context) {
  using engine::save::GetSaveStateStore;
  // Comes before the name check, so pending writes are flushed even if the command then refuses
  // the name.
  GetSaveStateStore().FlushPendingSaveWrites();
  const EventCommand& command = datacmd::Current(context);
  const std::int32_t argument = Arg(command, 2);
  const bool numeric = GetArgumentString(context, argument) == "<<ERROR>>";
  const SaveDesignation save = Designate(context, numeric);
  if (!NameIsSafe(save.name)) return true;
  switch (Arg(command, 1)) {
    case 0:
      // Has to precede SaveGame, so that the screen state already holds the current input
      // permissions when the save is made.
      engine::save::CopyInputPermissionsToScreenState(engine::TheScreenState());
      GetSaveStateStore().SaveGame(save.slot, save.name);
      break;
    case 1:
      // Refused before the file is read, so neither the running state nor the reload flags change,
      // and the event goes on to its next command.
      if (context.parallel == 1) {
        ReportDataError(UiText("【エラー】クラッシュの危険があるため、並列実行イベント内でのロードはできません！"),
                        ProcessingPoint(), "");
        break;
      }
      if (GetSaveStateStore().ReadSaveFile(save.slot, true, false, save.name)) {
        // Fetched only after the read has succeeded, so the movement lock is cleared in the state
        // that runs after the load; with no running state the step is skipped.
        if (ScreenStateValues* running = GetRunningScreenState()) {
          running->SetGameStateValue(engine::save::kMovementLockValue, 0);
        }
        engine::World().saveLoaded = true;
        engine::LoopState().StateReloadFlag = true;
      }
      break;
    case 2:
      // Unlike operation 1, success here raises only the reload flag and leaves saveLoaded and the
      // movement lock alone.
      if (GetSaveStateStore().ReadSaveFile(save.slot, false, true, save.name)) {
        engine::LoopState().StateReloadFlag = true;
      }
      break;
    default:
      break;
  }
  return true;
}

bool RunReadSaveVariableCommand(EventContext& context) {
  const EventCommand& command = datacmd::Current(context);
  const SaveDesignation save = Designate(context, IsNumericSlot(Arg(command, 2)));
  const std::int32_t id = SaveVariableId(context);
  if (!NameIsSafe(save.name)) return true;
  const std::int32_t destination = Arg(command, 1);
  auto& store = engine::save::GetSaveStateStore();
  // The kind of the destination, not of the saved variable, decides whether an integer or a string
  // is read.
  if (IsNumericSlot(destination)) {
    SetVariableFromContext(context, destination, store.ReadSaveIntVariable(save.slot, id, save.name));
  } else {
    SetStringVariableFromContext(context, destination, store.ReadSaveStringVariable(save.slot, id, save.name));
  }
  // Reached only after the store was used; a refused name returns earlier and adds no cost.
  AddToCommandCount(kCommandCost);
  return true;
}

bool RunWriteSaveVariableCommand(EventContext& context) {
  const EventCommand& command = datacmd::Current(context);
  const SaveDesignation save = Designate(context, IsNumericSlot(Arg(command, 2)));
  const std::int32_t id = SaveVariableId(context);
  if (!NameIsSafe(save.name)) return true;
  const std::int32_t source = Arg(command, 1);
  auto& store = engine::save::GetSaveStateStore();
  // The source is evaluated in the running event's context, while the ID names the variable inside
  // the save.
  if (IsNumericSlot(source)) {
    store.WriteSaveIntVariable(save.slot, id, GetArgumentValue(context, source), save.name);
  } else {
    store.WriteSaveStringVariable(save.slot, id, GetArgumentString(context, source), save.name);
  }
  AddToCommandCount(kCommandCost);
  return true;
}
