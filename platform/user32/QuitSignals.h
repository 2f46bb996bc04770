// The program's one handling of termination requests (SIGINT, SIGTERM). Put in place first
// thing in the player (before SDL starts, which then installs no handler of its own), it notes
// the request at once (platform/base/QuitRequest.h: the quit watch sees it, a message box's
// wait ends on it), ends the video thread's wait for window input, and leaves the request for
// the window system's next look, which closes the program's first window with it (WM_CLOSE) -
// at the first look once that window exists, when the request came before it. A handler that
// was there before it (SDL's own, in a program that started SDL first) stays behind it and
// hears each request after it; one that takes its place later (SDL's puts itself back when it
// runs) is put behind it again. With nothing behind it, in a program that does not listen for
// requests, a request ends the process as the signal's default would (after a message box that
// waits, once it has ended).
#pragma once

namespace zd_user32 {

// Puts the handler in front; a signal the program was started ignoring stays ignored. Later
// calls only put it back in front of a handler that took its place meanwhile.
void WatchQuitSignals();
// Whether a request waits for the program's window to hear of it; Take also forgets it.
bool QuitSignalWaiting();
bool TakeQuitSignal();
// After a message box: a request that came while it waited and that nothing hears ends the
// process now, as the signal would have without the box.
void EndOnQuitSignalHeldForBox();

}  // namespace zd_user32
