// Game folders whose staged downloads ("Data/_NetDownloadData") meet links planted to reach
// a folder outside the game: the cases the start-up move must refuse, shared by the move's own
// tests and the runs of the built player.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace zd_test {

// Every file below the folder (links left unfollowed) with its bytes.
inline std::map<std::string, std::string> FilesBelow(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_symlink() || !entry.is_regular_file()) {
      files[fs::relative(entry.path(), folder).generic_string()] =
          entry.is_symlink() ? "<link>" : "<folder>";
      continue;
    }
    std::ifstream in(entry.path(), std::ios::binary);
    files[fs::relative(entry.path(), folder).generic_string()] =
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return files;
}

struct StagedLinkCase {
  const char* name;
  // Stages files and plants links below the game folder (its Data exists); the outside
  // folder holds "secret.txt" and "Dir/inner.txt".
  void (*plant)(const std::filesystem::path& game, const std::filesystem::path& outside);
  // The links the move leaves where they are and names, relative to the game folder.
  std::vector<std::string> named;
  // Plain staged files staged beside the links, which still arrive in Data (relative to it).
  std::vector<std::string> arrived;
};

inline void PutStagedFile(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// The outside folder's files, as the cases expect them.
inline void FillOutsideFolder(const std::filesystem::path& outside) {
  PutStagedFile(outside / "secret.txt", "outside secret");
  PutStagedFile(outside / "Dir" / "inner.txt", "outside inner");
}

inline const std::vector<StagedLinkCase>& StagedLinkCases() {
  namespace fs = std::filesystem;
  using Path = const fs::path&;
  static const std::vector<StagedLinkCase> cases = {
      {"a link in Data to an outside file, with the same name staged",
       [](Path game, Path outside) {
         fs::create_symlink(outside / "secret.txt", game / "Data" / "x.txt");
         PutStagedFile(game / "Data" / "_NetDownloadData" / "x.txt", "staged over the link");
         PutStagedFile(game / "Data" / "_NetDownloadData" / "ok.txt", "staged ok");
       },
       {"Data/x.txt"},
       {"ok.txt"}},
      {"a link in Data to an outside folder, with a folder of that name staged",
       [](Path game, Path outside) {
         fs::create_directory_symlink(outside / "Dir", game / "Data" / "d");
         PutStagedFile(game / "Data" / "_NetDownloadData" / "d" / "planted.txt", "planted");
         PutStagedFile(game / "Data" / "_NetDownloadData" / "ok.txt", "staged ok");
       },
       {"Data/d"},
       {"ok.txt"}},
      {"the staging folder itself is a link to an outside folder",
       [](Path game, Path outside) {
         fs::create_directory_symlink(outside / "Dir", game / "Data" / "_NetDownloadData");
       },
       {"Data/_NetDownloadData"},
       {}},
      {"a link inside the staging folder to an outside file",
       [](Path game, Path outside) {
         PutStagedFile(game / "Data" / "_NetDownloadData" / "ok.txt", "staged ok");
         fs::create_symlink(outside / "secret.txt", game / "Data" / "_NetDownloadData" / "s.txt");
       },
       {"Data/_NetDownloadData/s.txt"},
       {"ok.txt"}},
      {"a link at the destination in a subfolder, staged under another letter case",
       [](Path game, Path outside) {
         fs::create_directories(game / "Data" / "Sub");
         fs::create_symlink(outside / "secret.txt", game / "Data" / "Sub" / "y.txt");
         PutStagedFile(game / "Data" / "_NetDownloadData" / "Sub" / "Y.TXT",
                       "staged over the link");
         PutStagedFile(game / "Data" / "_NetDownloadData" / "ok.txt", "staged ok");
       },
       {"Data/Sub/y.txt"},
       {"ok.txt"}},
  };
  return cases;
}

}  // namespace zd_test
