// The video thread's wait for window input (User32WindowWait.cpp); kept apart from the other
// sources because it reaches the X11 headers.
#pragma once

#include <SDL2/SDL.h>

#include <chrono>

namespace zd_user32 {

// The window system's connection behind an SDL window: an X display, or null for other video
// drivers.
void* WindowSystemConnection(SDL_Window* window);
// Waits until the deadline (time_point::max(): without end) for window input or a wake; true
// when something may be waiting. Without a connection, or without end, this is SDL's own wait,
// which counts whole milliseconds: the rest of a timed wait is slept after it.
bool WaitForWindowInput(void* connection, std::chrono::steady_clock::time_point deadline);
// Ends a WaitForWindowInput of the video thread (a message from another thread, a termination
// signal). Safe in a signal handler once PrepareWindowInputWake has run.
void WakeWindowInputWait();
void PrepareWindowInputWake();

}  // namespace zd_user32
