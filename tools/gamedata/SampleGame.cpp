#include "tools/gamedata/SampleGame.h"

#include <array>

#include "tools/gamedata/GameDataWriter.h"
#include "tools/gamedata/PngWriter.h"
#include "tools/gamedata/SampleFog.h"

namespace gamedata {

namespace {

DatabaseContents UserDatabase() {
  DatabaseContents db;
  DatabaseTypeContents hero = SimpleType("主人公", {2000, 1000, 1001}, 2);
  hero.fieldNames = {"名前", "HP", "MP"};
  hero.dataNames = {"アレン", "リナ"};
  hero.records[0] = {{120, 30}, {"アレン"}};
  hero.records[1] = {{90, 60}, {"リナ"}};
  hero.fieldDefaults = {0, 100, 20};
  db.types.push_back(hero);
  DatabaseTypeContents item = SimpleType("アイテム", {2000, 1000}, 1);
  item.fieldNames = {"名前", "値段"};
  item.dataNames = {"薬草"};
  item.records[0] = {{10}, {"薬草"}};
  db.types.push_back(item);
  db.container = {true, {17, 4, 99}, true};
  return db;
}

DatabaseContents VariableDatabase() {
  DatabaseContents db;
  DatabaseTypeContents flags = SimpleType("進行状況", {1000, 2000}, 3);
  flags.fieldNames = {"値", "メモ"};
  flags.fieldDefaults = {1, 0};
  for (auto& record : flags.records) record.numbers = {1};
  db.types.push_back(flags);
  db.container = {true, {5, 0, 200}, true};
  return db;
}

// The text colours ("\\c" numbers): white first, then a palette; 13 colours ruby text,
// 10 to 12 the text input.
DatabaseTypeContents TextColours() {
  static const int kColours[20][3] = {
      {255, 255, 255}, {255, 80, 80},   {80, 200, 255},  {255, 230, 80},  {120, 255, 120},
      {200, 120, 255}, {255, 160, 60},  {160, 160, 160}, {90, 90, 90},    {0, 0, 0},
      {255, 255, 255}, {60, 60, 140},   {255, 255, 160}, {255, 220, 220}, {120, 180, 255},
      {255, 120, 200}, {180, 255, 255}, {255, 200, 120}, {200, 200, 255}, {220, 255, 200}};
  DatabaseTypeContents colours = SimpleType("文字色", {1000, 1001, 1002}, 20);
  colours.fieldNames = {"R", "G", "B"};
  for (int d = 0; d < 20; ++d) colours.records[static_cast<std::size_t>(d)].numbers = {kColours[d][0], kColours[d][1], kColours[d][2]};
  return colours;
}

// RGBA pixels of a w x h image filled by `pixel`(x, y).
template <typename Pixel>
Bytes DrawPng(int w, int h, Pixel pixel) {
  std::vector<std::uint8_t> rgba;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::array<std::uint8_t, 4> c = pixel(x, y);
      rgba.insert(rgba.end(), c.begin(), c.end());
    }
  return EncodePngRgba(w, h, rgba);
}

bool WriteWindowImages(const std::string& folder) {
  using Colour = std::array<std::uint8_t, 4>;
  // Four 16 x 16 frames of a downward triangle that bobs by one pixel per frame.
  const Bytes cursor = DrawPng(16, 64, [](int x, int y) {
    const int frame = y / 16, row = y % 16 - 3 - (frame == 1 || frame == 2 ? 1 : 0);
    const bool inside = row >= 0 && row < 8 && x >= 1 + row && x <= 14 - row;
    return inside ? Colour{255, 240, 160, 255} : Colour{0, 0, 0, 0};
  });
  // A 48 x 48 frame: a light border two pixels wide around a translucent navy inside.
  const Bytes window = DrawPng(48, 48, [](int x, int y) {
    const bool border = x < 2 || y < 2 || x > 45 || y > 45;
    return border ? Colour{230, 230, 255, 255} : Colour{20, 30, 90, 200};
  });
  // A 24 x 24 cursor: a white outline around a faint white inside.
  const Bytes choice = DrawPng(24, 24, [](int x, int y) {
    const bool edge = x == 0 || y == 0 || x == 23 || y == 23;
    return edge ? Colour{255, 255, 255, 255} : Colour{255, 255, 255, 70};
  });
  return WriteFileBytes(folder + "MsgCursor.png", cursor) && WriteFileBytes(folder + "ChoiceWindow.png", window) &&
         WriteFileBytes(folder + "ChoiceCursor.png", choice);
}

// The shadow chip: the same ellipse in all 6 x 4 cells (any direction and pattern).
bool WriteShadowImage(const std::string& dataFolder) {
  using Colour = std::array<std::uint8_t, 4>;
  const Colour dark{static_cast<std::uint8_t>(kSampleShadowColour >> 16),
                    static_cast<std::uint8_t>(kSampleShadowColour >> 8),
                    static_cast<std::uint8_t>(kSampleShadowColour), 255};
  const Bytes shadow =
      DrawPng(6 * kSampleShadowCellWidth, 4 * kSampleShadowCellHeight, [&](int x, int y) {
        return SampleShadowCovers(x % kSampleShadowCellWidth, y % kSampleShadowCellHeight)
                   ? dark
                   : Colour{0, 0, 0, 0};
      });
  return WriteFileBytes(dataFolder + kSampleShadowFile, shadow);
}

bool WriteDatabase(const std::string& folder, const std::string& stem, const DatabaseContents& db) {
  return WriteFileBytes(folder + stem + ".dat", WriteDatabaseDat(db)) &&
         WriteFileBytes(folder + stem + ".project", WriteDatabaseProject(db));
}

}  // namespace

