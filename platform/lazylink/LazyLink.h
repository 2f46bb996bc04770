// Libraries linked on first use: what the generated jump tables (cmake/ZdLazyLink.cmake) and
// the resolver in LazyLink.cpp share. Code that calls such a library includes its usual
// headers and calls it as usual; only tests and benchmarks look here.
#pragma once

extern "C" {

// One library's record, laid out by the generated assembly: its so-name, the names of its
// functions, their jump-table entries, and its handle once opened.
struct ZdLazyLibrary {
  const char* fileName;
  const char* const* names;
  void** slots;
  void* handle;
};

// Opens the library if needed and fills entry `index` with the function's address (called by
// the generated first-call step with the argument registers saved). Ends the program when the
// library or the function is missing.
void* ZdLazyResolve(ZdLazyLibrary* library, unsigned index);

// 1 once the library has been opened by a call into it.
int ZdLazyLibraryLoaded(const ZdLazyLibrary* library);

}
