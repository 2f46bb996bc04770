#include "app/PictureMemoryBudget.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "platform/base/ImageSizeBudget.h"

namespace {

// The decoders' room for the length of one load; unlimited again afterwards (other images
// the library decodes for itself are not the game's).
class DecodeRoom {
 public:
  explicit DecodeRoom(std::int64_t bytes) { ZdImageDecodeRoom().store(std::max<std::int64_t>(bytes, 0)); }
  ~DecodeRoom() { ZdImageDecodeRoom().store(std::numeric_limits<std::int64_t>::max()); }
  DecodeRoom(const DecodeRoom&) = delete;
  DecodeRoom& operator=(const DecodeRoom&) = delete;
};

}  // namespace

PictureMemoryBudget::PictureMemoryBudget(std::int64_t limit, GraphSize graphSize)
    : limit_(limit), graphSize_(std::move(graphSize)) {}

std::int64_t PictureMemoryBudget::BytesOf(int width, int height) {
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
    total += it->second;
    ++it;
  }
  return total;
}

int PictureMemoryBudget::WithRoom(const std::function<int()>& load, std::int64_t freed) {
  // The decoded image and the graph made from it are both there before the image goes. A
  // graph loaded again at its size always fits: its restore after the device lost it must not
  // fail because later loads took what was left.
  DecodeRoom room(std::max((limit_ - Held() + freed) / 2, freed));
  return load();
}

void PictureMemoryBudget::Count(int graph) {
  int width = 0, height = 0;
  if (graph != -1 && graphSize_(graph, width, height)) held_[graph] = BytesOf(width, height);
}

int PictureMemoryBudget::Load(const std::function<int()>& load) {
  const int graph = WithRoom(load, 0);
  Count(graph);
  return graph;
}

int PictureMemoryBudget::Reload(int graph, const std::function<int()>& reload) {
  const auto it = held_.find(graph);
  const int result = WithRoom(reload, it != held_.end() ? it->second : 0);
  if (result != -1) Count(graph);
  return result;
}

void PictureMemoryBudget::Deleted(int graph) { held_.erase(graph); }

PictureMemoryBudget& PlayerPictureBudget() {
  static PictureMemoryBudget budget(kPictureMemoryBudget, [](int graph, int& width, int& height) {
    return ZeDod::QueryGraphSize(graph, &width, &height) == 0;
  });
  return budget;
}
