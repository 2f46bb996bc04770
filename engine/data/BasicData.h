// Game.dat: the basic settings of a game and the versions that select version-dependent
// behaviour across the engine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The game's language row and the UI language live with the language table.
#include "engine/text/Language.h"

class BasicData {
 public:
  std::int32_t status = -1;
  std::vector<std::int8_t> byteSettings;
  std::vector<std::int16_t> shortSettings;
  std::int32_t textIsUtf8 = -1;
  std::vector<std::string> stringSettings;

  // The defaults every program start applies before anything reads the record.
  void ApplyDefaults();

  // Named views of the settings lists (indices fixed by the file).
  std::int32_t TileSize() const { return byteSettings[0]; }
  std::int32_t LanguageByte() const { return byteSettings[17]; }
  std::int32_t ScreenSizeSwitch() const { return byteSettings[21]; }
  std::int32_t EditVersion() const { return shortSettings[15]; }
  std::int32_t ScreenWidth() const { return shortSettings[16]; }
  std::int32_t ScreenHeight() const { return shortSettings[17]; }
  std::int32_t DataVersion() const { return shortSettings[18]; }
  const std::string& Title() const { return stringSettings[0]; }
};

// The one record of the running program.
BasicData& GetBasicData();

// The program's version (major x 100 + minor / 10); set by the start-up before Game.dat.
extern std::int32_t ProgramVersion;

// The locale name of a LanguageTable row ("jpn_jpn.932" ...).
const std::string& LanguageLocaleName(std::int32_t row);

// Reads Game.dat into the global record: 1 when read, 0 when it cannot be opened or is not a
// valid Game.dat (also when it is damaged: counts or offsets beyond the file).
std::int32_t ReadGameDatFile(const std::string& path, bool showMessages);
// The same over the bytes of a file already in memory.
std::int32_t ReadGameDatBytes(std::vector<std::uint8_t> bytes, const std::string& path,
                              bool showMessages);
