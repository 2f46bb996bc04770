// The replay stream: in normal play every input poll appends the frame's directions and
// buttons to a run-length stream that starts with the game generator's seed; a save loaded as
// a replay plays the stream back frame by frame instead of the devices.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct SaveBuffer;

namespace engine {

// Entry tags: 1..249 a run (frames still to play, value = the input byte), 0 a run played out,
// 250 the start entry (value = seed), 251 a seed checkpoint, 252..255 further 4-byte entries.
inline constexpr std::uint8_t kReplayStartTag = 250;
inline constexpr std::uint8_t kReplaySeedCheckTag = 251;
inline constexpr std::int32_t kReplayLongestRun = 240;

// Input byte of a frame: bit 0 up, 1 down, 2 left, 3 right, 4 confirm, 5 cancel, 6 sub,
// 7 fourth button.
struct ReplayStream {
  std::uint8_t runValue = 0;
  std::int32_t runLength = 0;  // 0: no open run
  std::vector<std::uint8_t> tags;
  std::vector<std::int32_t> values;
  std::int32_t cursor = 0;
  std::int32_t framesPlayed = 0;

  // An empty stream with its start entry: the current seed of the game generator.
  ReplayStream();
};

// The live stream of the running game.
ReplayStream& LiveReplayStream();

// The recording step of one normal poll.
void RecordReplayInput(ReplayStream& stream, std::uint8_t input);
void RecordReplayInput(std::uint8_t input);

// The playback step of one poll: the frame's input byte from the stream (0 once it has run
// out, after the end message and setting the ended flag of the engine).
std::uint8_t PlayReplayStep(ReplayStream& stream);
std::uint8_t PlayReplayStep();

// Reads the replay section at the save buffer's read position into the stream. A section
// without a stream leaves the stream as it is. False on a short or inconsistent section,
// after setting the buffer's read-error flag; the stream is then left as it was.
bool ReadReplayStream(ReplayStream& stream, SaveBuffer& buffer);
// Writes the replay section: the one-byte absent form for null, else the whole stream.
void WriteReplayStream(SaveBuffer& buffer, const ReplayStream* stream);

// At every new game: a new live stream for recording, or (while a replay plays back) the game
// generator reseeded with the recorded seed.
void RenewReplayStream();
void ReseedFromReplay();

// Where the replay's messages go (the engine's error reporter unless replaced; null restores).
void SetReplayReportFunction(std::function<void(const std::string& message)> report);

}  // namespace engine
