// What the look for an unheard close of the program's window (ZdLookForUnheardWindowClose,
// User32.h) knows of the video thread: when it last looked at the window system, whether it
// waits for window input now, and the window whose close is looked for.
#pragma once

struct SDL_Window;

namespace zd_user32 {

// On the video thread: it looks at the window system now (a pump).
void NoteVideoThreadLook();
// On the video thread: its wait for window input begins or ends (the end is a look too).
void NoteVideoThreadWait(bool waiting);
// On the video thread: a top-level window was made; the first of them (the program's window)
// is the one whose close is looked for, until it goes.
void WatchForUnheardClose(SDL_Window* window);
void ForgetUnheardClose(SDL_Window* window);

}  // namespace zd_user32
