// The plain program player_start_bench compares the player's start with: SDL's video, a
// 640 x 480 OpenGL window (the sample game's size), a 3.3 core context, a clear and a swap,
// glFinish. It links only SDL2 and OpenGL, as such a program would. It answers the player's
// own benchmark protocol: with ZD_FIRST_PRESENT_STAMP=<file> it writes the process clock
// (CLOCK_MONOTONIC, nanoseconds, one decimal line) into that file once the frame is shown and
// ends at once.
#include <SDL2/SDL.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/support/PlainGlWindow.h"

int main() {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  SDL_Window* window = nullptr;
  if (zd_bench::OpenPlainGlWindow("plain", &window) == nullptr) return 1;
  zd_bench::ShowPlainBlackFrame(window);
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const char* path = std::getenv("ZD_FIRST_PRESENT_STAMP");
  if (path == nullptr || path[0] == '\0') {
    std::fprintf(stderr, "plain first present: shown\n");
    _exit(0);
  }
  const std::string line = std::to_string(static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec) + "\n";
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const bool written = fd >= 0 && write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  if (fd >= 0) close(fd);
  // What SDL leaves at its end is not part of the start.
  _exit(written ? 0 : 1);
}
