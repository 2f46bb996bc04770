// Termination requests (SIGINT, SIGTERM) on their way to the video thread. SDL's handler only
// marks a request; SDL's next look at its events turns it into the quit event, which closes the
// program's window (WM_CLOSE). The video thread looks only when the window system is worth a
// look (User32Messages.cpp): not again within a millisecond of its last look or of the end of
// its last wait, which counts as one. A thread that does nothing but wait and look at the queue
// right after each wait - the wait of a report left on screen - therefore never looked again
// once the window system had fallen quiet, and the request stayed marked, unheard, for as long
// as the window stayed quiet. This watch, put in front of SDL's handler, notes each request and
// ends the wait, so the next look at the queue takes it.
#pragma once

namespace zd_user32 {

// Puts the watch in front of the handlers SDL installed for SIGINT and SIGTERM (a signal that
// is ignored, or has no handler, is left as it is). Once; call it after SDL's video started.
void WatchQuitSignals();
// Whether a request arrived since the last call.
bool TakeQuitSignal();

}  // namespace zd_user32
