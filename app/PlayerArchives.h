// The player's files and archives: files read and searched through the library's file layer
// (so archive members are found like plain files), and the archives probed, keyed and
// mounted at start and released at the end.
#pragma once

#include <string>

#include "engine/core/ArchiveServices.h"
#include "engine/core/EngineServices.h"

class PlayerArchives : public engine::ArchiveServices {
 public:
  // The mount pumps the window messages of the services these are installed with.
  explicit PlayerArchives(engine::EngineServices& services) : services_(services) {}

  bool ReadWholeFile(const std::string& path, std::string& bytes) override;
  bool FileFindFirst(const std::string& path) override;
  void SetArchiveFormatMode(int mode) override;
  void EnableArchiveAccess() override;
  engine::ArchiveKeyMaterial BuildArchiveKeyMaterial(int version) override;
  int RuntimeRandomDraw() override;
  int ProbeArchiveVersion(const std::string& path) override;
  void SetArchiveExtension(const std::string& extension) override;
  void SetArchiveKeyString(const std::string& key) override;
  void PreferArchiveOverFiles() override;
  void MountArchives(int stage, const engine::ArchiveKeyMaterial& key, const std::string& extension) override;
  void CloseMountedArchives() override;

 private:
  engine::EngineServices& services_;
};
