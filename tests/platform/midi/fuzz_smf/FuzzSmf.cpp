// Offers any bytes to the standard MIDI file reader: a damaged file is refused or read into
// events whose system exclusive bytes lie in the song's own buffer, in time order, with a
// tempo map the time conversions can walk both ways.
#include <cstdint>
#include <cstdlib>

#include "platform/midi/SmfSong.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zd_midi::SmfSong song;
  if (!zd_midi::ParseSmf(data, size, &song)) return 0;
  if (song.Tempos.empty()) std::abort();
  std::uint32_t lastTick = 0;
  for (const zd_midi::SmfEvent& e : song.Events) {
    if (e.Tick < lastTick) std::abort();
    lastTick = e.Tick;
    if (e.Status == 0xF0 && static_cast<std::size_t>(e.SysexOffset) + e.SysexLength > song.SysexBytes.size()) {
      std::abort();
    }
  }
  // The conversions at the ends and beyond them.
  for (double tick : {0.0, static_cast<double>(song.LengthTicks) / 2, static_cast<double>(song.LengthTicks), 1e12}) {
    song.MsToTick(song.TickToMs(tick));
  }
  return 0;
}
