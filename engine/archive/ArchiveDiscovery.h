// Archive discovery, mounting and preload at start-up: the probe of an archive file's
// version, the version codes, MountArchives with its stages and PreloadArchive, which reads
// archives whole into memory and registers them with the library's archive cache.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace engine {

// -1 nothing there; 0 no file but the folder of the same name; -2 not an archive; 9 old
// version field; 10 plain archive; 11, 12, 13 format numbers 300, 314, 331; -3 other.
int ProbeArchiveVersion(const std::string& path);
// 10 -> 225, 11 -> 300, 12 -> 313, 13 -> 331; anything else 0.
int ArchiveVersionCode(int probeResult);

// What MountArchives needs of the start-up.
struct ArchiveMountSetup {
  std::string exeFolder;   // with its trailing separator
  std::string dataFolder;  // "Data/" form
  std::vector<std::string> basicDataFolders;  // "BasicData/" form, in search order
  int archiveMode = 0;     // 2 for archives of probe result 13
  std::function<void()> processMessages;         // LibraryProcessMessages
  std::function<std::uint64_t()> availableMemory;  // available physical memory
  std::function<void(const std::string&)> setCurrentFolder;
};

// The preload lists, owned by the engine until shutdown.
extern std::vector<std::string> PreloadedArchivePaths;
extern std::vector<std::uint8_t*> PreloadedArchiveImages;
extern std::vector<std::uint8_t*> PreloadedArchiveBuffers;

bool MountArchives(int stage, int versionCode, const std::string& keyString, const std::string& extension,
                   const ArchiveMountSetup& setup);
bool PreloadArchive(int versionCode, const std::string& keyString, const std::string& path,
                    const ArchiveMountSetup& setup);
std::uint8_t* ReadArchiveImageForPreload(std::uint8_t* buffer, std::uint64_t size, const std::string& keyString,
                                         int extraLength, const std::string& path, int versionCode);
// The shutdown part: closes every preloaded archive in the cache and frees the buffers.
void ReleasePreloadedArchives();
// After the last MountArchives: 12464 draws, the 64 bytes filled with draws mod 255, 4624 more.
void OverwriteKeyStringBuffer(char buffer[64]);

}  // namespace engine
