/*
 * Decides from two environment values whether message boxes go headless; a no leaves their setting
 * untouched.
 */
#include "app/HeadlessMessages.h"

#include <cstdlib>
#include <string>

#include "platform/user32/User32.h"

bool MessagesAnsweredHeadless(const char* headlessMessages, const char* videoDriver) {
  // Unset, empty or exactly "0" leaves the choice to the driver, so "0" with "dummy" still gives
  // true.
  if (headlessMessages != nullptr && headlessMessages[0] != '\0' && std::string(headlessMessages) != "0") {
    return true;
  }
  if (videoDriver == nullptr) return false;
  const std::string driver = videoDriver;
  return driver == "dummy" || driver == "offscreen";
}

void SetUpHeadlessMessages() {
  if (MessagesAnsweredHeadless(std::getenv("ZD_HEADLESS"), std::getenv("SDL_VIDEODRIVER"))) {
    ZdSetMessageBoxHeadless(true);
  }
}
