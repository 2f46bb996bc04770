// Its constructor runs inside dlopen, with the dynamic loader's lock held: it tells the test
// it has begun (a byte on the pipe named by ZD_LOADER_LOCK_PROBE_BEGUN) and returns only
// when the test lets it (a byte read from ZD_LOADER_LOCK_PROBE_RELEASE).
#include <stdlib.h>
#include <unistd.h>

static int FdFrom(const char* name) {
  const char* text = getenv(name);
  return text != NULL ? atoi(text) : -1;
}

__attribute__((constructor)) static void HoldTheLoaderLock(void) {
  const int begun = FdFrom("ZD_LOADER_LOCK_PROBE_BEGUN");
  const int release = FdFrom("ZD_LOADER_LOCK_PROBE_RELEASE");
  if (begun < 0 || release < 0) return;
  char byte = 1;
  if (write(begun, &byte, 1) != 1) return;
  while (read(release, &byte, 1) < 0) {
  }
}
