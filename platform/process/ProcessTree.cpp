#include "platform/process/ProcessTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>

namespace {

// The parent of a process from its status line; 0 when it cannot be read (it has ended). Read
// with plain calls: a process that ends between the open and the read fails the read (ESRCH),
// which a stream buffer's iterator would throw out of, ending the program.
pid_t ParentOf(pid_t pid) {
  std::string line;
  const int file = open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) return 0;
  char buffer[1024];
  for (;;) {
    const ssize_t got = read(file, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    line.append(buffer, static_cast<std::size_t>(got));
  }
  close(file);
  // The name in parentheses may hold anything, spaces and parentheses too: the state and the
  // parent follow the last closing one.
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos || close + 4 > line.size()) return 0;
  const char state = line[close + 2];
  if (state == 'Z' || state == 'X') return 0;  // ended, only its entry is left
  return static_cast<pid_t>(std::strtol(line.c_str() + close + 4, nullptr, 10));
}

}  // namespace

std::vector<pid_t> ZdDescendantProcesses() {
  std::vector<std::pair<pid_t, pid_t>> processes;  // (process, parent)
  if (DIR* folder = opendir("/proc")) {
    while (const dirent* entry = readdir(folder)) {
      char* end = nullptr;
      const long pid = std::strtol(entry->d_name, &end, 10);
      if (pid <= 0 || end == entry->d_name || *end != '\0') continue;
      const pid_t parent = ParentOf(static_cast<pid_t>(pid));
      if (parent > 0) processes.emplace_back(static_cast<pid_t>(pid), parent);
    }
    closedir(folder);
  }
  std::vector<pid_t> found;
  std::vector<pid_t> parents = {getpid()};
  while (!parents.empty()) {
    std::vector<pid_t> children;
    for (const auto& [pid, parent] : processes) {
      if (std::find(parents.begin(), parents.end(), parent) != parents.end() &&
          std::find(found.begin(), found.end(), pid) == found.end()) {
        children.push_back(pid);
      }
    }
    found.insert(found.end(), children.begin(), children.end());
    parents = std::move(children);
  }
  return found;
}

int ZdKillDescendantsExcept(const std::vector<pid_t>& keep) {
  int signalled = 0;
  for (const pid_t pid : ZdDescendantProcesses()) {
    if (std::find(keep.begin(), keep.end(), pid) != keep.end()) continue;
    if (kill(pid, SIGKILL) == 0) ++signalled;
  }
  return signalled;
}
