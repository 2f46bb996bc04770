/*
 * Turns the bytes of a standard MIDI file into one SmfSong. ParseSmf checks the header, hands each
 * track chunk to ReadTrack with its own bounded Reader, and gathers raw events, tempo changes and
 * the highest tick across the tracks. It then sorts both lists and builds the tempo map, which has
 * to be complete before TickToMs can give each event its millisecond time. TickToMs and MsToTick
 * use that same map afterwards, so they need a song that ParseSmf has filled.
 */
#include "platform/midi/SmfSong.h"

#include <algorithm>

namespace zd_midi {
namespace {

constexpr std::uint32_t kDefaultTempo = 500000;  // 120 quarter notes a minute

// Only Has, Left and Vlq check bounds. Byte, Peek, Be and Skip trust the caller to have asked Has
// first, which keeps pos_ at or below size_ and the subtraction in Has from wrapping.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Has(std::size_t n) const { return size_ - pos_ >= n; }
  std::size_t Left() const { return size_ - pos_; }
  std::size_t Pos() const { return pos_; }
  std::uint8_t Byte() { return data_[pos_++]; }
  std::uint8_t Peek() const { return data_[pos_]; }
  std::uint32_t Be(int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | data_[pos_++];
    return v;
  }
  // A variable-length quantity of at most four bytes; false when cut short.
  bool Vlq(std::uint32_t* value) {
    std::uint32_t v = 0;
    // Seven bits per byte, high group first: 0x81 0x48 gives (1 << 7) | 0x48 = 200. A fourth byte
    // that still has its top bit set fails too, and *value is then left alone.
    for (int i = 0; i < 4; ++i) {
      if (!Has(1)) return false;
      std::uint8_t b = Byte();
      v = (v << 7) | (b & 0x7F);
      if ((b & 0x80) == 0) {
        *value = v;
        return true;
      }
    }
    return false;
  }
  void Skip(std::size_t n) { pos_ += n; }
  const std::uint8_t* Here() const { return data_ + pos_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

struct RawEvent {
  SmfEvent Event;
  int Track;
  std::size_t Order;
};

// Program change (0xC0) and channel pressure (0xD0) carry one data byte, the other channel
// messages two.
int ChannelDataBytes(std::uint8_t status) {
  const std::uint8_t kind = status & 0xF0;
  return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

// Reads one track's events; stops quietly where the track is cut short or malformed.
void ReadTrack(Reader r, int track, SmfSong* song, std::vector<RawEvent>* out,
               std::vector<std::pair<std::uint32_t, std::uint32_t>>* tempos,
               std::uint32_t* endTick) {
  std::uint32_t tick = 0;
  std::uint8_t running = 0;
  while (r.Left() > 0) {
    std::uint32_t delta;
    if (!r.Vlq(&delta)) break;
    tick += delta;
    if (tick < delta) break;  // past the 32-bit tick range
    if (!r.Has(1)) break;
    std::uint8_t status = r.Peek();
    // A byte below 0x80 is already data under running status. It is only peeked at, so it is still
    // there to be read as the first data byte.
    if (status < 0x80) {
      if (running == 0) break;
      status = running;
    } else {
      r.Skip(1);
    }
    *endTick = std::max(*endTick, tick);
    if (status == 0xFF) {
      // Meta and system exclusive events cancel running status, so a data byte straight after one
      // ends the track.
      running = 0;
      if (!r.Has(1)) break;
      const std::uint8_t type = r.Byte();
      std::uint32_t length;
      if (!r.Vlq(&length) || !r.Has(length)) break;
      // The tempo is three bytes, high byte first: 07 A1 20 is 500000 microseconds a quarter note.
      // Zero is dropped because MsToTick divides by this value.
      if (type == 0x51 && length >= 3) {
        const std::uint8_t* p = r.Here();
        const std::uint32_t micros = (p[0] << 16) | (p[1] << 8) | p[2];
        if (micros > 0) tempos->push_back({tick, micros});
      }
      r.Skip(length);
      if (type == 0x2F) break;  // end of track
      continue;
    }
    if (status == 0xF0 || status == 0xF7) {
      running = 0;
      std::uint32_t length;
      if (!r.Vlq(&length) || !r.Has(length)) break;
      if (status == 0xF0) {
        const std::uint8_t* p = r.Here();
        std::uint32_t body = length;
        if (body > 0 && p[body - 1] == 0xF7) --body;
        // The body is kept as an offset, since SysexBytes may move as it grows. Ms stays 0 until
        // ParseSmf has the tempo map.
        SmfEvent e{tick, 0, 0xF0, 0, 0, static_cast<std::uint32_t>(song->SysexBytes.size()), body};
        song->SysexBytes.insert(song->SysexBytes.end(), p, p + body);
        out->push_back({e, track, out->size()});
      }
      r.Skip(length);
      continue;
    }
    if (status >= 0xF0) break;  // system common or real-time bytes do not belong in a file
    running = status;
    const int bytes = ChannelDataBytes(status);
    if (!r.Has(bytes)) break;
    SmfEvent e{tick, 0, status, static_cast<std::uint8_t>(r.Byte() & 0x7F), 0, 0, 0};
    if (bytes == 2) e.Data2 = r.Byte() & 0x7F;
    out->push_back({e, track, out->size()});
  }
}

}  // namespace

double SmfSong::TickToMs(double tick) const {
  if (tick <= 0) return 0;
  if (Smpte) return tick * 1000.0 / TimeBase;
  // Finds the last tempo starting at or before the tick. The entry at tick 0 guarantees that it -
  // 1 exists. With 480 ticks a quarter at 500000, tick 960 is 960 x 500000 / 480000 = 1000 ms.
  auto it = std::upper_bound(Tempos.begin(), Tempos.end(), tick,
                             [](double t, const SmfTempo& tempo) { return t < tempo.Tick; });
  const SmfTempo& t = *(it - 1);
  return t.Ms + (tick - t.Tick) * t.MicrosPerQuarter / (1000.0 * TimeBase);
}

double SmfSong::MsToTick(double ms) const {
  if (ms <= 0) return 0;
  if (Smpte) return ms * TimeBase / 1000.0;
  auto it = std::upper_bound(Tempos.begin(), Tempos.end(), ms,
                             [](double m, const SmfTempo& tempo) { return m < tempo.Ms; });
  const SmfTempo& t = *(it - 1);
  return t.Tick + (ms - t.Ms) * 1000.0 * TimeBase / t.MicrosPerQuarter;
}

bool ParseSmf(const std::uint8_t* data, std::size_t size, SmfSong* song) {
  if (data == nullptr) return false;
  Reader r(data, size);
  // The header may follow other chunks only in RIFF-wrapped files, which this reader does not take.
  if (!r.Has(14) || r.Be(4) != 0x4D546864) return false;  // "MThd"
  const std::uint32_t headerLength = r.Be(4);
  if (headerLength < 6 || !r.Has(headerLength)) return false;
  // Built in a local and moved out at the end, so a failure leaves the caller's song as it was.
  SmfSong s;
  s.Format = r.Be(2);
  const int declaredTracks = r.Be(2);
  const std::uint32_t division = r.Be(2);
  r.Skip(headerLength - 6);
  if (s.Format > 1) return false;
  if (division & 0x8000) {
    // SMPTE time: frames per second (29 meaning 29.97) times ticks per frame.
    const int fps = 256 - static_cast<int>(division >> 8);
    const int perFrame = division & 0xFF;
    if (perFrame == 0 || (fps != 24 && fps != 25 && fps != 29 && fps != 30)) return false;
    s.Smpte = true;
    s.TimeBase = static_cast<int>((fps == 29 ? 29.97 : fps) * perFrame);
  } else {
    if (division == 0) return false;
    s.TimeBase = static_cast<int>(division);
  }

  std::vector<RawEvent> raw;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> tempos;
  std::uint32_t endTick = 0;
  int track = 0;
  // Chunks with another id are skipped and do not count towards the declared tracks.
  while (r.Has(8) && track < declaredTracks) {
    const std::uint32_t id = r.Be(4);
    std::uint32_t length = r.Be(4);
    if (length > r.Left())
      length = static_cast<std::uint32_t>(r.Left());  // a cut file: read what is there
    if (id == 0x4D54726B) {                           // "MTrk"
      ReadTrack(Reader(r.Here(), length), track, &s, &raw, &tempos, &endTick);
      ++track;
    }
    // ReadTrack works on its own Reader, so this moves to the next chunk wherever the track
    // reading stopped.
    r.Skip(length);
  }
  if (track == 0) return false;
  s.TrackCount = track;

  std::stable_sort(raw.begin(), raw.end(), [](const RawEvent& a, const RawEvent& b) {
    if (a.Event.Tick != b.Event.Tick) return a.Event.Tick < b.Event.Tick;
    return a.Track < b.Track;
  });
  // Stable, so tempos on the same tick stay in track order and the last one wins below.
  std::stable_sort(tempos.begin(), tempos.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  s.Tempos.push_back({0, 0, kDefaultTempo});
  for (const auto& [tick, micros] : tempos) {
    SmfTempo& last = s.Tempos.back();
    // Replacing rather than adding keeps ticks distinct; a tempo at tick 0 takes over the default
    // entry.
    if (tick == last.Tick) {
      last.MicrosPerQuarter = micros;
      continue;
    }
    // Each start time builds on the entry before. At 480 ticks a quarter, a change from 500000 to
    // 250000 at tick 960 starts at 1000 ms, and tick 1440 then falls at 1250 ms.
    const double ms = last.Ms + static_cast<double>(tick - last.Tick) * last.MicrosPerQuarter /
                                    (1000.0 * s.TimeBase);
    s.Tempos.push_back({tick, ms, micros});
  }

  s.Events.reserve(raw.size());
  for (const RawEvent& e : raw) {
    SmfEvent ev = e.Event;
    ev.Ms = s.TickToMs(ev.Tick);
    if (ev.Status != 0xF0) {
      s.ChannelMask |= 1u << (ev.Status & 0x0F);
      // A note-on with velocity 0 is a note-off, so it is not counted.
      if ((ev.Status & 0xF0) == 0x90 && ev.Data2 > 0) {
        if (s.NoteCount == 0) s.FirstNoteTick = ev.Tick;
        ++s.NoteCount;
      }
    }
    s.Events.push_back(ev);
  }
  s.LengthTicks = endTick;
  s.LengthMs = s.TickToMs(endTick);
  *song = std::move(s);
  return true;
}

}  // namespace zd_midi
