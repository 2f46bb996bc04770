// The outside Live2D core library, loaded at run time and called by name. Loading goes through
// the module loader, which only knows built-in modules: no file from the game folder or a
// configured path is ever opened, so no outside code runs.
#pragma once

#include "platform/base/WinTypes.h"

namespace ZeDod {

inline constexpr int Live2DCoreEntryCount = 43;

struct Live2DCoreEntryName {
  const char* Name;         // exported name looked up
  const char* MessageName;  // name given in the error line
};
// The core's functions in the order they are resolved and checked.
extern const Live2DCoreEntryName Live2DCoreEntryNames[Live2DCoreEntryCount];

struct Live2DCoreState {
  HMODULE Module = nullptr;
  WCHAR UserPath[260] = {};  // empty: the default name
  FARPROC Functions[Live2DCoreEntryCount] = {};
};
Live2DCoreState& GetLive2DCoreState();

// Sets the user's path of the core library (null or empty: the default name).
void SetLive2DCorePath(const WCHAR* path);
// 0 when the core and all its functions are there (at once when already loaded), else -1.
int LoadLive2DCore();
// Frees the core when loaded and clears the handle and every function.
void UnloadLive2DCore();
// The error line of a missing function: its message name padded with tabs to a fixed column.
void FormatLive2DMissingFunctionLine(const char* messageName, char* out, int outSize);

}  // namespace ZeDod
