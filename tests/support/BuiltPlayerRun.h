#pragma once
// Running the built player program on a copy of a game folder, headless, and packing a
// folder's Data into Data.moss (the plain archive form with the folder's own key).

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "engine/archive/ArchiveKeys.h"
#include "tools/archive/ArchivePacker.h"
#include "tests/support/PollUntil.h"

namespace zd_test {

inline std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Where a run of the built player on `folder` leaves what it printed (beside the folder, so
// that the game does not see it): a failed run is reported with it.
inline std::filesystem::path PlayerOutputPath(const std::filesystem::path& folder) {
  return folder.string() + ".player-output.txt";
}
inline std::string PlayerOutput(const std::filesystem::path& folder) {
  return "the player printed:\n" + ReadText(PlayerOutputPath(folder));
}

// The exit status of `program` on the folder under SDL's dummy drivers; a termination request
// after `seconds` ends it (it ends well on that) unless it ends by itself first. `options`
// follow the folder on the command line (such as "Test_Of_Main" for test play). What the
// player prints goes to PlayerOutputPath(folder).
inline int RunBuiltPlayer(const std::string& program, const std::filesystem::path& folder,
                          int seconds, const std::string& options = "") {
  const std::string command =
      "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout --preserve-status " +
      std::to_string(seconds) + " '" + program + "' '" + folder.string() + "' " + options +
      " > '" + PlayerOutputPath(folder).string() + "' 2>&1";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The exit status of `program` on the folder under SDL's dummy drivers (and the environment
// assignments given, as "ZD_AUDIO_SINK=null"), ended by a termination request as soon as
// `done` holds (the run has written what the test reads), or after `maxSeconds` if it never
// does. A run measured by what it did, not in seconds: a sanitizer player on a loaded machine
// can take many times its frames' worth of seconds to get there. What the player prints goes to
// PlayerOutputPath(folder).
inline int RunBuiltPlayerUntil(const std::string& program, const std::filesystem::path& folder,
                               const std::function<bool()>& done, int maxSeconds = 180,
                               const std::string& options = "", const std::string& environment = "") {
  const std::string command = "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy " + environment + " exec '" + program +
                              "' '" + folder.string() + "' " + options + " > '" +
                              PlayerOutputPath(folder).string() + "' 2>&1";
  const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return -1;
  int status = 0;
  bool ended = false;
  PollUntil(
      [&] {
        ended = waitpid(pid, &status, WNOHANG) == pid;
        return ended || done();
      },
      std::chrono::seconds(maxSeconds), std::chrono::milliseconds(50));
  if (!ended) {
    kill(pid, SIGTERM);
    waitpid(pid, &status, 0);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The same, ended once `doneFile` holds `doneText`.
inline int RunBuiltPlayerUntil(const std::string& program, const std::filesystem::path& folder,
                               const std::filesystem::path& doneFile, const std::string& doneText,
                               int maxSeconds = 180, const std::string& options = "") {
  return RunBuiltPlayerUntil(
      program, folder, [&] { return ReadText(doneFile).find(doneText) != std::string::npos; }, maxSeconds, options);
}

// A copy of a game folder (the sample's) in the temporary folder, named for the test and this
// process, without its saves; removed at the end together with what the player printed.
class GameFolderCopy {
 public:
  GameFolderCopy(const std::filesystem::path& from, const std::string& name) {
    namespace fs = std::filesystem;
    path_ = fs::temp_directory_path() / (name + "_" + std::to_string(::getpid()));
    fs::remove_all(path_);
    fs::copy(from, path_, fs::copy_options::recursive);
    path_ = fs::canonical(path_);
    fs::remove_all(path_ / "Save");
  }
  ~GameFolderCopy() {
    std::filesystem::remove_all(path_);
    std::filesystem::remove(PlayerOutputPath(path_));
  }
  GameFolderCopy(const GameFolderCopy&) = delete;
  GameFolderCopy& operator=(const GameFolderCopy&) = delete;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Replaces the folder's Data with Data.moss holding the same files.
inline void PackGameData(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::vector<ZeDod::ArchivePacker::PackEntry> entries;
  for (const fs::directory_entry& item : fs::recursive_directory_iterator(folder / "Data")) {
    ZeDod::ArchivePacker::PackEntry entry;
    entry.path = fs::relative(item.path(), folder / "Data").generic_string();
    entry.folder = item.is_directory();
    if (!entry.folder) {
      entry.data.assign(std::istreambuf_iterator<char>(std::ifstream(item.path(), std::ios::binary).rdbuf()), {});
    }
    entries.push_back(std::move(entry));
  }
  std::sort(entries.begin(), entries.end(), [](const auto& x, const auto& y) { return x.path < y.path; });
  engine::ArchiveKeyBlock block;
  ZeDod::ArchivePacker::PackOptions options;
  options.keyString = engine::BuildArchiveKeyString(10, folder.string() + "/", block);
  const std::vector<std::uint8_t> image = ZeDod::ArchivePacker::PackArchive(entries, options);
  std::ofstream(folder / "Data.moss", std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  fs::remove_all(folder / "Data");
}

}  // namespace zd_test
