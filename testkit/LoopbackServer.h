// A python3 HTTP(S) server or proxy of ours on 127.0.0.1 (loopback_server.py beside this
// header), started for a test or benchmark and ended with it. The constructor returns once the
// server printed its readiness line, so no test waits on a clock; later lines of the server
// (such as "STALLED") are read with ReadLine.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace zd_test {

class LoopbackServer {
 public:
  // The script beside this header.
  static std::string Script() {
    return std::string(ZD_SOURCE_ROOT) + "/testkit/loopback_server.py";
  }

  // arguments: "http", "https" with the certificate and key files, or "proxy".
  explicit LoopbackServer(const std::vector<std::string>& arguments) {
    const std::string script = Script();
    int input[2], output[2];
    if (pipe(input) != 0 || pipe(output) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_addclose(&actions, input[1]);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    // Debian's python3 directly: a version manager's wrapper in the PATH costs a few hundred
    // milliseconds per start.
    const char* python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    std::vector<std::string> words = {python, script};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const int spawned = posix_spawnp(&pid_, python, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(input[0]);
    close(output[1]);
    toServer_ = input[1];
    fromServer_ = fdopen(output[0], "r");
    if (spawned != 0) {
      pid_ = -1;
      return;
    }
    const std::string ready = ReadLine();
    if (ready.rfind("READY ", 0) == 0) port_ = std::stoi(ready.substr(6));
  }
  ~LoopbackServer() {
    if (toServer_ >= 0) close(toServer_);  // the server ends when its input closes
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (fromServer_ != nullptr) fclose(fromServer_);
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // 0 when the server did not start.
  int Port() const { return port_; }
  // The next line the server printed, without its line end; empty at its end.
  std::string ReadLine() {
    std::string line;
    if (fromServer_ == nullptr) return line;
    for (int c = fgetc(fromServer_); c != EOF && c != '\n'; c = fgetc(fromServer_)) line.push_back(static_cast<char>(c));
    return line;
  }

 private:
  pid_t pid_ = -1;
  int toServer_ = -1;
  FILE* fromServer_ = nullptr;
  int port_ = 0;
};

}  // namespace zd_test
