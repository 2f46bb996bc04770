// File tests in a fresh game folder (the module folder and the current folder) with a fresh
// folder beside it that the game must never reach, and a way to make writes fail the way a
// full disk makes them fail.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/process/Process.h"

namespace zd_test {

namespace fs = std::filesystem;

class GameFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = MakeFolder("zd_game_");
    outside_ = MakeFolder("zd_outside_");
    previous_ = fs::current_path();
    fs::current_path(root_);
    ZdSetModuleFolder(root_.string());
  }
  void TearDown() override {
    ZdSetModuleFolder("");
    fs::current_path(previous_);
    fs::remove_all(root_);
    fs::remove_all(outside_);
  }
  void Put(const std::string& relative, const std::string& content) { PutAt(root_ / relative, content); }
  std::string Get(const std::string& relative) { return GetAt(root_ / relative); }
  static void PutAt(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }
  static std::string GetAt(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The outside folder as the game folder names it: "../zd_outside_XXXXXX/<relative>".
  std::string OutsideRelative(const std::string& relative) const {
    return "../" + outside_.filename().string() + "/" + relative;
  }

  fs::path root_;
  fs::path outside_;
  fs::path previous_;

 private:
  static fs::path MakeFolder(const std::string& prefix) {
    std::string pattern = (fs::temp_directory_path() / (prefix + "XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "no temporary folder";
    return fs::canonical(pattern);
  }
};

// While it lives, no file of this process may grow past `bytes`: writes beyond fail (EFBIG)
// as they fail on a full disk, and the signal such a write raises is ignored.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previousHandler_);
  }

 private:
  rlimit saved_{};
  void (*previousHandler_)(int) = nullptr;
};

}  // namespace zd_test
