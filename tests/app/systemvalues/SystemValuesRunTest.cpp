// The engine's system values as a game reads and writes them in a real player run: a 640 x 480
// game and a 320 x 240 game (drawn at twice its size, in test play) each read a table of kinds
// from their script, with writes before some of the reads, and then copy the pointer and the
// command counter into variables every frame while the test moves the X server's pointer over
// and around the window and clicks. Expected values are the rules of the system values' table
// (clamps, defaults, -1 for a kind without a read), the screen size the game data names, the
// wall clock of this process and the pointer places the test chose.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/input/InputState.h"
#include "tests/app/pictures/PictureRunSupport.h"
#include "tests/support/PlayerInProcess.h"
#include "tests/support/ScriptedPlayer.h"

// Last: the X headers' macros (CurrentTime, None ...) would break the project's headers.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include "tests/engine/core/player/PlayerWindowX11.h"

namespace {

using namespace picture_run;

constexpr std::int32_t kSystem = 9000000;
// The game's normal variables (2000000 to 2000099 in the sample's data).
constexpr std::int32_t kGo = 2000010;         // the test's: the script may read its table
constexpr std::int32_t kTableDone = 2000011;  // the script's: the table has been read
constexpr std::int32_t kPointerX = 2000012, kPointerY = 2000013;  // 71 and 72, every frame
constexpr std::int32_t kCountA = 2000014, kCountB = 2000015;      // 108 read twice in a row
constexpr std::int32_t kWriteNow = 2000016;  // the test's: the script writes 71 and 72 once
constexpr std::int32_t kWrittenX = 30, kWrittenY = 40;
constexpr std::int32_t kFirstDateRead = 2000017;  // 7 variables per date read
constexpr std::int32_t kFirstRead = 2000031;      // one variable per row of the table
constexpr std::int32_t kNoWrite = -999999;

// A row of the table: the kind, the value written just before the read (or none), and what
// the read gives in the 640 x 480 game and in the 320 x 240 game.
struct Row {
  std::int32_t kind, write, at640, at320;
};

std::vector<Row> TableRows() {
  std::vector<Row> rows = {
      {119, kNoWrite, 1, 2},      // the screen scale
      {116, kNoWrite, 640, 320},  // the screen in game pixels
      {117, kNoWrite, 480, 240},
      {84, kNoWrite, 1, 0},       // the screen size kind of Game.dat
      {4, -1, 170, 85},           // the choice window's default Y: 170 over the scale
      {111, kNoWrite, 1, 1},      // the window is active
      {112, kNoWrite, 0, 1},      // test play (the 320 x 240 game runs in test play)
      {138, kNoWrite, 0, 0},      // windowed
      {85, kNoWrite, 1, 1},       // the software renderer
      {148, 9999, 5000, 5000},    // the start-up's window scale, clamped to -1..5000
      {148, 1500, 1500, 1500},
      {148, -7, -1, -1},
      {75, 1, 1, 1},              // the date mode and the time offset, held
      {83, 3600, 3600, 3600},
      {83, -86400, -86400, -86400},
      {75, 0, 0, 0},
      {120, 7, 2, 2},             // the reset history, clamped to 0..2
      {120, -3, 0, 0},
      {146, 5, 1, 1},             // limited to 0 or 1
      {22, 9, 3, 3},              // clamped to 0..3
      {23, -5, 0, 0},             // negative values become 0
      {15, 0, 1, 1},              // at least 1
      {125, 12, 10, 10},          // clamped to 1..10
      {42, 5, 3, 3},
      {113, kNoWrite, 0, 0},      // always 0
      {114, kNoWrite, 0, 0},
      {143, kNoWrite, 0, 0},
  };
  // Kinds the table does not name read as -1 and ignore writes.
  for (std::int32_t kind : {34, 38, 58, 86, 92, 93, 94, 99, 103, 106, 107, 109, 124, 126, 128, 133, 139, 140, 141,
                            142, 144, 145, 147}) {
    rows.push_back({kind, 5, -1, -1});
  }
  return rows;
}

// The date values read under a date mode and a time offset (written just before).
struct DateRead {
  std::int32_t mode, offset;
};
const DateRead kDateReads[] = {{1, 3600}, {0, -86400}};
// The local time of this process during the runs: nine hours east of UTC, without summer time.
const char* const kZone = "XST-9";
constexpr std::int64_t kZoneSeconds = 9 * 3600;

std::int32_t DateReadVariable(std::size_t read, std::int32_t kind) {
  return kFirstDateRead + static_cast<std::int32_t>(read) * 7 + (kind - 76);
}

std::vector<EventCommand> Script(const std::vector<Row>& rows) {
  std::vector<EventCommand> c;
  // Waits for the test's go (the window is up and active).
  Append(c, WaitForVariable(kGo, 1));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].write != kNoWrite) c.push_back(Set(kSystem + rows[i].kind, rows[i].write));
    c.push_back(Set(kFirstRead + static_cast<std::int32_t>(i), kSystem + rows[i].kind));
  }
  for (std::size_t r = 0; r < std::size(kDateReads); ++r) {
    c.push_back(Set(kSystem + 75, kDateReads[r].mode));
    c.push_back(Set(kSystem + 83, kDateReads[r].offset));
    for (std::int32_t kind = 76; kind <= 82; ++kind) c.push_back(Set(DateReadVariable(r, kind), kSystem + kind));
  }
  c.push_back(Set(kTableDone, 1));
  // Then, every frame: the pointer and the command counter; and once, when the test asks,
  // the pointer moved by writing 71 and 72.
  c.push_back(script::Loop());
  c.push_back(script::NumberBranch({{kWriteNow, 1, 2, true}}, 1));
  c.push_back(script::Case(1, 1));
  c.push_back(Set(kSystem + 71, kWrittenX, 2));
  c.push_back(Set(kSystem + 72, kWrittenY, 2));
  c.push_back(Set(kWriteNow, 0, 2));
  c.push_back(script::BranchEnd(1));
  c.push_back(Set(kPointerX, kSystem + 71, 1));
  c.push_back(Set(kPointerY, kSystem + 72, 1));
  c.push_back(Set(kCountA, kSystem + 108, 1));
  c.push_back(Set(kCountB, kSystem + 108, 1));
  c.push_back(script::Wait(1, 1));
  c.push_back(script::LoopEnd());
  return c;
}

