// The default font, the game's fonts and the private font files. The base is a player without
// fonts: nothing is drawn, every character is 8 pixels wide, no font file can be added.
#pragma once

#include <string>

#include "engine/core/SubsystemServices.h"

namespace engine {

class FontServices : public SubsystemServices {
 public:
  virtual void DrawStringDefaultFont(int x, int y, const std::string& text, unsigned colour,
                                     unsigned edge) {
    Note("DrawStringDefaultFont");
  }
  virtual int GetStringWidthDefaultFont(const std::string& text) {
    return static_cast<int>(text.size()) * 8;
  }
  virtual void SetDefaultFontName(const std::string& face, int charSet) { Note("SetDefaultFontName"); }
  virtual void SetDefaultFontSize(int size) { Note("SetDefaultFontSize"); }
  virtual void SetDefaultFontType(int type) { Note("SetDefaultFontType"); }
  virtual void SetDefaultFontThickness(int thickness) { Note("SetDefaultFontThickness"); }
  virtual void ResetAllFonts() { Note("ResetAllFonts"); }
  // The fonts of the game's texts, made again from the game data.
  virtual void SetupGameFonts() { Note("SetupGameFonts"); }
  virtual bool AddPrivateFont(const std::u16string& path) { Note("AddPrivateFont"); return false; }
  virtual void RemovePrivateFont(const std::u16string& path) { Note("RemovePrivateFont"); }
};

}  // namespace engine
