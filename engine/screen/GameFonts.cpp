/*
 * Chooses the font faces of the game, hands out cached font handles and loads the numbered icon
 * images. SetupGameFonts first settles the fallback face and fills the slots, SetGameFontName
 * changes one slot at run time, and GetCachedFont creates a font the first time it is asked for.
 * They share one cache, which does not record the face behind a handle, so whatever changes a face
 * also clears the handles. The host pointer kept here serves the choice window as well and must be
 * set before the setup.
 */
#include "engine/screen/GameFonts.h"

#include <algorithm>
#include <cstdlib>

#include "engine/screen/ScreenState.h"
#include "engine/screen/TalkHost.h"

namespace engine {

namespace {

// Borrowed, not owned: nothing here deletes the host, and it is null until SetTalkHost is called.
TalkHost* talkHost = nullptr;

const std::vector<std::string>& FallbackCandidates(int language) {
  static const std::vector<std::vector<std::string>> lists = {
      {"Yu Gothic UI", "Meiryo", "MS Gothic"},
      {"Malgun Gothic", "Batang", "Gulim", "Malgun Gothic"},
      {"Microsoft JhengHei", "微軟正黑體", "PMingLiu", "新細明體", "Microsoft JhengHei"},
      {"Microsoft YaHei", "黑体", "SimHei", "KaiTi", "楷体", "SimSun", "宋体", "SimSun-ExtB", "中易宋体",
       "Microsoft YaHei"},
      {"Tahoma", "Segoe UI", "Times New Roman", "MS Serif", "System", "Arial"},
      {"Segoe UI", "Times New Roman", "MS Serif", "Arial"},
      {}};
  // Languages 2 to 5 have a list each, 6 and 7 share one, and higher numbers get an empty list,
  // which leaves the fallback name unchanged.
  if (language <= 1) return lists[0];
  if (language <= 5) return lists[static_cast<std::size_t>(language - 1)];
  if (language <= 7) return lists[5];
  return lists[6];
}

// The icon number of a listed name: digits from `start`, at most `count` of them; -1 when none.
int IconNumberOf(const std::string& name, std::size_t start, std::size_t count) {
  int value = 0;
  bool any = false;
  for (std::size_t k = start; k < name.size() && k < start + count; ++k) {
    if (name[k] < '0' || name[k] > '9') break;
    value = value * 10 + (name[k] - '0');
    any = true;
  }
  return any ? value : -1;
}

}  // namespace

TalkHost* GetTalkHost() { return talkHost; }
void SetTalkHost(TalkHost* host) { talkHost = host; }

CharacterGraphicCache& GetCharacterGraphicCache() {
  static CharacterGraphicCache cache;
  return cache;
}

// Resets the host's fonts and sets every entry back to 0, so handles fetched earlier should be
// asked for again through GetCachedFont. It also runs without a host.
void ClearCharacterGraphicCache() {
  CharacterGraphicCache& cache = GetCharacterGraphicCache();
  if (TalkHost* host = GetTalkHost()) host->ResetAllFonts();
  cache.createdCount = 0;
  for (auto& slot : cache.handles)
    for (auto& edge : slot)
      for (auto& sizes : edge) sizes.assign(200, 0);
}

void SetupGameFonts() {
  TalkHost& host = *GetTalkHost();
  CharacterGraphicCache& cache = GetCharacterGraphicCache();
  cache.fontNames.assign(host.settings.fontNames.begin(), host.settings.fontNames.end());
  // Only the last two digits choose the list: 101 is treated as 1.
  const std::vector<std::string>& candidates = FallbackCandidates(host.settings.language % 100);
  for (std::size_t k = 0; k < candidates.size(); ++k) {
    cache.fallbackFontName = candidates[k];
    // The last candidate is taken without a test, so the loop ends with a name even if none is
    // found. Some lists therefore repeat their preferred face at the end.
    if (k + 1 == candidates.size() || host.FontNameExists(candidates[k])) break;
  }
  cache.textCharCode = 65001;
  cache.utf8Text = 1;
  TheScreenState().slot4Face = cache.fallbackFontName;
  host.SetDefaultFont(cache.fallbackFontName, 7, 10, 5);
  // Has to follow the search above, which decides the fallback name.
  for (std::string& name : cache.fontNames)
    if (name.empty()) name = cache.fallbackFontName;
  cache.slotCharSets = {7, 7, 7, 7};
  ClearCharacterGraphicCache();
  // The two font types are used by GetCachedFont for modes other than 0 and 1. Case 2 leaves
  // defaultAntiAlias as it was, and unknown values leave the types too.
  switch (host.settings.fontSmoothing) {
    case 0:
      cache.fontScalePercent = 100;
      cache.normalFontType = 34, cache.edgeFontType = 35, cache.defaultAntiAlias = 1;
      break;
    case 1:
      cache.fontScalePercent = 100;
      cache.normalFontType = 0, cache.edgeFontType = 1, cache.defaultAntiAlias = 0;
      break;
    case 2:
      cache.normalFontType = 0, cache.edgeFontType = 1, cache.fontScalePercent = 200;
      break;
    default:
      cache.fontScalePercent = 100;
      break;
  }
}

// Slots 0 to 3 live in the cache, slot 4 in the screen state. An empty or missing name returns a
// slot to the face from the settings, or to the fallback if that is empty.
void SetGameFontName(int slot, const std::string& name) {
  if (slot < 0 || slot > 4) return;
  TalkHost& host = *GetTalkHost();
  CharacterGraphicCache& cache = GetCharacterGraphicCache();
  const std::size_t s = static_cast<std::size_t>(slot);
  // The requests are the game's screen state: they travel with saves and a load asks again.
  ScreenState& screen = TheScreenState();
  if (screen.fontRequests.size() < 5) screen.fontRequests.resize(5);
  if (screen.fontRequestStates.size() < 5) screen.fontRequestStates.resize(5, 0);
  screen.fontRequests[s] = name;
  if (!name.empty() && host.FontNameExists(name)) {
    screen.fontRequestStates[s] = 1;
    if (slot < 4) cache.fontNames[s] = name;
    else screen.slot4Face = name;
  } else {
    // The state is 1 for a face that was found, -1 for a named one that was not, and 0 for no
    // request.
    screen.fontRequestStates[s] = name.empty() ? 0 : -1;
    if (slot < 4) {
      const std::string& own = host.settings.fontNames[s];
      cache.fontNames[s] = own.empty() ? cache.fallbackFontName : own;
    } else {
      screen.slot4Face = cache.fallbackFontName;
    }
  }
  // Handles are stored by slot and not by name, so the old face would otherwise go on being used.
  ClearCharacterGraphicCache();
}

// Returns 0 while graphics are not ready. Thickness is not part of the cache key: the first one
// asked for an entry holds until the cache is cleared.
int GetCachedFont(int slot, int size, int thickness, int edge, int mode) {
  TalkHost& host = *GetTalkHost();
  if (!host.settings.graphicsReady) return 0;
  CharacterGraphicCache& cache = GetCharacterGraphicCache();
  slot = std::clamp(slot, 0, 3);
  edge = std::clamp(edge, 0, 9);
  size = std::max(size, 0);
  host.SetFontCacheCharCount(170);
  int normal = 0, outlined = 1, index = 0;
  if (mode == 1) {
    normal = 34, outlined = 35, index = 1;
  } else if (mode != 0) {
    normal = cache.normalFontType, outlined = cache.edgeFontType, index = cache.defaultAntiAlias ? 1 : 0;
  }
  // Keeps the number of live fonts bounded. It must come before the references below are taken,
  // because clearing reassigns the vectors.
  if (cache.createdCount > 100) ClearCharacterGraphicCache();
  std::vector<int>& sizes = cache.handles[static_cast<std::size_t>(slot)][static_cast<std::size_t>(edge)]
                                        [static_cast<std::size_t>(index)];
  if (sizes.size() < static_cast<std::size_t>(size) + 1) sizes.resize(static_cast<std::size_t>(size) + 1, 0);
  int& entry = sizes[static_cast<std::size_t>(size)];
  if (entry != 0) return entry;
  const int type = edge >= 1 ? outlined : normal;
  const std::size_t s = static_cast<std::size_t>(slot);
  int handle = host.CreateFontByName(cache.fontNames[s], size, thickness, type, cache.slotCharSets[s], edge);
  if (handle <= 0) {
    // A failure may come from too many fonts, so all are dropped before the second try.
    ClearCharacterGraphicCache();
    handle = host.CreateFontByName(cache.fontNames[s], size, thickness, type, cache.slotCharSets[s], edge);
    if (handle <= 0) {
      host.ReportError("This font was not generable.", cache.fontNames[s], "");
      // The slot stays on the fallback face, so later sizes do not try the failed name again.
      cache.fontNames[s] = cache.fallbackFontName;
      handle = host.CreateFontByName(cache.fontNames[s], size, thickness, type, cache.slotCharSets[s], edge);
    }
  }
  // The clear above emptied the vectors: take the entry afresh.
  std::vector<int>& after = cache.handles[s][static_cast<std::size_t>(edge)][static_cast<std::size_t>(index)];
  if (after.size() < static_cast<std::size_t>(size) + 1) after.resize(static_cast<std::size_t>(size) + 1, 0);
  after[static_cast<std::size_t>(size)] = handle;
  cache.createdCount += 1;
  return handle;
}

// Rebuilds the icon tables from the list file if it can be read, otherwise from the files found in
// the folder.
void LoadIconImages() {
  TalkHost& host = *GetTalkHost();
  CharacterGraphicCache& cache = GetCharacterGraphicCache();
  ClearCharacterGraphicCache();
  // An entry of 0 marks a number without an icon.
  for (int graph : cache.iconGraphs)
    if (graph > 0) host.DeleteGraph(graph);
  cache.iconGraphs.clear();
  cache.iconWidths.assign(10000, 0);
  cache.iconHeights.assign(10000, 0);
  std::string folder = host.settings.dataFolder + host.settings.basicDataFolder;
  std::replace(folder.begin(), folder.end(), '\\', '/');
  std::vector<std::pair<std::string, int>> files;
  std::string list;
  if (host.ReadTextFile(folder + "EncodedIconList.xxxxx", list)) {
    std::string line;
    for (char c : list) {
      if (c == '\r') continue;
      // A name is taken when its line feed is reached; carriage returns were dropped above, so
      // both kinds of line ending work.
      if (c == '\n') {
        files.emplace_back(line, IconNumberOf(line, 4, 4));
        line.clear();
      } else {
        line.push_back(c);
      }
    }
  } else {
    for (const char* pattern : {"icon???.png", "icon????.png"})
      for (const std::string& name : host.ListFiles(folder, pattern)) files.emplace_back(name, IconNumberOf(name, 4, 4));
  }
  for (const auto& [name, number] : files) {
    // Names without a digit after the first four characters are skipped.
    if (number < 0) continue;
    std::vector<int> handles;
    if (!host.LoadDividedGraphic(folder + name, 1, 1, handles) || handles.empty() || handles[0] == -1) continue;
    // The list grows to the highest number seen: icon 12 makes 13 entries, with 0 in the gaps.
    if (cache.iconGraphs.size() < static_cast<std::size_t>(number) + 1)
      cache.iconGraphs.resize(static_cast<std::size_t>(number) + 1, 0);
    cache.iconGraphs[static_cast<std::size_t>(number)] = handles[0];
    int width = 0, height = 0;
    host.QueryGraphSize(handles[0], width, height);
    if (static_cast<std::size_t>(number) < cache.iconWidths.size()) {
      cache.iconWidths[static_cast<std::size_t>(number)] = width;
      cache.iconHeights[static_cast<std::size_t>(number)] = height;
    }
  }
}

}  // namespace engine
