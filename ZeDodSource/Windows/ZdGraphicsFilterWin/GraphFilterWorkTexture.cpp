#include "ZeDodSource/Windows/ZdGraphicsFilterWin/GraphFilterWorkTexture.h"

#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdLog/ZdLog.h"

namespace ZeDod {

HandleValue MakeFilterWorkTexture(GraphSetupSettings& settings, int widthExponent,
                                  int heightExponent, HandleValue& entry) {
  const int width = 1 << widthExponent, height = 1 << heightExponent;
  entry = CreateGraphCore(settings, width, height, 0, 0, 0, 0);
  FreeGraphSetupSettings(&settings);
  if (entry < 0) {
    entry = -1;
    WriteLogFormat(u"作業用描画可能テクスチャの作成に失敗しました Size:%dx%d", width, height);
    return -1;
  }
  SetHandleDeletedFlagPointer(entry, &entry);
  return entry;
}

}  // namespace ZeDod
