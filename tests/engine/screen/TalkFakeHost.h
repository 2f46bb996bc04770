// A recording stand-in for everything the game fonts, the text renderer and the windows ask
// of the player: fonts are numbered handles whose glyphs are half their size wide (a
// multi-byte glyph a full size), graphs are numbered handles with sizes the test gives, and
// every draw is recorded.
#pragma once

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/event/TextCodes.h"
#include "engine/screen/GameFonts.h"
#include "engine/screen/TalkHost.h"

namespace talk_test {

struct FontCall {
  std::string face;
  int size, thickness, type, charSet, edge;
};

// One record serves text and graph draws. Text draws put the font in `handle`; graph draws put the
// graph there and leave the text empty. `right` and `bottom` are filled by stretched blits, and
// BlitGraphTransformed uses the further kind "transformed".
struct DrawCall {
  std::string kind;  // "string", "scaled", "rotated", "blit"
  double x = 0, y = 0;
  int right = 0, bottom = 0;
  std::string text;
  unsigned colour = 0, edge = 0;
  int handle = 0;
};

struct ErrorCall {
  std::string message, detail, point;
};

class FakeTalkHost : public engine::TalkHost {
 public:
  std::set<std::string> existingFaces;
  // Failed attempts are listed as well. The length also supplies the next font handle, so clearing
  // this list restarts the numbering at 1.
  std::vector<FontCall> created;
  int resets = 0;
  int failCreations = 0;  // this many creations fail first
  std::map<int, int> fontSizes;
  std::vector<DrawCall> draws;
  std::vector<ErrorCall> errors;
  std::vector<std::tuple<int, int, int, int, int>> cuts;  // source graph, x, y, w, h
  std::map<std::string, std::pair<int, int>> files;       // graph files and their sizes
  std::map<int, std::pair<int, int>> graphSizes;
  // Path to handle for graphs loaded whole. DeleteGraph does not remove entries, so a deleted
  // handle is still given out again.
  std::map<std::string, int> graphCache;
  std::vector<int> deleted;
  std::vector<std::pair<int, int>> blends;
  std::vector<int> sounds;
  std::map<std::string, std::string> textFiles;
  std::map<std::string, std::vector<std::string>> folderFiles;  // pattern -> names
  int listCalls = 0;
  std::map<std::tuple<int, int, int>, int> numbers;
  std::map<std::tuple<int, int, int>, std::string> strings;
  std::map<int, int> dataCounts;
  std::array<unsigned, 17> keyInputColours{};
  std::array<bool, 17> keyInputSet{};
  std::vector<std::tuple<int, int, int>> keyInputDraws;
  int defaultFontType = -1;
  int nextGraph = 1000;

