// While a message box waits, nothing reads the connection of the program's windows: the close
// of its first window (the window manager's WM_DELETE_WINDOW, its close button) would wait
// unheard until someone answers the box, and nobody may be there to. This watch looks for that
// close while the box waits and keeps it; once the box has ended, the close goes back to the
// connection's queue, where the window's own handling finds it as if it came just then, so the
// program ends as that close ends it anywhere else.
#pragma once

#include "platform/user32/WindowCloseX11.h"

struct SDL_Window;

namespace zd_user32 {

class CloseDuringBox {
 public:
  // On the video thread, before the box: the program's first window (null while it has none).
  // A window of another video driver leaves nothing to watch.
  explicit CloseDuringBox(SDL_Window* window);
  // On the video thread, once the box call has returned: a close that arrived meanwhile goes
  // back to the queue.
  ~CloseDuringBox();
  CloseDuringBox(const CloseDuringBox&) = delete;
  CloseDuringBox& operator=(const CloseDuringBox&) = delete;

  // Whether there is a window to watch.
  bool Watching() const { return watching_; }
  // Whether the window's close has arrived; called from the box's watch thread while the video
  // thread waits in the box call.
  bool CloseArrived();

 private:
  WindowCloseSource source_;
  bool watching_ = false;
  bool arrived_ = false;
  WindowCloseEvent event_;
};

}  // namespace zd_user32
