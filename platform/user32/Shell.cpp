/*
 * Carries Windows shell calls over to SDL and the desktop's xdg-open. Dropped files travel as a
 * list that ZdMakeDropList allocates, DragQueryFileW reads and DragFinish frees. ShellExecuteA
 * starts the player again when given its own path, and hands other files to the installed hook or,
 * without one, to the opener. Windows message hooks are never installed.
 */
#include "platform/user32/Shell.h"

#include <SDL2/SDL.h>

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/process/ProcessRestart.h"

extern char** environ;

struct HDROP__ {
  std::vector<std::u16string> names;
};

HHOOK SetWindowsHookExA(int, HOOKPROC, HINSTANCE, DWORD) { return nullptr; }

BOOL UnhookWindowsHookEx(HHOOK hook) { return hook != nullptr; }

LRESULT CallNextHookEx(HHOOK, int, WPARAM, LPARAM) { return 0; }

// SDL's event state holds for the whole program, so the window makes no difference here.
void DragAcceptFiles(HWND, BOOL accept) {
  const int state = accept ? SDL_ENABLE : SDL_DISABLE;
  SDL_EventState(SDL_DROPFILE, state);
  SDL_EventState(SDL_DROPTEXT, state);
  SDL_EventState(SDL_DROPBEGIN, state);
  SDL_EventState(SDL_DROPCOMPLETE, state);
}

// The result is the full length without the terminator, even when the buffer cuts the name:
// "abcdef" into 4 units writes "abc" and a zero and returns 6. Index 0xFFFFFFFF asks for the
// number of names.
UINT DragQueryFileW(HDROP drop, UINT index, LPWSTR buffer, UINT size) {
  if (drop == nullptr) return 0;
  if (index == 0xFFFFFFFFu) return static_cast<UINT>(drop->names.size());
  if (index >= drop->names.size()) return 0;
  const std::u16string& name = drop->names[index];
  if (buffer != nullptr && size > 0) {
    const std::size_t n = std::min<std::size_t>(name.size(), size - 1);
    std::copy_n(name.begin(), n, buffer);
    buffer[n] = 0;
  }
  return static_cast<UINT>(name.size());
}

void DragFinish(HDROP drop) { delete drop; }

HDROP ZdMakeDropList(const std::vector<std::u16string>& names) { return new HDROP__{names}; }

namespace {

std::mutex& ShellLock() {
  static std::mutex lock;
  return lock;
}
std::function<bool(const std::string&)>& ShellOpenHook() {
  static std::function<bool(const std::string&)> hook;
  return hook;
}

bool SpawnXdgOpen(const std::string& file) {
  // A name that starts with '-' would read as an option of the opener.
  std::string argument = file[0] == '-' ? "./" + file : file;
  std::string program = "xdg-open";
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t child = 0;
  // Success means that the opener started, not that it could open the file.
  if (posix_spawnp(&child, "xdg-open", nullptr, nullptr, argv, environ) != 0) return false;
  // The opener ends by itself; a waiting thread collects it so no zombie stays behind.
  std::thread([child] {
    int status = 0;
    waitpid(child, &status, 0);
  }).detach();
  return true;
}

}  // namespace

HINSTANCE ShellExecuteA(HWND, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR folder, int) {
  // The program's own path starts the player again (its restart), with its own arguments.
  if (file != nullptr && ZdIsOwnProgramPath(file)) return ZdStartOwnProgramAgain(verb);
  // Callers of ShellExecute take a value above 32 as success, so 42 passes and 31 fails.
  constexpr std::uintptr_t kNoAssociation = 31, kStarted = 42;
  bool defaultVerb = verb == nullptr || std::strcmp(verb, "open") == 0;
  bool noParameters = parameters == nullptr || parameters[0] == 0;
  bool noFolder = folder == nullptr || folder[0] == 0;
  if (!file || !file[0] || !defaultVerb || !noParameters || !noFolder) {
    return reinterpret_cast<HINSTANCE>(kNoAssociation);
  }
  std::function<bool(const std::string&)> hook;
  {
    std::lock_guard guard(ShellLock());
    // The hook is copied here and called outside the lock, so it may itself call
    // ZdSetShellOpenHook without a deadlock.
    hook = ShellOpenHook();
  }
  bool started = hook ? hook(file) : SpawnXdgOpen(file);
  return reinterpret_cast<HINSTANCE>(started ? kStarted : kNoAssociation);
}

void ZdSetShellOpenHook(std::function<bool(const std::string& file)> hook) {
  std::lock_guard guard(ShellLock());
  ShellOpenHook() = std::move(hook);
}
