#pragma once

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

// What system libraries allocate on this thread while one of these lives is left out of a
// leak-checked build's check at exit. Two libraries keep a few hundred bytes of process-lifetime
// state they no longer point to: D-Bus's thread set-up and failed connection when SDL's video
// looks for a session bus that is not there, and fontconfig's parse of the system
// configuration. Found, even a suppressed leak costs every process with a window or fonts about
// half a second of CPU at its exit: matching a leak's stack against the suppressions has the
// sanitizer load the debug information of the program and of every library it loaded. Only
// library calls that do not call back into this program go inside one, so no leak of ours is
// hidden. Elsewhere it does nothing.
class ZdLibraryStateAllocations {
 public:
  ZdLibraryStateAllocations() {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_disable();
#endif
  }
  ~ZdLibraryStateAllocations() {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
  }
  ZdLibraryStateAllocations(const ZdLibraryStateAllocations&) = delete;
  ZdLibraryStateAllocations& operator=(const ZdLibraryStateAllocations&) = delete;
};
