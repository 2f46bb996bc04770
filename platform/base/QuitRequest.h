// A request from outside to end the program: a termination signal (SIGINT, SIGTERM) or the
// close of the program's window. Whatever first sees it notes it at once (a signal handler,
// the video thread's look at the window system, the quit watch's look on another thread), and
// it is never taken back: the program is on its way out. Work that runs long in one piece (a
// folder's listing, a decode, a save, a file copy) looks at it between its pieces and stops
// early, so the program reaches its own orderly end soon; whatever does not is ended by the
// quit watch. A wait that must end on a request (a message box's) is woken through a
// descriptor given here.
//
// Only a program that ends on such a request listens for one (the player, from its start). In
// any other - test programs, tools - no request is ever seen, whatever their windows were sent.
#pragma once

// Whether the program listens; off by default.
void ZdListenForQuitRequests(bool listen);
bool ZdListensForQuitRequests();
// Notes a request and writes a byte to each descriptor given below. Safe in a signal handler.
void ZdNoteQuitRequest();
// Whether a request was noted while the program listens. Cheap: one atomic read.
bool ZdQuitRequested();
// Forgets the request noted so far (a test that made one, before the next).
void ZdForgetQuitRequest();
// A descriptor (a pipe's writing end, never closed while given) that each request noted from
// then on writes one byte to; at most four at a time.
void ZdAddQuitRequestWake(int fd);
void ZdRemoveQuitRequestWake(int fd);
