// The save tests' world: the store's files in memory (names found whatever their case, as
// the file stand-ins find them; renames that never replace), reports recorded, the title,
// clock and free space as plain fields, and the map and data layers at their test defaults.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"
#include "engine/core/input/KeyConfigWords.h"
#include "engine/data/VariableDatabaseSave.h"
#include "engine/data/VariableStore.h"
#include "engine/map/save/SaveFormat.h"
#include "engine/map/save/SaveStateStore.h"
#include "engine/screen/PictureList.h"
#include "engine/screen/ScreenState.h"
#include "tests/engine/map/MapTestSupport.h"

// The numeric variable the save tests write and read back (variable 5 of set 0).
constexpr std::int32_t kVar = 2000005;

struct SaveReport {
  bool flush;
  std::string message, detail, third;
};

// A picture of a file with the fields a save carries set to values of its own.
inline engine::Picture SavedTestPicture(std::int32_t id, const std::string& file, std::int32_t seed) {
  engine::Picture picture;
  picture.id = id;
  picture.source = file;
  picture.loadedFileName = file;
  picture.xTarget = 10 + seed;
  picture.yTarget = 20 + seed;
  picture.opacityTarget = 200;
  picture.zoomXTarget = 150;
  picture.angleTarget = seed * 3;
  picture.layerKey = 0;
  return picture;
}

// The fields of two picture lists that a save carries.
inline void ExpectSamePictures(const engine::PictureList& a, const engine::PictureList& b) {
  ASSERT_EQ(a.pictures.size(), b.pictures.size());
  for (std::size_t i = 0; i < a.pictures.size(); ++i) {
    const engine::Picture& p = a.pictures[i];
    const engine::Picture& q = b.pictures[i];
    EXPECT_EQ(p.id, q.id) << i;
    EXPECT_EQ(p.source, q.source) << i;
    EXPECT_EQ(p.xTarget, q.xTarget) << i;
    EXPECT_EQ(p.yTarget, q.yTarget) << i;
    EXPECT_EQ(p.opacityTarget, q.opacityTarget) << i;
    EXPECT_EQ(p.zoomXTarget, q.zoomXTarget) << i;
    EXPECT_EQ(p.angleTarget, q.angleTarget) << i;
  }
}

// A save written in pieces into memory: it lands in the world's files at Commit only. A disk
// of `room` bytes: a write past it finds no room.
class SaveTestFileWriter : public engine::save::SaveFileWriter {
 public:
  std::vector<std::uint8_t> bytes;
  std::function<bool(std::vector<std::uint8_t>&)> commit;
  std::uint64_t room = ~std::uint64_t{0};
  bool lackedRoom = false;
  bool LackedRoom() const override { return lackedRoom; }
  bool WriteAt(std::uint64_t offset, const std::uint8_t* data, std::size_t count) override {
    if (offset + count > room) {
      lackedRoom = true;
      return false;
    }
    if (offset + count > bytes.size()) bytes.resize(offset + count);
    std::copy(data, data + count, bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    return true;
  }
  bool ReadAt(std::uint64_t offset, std::uint8_t* data, std::size_t count) override {
    if (offset + count > bytes.size()) return false;
    std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
              bytes.begin() + static_cast<std::ptrdiff_t>(offset + count), data);
    return true;
  }
  bool SetSize(std::uint64_t size) override {
    bytes.resize(size);
    return true;
  }
  bool Commit() override { return commit(bytes); }
};

class SaveTestWorld {
 public:
  std::map<std::string, std::vector<std::uint8_t>> files;  // by lower-case path
  std::map<std::string, std::uint64_t> times;
  std::vector<SaveReport> reports;
  std::vector<std::string> writes;  // paths written whole
  std::string title = "Test Game";
  std::uint64_t freeBytes = 1u << 30;
  std::vector<std::string> freeSpacePaths;  // where free space was asked for
  std::int32_t second = 5;
  std::uint64_t clock = 1000;
  bool testPlay = true;
  // The load steps of other subsystems, in the order the load asked for them.
  std::vector<int> loadSteps;
  bool writable = true;
  // Every write finds the disk full (the free space asked for before says nothing of it).
  bool diskFull = false;
  // Seen by a save written in pieces between its pieces.
  bool quit = false;
  MapTestScope map;
  engine::ScreenState screen;

