// The loss of the display connection (the X server ended, the connection cut by a force-close
// of the window: xkill, a window manager's "force quit"), or an error of the X protocol that
// nothing else handles. Xlib's own handlers end the process with exit(1) from whichever thread
// met it - often not the main thread, whose work then loses the GL driver and the static state
// under it. These note the loss on stderr and end the program through its one end
// (platform/base/ProcessEnd.h) with exit code 1: the writes handed over land, the temporaries in
// progress go, Game.ini gets its end state.
#pragma once

namespace zd_user32 {

// Puts the handlers in place, before SDL's video starts (SDL's own safety net, put in place as
// it starts, calls them after its own work). Nothing without a display to connect to.
void EndOnDisplayLoss();

}  // namespace zd_user32
