#pragma once

// Keeps every shared library that is loaded now and holds thread-local storage loaded until the
// process ends. SDL and the OpenGL driver load such libraries (libGL, the Mesa driver, LLVM)
// when a window or a context is made and unload them when it goes; in a sanitizer build the
// leak check at exit then walks the threads' stale thread-local blocks of the unloaded
// libraries and its tracer crashes (signal 11) after every test has passed. Elsewhere this
// does nothing: the libraries are loaded again for the next window anyway.
void ZdKeepThreadLocalLibrariesLoaded();
