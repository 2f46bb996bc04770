/*
 * Stores the module folder and command line under one mutex and answers the Windows module and
 * command-line calls from them. The module path is rebuilt from the current folder on each
 * request. ZdSetModuleFolder has to run before ZdSetGivenModuleFolder, because it clears the given
 * name. The command-line getters return pointers into the stored strings, so a later
 * ZdSetCommandLine can invalidate them.
 */
#include "platform/process/Process.h"

#include <unistd.h>

#include <climits>
#include <cstring>
#include <mutex>

#include "platform/base/LastError.h"
#include "platform/base/Utf16.h"

namespace {

std::mutex processMutex;
std::string moduleFolder;
std::string givenModuleFolder;
std::string commandLine;
std::u16string commandLineWide;

// Copies text into a caller buffer the way GetModuleFileName does: truncated with a
// terminator and ERROR_INSUFFICIENT_BUFFER when it does not fit.
template <typename Char>
DWORD CopyOut(const std::basic_string<Char>& text, Char* buffer, DWORD size) {
  if (buffer == nullptr || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // Equality is too long as well, since the terminator needs a place. "/g/Game.exe" has 11
  // characters: size 12 returns 11 with success, size 11 stores 10 and returns 11 with the error
  // set.
  if (text.size() >= size) {
    std::memcpy(buffer, text.data(), (size - 1) * sizeof(Char));
    buffer[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::memcpy(buffer, text.data(), text.size() * sizeof(Char));
  buffer[text.size()] = 0;
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(text.size());
}

// Call this without holding processMutex: ZdModuleFolder locks it, and the mutex is not recursive.
std::string ModulePath() { return ZdModuleFolder() + "/Game.exe"; }

}  // namespace

void ZdSetModuleFolder(const std::string& folder) {
  std::lock_guard lock(processMutex);
  // Trailing slashes are then trimmed, so "/games/a//" becomes "/games/a", but a lone "/" stays.
  moduleFolder = folder;
  while (moduleFolder.size() > 1 && moduleFolder.back() == '/') moduleFolder.pop_back();
  // A name given for another folder does not name this one.
  givenModuleFolder.clear();
}

std::string ZdModuleFolder() {
  {
    std::lock_guard lock(processMutex);
    if (!moduleFolder.empty()) return moduleFolder;
  }
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) return ".";
  return cwd;
}

bool ZdModuleFolderIsSet() {
  std::lock_guard lock(processMutex);
  return !moduleFolder.empty();
}

void ZdSetGivenModuleFolder(const std::string& folder) {
  std::lock_guard lock(processMutex);
  givenModuleFolder = folder;
  while (givenModuleFolder.size() > 1 && givenModuleFolder.back() == '/') givenModuleFolder.pop_back();
}

std::string ZdGivenModuleFolder() {
  {
    // The inner scope releases the lock before ZdModuleFolder takes the same mutex.
    std::lock_guard lock(processMutex);
    if (!givenModuleFolder.empty()) return givenModuleFolder;
  }
  return ZdModuleFolder();
}

void ZdSetCommandLine(const std::string& text) {
  std::lock_guard lock(processMutex);
  commandLine = text;
  commandLineWide = ZdUtf8ToUtf16(text);
}

DWORD GetModuleFileNameW(HMODULE, LPWSTR buffer, DWORD size) {
  // Converting first makes size and truncation count UTF-16 units.
  return CopyOut(ZdUtf8ToUtf16(ModulePath()), buffer, size);
}

DWORD GetModuleFileNameA(HMODULE, LPSTR buffer, DWORD size) {
  return CopyOut(ModulePath(), buffer, size);
}

LPWSTR GetCommandLineW() {
  std::lock_guard lock(processMutex);
  return commandLineWide.data();
}

LPSTR GetCommandLineA() {
  std::lock_guard lock(processMutex);
  return commandLine.data();
}

HMODULE GetModuleHandleW(LPCWSTR name) {
  // Only the process's own module exists here; any named library is not loaded.
  if (name == nullptr) return reinterpret_cast<HMODULE>(static_cast<std::uintptr_t>(0x400000));
  SetLastError(ERROR_FILE_NOT_FOUND);
  return nullptr;
}

HMODULE GetModuleHandleA(LPCSTR name) {
  // Delegates so that both forms return the same handle.
  if (name == nullptr) return GetModuleHandleW(nullptr);
  SetLastError(ERROR_FILE_NOT_FOUND);
  return nullptr;
}
