#include "engine/screen/GraphicCache.h"

#include <algorithm>
#include <cctype>

#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"
#include "engine/core/ErrorReporter.h"
#include "engine/core/Paths.h"
#include "engine/data/DataFileCursor.h"
#include "engine/screen/ScreenGraphics.h"
#include "engine/screen/ScreenText.h"

namespace engine {
namespace {

// The one path rule of the cache: a name below the game folder. Names that would leave it
// (absolute Windows or Unix paths, "..", drive letters) name no file the game may read.
bool CachePath(const std::string& name, std::string& path) {
  if (!IsSafeFilePath(name, 0)) return false;
  // Graphic names in game data are relative to the data folder inside the game folder.
  path = StartUpState().GameFolder + StartUpState().DataFolder + name;
  CheckPathLength(path);
  return true;
}

// Cells of the graph row by row into the list, each sharing a rectangle of the image.
void AppendCells(std::vector<int>& list, int graph, int columns, int rows) {
  ScreenGraphics& gfx = GetScreenGraphics();
  int width = 0, height = 0;
  gfx.QueryGraphSize(graph, width, height);
  const int cellW = columns > 0 ? width / columns : 0;
  const int cellH = rows > 0 ? height / rows : 0;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      list.push_back(graph == -1 ? -1 : gfx.CutGraph(c * cellW, r * cellH, cellW, cellH, graph));
    }
  }
}

// The report of a graph that could not be made from the file's bytes.
void ReportUndecodable(const std::string& name) {
  ScreenGraphics& gfx = GetScreenGraphics();
  std::string upper = name;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  bool movie = false;
  for (const char* ext : {".MP4", ".OGV", ".MPG", ".AVI"}) {
    const std::size_t at = upper.find(ext);
    if (at != std::string::npos && at + 4 == upper.size()) movie = true;
  }
  if (movie) {
    gfx.ReportError(gfx.LookupUiText("■LoadGraphic error:動画ファイルは読み込めません"), name, "");
  } else {
    // The file was read whole: what failed is its content, not the access to it.
    gfx.ReportError(gfx.LookupUiText("■LoadGraphic error:画像ファイルが破損しているか、読み込めない形式です"),
                    name, "");
  }
}

// The report of a graphic refused for memory, its read or its decode; false when the last
// failure was not for memory.
bool ReportedAsMemory(const std::string& name) {
  ScreenGraphics& gfx = GetScreenGraphics();
  const std::string refusal = gfx.LoadMemoryRefusal();
  if (refusal.empty()) return false;
  gfx.ReportError(
      FillFormat(gfx.LookupUiText("%s を読み込みましたが画像データにできませんでした。メモリ不足の疑いがあります。"), {name}),
      refusal, "");
  return true;
}

// The graphic's file, read within the memory for graphs.
GameFileRead ReadGraphic(const std::string& name, std::string& path, GameFileBytes& bytes) {
  return CachePath(name, path) ? GetScreenGraphics().ReadGraphFile(path, bytes) : GameFileRead::kMissing;
}

}  // namespace

GraphicCache& TheGraphicCache() {
  static GraphicCache cache;
  return cache;
}

bool LoadGraphic(int a, int b, int mode, const std::string& name) {
  GraphicCache& cache = TheGraphicCache();
  if (cache.names.count(name) != 0) return true;
  if (name.empty()) return false;
  // A file that failed once is reported once: asked again (a sprite retries every frame), it
  // fails quietly and the caller draws without it.
  if (cache.failed.count(name) != 0) return false;
  ScreenGraphics& gfx = GetScreenGraphics();
  std::string path;
  GameFileBytes bytes;
  const GameFileRead read = ReadGraphic(name, path, bytes);
  if (read == GameFileRead::kRefused) {
    cache.failed.insert(name);
    ReportedAsMemory(name);
    return false;
  }
  if (read != GameFileRead::kRead) {
    const std::string text = FillFormat(gfx.LookupUiText("■エラー:「%s」が見つかりません\n"), {name});
    cache.failed.insert(name);
    gfx.ReportError(gfx.LookupUiText("■LoadGraphic error:以下のファイルが見つかりません"), text,
                    gfx.LookupUiText("ファイル読み込みエラー　※このままプレイを続行すると強制終了の恐れがあります"));
    return false;
  }
  // The bytes were read to find the file: the graph is made from them (the same image a load
  // from the path gives, and one read of the file instead of two).
  const int graph = gfx.LoadGraphFromBytes(bytes);
  bytes.Clear();
  if (graph == -1) {
    cache.failed.insert(name);
    if (!ReportedAsMemory(name)) ReportUndecodable(name);
    return false;
  }
  int width = 0, height = 0;
  gfx.QueryGraphSize(graph, width, height);
  int columns = a, rows = b;
  if (mode == 1) {
    // Cells need a positive size; a zero size gives no cells rather than a division by 0.
    columns = a > 0 ? width / a : 0;
    rows = b > 0 ? height / b : 0;
  }
  columns = std::max(columns, 0);
  rows = std::max(rows, 0);
  cache.names[name] = static_cast<int>(cache.slots.size());
  cache.columns.push_back(columns);
  cache.rows.push_back(rows);
  std::vector<int> slot{graph};
  AppendCells(slot, graph, columns, rows);
  cache.slots.push_back(std::move(slot));
  return true;
}

