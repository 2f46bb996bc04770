// The file and archive layers' slots. The archive and file layers start with the library
// (after the handle manager) and end with it; the preloaded archives are released before the
// archive layer ends.
#include <algorithm>
#include <string>

#include "ZeDodSource/ZdArchive/ZdArchiveAccess.h"
#include "ZeDodSource/ZdFile/FileParts.h"
#include "ZeDodSource/ZdFile/ZdFile.h"
#include "ZeDodSource/ZdSystem/CurrentFolder.h"
#include "platform/base/Utf16.h"

namespace ZeDod {

namespace {

int CurrentFolderUtf8(char* buffer, int bytes) {
  WCHAR folder[3072 / sizeof(WCHAR)] = {};
  GetCurrentDirectoryText(folder, sizeof(folder));
  std::string utf8 = ZdUtf16ToUtf8(std::u16string_view(folder, ZdUtf16Length(folder)));
  if (!buffer || bytes <= 0 || static_cast<int>(utf8.size()) >= bytes) return -1;
  std::copy(utf8.begin(), utf8.end(), buffer);
  buffer[utf8.size()] = 0;
  return 0;
}

int SetCurrentFolderUtf8(const char* folder) { return SetCurrentDirectoryText(ZdUtf8ToUtf16(folder ? folder : "").c_str()); }

}  // namespace

void ConnectFileParts(FileParts& parts) {
  parts.InitializeArchiveAccess = InitializeArchiveAccess;
  parts.InitializeLowLevelFileFunctions = InitializeLowLevelFileFunctions;
  parts.TerminateArchiveAccess = TerminateArchiveAccess;
  parts.InitializeFileAccess = InitializeFileAccess;
  parts.TerminateFileAccess = TerminateFileAccess;
  parts.LowLevelGetCurrentDirectory = CurrentFolderUtf8;
  parts.LowLevelSetCurrentDirectory = SetCurrentFolderUtf8;
}

}  // namespace ZeDod
