// What the portable modules ask of the library's window (Windows/ZdWindow builds it): one pass
// of the message processing, the window system's clock and its log lines.
#pragma once

namespace ZeDod {

// One message-processing call of the library (ZdLibrary); the window's waits pump through it.
int ProcessWindowMessages();

// The window-system's own milliseconds (the neighbours' clock when connected).
int WindowNowMilliseconds();
void WindowLog(const char* utf8);
void WindowLogError(int code, const char* utf8);
// Milliseconds from earlier to later, modulo 2^31, so a wrap of the clock gives a small value.
int ElapsedMs(int later, int earlier);

}  // namespace ZeDod
