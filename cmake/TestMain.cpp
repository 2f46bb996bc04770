// The test programs' main: GoogleTest's, with the leak check of a sanitizer build run as soon
// as the cases are done. Left to the exit, the check runs while static destructors and the
// libraries' own exit handlers stop threads (the OpenGL driver's, SDL's) and unload code, and
// its tracer, reading a thread that is going away, can crash after every case has passed. Here
// every thread the cases left is still in a steady state, and every object that a static
// still holds counts as reachable, as it does at the exit.
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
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
