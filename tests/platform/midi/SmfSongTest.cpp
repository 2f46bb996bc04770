/*
 * Checks the reader that turns standard MIDI file bytes into a song of timed events. Lengths are
 * compared with those mido gives for songs it wrote itself, a reference independent of this
 * program's own writer. A small two-track song from SmfWriter then pins event order, milliseconds
 * and counts. Last, a table of cut, patched and hand-built bytes fixes which damage is refused and
 * which still parses with the events read so far.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "platform/midi/SmfSong.h"
#include "tests/platform/midi/MidiTestSupport.h"
#include "tools/midi/SmfWriter.h"

namespace {

using zd_midi::ParseSmf;
using zd_midi::SmfSong;
using zd_midi_test::ReadBytes;
using zd_midi_test::RunPython;

// Songs written by mido (its own writer, running status and all) with mido's length of each.
TEST(SmfSong, LengthsAgreeWithMido) {
  // Each song is saved in the working folder and printed as its file name and length in
  // milliseconds. For tempo_change.mid, 192 ticks at 400000/96 microseconds make 800 ms and the
  // last 201 ticks at 750000/96 make 1570.3125 ms, together 2370.3125 ms.
  const std::string out = RunPython(R"(
import mido
def song(name, ticks_per_beat, tracks):
    m = mido.MidiFile(type=1 if len(tracks) > 1 else 0, ticks_per_beat=ticks_per_beat)
    for events in tracks:
        t = mido.MidiTrack()
        m.tracks.append(t)
        for e in events:
            t.append(e)
    m.save(name)
    print(name, repr(m.length * 1000.0))
M, Meta = mido.Message, mido.MetaMessage
song('three_seconds.mid', 480, [[Meta('set_tempo', tempo=500000), M('program_change', program=73),
     M('note_on', note=69, velocity=100), M('note_off', note=69, time=2880)]])
song('tempo_change.mid', 96, [[Meta('set_tempo', tempo=400000), M('note_on', note=60, velocity=90),
     M('note_on', note=64, velocity=90, time=96), Meta('set_tempo', tempo=750000, time=96),
     M('note_off', note=60, time=200), M('note_off', note=64, time=1)]])
song('two_tracks.mid', 240, [[Meta('set_tempo', tempo=600000), Meta('set_tempo', tempo=300000, time=480)],
     [M('program_change', channel=2, program=0), M('note_on', channel=2, note=50, velocity=70, time=10),
      M('control_change', channel=2, control=7, value=100, time=300), M('note_off', channel=2, note=50, time=700)]])
song('default_tempo.mid', 480, [[M('note_on', note=72, velocity=1), M('note_on', note=72, velocity=0, time=1000)]])
)");
  std::istringstream lines(out);
  std::string name;
  double msLength;
  int count = 0;
  while (lines >> name >> msLength) {
    SCOPED_TRACE(name);
    const std::vector<std::uint8_t> bytes = ReadBytes(name);
    SmfSong song;
    ASSERT_TRUE(ParseSmf(bytes.data(), bytes.size(), &song));
    EXPECT_NEAR(song.LengthMs, msLength, 0.01);
    EXPECT_NEAR(song.TickToMs(song.LengthTicks), msLength, 0.01);
    EXPECT_NEAR(song.MsToTick(song.LengthMs), song.LengthTicks, 1e-6);
    std::remove(name.c_str());
    ++count;
  }
  // A script that failed would leave the loop with nothing to check, so the count is what turns
  // that into a failure.
  ASSERT_EQ(count, 4) << "python3 with mido printed: " << out;
}

TEST(SmfSong, EventsMergeInTimeOrderWithTheirMilliseconds) {
  zdtools::SmfWriter w(1, 100);
  const int conductor = w.AddTrack();
  const int music = w.AddTrack();
  w.Tempo(conductor, 0, 1000000);    // 10 ms a tick
  w.Tempo(conductor, 50, 250000);    // then 2.5 ms a tick
  w.Note(music, 40, 3, 60, 64, 20);  // on at 400 ms, off at tick 60 = 500 + 25 ms
  // Added after the note but at tick 0, so it must come first in the merged events. The two tempo
  // changes set the clock and are not listed as events, which leaves three.
  w.Program(music, 0, 3, 5);
  const std::vector<std::uint8_t> bytes = w.Bytes();
  SmfSong song;
  ASSERT_TRUE(ParseSmf(bytes.data(), bytes.size(), &song));
  ASSERT_EQ(song.Events.size(), 3u);
  EXPECT_EQ(song.Events[0].Status, 0xC3);
  EXPECT_EQ(song.Events[1].Status, 0x93);
  EXPECT_DOUBLE_EQ(song.Events[1].Ms, 400);
  EXPECT_EQ(song.Events[2].Status, 0x83);
  EXPECT_DOUBLE_EQ(song.Events[2].Ms, 525);
  // The way back through the tempo map: tick 50 is at 500 ms, and the other 25 ms at 2.5 ms a tick
  // are 10 more ticks.
  EXPECT_DOUBLE_EQ(song.MsToTick(525), 60);
  EXPECT_EQ(song.NoteCount, 1);
  EXPECT_EQ(song.ChannelMask, 1u << 3);
  EXPECT_EQ(song.FirstNoteTick, 40);
  EXPECT_EQ(song.TrackCount, 2);
}

// Broken files get a refusal or the events before the break, never a read past the bytes.
TEST(SmfSong, DamagedFilesAreBoundedByTheirBytes) {
  const std::vector<std::uint8_t> good = zdtools::MakeSingleNoteSmf(60, 1000);
  auto cut = [&](std::size_t n) {
    return std::vector<std::uint8_t>(good.begin(), good.begin() + n);
  };
  // Overwrites in place, so the patch must end inside the good file. Offset 9 is the low byte of
  // the format, 12 the division, and 18 the track length, after 14 header bytes and the MTrk tag.
  auto patched = [&](std::size_t at, std::vector<std::uint8_t> bytes) {
    std::vector<std::uint8_t> v = good;
    for (std::size_t i = 0; i < bytes.size(); ++i) v[at + i] = bytes[i];
    return v;
  };
  const std::vector<std::uint8_t> header = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96};
  // The track length is written in its lowest byte alone, so a body must stay under 256 bytes.
  auto withTrack = [&](std::vector<std::uint8_t> body) {
    std::vector<std::uint8_t> v = header;
    v.insert(v.end(), {'M', 'T', 'r', 'k', 0, 0, 0, static_cast<std::uint8_t>(body.size())});
    v.insert(v.end(), body.begin(), body.end());
    return v;
  };
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    bool parses;
    // Compared only where the parse succeeds. In the running status row the groups 10 62 1 and 10
    // 60 0 reuse status 0x90, which makes three events.
    std::size_t events;
  } const cases[] = {
      {"whole", good, true, 3},
      {"empty", {}, false, 0},
      {"header cut", cut(10), false, 0},
      {"no track", cut(14), false, 0},
      {"not a header", patched(0, {'R', 'I', 'F', 'F'}), false, 0},
      {"format 2", patched(9, {2}), false, 0},
      {"division 0", patched(12, {0, 0}), false, 0},
      {"track cut inside the note off", cut(good.size() - 6), true, 2},
      {"track length beyond the file", patched(18, {0x7F, 0xFF, 0xFF, 0xFF}), true, 3},
      {"data byte with no status before it", withTrack({0, 0x40, 0x40, 0, 0xFF, 0x2F, 0}), true, 0},
      {"delta time of five bytes", withTrack({0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 60, 1}), true, 0},
      {"meta length beyond the track", withTrack({0, 0xFF, 0x01, 0x7F, 'a'}), true, 0},
      {"system exclusive cut", withTrack({0, 0xF0, 0x05, 0x7E, 0x7F}), true, 0},
      {"running status", withTrack({0, 0x90, 60, 1, 10, 62, 1, 10, 60, 0, 0xFF, 0x2F, 0}), true, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SmfSong song;
    // A count no file can have, so a refusal that wrote to the caller's song would show.
    song.TrackCount = -7;
    EXPECT_EQ(ParseSmf(c.bytes.data(), c.bytes.size(), &song), c.parses);
    if (c.parses) {
      EXPECT_EQ(song.Events.size(), c.events);
    } else {
      EXPECT_EQ(song.TrackCount, -7);  // untouched
    }
  }
}

}  // namespace
