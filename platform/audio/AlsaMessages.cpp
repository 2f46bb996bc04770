/*
 * Looks up libasound's handler setter at run time, so the program needs no link to that library,
 * and installs ToDebugOutput, which builds one line per message in a fixed 512-byte buffer. Both
 * entry points do their work once per process, however many threads call them.
 */
#include "platform/audio/AlsaMessages.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/kernel32/Kernel32Debug.h"

namespace {

// libasound's snd_lib_error_handler_t.
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int err, const char* fmt, ...);

void ToDebugOutput(const char* file, int line, const char* function, int err, const char* fmt, ...) {
  char text[512];
  const int head = std::snprintf(text, sizeof text, "ALSA %s:%d (%s): ", file ? file : "?", line,
                                 function ? function : "?");
  // snprintf returns the length it wanted, so 512 or more means the prefix alone overran the
  // buffer, and the message is dropped.
  if (head < 0 || head >= static_cast<int>(sizeof text)) return;
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text + head, sizeof text - static_cast<std::size_t>(head), fmt ? fmt : "", args);
  va_end(args);
  std::size_t length = std::strlen(text);
  // Negative and positive error numbers are both understood: -2 and 2 each give strerror(2).
  if (err != 0 && length + 2 < sizeof text) {
    std::snprintf(text + length, sizeof text - length, ": %s", std::strerror(err < 0 ? -err : err));
    length = std::strlen(text);
  }
  // A text of 511 characters leaves no room and goes out without the newline.
  if (length + 1 < sizeof text) {
    text[length] = '\n';
    text[length + 1] = '\0';
  }
  OutputDebugStringA(text);
}

}  // namespace

void ZdRouteAlsaMessagesToDebugOutput() {
  static std::once_flag once;
  std::call_once(once, [] {
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    // An unset or empty variable, or one that contains alsa, goes on to install the handler.
    if (driver != nullptr && driver[0] != '\0' && std::strstr(driver, "alsa") == nullptr) return;
    // The same library SDL loads later (one copy per process); it stays loaded, so the handler
    // set here is the one SDL's ALSA output reports through.
    void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_NODELETE);
    if (alsa == nullptr) return;
    using SetHandler = int (*)(AlsaErrorHandler);
    auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (set != nullptr) set(&ToDebugOutput);
  });
}

void ZdReportNoSoundDevice() {
  static std::atomic<bool> reported{false};
  // exchange returns the old value, so of several threads only the first sees false and prints.
  if (reported.exchange(true)) return;
  std::fputs("No sound device: playing silently.\n", stderr);
}
