/*
 * Gives a test its own game folder on disk and runs a whole engine start and end, turning the exit
 * exception into a return value. The folder is both module folder and working directory while its
 * object lives.
 */
#include "tests/engine/core/TestSupport.h"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>

#include "engine/core/StartUp.h"
#include "platform/process/Process.h"

namespace engine::testing {

ScratchGameFolder::ScratchGameFolder() {
  static std::atomic<int> counter{0};
  previousCwd_ = std::filesystem::current_path();
  // The process id separates test programs running side by side, and the counter separates folders
  // within one program.
  path_ = std::filesystem::temp_directory_path() /
          ("zd_core_" + std::to_string(getpid()) + "_" + std::to_string(counter++));
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
  ZdSetModuleFolder(path_.string());
  std::filesystem::current_path(path_);
}

ScratchGameFolder::~ScratchGameFolder() {
  std::error_code ec;
  // The working directory moves out before the folder is deleted, and file errors go to ec instead
  // of being thrown from a destructor.
  std::filesystem::current_path(previousCwd_, ec);
  std::filesystem::remove_all(path_, ec);
  ZdSetModuleFolder("");
}

void ScratchGameFolder::WriteFile(const std::string& name, const std::string& bytes) const {
  std::filesystem::path p = path_ / name;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

std::string ScratchGameFolder::ReadFile(const std::string& name) const {
  std::ifstream in(path_ / name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int RunStartUpAndShutdown(std::string commandLine) {
  try {
    const int started = StartUp(nullptr, nullptr, commandLine.data(), 1);
    Shutdown(started < 0 ? kStartUpFailedExitCode : 0);
  } catch (const ProgramExited& exited) {
    return exited.code;
  }
  return -99;
}

}  // namespace engine::testing
