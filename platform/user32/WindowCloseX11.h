// The close of a program window as its X connection delivers it: the window manager's
// WM_DELETE_WINDOW (the window's close button). The quit watch's thread looks for it while the
// video thread reads no window input - work that runs long, a message box's wait
// (UnheardClose.cpp). Kept apart from the other sources because it reaches the X11 headers.
#pragma once

struct SDL_Window;

namespace zd_user32 {

// What identifies the close of one window on one connection.
struct WindowCloseSource {
  void* display = nullptr;
  unsigned long window = 0;
  unsigned long protocols = 0;
  unsigned long deleteWindow = 0;
};

// The close event as Xlib holds it (an XEvent's bytes).
struct WindowCloseEvent {
  alignas(long) unsigned char bytes[192] = {};
};

// On the video thread: the window's close source. False for a window of another video driver,
// and for a connection that does not lock itself (Xlib's thread support off before SDL opened
// it), which no other thread may read.
bool WindowCloseSourceOf(SDL_Window* window, WindowCloseSource& source);
// From any thread: takes the window's close out of Xlib's queue, reading in what the connection
// holds; false when none has arrived.
bool TakeWindowClose(const WindowCloseSource& source, WindowCloseEvent& event);
// Puts a close taken out back in front of Xlib's queue, where the video thread finds it.
void PutBackWindowClose(const WindowCloseSource& source, const WindowCloseEvent& event);
// From any thread: the events waiting in Xlib's queue of the connection (none read in).
int QueuedWindowEvents(const WindowCloseSource& source);

}  // namespace zd_user32
