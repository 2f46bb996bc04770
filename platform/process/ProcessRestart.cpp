/*
 * Remembers the program's arguments and uses them to start a second copy of it. A restart checks
 * the verb, copies the arguments and hook, runs the exit steps and then starts the program through
 * the hook or posix_spawn. The current process is not ended here.
 */
#include "platform/process/ProcessRestart.h"

#include <spawn.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "platform/base/ExitSteps.h"
#include "platform/process/Process.h"

extern char** environ;

namespace {

std::mutex restartMutex;
std::vector<std::string> programArguments;
ZdRestartHook restartHook;

bool SpawnProgram(const std::string& executable, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  // The pointers refer to the strings in args, which must stay unchanged until the spawn returns.
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t child = 0;
  return posix_spawn(&child, executable.c_str(), nullptr, nullptr, argv.data(), environ) == 0;
}

std::string OwnExecutable() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return {};
  // readlink writes no terminator, so the length sets the end.
  return std::string(path, static_cast<std::size_t>(length));
}

HINSTANCE ShellResult(std::uintptr_t value) { return reinterpret_cast<HINSTANCE>(value); }

}  // namespace

void ZdSetProgramArguments(int argc, char** argv) {
  std::lock_guard lock(restartMutex);
  programArguments.assign(argv, argv + argc);
}

std::vector<std::string> ZdProgramArguments() {
  std::lock_guard lock(restartMutex);
  return programArguments;
}

void ZdSetRestartHook(ZdRestartHook hook) {
  std::lock_guard lock(restartMutex);
  restartHook = std::move(hook);
}

bool ZdIsOwnProgramPath(LPCSTR file) {
  char own[MAX_PATH + 1];
  const DWORD length = GetModuleFileNameA(nullptr, own, sizeof own);
  return file != nullptr && length != 0 && std::strcmp(file, own) == 0;
}

HINSTANCE ZdStartOwnProgramAgain(LPCSTR verb) {
  // Refused before the exit steps run, so an unsupported verb has no side effects.
  if (verb != nullptr && *verb != 0 && std::strcmp(verb, "open") != 0) return ShellResult(2);
  std::vector<std::string> args = ZdProgramArguments();
  ZdRestartHook hook;
  {
    std::lock_guard lock(restartMutex);
    // Copied so that the hook runs unlocked and may itself call the setters here.
    hook = restartHook;
  }
  const std::string executable = OwnExecutable();
  // The new program reads the files this one wrote: they are all in place before it starts.
  ZdRunExitSteps();
  // The new program still needs an argv[0] when no arguments were recorded.
  if (args.empty()) args.push_back(executable);
  // A hook is called even if the executable path is empty; the default start requires one.
  const bool started = hook ? hook(executable, args) : (!executable.empty() && SpawnProgram(executable, args));
  return ShellResult(started ? 42 : 5);
}
