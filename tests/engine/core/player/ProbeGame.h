#pragma once
// Small games that run in the real player and write what they read: the basic data and
// databases of the sample game's writer, one map of the map builder with the test's events,
// the test's common events (command 122 writes the lines into files of the game folder), a
// silent map music, a 1 kHz sound effect as SE 0 and one 64 x 32 picture image. Helpers to
// run the built player on such a folder in the background and to wait for its files.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "engine/data/events/CommonEvent.h"
#include "engine/event/EventCommandCodes.h"
#include "tools/eventdata/EventDataWriter.h"
#include "tools/gamedata/GameDataWriter.h"
#include "tools/gamedata/PngWriter.h"
#include "tools/gamedata/SampleGame.h"
#include "tools/mapbuilder/MapBuilder.h"
#include "tools/midi/SmfWriter.h"
#include "tools/sound/OggWriter.h"
#include "tools/sound/WaveWriter.h"
#include "tests/support/PollUntil.h"

extern char** environ;

namespace probe_game {

namespace fs = std::filesystem;

// The picture image: 64 x 32, opaque.
inline constexpr int kPictureWidth = 64, kPictureHeight = 32;
inline constexpr const char* kPictureFile = "Picture/probe.png";
// SE 0 of the sample's System DB: a 1 kHz tone.
inline constexpr double kEffectHz = 1000.0;
inline constexpr int kEffectMs = 150;
inline constexpr double kEffectAmplitude = 0.5;
inline constexpr int kEffectRate = 44100;

// The environments of a player run without a window (SDL's dummy video: the signals reach it)
// and with one on the test's display (the window's close needs one); both headless, with the
// null sound output (its mixer runs, so sounds are read, and plays into nothing).
inline const std::vector<std::string> kRunWithoutWindow = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy",
                                                           "ZD_HEADLESS=1",         "ZD_AUDIO_SINK=null",
                                                           "LANG=C.UTF-8",          "LC_ALL=C.UTF-8"};
inline const std::vector<std::string> kRunInWindow = {"SDL_AUDIODRIVER=dummy", "ZD_HEADLESS=1", "ZD_AUDIO_SINK=null",
                                                      "LANG=C.UTF-8", "LC_ALL=C.UTF-8"};

// The string variable the probes gather their lines in and the integer scratch variables.
inline constexpr std::int32_t kLines = 3000000;
inline constexpr std::int32_t kScratchText = 3000001;

