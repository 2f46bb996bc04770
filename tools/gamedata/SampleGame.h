// The bundled sample game: a minimal valid game's basic data and three databases.
#pragma once

#include <string>

namespace gamedata {

// Writes GAMEFOLDER/Data/BasicData/ with Game.dat and the three databases; false on failure.
bool WriteSampleGame(const std::string& gameFolder);

}  // namespace gamedata