  bool FontNameExists(const std::string& face) override { return existingFaces.count(face) != 0; }
  int CreateFontByName(const std::string& face, int size, int thickness, int type, int charSet, int edge) override {
    // Recorded before the failure check, so a failed attempt uses up a number: with failCreations
    // at 1 the first call returns -1 and the second returns 2.
    created.push_back({face, size, thickness, type, charSet, edge});
    if (failCreations > 0) {
      --failCreations;
      return -1;
    }
    const int handle = static_cast<int>(created.size());
    fontSizes[handle] = size;
    return handle;
  }
  void ResetAllFonts() override { ++resets; }
  void SetFontCacheCharCount(int) override {}
  void SetDefaultFont(const std::string&, int, int, int) override {}
  void SetDefaultFontType(int type) override { defaultFontType = type; }
  int StringWidth(const std::string& text, int font) override {
    // An unknown font has size 0, which makes any text 0 wide instead of failing.
    const int size = fontSizes.count(font) ? fontSizes[font] : 0;
    int width = 0;
    for (std::size_t k = 0; k < text.size();) {
      const unsigned char c = static_cast<unsigned char>(text[k]);
      // The lead byte of a UTF-8 character tells its length, and stepping by that length keeps the
      // following bytes from being counted. At size 20, one ASCII letter and one kana measure 10 +
      // 20 = 30. Odd sizes round down, so a letter at size 15 is 7 wide.
      const std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      width += n > 1 ? size : size / 2;
      k += n;
    }
    return width;
  }
  // Judges by sign alone: 0 and the -1 of a failed creation are unusable, while a positive number
  // passes even if no such font was created.
  bool FontUsable(int font) override { return font > 0; }
  int DrawString(int x, int y, const std::string& text, unsigned colour, int font, unsigned edge) override {
    draws.push_back({"string", double(x), double(y), 0, 0, text, colour, edge, font});
    return 0;
  }
  // The scale factors are not recorded; a test sees just the position, text, colours and font.
  int DrawStringScaled(double x, double y, double, double, const std::string& text, unsigned colour, int font,
                       unsigned edge) override {
    draws.push_back({"scaled", x, y, 0, 0, text, colour, edge, font});
    return 0;
  }
  int DrawStringRotated(double x, double y, double, double, double, const std::string& text, unsigned colour,
                        int font, unsigned edge) override {
    draws.push_back({"rotated", x, y, 0, 0, text, colour, edge, font});
    return 0;
  }
  int NewGraph(int w, int h) {
    graphSizes[nextGraph] = {w, h};
    // Graph handles start at 1000, well away from the font handles that start at 1, so a mix-up of
    // the two shows in `handle`.
    return nextGraph++;
  }
  bool LoadDividedGraphic(const std::string& file, int nx, int ny, std::vector<int>& handles) override {
    auto it = files.find(file);
    if (it == files.end()) return false;
    const auto [w, h] = it->second;
    // The whole image goes first and the cells follow when there is more than one: an 8 x 32 file
    // cut 1 by 4 adds five handles, the full graph and four of 8 x 8. Handles are appended, so
    // what the caller already had in the vector stays.
    handles.push_back(NewGraph(w, h));
    if (nx * ny > 1)
      for (int k = 0; k < nx * ny; ++k) handles.push_back(NewGraph(w / nx, h / ny));
    return true;
  }
  int LoadGraphic(const std::string& file) override {
    // A second load of a path returns the same handle. Misses are not stored, so a file added to
    // `files` later can still be loaded.
    if (graphCache.count(file)) return graphCache[file];
    auto it = files.find(file);
    if (it == files.end()) return -1;
    return graphCache[file] = NewGraph(it->second.first, it->second.second);
  }
  bool QueryGraphSize(int graph, int& w, int& h) override {
    if (!graphSizes.count(graph)) return false;
    w = graphSizes[graph].first, h = graphSizes[graph].second;
    return true;
  }
  int CutGraph(int graph, int x, int y, int w, int h) override {
    // Kept in the order source, x, y, width, height, so a test finds the row of a vertical strip
    // at tuple index 2.
    cuts.emplace_back(graph, x, y, w, h);
    return NewGraph(w, h);
  }
  void DeleteGraph(int graph) override { deleted.push_back(graph); }
  void BlitGraphStretched(int l, int t, int r, int b, int graph) override {
    draws.push_back({"blit", double(l), double(t), r, b, "", 0, 0, graph});
  }
  void BlitGraphTransformed(double x, double y, double, double, double, int graph) override {
    draws.push_back({"transformed", x, y, 0, 0, "", 0, 0, graph});
  }
  void SetBlendMode(int kind, int parameter) override { blends.emplace_back(kind, parameter); }
  void SetTextureFilterMode(int) override {}
  bool ReadTextFile(const std::string& path, std::string& content) override {
    auto it = textFiles.find(path);
    if (it == textFiles.end()) return false;
    content = it->second;
    return true;
  }
  std::vector<std::string> ListFiles(const std::string&, const std::string& pattern) override {
    ++listCalls;
    // Looked up by pattern alone; the folder is ignored. An unknown pattern gives an empty list.
    return folderFiles[pattern];
  }
  int DatabaseDataCount(int type) override { return dataCounts.count(type) ? dataCounts[type] : 0; }
  int DatabaseNumber(int type, int data, int field) override {
    auto it = numbers.find({type, data, field});
    // An unset cell reads as 0, and as an empty string in DatabaseString, so tests fill in just
    // the cells they need.
    return it == numbers.end() ? 0 : it->second;
  }
  std::string DatabaseString(int type, int data, int field) override {
    auto it = strings.find({type, data, field});
    return it == strings.end() ? std::string() : it->second;
  }
  void ReportError(const std::string& message, const std::string& detail, const std::string& point) override {
    errors.push_back({message, detail, point});
  }
  void PlaySoundEffect(int number) override { sounds.push_back(number); }
  void SetKeyInputColors(const std::array<unsigned, 17>& colours, const std::array<bool, 17>& set) override {
    keyInputColours = colours, keyInputSet = set;
  }
  void DrawKeyInputHandle(int x, int y, int handle) override { keyInputDraws.emplace_back(x, y, handle); }

  // A colour table of `count` entries, entry d = (d, 2d, 3d).
  void SetColourTable(int count) {
    dataCounts[12] = count;
    // Uses type 12 with fields 0 to 2 as the three channels: entry 5 is (5, 10, 15). The channels
    // differ in all entries but 0, so swapped fields or a wrong entry show up in the colour.
    for (int d = 0; d < count; ++d) numbers[{12, d, 0}] = d, numbers[{12, d, 1}] = 2 * d, numbers[{12, d, 2}] = 3 * d;
  }
  std::vector<DrawCall> Strings() const {
    std::vector<DrawCall> out;
    // Scaled and rotated text is left out, so counts based on this cover plain DrawString calls
    // alone.
    for (const DrawCall& d : draws)
      if (d.kind == "string") out.push_back(d);
    return out;
  }
};

// Installs the fake as the current host with plain glyphs, fresh caches and default fonts.
struct TalkHostScope {
  FakeTalkHost host;
  // The host goes in first because the font setup works through it, and its settings must be
  // filled before that. Scopes must not overlap: the destructor sets the host to null, which would
  // uninstall a newer scope's host as well.
  TalkHostScope() {
    engine::SetTalkHost(&host);
    host.settings.fontNames = {"Face0", "Face1", "Face2", "Face3"};
    host.settings.fontSmoothing = 1;
    engine::GetCharacterGraphicCache() = engine::CharacterGraphicCache();
    engine::SetupGameFonts();
    // Forgets the fonts and resets from the setup itself, so a test counts from zero and its first
    // new font gets handle 1.
    host.created.clear();
    host.resets = 0;
  }
  ~TalkHostScope() { engine::SetTalkHost(nullptr); }
};

// A text control in its internal form, with the value as the control is written.
inline std::string Code(std::uint8_t code, int value = 0, int bias = 0) { return EncodeTextCode(code, value + bias); }

}  // namespace talk_test
