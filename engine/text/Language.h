// The languages a game can be made in, the game's language row and the UI language.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

struct LanguageRow {
  const char* localeName;        // "jpn_jpn.932": the code page is the number after the dot
  const char16_t* japaneseName;
  const char16_t* englishName;
  const char16_t* charsetName;
};

inline constexpr int LanguageTableRows = 10;
extern const LanguageRow LanguageTable[LanguageTableRows];

// Row of the game's language: 1 until Game.dat is read.
extern std::int32_t GameLanguageRow;
// 0 Japanese, 1 English. Only the main thread writes it; the UI text lookups read it from any
// thread (the download worker looks texts up too).
extern std::atomic<std::int32_t> UiLanguage;

// Start-up: English unless the system locale's English language name is "Japanese".
// Returns that language name (LOCALE_SENGLANGUAGE of the system default locale).
std::string ChooseUiLanguageFromSystem();
// Game.dat's game-language byte (signed) and UI-language byte. A row outside the table
// falls back to row 1; a UI-language byte other than 0 or 1 is clamped to them (any other
// value would leave every UI text missing, and the settings file would be written from that).
void ApplyGameDataLanguage(int gameLanguageByte, int uiLanguageByte);
// Every new-game pass: a non-empty system language other than "Japanese" forces English.
void ApplyNewGameUiLanguage(const std::string& systemLanguageName);
// Locale name of the game's language row (the empty name selects the ANSI code page).
const char* GameLanguageLocaleName();
