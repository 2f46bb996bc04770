// The language table, the game's language row and the UI language.
#include "engine/text/Language.h"

#include <algorithm>

#include "platform/nls/Nls.h"

// The game-language byte is the row index, so the order must stay: byte 3 selects traditional
// Chinese.
const LanguageRow LanguageTable[LanguageTableRows] = {
    {"jpn_jpn.932", u"日本語", u"Japanese", u"SJIS"},
    {"jpn_jpn.932", u"日本語", u"Japanese", u"SJIS"},
    {"KOR_KOR.949", u"韓国語/ハングル文字", u"Korean (Hangul)", u"UHC"},
    {"cht_hkg.950", u"中国語/繁体字", u"Chinese (Traditional)", u"BIG5"},
    {"chs_chn.936", u"中国語/簡体字", u"Chinese (Simplified)", u"GB2312"},
    {"ENU_USA.1252", u"英語", u"English", u"CP1252"},
    {"DEU_DEU.1252", u"西欧文字", u"European", u"ISO8859"},
    {"", u"", u"", u""},
    {"", u"", u"", u""},
    {"", u"", u"", u""},
};

std::int32_t GameLanguageRow = 1;
std::atomic<std::int32_t> UiLanguage{1};

std::string ChooseUiLanguageFromSystem() {
  char name[128] = {};
  // A failed query leaves an empty name, which selects English here and is ignored by
  // ApplyNewGameUiLanguage.
  if (GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, LOCALE_SENGLANGUAGE, name, sizeof name) == 0) name[0] = '\0';
  const std::string language = name;
  UiLanguage = language == "Japanese" ? 0 : 1;
  return language;
}

void ApplyGameDataLanguage(int gameLanguageByte, int uiLanguageByte) {
  uiLanguageByte = std::clamp(uiLanguageByte, 0, 1);
  // Zero and negative bytes use row 1 and leave the UI choice to the second byte.
  if (gameLanguageByte < 1) {
    GameLanguageRow = 1;
    UiLanguage = uiLanguageByte;
    return;
  }
  // A row beyond the table would name no locale at all: such data is read as Japanese data.
  GameLanguageRow = gameLanguageByte < LanguageTableRows ? gameLanguageByte : 1;
  // Rows from 2 up force English: bytes 5 and 0 give 1, while bytes 12 and 0 fall back to row 1
  // and keep Japanese.
  UiLanguage = GameLanguageRow >= 2 ? 1 : uiLanguageByte;
}

void ApplyNewGameUiLanguage(const std::string& systemLanguageName) {
  if (!systemLanguageName.empty() && systemLanguageName != "Japanese") UiLanguage = 1;
}

const char* GameLanguageLocaleName() {
  // The row is a writable global, so it is checked again before indexing.
  const int row = GameLanguageRow >= 0 && GameLanguageRow < LanguageTableRows ? GameLanguageRow : 1;
  return LanguageTable[row].localeName;
}
