#include "engine/core/ArchiveServices.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace engine {
namespace {

namespace fs = std::filesystem;

// Windows paths may use either separator; the file system here takes "/".
fs::path ToFsPath(const std::string& path) {
  std::string p = path;
  std::replace(p.begin(), p.end(), '\\', '/');
  return fs::path(p);
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

bool ArchiveServices::ReadWholeFile(const std::string& path, std::string& bytes) {
  std::ifstream in(ToFsPath(path), std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

int ArchiveServices::ProbeArchiveVersion(const std::string& path) {
  // Without an archive reader nothing is recognised as an archive: a file there is "not an
  // archive", a folder of the same name without the extension is loose data.
  std::error_code ec;
  fs::path p = ToFsPath(path);
  if (fs::is_regular_file(p, ec)) return -2;
  fs::path stem = p;
  stem.replace_extension();
  if (stem != p && fs::exists(stem, ec)) return 0;
  return -1;
}

std::vector<std::string> ArchiveServices::ListFilesWithExtension(const std::string& folder,
                                                                 const std::string& extension) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(ToFsPath(folder), ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    std::string name = it->path().filename().string();
    if (name.size() >= extension.size() &&
        Lower(name.substr(name.size() - extension.size())) == Lower(extension)) {
      names.push_back(name);
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool ArchiveServices::FileFindFirst(const std::string& path) { return FileExists(path); }

bool ArchiveServices::FileExists(const std::string& path) {
  std::error_code ec;
  return fs::exists(ToFsPath(path), ec);
}

bool ArchiveServices::SetCurrentFolder(const std::string& path) {
  std::error_code ec;
  fs::current_path(ToFsPath(path), ec);
  return !ec;
}

}  // namespace engine
