// Files and archives: whole-file reads, the archive probe and mount at start, file searches
// and the current folder. The base is a player without an archive reader: plain files only,
// and nothing is recognised as an archive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/SubsystemServices.h"

namespace engine {

// Archive key material handed from the start-up to the archive layer.
struct ArchiveKeyMaterial {
  std::string keyString;           // at most 63 bytes are used
  std::vector<std::uint8_t> keyData;
  int parameter = 0;
};

class ArchiveServices : public SubsystemServices {
 public:
  // The whole file through the file layer (archives first); false when it cannot be opened.
  virtual bool ReadWholeFile(const std::string& path, std::string& bytes);
  virtual void EnableArchiveAccess() { Note("EnableArchiveAccess"); }
  virtual void SetArchiveFormatMode(int mode) { Note("SetArchiveFormatMode"); }
  virtual ArchiveKeyMaterial BuildArchiveKeyMaterial(int version) { return {}; }
  // One draw of the runtime's shared pseudo-random generator (0..32767).
  virtual int RuntimeRandomDraw() { return 0; }
  // -1 nothing there, 0 the loose folder only, -2 not an archive, 9 old, 10..13 known, -3 other.
  virtual int ProbeArchiveVersion(const std::string& path);
  // File names (no folder) in the folder matching the extension (with its dot).
  virtual std::vector<std::string> ListFilesWithExtension(const std::string& folder,
                                                          const std::string& extension);
  virtual void SetArchiveExtension(const std::string& extension) { Note("SetArchiveExtension"); }
  virtual void SetArchiveKeyString(const std::string& key) { Note("SetArchiveKeyString"); }
  virtual void PreferArchiveOverFiles() { Note("PreferArchiveOverFiles"); }
  virtual void MountArchives(int stage, const ArchiveKeyMaterial& key, const std::string& extension) {
    Note("MountArchives");
  }
  // FileFindFirst through the file layer: sees archive members and plain files alike.
  virtual bool FileFindFirst(const std::string& path);
  virtual void CloseMountedArchives() { Note("CloseMountedArchives"); }
  virtual void FreePreloadBuffers() { Note("FreePreloadBuffers"); }
  virtual bool FileExists(const std::string& path);
  virtual bool SetCurrentFolder(const std::string& path);
};

}  // namespace engine
