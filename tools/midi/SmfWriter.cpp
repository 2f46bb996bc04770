/*
 * Builds Standard MIDI Files in memory. The event methods append message bytes with an absolute
 * tick to a track, in any time order, and all pass through Raw. Bytes then sorts each track, turns
 * the ticks into deltas and writes the header and track chunks. AddTrack must come first, as its
 * result is the track number the other methods take; an unknown number throws. The Make functions
 * run these steps for complete files.
 */
#include "tools/midi/SmfWriter.h"

#include <algorithm>

namespace zdtools {
namespace {

// Writes the low bytes of value, highest first: 480 in two bytes gives 01 E0.
void PutBe(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Seven bits a byte, highest group first, the top bit set on all but the last: 480 splits into
// 0x60 and 3 and goes out as 83 60. Five groups hold any 32-bit value, and 0 still gives one byte.
void PutVlq(std::vector<std::uint8_t>& out, std::uint32_t value) {
  std::uint8_t groups[5];
  int n = 0;
  do {
    groups[n++] = static_cast<std::uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  while (n > 1) out.push_back(groups[--n] | 0x80);
  out.push_back(groups[0]);
}

}  // namespace

int SmfWriter::AddTrack() {
  tracks_.emplace_back();
  return static_cast<int>(tracks_.size()) - 1;
}

// order_ numbers events in call order across the tracks; Bytes uses it to order events on the same
// tick.
void SmfWriter::Raw(int track, std::uint32_t tick, std::vector<std::uint8_t> bytes) {
  tracks_.at(static_cast<std::size_t>(track)).Events.push_back({tick, order_++, std::move(bytes)});
}

// micros is the length of a quarter note and has 24 bits here: 500000 goes out as 07 A1 20.
void SmfWriter::Tempo(int track, std::uint32_t tick, std::uint32_t micros) {
  Raw(track, tick,
      {0xFF, 0x51, 0x03, static_cast<std::uint8_t>(micros >> 16),
       static_cast<std::uint8_t>(micros >> 8), static_cast<std::uint8_t>(micros)});
}

void SmfWriter::Note(int track, std::uint32_t tick, int channel, int key, int velocity,
                     std::uint32_t length) {
  const auto ch = static_cast<std::uint8_t>(channel & 0x0F);
  Raw(track, tick,
      {static_cast<std::uint8_t>(0x90 | ch), static_cast<std::uint8_t>(key),
       static_cast<std::uint8_t>(velocity)});
  // Queued together with its note on, so a note added later that starts on this tick gets a higher
  // order number: a repeated key is released before it is struck again.
  Raw(track, tick + length,
      {static_cast<std::uint8_t>(0x80 | ch), static_cast<std::uint8_t>(key), 0x40});
}

void SmfWriter::Program(int track, std::uint32_t tick, int channel, int program) {
  Raw(track, tick,
      {static_cast<std::uint8_t>(0xC0 | (channel & 0x0F)), static_cast<std::uint8_t>(program)});
}

void SmfWriter::Controller(int track, std::uint32_t tick, int channel, int number, int value) {
  Raw(track, tick,
      {static_cast<std::uint8_t>(0xB0 | (channel & 0x0F)), static_cast<std::uint8_t>(number),
       static_cast<std::uint8_t>(value)});
}

void SmfWriter::EndAt(int track, std::uint32_t tick) {
  tracks_.at(static_cast<std::size_t>(track)).End = tick;
}

std::vector<std::uint8_t> SmfWriter::Bytes() const {
  std::vector<std::uint8_t> out = {'M', 'T', 'h', 'd', 0, 0, 0, 6};
  PutBe(out, static_cast<std::uint32_t>(format_), 2);
  PutBe(out, static_cast<std::uint32_t>(tracks_.size()), 2);
  PutBe(out, static_cast<std::uint32_t>(timeBase_), 2);
  for (const Track& track : tracks_) {
    // Sorting a copy leaves the writer unchanged, so more events can be added and Bytes called
    // again.
    std::vector<Event> events = track.Events;
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
      return a.Tick != b.Tick ? a.Tick < b.Tick : a.Order < b.Order;
    });
    std::vector<std::uint8_t> body;
    std::uint32_t now = 0;
    for (const Event& e : events) {
      // The sort guarantees that e.Tick is not below now, so this unsigned difference can't wrap.
      PutVlq(body, e.Tick - now);
      now = e.Tick;
      body.insert(body.end(), e.Bytes.begin(), e.Bytes.end());
    }
    // The end never falls before the last event. With that event at tick 480, an End of 960 gives
    // a final delta of 480; an End of 240 or a negative one gives 0.
    const std::uint32_t end =
        track.End >= 0 && track.End > now ? static_cast<std::uint32_t>(track.End) : now;
    PutVlq(body, end - now);
    body.insert(body.end(), {0xFF, 0x2F, 0x00});
    out.insert(out.end(), {'M', 'T', 'r', 'k'});
    // The chunk length stands before the data, which is why the body is built separately first.
    PutBe(out, static_cast<std::uint32_t>(body.size()), 4);
    out.insert(out.end(), body.begin(), body.end());
  }
  return out;
}

std::vector<std::uint8_t> MakeSingleNoteSmf(int key, std::uint32_t ms, int timeBase) {
  SmfWriter w(0, timeBase);
  const int t = w.AddTrack();
  w.Tempo(t, 0, 500000);
  w.Program(t, 0, 0, 0);
  // 500 ms per quarter note: ticks = ms x timeBase / 500.
  const auto ticks = static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms) * timeBase / 500);
  w.Note(t, 0, 0, key, 100, ticks);
  w.EndAt(t, ticks);
  return w.Bytes();
}

