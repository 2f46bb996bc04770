/*
 * Exposes the MIDI player to programs as a loadable module. Thin entry functions with the
 * signatures of GGS4.h forward to zd_midi, which holds the device, the song list and the lock. The
 * export table pairs them with their public names, and registration hands it over with the attach
 * and detach hooks. Two calls, opening the device and setting the volume, first ask the mixer
 * through queries that stay empty until ZdSetMidiMixerQueries fills them.
 */
#include "platform/midi/MidiModule.h"

#include "platform/kernel32/Kernel32Module.h"
#include "platform/midi/GGS4.h"
#include "platform/midi/MidiSynthPlayer.h"

namespace {

ZdMidiMixerQueries mixerQueries;

int Ask(int (*query)()) { return query != nullptr ? query() : 0; }

// The entry points as the module exports them, each answering for the player.
std::int32_t OpenDeviceEntry(std::int32_t device, void*) {
  return zd_midi::OpenDevice(device, Ask(mixerQueries.OutputRate));
}
void CloseDeviceEntry() { zd_midi::CloseDevice(); }
// A start past the end wraps when looping: in a 10000 ms song, 12000 starts at 2000 with the loop
// bit and at 0 without.
std::int32_t PlayEntry(std::int32_t option, std::int32_t list, std::int32_t positionMs,
                       std::int32_t fadeInMs, std::int32_t keyShift) {
  return zd_midi::Play(option, list, positionMs, fadeInMs, keyShift);
}
void StopEntry(std::int32_t) { zd_midi::Stop(); }
void PauseEntry() { zd_midi::Pause(); }
void RestartEntry() { zd_midi::Restart(); }
void SetMasterTempoEntry(float factor) { zd_midi::SetMasterTempo(factor); }
void SetMasterVolumeEntry(std::int32_t value) {
  // The curve is asked for at each call, so a changed curve is heard only after the next volume
  // call.
  zd_midi::SetMasterVolume(value, Ask(mixerQueries.VolumeCurve));
}
void SetMasterPitchEntry(std::int32_t semitones) { zd_midi::SetMasterPitch(semitones); }
// A short size cuts the record: 8 bytes bring State and ListNumber only.
void GetPlayerStatusEntry(void* record, std::int32_t size) {
  zd_midi::GetPlayerStatus(record, size);
}
std::int32_t AddListFromMemoryEntry(const void* image, std::int32_t size, std::int32_t option,
                                    std::int32_t list) {
  return zd_midi::AddListFromMemory(image, size, option, list);
}
void DeleteListItemEntry(std::int32_t list) { zd_midi::DeleteListItem(list); }
void ClearListEntry() { zd_midi::ClearList(); }
std::int32_t GetSmfInformationEntry(void* record, std::int32_t size, std::int32_t list) {
  return zd_midi::GetSmfInformation(record, size, list);
}

// Naming Proc explicitly makes the compiler check the function against its GGS4.h type before the
// cast erases it.
template <class Proc>
FARPROC Entry(Proc proc) {
  return reinterpret_cast<FARPROC>(proc);
}

const ZdModuleExport kExports[] = {
    {"GGS4OpenDevice", Entry<GGS4OpenDeviceProc>(&OpenDeviceEntry)},
    {"GGS4CloseDevice", Entry<GGS4CloseDeviceProc>(&CloseDeviceEntry)},
    {"GGS4Play", Entry<GGS4PlayProc>(&PlayEntry)},
    {"GGS4Stop", Entry<GGS4StopProc>(&StopEntry)},
    {"GGS4Pause", Entry<GGS4PauseProc>(&PauseEntry)},
    {"GGS4Restart", Entry<GGS4RestartProc>(&RestartEntry)},
    {"GGS4SetMasterTempo", Entry<GGS4SetMasterTempoProc>(&SetMasterTempoEntry)},
    {"GGS4SetMasterVolume", Entry<GGS4SetMasterVolumeProc>(&SetMasterVolumeEntry)},
    {"GGS4SetMasterPitch", Entry<GGS4SetMasterPitchProc>(&SetMasterPitchEntry)},
    {"GGS4GetPlayerStatus", Entry<GGS4GetPlayerStatusProc>(&GetPlayerStatusEntry)},
    {"GGS4AddListFromMemory", Entry<GGS4AddListFromMemoryProc>(&AddListFromMemoryEntry)},
    {"GGS4DeleteListItem", Entry<GGS4DeleteListItemProc>(&DeleteListItemEntry)},
    {"GGS4ClearList", Entry<GGS4ClearListProc>(&ClearListEntry)},
    {"GGS4GetSmfInformation", Entry<GGS4GetSmfInformationProc>(&GetSmfInformationEntry)},
};

// The module answers for a player that needs a synthesiser and a SoundFont: without either
// it cannot load, and the program goes on without MIDI as with a missing library.
BOOL AttachMidiModule() { return zd_midi::FindSoundFont().empty() ? FALSE : TRUE; }

// The player outlives the module, so its songs and synthesiser are released here; tempo, volume
// and pitch stay as set.
void DetachMidiModule() {
  zd_midi::CloseDevice();
  zd_midi::ClearList();
}

}  // namespace

// Copied without a lock, so it must not run while another thread opens the device or sets the
// volume.
void ZdSetMidiMixerQueries(const ZdMidiMixerQueries& queries) { mixerQueries = queries; }

void ZdRegisterMidiModule() {
  ZdRegisterModule({"GuruGuruSMF4.dll", kExports,
                    static_cast<int>(sizeof kExports / sizeof kExports[0]), &AttachMidiModule,
                    &DetachMidiModule});
}