// Seconds since 1970 of the date the six values name, taken as UTC.
std::int64_t AsUtcSeconds(const std::int32_t (&v)[6]) {
  std::tm t{};
  t.tm_year = v[0] - 1900;
  t.tm_mon = v[1] - 1;
  t.tm_mday = v[2];
  t.tm_hour = v[3];
  t.tm_min = v[4];
  t.tm_sec = v[5];
  return static_cast<std::int64_t>(timegm(&t));
}

// A pointer place in the window's client area (outside it too), with or without a click, and
// where the game must read it.
struct PointerMove {
  int windowX, windowY;
  bool click;
  int gameX, gameY;
};

struct RunResult {
  std::vector<std::int32_t> reads;
  std::int32_t dates[std::size(kDateReads)][7] = {};
  std::int64_t before = 0, after = 0;  // the wall clock around the table's frame
  std::vector<std::string> pointer;    // "x,y" as the game read it after each move
  std::vector<bool> clicked;           // the left button's press was seen after the move
  std::int32_t countA = 0, countB = 0;
  std::string written, writtenAt;      // after the writes: as the game read it, and the X pointer
  bool tableRead = false;
};

class SystemValuesRun : public PictureRunFixture {
 protected:
  RunResult Run(bool small, const std::vector<Row>& rows, const std::vector<PointerMove>& moves) {
    RunResult result;
    Display* display = nullptr;
    probe_game::OpenXTestDisplay(&display);
    if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return result;
    GameSetup setup;
    setup.script = Script(rows);
    if (small) {
      setup.editGameDat = [](gamedata::GameDatContents& dat) {
        dat.shorts[16] = 320;
        dat.shorts[17] = 240;
      };
    }
    WriteGame(setup);
    if (::testing::Test::HasFatalFailure()) return result;
    const char* const savedZone = std::getenv("TZ");
    const std::string keptZone = savedZone != nullptr ? savedZone : "";
    setenv("TZ", kZone, 1);
    tzset();
    {
      engine::testing::CoreStateScope state;
      zd_test::PollHookPlayer player;
      Window window = 0;
      std::size_t next = 0;
      int movedAt = -1, goAt = -1;
      bool pressed = false;
      player.onPoll = [&](int frame) {
        zd_test::PushWindowFocus(player.LibraryWindow());
      if (window == 0) window = probe_game::X11WindowOf(player.LibraryWindow());
        if (goAt < 0 && frame >= 30 && ZeDod::IsAppActive()) {
          result.before = static_cast<std::int64_t>(std::time(nullptr));
          SetVariable(kGo, 1);
          goAt = frame;
        }
        if (!result.tableRead && GetVariable(kTableDone) == 1) {
          result.after = static_cast<std::int64_t>(std::time(nullptr));
          for (std::size_t i = 0; i < rows.size(); ++i)
            result.reads.push_back(GetVariable(kFirstRead + static_cast<std::int32_t>(i)));
          for (std::size_t r = 0; r < std::size(kDateReads); ++r)
            for (std::int32_t kind = 76; kind <= 82; ++kind) result.dates[r][kind - 76] = GetVariable(DateReadVariable(r, kind));
          result.tableRead = true;
          movedAt = frame;  // the first move in ten frames
          return;
        }
        if (!result.tableRead || window == 0) return;
        pressed = pressed || engine::GetInputState().mousePressed[0] != 0;
        const int k = frame - movedAt;
        if (next < moves.size()) {
          const PointerMove& m = moves[next];
          if (k == 10) {
            XWarpPointer(display, 0, window, 0, 0, 0, 0, m.windowX, m.windowY);
            XSync(display, False);
            pressed = false;
          }
          if (m.click && (k == 12 || k == 14)) {
            XTestFakeButtonEvent(display, 1, k == 12 ? True : False, 0);
            XSync(display, False);
          }
          if (k == 18) {
            result.pointer.push_back(std::to_string(GetVariable(kPointerX)) + "," + std::to_string(GetVariable(kPointerY)));
            result.clicked.push_back(pressed);
            result.countA = GetVariable(kCountA);
            result.countB = GetVariable(kCountB);
            movedAt = frame - 1;
            ++next;
          }
        } else if (next == moves.size()) {
          if (k == 10) SetVariable(kWriteNow, 1);
          if (k == 18) {
            result.written = std::to_string(GetVariable(kPointerX)) + "," + std::to_string(GetVariable(kPointerY));
            Window root = 0, child = 0;
            int rootX = 0, rootY = 0, x = 0, y = 0;
            unsigned mask = 0;
            XQueryPointer(display, window, &root, &child, &rootX, &rootY, &x, &y, &mask);
            result.writtenAt = std::to_string(x) + "," + std::to_string(y);
            ++next;
          }
        }
        if (next > moves.size() || frame > 2000) player.Close();
      };
      ZdNlsSetLocaleName("en_US.UTF-8");
      EXPECT_EQ(zd_test::RunPlayerInProcess(player, small ? "Test_Of_Main" : ""), 0);
      ZdNlsSetLocaleName("");
    }
    if (savedZone != nullptr) {
      setenv("TZ", keptZone.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
    XCloseDisplay(display);
    return result;
  }

  void Check(bool small) {
    const std::vector<Row> rows = TableRows();
    // Inside the window with a click at the game's (100, 50); then left of and below the
    // window, and right of it: the nearest edge of the screen.
    const int s = small ? 2 : 1;
    const int w = 640 / s, h = 480 / s;
    const std::vector<PointerMove> moves = {
        {100 * s, 50 * s, true, 100, 50},
        {-5, 500, false, 0, h},
        {700, 20, false, w, 20 / s},
        {639, 479, false, 639 / s, 479 / s},
    };
    const RunResult r = Run(small, rows, moves);
    if (::testing::Test::IsSkipped()) return;
    ASSERT_TRUE(r.tableRead) << "the script never read its table";
    ASSERT_EQ(r.reads.size(), rows.size());
    ASSERT_LE(kFirstRead + static_cast<std::int32_t>(rows.size()), 2000100) << "beyond the game's variables";
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const Row& row = rows[i];
      EXPECT_EQ(r.reads[i], small ? row.at320 : row.at640)
          << "kind " << row.kind << (row.write != kNoWrite ? " after writing " + std::to_string(row.write) : "");
    }
    // The date values name the wall clock plus the offset, in UTC or in the local time.
    for (std::size_t d = 0; d < std::size(kDateReads); ++d) {
      SCOPED_TRACE(::testing::Message() << "date mode " << kDateReads[d].mode << ", offset " << kDateReads[d].offset);
      EXPECT_EQ(r.dates[d][0], 0) << "no summer time in the zone";
      std::int32_t fields[6];
      for (int f = 0; f < 6; ++f) fields[f] = r.dates[d][f + 1];
      const std::int64_t shown = AsUtcSeconds(fields) - (kDateReads[d].mode == 1 ? 0 : kZoneSeconds);
      EXPECT_GE(shown, r.before + kDateReads[d].offset);
      EXPECT_LE(shown, r.after + kDateReads[d].offset);
    }
    // Two reads of the command counter in a row count the command between them.
    EXPECT_GE(r.countA, 1);
    EXPECT_EQ(r.countB, r.countA + 1);
    std::vector<std::string> expected;
    for (const PointerMove& m : moves) expected.push_back(std::to_string(m.gameX) + "," + std::to_string(m.gameY));
    EXPECT_EQ(r.pointer, expected);
    ASSERT_EQ(r.clicked.size(), moves.size());
    EXPECT_TRUE(r.clicked[0]) << "the click inside the window";
    // The written place in game pixels, the X pointer at it in window pixels.
    EXPECT_EQ(r.written, std::to_string(kWrittenX) + "," + std::to_string(kWrittenY));
    EXPECT_EQ(r.writtenAt, std::to_string(kWrittenX * s) + "," + std::to_string(kWrittenY * s));
  }
};

TEST_P(SystemValuesRun, A640By480GameReadsAndWritesTheEnginesValues) { Check(false); }

TEST_P(SystemValuesRun, A320By240GameInTestPlayReadsThemInItsOwnPixels) { Check(true); }

INSTANTIATE_TEST_SUITE_P(Software, SystemValuesRun, ::testing::Values(true));

}  // namespace
