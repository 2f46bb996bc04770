// The UI text table: every text the engine shows or writes for a person is written in Japanese
// where it is used, and that Japanese text is the key to its text in the current UI language
// (`UiLanguage`: 0 Japanese, 1 English). A missing key gives "<ERROR STRING>".
#pragma once

#include <string>

inline constexpr int kUiTextKeyCount = 392;
inline constexpr int kUiTextJapaneseRowCount = 414;
inline constexpr int kUiTextEnglishRowCount = 413;

inline constexpr const char* kUiTextMissing = "<ERROR STRING>";
inline constexpr const char16_t* kUiTextMissingW = u"<ERROR STRING>";

// The text of the key as UTF-8. The result stays valid through the calling thread's next 29
// calls that find their key (calls that give "<ERROR STRING>" do not count); never null.
const char* LookupUiText(std::u16string key);
// The text of the key as UTF-16, never null. It points into the fixed lists, so it stays valid
// to the end of the process (longer than the lookup promises: until its next rebuild).
const char16_t* LookupUiTextW(std::u16string key);

// The fixed lists the tables are built from.
struct UiTextRow {
  const char16_t* key;
  const char16_t* value;
};
// Key number 0 .. kUiTextKeyCount - 1, in the order of the roles that look them up.
const char16_t* UiTextKey(int number);
UiTextRow UiTextJapaneseRow(int row);
UiTextRow UiTextEnglishRow(int row);
