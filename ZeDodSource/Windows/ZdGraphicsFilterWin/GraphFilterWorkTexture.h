// The work textures of both devices' filters: draw-target textures of power-of-two sizes that
// a filter's passes draw into, each kept in an entry of its device's table. Also where a
// second graph a filter samples lies in its texture.
#pragma once

#include "ZeDodSource/ZdGraphics/GraphSettings.h"
#include "ZeDodSource/ZdHandle/ZdHandle.h"

namespace ZeDod {

// Makes the texture of `settings` (then freed) of (1 << widthExponent) x (1 << heightExponent)
// into `entry`, which the handle's deletion empties again. -1 in `entry` and as the result,
// after the log's line "作業用描画可能テクスチャの作成に失敗しました Size:WxH", when it cannot
// be made.
HandleValue MakeFilterWorkTexture(GraphSetupSettings& settings, int widthExponent,
                                  int heightExponent, HandleValue& entry);

// A gradient graph's width and the texel of its top-left pixel in its first texture, as the
// gradient-map shaders take them (width, x, y); (1, 0, 0) for a handle that is no graph.
void FilterGradientPlace(HandleValue gradient, float out[3]);

}  // namespace ZeDod
