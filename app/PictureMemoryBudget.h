// The player's one budget for the decoded graphs a game makes it hold, together: the pictures
// and movies it shows and the map's graphics (characters, events, tilesets, panorama and fog),
// 1 GiB (1,073,741,824 bytes) unless the environment's ZD_GRAPH_BUDGET gives another byte
// count (tests use a small one). A picture counts 4 bytes per pixel from its load until its
// graph is deleted; a movie what its decoder, planes and frames ahead hold (ZdMovieHeldBytes,
// about three times its 4 bytes a pixel). A load is run with the decoders' room
// (ZdImageDecodeRoom) set to what the budget has left, and a decoder refuses, before any pixel
// is decoded, a load that needs more: a picture needs its pixels twice while it loads (the
// decoded image and the graph made from it), a movie what it holds. Before a load is refused
// the budget asks its reclaimers (the map's graphic cache) to free what was least recently
// used and tries again; a load still refused stores nothing, the refusal (the bytes held, the
// bytes asked and the budget) is kept for the caller's report, and the game goes on. Without
// the budget, pictures of a few hundred kilobytes of file each (8000 x 8000 pixels) take a
// quarter of a gigabyte each, and a machine without swap ends the player with no report.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "engine/data/GameFileBytes.h"
#include "engine/data/MemoryBudget.h"

inline constexpr std::int64_t kPictureMemoryBudget = std::int64_t{1} << 30;

// The budget for graphs: the one memory budget type, holding the graphs it counted.
class PictureMemoryBudget : public MemoryBudget {
 public:
  // The size of a graph that exists; false once it is deleted.
  using GraphSize = std::function<bool(int graph, int& width, int& height)>;

  PictureMemoryBudget(std::int64_t limit, GraphSize graphSize);
  // The player's: its limit from the environment's ZD_GRAPH_BUDGET, or kPictureMemoryBudget.
  PictureMemoryBudget(const char* environment, GraphSize graphSize);

  // Runs the load (which returns its new graph, or -1) with the decoders' room set to what is
  // left, and counts the graph it made (a movie at what it holds, with the archive member it
  // plays from when that was decoded whole for it).
  int Load(const std::function<int()>& load, bool movie = false);
  // The same for a load into an existing graph (which returns -1 on failure): its old pixels
  // leave room for the new ones, and as many pixels as it had always fit.
  int Reload(int graph, const std::function<int()>& reload);
  // The graph is gone: its pixels leave the budget.
  void Deleted(int graph);
  // The bytes counted now, after forgetting graphs deleted by other ways (a new game).
  std::int64_t Held() override;

  // True, with the refusal, when the last load was refused for room.
  bool LastLoadRefused(Refusal& refusal) const { return LastRefused(refusal); }
  // The report's detail line of a refusal: it names memory, the bytes held and the budget.
  static std::string RefusalDetail(const Refusal& refusal);

 private:
  int WithRoom(const std::function<int()>& load, std::int64_t freed);
  void Count(int graph, bool movie, std::int64_t beside);
  static std::int64_t BytesOf(int width, int height, bool movie);

  GraphSize graphSize_;
  // The archive members the last load decoded whole for streams it keeps (a movie's).
  std::int64_t streamBuffers_ = 0;
  struct Counted {
    std::int64_t bytes;
    bool movie;
  };
  std::map<int, Counted> held_;
};

// The running player's budget, over the library's graphs.
PictureMemoryBudget& PlayerPictureBudget();

// How a graph file is read: within the player's budget for graphs, and a loose file is mapped
// (the decoders read the image in place, so what follows it costs nothing).
GameFileReadOptions GraphFileRead();
// The size a load from memory is given (the library takes an int): a larger file's image still
// starts at its first byte.
int GraphImageSize(const GameFileBytes& bytes);
