#include "engine/data/LibraryFiles/DataLibraryFiles.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "ZeDodSource/ZdFile/ZdFile.h"
#include "engine/core/text/TextConvert.h"
#include "engine/data/DataServices.h"
#include "platform/fileio/FileIo.h"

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

// MoveFile never replaces an existing file, which the ".broken" names rely on.
bool RenameWithoutReplacing(const std::string& from, const std::string& to) {
  const std::u16string wideFrom = Utf8ToWide(from.c_str());
  const std::u16string wideTo = Utf8ToWide(to.c_str());
  return MoveFileW(wideFrom.c_str(), wideTo.c_str()) != 0;
}

}  // namespace

void ConnectDataFilesToLibrary() {
  DataServices& services = GetDataServices();
  services.loadFile = LoadThroughFileHandles;
  services.renameFile = RenameWithoutReplacing;
  services.codePageToUtf8 = [](const std::string& text, const std::string& locale) {
    return CodePageToUtf8(text.c_str(), nullptr, locale);
  };
  services.codedTextToUtf8 = [](const std::string& text, const std::string& locale) {
    return CodedTextToUtf8(text, locale);
  };
}
