#include "engine/core/sound/MidiPlayerBinding.h"

#include <cstring>

#include "engine/core/Paths.h"
#include "platform/fileio/FileFolder.h"
#include "platform/kernel32/Kernel32Module.h"
#include "platform/midi/GGS4.h"

namespace engine {
namespace {

// The module and the entry points the engine calls; all null until a load succeeds.
HMODULE midiModule = nullptr;
GGS4OpenDeviceProc openDevice = nullptr;
GGS4PlayProc play = nullptr;
GGS4StopProc stop = nullptr;
GGS4PauseProc pause = nullptr;
GGS4RestartProc restart = nullptr;
GGS4SetMasterTempoProc setMasterTempo = nullptr;
GGS4SetMasterVolumeProc setMasterVolume = nullptr;
GGS4GetPlayerStatusProc getPlayerStatus = nullptr;
GGS4AddListFromMemoryProc addListFromMemory = nullptr;
GGS4DeleteListItemProc deleteListItem = nullptr;
GGS4ClearListProc clearList = nullptr;
GGS4GetSmfInformationProc getSmfInformation = nullptr;

MidiModuleCalls moduleCalls;

HMODULE LoadModule(LPCWSTR name) { return moduleCalls.Load ? moduleCalls.Load(name) : ::LoadLibraryW(name); }
FARPROC FindEntry(HMODULE module, LPCSTR name) {
  return moduleCalls.Find ? moduleCalls.Find(module, name) : ::GetProcAddress(module, name);
}

template <class Proc>
void Look(Proc& slot, const char* name) {
  slot = reinterpret_cast<Proc>(FindEntry(midiModule, name));
}

}  // namespace

int MidiPlayerBinding::LoadMidiPlayerDll() {
  if (midiModule != nullptr) return 0;
  // The module is looked for beside the executable: its folder is made current for the load.
  const std::u16string folder = GetExeFolderW();
  WCHAR previous[1024] = {};
  const DWORD previousLength = GetCurrentDirectoryW(1024, previous);
  if (!folder.empty()) SetCurrentDirectoryW(folder.c_str());
  midiModule = LoadModule(u"GuruGuruSMF4.dll");
  if (previousLength > 0 && previousLength < 1024) SetCurrentDirectoryW(previous);
  if (midiModule == nullptr) return 1;
  Look(openDevice, "GGS4OpenDevice");
  Look(play, "GGS4Play");
  Look(stop, "GGS4Stop");
  Look(pause, "GGS4Pause");
  Look(restart, "GGS4Restart");
  Look(setMasterTempo, "GGS4SetMasterTempo");
  Look(setMasterVolume, "GGS4SetMasterVolume");
  Look(getPlayerStatus, "GGS4GetPlayerStatus");
  Look(addListFromMemory, "GGS4AddListFromMemory");
  Look(deleteListItem, "GGS4DeleteListItem");
  Look(clearList, "GGS4ClearList");
  Look(getSmfInformation, "GGS4GetSmfInformation");
  return 0;
}

bool MidiPlayerBinding::Loaded() const { return midiModule != nullptr; }

int MidiPlayerBinding::GGS4OpenDevice(int device) {
  return openDevice ? openDevice(device, nullptr) : kMidiPlayerMissing;
}

int MidiPlayerBinding::GGS4Play(int list, int position, int keyShift) {
  return play ? play(GGS4_PLAY_LOOP, list, position, 0, keyShift) : kMidiPlayerMissing;
}

void MidiPlayerBinding::GGS4Stop() {
  if (stop) stop(0);
}

void MidiPlayerBinding::GGS4Pause() {
  if (pause) pause();
}

void MidiPlayerBinding::GGS4Restart() {
  if (restart) restart();
}

void MidiPlayerBinding::GGS4SetMasterTempo(float factor) {
  if (setMasterTempo) setMasterTempo(factor);
}

void MidiPlayerBinding::GGS4SetMasterVolume(int value) {
  if (setMasterVolume) setMasterVolume(value);
}

void MidiPlayerBinding::GGS4GetPlayerStatus(void* record) {
  if (getPlayerStatus) getPlayerStatus(record, 20);
}

int MidiPlayerBinding::GGS4AddListFromMemory(const void* image, int size, int list) {
  return addListFromMemory ? addListFromMemory(image, size, GGS4_LOAD_COPY, list) : kMidiPlayerMissing;
}

void MidiPlayerBinding::GGS4DeleteListItem(int list) {
  if (deleteListItem) deleteListItem(list);
}

void MidiPlayerBinding::GGS4ClearList() {
  if (clearList) clearList();
}

int MidiPlayerBinding::GGS4GetSmfInformation(void* record, int list) {
  return getSmfInformation ? getSmfInformation(record, 36, list) : kMidiPlayerMissing;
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
  GetMidiPlayerBinding().GGS4GetSmfInformation(record, list);
  std::int32_t ms;
  std::memcpy(&ms, record + 4, 4);
  return ms;
}

void SetMidiModuleCallsForTest(const MidiModuleCalls& calls) { moduleCalls = calls; }

void ResetMidiPlayerBindingForTest() {
  midiModule = nullptr;
  openDevice = nullptr;
  play = nullptr;
  stop = nullptr;
  pause = nullptr;
  restart = nullptr;
  setMasterTempo = nullptr;
  setMasterVolume = nullptr;
  getPlayerStatus = nullptr;
  addListFromMemory = nullptr;
  deleteListItem = nullptr;
  clearList = nullptr;
  getSmfInformation = nullptr;
}

}  // namespace engine
