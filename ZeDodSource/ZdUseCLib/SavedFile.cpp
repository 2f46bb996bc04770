/*
 * Ends a save by closing the file, then deletes it by path if the close or the save itself failed.
 */
#include "ZeDodSource/ZdUseCLib/SavedFile.h"

#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/ZdFile/OsFile.h"

namespace ZeDod {

int KeepSavedFile(HANDLE file, const char16_t* path) {
  if (CloseWriteFile(file) != 0) return 0;
  WinApi_DeleteFile(path);
  return -1;
}

int DiscardSavedFile(HANDLE file, const char16_t* path) {
  CloseWriteFile(file);
  WinApi_DeleteFile(path);
  return -1;
}

}  // namespace ZeDod