inline EventCommand Cmd(std::int32_t code, std::int8_t indent = 0, std::vector<std::int32_t> args = {},
                        std::vector<std::string> texts = {}) {
  return MakeCommand(code, indent, std::move(args), std::move(texts));
}
// variable := value (a literal below 1000000, else the variable of that ID).
inline EventCommand Set(std::int32_t variable, std::int32_t value, std::int8_t indent = 0) {
  return Cmd(cmd::kVariableOperation, indent, {variable, value, 0, 0});
}
// variable += literal.
inline EventCommand Add(std::int32_t variable, std::int32_t value, std::int8_t indent = 0) {
  return Cmd(cmd::kVariableOperation, indent, {variable, value, 0, 0x100});
}
// The string variable := the expanded text.
inline EventCommand SetText(std::int32_t variable, const std::string& text, std::int8_t indent = 0) {
  return Cmd(cmd::kStringOperation, indent, {variable, 0x000, 0}, {text});
}
// The expanded text appended to the lines, and the lines written to the file.
inline std::vector<EventCommand> Line(const std::string& text, const std::string& file, std::int8_t indent = 0) {
  return {Cmd(cmd::kStringOperation, indent, {kLines, 0x100, 0}, {text + "\n"}),
          Cmd(cmd::kStringOperation, indent, {kLines, 0x600, 0}, {file})};
}
// The text of a string variable (a system string too) written into a file as it is.
inline EventCommand WriteVariable(std::int32_t variable, const std::string& file, std::int8_t indent = 0) {
  return Cmd(cmd::kStringOperation, indent, {variable, 0x600, 0}, {file});
}
// if (variable op value) with a literal value: 0 >, 1 >=, 2 =, 3 <=, 4 <, 5 !=.
inline std::vector<EventCommand> If(std::int32_t variable, std::int32_t op, std::int32_t value,
                                    std::int8_t indent = 0) {
  return {Cmd(cmd::kNumberBranch, indent, {1, variable, value, op | 0x10}), Cmd(cmd::kCase, indent, {1})};
}
inline EventCommand EndIf(std::int8_t indent = 0) { return Cmd(cmd::kBranchEnd, indent); }
inline EventCommand Wait(std::int32_t frames, std::int8_t indent = 0) { return Cmd(cmd::kWait, indent, {frames}); }
// The command at another indent.
inline EventCommand At(EventCommand command, std::int8_t indent) {
  command.indent = indent;
  return command;
}
// The body repeated for ever.
inline std::vector<EventCommand> Forever(const std::vector<EventCommand>& body) {
  std::vector<EventCommand> c = {Cmd(cmd::kLoop, 0)};
  for (const EventCommand& command : body) c.push_back(At(command, 1));
  c.push_back(Cmd(cmd::kLoopEnd, 0));
  return c;
}
// Presses for one poll: 0x01 confirm, 0x02 cancel, 0x10 down.
inline EventCommand Press(std::int32_t buttons, std::int8_t indent = 0) {
  return Cmd(cmd::kInputSimulation, indent, {buttons});
}
// Shows the image file (or, with text, a string picture) at (x, y), top-left anchor.
inline EventCommand ShowPicture(std::int32_t id, const std::string& source, bool text, std::int32_t x, std::int32_t y) {
  return Cmd(cmd::kPicture, 0, {text ? 0x20 : 0, id, 0, 1, 1, 1, 255, x, y, 100, 0, 0, 0x646464, 0}, {source});
}
inline void Append(std::vector<EventCommand>& to, const std::vector<EventCommand>& more) {
  to.insert(to.end(), more.begin(), more.end());
}
inline void Append(std::vector<EventCommand>& to, const EventCommand& more) { to.push_back(more); }

inline CommonEvent Event(const std::string& name, std::uint8_t startByte, std::int32_t conditionVariable,
                         std::int32_t conditionValue, std::vector<EventCommand> commands) {
  CommonEvent e;
  e.name = name;
  e.startByte = startByte;
  e.conditionVariable = conditionVariable;
  e.conditionValue = conditionValue;
  e.commands = std::move(commands);
  e.commands.push_back(Cmd(cmd::kEmptyLine));
  return e;
}

// Writes the game: the sample's basic data, a 20 x 15 map with the events, the common events.
inline bool WriteProbeGame(const fs::path& folder, const std::vector<CommonEvent>& events,
                           const std::vector<MapEvent>& mapEvents = {}) {
  const std::string game = folder.string();
  if (!gamedata::WriteSampleGame(game)) return false;
  MapBuilder builder(20, 15);
  for (const MapEvent& e : mapEvents) builder.Event(e);
  const std::string data = game + "/Data/";
  std::error_code error;
  for (const char* sub : {"BGM", "SE", "Picture", "MapData"}) fs::create_directories(fs::path(data) / sub, error);
  // The map's music, played by file name: silence, so that only the effects sound.
  zdtools::OggVorbisSpec silence;
  const std::vector<std::uint8_t> music =
      zdtools::MakeOggVorbis(silence, std::vector<std::int16_t>(static_cast<std::size_t>(2 * 44100), 0));
  std::vector<std::uint8_t> pixels;
  for (int i = 0; i < kPictureWidth * kPictureHeight; ++i) pixels.insert(pixels.end(), {40, 200, 90, 255});
  // The System DB's MIDI entry, which the first music start looks for.
  return !music.empty() && WriteBytesToFile(data + "BGM/Theme.ogg", music) &&
         WriteBytesToFile(data + "BGM/Sample.mid", zdtools::MakeSingleNoteSmf(60, 500)) &&
         WriteBytesToFile(data + "SE/beep.wav",
                          zdtools::MakeToneWave(kEffectRate, kEffectHz, kEffectMs, kEffectAmplitude)) &&
         gamedata::WriteFileBytes(data + kPictureFile, gamedata::EncodePngRgba(kPictureWidth, kPictureHeight, pixels)) &&
         WriteBytesToFile(data + "BasicData/CommonEvent.dat", WriteCommonEventFileImage(events)) &&
         WriteBytesToFile(data + "BasicData/TileSetData.dat", WriteTilesetFileImage(builder.tilesets)) &&
         WriteBytesToFile(data + "MapData/Map000.mps", WriteMapFileImage(builder.map));
}

