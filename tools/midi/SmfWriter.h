// A small standard MIDI file writer for tests and the sample game: tracks of timed events
// (notes, programs, controllers, tempo, raw bytes), each closed by its end-of-track event,
// written with delta times and without running status.
#pragma once

#include <cstdint>
#include <vector>

namespace zdtools {

class SmfWriter {
 public:
  // format 0 or 1; ticks per quarter note.
  explicit SmfWriter(int format = 1, int timeBase = 480) : format_(format), timeBase_(timeBase) {}

  // A new track; its index.
  int AddTrack();
  // Microseconds per quarter note from `tick` on.
  void Tempo(int track, std::uint32_t tick, std::uint32_t microsPerQuarter);
  // A note on at `tick` and its note off `length` ticks later.
  void Note(int track, std::uint32_t tick, int channel, int key, int velocity,
            std::uint32_t length);
  void Program(int track, std::uint32_t tick, int channel, int program);
  void Controller(int track, std::uint32_t tick, int channel, int number, int value);
  // Any event bytes at `tick` (status first, meta events as FF type length data).
  void Raw(int track, std::uint32_t tick, std::vector<std::uint8_t> bytes);
  // Where the track's end-of-track event goes; without it, at the track's last event.
  void EndAt(int track, std::uint32_t tick);

  std::vector<std::uint8_t> Bytes() const;

  int TimeBase() const { return timeBase_; }

 private:
  struct Event {
    std::uint32_t Tick;
    std::uint32_t Order;
    std::vector<std::uint8_t> Bytes;
  };
  struct Track {
    std::vector<Event> Events;
    std::int64_t End = -1;
  };
  int format_;
  int timeBase_;
  std::uint32_t order_ = 0;
  std::vector<Track> tracks_;
};

// One note of `ms` milliseconds at 120 quarter notes a minute (tempo written), piano on
// channel 1, ending exactly at `ms`: the plainest test song.
std::vector<std::uint8_t> MakeSingleNoteSmf(int key, std::uint32_t ms, int timeBase = 480);

// A melody of single notes on the General MIDI piano (channel 1, program 1), one after another,
// each `noteMs` long, at the velocity given; 120 quarter notes a minute.
std::vector<std::uint8_t> MakeMelodySmf(const std::vector<int>& keys, std::uint32_t noteMs, int velocity,
                                        int timeBase = 480);

// The loudest plain score: every one of the 16 channels (each on its own program, channel
// volume and expression full) plays `chords` four-note chords of `chordMs` each, all at
// velocity 127 and all at once.
std::vector<std::uint8_t> MakeDenseChordSmf(int chords, std::uint32_t chordMs, int timeBase = 480);

}  // namespace zdtools
