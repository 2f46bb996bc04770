// The OpenGL library and Mesa's driver loaded on their own thread ahead of an OpenGL window's
// start, each check in a fresh process (a death test re-runs the program for this test alone)
// that has loaded neither before.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/base/LibraryLoads.h"
#include "platform/user32/User32.h"
#include "tests/support/PollUntil.h"

namespace {

bool Loaded(const char* file) {
  void* handle = ::dlopen(file, RTLD_LAZY | RTLD_NOLOAD);
  if (handle != nullptr) ::dlclose(handle);
  return handle != nullptr;
}

// Mesa's driver beside the OpenGL library that `gl` names, or "" when it is not there.
std::string MesaDriverBeside(void* gl) {
  link_map* map = nullptr;
  if (::dlinfo(gl, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr) return "";
  std::string file = map->l_name;
  file = file.substr(0, file.rfind('/')) + "/dri/swrast_dri.so";
  return ::access(file.c_str(), R_OK) == 0 ? file : "";
}

// Each case in a fresh process that has loaded neither the OpenGL library nor Mesa's driver.
class OpenGlDriverLoad : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a ThreadSanitizer build leaves the loading to the window's start";
#endif
    void* gl = ::dlopen("libGL.so.1", RTLD_LAZY | RTLD_LOCAL);
    if (gl == nullptr) GTEST_SKIP() << "no OpenGL library here";
    driver_ = MesaDriverBeside(gl);
    ::dlclose(gl);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
  // Whether the library (and the driver, when the machine has one beside it) are loaded.
  bool BothLoaded() const { return Loaded("libGL.so.1") && (driver_.empty() || Loaded(driver_.c_str())); }
  std::string driver_;
};

// Exit codes: 0 when the library (and the driver, when the machine has one beside it) came in
// without the caller waiting and within the bound; 1 when the library was loaded already.
TEST_F(OpenGlDriverLoad, TheLibraryAndMesasDriverArriveWhileTheCallerGoesOn) {
  EXPECT_EXIT(
      {
        if (Loaded("libGL.so.1")) _exit(1);
        ZdBeginLoadingOpenGlDriver();
        ZdBeginLoadingOpenGlDriver();  // once per process: a second call starts nothing more
        _exit(zd_test::PollUntil([&] { return BothLoaded(); }) ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "");
}

// The exit waits for loads under way (platform/base/LibraryLoads.h): the driver's load counts as
// one from the call that begins it, so a wait right after the call ends with both loaded.
TEST_F(OpenGlDriverLoad, AWaitForTheLoadsUnderWayEndsWithTheDriverLoaded) {
  EXPECT_EXIT(
      {
        if (Loaded("libGL.so.1")) _exit(1);
        ZdBeginLoadingOpenGlDriver();
        ZdWaitForLibraryLoads();
        _exit(BothLoaded() ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
