#include "app/PictureMemoryBudget.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <utility>

#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "platform/base/ImageSizeBudget.h"

namespace {

// The decoders' room for the length of one load; unlimited again afterwards (other images
// the library decodes for itself are not the game's).
class DecodeRoom {
 public:
  explicit DecodeRoom(std::int64_t bytes) {
    ZdImageDecodeRefused().store(0);
    ZdImageDecodeRoom().store(std::max<std::int64_t>(bytes, 0));
  }
  ~DecodeRoom() { ZdImageDecodeRoom().store(std::numeric_limits<std::int64_t>::max()); }
  DecodeRoom(const DecodeRoom&) = delete;
  DecodeRoom& operator=(const DecodeRoom&) = delete;
};

}  // namespace

PictureMemoryBudget::PictureMemoryBudget(std::int64_t limit, GraphSize graphSize)
    : limit_(limit), graphSize_(std::move(graphSize)) {}

std::int64_t PictureMemoryBudget::BytesOf(int width, int height, bool movie) {
  if (movie) return ZdMovieHeldBytes(width, height);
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

void PictureMemoryBudget::AddReclaimer(const void* owner, Reclaimer reclaimer) {
  RemoveReclaimer(owner);
  reclaimers_.emplace_back(owner, std::move(reclaimer));
}

void PictureMemoryBudget::RemoveReclaimer(const void* owner) {
  reclaimers_.erase(std::remove_if(reclaimers_.begin(), reclaimers_.end(),
                                   [owner](const auto& entry) { return entry.first == owner; }),
                    reclaimers_.end());
}

int PictureMemoryBudget::WithRoom(const std::function<int()>& load, std::int64_t freed) {
  refused_ = false;
  // A graph loaded again at its size always fits: its restore after the device lost it must
  // not fail because later loads took what was left. The decoded image and the graph made
  // from it are both there before the image goes, so its pixels count twice.
  const auto room = [&] { return std::max(limit_ - Held() + freed, 2 * freed); };
  int result;
  {
    DecodeRoom decodeRoom(room());
    result = load();
  }
  std::int64_t asked = ZdImageDecodeRefused().load();
  if (result != -1 || asked <= 0) return result;
  // Refused for room: what is unused makes way, then the load is tried once more.
  bool freedAny = false;
  for (auto& entry : reclaimers_) {
    if (room() >= asked) break;
    while (room() < asked && entry.second(asked - room())) freedAny = true;
  }
  if (freedAny && room() >= asked) {
    DecodeRoom decodeRoom(room());
    result = load();
    asked = ZdImageDecodeRefused().load();
    if (result != -1 || asked <= 0) return result;
  }
  refused_ = true;
  refusal_ = Refusal{Held(), asked, limit_};
  return result;
}

void PictureMemoryBudget::Count(int graph, bool movie) {
  int width = 0, height = 0;
  if (graph != -1 && graphSize_(graph, width, height)) held_[graph] = Counted{BytesOf(width, height, movie), movie};
}

int PictureMemoryBudget::Load(const std::function<int()>& load, bool movie) {
  const int graph = WithRoom(load, 0);
  Count(graph, movie);
  return graph;
}

int PictureMemoryBudget::Reload(int graph, const std::function<int()>& reload) {
  const auto it = held_.find(graph);
  const bool movie = it != held_.end() && it->second.movie;
  const int result = WithRoom(reload, it != held_.end() ? it->second.bytes : 0);
  if (result != -1) Count(graph, movie);
  return result;
}

void PictureMemoryBudget::Deleted(int graph) { held_.erase(graph); }

bool PictureMemoryBudget::LastLoadRefused(Refusal& refusal) const {
  if (refused_) refusal = refusal_;
  return refused_;
}

std::string PictureMemoryBudget::RefusalDetail(const Refusal& refusal) {
  char text[200];
  std::snprintf(text, sizeof text,
                "memory for pictures and movies: %" PRId64 " bytes held, %" PRId64 " more asked, at most %" PRId64,
                refusal.held, refusal.asked, refusal.limit);
  return text;
}

PictureMemoryBudget& PlayerPictureBudget() {
  static PictureMemoryBudget budget(
      [] {
        const char* text = std::getenv("ZD_GRAPH_BUDGET");
        const long long bytes = text != nullptr ? std::atoll(text) : 0;
        return bytes > 0 ? static_cast<std::int64_t>(bytes) : kPictureMemoryBudget;
      }(),
      [](int graph, int& width, int& height) { return ZeDod::QueryGraphSize(graph, &width, &height) == 0; });
  return budget;
}
