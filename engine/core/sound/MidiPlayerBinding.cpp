#include "engine/core/sound/MidiPlayerBinding.h"

#include <cstring>

#include "engine/core/Paths.h"
#include "platform/fileio/FileFolder.h"
#include "platform/kernel32/Kernel32Module.h"
#include "platform/midi/GGS4.h"

namespace engine {
namespace {

// The module and the entry points the engine calls. Until a load finds an entry it answers as
// the missing module: the calls that answer say kMidiPlayerMissing, the others do nothing.
HMODULE midiModule = nullptr;
// Lambdas without captures convert to plain function pointers, so they can serve as the slots'
// defaults; assigning a fresh EntryPoints brings them all back.
struct EntryPoints {
  GGS4OpenDeviceProc openDevice = [](std::int32_t, void*) -> std::int32_t { return kMidiPlayerMissing; };
  GGS4PlayProc play = [](std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t) -> std::int32_t {
    return kMidiPlayerMissing;
  };
  GGS4StopProc stop = [](std::int32_t) {};
  GGS4PauseProc pause = [] {};
  GGS4RestartProc restart = [] {};
  GGS4SetMasterTempoProc setMasterTempo = [](float) {};
  GGS4SetMasterVolumeProc setMasterVolume = [](std::int32_t) {};
  GGS4GetPlayerStatusProc getPlayerStatus = [](void*, std::int32_t) {};
  GGS4AddListFromMemoryProc addListFromMemory = [](const void*, std::int32_t, std::int32_t,
                                                   std::int32_t) -> std::int32_t { return kMidiPlayerMissing; };
  GGS4DeleteListItemProc deleteListItem = [](std::int32_t) {};
  GGS4ClearListProc clearList = [] {};
  GGS4GetSmfInformationProc getSmfInformation = [](void*, std::int32_t, std::int32_t) -> std::int32_t {
    return kMidiPlayerMissing;
  };
} entry;

MidiModuleCalls moduleCalls;

// An entry the module has replaces the missing module's answer; one it lacks keeps it.
template <class Proc>
void Look(Proc& slot, const char* name) {
  if (FARPROC found = moduleCalls.Find(midiModule, name)) slot = reinterpret_cast<Proc>(found);
}

}  // namespace

int MidiPlayerBinding::LoadMidiPlayerDll() {
  // A repeated call keeps the table as it is. After a failed load the module is still null, so the
  // next call tries again.
  if (midiModule != nullptr) return 0;
  // The module is looked for beside the executable: its folder is made current for the load.
  const std::u16string folder = GetExeFolderW();
  WCHAR previous[1024] = {};
  const DWORD previousLength = GetCurrentDirectoryW(1024, previous);
  if (!folder.empty()) SetCurrentDirectoryW(folder.c_str());
  midiModule = moduleCalls.Load(u"GuruGuruSMF4.dll");
  // Done before the null check, so a failed load restores the folder too. GetCurrentDirectoryW
  // answers 0 on failure and the size it needs when the buffer is too small; in both cases there
  // is no complete path to go back to.
  if (previousLength > 0 && previousLength < 1024) SetCurrentDirectoryW(previous);
  if (midiModule == nullptr) return 1;
  // Look casts the address it finds to the slot's type without checking the signature, so each
  // name must be paired with its own slot.
  Look(entry.openDevice, "GGS4OpenDevice");
  Look(entry.play, "GGS4Play");
  Look(entry.stop, "GGS4Stop");
  Look(entry.pause, "GGS4Pause");
  Look(entry.restart, "GGS4Restart");
  Look(entry.setMasterTempo, "GGS4SetMasterTempo");
  Look(entry.setMasterVolume, "GGS4SetMasterVolume");
  Look(entry.getPlayerStatus, "GGS4GetPlayerStatus");
  Look(entry.addListFromMemory, "GGS4AddListFromMemory");
  Look(entry.deleteListItem, "GGS4DeleteListItem");
  Look(entry.clearList, "GGS4ClearList");
  Look(entry.getSmfInformation, "GGS4GetSmfInformation");
  return 0;
}

bool MidiPlayerBinding::Loaded() const { return midiModule != nullptr; }

int MidiPlayerBinding::GGS4OpenDevice(int device) {
  return entry.openDevice(device, nullptr);
}

int MidiPlayerBinding::GGS4Play(int list, int position, int keyShift) {
  return entry.play(GGS4_PLAY_LOOP, list, position, 0, keyShift);
}

void MidiPlayerBinding::GGS4Stop() {
  entry.stop(0);
}

void MidiPlayerBinding::GGS4Pause() {
  entry.pause();
}

void MidiPlayerBinding::GGS4Restart() {
  entry.restart();
}

void MidiPlayerBinding::GGS4SetMasterTempo(float factor) {
  entry.setMasterTempo(factor);
}

void MidiPlayerBinding::GGS4SetMasterVolume(int value) {
  entry.setMasterVolume(value);
}

void MidiPlayerBinding::GGS4GetPlayerStatus(void* record) {
  // The record must have room for 20 bytes; 20 is the size told to the player.
  entry.getPlayerStatus(record, 20);
}

int MidiPlayerBinding::GGS4AddListFromMemory(const void* image, int size, int list) {
  return entry.addListFromMemory(image, size, GGS4_LOAD_COPY, list);
}

void MidiPlayerBinding::GGS4DeleteListItem(int list) {
  entry.deleteListItem(list);
}

void MidiPlayerBinding::GGS4ClearList() {
  entry.clearList();
}

int MidiPlayerBinding::GGS4GetSmfInformation(void* record, int list) {
  return entry.getSmfInformation(record, 36, list);
}

MidiPlayerBinding& GetMidiPlayerBinding() {
  static MidiPlayerBinding binding;
  return binding;
}

int GetMidiPlayPositionMs() {
  std::uint8_t record[20] = {};
  GetMidiPlayerBinding().GGS4GetPlayerStatus(record);
  std::int32_t ms;
  std::memcpy(&ms, record + 8, 4);
  return ms;
}

int GetMidiLengthMs(int list) {
  std::uint8_t record[36] = {};
  // The result code is not looked at: without the module it is 15, the record stays zeroed and the
  // length reads as 0.
  GetMidiPlayerBinding().GGS4GetSmfInformation(record, list);
  std::int32_t ms;
  std::memcpy(&ms, record + 4, 4);
  return ms;
}

// Takes effect at the next load; slots already filled keep their entries.
void SetMidiModuleCallsForTest(const MidiModuleCalls& calls) { moduleCalls = calls; }

// The module calls stay installed, so a test's own calls also serve the next load.
void ResetMidiPlayerBindingForTest() {
  midiModule = nullptr;
  entry = {};
}

}  // namespace engine
