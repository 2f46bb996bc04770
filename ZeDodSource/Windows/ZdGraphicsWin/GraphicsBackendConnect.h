// Fills the back-end switch's slots of the library's graphics table.
#pragma once

#include "ZeDodSource/Windows/ZdLibrary/Parts/GraphicsParts.h"

namespace ZeDod {

void ConnectGraphicsBackendParts(GraphicsParts& parts);

}  // namespace ZeDod
