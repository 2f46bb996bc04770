// The run-time half of the libraries linked on first use (cmake/ZdLazyLink.cmake). Each such
// library's functions are small jumps through a table of addresses; until a function's first
// call its entry points at a step that comes here, which opens the library (by its file's
// so-name, once) and puts the function's real address in the entry, so later calls go
// straight to the library. A program that never calls into the library never loads it, nor
// the tens of libraries it needs in turn: the player's start pays only for what it uses.
#include "platform/lazylink/LazyLink.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "platform/base/LibraryLoads.h"
#include "platform/base/ProcessEnd.h"

namespace {

[[noreturn]] void CannotLoad(const ZdLazyLibrary& library, const char* what) {
  const char* reason = dlerror();
  std::fprintf(stderr, "%s %s: %s\n", what, library.fileName, reason != nullptr ? reason : "not found");
  // The library was a link-time need of this program: without it the call cannot go on, as a
  // program linked to it directly would not have started. The program's end still lands what
  // it wrote.
  ZdEndProcess(1);
}

}  // namespace

extern "C" void* ZdLazyResolve(ZdLazyLibrary* library, unsigned index) {
  void* handle = __atomic_load_n(&library->handle, __ATOMIC_ACQUIRE);
  if (handle == nullptr) {
    // Two threads may both open it: the loader counts the second open and returns the same
    // handle, so either store is right.
    // The exit waits for a load under way on any thread (LibraryLoads.h).
    ZdLibraryLoadBegins();
    handle = dlopen(library->fileName, RTLD_NOW | RTLD_LOCAL);
    ZdLibraryLoadEnds();
    if (handle == nullptr) CannotLoad(*library, "cannot load");
    __atomic_store_n(&library->handle, handle, __ATOMIC_RELEASE);
  }
  void* address = dlsym(handle, library->names[index]);
  if (address == nullptr) CannotLoad(*library, library->names[index]);
  __atomic_store_n(&library->slots[index], address, __ATOMIC_RELEASE);
  return address;
}

extern "C" int ZdLazyLibraryLoaded(const ZdLazyLibrary* library) {
  return __atomic_load_n(&library->handle, __ATOMIC_ACQUIRE) != nullptr ? 1 : 0;
}
