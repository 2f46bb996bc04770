// A game run in the built player reads what the player holds for it: the key names, the
// shown message with the texts around it, the choice texts, the folders, the command line,
// the system's language, the last error, the call chain of the running event, the pictures'
// file names, the play time and the frame rates; its choice window sounds its effects, and
// the frame-skip level it writes is what Game.ini keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "tests/engine/core/player/ProbeGame.h"
#include "tests/engine/core/player/SoundRecording.h"
#include "tools/scripts/ScriptWriter.h"

namespace {

namespace fs = std::filesystem;
using namespace probe_game;

constexpr const char* kHeldFile = "held.txt";
constexpr std::int32_t kHeldValue = 9000000;
constexpr std::int32_t kHeldString = 9900000;
// Common events, by their index in the file.
constexpr std::int32_t kTraceEvent = 4;

class HeldStringsRunTest : public ::testing::Test {
 protected:
  fs::path root = fs::temp_directory_path() / ("held_strings_" + std::to_string(::getpid()));
  void SetUp() override { fs::create_directories(root); }
  void TearDown() override { fs::remove_all(root); }
};

std::vector<CommonEvent> HeldStringEvents() {
  const std::string held = kHeldFile;
  std::vector<EventCommand> main;
  Append(main, Line("keys: \\sysS[1]|\\sysS[2]|\\sysS[3]|\\sysS[4]|\\sysS[5]|\\sysS[6]", held));
  // The confirm key takes the sub key's C: the sub key gets confirm's Z.
  Append(main, Set(kHeldValue + 52, 146));
  Append(main, Line("swapped: \\sysS[1]|\\sysS[2]|\\sysS[3]", held));
  Append(main, Line("folders: \\sysS[73]|\\sysS[52]|\\sysS[75]|\\sysS[76]", held));
  Append(main, Line("pads: [\\sysS[70]][\\sysS[71]]", held));
  // The texts around every message; the reader (event 1) closes the message.
  Append(main, SetText(kHeldString + 26, "Hi-"));
  Append(main, SetText(kHeldString + 27, "-Bye"));
  Append(main, Line("wrap: \\sysS[26]|\\sysS[27]", held));
  Append(main, Set(2000021, 0));
  Append(main, Set(2000020, 1));
  Append(main, script::Message("abc"));
  Append(main, Set(2000020, 0));
  Append(main, SetText(kHeldString + 26, ""));
  Append(main, SetText(kHeldString + 27, ""));
  // Three choices with SE 0 for all three choice sounds; the chooser (event 2) moves down
  // once and decides.
  for (std::int32_t kind : {17, 18, 19}) Append(main, Set(kHeldValue + kind, 0));
  Append(main, Set(2000022, 1));
  Append(main, script::Choice({"North", "South", "East"}));
  const char* names[] = {"North", "South", "East"};
  for (int i = 0; i < 3; ++i) {
    Append(main, script::Case(i + 2));
    Append(main, Line(std::string("chose: ") + names[i], held, 1));
  }
  Append(main, script::BranchEnd());
  // An image picture, a string picture and a missing ID, by the query and in a message.
  Append(main, ShowPicture(10, kPictureFile, false, 200, 150));
  Append(main, ShowPicture(11, "hello pic", true, 0, 0));
  for (int k = 0; k < 3; ++k)
    Append(main, Cmd(cmd::kStringOperation, 0, {3000002 + k, 0x500, 0},
                     {"<<GET_FILENAME_FROM_PICTURE>>" + std::to_string(10 + k)}));
  Append(main, Line("names: \\s[2]|\\s[3]|\\s[4]", held));
  Append(main, Set(2000021, 0));
  Append(main, Set(2000020, 1));
  Append(main, script::Message("\\pic[10]/\\pic[11]/\\pic[12]"));
  Append(main, Set(2000020, 0));
  // An error (a value reference without its bracket), confirmed by a press made beforehand:
  // the last error's text as it stands.
  Append(main, Press(0x01));
  Append(main, SetText(3000005, "\\v[1"));
  Append(main, WriteVariable(kHeldString + 54, "error.txt"));
  // The play time over 200 frames (at most 60 a second: more than three seconds), then a
  // write of it; the measured and drawn rates.
  Append(main, Set(2000030, kHeldValue + 27));
  Append(main, Wait(200));
  Append(main, Set(2000031, kHeldValue + 27));
  Append(main, Line("time: \\v[30] \\v[31] rates: \\sys[31] \\sys[32]", held));
  Append(main, Set(kHeldValue + 27, 5000));
  Append(main, Line("time written: \\sys[27]", held));
  // Map event 1 takes over (its autorun page calls the trace event).
  Append(main, Set(2000010, 1));
  Append(main, Set(2000001, 1));

  // The reader: once a message shows, writes what string 25 holds, then presses confirm
  // every ten frames until it closes.
  std::vector<EventCommand> reader;
  Append(reader, If(kHeldValue + 12, 2, 1));
  Append(reader, If(2000021, 2, 0, 1));
  Append(reader, Line("shown: \\sysS[25]", held, 2));
  Append(reader, Set(2000021, 1, 2));
  Append(reader, EndIf(1));
  Append(reader, Press(0x01, 1));
  Append(reader, Wait(10, 1));
  Append(reader, EndIf());

  // The chooser: once the choice takes input (value 20 is its cursor), writes the choice
  // texts, moves the cursor down, and a second later decides.
  std::vector<EventCommand> chooser;
  Append(chooser, If(kHeldValue + 20, 1, 0));
  Append(chooser, Line("choices: \\sysS[40]|\\sysS[41]|\\sysS[42]|[\\sysS[43]\\sysS[44]\\sysS[45]\\sysS[46]"
                       "\\sysS[47]\\sysS[48]\\sysS[49]]",
                       held, 1));
  Append(chooser, Wait(30, 1));
  Append(chooser, Press(0x10, 1));
  Append(chooser, Wait(60, 1));
  Append(chooser, Press(0x01, 1));
  Append(chooser, Set(2000022, 0, 1));
  Append(chooser, EndIf());

  // Called by map event 1 at its line 2; the chain is read at this event's line 1.
  std::vector<EventCommand> trace = {Set(2000012, 1), WriteVariable(kHeldString + 55, "trace.txt")};

  // After map event 1: the frame-skip level 2, then the end of the game.
  std::vector<EventCommand> finish;
  Append(finish, Set(kHeldValue + 33, 2));
  Append(finish, Line("skip: \\sys[33]", held));
  Append(finish, Cmd(cmd::kEndGame));

  return {Event("main", 0x21, 2000001, 0, main),        Event("reader", 0x22, 2000020, 1, reader),
          Event("chooser", 0x22, 2000022, 1, chooser),  Event("finish", 0x21, 2000010, 2, finish),
          Event("trace", 0x20, 2000000, 0, trace)};
}

// Map event 1: an autorun page once variable 2000010 is 1 that calls the trace event at its
// line 2, and a quiet page from 2.
MapEvent TraceCaller() {
  MapEvent e = MapBuilder::MakeEvent(1, 3, 3);
  EventPage& calls = e.pages[0];
  calls.startType = 1;  // autorun
  calls.conditionFlags[0] = 0x11;
  calls.conditionVariables[0] = 2000010;
  calls.conditionValues[0] = 1;
  calls.commandList = {Set(2000011, 7), Set(2000011, 8), script::Call(500000 + kTraceEvent), Set(2000010, 2),
                       Cmd(cmd::kEmptyLine)};
  calls.commandCount = static_cast<std::int32_t>(calls.commandList.size());
  EventPage quiet = MapBuilder::MakeEvent(1, 3, 3).pages[0];
  quiet.conditionFlags[0] = 0x11;
  quiet.conditionVariables[0] = 2000010;
  quiet.conditionValues[0] = 2;
  e.pages.push_back(quiet);
  e.pageCount = 2;
  return e;
}

TEST_F(HeldStringsRunTest, TheGameReadsWhatThePlayerHoldsAndHearsItsChoices) {
  const fs::path game = root / "game";
  ASSERT_TRUE(WriteProbeGame(game, HeldStringEvents(), {TraceCaller()}));
  const fs::path wav = game / "recorded.wav";
  RunningPlayer player(ZD_PLAYER_PROGRAM, game, {"alpha", "beta"},
                       {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "ZD_HEADLESS=1", "ZD_AUDIO_SINK=null",
                        "ZD_AUDIO_WAV=" + wav.string(), "LANG=de_DE.UTF-8", "LC_ALL="});
  ASSERT_GT(player.Pid(), 0);
  // The game ends itself; a player that never gets there is ended after 90 seconds.
  EXPECT_EQ(player.Wait(90), 0) << ReadFileText(game / "player_stderr.txt");
  const std::string held = ReadFileText(game / kHeldFile);

  // Keys by the default configuration (Z, X, C and pad buttons 1 to 3, named in English on a
  // system that is not Japanese), the swap, the folders of the start, the arguments after the
  // game folder, the system's language, no pad.
  std::smatch m;
  const std::regex expected(
      "keys: Z\\|X\\|C\\|Button 1\\|Button 2\\|Button 3\r?\n"
      "swapped: C\\|X\\|Z\r?\n"
      "folders: BasicData\\|Data/\\|alpha beta\\|German\r?\n"
      "pads: \\[\\]\\[\\]\r?\n"
      "wrap: Hi-\\|-Bye\r?\n"
      "shown: Hi-abc-Bye\r?\n"
      "choices: North\\|South\\|East\\|\\[\\]\r?\n"
      "chose: South\r?\n"
      "names: Picture/probe.png\\|hello pic\\|<<NotFound>>\r?\n"
      "shown: Picture/probe.png/hello pic/<<NotFound>>\r?\n"
      "time: (-?\\d+) (-?\\d+) rates: (\\d+) (\\d+)\r?\n"
      "time written: 5000\r?\n"
      "skip: 2\r?\n");
  ASSERT_TRUE(std::regex_match(held, m, expected)) << held;
  // 200 frames of at most 60 a second: at least three whole seconds more.
  EXPECT_GE(std::stoi(m[2]) - std::stoi(m[1]), 3);
  EXPECT_LT(std::stoi(m[2]) - std::stoi(m[1]), 60);
  for (int k : {3, 4}) {
    EXPECT_GE(std::stoi(m[k]), 1) << k;
    EXPECT_LE(std::stoi(m[k]), 62) << k;
  }

  // The last error: its three texts joined by line feeds, as the error log holds them (a
  // text stream's lines, each written with CR LF: they end in CR CR LF).
  std::string log = ReadFileText(game / "Game_ErrorLog.txt");
  std::vector<std::string> logLines;
  for (std::size_t at = 0; at < log.size();) {
    const std::size_t end = log.find("\r\r\n", at);
    logLines.push_back(log.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 3;
  }
  ASSERT_GE(logLines.size(), 4u) << log;
  EXPECT_EQ(logLines[3], "--------------------");
  EXPECT_FALSE(logLines[0].empty());
  // Written in text mode: each line feed became CR LF.
  EXPECT_EQ(ReadFileText(game / "error.txt"), logLines[0] + "\r\n" + logLines[1] + "\r\n" + logLines[2]);

  // The chain from the map event (root, its call at line 2) down to the called common event
  // (at line 1, the map event's ID carried along), joined by " -> " and CR LF.
  const std::string trace = ReadFileText(game / "trace.txt");
  std::string joined;
  for (char c : trace)
    if (c != '\r') joined.push_back(c);
  EXPECT_EQ(joined, "Ev1  line2 -> \nEv1 Common" + std::to_string(kTraceEvent) + " line1") << trace;

  // The level written is the level Game.ini keeps.
  EXPECT_NE(ReadFileText(game / "Game.ini").find("FrameSkip=2"), std::string::npos);

  // The choice window's sounds: the 1 kHz effect at the cursor move and at the decision, a
  // second apart, and nowhere else. Level: the entry's volume 100 at the SE correction 100
  // is sent as 250 of 255, -0.43 dB.
  zd_sound_test::Recording r;
  ASSERT_TRUE(zd_sound_test::ReadRecording(ReadFileText(wav), r));
  const std::size_t window = static_cast<std::size_t>(r.rate) / 50;  // 20 ms
  ASSERT_GT(r.mono.size(), 10 * window);
  std::vector<std::pair<std::size_t, std::size_t>> bursts;  // first and last window of each
  double loudest = 0;
  for (std::size_t w = 0; (w + 1) * window <= r.mono.size(); ++w) {
    const double a = zd_sound_test::ToneAmplitude(r.mono, w * window, window, kEffectHz, r.rate);
    if (a < 0.05) continue;
    loudest = std::max(loudest, a);
    if (!bursts.empty() && bursts.back().second + 1 == w) bursts.back().second = w;
    else bursts.emplace_back(w, w);
  }
  ASSERT_EQ(bursts.size(), 2u);
  for (const auto& [first, last] : bursts) {
    // 150 ms of tone: 7 or 8 windows of 20 ms (the edges may fall short).
    EXPECT_GE(last - first + 1, 6u);
    EXPECT_LE(last - first + 1, 9u);
  }
  const double gapSeconds = static_cast<double>((bursts[1].first - bursts[0].first) * window) / r.rate;
  EXPECT_GE(gapSeconds, 0.8);
  const double level = kEffectAmplitude * std::pow(10.0, -43 / 2000.0);
  EXPECT_NEAR(loudest, level, 0.1 * level);
}

}  // namespace
