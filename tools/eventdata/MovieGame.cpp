/*
 * Builds the folder of a small playable game around one media file. The inputs are read into
 * memory, a complete sample game is written, and the system database, common events, tileset and
 * map are then written over it with versions made here. The movie and music names are worked out
 * once and used twice, in the game data and as the path of the copied file, so the two agree. The
 * single common event is a straight list of commands, and its order is the game's timeline.
 */
#include "tools/eventdata/MovieGame.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "engine/event/EventCommandCodes.h"
#include "tools/eventdata/EventDataWriter.h"
#include "tools/eventdata/SampleEventData.h"
#include "tools/gamedata/GameDataWriter.h"
#include "tools/gamedata/SampleGame.h"

namespace {

// A file that cannot be opened gives an empty vector, just like a file with no bytes.
std::vector<std::uint8_t> ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

bool WriteMovieGame(const std::string& gameFolder, const std::string& moviePath, const std::string& musicPath,
                    std::int32_t seconds, std::int32_t tailSeconds) {
  namespace fs = std::filesystem;
  const std::vector<std::uint8_t> movie = moviePath.empty() ? std::vector<std::uint8_t>{} : ReadWhole(moviePath);
  const std::vector<std::uint8_t> music = musicPath.empty() ? std::vector<std::uint8_t>{} : ReadWhole(musicPath);
  // An empty path means "none", so only a path that was given and yielded no bytes fails. This
  // comes before the first write, so a bad input leaves the folder untouched.
  if ((!moviePath.empty() && movie.empty()) || (!musicPath.empty() && music.empty())) return false;
  if (!gamedata::WriteSampleGame(gameFolder)) return false;
  const std::string data = gameFolder + "/Data/";
  std::error_code error;
  for (const char* sub : {"MapData", "Picture", "BGM"}) fs::create_directories(fs::path(data) / sub, error);
  // The map plays the music given by file name (-3), else none: only the movie sounds.
  gamedata::DatabaseContents system = gamedata::SampleSystemDatabase();
  // Only the file name is kept: "in/theme.ogg" becomes "BGM/theme.ogg", relative to Data/.
  const std::string musicName = musicPath.empty() ? "" : "BGM/" + fs::path(musicPath).filename().string();
  system.types[0].records[0].numbers[0] = musicPath.empty() ? -1 : -3;
  system.types[0].records[0].strings[1] = musicName;
  // No music list either (the sample's names a MIDI file this game does not have).
  for (auto& record : system.types[1].records) record.strings.assign(record.strings.size(), "");
  MapData map = SampleMap();
  // The header still counts the sample's three events, but the map writer stores the number of
  // events in the vector.
  map.events.clear();
  const std::string name = moviePath.empty() ? "" : "Picture/" + fs::path(moviePath).filename().string();
  CommonEvent opening;
  opening.name = "ムービー";
  opening.startByte = 0x21;  // auto start while variable 2000001 = 0
  opening.conditionVariable = 2000001;
  // Show (operation 0) the movie: one cell, opaque, top-left anchor at (0, 0), zoom 100.
  opening.commands.clear();
  if (!name.empty()) {
    opening.commands.push_back(
        MakeCommand(cmd::kPicture, 0, {0, kMovieGamePictureId, 0, 1, 1, 1, 255, 0, 0, 100, 0, 0, 0x646464, 0}, {name}));
  }
  // The string is set first, then written to the file. Waits are in frames, 60 to a second: 8
  // seconds give 480.
  opening.commands.insert(opening.commands.end(), {
      MakeCommand(cmd::kStringOperation, 0, {3000000, 0x000, 0}, {"shown"}),
      MakeCommand(cmd::kStringOperation, 0, {3000000, 0x600, 0}, {kMovieGameShownFile}),
      MakeCommand(cmd::kWait, 0, {seconds * 60})});
  if (tailSeconds > 0) {
    opening.commands.insert(opening.commands.end(), {
        MakeCommand(cmd::kStringOperation, 0, {3000000, 0x000, 0}, {"waited"}),
        MakeCommand(cmd::kStringOperation, 0, {3000000, 0x600, 0}, {kMovieGameWaitedFile}),
        MakeCommand(cmd::kWait, 0, {tailSeconds * 60})});
  }
  // Setting the variable to 1 ends the event's own start condition before the game ends.
  opening.commands.insert(opening.commands.end(), {
      MakeCommand(cmd::kVariableOperation, 0, {2000001, 1, 0, 0}),
      MakeCommand(cmd::kEndGame, 0),
      MakeCommand(cmd::kEmptyLine)});
  // The chain stops at the first failed write, leaving the earlier files in place.
  return gamedata::WriteFileBytes(data + "BasicData/SysDataBase.dat", gamedata::WriteDatabaseDat(system)) &&
         gamedata::WriteFileBytes(data + "BasicData/SysDataBase.project", gamedata::WriteDatabaseProject(system)) &&
         WriteBytesToFile(data + "BasicData/CommonEvent.dat", WriteCommonEventFileImage({opening})) &&
         WriteBytesToFile(data + "BasicData/TileSetData.dat", WriteTilesetFileImage(SampleTilesets())) &&
         WriteBytesToFile(data + "MapData/Map000.mps", WriteMapFileImage(map)) && WriteSampleImages(data) &&
         (name.empty() || WriteBytesToFile(data + name, movie)) &&
         (musicName.empty() || WriteBytesToFile(data + musicName, music));
}
