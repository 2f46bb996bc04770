// The filter shaders of both devices: one Shader handle per member name of the built-in filter
// pack, made on first use and kept; deleting the handle (the device's end or loss deletes all
// Shader handles) empties the entry, so the next use makes it again.
#pragma once

#include "ZeDodSource/ZdHandle/ZdHandle.h"

namespace ZeDod {

// The member's Shader handle, made with `load` (the active device's loader: member name ->
// pixel Shader handle or -1) when the cache has none. A member that cannot be made logs
// "フィルター用シェーダーの作成に失敗しました <name>" and gives -1.
HandleValue GetFilterShader(const char* member, HandleValue (*load)(const char* member));
// The cached handle of a member, -1 when none (for tests).
HandleValue PeekFilterShader(const char* member);
void ResetFilterShaderCacheForTest();

}  // namespace ZeDod
