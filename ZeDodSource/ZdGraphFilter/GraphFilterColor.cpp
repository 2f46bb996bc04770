#include "ZeDodSource/ZdGraphFilter/ZdGraphFilter.h"

namespace ZeDod {

int RunFilter_ColorKind(GraphFilterContext* context, int kind, const GraphFilterParams& params) {
  if (IsFilterShaderAvailable()) {
    if (GetGraphFilterDevice().ColorKind) GetGraphFilterDevice().ColorKind(context, kind, &params);
    return 0;
  }
  // The software forms of the per-pixel kinds are not there yet.
  return -1;
}

}  // namespace ZeDod
