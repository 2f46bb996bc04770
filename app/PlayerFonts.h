// The player's fonts: the default font, its settings and the private font files, over the
// library's font module (started with the library's graphics). Before the library runs, the
// answers stay those of a player without fonts.
#pragma once

#include "engine/core/FontServices.h"

class PlayerFonts : public engine::FontServices {
 public:
  void DrawStringDefaultFont(int x, int y, const std::string& text, unsigned colour, unsigned edge) override;
  int GetStringWidthDefaultFont(const std::string& text) override;
  void SetDefaultFontName(const std::string& face, int charSet) override;
  void SetDefaultFontSize(int size) override;
  void SetDefaultFontType(int type) override;
  void SetDefaultFontThickness(int thickness) override;
  void ResetAllFonts() override;
  bool AddPrivateFont(const std::u16string& path) override;
  void RemovePrivateFont(const std::u16string& path) override;
};
