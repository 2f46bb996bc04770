#include "engine/core/ArchiveServices.h"

#include <algorithm>
#include <cctype>

#include "platform/fileio/PlainFiles.h"

namespace engine {
namespace {

// Windows paths may use either separator; the file system here takes "/".
std::string ToFsPath(const std::string& path) {
  std::string p = path;
  std::replace(p.begin(), p.end(), '\\', '/');
  return p;
}

// The path without the extension of its last name ("Data.moss" -> "Data"); a name that only
// starts with a dot has none.
std::string WithoutExtension(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  const std::size_t slash = path.rfind('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  if (dot == std::string::npos || dot <= nameStart) return path;
  return path.substr(0, dot);
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

bool ArchiveServices::ReadWholeFile(const std::string& path, std::string& bytes) {
  return ZdReadPlainFile(ToFsPath(path), bytes);
}

int ArchiveServices::ProbeArchiveVersion(const std::string& path) {
  // Without an archive reader nothing is recognised as an archive: a file there is "not an
  // archive", a folder of the same name without the extension is loose data.
  const std::string p = ToFsPath(path);
  if (ZdIsRegularFile(p)) return -2;
  const std::string stem = WithoutExtension(p);
  if (stem != p && ZdPathExists(stem)) return 0;
  return -1;
}

std::vector<std::string> ArchiveServices::ListFilesWithExtension(const std::string& folder,
                                                                 const std::string& extension) {
  std::vector<std::string> names;
  for (const std::string& name : ZdListFolderFiles(ToFsPath(folder))) {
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
  return ZdPathExists(ToFsPath(path));
}

bool ArchiveServices::SetCurrentFolder(const std::string& path) {
  return ZdSetCurrentFolder(ToFsPath(path));
}

}  // namespace engine
