#include "engine/data/MemoryBudget.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "engine/data/DataServices.h"
#include "platform/base/FileReadRoom.h"

MemoryBudget::MemoryBudget(const char* environment, std::int64_t fallback, const char* detailFormat, Holder holder)
    : environment_(environment), fallback_(fallback), detailFormat_(detailFormat), holder_(std::move(holder)) {}

std::int64_t MemoryBudget::Limit() {
  if (limit_ == 0) {
    const char* text = environment_ != nullptr ? std::getenv(environment_) : nullptr;
    const long long bytes = text != nullptr ? std::strtoll(text, nullptr, 10) : 0;
    limit_ = bytes > 0 ? static_cast<std::int64_t>(bytes) : fallback_;
  }
  return limit_;
}

void MemoryBudget::SetLimit(std::int64_t bytes) { limit_ = std::max<std::int64_t>(bytes, 0); }

std::int64_t MemoryBudget::Held() { return holder_ ? holder_() : 0; }

std::int64_t MemoryBudget::Room(std::int64_t freed, std::int64_t floor) {
  heldSeen_ = Held();
  return std::max({Limit() - heldSeen_ + freed, floor, std::int64_t{0}});
}

void MemoryBudget::AddReclaimer(const void* owner, Reclaimer reclaimer) {
  RemoveReclaimer(owner);
  reclaimers_.emplace_back(owner, std::move(reclaimer));
}

void MemoryBudget::RemoveReclaimer(const void* owner) {
  reclaimers_.erase(std::remove_if(reclaimers_.begin(), reclaimers_.end(),
                                   [owner](const auto& entry) { return entry.first == owner; }),
                    reclaimers_.end());
}

std::int64_t MemoryBudget::ReadRefused() { return ZdFileReadRefused().load(); }

std::int64_t MemoryBudget::Try(const Attempt& attempt, std::int64_t room) {
  // A run inside another (a read inside a load) gives the outer one its room back after.
  const std::int64_t outerRoom = ZdFileReadRoom().load();
  const std::int64_t outerRefused = ZdFileReadRefused().load();
  ZdFileReadRoom().store(room);
  ZdFileReadRefused().store(0);
  const std::int64_t asked = attempt(room);
  ZdFileReadRoom().store(outerRoom);
  ZdFileReadRefused().store(outerRefused);
  return asked;
}

bool MemoryBudget::Run(const Attempt& attempt, std::int64_t freed, std::int64_t floor) {
  refused_ = false;
  std::int64_t asked = Try(attempt, Room(freed, floor));
  if (asked <= 0) return true;
  // Refused for room: what is unused makes way, then the attempt runs once more.
  bool freedAny = false;
  for (std::size_t i = 0; i < reclaimers_.size(); ++i) {
    if (Room(freed, floor) >= asked) break;
    while (Room(freed, floor) < asked && reclaimers_[i].second(asked - Room(freed, floor))) freedAny = true;
  }
  if (freedAny) {
    const std::int64_t room = Room(freed, floor);
    if (room >= asked) {
      asked = Try(attempt, room);
      if (asked <= 0) return true;
    }
  }
  refused_ = true;
  refusal_ = Refusal{heldSeen_, asked, Limit()};
  return false;
}

bool MemoryBudget::Admit(std::int64_t bytes) {
  return Run([bytes](std::int64_t room) { return bytes <= room ? 0 : bytes; });
}

bool MemoryBudget::LastRefused(Refusal& refusal) const {
  if (refused_) refusal = refusal_;
  return refused_;
}

std::string MemoryBudget::RefusalText(const Refusal& refusal) const {
  char text[200];
  std::snprintf(text, sizeof text, detailFormat_, static_cast<long long>(refusal.held),
                static_cast<long long>(refusal.asked), static_cast<long long>(refusal.limit));
  return text;
}

void MemoryBudget::ReportRefusal(const std::string& name) const {
  if (reporter_) reporter_(name, RefusalText(refusal_));
}

MemoryBudget& DataFileBudget() {
  // Lives to the end of the process: reads run until the last moment.
  static MemoryBudget* const budget = [] {
    auto* made = new MemoryBudget(nullptr, kDataFileReadCap,
                                  "memory for a data file: %lld bytes held, %lld more asked, at most %lld");
    // As a data file that cannot be read is reported: in the error log and a message box (a
    // map that cannot be read ends the game, the start-up takes no game report).
    made->SetReporter([](const std::string& name, const std::string& detail) {
      ReportDamagedStartUpFile(UiText("読み込みエラー"), name + "\n" + detail, name);
    });
    return made;
  }();
  return *budget;
}

bool& DataFileLoadRefused() {
  static bool refused = false;
  return refused;
}
