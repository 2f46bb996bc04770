// The player's one budget for the decoded pictures and movies a game makes it hold, together:
// 1 GiB (1,073,741,824 bytes), each picture or movie counted at 4 bytes per pixel of its graph
// from its load until its graph is deleted. While it loads, a picture takes its pixels twice
// (the decoded image and the graph made from it), so a load is run with the decoders' room
// (ZdImageDecodeRoom) set to half of what the budget has left: a picture or movie whose header
// declares more is refused before its pixels are decoded, the load stores nothing and fails as
// a file that cannot be loaded does (the caller reports it), and the game goes on. Without the
// budget, pictures of a few hundred kilobytes of file each (8000 x 8000 pixels) take a
// quarter of a gigabyte each, and a machine without swap ends the player with no report.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

inline constexpr std::int64_t kPictureMemoryBudget = std::int64_t{1} << 30;

class PictureMemoryBudget {
 public:
  // The size of a graph that exists; false once it is deleted.
  using GraphSize = std::function<bool(int graph, int& width, int& height)>;

  PictureMemoryBudget(std::int64_t limit, GraphSize graphSize);

  // Runs the load (which returns its new graph, or -1) with the decoders' room set to half of
  // what is left, and counts the graph it made.
  int Load(const std::function<int()>& load);
  // The same for a load into an existing graph (which returns -1 on failure): its old pixels
  // leave room for the new ones, and as many pixels as it had always fit.
  int Reload(int graph, const std::function<int()>& reload);
  // The graph is gone: its pixels leave the budget.
  void Deleted(int graph);
  // The bytes counted now, after forgetting graphs deleted by other ways (a new game).
  std::int64_t Held();

 private:
  int WithRoom(const std::function<int()>& load, std::int64_t freed);
  void Count(int graph);
  static std::int64_t BytesOf(int width, int height);

  std::int64_t limit_;
  GraphSize graphSize_;
  std::map<int, std::int64_t> held_;
};

// The running player's budget, over the library's graphs.
PictureMemoryBudget& PlayerPictureBudget();
