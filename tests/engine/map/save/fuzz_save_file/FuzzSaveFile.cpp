// Any bytes as save slot 1, read as a peek and as a load: each read must end, within the
// bytes, and a load that fails must leave the running game as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "engine/core/EngineServices.h"
#include "engine/data/DataServices.h"
#include "engine/data/GameStateInterfaces.h"
#include "engine/data/VariableDatabaseSave.h"
#include "engine/data/VariableStore.h"
#include "engine/map/MapWorld.h"
#include "engine/map/save/SaveFormat.h"
#include "engine/map/save/SaveStateStore.h"

namespace {

std::map<std::string, std::vector<std::uint8_t>> files;

void Prepare() {
  static PlainScreenStateValues screen;
  DataServices& data = GetDataServices();
  data.reportError = [](bool, const std::string&, const std::string&, const std::string&) {};
  data.messageBox = [](const std::string&, const std::string&) {};
  data.endProgram = [](int) {};
  // The Variable DB's project file loads as an empty file, and any other path fails with the
  // buffer cleared.
  data.loadFile = [](const std::string& path, std::vector<std::uint8_t>& out) {
    out.clear();
    return path.find("CDataBase.project") != std::string::npos;
  };
  engine::MapOutside& map = engine::Outside();
  map.reportError = [](const std::string&, const std::string&, const std::string&) {};
  SetRunningScreenState(&screen);
  GetVariableStore().Init();
  GetVariableStore().Reset(0);
  GetVariableStore().variableSets.assign(1, std::vector<std::int32_t>(10, 0));
  engine::save::SaveOutside& h = engine::save::SaveHooks();
  h.gameFolder = [] { return std::string("Game/"); };
  h.pathStaysInGameFolder = [](const std::string&) { return true; };
  h.readFile = [](const std::string& path, std::vector<std::uint8_t>& out) {
    const auto it = files.find(engine::save::SaveKey(path));
    if (it == files.end()) return false;
    out = it->second;
    return true;
  };
  h.writeFile = [](const std::string&, std::span<const std::uint8_t>) { return engine::save::SaveWriteResult::kFailed; };
  h.touchFile = [](const std::string&) { return false; };
  h.createFolders = [](const std::string&) {};
  h.fileWriteTime = [](const std::string&) { return std::uint64_t{1}; };
  h.fileSize = [](const std::string& path) -> std::int64_t {
    const auto it = files.find(engine::save::SaveKey(path));
    return it == files.end() ? -1 : static_cast<std::int64_t>(it->second.size());
  };
  h.freeBytes = [](const std::string&) { return std::uint64_t{1} << 30; };
  // Refuses a taken target or a missing source. A rename changes the shared map, so each pass has
  // to clear and refill it.
  h.renameNoReplace = [](const std::string& from, const std::string& to) {
    const std::string f = engine::save::SaveKey(from), t = engine::save::SaveKey(to);
    if (files.count(t) != 0 || files.count(f) == 0) return false;
    files[t] = std::move(files[f]);
    files.erase(f);
    return true;
  };
  h.gameTitle = [] { return std::string("Test Game"); };
  h.reportError = [](bool, const std::string&, const std::string&, const std::string&) {};
  h.testPlay = [] { return false; };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The static's initialiser runs Prepare on the first input only. The hooks capture nothing, so
  // they stay valid for every later input.
  static const bool ready = (Prepare(), true);
  (void)ready;
  engine::save::SaveStateStore& store = engine::save::GetSaveStateStore();
  for (bool load : {false, true}) {
    files.clear();
    // The key is written in lower case because the hooks look files up by SaveKey, not by the path
    // as given.
    files["game/save/savedata01.sav"].assign(data, data + size);
    store.ClearSaveStateCache();
    engine::World().sceneIndex = 1;
    SetDatabaseTypeCount(GetVariableDatabase(), 1);
    // Planted again before each read, because an accepted load of an earlier input may have
    // replaced both values.
    SetVariable(2000005, 4321);
    engine::ThePlayer().x = 17;
    // Only a refused read is checked, since an accepted load may rightly change both values.
    if (!store.ReadSaveFile(1, load, false, "Save/SaveData") &&
        (GetVariable(2000005) != 4321 || engine::ThePlayer().x != 17)) {
      std::abort();  // a file that was refused changed the running game
    }
  }
  return 0;
}
