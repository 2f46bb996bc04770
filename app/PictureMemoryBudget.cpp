#include "app/PictureMemoryBudget.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <utility>

#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "platform/base/FileReadRoom.h"
#include "platform/base/ImageSizeBudget.h"

namespace {

// The decoders' room for the length of one load; unlimited again afterwards (other images
// the library decodes for itself are not the game's).
class DecodeRoom {
 public:
  explicit DecodeRoom(std::int64_t bytes) {
    ZdImageDecodeRefused().store(0);
    ZdPlatformMovieAsked().store(0);
    ZdImageDecodeRoom().store(std::max<std::int64_t>(bytes, 0));
  }
  ~DecodeRoom() { ZdImageDecodeRoom().store(std::numeric_limits<std::int64_t>::max()); }
  DecodeRoom(const DecodeRoom&) = delete;
  DecodeRoom& operator=(const DecodeRoom&) = delete;
};

constexpr const char* kGraphRefusal =
    "memory for pictures and movies: %lld bytes held, %lld more asked, at most %lld";

}  // namespace

PictureMemoryBudget::PictureMemoryBudget(std::int64_t limit, GraphSize graphSize)
    : MemoryBudget(nullptr, limit, kGraphRefusal), graphSize_(std::move(graphSize)) {}

PictureMemoryBudget::PictureMemoryBudget(const char* environment, GraphSize graphSize)
    : MemoryBudget(environment, kPictureMemoryBudget, kGraphRefusal), graphSize_(std::move(graphSize)) {}

std::int64_t PictureMemoryBudget::BytesOf(int width, int height, bool movie) {
  // A movie of the platform's decoder holds that decoder's frames too, as its open asked.
  if (movie) return std::max(ZdMovieHeldBytes(width, height), ZdPlatformMovieAsked().load());
  return static_cast<std::int64_t>(std::max(width, 0)) * std::max(height, 0) * 4;
}

std::int64_t PictureMemoryBudget::Held() {
  std::int64_t total = 0;
  for (auto it = held_.begin(); it != held_.end();) {
    int width = 0, height = 0;
    if (!graphSize_(it->first, width, height)) {
      it = held_.erase(it);
      continue;
    }
    total += it->second.bytes;
    ++it;
  }
  return total;
}

int PictureMemoryBudget::WithRoom(const std::function<int()>& load, std::int64_t freed) {
  // A graph loaded again at its size always fits: its restore after the device lost it must
  // not fail because later loads took what was left. The decoded image and the graph made
  // from it are both there before the image goes, so its pixels count twice.
  int result = -1;
  Run(
      [&](std::int64_t room) -> std::int64_t {
        DecodeRoom decodeRoom(room);
        const std::int64_t streams = ZdFileStreamBuffersTaken().load();
        result = load();
        streamBuffers_ = ZdFileStreamBuffersTaken().load() - streams;
        if (result != -1) return 0;
        const std::int64_t asked = ZdImageDecodeRefused().load();
        return asked > 0 ? asked : ReadRefused();
      },
      freed, 2 * freed);
  return result;
}

void PictureMemoryBudget::Count(int graph, bool movie, std::int64_t beside) {
  int width = 0, height = 0;
  if (graph != -1 && graphSize_(graph, width, height)) {
    held_[graph] = Counted{BytesOf(width, height, movie) + (movie ? beside : 0), movie};
  }
}

int PictureMemoryBudget::Load(const std::function<int()>& load, bool movie) {
  const int graph = WithRoom(load, 0);
  // A movie plays from its file for as long as it plays: an archive member decoded whole for
  // it stays with it.
  Count(graph, movie, streamBuffers_);
  return graph;
}

int PictureMemoryBudget::Reload(int graph, const std::function<int()>& reload) {
  const auto it = held_.find(graph);
  const bool movie = it != held_.end() && it->second.movie;
  const int result = WithRoom(reload, it != held_.end() ? it->second.bytes : 0);
  if (result != -1) Count(graph, movie, streamBuffers_);
  return result;
}

void PictureMemoryBudget::Deleted(int graph) { held_.erase(graph); }

std::string PictureMemoryBudget::RefusalDetail(const Refusal& refusal) {
  char text[200];
  std::snprintf(text, sizeof text, kGraphRefusal, static_cast<long long>(refusal.held),
                static_cast<long long>(refusal.asked), static_cast<long long>(refusal.limit));
  return text;
}

PictureMemoryBudget& PlayerPictureBudget() {
  static PictureMemoryBudget budget("ZD_GRAPH_BUDGET", [](int graph, int& width, int& height) {
    return ZeDod::QueryGraphSize(graph, &width, &height) == 0;
  });
  return budget;
}

GameFileReadOptions GraphFileRead() {
  GameFileReadOptions options;
  options.mapLoose = true;
  return options;
}

int GraphImageSize(const GameFileBytes& bytes) {
  return static_cast<int>(std::min<std::size_t>(bytes.size(), std::numeric_limits<int>::max()));
}
