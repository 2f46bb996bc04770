// The room a read of a game file leaves: the player sets it around each read and load it makes
// for one of its memory budgets to what that budget has left. Every allocation a read makes
// for a file's bytes (a whole-file buffer, an archive member decoded whole) takes its bytes
// from the room first, before it allocates: a file of a few kilobytes may declare, or be
// followed by, gigabytes. A take that does not fit is refused, allocates nothing and leaves the
// bytes it asked for in ZdFileReadRefused, so that the player can say it was memory; the read
// then fails as one that could not be read. Outside the player's reads the room is unlimited
// (the library's own files are not the game's).
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>

inline std::atomic<std::int64_t>& ZdFileReadRoom() {
  static std::atomic<std::int64_t> room{std::numeric_limits<std::int64_t>::max()};
  return room;
}
inline std::atomic<std::int64_t>& ZdFileReadRefused() {
  static std::atomic<std::int64_t> asked{0};
  return asked;
}
// The bytes of archive members decoded whole for a stream read in pieces, since the start: the
// stream keeps that buffer until it is closed, so a load that keeps its stream open (a movie)
// holds what this grew by during the load.
inline std::atomic<std::int64_t>& ZdFileStreamBuffersTaken() {
  static std::atomic<std::int64_t> taken{0};
  return taken;
}
// True, with the bytes taken from the room, when a read may allocate `bytes`; otherwise the
// refusal is noted and nothing is taken.
inline bool ZdFileReadTake(std::int64_t bytes) {
  if (bytes <= 0) return true;
  std::atomic<std::int64_t>& room = ZdFileReadRoom();
  std::int64_t left = room.load();
  while (bytes <= left) {
    if (left == std::numeric_limits<std::int64_t>::max() || room.compare_exchange_weak(left, left - bytes)) {
      return true;
    }
  }
  ZdFileReadRefused().store(bytes);
  return false;
}
