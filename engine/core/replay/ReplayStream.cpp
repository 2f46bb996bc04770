/*
 * Packs the input byte of each frame into runs while a game is recorded, and hands the bytes back
 * one per poll during playback. Both sides work on parallel tag and value vectors whose first
 * entry holds the generator's seed. Reseeding from that entry before playback lets the random
 * draws repeat, and seed checkpoints report where they no longer agree. The same entries are
 * written to and read from the save buffer.
 */
#include "engine/core/replay/ReplayStream.h"

#include <algorithm>
#include <cstdio>

#include "engine/core/EngineServices.h"
#include "engine/core/ErrorReporter.h"
#include "engine/core/replay/GameRandom.h"
#include "engine/data/SaveBuffer.h"

namespace engine {
namespace {

std::function<void(const std::string&)>& ReportFunction() {
  static std::function<void(const std::string&)> report;
  return report;
}

void Report(const std::string& message) {
  if (ReportFunction()) {
    ReportFunction()(message);
    return;
  }
  ReportError(true, message, std::string(), ProcessingPointText());
}

// Reader and writer both take the value's width from here and must agree: tag 240 takes two bytes
// with its value, tag 250 takes five.
bool HasFourByteValue(std::uint8_t tag) { return tag >= kReplayStartTag; }

void Append(ReplayStream& stream, std::uint8_t tag, std::int32_t value) {
  stream.tags.push_back(tag);
  stream.values.push_back(value);
}

}  // namespace

ReplayStream::ReplayStream() {
  // Mode 1 draws nothing, so the entry holds the seed the next draw starts from.
  Append(*this, kReplayStartTag, static_cast<std::int32_t>(GameRandom(1)));
}

ReplayStream& LiveReplayStream() {
  static ReplayStream stream;
  return stream;
}

// The open run stays in runValue and runLength until it is full or the input changes. 500 frames
// of input 1 append (240, 1) twice and leave 20 open; a following 0 appends (20, 1).
void RecordReplayInput(ReplayStream& s, std::uint8_t input) {
  if (input == s.runValue) {
    if (++s.runLength >= kReplayLongestRun) {
      Append(s, static_cast<std::uint8_t>(kReplayLongestRun), s.runValue);
      // runValue is kept, so the same input counts on from 1, while a different one finds length 0
      // and appends no empty run.
      s.runLength = 0;
    }
    return;
  }
  if (s.runLength != 0) Append(s, static_cast<std::uint8_t>(s.runLength), s.runValue);
  s.runValue = input;
  s.runLength = 1;
}

void RecordReplayInput(std::uint8_t input) { RecordReplayInput(LiveReplayStream(), input); }

std::uint8_t PlayReplayStep(ReplayStream& s) {
  const std::int32_t count = static_cast<std::int32_t>(std::min(s.tags.size(), s.values.size()));
  while (s.cursor >= 0 && s.cursor < count) {
    std::uint8_t& tag = s.tags[s.cursor];
    const std::int32_t value = s.values[s.cursor];
    // The tag itself is the countdown: a tag of 3 answers its value on three calls, and the fourth
    // finds 0 and moves on. Playing therefore uses up the stream.
    if (tag >= 1 && tag <= 249) {
      --tag;
      ++s.framesPlayed;
      return static_cast<std::uint8_t>(value);
    }
    // Checkpoints among the first ten entries are passed over. A mismatch is only reported;
    // playback goes on with the recorded input.
    if (tag == kReplaySeedCheckTag && s.cursor >= 10) {
      const std::uint32_t current = GameRandom(1);
      if (static_cast<std::uint32_t>(value) != current) {
        const std::string format = Services().Window().LookupUiText("乱数シードが違います 保存=%d 現在=%d");
        char message[512];
        // The format comes from the engine's own text table and takes two numbers.
        std::snprintf(message, sizeof message, format.c_str(), value, static_cast<std::int32_t>(current));
        Report(message);
      }
    }
    ++s.cursor;
  }
  Report(Services().Window().LookupUiText("リプレイデータが終了しました"));
  World().replayEnded = true;
  ++s.framesPlayed;
  return 0;
}

std::uint8_t PlayReplayStep() { return PlayReplayStep(LiveReplayStream()); }

bool ReadReplayStream(ReplayStream& stream, SaveBuffer& buffer) {
  std::uint8_t presence = 0;
  if (!buffer.ReadByte(presence)) return false;
  if (presence != 1) return true;
  std::int32_t count = 0;
  if (!buffer.ReadInt32(count)) return false;
  // Every entry takes at least two bytes: a count the section cannot hold is refused before
  // anything is allocated for it.
  const std::int64_t left = buffer.BytesLeft();
  // Doubled in 64 bits, since a count of 2,000,000,000 would overflow 32.
  if (count < 0 || static_cast<std::int64_t>(count) * 2 > left) {
    buffer.overflow = 1;
    return false;
  }
  std::vector<std::uint8_t> tags(static_cast<std::size_t>(count));
  std::vector<std::int32_t> values(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) {
    if (!buffer.ReadByte(tags[i])) return false;
    if (HasFourByteValue(tags[i])) {
      if (!buffer.ReadInt32(values[i])) return false;
    } else {
      std::uint8_t small = 0;
      if (!buffer.ReadByte(small)) return false;
      values[i] = small;
    }
  }
  // Replaced only after the last entry was read, so a short section changes nothing. The cursor,
  // the frame count and the open run are not reset here.
  stream.tags = std::move(tags);
  stream.values = std::move(values);
  return true;
}

void WriteReplayStream(SaveBuffer& buffer, const ReplayStream* stream) {
  if (stream == nullptr) {
    buffer.WriteByte(0);
    return;
  }
  buffer.WriteByte(1);
  const std::size_t count = std::min(stream->tags.size(), stream->values.size());
  buffer.WriteInt32(static_cast<std::int32_t>(count));
  for (std::size_t i = 0; i < count; ++i) {
    buffer.WriteByte(stream->tags[i]);
    if (HasFourByteValue(stream->tags[i])) {
      buffer.WriteInt32(stream->values[i]);
    } else {
      buffer.WriteByte(static_cast<std::uint8_t>(stream->values[i]));
    }
  }
}

void RenewReplayStream() { LiveReplayStream() = ReplayStream(); }

void ReseedFromReplay() {
  const ReplayStream& s = LiveReplayStream();
  // The front value is the start entry's seed. Seeds above 2^31 - 1 are stored as negative numbers
  // and come back unchanged through the cast.
  if (!s.values.empty()) GameRandom(2, static_cast<std::uint32_t>(s.values.front()));
}

void SetReplayReportFunction(std::function<void(const std::string&)> report) {
  ReportFunction() = std::move(report);
}

}  // namespace engine
