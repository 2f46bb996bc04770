// The char-set table of the font module: index 0-7 to GDI char set and code page.
#include "ZeDodSource/ZdFont/FontRecord.h"

namespace ZeDod {

namespace {

struct CharSetRow {
  int gdiCharSet;
  int codePage;
};

const CharSetRow charSets[8] = {{1, 0xFFFF}, {128, 932}, {129, 949}, {136, 950},
                                {134, 936},  {0, 1252},  {0, 32764}, {1, 65001}};

}  // namespace

int CharSetIndexToGdiCharSet(int index) { return index >= 0 && index < 8 ? charSets[index].gdiCharSet : 1; }
int CharSetIndexToCodePage(int index) { return index >= 0 && index < 8 ? charSets[index].codePage : 0xFFFF; }

}  // namespace ZeDod
