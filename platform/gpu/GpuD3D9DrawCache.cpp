// The Direct3D 9 device's draw memory: the stage-state key of the generated stage programs.
#include "platform/gpu/GpuD3D9DrawCache.h"

#include <iterator>

#include "platform/d3d9/D3D9TextureStages.h"
#include "platform/gpu/GpuD3D9.h"

namespace zd_gpu {

// Folds the key's words in order, FNV-1a style but a whole DWORD per step; unused stages count as
// zeros, so keys equal under memcmp hash alike.
std::size_t D3D9StageStateKeyHash::operator()(const D3D9StageStateKey& key) const {
  std::size_t hash = 1469598103934665603ull;
  for (DWORD word : key.words) hash = (hash ^ word) * 1099511628211ull;
  return hash;
}

D3D9StageStateKey ReadD3D9StageStateKey(const D3D9States& states, const bool* textured, bool flat, bool alphaTest) {
  static constexpr DWORD kRead[] = {D3DTSS_COLOROP,  D3DTSS_COLORARG1, D3DTSS_COLORARG2,     D3DTSS_ALPHAOP,
                                    D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2, D3DTSS_TEXCOORDINDEX, D3DTSS_RESULTARG};
  D3D9StageStateKey key;
  DWORD stages = 0;
  for (; stages < D3D9States::kStages; ++stages) {
    // Each stage takes nine words, eight states in kRead's order and then the texture flag, so
    // stage 2 starts at word 18.
    DWORD* at = key.words + stages * D3D9StageStateKey::kStageWords;
    for (std::size_t i = 0; i < std::size(kRead); ++i)
      states.GetTextureStageState(stages, static_cast<D3DTEXTURESTAGESTATETYPE>(kRead[i]), &at[i]);
    if (at[0] == D3DTOP_DISABLE) {
      // The disabled stage's other states were already read in; left there, they would make keys
      // differ for identical programs.
      for (std::size_t i = 0; i < std::size(kRead); ++i) at[i] = 0;
      break;
    }
    at[std::size(kRead)] = textured[stages] ? 1 : 0;
  }
  // Two stages with the alpha test and no flat shading give 2 << 2 | 2 = 10; SampledUnits shifts
  // the count back out.
  key.words[D3D9StageStateKey::kWords - 1] = stages << 2 | (alphaTest ? 2u : 0u) | (flat ? 1u : 0u);
  return key;
}

}  // namespace zd_gpu
