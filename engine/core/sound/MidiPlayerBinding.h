// The engine's binding to the outside MIDI player module: a loader that finds the module
// and its entry points, and one wrapper per entry point the engine calls. A wrapper calls
// its entry point when it is there and otherwise does nothing and answers a fixed default,
// so the sound manager, the start-up and the shutdown call the player without testing for it.
// Called from the game thread only.
#pragma once

#include <cstdint>

#include "platform/base/WinTypes.h"
#include "platform/kernel32/Kernel32Module.h"

namespace engine {

// What an entry point's wrapper answers while the module or that entry point is missing.
inline constexpr int kMidiPlayerMissing = 15;

class MidiPlayerBinding {
 public:
  // 0 when the module is (or already was) loaded, 1 when it cannot be loaded.
  int LoadMidiPlayerDll();
  bool Loaded() const;

  int GGS4OpenDevice(int device);
  // list = BGM index + 1, position in milliseconds (0 = start), key shift -24..24; plays looping.
  int GGS4Play(int list, int position, int keyShift);
  void GGS4Stop();
  void GGS4Pause();
  void GGS4Restart();
  void GGS4SetMasterTempo(float factor);
  void GGS4SetMasterVolume(int value);
  // Fills the 20-byte status record; the int32 at byte 8 is the play position in milliseconds.
  void GGS4GetPlayerStatus(void* record);
  // Hands a whole MIDI file image to the player's list (the caller may free it right after).
  int GGS4AddListFromMemory(const void* image, int size, int list);
  void GGS4DeleteListItem(int list);
  void GGS4ClearList();
  // Fills the 36-byte information record; the int32 at byte 4 is the length in milliseconds.
  int GGS4GetSmfInformation(void* record, int list);
};

// The binding, made on first use.
MidiPlayerBinding& GetMidiPlayerBinding();

// The play position (status byte 8) and the length of list item `list` (information byte 4)
// in milliseconds, as the interpreter's BGM queries read them; 0 without the module.
int GetMidiPlayPositionMs();
int GetMidiLengthMs(int list);

// How the loader reaches modules; the platform's LoadLibraryW and GetProcAddress unless a
// test installs others (a fresh record restores the platform's).
struct MidiModuleCalls {
  HMODULE (*Load)(LPCWSTR name) = [](LPCWSTR name) { return ::LoadLibraryW(name); };
  FARPROC (*Find)(HMODULE module, LPCSTR name) = [](HMODULE module, LPCSTR name) {
    return ::GetProcAddress(module, name);
  };
};
void SetMidiModuleCallsForTest(const MidiModuleCalls& calls);
// Forgets the module and every entry point (the next LoadMidiPlayerDll loads again).
void ResetMidiPlayerBindingForTest();

}  // namespace engine
