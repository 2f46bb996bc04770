// The engine's cache of loaded images, keyed by the file name the game data gives: each
// name loads once; its slot keeps the whole graph (entry 0) and the cells it was divided
// into (entries 1 .. columns x rows, row by row). Divided graphs outside the cache for the
// window graphics and icons.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace engine {

struct GraphicCache {
  std::map<std::string, int> names;         // file name as passed -> slot index
  std::vector<std::vector<int>> slots;      // graph handles per slot
  std::vector<int> columns;                 // division of each slot
  std::vector<int> rows;
  std::set<std::string> failed;             // names that failed to load (reported once)
};

GraphicCache& TheGraphicCache();

// Mode 1: a and b are the cell width and height in pixels; any other mode: a columns and b
// rows. True when the name is cached or was loaded now; a later load of a cached name keeps
// the first division.
bool LoadGraphic(int a, int b, int mode, const std::string& name);
// Every cached file again after the device was lost (mode 0: into the existing graphs) or
// re-created (mode 1: new graphs with the stored division). A missing file is reported and
// the next one is still reloaded.
void ReLoadGraphic(int mode);
// Deletes every cached graph and empties the cache; returns 1.
int ClearGraphicCache();
// Without the cache: the graph (the caller owns it and its cells), -1 on failure; with a list
// and at least 2 columns or rows, the list gets the graph and its cells.
int LoadDividedGraphic(int columns, int rows, std::vector<int>* list, bool quiet, const std::string& name);

// Lookup: the slot of a cached name (-1 none), and a graph of a cached name (entry 0 the
// whole image, 1 + r x columns + c a cell); -1 when the name or entry is not there.
int FindGraphicSlot(const std::string& name);
int CachedGraph(const std::string& name, int entry);
// The division of a cached name; false when it is not cached.
bool CachedDivision(const std::string& name, int& columns, int& rows);
// Draws entry of a cached name at (x, y) through the skeleton's graphics; false when the
// name or entry is not cached.
bool DrawCachedGraphic(const std::string& name, int entry, int x, int y, bool transparent);

}  // namespace engine
