/*
 * Forwards archive work to the library's file layer and the engine's archive functions, turning
 * the start-up state into the arguments they take. The object keeps no archive state of its own,
 * only the services reference used while mounting. BuildArchiveKeyMaterial makes the bundle that
 * MountArchives later takes, of which the mount passes on the parameter and the key string.
 */
#include "app/PlayerArchives.h"

#include <cstdint>
#include <vector>

#include <unistd.h>

#include "ZeDodSource/ZdArchive/RuntimeRandom/RuntimeRandom.h"
#include "ZeDodSource/ZdArchive/ZdArchiveAccess.h"
#include "ZeDodSource/ZdFile/ZdFile.h"
#include "engine/archive/ArchiveCipher.h"
#include "engine/archive/ArchiveDiscovery.h"
#include "engine/archive/ArchiveKeys.h"
#include "engine/core/EngineGlobals.h"
#include "engine/core/Paths.h"
#include "engine/data/DataServices.h"
#include "engine/text/TextHelpers.h"

bool PlayerArchives::ReadWholeFile(const std::string& path, std::string& bytes) {
  std::vector<std::uint8_t> data;
  // On failure the caller's bytes stay as they were, since they are assigned only after a
  // successful load.
  if (!GetDataServices().loadFile(path, data)) return false;
  bytes.assign(data.begin(), data.end());
  return true;
}

bool PlayerArchives::FileFindFirst(const std::string& path) {
  ZeDod::FindFileInfo info{};
  const int search = ZeDod::FileFindFirst(path.c_str(), &info);
  if (search == -1) return false;
  // Only whether something matches is wanted, so the search is closed at once and the found entry
  // dropped.
  ZeDod::FileFindClose(search);
  return true;
}

void PlayerArchives::EnableArchiveAccess() {
  // Archives are looked for inside the game folder only: one beside it or further up could be
  // put there by anyone who can write a parent folder.
  ZeDod::SetArchiveBaseFolder(engine::GetExeFolder().c_str());
  ZeDod::EnableArchiveAccess();
}
void PlayerArchives::SetArchiveFormatMode(int mode) { engine::SetArchiveFormatMode(mode); }

engine::ArchiveKeyMaterial PlayerArchives::BuildArchiveKeyMaterial(int version) {
  engine::ArchiveKeyMaterial key;
  engine::ArchiveKeyBlock block;
  // The call also fills block, so its bytes can be copied into keyData only afterwards. The game
  // folder takes part in the key string, with the executable's folder standing in while it is
  // still unset.
  key.keyString = engine::BuildArchiveKeyString(version, engine::StartUpState().GameFolder.empty()
                                                             ? engine::GetExeFolder()
                                                             : engine::StartUpState().GameFolder,
                                                block);
  key.keyData = block.bytes;
  key.parameter = engine::ArchiveVersionCode(version);
  return key;
}

int PlayerArchives::RuntimeRandomDraw() { return ZeDod::RuntimeRandom(); }

int PlayerArchives::ProbeArchiveVersion(const std::string& path) { return engine::ProbeArchiveVersion(path); }

void PlayerArchives::SetArchiveExtension(const std::string& extension) {
  ZeDod::SetArchiveExtension(extension.c_str());
}

void PlayerArchives::SetArchiveKeyString(const std::string& key) {
  ZeDod::SetArchiveKeyString(key.empty() ? nullptr : key.c_str());
}

void PlayerArchives::PreferArchiveOverFiles() { ZeDod::PreferArchiveOverFiles(); }

void PlayerArchives::MountArchives(int stage, const engine::ArchiveKeyMaterial& key, const std::string& extension) {
  const engine::StartUpGlobals& g = engine::StartUpState();
  engine::ArchiveMountSetup setup;
  setup.exeFolder = g.GameFolder;
  setup.dataFolder = g.DataFolder;
  for (const std::u16string& folder : g.BasicDataFolderList) setup.basicDataFolders.push_back(engine::ToUtf8(folder));
  setup.archiveMode = g.ArchiveMode;
  // This callback and setCurrentFolder capture this, so they must not be called after the object
  // is gone.
  setup.processMessages = [this] { services_.Library().LibraryProcessMessages(); };
  setup.availableMemory = [] {
    const long pages = sysconf(_SC_AVPHYS_PAGES);
    const long size = sysconf(_SC_PAGESIZE);
    // sysconf gives -1 for a value it cannot tell; testing both first keeps that from turning into
    // a huge unsigned number, and 0 is answered instead. The widening comes before the product:
    // 262144 pages of 4096 bytes give 1073741824.
    return pages > 0 && size > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(size) : 0;
  };
  setup.setCurrentFolder = [this](const std::string& folder) { SetCurrentFolder(folder); };
  engine::MountArchives(stage, key.parameter, key.keyString, extension, setup);
}

void PlayerArchives::CloseMountedArchives() { engine::ReleasePreloadedArchives(); }
