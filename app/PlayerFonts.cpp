/*
 * Bridges the engine's UTF-8 font calls to the library's UTF-16 ones and to the Windows font
 * functions. Drawing, measuring and resetting first check that the font module has started, while
 * the default-font setters go through regardless.
 */
#include "app/PlayerFonts.h"

#include "platform/base/Utf16.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/ZdFont/ZdFont.h"
#include "ZeDodSource/ZdFont/ZdFontStrings.h"

void PlayerFonts::DrawStringDefaultFont(int x, int y, const std::string& text, unsigned colour, unsigned edge) {
  Note("DrawStringDefaultFont");
  if (!ZeDod::IsFontModuleStarted()) return;
  const std::u16string wide = ZdUtf8ToUtf16(text);
  // The length counts UTF-16 units, so a character outside the basic plane counts as two. The
  // handle -2 matches the one used for measuring, which keeps widths in line with what is drawn.
  ZeDod::DrawWideStringWithFont(x, y, wide.c_str(), static_cast<int>(wide.size()), colour, -2, edge);
}

int PlayerFonts::GetStringWidthDefaultFont(const std::string& text) {
  if (!ZeDod::IsFontModuleStarted()) return engine::FontServices::GetStringWidthDefaultFont(text);
  const std::u16string wide = ZdUtf8ToUtf16(text);
  return ZeDod::GetWideStringWidth(wide.c_str(), static_cast<int>(wide.size()), -2);
}

void PlayerFonts::SetDefaultFontName(const std::string& face, int charSet) {
  Note("SetDefaultFontName");
  ZeDod::SetDefaultFontNameWide(ZdUtf8ToUtf16(face).c_str(), charSet);
}

void PlayerFonts::SetDefaultFontSize(int size) {
  Note("SetDefaultFontSize");
  ZeDod::SetDefaultFontSize(size);
}

void PlayerFonts::SetDefaultFontType(int type) {
  Note("SetDefaultFontType");
  ZeDod::SetDefaultFontType(type);
}

void PlayerFonts::SetDefaultFontThickness(int thickness) {
  Note("SetDefaultFontThickness");
  ZeDod::SetDefaultFontThickness(thickness);
}

void PlayerFonts::ResetAllFonts() {
  Note("ResetAllFonts");
  if (ZeDod::IsFontModuleStarted()) ZeDod::ResetAllFonts();
}

bool PlayerFonts::AddPrivateFont(const std::u16string& path) {
  Note("AddPrivateFont");
  ZeDod::EnsureWinApiTable();
  // The table entry can be null, in which case the font is reported as not added.
  if (ZeDod::WinApiTable.AddFontResourceExWFunc == nullptr) return false;
  // The function returns how many fonts were added, 0 meaning failure. FR_PRIVATE keeps them to
  // this process.
  return ZeDod::WinApiTable.AddFontResourceExWFunc(path.c_str(), FR_PRIVATE, nullptr) > 0;
}

void PlayerFonts::RemovePrivateFont(const std::u16string& path) {
  Note("RemovePrivateFont");
  ZeDod::EnsureWinApiTable();
  if (ZeDod::WinApiTable.RemoveFontResourceExWFunc != nullptr) {
    // Windows removes the font only if path and flags match those it was added with.
    ZeDod::WinApiTable.RemoveFontResourceExWFunc(path.c_str(), FR_PRIVATE, nullptr);
  }
}
