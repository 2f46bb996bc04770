// A standard MIDI file (format 0 or 1) read into one time-ordered event list with its tempo
// map, so the player can find what happens at a time and convert milliseconds and ticks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zd_midi {

struct SmfEvent {
  std::uint32_t Tick;
  double Ms;            // time of the event in milliseconds of the song
  std::uint8_t Status;  // channel message status (0x80..0xEF), or 0xF0 for a system exclusive
  std::uint8_t Data1;
  std::uint8_t Data2;
  std::uint32_t SysexOffset;  // into SmfSong::SysexBytes (F0 message body without F0 and F7)
  std::uint32_t SysexLength;
};

struct SmfTempo {
  std::uint32_t Tick;
  double Ms;  // where this tempo starts
  std::uint32_t MicrosPerQuarter;
};

struct SmfSong {
  int Format = 0;
  int TrackCount = 0;
  int TimeBase = 480;  // ticks per quarter note (SMPTE files: ticks per second)
  bool Smpte = false;
  std::uint32_t LengthTicks = 0;
  double LengthMs = 0;
  int NoteCount = 0;
  std::uint32_t ChannelMask = 0;
  std::int64_t FirstNoteTick = -1;
  std::vector<SmfEvent> Events;  // ordered by tick, then by track, then by file order
  std::vector<SmfTempo> Tempos;  // at least one entry (tick 0)
  std::vector<std::uint8_t> SysexBytes;

  double TickToMs(double tick) const;
  double MsToTick(double ms) const;
};

// Reads a file image; false (and `song` untouched) when it holds no header chunk, a header
// this reader cannot use or no track. Every length is bounded by the bytes present: a track
// cut short keeps the events read before the cut.
bool ParseSmf(const std::uint8_t* data, std::size_t size, SmfSong* song);

}  // namespace zd_midi
