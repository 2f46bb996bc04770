// The room a sound load leaves: the player sets it around the loads of a game's sounds to what
// its memory budget for sounds has left. A sound decoded whole needs its samples twice (the
// decoded data the handle keeps and the buffer it plays from), a streamed one the copy of its
// file image; a load that needs more is refused before it allocates, and leaves the bytes it
// asked for in ZdSoundLoadRefused, so that the player can say it was memory.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>

inline std::atomic<std::int64_t>& ZdSoundLoadRoom() {
  static std::atomic<std::int64_t> room{std::numeric_limits<std::int64_t>::max()};
  return room;
}
inline std::atomic<std::int64_t>& ZdSoundLoadRefused() {
  static std::atomic<std::int64_t> asked{0};
  return asked;
}
// True when a load that holds `bytes` may go on; otherwise the refusal is noted.
inline bool ZdSoundLoadFits(std::int64_t bytes) {
  if (bytes <= ZdSoundLoadRoom().load()) return true;
  ZdSoundLoadRefused().store(bytes);
  return false;
}
