// The built player running the sample game in test play against a loopback HTTP server (our
// python3 http.server child on 127.0.0.1): the system check calls the ".common" file's event,
// copies a file, downloads the server's file, appends its lines to result.txt and ends the
// game by itself. Nothing lands outside the game folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>

#include "tests/support/BuiltPlayerRun.h"
#include "tools/eventdata/SampleEventData.h"

namespace {

namespace fs = std::filesystem;

// python3's http.server on a free loopback port, serving one folder; its first output line
// names the port, so the test waits on that line, not on a clock.
class LoopbackHttpServer {
 public:
  explicit LoopbackHttpServer(const fs::path& folder) {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      execlp("python3", "python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory",
             folder.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    FILE* stream = fdopen(out[0], "r");
    char line[512] = {};
    if (stream != nullptr && std::fgets(line, sizeof line, stream) != nullptr) {
      std::cmatch m;
      if (std::regex_search(line, m, std::regex("port (\\d+)"))) port_ = std::stoi(m[1]);
    }
    stream_ = stream;
  }
  ~LoopbackHttpServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (stream_ != nullptr) std::fclose(stream_);
  }
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  FILE* stream_ = nullptr;
};

// Every file below the folder, relative to it.
std::set<std::string> FilesBelow(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) names.insert(fs::relative(entry.path(), folder));
  return names;
}

TEST(SystemCheckPlayerRunTest, TestPlayRunInsertsCopiesDownloadsAndEndsByItself) {
  const fs::path root = fs::temp_directory_path() / ("system_check_" + std::to_string(::getpid()));
  fs::remove_all(root);
  const fs::path game = root / "game", served = root / "served";
  fs::create_directories(served);
  fs::copy(ZD_SAMPLE_GAME_DIR, game, fs::copy_options::recursive);
  fs::remove_all(game / "Save");
  std::ofstream(served / "body.txt") << "body from the loopback server";
  LoopbackHttpServer server(served);
  ASSERT_GT(server.port(), 0) << "python3's http.server did not start";
  std::ofstream(game / kSampleDownloadUrlFile) << "http://127.0.0.1:" << server.port() << "/body.txt";
  const std::set<std::string> servedBefore = FilesBelow(served);

  const std::string command = "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout --preserve-status 60 '" +
                              std::string(ZD_PLAYER_PROGRAM) + "' '" + game.string() + "' Test_Of_Main > /dev/null 2>&1";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  std::string result = zd_test::ReadText(game / kSaveCheckFile);
  std::erase(result, '\r');  // the game writes its text files with CR LF
#if __has_include("engine/core/download/DownloadJob.h")
  const std::string body = "body from the loopback server";
#else
  // This build has no download worker: the request goes nowhere and no file arrives.
  const std::string body = "<NoFile>";
#endif
  EXPECT_NE(result.find("inserted: 42 by name: 42\n"), std::string::npos) << result;
  EXPECT_NE(result.find(std::string("copied: ") + kSampleCopyText + "\n"), std::string::npos) << result;
  EXPECT_NE(result.find("download: " + body + "\n"), std::string::npos) << result;
  EXPECT_EQ(zd_test::ReadText(game / kSampleCheckFolder / "copy.txt"), kSampleCopyText);
  // The root holds the game and the served folder only, and the served folder is unchanged.
  for (const auto& entry : fs::directory_iterator(root)) {
    EXPECT_TRUE(entry.path().filename() == "game" || entry.path().filename() == "served") << entry.path();
  }
  EXPECT_EQ(FilesBelow(served), servedBefore);
  fs::remove_all(root);
}

}  // namespace
