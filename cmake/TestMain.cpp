// The test programs' main: GoogleTest's, with the leak check of a sanitizer build run as soon
// as the cases are done. Left to the exit, the check runs while static destructors and the
// libraries' own exit handlers stop threads (the OpenGL driver's, SDL's) and unload code, and
// its tracer, reading a thread that is going away, can crash after every case has passed. Here
// every thread the cases left is still in a steady state, and every object that a static
// still holds counts as reachable, as it does at the exit.
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>
#include <sanitizer/lsan_interface.h>

#include <cstddef>

// The sanitizer does not follow the thread-local blocks of loaded libraries itself: with the C
// library of this system those blocks come from malloc, and the sanitizer's guess for C
// libraries older than 2.19 takes one such block in 256 (an address 16 bytes past a page
// boundary) for the old layout and reads the allocator's chunk header as the block's bounds. The
// leak check's tracer then scans from a small garbage address and crashes ("Tracer caught signal
// 11"), after every case passed, in a few runs of every hundred. Off, the blocks are still
// reached as heap blocks from the thread's own descriptor, so nothing they point to reads as a
// leak. Weak, so a program that names its own options keeps them (it must add this one).
extern "C" __attribute__((weak, visibility("default"), used)) const char* __asan_default_options() {
  return "intercept_tls_get_addr=0";
}

// A library with thread-local storage is never unloaded in a test program. Unloading one frees
// its blocks while the threads that used it keep pointers to them, and the leak check's
// tracer, which reads every thread's thread-local blocks, then crashes on the freed memory
// (after every case passed). The library code marks the libraries it knows of (SDL's audio,
// pad and video back ends, the OpenGL driver) as never unloaded; this catches any other that
// a test's code loads and closes. The test program's own dlclose stands in front of the C
// library's for every library the program loads.
extern "C" int dlclose(void* handle) {
  static const auto real = reinterpret_cast<int (*)(void*)>(dlsym(RTLD_NEXT, "dlclose"));
  std::size_t module = 0;
  if (dlinfo(handle, RTLD_DI_TLS_MODID, &module) == 0 && module != 0) return 0;
  return real(handle);
}
#endif

int main(int argc, char** argv) {
  // All cases of a program share one process, and earlier cases leave threads behind (the
  // OpenGL driver's, SDL's, the library's). A death test forked from such a process inherits
  // their locks and exit handlers without the threads (an exit handler joining a driver thread
  // waits forever), so each death test runs the program again in a new process instead.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
#if defined(__SANITIZE_ADDRESS__)
  // Ends the process with the sanitizer's exit code when something leaked; the check at the
  // exit is then skipped.
  __lsan_do_leak_check();
#endif
  return result;
}
