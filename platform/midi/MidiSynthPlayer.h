// The MIDI player behind the module's entry points: a numbered list of standard MIDI files,
// one song playing at a time, sequenced by our own reader (SmfSong) and sounded by FluidSynth
// with a General MIDI SoundFont, rendered into the sound library's own mixer before its
// limiter (SetOwnMixRenderSource). Every call takes the player's lock, which the mixer's pass
// also takes around its rendering, so the game thread and the mixing thread never see half a
// change. Results are GGS4Result codes (GGS4.h).
#pragma once

#include <string>

namespace zd_midi {

// The SoundFont the device opens with: the path in ZD_MIDI_SOUNDFONT when it names a
// readable file, else FluidR3_GM.sf2 (fluid-soundfont-gm), else TimGM6mb.sf2
// (timgm6mb-soundfont), both in /usr/share/sounds/sf2; empty when none is there.
std::string FindSoundFont();
// Tests: use this SoundFont path (null: back to the setting above).
void SetSoundFontForTest(const char* path);

int OpenDevice(int device);
void CloseDevice();
bool DeviceOpen();
// option bit 1 (GGS4_PLAY_LOOP): start again from the top at the end. positionMs: where to
// start. keyShift: semitones added to every note outside channel 10 (the percussion channel).
int Play(int option, int list, int positionMs, int fadeInMs, int keyShift);
void Stop();
void Pause();
void Restart();
void SetMasterTempo(float factor);
void SetMasterVolume(int value);
void SetMasterPitch(int semitones);
void GetPlayerStatus(void* record, int size);
int AddListFromMemory(const void* image, int size, int option, int list);
void DeleteListItem(int list);
void ClearList();
int GetSmfInformation(void* record, int size, int list);

// The mixer's source: adds the playing song's next `frames` frames into the accumulator.
void RenderInto(void* accumulator, int frames, int isFloat, int rate);

}  // namespace zd_midi
