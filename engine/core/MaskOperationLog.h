// What the mask screen has been given since its last whole fill: the device holds the mask
// screen, so after a device loss the same mask is rebuilt by replaying these operations.
// The operations live with the screen (engine/screen/MaskLog.h); the record lives here so the
// map and the error report can ask whether the mask screen exists.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace engine {

struct MaskOperation {
  int x = 0;  // -9999 marks a fill
  int y = 0;
  int value = 0;  // draw mode, or the fill value
};

struct MaskOperationLog {
  int maskScreen = 0;                    // 1 once the engine created the mask screen
  std::map<std::string, int> images;     // mask file name -> Mask handle (-1 when missing)
  std::vector<MaskOperation> entries;
  std::vector<std::string> names;        // parallel to entries; empty for a fill
  int logging = 1;                       // operations are recorded while above 0
};

}  // namespace engine
