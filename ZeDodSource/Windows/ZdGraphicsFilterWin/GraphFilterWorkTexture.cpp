/*
 * Creates draw-target textures for filter passes and, independently of that, reports where a
 * gradient graph lies within its texture.
 */
#include "ZeDodSource/Windows/ZdGraphicsFilterWin/GraphFilterWorkTexture.h"

#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdLog/ZdLog.h"

namespace ZeDod {

HandleValue MakeFilterWorkTexture(GraphSetupSettings& settings, int widthExponent,
                                  int heightExponent, HandleValue& entry) {
  const int width = 1 << widthExponent, height = 1 << heightExponent;
  entry = CreateGraphCore(settings, width, height, 0, 0, 0, 0);
  // Freed before the result is tested, so both returns leave the settings released.
  FreeGraphSetupSettings(&settings);
  if (entry < 0) {
    entry = -1;
    WriteLogFormat(u"作業用描画可能テクスチャの作成に失敗しました Size:%dx%d", width, height);
    return -1;
  }
  // The address of entry is registered with the handle, so entry must be storage that outlives the
  // texture, not a caller's local.
  SetHandleDeletedFlagPointer(entry, &entry);
  return entry;
}

void FilterGradientPlace(HandleValue gradient, float out[3]) {
  out[0] = 1.0f;
  out[1] = out[2] = 0.0f;
  const GraphRecord* graph = gradient > 0 ? GetGraphRecord(gradient, 0) : nullptr;
  // The (1, 0, 0) set above stands on this return.
  if (graph == nullptr || graph->TileCount < 1 || graph->Tiles == nullptr) return;
  out[0] = static_cast<float>(graph->Width > 0 ? graph->Width : 1);
  out[1] = static_cast<float>(graph->Tiles[0].SourceX);
  out[2] = static_cast<float>(graph->Tiles[0].SourceY);
}

}  // namespace ZeDod
