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
struct EntryPoints {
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
} entry;

MidiModuleCalls moduleCalls;

HMODULE LoadModule(LPCWSTR name) {
  return moduleCalls.Load ? moduleCalls.Load(name) : ::LoadLibraryW(name);
}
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
  return entry.openDevice ? entry.openDevice(device, nullptr) : kMidiPlayerMissing;
}

int MidiPlayerBinding::GGS4Play(int list, int position, int keyShift) {
  return entry.play ? entry.play(GGS4_PLAY_LOOP, list, position, 0, keyShift) : kMidiPlayerMissing;
}

void MidiPlayerBinding::GGS4Stop() {
  if (entry.stop) entry.stop(0);
}

void MidiPlayerBinding::GGS4Pause() {
  if (entry.pause) entry.pause();
}

void MidiPlayerBinding::GGS4Restart() {
  if (entry.restart) entry.restart();
}

void MidiPlayerBinding::GGS4SetMasterTempo(float factor) {
  if (entry.setMasterTempo) entry.setMasterTempo(factor);
}

void MidiPlayerBinding::GGS4SetMasterVolume(int value) {
  if (entry.setMasterVolume) entry.setMasterVolume(value);
}

void MidiPlayerBinding::GGS4GetPlayerStatus(void* record) {
  if (entry.getPlayerStatus) entry.getPlayerStatus(record, 20);
}

int MidiPlayerBinding::GGS4AddListFromMemory(const void* image, int size, int list) {
  if (!entry.addListFromMemory) return kMidiPlayerMissing;
  return entry.addListFromMemory(image, size, GGS4_LOAD_COPY, list);
}

void MidiPlayerBinding::GGS4DeleteListItem(int list) {
  if (entry.deleteListItem) entry.deleteListItem(list);
}

void MidiPlayerBinding::GGS4ClearList() {
  if (entry.clearList) entry.clearList();
}

int MidiPlayerBinding::GGS4GetSmfInformation(void* record, int list) {
  return entry.getSmfInformation ? entry.getSmfInformation(record, 36, list) : kMidiPlayerMissing;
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
  entry = {};
}

}  // namespace engine
