/* Loaded into the player (LD_PRELOAD) by the end tests: its window's creation is held for
   ZD_HOLD_WINDOW_MS milliseconds, as on a display that answers slowly. The hold's begin and end
   are marked by the files ZD_HOLD_WINDOW_MARK + ".held" and + ".released". Only the first window
   is held. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

typedef void* (*CreateWindowFunction)(const char*, int, int, int, int, unsigned);

static void Mark(const char* ending) {
  const char* mark = getenv("ZD_HOLD_WINDOW_MARK");
  if (mark == NULL) return;
  char path[4096];
  size_t length = strlen(mark);
  if (length + strlen(ending) + 1 > sizeof path) return;
  memcpy(path, mark, length);
  strcpy(path + length, ending);
  int file = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (file >= 0) close(file);
}

void* SDL_CreateWindow(const char* title, int x, int y, int w, int h, unsigned flags) {
  static int held = 0;
  CreateWindowFunction real = (CreateWindowFunction)dlsym(RTLD_NEXT, "SDL_CreateWindow");
  const char* hold = getenv("ZD_HOLD_WINDOW_MS");
  if (!held && hold != NULL) {
    held = 1;
    Mark(".held");
    long ms = atol(hold);
    struct timespec pause = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&pause, &pause) != 0) {
    }
    Mark(".released");
  }
  return real(title, x, y, w, h, flags);
}
