// The window messages waiting for this thread, translated and dispatched as a message loop
// does, up to a WM_QUIT.
#pragma once

#include "platform/user32/User32.h"

namespace zd_test {

inline void DispatchWaitingMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) break;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

}  // namespace zd_test
