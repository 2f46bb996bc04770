// The MIDI player module's entry points and records, as a program that loads the module by
// name sees them: it loads "GuruGuruSMF4.dll" with LoadLibraryW and looks these names up with
// GetProcAddress. Every entry point answers an integer code (GGS4Result), except those whose
// callers never read one.
#pragma once

#include <cstdint>

// Results of the entry points.
enum GGS4Result : std::int32_t {
  GGS4_OK = 0,
  GGS4_BAD_ARGUMENT = 1,    // a null record, a size too small, a list number below 1
  GGS4_NO_LIST_ITEM = 2,    // no MIDI file under that list number
  GGS4_BAD_DATA = 3,        // the image is no standard MIDI file this player reads
  GGS4_NOT_OPEN = 4,        // the device is not open
  GGS4_NO_SYNTHESISER = 5,  // no synthesiser or no SoundFont: the device cannot open
  GGS4_NOT_LOADED = 15,     // what a caller answers for itself when the module is not there
};

// GGS4Play option bits.
inline constexpr std::int32_t GGS4_PLAY_LOOP = 1;
// GGS4AddListFromMemory option bits: the image is copied (the caller may free it at once).
inline constexpr std::int32_t GGS4_LOAD_COPY = 1;
// GGS4OpenDevice device numbers: -1 the default synthesiser, -1100 the same (the one this
// module has); others are refused.
inline constexpr std::int32_t GGS4_DEVICE_DEFAULT = -1;
inline constexpr std::int32_t GGS4_DEVICE_SYNTH = -1100;

// Player states in GGS4PlayerStatus::State.
inline constexpr std::int32_t GGS4_STATE_STOPPED = 0;
inline constexpr std::int32_t GGS4_STATE_PLAYING = 1;
inline constexpr std::int32_t GGS4_STATE_PAUSED = 2;

// What GGS4GetPlayerStatus writes (at most the size the caller gives).
struct GGS4PlayerStatus {
  std::int32_t State;         // 0
  std::int32_t ListNumber;    // 4: the list item playing, 0 when stopped
  std::int32_t PositionMs;    // 8: play position in milliseconds of the song
  std::int32_t PositionTick;  // 12: the same in ticks
  std::int32_t KeyShift;      // 16
};
static_assert(sizeof(GGS4PlayerStatus) == 20);

// What GGS4GetSmfInformation writes (at most the size the caller gives).
struct GGS4SmfInformation {
  std::int32_t TimeBase;       // 0: ticks per quarter note
  std::int32_t LengthMs;       // 4: length in milliseconds (to the last end of track)
  std::int32_t LengthTicks;    // 8
  std::int32_t Format;         // 12: SMF format 0 or 1
  std::int32_t TrackCount;     // 16
  std::int32_t NoteCount;      // 20: note-on events with a velocity above 0
  std::int32_t FirstTempo;     // 24: microseconds per quarter note at tick 0
  std::int32_t ChannelMask;    // 28: bit n set when channel n (0..15) has events
  std::int32_t FirstNoteTick;  // 32: tick of the first sounding note, -1 without notes
};
static_assert(sizeof(GGS4SmfInformation) == 36);

extern "C" {
using GGS4OpenDeviceProc = std::int32_t (*)(std::int32_t device, void* window);
using GGS4CloseDeviceProc = void (*)();
using GGS4PlayProc = std::int32_t (*)(std::int32_t option, std::int32_t list, std::int32_t positionMs,
                                      std::int32_t fadeInMs, std::int32_t keyShift);
using GGS4StopProc = void (*)(std::int32_t fadeOutMs);
using GGS4PauseProc = void (*)();
using GGS4RestartProc = void (*)();
using GGS4SetMasterTempoProc = void (*)(float factor);
using GGS4SetMasterVolumeProc = void (*)(std::int32_t value);
using GGS4SetMasterPitchProc = void (*)(std::int32_t semitones);
using GGS4GetPlayerStatusProc = void (*)(void* record, std::int32_t size);
using GGS4AddListFromMemoryProc = std::int32_t (*)(const void* image, std::int32_t size, std::int32_t option,
                                                   std::int32_t list);
using GGS4DeleteListItemProc = void (*)(std::int32_t list);
using GGS4ClearListProc = void (*)();
using GGS4GetSmfInformationProc = std::int32_t (*)(void* record, std::int32_t size, std::int32_t list);
}
