// The player's game data: the data layer's services pointed at the engine's, the basic data,
// the databases, the common events and the tilesets read through the file layer (so from
// archives as well).
#include "app/PlayerGameData.h"

#include <string>
#include <vector>

#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"
#include "engine/core/ErrorReporter.h"
#include "engine/core/ProgramExit.h"
#include "engine/core/replay/GameRandom.h"
#include "engine/data/BasicData.h"
#include "engine/data/DataFileCursor.h"
#include "engine/data/DataServices.h"
#include "engine/data/Database.h"
#include "engine/data/LibraryFiles/DataLibraryFiles.h"
#include "engine/data/VariableStore.h"
#include "engine/data/events/CommonEvent.h"
#include "engine/data/maps/Tileset.h"
#include "engine/event/TextCodes.h"
#include "engine/text/Language.h"
#include "engine/text/TextHelpers.h"

void ConnectPlayerDataServices() {
  // Data files come through the library's file handles (archives first, names found whatever
  // their case); renames, text files and code-page texts through the stand-ins.
  ConnectDataFilesToLibrary();
  // A new player has read no data file yet.
  FailedDataFileReads() = 0;
  DataServices& data = GetDataServices();
  data.reportError = [](bool flush, const std::string& message, const std::string& detail,
                        const std::string& point) { engine::ReportError(flush, message, detail, point); };
  data.processingPointText = [] { return engine::ProcessingPointText(); };
  data.lookupUiText = [](const std::string& japanese) {
    return engine::Services().Window().LookupUiText(japanese);
  };
  data.lookupUiTextW = [](const std::string& japanese) {
    return engine::Services().Window().LookupUiTextW(japanese);
  };
  data.messageBox = [](const std::string& caption, const std::string& text) {
    engine::Services().Window().ShowMessageBox(text, caption, engine::kMessageBoxOk, false);
  };
  data.appendErrorLog = [](const std::string& line) { engine::AppendErrorLog(line); };
  data.reportsTaken = [] { return engine::ErrorReportsTaken(); };
  data.isTestPlay = [] { return engine::StartUpState().TestPlayFlag != 0; };
  data.gameRandom = [](int mode, std::int32_t value) {
    return static_cast<std::int32_t>(engine::GameRandom(mode, static_cast<std::uint32_t>(value)));
  };
  data.commonEventCount = [] { return static_cast<std::int32_t>(CommonEvents().size()); };
  data.debugWindowOpen = [] { return engine::Services().Tools().DebugWindowOpen(); };
  data.appendDebugLine = [](const std::string& line) {
    engine::Services().Tools().AppendDebugLogText(engine::ToWide(line) + u"\r\n");
  };
  data.runningEvent = [](std::int32_t& mapEvent, std::int32_t& commonEvent, std::int32_t& line) {
    const engine::EngineWorld& w = engine::World();
    mapEvent = w.pointMapEventId;
    commonEvent = w.pointCommonEventId;
    line = w.pointLine;
  };
  data.unescapeBackslashes = [](const std::string& text) { return ::UnescapeBackslashes(text); };
  data.convertOldEscapeCodes = [](const std::string& text) { return ::ConvertOldEscapeCodes(text); };
  // A fatal data error ends the library first, then the process, the way every end goes.
  data.endProgram = [](int code) {
    engine::Services().Library().LibraryShutDown();
    engine::ExitProgram(code);
  };
}

int PlayerGameData::ReadGameDatFile(const std::string& path, bool showErrors) {
  const engine::StartUpGlobals& g = engine::StartUpState();
  ::ProgramVersion = g.ProgramVersion;
  // Every reader of the data folder takes its folder from here.
  ::DatabaseDataFolder = g.DataFolder;
  ::DatabaseBasicFolder = g.BasicDataFolder;
  const int result = ::ReadGameDatFile(path, showErrors);
  // The skeleton's view of the record: byte settings, edit version and screen size, strings.
  const BasicData& data = GetBasicData();
  engine::BasicDataValues& view = engine::World().basic;
  if (!data.byteSettings.empty()) {
    view.bytes = data.byteSettings;
    if (view.bytes.size() < 64) view.bytes.resize(64, 0);
  }
  if (data.shortSettings.size() > 17) {
    view.shorts[7] = static_cast<std::int16_t>(data.EditVersion());
    view.shorts[8] = static_cast<std::int16_t>(data.ScreenWidth());
    view.shorts[9] = static_cast<std::int16_t>(data.ScreenHeight());
  }
  view.strings = data.stringSettings;
  engine::StartUpState().UiLanguage = ::UiLanguage;
  return result;
}

void PlayerGameData::SetUpDatabases() {
  ::DatabaseDataFolder = engine::StartUpState().DataFolder;
  ::DatabaseBasicFolder = engine::StartUpState().BasicDataFolder;
  ::SetUpDatabases(false);
}

bool PlayerGameData::DataReadFailed() { return FailedDataFileReads() > 0; }

void PlayerGameData::BuildDatabaseNameMaps() { ::BuildDatabaseNameMaps(); }

void PlayerGameData::RenewVariableDatabase() {
  Database& variable = GetVariableDatabase();
  variable = Database();
  variable.kind = kVariableDb;
  LoadDatabase(variable, ::DatabaseBasicFolder + "CDataBase");
}

void PlayerGameData::RenewVariableStore() { InitVariableStore(); }

void PlayerGameData::StoreRegisteredSoundSlots() {
  // The last ten records of the BGM, BGS and SE lists take the sounds played by file name
  // (-11 when the list does not exist: its count reads -1).
  engine::EngineWorld& w = engine::World();
  for (int type = 1; type <= 3; ++type) {
    w.registeredSlotBase[type - 1] = GetSystemDatabase().GetDatabaseDataCount(type) - 10;
    w.registeredSlotNext[type - 1] = 0;
  }
}

void PlayerGameData::ResetSystemValues() {
  for (int value = 1; value <= 4; ++value) SetSystemValue(value, -1);
}

int PlayerGameData::ReadDatabaseNumber(int type, int data, int field) {
  return GetSystemDatabase().ReadDatabaseNumber(type, data, field);
}

int PlayerGameData::ReadCommonEventFile(const std::string& name) { return ::ReadCommonEventFile(name); }

void PlayerGameData::ReadTilesetFile(const std::string& name) { ::ReadTilesetFile(tilesets_, name); }

void PlayerGameData::CheckPathLength(const std::string& path) { ::CheckPathLength(path); }
