#include "engine/core/fkeys/library/LibraryFunctionKeyServices.h"

#include "ZeDodSource/Windows/ZdWindow/ZdWindow.h"
#include "platform/user32/User32.h"

#include "engine/core/EngineServices.h"

namespace engine {

void LibraryFunctionKeyServices::SendSystemCommand(int command) {
  HWND window = ZeDod::GetLibraryWindowHandle();
  if (window != nullptr) SendMessageW(window, WM_SYSCOMMAND, static_cast<WPARAM>(command), 0);
}

void LibraryFunctionKeyServices::GetMainWindowPosition(int& x, int& y) {
  x = 0;
  y = 0;
  ZeDod::GetMainWindowPosition(&x, &y);
}

void LibraryFunctionKeyServices::PlaceMainWindow(int x) { ZeDod::PlaceMainWindow(x); }

bool LibraryFunctionKeyServices::IsWindowMaximised() {
  HWND window = ZeDod::GetLibraryWindowHandle();
  return window != nullptr && IsZoomed(window) != 0;
}

void LibraryFunctionKeyServices::ReloadTestPlayData() { Services().Map().ReloadTestPlayData(); }

void UseLibraryFunctionKeyServices() {
  static LibraryFunctionKeyServices services;
  SetFunctionKeyServices(&services);
}

}  // namespace engine
