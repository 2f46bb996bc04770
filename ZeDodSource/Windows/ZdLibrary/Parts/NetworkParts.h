// The network layer as the message pump, the end and the window reach it (ZdNetwork's
// ConnectNetworkParts). A fresh table has no connections to serve or end, and a socket message
// answers 0.
#pragma once

#include "platform/base/WinTypes.h"

namespace ZeDod {

struct NetworkParts {
  int (*NetworkProcess)() = [] { return 0; };
  int (*NetworkEnd)() = [] { return 0; };
  LRESULT (*OnSocketMessage)(WPARAM wParam, LPARAM lParam) = [](WPARAM, LPARAM) -> LRESULT { return 0; };
};

}  // namespace ZeDod
