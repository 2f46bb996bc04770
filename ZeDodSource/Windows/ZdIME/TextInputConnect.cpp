// The text-input, IME and key-input slots.
#include "ZeDodSource/Windows/ZdIME/TextInputParts.h"
#include "ZeDodSource/Windows/ZdIME/ZdIME.h"
#include "ZeDodSource/ZdInputString/ZdInputString.h"

namespace ZeDod {

// Points the slots of a TextInputParts table at the real text-input, IME and key-input functions.
// Until it runs, the table's defaults answer as if the IME were off. It only stores pointers;
// StartTextInput still has to be called.
void ConnectTextInputParts(TextInputParts& parts) {
  parts.StartTextInput = StartTextInput;
  parts.StopTextInput = StopTextInput;
  parts.PushInputChar = PushInputChar;
  parts.IsInputCharRingFull = IsInputCharRingFull;
  parts.OnImeMessage = OnImeMessage;
  parts.IsImeRequested = IsImeRequested;
  parts.IsImeOnAndOpen = IsImeOnAndOpen;
  parts.IsImeComposing = IsImeComposing;
  parts.RequestImeReset = RequestImeReset;
  parts.ProcessActiveKeyInput = ProcessActiveKeyInput;
  parts.DeleteAllKeyInputHandles = DeleteAllKeyInputHandles;
}

}  // namespace ZeDod
