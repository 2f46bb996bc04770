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
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
#if defined(__SANITIZE_ADDRESS__)
  // Ends the process with the sanitizer's exit code when something leaked; the check at the
  // exit is then skipped.
  __lsan_do_leak_check();
#endif
  return result;
}
