// The answer of player_start_bench's plain programs to the player's benchmark protocol: with
// ZD_FIRST_PRESENT_STAMP=<file> the process clock (CLOCK_MONOTONIC, nanoseconds, one decimal
// line) goes into that file once the first frame is shown, and the program ends at once.
#pragma once

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace zd_bench {

// Writes the stamp of a frame shown just now and ends the process (exit code 1 when the stamp
// could not be written). What SDL leaves at its end is not part of the start.
[[noreturn]] inline void StampFirstPresentAndEnd(const char* name) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const char* path = std::getenv("ZD_FIRST_PRESENT_STAMP");
  if (path == nullptr || path[0] == '\0') {
    std::fprintf(stderr, "%s first present: shown\n", name);
    _exit(0);
  }
  const std::string line = std::to_string(static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec) + "\n";
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const bool written = fd >= 0 && write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  if (fd >= 0) close(fd);
  _exit(written ? 0 : 1);
}

}  // namespace zd_bench
