#include "engine/screen/GraphicCache.h"

namespace engine {

GraphicCache& TheGraphicCache() {
  static GraphicCache cache;
  return cache;
}

bool LoadGraphic(int a, int b, int mode, const std::string& name) { return false; }
void ReLoadGraphic(int mode) {}
int ClearGraphicCache() { return 1; }
int LoadDividedGraphic(int columns, int rows, std::vector<int>* list, bool quiet, const std::string& name) {
  return -1;
}
int FindGraphicSlot(const std::string& name) { return -1; }
int CachedGraph(const std::string& name, int entry) { return -1; }
bool CachedDivision(const std::string& name, int& columns, int& rows) { return false; }
bool DrawCachedGraphic(const std::string& name, int entry, int x, int y, bool transparent) { return false; }

}  // namespace engine
