#include "engine/data/LibraryFiles/DataLibraryFiles.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "ZeDodSource/ZdFile/ZdFile.h"
#include "engine/data/DataServices.h"

namespace {

// Loading steps: the size by path, the open, a zero-filled buffer of that size, one read of
// the whole size, the close. A file the size of which the data cursor cannot address counts
// as one that cannot be read.
bool LoadThroughFileHandles(const std::string& path, std::vector<std::uint8_t>& out) {
  const int handle = ZeDod::OpenReadFile(path.c_str());
  if (handle == 0) return false;
  const std::int64_t size = ZeDod::GetFileSizeByPath(path.c_str());
  if (size < 0 || size > std::numeric_limits<std::int32_t>::max()) {
    ZeDod::CloseReadFile(handle);
    return false;
  }
  out.assign(static_cast<std::size_t>(size), 0);
  if (size > 0) ZeDod::ReadFileHandle(out.data(), static_cast<int>(size), handle);
  ZeDod::CloseReadFile(handle);
  return true;
}

}  // namespace

void ConnectDataFileReadsToLibrary() { GetDataServices().loadFile = LoadThroughFileHandles; }

void ConnectDataFilesToLibrary() {
  ConnectDataFileReadsToLibrary();
  ConnectDataFileNamesAndTextsToLibrary();
}
