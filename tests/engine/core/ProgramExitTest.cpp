// The engine's two ends of the process: the orderly exit waits for the libraries other threads
// are loading before it exits (an exit beside a thread inside the dynamic loader once waited for
// ever); the exit from another thread, while the main thread goes on handing over file after
// file to be written behind the frame, lands what was handed over before it and ends.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/ProgramExit.h"
#include "platform/base/LibraryLoads.h"
#include "platform/fileio/FileIo.h"
#include "platform/process/Process.h"
#include "tests/support/PollUntil.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// A load another thread runs ends only once the exit waits for it; the exit's own steps come
// after its end.
TEST(ProgramExit, TheExitWaitsForALibraryLoadUnderWay) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        engine::SetExitHandler(nullptr);
        std::atexit([] { std::fputs("exit steps\n", stderr); });
        // Counted before its thread starts, as a loader counts it.
        ZdLibraryLoadBegins();
        std::thread([] {
          while (!ZdLibraryLoadsAwaited()) std::this_thread::yield();
          std::fputs("load ended\n", stderr);
          ZdLibraryLoadEnds();
        }).detach();
        engine::ExitProgram(0);
      },
      ::testing::ExitedWithCode(0), "load ended(.|\n)*exit steps");
}

constexpr const char* kFolderSetting = "ZD_EXIT_AT_ONCE_FOLDER";
constexpr std::size_t kBeforeSize = std::size_t{32} << 20;

// Writes behind the frame (the close hands the bytes to the writer thread).
bool HandOver(const char16_t* name, const std::string& bytes) {
  HANDLE file = CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, ZD_FILE_FLAG_WRITE_BEHIND, nullptr);
  DWORD written = 0;
  return file != INVALID_HANDLE_VALUE &&
         WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) && CloseHandle(file);
}

// The program started again by the test below: a big file handed over, then the exit from
// another thread while this one hands over small new files faster than the writer lands them
// (the writer is never without a write to take). Past 200,000 of them it waits for the end.
TEST(ProgramExitAtOnce, HandsOverAndEndsFromAnotherThread) {
  const char* folder = std::getenv(kFolderSetting);
  if (folder == nullptr) GTEST_SKIP() << "run by AnExitFromAnotherThreadLandsWhatWasHandedOver";
  ASSERT_EQ(chdir(folder), 0);
  ZdSetModuleFolder(folder);
  engine::SetExitHandler(nullptr);
  ASSERT_TRUE(HandOver(u"Before.dat", std::string(kBeforeSize, 'b')));
  std::thread([] { engine::ExitProgramAtOnce(0); }).detach();
  for (int i = 0; i < 200000; ++i) {
    const std::string name = "n" + std::to_string(i) + ".txt";
    if (!HandOver(std::u16string(name.begin(), name.end()).c_str(), name)) std::_Exit(3);
  }
  for (;;) pause();
}

TEST(ProgramExit, AnExitFromAnotherThreadLandsWhatWasHandedOver) {
  const fs::path folder = fs::temp_directory_path() / ("zd_exit_at_once_" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const std::string program = fs::read_symlink("/proc/self/exe").string();
  std::vector<std::string> environment = {std::string(kFolderSetting) + "=" + folder.string()};
  for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string filter = "--gtest_filter=ProgramExitAtOnce.HandsOverAndEndsFromAnotherThread";
  char* argv[] = {const_cast<char*>(program.c_str()), filter.data(), nullptr};
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);
  int status = 0;
  const bool ended = zd_test::PollUntil([&] { return waitpid(child, &status, WNOHANG) == child; });
  if (!ended) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  ASSERT_TRUE(ended) << "the exit waited for every write handed over meanwhile";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::error_code error;
  EXPECT_EQ(fs::file_size(folder / "Before.dat", error), kBeforeSize);
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();  // no temporary left
  }
  fs::remove_all(folder);
}

}  // namespace
