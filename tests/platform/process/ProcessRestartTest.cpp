// ShellExecuteA of the program's own path starts the player again with the arguments it was
// started with; other files never reach the restart.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/process/Process.h"
#include "platform/process/ProcessRestart.h"
#include "platform/user32/Shell.h"

namespace {

class ProcessRestart : public ::testing::Test {
 protected:
  std::vector<std::vector<std::string>> starts;
  std::string executable;
  void SetUp() override {
    ZdSetModuleFolder("/games/sample");
    char a0[] = "player", a1[] = "/games/sample", a2[] = "Test Of Main";
    char* argv[] = {a0, a1, a2};
    ZdSetProgramArguments(3, argv);
    ZdSetRestartHook([this](const std::string& program, const std::vector<std::string>& args) {
      executable = program;
      starts.push_back(args);
      return true;
    });
  }
  void TearDown() override { ZdSetRestartHook(nullptr); }
  static std::intptr_t Code(HINSTANCE result) { return reinterpret_cast<std::intptr_t>(result); }
};

TEST_F(ProcessRestart, OwnModuleStartsAgainWithTheOriginalArguments) {
  char own[MAX_PATH + 1] = {};
  ASSERT_GT(GetModuleFileNameA(nullptr, own, MAX_PATH), 0u);
  EXPECT_STREQ(own, "/games/sample/Game.exe");
  // The parameters text is not parsed: a text with shell syntax changes nothing.
  EXPECT_GT(Code(ShellExecuteA(nullptr, nullptr, own, "; rm -rf /", "", 1)), 32);
  EXPECT_GT(Code(ShellExecuteA(nullptr, "open", own, nullptr, nullptr, 1)), 32);
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[0], (std::vector<std::string>{"player", "/games/sample", "Test Of Main"}));
  EXPECT_EQ(starts[1], starts[0]);
  EXPECT_FALSE(executable.empty());
}

TEST_F(ProcessRestart, OtherFilesAndVerbsStartNothing) {
  // Another file goes to the document opener, which takes no parameters.
  EXPECT_EQ(Code(ShellExecuteA(nullptr, nullptr, "/bin/sh", "-c true", "", 1)), 31);
  EXPECT_EQ(Code(ShellExecuteA(nullptr, nullptr, nullptr, nullptr, "", 1)), 31);
  EXPECT_EQ(Code(ShellExecuteA(nullptr, "edit", "/games/sample/Game.exe", nullptr, "", 1)), 2);
  EXPECT_TRUE(starts.empty());
  ZdSetRestartHook([](const std::string&, const std::vector<std::string>&) { return false; });
  EXPECT_EQ(Code(ShellExecuteA(nullptr, nullptr, "/games/sample/Game.exe", nullptr, "", 1)), 5);
}

}  // namespace
