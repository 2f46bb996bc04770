// What the loading files share: the packing of a request for the loader queue and the
// inactive wait.
#pragma once

#include <string>
#include <vector>

#include "ZeDodSource/ZdGraphics/GraphLoad.h"

namespace ZeDod {

struct UnpackedGraphLoadRequest {
  GraphLoadRequest Request;
  std::u16string Path;
  BaseImage Image;
  BaseImage Alpha;
  std::vector<HandleValue> Handles;
};

// Packs the request, its absolute path, its base image records and its piece handles (with a
// null target only the offset advances); false when the request cannot be packed.
bool PackGraphLoadRequest(std::uint8_t* target, int* offset, const GraphLoadRequest& request);
void UnpackGraphLoadRequest(const std::uint8_t* source, UnpackedGraphLoadRequest* out);
void WaitWhileInactiveForLoad(int onLoaderThread);

}  // namespace ZeDod
