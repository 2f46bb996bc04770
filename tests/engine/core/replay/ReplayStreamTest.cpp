/*
 * Checks the game's random generator and the replay stream together, since a replay only holds
 * when both the inputs and the draws come back. Inputs are recorded into runs, written to a save
 * section, read into a new stream, made the live stream and stepped through frame by frame. The
 * fixture supplies the tick count and collects the reports, so seeds and messages can be compared
 * exactly. The tests share the generator, the live stream and the flags in World(), so the fixture
 * resets state around them.
 */
#include "engine/core/replay/ReplayStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/EngineServices.h"
#include "engine/core/replay/GameRandom.h"
#include "engine/data/SaveBuffer.h"
#include "tests/support/EngineStateScope.h"

namespace engine {
namespace {

class ReplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The lambda reads the member at each call, so a test can change the tick count halfway
    // through.
    SetGameRandomTickSource([this] { return ticks; });
    SetReplayReportFunction([this](const std::string& m) { reports.push_back(m); });
    World().replayPlaying = false;
    World().replayEnded = false;
  }
  void TearDown() override {
    // Both lambdas point into this fixture, so they have to be taken out before it is destroyed.
    SetGameRandomTickSource(nullptr);
    SetReplayReportFunction(nullptr);
    World().replayEnded = false;
  }

  // Made first and ended last: the game's generator is fresh on both sides of every test.
  testing::ReplayStateScope state;
  std::uint32_t ticks = 4321;
  std::vector<std::string> reports;
};

// Mode 2 sets the seed and returns it, mode 0 draws, mode 1 reads. From seed 1 the draws are 16807
// and then 16807 * 16807 = 282475249.
TEST_F(ReplayTest, GameRandomDrawsTheMinimalStandardSequence) {
  EXPECT_EQ(GameRandom(2, 1), 1u);
  EXPECT_EQ(GameRandom(0), 16807u);
  EXPECT_EQ(GameRandom(0), 282475249u);
  EXPECT_EQ(GameRandom(1), 282475249u);
  EXPECT_EQ(GameRandom(7), 282475249u);  // any other mode reads the seed
  // Draws above 2,000,000,000 are redrawn, so no draw ever exceeds it.
  for (int i = 0; i < 20000; ++i) ASSERT_LE(GameRandom(0), 2000000000u);
}

TEST_F(ReplayTest, GameRandomSeedsFromTheTickCountAtFirstUseAndForZero) {
  EXPECT_EQ(GameRandom(1), 4321u);
  ticks = 99;
  EXPECT_EQ(GameRandom(2, 0), 99u);
  // A seed that the generator maps to 0 is also replaced by the tick count.
  ticks = 5;
  // 2147483647 is the modulus of the generator. It is accepted as a seed, but the next draw would
  // be 0, so that draw gives the tick count 5 instead.
  EXPECT_EQ(GameRandom(2, 2147483647u), 2147483647u);
  EXPECT_EQ(GameRandom(0), 5u);
}

TEST_F(ReplayTest, RecordingSplitsLongRunsIntoEntriesOf240) {
  struct Case {
    int frames;
    std::vector<int> runs;  // tags after the start entry
  };
  // A run is cut at 240 frames: 500 becomes 240 + 240 + 20, while exactly 240 stays one entry with
  // no empty one after it.
  const Case cases[] = {{1, {1}}, {239, {239}}, {240, {240}}, {241, {240, 1}}, {500, {240, 240, 20}}};
  for (const Case& c : cases) {
    ReplayStream stream;
    for (int i = 0; i < c.frames; ++i) RecordReplayInput(stream, 0x11);
    // A run stays in runValue and runLength until a different input arrives, so this extra frame
    // becomes the new open run of length 1.
    RecordReplayInput(stream, 0x02);  // closes the run
    ASSERT_EQ(stream.tags.size(), c.runs.size() + 1) << c.frames;
    EXPECT_EQ(stream.tags[0], kReplayStartTag);
    for (std::size_t i = 0; i < c.runs.size(); ++i) {
      EXPECT_EQ(stream.tags[i + 1], c.runs[i]) << c.frames;
      EXPECT_EQ(stream.values[i + 1], 0x11) << c.frames;
    }
    EXPECT_EQ(stream.runValue, 0x02);
    EXPECT_EQ(stream.runLength, 1);
  }
}

TEST_F(ReplayTest, ARecordedRunPlaysBackWithTheSameInputAndRandomNumbers) {
  GameRandom(2, 12345);
  RenewReplayStream();
  std::vector<std::uint8_t> inputs;
  std::vector<std::uint32_t> draws;
  for (int frame = 0; frame < 900; ++frame) {
    // Mixes long stretches of 0 with inputs that change every 11 frames. The cast wraps: frame 222
    // gives 20 * 13 = 260, stored as 4.
    const std::uint8_t input = static_cast<std::uint8_t>((frame / 37) % 5 == 0 ? 0 : (frame / 11) * 13);
    inputs.push_back(input);
    RecordReplayInput(input);
    draws.push_back(GameRandom(0));
  }
  // The last input, 29 for frames 891 to 899, would otherwise still be an open run and be absent
  // from the vectors.
  RecordReplayInput(0xFF);  // the open run enters the vectors

  SaveBuffer out;
  out.BeginWriting();
  WriteReplayStream(out, &LiveReplayStream());
  SaveBuffer in;
  // Only the first position bytes were written, so the copy stops there and the reader sees
  // exactly the section.
  in.BeginReading(std::vector<std::uint8_t>(out.buffer.begin(), out.buffer.begin() + out.position));
  ReplayStream loaded;
  ASSERT_TRUE(ReadReplayStream(loaded, in));
  EXPECT_EQ(in.overflow, 0);

  GameRandom(2, 999);  // the game went on meanwhile
  // ReseedFromReplay and PlayReplayStep without an argument work on the live stream, so the loaded
  // one has to be in place first.
  LiveReplayStream() = loaded;
  ReseedFromReplay();
  for (int frame = 0; frame < 900; ++frame) {
    ASSERT_EQ(PlayReplayStep(), inputs[frame]) << frame;
    ASSERT_EQ(GameRandom(0), draws[frame]) << frame;
  }
  EXPECT_EQ(LiveReplayStream().framesPlayed, 900);
  EXPECT_TRUE(reports.empty());
  EXPECT_FALSE(World().replayEnded);
}

