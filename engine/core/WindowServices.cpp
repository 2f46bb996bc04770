/*
 * The base's longer defaults; the wide look-up and both language choices go through virtual calls,
 * so overriding LookupUiText, GetSystemLanguageName or SetUiLanguage changes them too.
 */
#include "engine/core/WindowServices.h"

#include <cstdio>

#include "engine/text/TextHelpers.h"

namespace engine {

int WindowServices::ShowMessageBox(const std::string& text, const std::string& caption, int buttons,
                                   bool ownedByMainWindow) {
  Note("ShowMessageBox");
  std::fprintf(stderr, "[%s]\n%s\n", caption.c_str(), text.c_str());
  return kMessageBoxIdOk;
}

std::u16string WindowServices::LookupUiTextW(const std::string& japanese) {
  return ToWide(LookupUiText(japanese));
}

int WindowServices::ChooseUiLanguageFromSystem() {
  const int language = GetSystemLanguageName() == "Japanese" ? 0 : 1;
  SetUiLanguage(language);
  return language;
}

void WindowServices::ApplyNewGameUiLanguage(const std::string& systemLanguageName) {
  // An empty name (the query failed) keeps the current language here, whereas
  // ChooseUiLanguageFromSystem turns it into 1.
  if (!systemLanguageName.empty() && systemLanguageName != "Japanese") SetUiLanguage(1);
}

}  // namespace engine
