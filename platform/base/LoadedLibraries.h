#pragma once

// Keeps every shared library that is loaded now and holds thread-local storage loaded until the
// process ends. SDL and the OpenGL driver load such libraries (libGL, the Mesa driver, LLVM,
// libudev) when a window, a context, a pad or a sound device is opened and unload them when it
// goes; in a sanitizer build the leak check at exit then walks the threads' stale thread-local
// blocks of the unloaded libraries and its tracer crashes (signal 11) after every test has
// passed. So this is called after such an opening and before each closing. Elsewhere it does
// nothing: the libraries are loaded again for the next window anyway.
void ZdKeepThreadLocalLibrariesLoaded();
