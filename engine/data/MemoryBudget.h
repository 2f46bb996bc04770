// A memory budget: how much of one kind of memory a game may make the player hold (its texts,
// its decoded graphs, its sounds) or a read may take at once (a data file's bytes). The kinds
// share one way of keeping them: a limit, overridable through the environment for tests; what
// is held now; a load or read run with the room the budget has left, which is refused before
// it allocates when it needs more; the owners of what is unused asked to free it (least recently
// used first) before a refusal, and the load tried once more; and a refusal kept with the bytes
// held, the bytes asked and the limit, which the kind's report names. The game goes on after a
// refusal: what was refused stores nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class MemoryBudget {
 public:
  struct Refusal {
    std::int64_t held = 0, asked = 0, limit = 0;
  };
  // What is held now.
  using Holder = std::function<std::int64_t()>;
  // Frees what is unused toward `bytes` more room; false when it had nothing left to free.
  using Reclaimer = std::function<bool(std::int64_t bytes)>;
  // A load or read run with `room` bytes: 0 when it is done (or failed for another reason than
  // room), else the bytes it needed and was refused.
  using Attempt = std::function<std::int64_t(std::int64_t room)>;
  // The kind's report of a refusal: the name of what was refused and the detail line.
  using Reporter = std::function<void(const std::string& name, const std::string& detail)>;

  // `environment` names the variable whose byte count replaces `fallback` (null: none);
  // `detailFormat` is the refusal's detail line with the bytes held, asked and the limit (three
  // %lld, in that order); `holder` counts what is held (none: nothing is held).
  MemoryBudget(const char* environment, std::int64_t fallback, const char* detailFormat, Holder holder = {});
  virtual ~MemoryBudget() = default;
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  // The limit in force: the environment's byte count, read at the first ask, or the fallback.
  std::int64_t Limit();
  // Sets the limit (0: the environment's or the fallback again), for tests.
  void SetLimit(std::int64_t bytes);
  virtual std::int64_t Held();
  // What is left: the limit less what is held and `freed` more (what the load replaces), never
  // less than `floor` (nor 0).
  std::int64_t Room(std::int64_t freed = 0, std::int64_t floor = 0);

  void AddReclaimer(const void* owner, Reclaimer reclaimer);
  void RemoveReclaimer(const void* owner);

  // Runs the attempt with the room left, the room of the reads it makes (ZdFileReadRoom) set to
  // the same; an attempt refused for room has the reclaimers free what is unused and runs once
  // more if that made room enough. False, with the refusal kept, when it was refused for room.
  bool Run(const Attempt& attempt, std::int64_t freed = 0, std::int64_t floor = 0);
  // Run for a size alone: true when `bytes` fit (after reclaiming).
  bool Admit(std::int64_t bytes);
  // The bytes a read inside the running attempt was refused for room (0: none was); an attempt
  // that failed returns it when it has no refusal of its own.
  static std::int64_t ReadRefused();

  // True, with the refusal, when the last run was refused for room.
  bool LastRefused(Refusal& refusal) const;
  // The refusal's detail line: it names the memory, the bytes held, the bytes asked and the limit.
  std::string RefusalText(const Refusal& refusal) const;
  void SetReporter(Reporter reporter) { reporter_ = std::move(reporter); }
  // Reports the last refusal through the kind's reporter, naming what was refused.
  void ReportRefusal(const std::string& name) const;

 private:
  std::int64_t Try(const Attempt& attempt, std::int64_t room);

  const char* environment_;
  std::int64_t fallback_;
  std::int64_t limit_ = 0;  // 0 until first asked for
  const char* detailFormat_;
  Holder holder_;
  std::vector<std::pair<const void*, Reclaimer>> reclaimers_;
  Reporter reporter_;
  std::int64_t heldSeen_ = 0;  // what Held() gave last
  bool refused_ = false;
  Refusal refusal_;
};

// The cap on a data file read whole (Game.dat, the databases, CommonEvent.dat and inserted
// common-event files, maps, the tileset file, Game.ini): 256 MiB, far above any such file a
// game makes, and nothing is held against it. A file past it is refused before it is read and
// reported as a data file that cannot be read is (the error log and a message box).
inline constexpr std::int64_t kDataFileReadCap = std::int64_t{256} << 20;
MemoryBudget& DataFileBudget();
// Whether the data services' last whole-file load was refused for that cap (and reported as
// such): the reader does not report the file as missing then.
bool& DataFileLoadRefused();
