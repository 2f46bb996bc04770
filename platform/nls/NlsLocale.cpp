// The system locale, ANSI / OEM code pages and locale information, taken from LC_ALL / LANG
// the way a Windows system locale would be set.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/base/LastError.h"
#include "platform/base/Utf16.h"
#include "platform/nls/Nls.h"

namespace {

// Guards gLocaleOverride. It is held just long enough to copy or assign the string, so the
// environment lookup and the parsing run unlocked.
std::mutex gLocaleMutex;
std::string gLocaleOverride;

struct LocaleParts {
  std::string language;  // "ja", lower case
  std::string region;    // "JP", upper case
};

// Takes the name from the override, then LC_ALL, then LANG, and splits off its leading letters.
// "ja_JP.UTF-8" gives "ja" and "JP". "C" gives "c" with no region, which matches no language row
// and so ends at the default.
LocaleParts CurrentLocale() {
  std::string name;
  {
    std::lock_guard<std::mutex> lock(gLocaleMutex);
    name = gLocaleOverride;
  }
  if (name.empty()) {
    for (const char* variable : {"LC_ALL", "LANG"}) {
      const char* value = std::getenv(variable);
      // An empty variable counts as unset, so LC_ALL="" still lets LANG decide, while LC_ALL=C
      // ends the search.
      if (value != nullptr && value[0] != '\0') {
        name = value;
        break;
      }
    }
  }
  LocaleParts parts;
  std::size_t i = 0;
  // The cast matters: std::isalpha is undefined for a negative char, which a non-ASCII byte can
  // be.
  while (i < name.size() && std::isalpha(static_cast<unsigned char>(name[i]))) {
    parts.language += static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
    ++i;
  }
  // Both "en_GB" and "en-GB" are accepted. The region ends at the first non-letter, which drops
  // suffixes such as ".UTF-8".
  if (i < name.size() && (name[i] == '_' || name[i] == '-')) {
    ++i;
    while (i < name.size() && std::isalpha(static_cast<unsigned char>(name[i]))) {
      parts.region += static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
      ++i;
    }
  }
  return parts;
}

struct LanguageInfo {
  const char* language;
  const char* region;  // nullptr: any region
  LANGID langId;
  UINT ansiCodePage;
  UINT oemCodePage;
  const char* englishLanguage;
  const char* englishCountry;
};

// First matching row wins; the last row is the default (a US English system).
constexpr LanguageInfo kLanguages[] = {
    {"ja", nullptr, 0x0411, 932, 932, "Japanese", "Japan"},
    {"ko", nullptr, 0x0412, 949, 949, "Korean", "Korea"},
    {"zh", "TW", 0x0404, 950, 950, "Chinese", "Taiwan"},
    {"zh", "HK", 0x0C04, 950, 950, "Chinese", "Hong Kong S.A.R."},
    {"zh", nullptr, 0x0804, 936, 936, "Chinese", "People's Republic of China"},
    {"de", nullptr, 0x0407, 1252, 850, "German", "Germany"},
    {"fr", nullptr, 0x040C, 1252, 850, "French", "France"},
    {"es", nullptr, 0x0C0A, 1252, 850, "Spanish", "Spain"},
    {"it", nullptr, 0x0410, 1252, 850, "Italian", "Italy"},
    {"en", "GB", 0x0809, 1252, 850, "English", "United Kingdom"},
    {nullptr, nullptr, 0x0409, 1252, 437, "English", "United States"},
};

// The locale is worked out anew on each call, so a changed override shows at the next query. The
// reference points into the constant table and stays valid. With "zh_SG" the TW and HK rows fail
// on region and the general zh row answers with 936.
const LanguageInfo& CurrentLanguage() {
  const LocaleParts parts = CurrentLocale();
  for (const LanguageInfo& info : kLanguages) {
    // This test has to precede the comparison below, since comparing a std::string with a null
    // pointer is undefined.
    if (info.language == nullptr) return info;
    if (parts.language != info.language) continue;
    if (info.region != nullptr && parts.region != info.region) continue;
    return info;
  }
  return kLanguages[sizeof(kLanguages) / sizeof(kLanguages[0]) - 1];
}

// The locale text of one LCTYPE, or false for an unknown type.
bool LocaleText(LCTYPE type, std::string& text) {
  const LanguageInfo& info = CurrentLanguage();
  // The high bits of an LCTYPE carry option flags; masking them leaves the item number to switch
  // on.
  switch (type & 0xFFFF) {
    case LOCALE_SENGLANGUAGE: text = info.englishLanguage; return true;
    case LOCALE_SENGCOUNTRY: text = info.englishCountry; return true;
    // Code pages are handed out as decimal text: 932 becomes "932" and needs four characters with
    // its terminator.
    case LOCALE_IDEFAULTANSICODEPAGE: text = std::to_string(info.ansiCodePage); return true;
    case LOCALE_IDEFAULTCODEPAGE: text = std::to_string(info.oemCodePage); return true;
    default: return false;
  }
}

// Hands a locale text and its terminator to the caller's buffer of cchData characters: the
// size it needs when cchData is 0, else the characters written, or 0 with the last error set.
template <typename Char>
int CopyLocaleText(const std::basic_string<Char>& text, Char* buffer, int cchData) {
  // The terminator is counted: "Japan" needs 6, so a cchData of 5 fails and leaves the buffer
  // untouched.
  const int needed = static_cast<int>(text.size()) + 1;
  // Answered before the buffer is checked, so a size query may pass a null buffer.
  if (cchData == 0) return needed;
  if (cchData < 0 || buffer == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (cchData < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(buffer, text.c_str(), static_cast<std::size_t>(needed) * sizeof(Char));
  return needed;
}

}  // namespace

void ZdNlsSetLocaleName(const char* localeName) {
  std::lock_guard<std::mutex> lock(gLocaleMutex);
  // Null must become an empty string here, as assigning a null pointer to std::string is
  // undefined. Either one hands the choice back to the environment.
  gLocaleOverride = localeName != nullptr ? localeName : "";
}

UINT GetACP() { return CurrentLanguage().ansiCodePage; }
UINT GetOEMCP() { return CurrentLanguage().oemCodePage; }
LANGID GetSystemDefaultLangID() { return CurrentLanguage().langId; }
LANGID GetUserDefaultLangID() { return CurrentLanguage().langId; }
LANGID GetUserDefaultUILanguage() { return CurrentLanguage().langId; }
// A locale identifier with the default sort order (0) has the same number as its language
// identifier.
LCID GetSystemDefaultLCID() { return CurrentLanguage().langId; }
LCID GetUserDefaultLCID() { return CurrentLanguage().langId; }

int GetLocaleInfoA(LCID Locale, LCTYPE LCType, LPSTR lpLCData, int cchData) {
  std::string text;
  if (!LocaleText(LCType, text)) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  return CopyLocaleText(text, lpLCData, cchData);
}

int GetLocaleInfoW(LCID Locale, LCTYPE LCType, LPWSTR lpLCData, int cchData) {
  std::string text;
  if (!LocaleText(LCType, text)) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  // Converted before the copy, so cchData and the result count UTF-16 units.
  return CopyLocaleText(ZdUtf8ToUtf16(text), lpLCData, cchData);
}