std::vector<std::uint8_t> MakeMelodySmf(const std::vector<int>& keys, std::uint32_t noteMs, int velocity,
                                        int timeBase) {
  SmfWriter w(0, timeBase);
  const int t = w.AddTrack();
  w.Tempo(t, 0, 500000);
  w.Program(t, 0, 0, 0);
  // Rounded down once and then added up, so all notes are equally long: 333 ms at a time base of
  // 480 gives 319 ticks.
  const auto ticks = static_cast<std::uint32_t>(static_cast<std::uint64_t>(noteMs) * timeBase / 500);
  std::uint32_t at = 0;
  for (int key : keys) {
    w.Note(t, at, 0, key, velocity, ticks);
    at += ticks;
  }
  w.EndAt(t, at);
  return w.Bytes();
}

// Format 1: the tempo has a track of its own, followed by one track per channel. Each chord puts
// four notes on all 16 channels, 64 at once.
std::vector<std::uint8_t> MakeDenseChordSmf(int chords, std::uint32_t chordMs, int timeBase) {
  SmfWriter w(1, timeBase);
  const int conductor = w.AddTrack();
  w.Tempo(conductor, 0, 500000);
  const auto ticks = static_cast<std::uint32_t>(static_cast<std::uint64_t>(chordMs) * timeBase / 500);
  const int shape[4] = {0, 4, 7, 12};
  for (int channel = 0; channel < 16; ++channel) {
    const int t = w.AddTrack();
    w.Program(t, 0, channel, channel * 8);
    w.Controller(t, 0, channel, 7, 127);
    w.Controller(t, 0, channel, 11, 127);
    for (int chord = 0; chord < chords; ++chord) {
      // Steps of 5 modulo 12 visit all twelve roots before one repeats: 48, 53, 58, 51 and so on.
      const int root = 48 + (chord * 5) % 12;
      for (int step : shape) w.Note(t, static_cast<std::uint32_t>(chord) * ticks, channel, root + step, 127, ticks);
    }
    w.EndAt(t, static_cast<std::uint32_t>(chords) * ticks);
  }
  w.EndAt(conductor, static_cast<std::uint32_t>(chords) * ticks);
  return w.Bytes();
}

}  // namespace zdtools
