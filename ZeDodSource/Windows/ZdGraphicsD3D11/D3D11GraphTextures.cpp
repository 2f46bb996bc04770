// The device objects of every live graph around a device re-creation: released before the old
// device goes (a texture of a dead device can neither be drawn nor freed later) and made
// again, empty, on the new one; the graph restore then refills their contents. Buffer, shader
// and shadow-map handles go and come back with them (D3D11HandleParts.h).
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11GraphTextures.h"

#include <unordered_set>
#include <vector>

#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11DeviceState.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11HandleParts.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11Texture.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/MovieGraph.h"
#include "ZeDodSource/ZdHandle/ZdHandle.h"

namespace ZeDod {

namespace {

// Every shared image of a live graph, once each (graphs cut from one image share it), in
// slot order.
std::vector<GraphSharedImage*> LiveSharedImages() {
  std::vector<GraphSharedImage*> images;
  HandleTypeInfo& info = HandleTypeTable[HANDLETYPE_GRAPH];
  if (!info.UsedFlag || info.Slots == nullptr) return images;
  std::unordered_set<const GraphSharedImage*> seen;
  for (int i = info.LowestIndex; i <= info.HighestIndex && i < info.MaxCount; ++i) {
    auto* graph = reinterpret_cast<GraphRecord*>(info.Slots[i]);
    if (graph == nullptr || graph->Shared == nullptr || graph->Shared->Pieces == nullptr) continue;
    if (graph->Shared->TextureRecords == nullptr) continue;  // a software graph
    if (seen.insert(graph->Shared).second) images.push_back(graph->Shared);
  }
  return images;
}

}  // namespace

int Graphics_D3D11_GraphTextures_ReleaseAll() {
  for (GraphSharedImage* shared : LiveSharedImages()) {
    Graphics_D3D11_GraphTexture_Release(shared);
    if (shared->MovieHandle >= 0) GetGraphMovieParts().InvalidateMovieSurface(shared->MovieHandle);
  }
  Graphics_D3D11_HandleParts_ReleaseAll();
  Graphics_D3D11_DeviceState_ForgetBindings();
  return 0;
}

int Graphics_D3D11_GraphTextures_RestoreAll() {
  int result = 0;
  for (GraphSharedImage* shared : LiveSharedImages()) {
    if (Graphics_D3D11_GraphTexture_Create(shared, 0) < 0) result = -1;
  }
  if (Graphics_D3D11_HandleParts_RestoreAll() < 0) result = -1;
  return result;
}

}  // namespace ZeDod
