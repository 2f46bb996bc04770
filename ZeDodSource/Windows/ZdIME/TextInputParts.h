// Text input, the IME and the key-input fields as the library's start, end, message pump and
// window reach them. A fresh table answers as a library without them: typed characters go
// nowhere, the IME is off, its messages go to the default window procedure, and there are no
// key-input fields. ConnectTextInputParts joins the real layers.
#pragma once

#include "platform/base/WinTypes.h"

namespace ZeDod {

// The default window procedure for an IME message nobody handles (defined beside the tables'
// holder, ZdWindow/LibraryParts.cpp, which reaches the Windows function table).
LRESULT PassImeMessageToDefaultProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

struct TextInputParts {
  int (*StartTextInput)() = [] { return 0; };
  int (*StopTextInput)() = [] { return 0; };
  int (*PushInputChar)(WCHAR c) = [](WCHAR) { return 0; };
  int (*IsInputCharRingFull)() = [] { return 0; };
  LRESULT (*OnImeMessage)(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = PassImeMessageToDefaultProcedure;
  int (*IsImeRequested)() = [] { return 0; };
  int (*IsImeOnAndOpen)() = [] { return 0; };  // imeOn and imeOpen both 1
  int (*IsImeComposing)() = [] { return 0; };
  void (*RequestImeReset)() = [] {};  // imeResetStep = 1
  int (*ProcessActiveKeyInput)() = [] { return 0; };
  int (*DeleteAllKeyInputHandles)() = [] { return 0; };
};

void ConnectTextInputParts(TextInputParts& parts);

}  // namespace ZeDod