TEST_F(ReplayTest, PlaybackCountsZeroRunsSkipsEarlyCheckpointsAndReportsTheEnd) {
  ReplayStream s;
  // Tag 250 and tag 252 give no frames, and the run of length 0 is passed over. What plays is two
  // frames of 0 and three of 0x30, five in all.
  s.tags = {250, 0, 252, 2, 3, 251};
  s.values = {7, 9, 1234, 0, 0x30, 555};  // the checkpoint at index 5 is never tested
  EXPECT_EQ(PlayReplayStep(s), 0);
  EXPECT_EQ(PlayReplayStep(s), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(PlayReplayStep(s), 0x30);
  EXPECT_EQ(s.framesPlayed, 5);
  EXPECT_TRUE(reports.empty());
  EXPECT_FALSE(World().replayEnded);

  // The step past the last entry returns 0 and still counts as a frame, and it is the one that
  // sends the report and sets replayEnded.
  EXPECT_EQ(PlayReplayStep(s), 0);
  EXPECT_EQ(s.framesPlayed, 6);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "リプレイデータが終了しました");
  EXPECT_TRUE(World().replayEnded);
}

TEST_F(ReplayTest, ALateCheckpointReportsASeedMismatchAndPlaysOn) {
  GameRandom(2, 42);
  ReplayStream s;
  // Ten empty runs move the checkpoint to index 10, where it is tested, unlike the one at index 5
  // in the test before.
  s.tags.assign(10, 0);
  s.values.assign(10, 0);
  s.tags.push_back(kReplaySeedCheckTag);
  s.values.push_back(41);
  s.tags.push_back(1);
  s.values.push_back(0x01);
  // One step passes the empty runs, reports the mismatch and still returns the input of the run
  // behind the checkpoint.
  EXPECT_EQ(PlayReplayStep(s), 0x01);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "乱数シードが違います 保存=41 現在=42");
}

SaveBuffer Bytes(std::vector<std::uint8_t> bytes) {
  SaveBuffer b;
  b.BeginReading(std::move(bytes));
  return b;
}

TEST_F(ReplayTest, ReadingTheSaveSection) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool ok;
    std::vector<std::uint8_t> tags;  // expected afterwards (the old stream when refused)
    std::vector<std::int32_t> values;
  };
  const std::vector<std::uint8_t> oldTags = {250, 5};
  const std::vector<std::int32_t> oldValues = {1, 2};
  // The section is a presence byte, a little-endian four-byte count, then a tag and value for each
  // entry. Tags 250 and 251 carry four-byte values, run lengths such as 9 a single byte. A
  // presence byte other than 1 leaves the stream as it was and counts as success.
  const Case cases[] = {
      {"absent", {0}, true, oldTags, oldValues},
      {"other presence", {7, 1, 0, 0, 0}, true, oldTags, oldValues},
      {"empty", {1, 0, 0, 0, 0}, true, {}, {}},
      {"two entries", {1, 2, 0, 0, 0, 250, 0x78, 0x56, 0x34, 0x12, 9, 0xFE}, true, {250, 9},
       {0x12345678, 0xFE}},
      {"no presence byte", {}, false, oldTags, oldValues},
      {"short count", {1, 2, 0}, false, oldTags, oldValues},
      {"count beyond the bytes", {1, 0xFF, 0xFF, 0xFF, 0x7F, 3, 1}, false, oldTags, oldValues},
      {"negative count", {1, 0xFF, 0xFF, 0xFF, 0xFF, 3, 1}, false, oldTags, oldValues},
      {"short four-byte value", {1, 1, 0, 0, 0, 251, 1, 2}, false, oldTags, oldValues},
      {"short one-byte value", {1, 2, 0, 0, 0, 3, 1, 4}, false, oldTags, oldValues},
  };
  for (const Case& c : cases) {
    ReplayStream s;
    // The stream starts filled, which shows that a refused section changes neither vector, even
    // when some entries could be read.
    s.tags = oldTags;
    s.values = oldValues;
    SaveBuffer b = Bytes(c.bytes);
    EXPECT_EQ(ReadReplayStream(s, b), c.ok) << c.name;
    EXPECT_EQ(b.overflow != 0, !c.ok) << c.name;
    EXPECT_EQ(s.tags, c.tags) << c.name;
    EXPECT_EQ(s.values, c.values) << c.name;
  }
}

TEST_F(ReplayTest, TheSaveWriterFormIsTheSingleAbsentByte) {
  SaveBuffer out;
  out.BeginWriting();
  // A null stream writes the same single 0 that the reader above accepts as absent.
  WriteReplayStream(out, nullptr);
  ASSERT_EQ(out.position, 1);
  EXPECT_EQ(out.buffer[0], 0);
}

}  // namespace
}  // namespace engine