  SaveTestWorld() {
    engine::save::SaveOutside& h = engine::save::SaveHooks();
    saved_ = h;
    h.gameFolder = [] { return std::string("Game/"); };
    h.pathStaysInGameFolder = [](const std::string& path) { return path.rfind("Game/", 0) == 0; };
    h.readFile = [this](const std::string& path, std::vector<std::uint8_t>& out) {
      const auto it = files.find(engine::save::SaveKey(path));
      if (it == files.end()) return false;
      out = it->second;
      return true;
    };
    h.writeFile = [this](const std::string& path, std::span<const std::uint8_t> bytes) {
      if (!writable) return engine::save::SaveWriteResult::kFailed;
      if (diskFull) return engine::save::SaveWriteResult::kNoRoom;
      files[engine::save::SaveKey(path)].assign(bytes.begin(), bytes.end());
      times[engine::save::SaveKey(path)] = ++clock;
      writes.push_back(path);
      return engine::save::SaveWriteResult::kWritten;
    };
    h.openFileWriter = [this](const std::string& path) -> std::unique_ptr<engine::save::SaveFileWriter> {
      if (!writable) return nullptr;
      auto writer = std::make_unique<SaveTestFileWriter>();
      writer->room = diskFull ? 0 : ~std::uint64_t{0};
      writer->commit = [this, path](std::vector<std::uint8_t>& bytes) {
        files[engine::save::SaveKey(path)] = std::move(bytes);
        times[engine::save::SaveKey(path)] = ++clock;
        writes.push_back(path);
        return true;
      };
      return writer;
    };
    h.quitRequested = [this] { return quit; };
    h.touchFile = [this](const std::string& path) {
      if (!writable) return false;
      files.emplace(engine::save::SaveKey(path), std::vector<std::uint8_t>());
      return true;
    };
    h.createFolders = [](const std::string&) {};
    h.fileWriteTime = [this](const std::string& path) {
      const auto it = times.find(engine::save::SaveKey(path));
      return it == times.end() ? std::uint64_t{0} : it->second;
    };
    h.fileSize = [this](const std::string& path) -> std::int64_t {
      const auto it = files.find(engine::save::SaveKey(path));
      return it == files.end() ? -1 : static_cast<std::int64_t>(it->second.size());
    };
    h.freeBytes = [this](const std::string& path) {
      freeSpacePaths.push_back(path);
      return freeBytes;
    };
    h.renameNoReplace = [this](const std::string& from, const std::string& to) {
      const std::string f = engine::save::SaveKey(from), t = engine::save::SaveKey(to);
      if (files.count(t) != 0 || files.count(f) == 0) return false;
      files[t] = std::move(files[f]);
      files.erase(f);
      return true;
    };
    h.tickCount = [] { return 12345u; };
    h.secondMark = [this] { return second; };
    h.gameTitle = [this] { return title; };
    h.reportError = [this](bool flush, const std::string& m, const std::string& d, const std::string& t) {
      reports.push_back({flush, m, d, t});
    };
    h.processingPoint = [] { return std::string("[point]"); };
    h.testPlay = [this] { return testPlay; };
    h.loadStep = [this](int step) { loadSteps.push_back(step); };
    // The Variable DB's project file is empty; map files come from the map scope.
    GetDataServices().loadFile = [mapFiles = GetDataServices().loadFile](const std::string& path,
                                                                          std::vector<std::uint8_t>& out) {
      if (path.find("CDataBase.project") != std::string::npos) {
        out.clear();
        return true;
      }
      return mapFiles(path, out);
    };
    GetDataServices().reportError = [this](bool flush, const std::string& m, const std::string& d,
                                           const std::string& p) { reports.push_back({flush, m, d, p}); };
    GetDataServices().commonEventCount = [] { return 0; };
    // The test scopes give the data layer fresh services: the store's part is joined again.
    engine::save::ConnectSavedTextsToBudget();
    SetRunningScreenState(&screen);
    engine::SetTheScreenState(&screen);
    engine::SetLiveKeyConfig(&screen.keyConfig);
    // The System DB's variable-set types give every new store 100 variables per set.
    SetDatabaseTypeCount(GetSystemDatabase(), 24);
    for (std::int32_t type = 14; type < 24; ++type) GetSystemDatabase().SetDatabaseDataCount(type, 100);
    GetVariableStore().Init();
    GetVariableStore().Reset(0);
    GetVariableStore().variableSets.assign(10, std::vector<std::int32_t>(100, 0));
    GetVariableStore().stringVariables.assign(100, std::string());
    GetVariableDatabase() = Database();
    engine::LoopState() = engine::LoopGlobals();
    engine::ClearPictures(engine::ThePictureList(), false);
    store().ClearSaveStateCache();
    store().pending.clear();
  }
  ~SaveTestWorld() {
    store().ClearSaveStateCache();
    store().pending.clear();
    engine::save::SaveHooks() = saved_;
    engine::ClearPictures(engine::ThePictureList(), false);
    engine::SetTheScreenState(nullptr);
    engine::SetLiveKeyConfig(nullptr);
    SetRunningScreenState(nullptr);
    GetVariableDatabase() = Database();
    GetSystemDatabase() = Database();
  }
  SaveTestWorld(const SaveTestWorld&) = delete;
  SaveTestWorld& operator=(const SaveTestWorld&) = delete;

  static engine::save::SaveStateStore& store() { return engine::save::GetSaveStateStore(); }
  std::vector<std::uint8_t>* File(const std::string& path) {
    const auto it = files.find(engine::save::SaveKey(path));
    return it == files.end() ? nullptr : &it->second;
  }

 private:
  engine::save::SaveOutside saved_;
};