DatabaseContents SampleSystemDatabase() {
  DatabaseContents db;
  // Type 0, the map settings: one data per map, the map file name first.
  DatabaseTypeContents maps =
      SimpleType("マップ設定", {2000, 1000, 1001, 1002, 1003, 2001, 2002, 2003}, 1);
  maps.fieldNames = {"マップファイル", "BGM",         "BGS",         "ループ",
                     "遠景",           "BGMファイル", "BGSファイル", "遠景指定"};
  maps.dataNames = {"はじまりの村"};
  // The BGM is played by file name (-3), the BGS stops.
  maps.records[0].numbers = {-3, -1, 0, -1};
  maps.records[0].strings = {"MapData/Map000.mps", "BGM/Theme.ogg", "", ""};
  db.types.push_back(maps);
  const char* soundTypes[3] = {"BGM", "BGS", "SE"};
  for (const char* name : soundTypes) {
    DatabaseTypeContents sounds = SimpleType(name, {2000, 1000, 1001, 1002}, 1);
    sounds.fieldNames = {"ファイル名", "音量", "周波数", "開始位置"};
    sounds.records[0] = {{100, 100, 0}, {""}};
    sounds.fieldDefaults = {0, 100, 100, 0};
    if (name == soundTypes[0]) {
      // A MIDI entry, played by the MIDI player when there is one (the map's music is
      // played by file name).
      sounds.records[0] = {{100, 100, 0}, {"BGM/Sample.mid"}};
      // An MP3 entry, played by the sample's events (through the compression manager).
      sounds.records.push_back({{100, 100, 0}, {"BGM/Theme.mp3"}});
    } else if (name == soundTypes[2]) {
      sounds.records[0] = {{100, 100, 0}, {"SE/beep.wav"}};
    }
    db.types.push_back(sounds);
  }
  for (int t = 4; t < 14; ++t) {
    if (t == 7) {
      // The start position: map number, then x and y in tiles.
      DatabaseTypeContents start = SimpleType("初期位置", {1000, 1001, 1002}, 1);
      start.fieldNames = {"マップ", "X", "Y"};
      start.dataNames = {"主人公"};
      start.records[0].numbers = {0, 5, 5};
      db.types.push_back(start);
    } else if (t == 9) {
      // The shadow chip file per shadow number; number 0 is every character's by default.
      DatabaseTypeContents shadows = SimpleType("影画像", {2000}, 1);
      shadows.records[0].strings = {kSampleShadowFile};
      db.types.push_back(shadows);
    } else if (t == 10) {
      // The window images: the message wait cursor (four frames stacked), the choice
      // window's nine-piece frame and the choice cursor (one frame).
      DatabaseTypeContents images = SimpleType("ウィンドウ画像", {2000, 1000}, 3);
      images.fieldNames = {"ファイル名", "アニメ枚数"};
      images.dataNames = {"文章カーソル", "選択肢ウィンドウ", "選択肢カーソル"};
      images.records[0] = {{4}, {"SystemFile/MsgCursor.png"}};
      images.records[1] = {{1}, {"SystemFile/ChoiceWindow.png"}};
      images.records[2] = {{1}, {"SystemFile/ChoiceCursor.png"}};
      db.types.push_back(images);
    } else if (t == 12) {
      db.types.push_back(TextColours());
    } else if (t == 13) {
      // Panorama and fog images: file name, speed x, speed y, parallax divisor.
      db.types.push_back(SampleImageListType());
    } else {
      db.types.push_back(SimpleType("予約" + std::to_string(t), {1000}, 0));
    }
  }
  // Types 14 to 23 size the normal variables and the nine spare variable sets.
  db.types.push_back(SimpleType("通常変数名", {2000}, 100));
  for (int set = 1; set <= 9; ++set) {
    db.types.push_back(SimpleType("予備変数" + std::to_string(set), {2000}, 10));
  }
  db.container = {false, {0, 0, 0}, true};
  return db;
}

bool WriteSampleGame(const std::string& gameFolder) {
  const std::string basic = gameFolder + "/Data/BasicData/";
  GameDatContents game = DefaultGameDat();
  game.strings[0] = "サンプルゲーム";
  return WriteFileBytes(basic + "Game.dat", WriteGameDat(game)) &&
         WriteDatabase(basic, "DataBase", UserDatabase()) &&
         WriteDatabase(basic, "CDataBase", VariableDatabase()) &&
         WriteDatabase(basic, "SysDataBase", SampleSystemDatabase()) &&
         WriteWindowImages(gameFolder + "/Data/SystemFile/") &&
         WriteShadowImage(gameFolder + "/Data/") &&
         WriteSampleFogImage(gameFolder + "/Data/");
}

}  // namespace gamedata