void ReLoadGraphic(int mode) {
  GraphicCache& cache = TheGraphicCache();
  ScreenGraphics& gfx = GetScreenGraphics();
  for (const auto& [name, index] : cache.names) {
    std::vector<int>& slot = cache.slots[static_cast<std::size_t>(index)];
    std::string path;
    GameFileBytes bytes;
    const GameFileRead read = ReadGraphic(name, path, bytes);
    if (read == GameFileRead::kRefused) {
      ReportedAsMemory(name);
      continue;
    }
    if (read != GameFileRead::kRead) {
      // One missing file loses only its own graphs: the others are still reloaded.
      const std::string text =
          FillFormat(gfx.LookupUiText("■ReLoadGraphic error:ファイル %s が見つかりません\n%s"), {path.empty() ? name : path, name});
      gfx.ReportError(text, gfx.LookupUiText("ファイル読み込みエラー"), "");
      continue;
    }
    if (mode == 1) {
      for (int handle : slot) gfx.DeleteGraph(handle);
      slot.clear();
      // The bytes were read to find the file: the graph is made from them (the same image a load
      // from the path gives, and one read of the file instead of two).
      const int graph = gfx.LoadGraphFromBytes(bytes);
      slot.push_back(graph);
      AppendCells(slot, graph, cache.columns[static_cast<std::size_t>(index)], cache.rows[static_cast<std::size_t>(index)]);
    } else if (!slot.empty()) {
      gfx.ReloadGraphFromBytes(bytes, slot[0]);
    }
  }
}

int ClearGraphicCache() {
  GraphicCache& cache = TheGraphicCache();
  ScreenGraphics& gfx = GetScreenGraphics();
  for (const std::vector<int>& slot : cache.slots) {
    for (int handle : slot) gfx.DeleteGraph(handle);
  }
  cache.slots.clear();
  cache.names.clear();
  cache.failed.clear();
  cache.columns.clear();
  cache.rows.clear();
  return 1;
}

int LoadDividedGraphic(int columns, int rows, std::vector<int>* list, bool quiet, const std::string& name) {
  if (name.empty()) return -1;
  ScreenGraphics& gfx = GetScreenGraphics();
  std::string path;
  GameFileBytes bytes;
  const bool safe = CachePath(name, path);
  const GameFileRead read = safe ? gfx.ReadGraphFile(path, bytes) : GameFileRead::kMissing;
  if (read == GameFileRead::kRefused) {
    if (!quiet) ReportedAsMemory(name);
    return -1;
  }
  if (read != GameFileRead::kRead) {
    if (!quiet) {
      const std::string text = FillFormat(gfx.LookupUiText("■ファイル %s (分割 %d,%d)が見つかりません\n"),
                                          {safe ? path : name, std::to_string(columns), std::to_string(rows)});
      gfx.ReportError(text, gfx.LookupUiText("ファイル読み込みエラー"), "");
    }
    return -1;
  }
  // The bytes were read to find the file: the graph is made from them (the same image a load
  // from the path gives, and one read of the file instead of two).
  const int graph = gfx.LoadGraphFromBytes(bytes);
  bytes.Clear();
  if (graph == -1 && !ReportedAsMemory(name)) {
    gfx.ReportError(FillFormat(gfx.LookupUiText("【ERROR】 ファイル[ %s ]が正常に読み込めませんでした。"), {name}), "",
                    ProcessingPointText());
  }
  if (list != nullptr && (columns >= 2 || rows >= 2)) {
    list->clear();
    list->push_back(graph);
    AppendCells(*list, graph, std::max(columns, 0), std::max(rows, 0));
  }
  return graph;
}

int FindGraphicSlot(const std::string& name) {
  const GraphicCache& cache = TheGraphicCache();
  const auto it = cache.names.find(name);
  return it == cache.names.end() ? -1 : it->second;
}

int CachedGraph(const std::string& name, int entry) {
  const int slot = FindGraphicSlot(name);
  if (slot < 0) return -1;
  const std::vector<int>& list = TheGraphicCache().slots[static_cast<std::size_t>(slot)];
  if (entry < 0 || entry >= static_cast<int>(list.size())) return -1;
  return list[static_cast<std::size_t>(entry)];
}

bool CachedDivision(const std::string& name, int& columns, int& rows) {
  const int slot = FindGraphicSlot(name);
  if (slot < 0) return false;
  columns = TheGraphicCache().columns[static_cast<std::size_t>(slot)];
  rows = TheGraphicCache().rows[static_cast<std::size_t>(slot)];
  return true;
}

bool DrawCachedGraphic(const std::string& name, int entry, int x, int y, bool transparent) {
  const int graph = CachedGraph(name, entry);
  if (graph == -1) return false;
  Services().Graphics().BlitGraph(x, y, graph, transparent);
  return true;
}

}  // namespace engine
