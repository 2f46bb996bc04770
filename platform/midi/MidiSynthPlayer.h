// The MIDI player behind the module's entry points: a numbered list of standard MIDI files,
// one song playing at a time, sequenced by our own reader (SmfSong) and sounded by FluidSynth
// with a General MIDI SoundFont. It knows nothing of the sound library above it: the output
// rate and the volume curve come in as parameters, and RenderInto is what the library's connect
// step registers as its own mixer's outside source (before its limiter). Every call takes the
// player's lock, which RenderInto takes too, so the game thread and the mixing thread never see
// half a change and no pass renders while the synthesiser goes. Results are GGS4Result codes
// (GGS4.h).
#pragma once

#include <string>

namespace zd_midi {

// FluidSynth's own gain (0.2) leaves a General MIDI piano note about 30 dB below the music
// files a game plays beside it: this one puts the peaks of a melody of single piano notes at
// velocity 100 near -10 dBFS at full volume, where WAVE and Ogg music stand (about -12 dB with
// the small GM SoundFont, -8.5 dB with the fuller one).
constexpr double kSynthGain = 1.45;

// The SoundFont the device opens with: the path in ZD_MIDI_SOUNDFONT when it names a
// readable file, else FluidR3_GM.sf2 (fluid-soundfont-gm), else TimGM6mb.sf2
// (timgm6mb-soundfont), both in /usr/share/sounds/sf2; empty when none is there.
std::string FindSoundFont();
// Tests: use this SoundFont path (null: back to the setting above).
void SetSoundFontForTest(const char* path);

// outputRate: the rate the mixer mixes at, the synthesiser's first rate (0 while no output is
// open: 44100 Hz; RenderInto follows a later change).
int OpenDevice(int device, int outputRate);
void CloseDevice();
bool DeviceOpen();
// option bit 1 (GGS4_PLAY_LOOP): start again from the top at the end. positionMs: where to
// start. keyShift: semitones added to every note outside channel 10 (the percussion channel).
int Play(int option, int list, int positionMs, int fadeInMs, int keyShift);
void Stop();
void Pause();
void Restart();
void SetMasterTempo(float factor);
// volumeCurve: the sound library's volume-curve switch (0 the newer curve, 1 the older one).
void SetMasterVolume(int value, int volumeCurve);
void SetMasterPitch(int semitones);
void GetPlayerStatus(void* record, int size);
int AddListFromMemory(const void* image, int size, int option, int list);
void DeleteListItem(int list);
void ClearList();
int GetSmfInformation(void* record, int size, int list);

// The mixer's source: adds the playing song's next `frames` frames into the accumulator
// ({left, right}, float at full scale 1.0 when isFloat, else int32 at 32768) at `rate`; nothing
// while no song plays. Its shape is the mixer's OwnMixRenderSource.
void RenderInto(void* accumulator, int frames, int isFloat, int rate);

}  // namespace zd_midi