inline std::string ReadFileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The built player running on a folder in the background.
class RunningPlayer {
 public:
  // env: extra "NAME=value" entries on top of this process's environment (later ones win).
  RunningPlayer(const std::string& program, const fs::path& folder, const std::vector<std::string>& arguments,
                const std::vector<std::string>& env) {
    std::vector<std::string> args = {program, folder.string()};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      bool replaced = false;
      for (const std::string& mine : env)
        replaced = replaced || entry.compare(0, entry.find('=') + 1, mine, 0, mine.find('=') + 1) == 0;
      if (!replaced) environment.push_back(entry);
    }
    environment.insert(environment.end(), env.begin(), env.end());
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    for (std::string& e : environment) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, (folder / "player_stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~RunningPlayer() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGTERM);
      Wait(10);
      if (!ended_) kill(pid_, SIGKILL), waitpid(pid_, nullptr, 0);
    }
  }
  pid_t Pid() const { return pid_; }
  bool Ended() {
    if (pid_ <= 0 || ended_) return true;
    // The player's own high-water mark while it runs (the rusage of a spawned child also counts
    // the test program's size at the spawn).
    std::ifstream status_file("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status_file, line);) {
      if (line.rfind("VmHWM:", 0) == 0) peak_ = std::max(peak_, std::int64_t{std::atoll(line.c_str() + 6)} * 1024);
    }
    int status = 0;
    struct rusage usage {};
    if (wait4(pid_, &status, WNOHANG, &usage) == pid_) {
      maxRss_ = std::int64_t{usage.ru_maxrss} * 1024;
      Finish(status);
    }
    return ended_;
  }
  // The ended run's largest resident size as the kernel kept it (ru_maxrss of wait4); it is at
  // least the test program's size when it spawned the player.
  std::int64_t MaxResidentBytes() const { return maxRss_; }
  // The largest resident size this run was seen at while it ran (its VmHWM, polled).
  std::int64_t PeakResidentBytes() const { return peak_; }
  // Waits up to `seconds` for the end; the exit code, or -1 while it still runs.
  int Wait(int seconds) {
    zd_test::PollUntil([this] { return Ended(); }, std::chrono::seconds(seconds), std::chrono::milliseconds(20));
    return ended_ ? exitCode_ : -1;
  }
  // Waits up to `seconds` until `done` holds (false when the player ended or time ran out first).
  bool WaitFor(const std::function<bool()>& done, int seconds) {
    return zd_test::PollUntil([&] { return done() || Ended(); }, std::chrono::seconds(seconds),
                              std::chrono::milliseconds(10)) &&
           done();
  }

 private:
  void Finish(int status) {
    ended_ = true;
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  pid_t pid_ = -1;
  bool ended_ = false;
  int exitCode_ = -1;
  std::int64_t peak_ = 0;
  std::int64_t maxRss_ = 0;
};

// True once the file holds the text.
inline std::function<bool()> FileHolds(const fs::path& file, const std::string& text) {
  return [file, text] { return ReadFileText(file).find(text) != std::string::npos; };
}

}  // namespace probe_game
