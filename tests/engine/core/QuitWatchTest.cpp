// The quit watch on a counted clock: when it ends the program after a request to quit, with
// what Game.ini and exit code, and what an orderly end under way changes.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/QuitWatch.h"

namespace {

using engine::QuitWatch;
using engine::QuitWatchEnd;

// A watch whose clock, request and end are the test's.
struct WatchedRun {
  std::int64_t nowMs = 0;
  bool requested = false;
  bool boxShown = false;
  std::vector<QuitWatchEnd> ends;
  QuitWatch watch{{[this] { return nowMs; }, [this] { return requested; }, [this] { return boxShown; },
                   [this](const QuitWatchEnd& end) { ends.push_back(end); }}};

  // Looks at each millisecond from the current time to `to`; the time of the end, if any.
  std::optional<std::int64_t> LookUntil(std::int64_t to) {
    for (; nowMs <= to; ++nowMs) {
      if (watch.Look()) return nowMs;
    }
    return std::nullopt;
  }
};

constexpr const char* kPath = "/game/Game.ini";
constexpr const char* kBytes = "[DEFAULT]\r\r\nStart=0\r\nFrameSkip=2\r\n";

TEST(QuitWatch, NothingEndsWithoutARequest) {
  WatchedRun run;
  run.watch.SetEndSettings(kPath, kBytes, 0);
  EXPECT_EQ(run.LookUntil(60000), std::nullopt);
  EXPECT_TRUE(run.ends.empty());
}

// The orderly end is awaited 1.5 s from the look that saw the request; then the watch writes
// the Game.ini it was given and ends with the code it was given.
TEST(QuitWatch, ARequestUnheardFor1500MillisecondsEndsTheProgram) {
  struct Case {
    const char* what;
    std::int64_t requestAtMs;
    int exitCode;
  };
  for (const Case& c : {Case{"at the start", 0, 0}, Case{"later, a data file unread", 7000, 1}}) {
    SCOPED_TRACE(c.what);
    WatchedRun run;
    run.watch.SetEndSettings(kPath, kBytes, c.exitCode);
    ASSERT_EQ(run.LookUntil(c.requestAtMs - 1), std::nullopt);
    run.requested = true;
    EXPECT_EQ(run.LookUntil(c.requestAtMs + 1499), std::nullopt);
    EXPECT_EQ(run.LookUntil(c.requestAtMs + 1500), c.requestAtMs + 1500);
    ASSERT_EQ(run.ends.size(), 1u);
    EXPECT_TRUE(run.ends[0].writeGameIni);
    EXPECT_EQ(run.ends[0].gameIniPath, kPath);
    EXPECT_EQ(run.ends[0].gameIniBytes, kBytes);
    EXPECT_EQ(run.ends[0].exitCode, c.exitCode);
  }
}

// A message box ends on the request by itself and the program goes on to its end: the 1.5 s
// run from the box's end.
TEST(QuitWatch, TheTimeRunsFromTheEndOfAMessageBox) {
  WatchedRun run;
  run.watch.SetEndSettings(kPath, kBytes, 0);
  run.boxShown = true;
  ASSERT_EQ(run.LookUntil(999), std::nullopt);
  run.requested = true;
  ASSERT_EQ(run.LookUntil(5000), std::nullopt);
  run.boxShown = false;
  EXPECT_EQ(run.LookUntil(20000), 6500);
}

// The newest settings given are the ones written.
TEST(QuitWatch, TheNewestSettingsAreWritten) {
  WatchedRun run;
  run.watch.SetEndSettings(kPath, "old", 0);
  run.watch.SetEndSettings(kPath, kBytes, 0);
  run.requested = true;
  ASSERT_EQ(run.LookUntil(1500), 1500);
  ASSERT_EQ(run.ends.size(), 1u);
  EXPECT_EQ(run.ends[0].gameIniBytes, kBytes);
}

// A request before the start gave any settings (before Game.ini was first written) ends the
// program without writing Game.ini.
TEST(QuitWatch, AnEndBeforeAnySettingsWritesNoGameIni) {
  WatchedRun run;
  run.requested = true;
  ASSERT_EQ(run.LookUntil(1500), 1500);
  ASSERT_EQ(run.ends.size(), 1u);
  EXPECT_FALSE(run.ends[0].writeGameIni);
  EXPECT_EQ(run.ends[0].exitCode, 0);
}

// An orderly end that began in time (by 1.5 s after the request) is given 10 s from its start;
// then the watch ends the program with the end's code, writing Game.ini only when the end has
// not. An end that began before the request is given the same; one that began after the
// watch's due time (which the watch, looking seldom, saw late) is given nothing.
TEST(QuitWatch, AnOrderlyEndUnderWayIsGivenTenSeconds) {
  struct Case {
    const char* what;
    std::int64_t requestAtMs;
    std::int64_t endBeganAtMs;
    bool endDoneWithGameIni;
    std::int64_t lookEveryMs;
    std::int64_t endedAtMs;
  };
  const Case cases[] = {
      {"end begun at 1000", 0, 1000, false, 1, 11000},
      {"end begun at 1000, Game.ini written", 0, 1000, true, 1, 11000},
      {"end begun at 1500, the last moment", 0, 1500, false, 1, 11500},
      {"end begun at 1450, looks 400 ms apart", 0, 1450, false, 400, 11600},
      {"end begun at 1550, looks 400 ms apart", 0, 1550, false, 400, 1600},
      {"end begun at 0, request at 2000", 2000, 0, false, 1, 10000},
      {"end begun at 0, request at 9000", 9000, 0, true, 1, 10500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WatchedRun run;
    run.watch.SetEndSettings(kPath, kBytes, 0);
    std::optional<std::int64_t> endedAt;
    for (std::int64_t at = 0; at <= 20000 && !endedAt; ++at) {
      run.nowMs = at;
      if (at == c.requestAtMs) run.requested = true;
      if (at == c.endBeganAtMs) {
        run.watch.NoteEndBegun(3);
        if (c.endDoneWithGameIni) run.watch.NoteEndDoneWithGameIni();
      }
      if (at % c.lookEveryMs == 0 && run.watch.Look()) endedAt = at;
    }
    EXPECT_EQ(endedAt, c.endedAtMs);
    ASSERT_EQ(run.ends.size(), 1u);
    EXPECT_EQ(run.ends[0].exitCode, 3);
    EXPECT_EQ(run.ends[0].writeGameIni, !c.endDoneWithGameIni);
    if (!c.endDoneWithGameIni) {
      EXPECT_EQ(run.ends[0].gameIniBytes, kBytes);
    }
  }
}

// The end now, from another thread (a display connection lost): Game.ini as the watch's own end
// would write it, the code given unless an orderly end under way has its own; no request or
// wait needed.
TEST(QuitWatch, AnEndNowWritesWhatTheWatchsEndWould) {
  struct Case {
    const char* what;
    bool settings;
    bool endBegun;
    bool endDoneWithGameIni;
    bool writesGameIni;
    int exitCode;
  };
  const Case cases[] = {
      {"the game runs", true, false, false, true, 1},
      {"before the start wrote Game.ini", false, false, false, false, 1},
      {"an orderly end under way", true, true, false, true, 3},
      {"an orderly end that wrote Game.ini", true, true, true, false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WatchedRun run;
    if (c.settings) run.watch.SetEndSettings(kPath, kBytes, 0);
    if (c.endBegun) run.watch.NoteEndBegun(3);
    if (c.endDoneWithGameIni) run.watch.NoteEndDoneWithGameIni();
    run.watch.EndNow(1);
    ASSERT_EQ(run.ends.size(), 1u);
    EXPECT_EQ(run.ends[0].writeGameIni, c.writesGameIni);
    if (c.writesGameIni) {
      EXPECT_EQ(run.ends[0].gameIniBytes, kBytes);
    }
    EXPECT_EQ(run.ends[0].exitCode, c.exitCode);
  }
}

}  // namespace
