// Joins the model layer to the library's start and end.
#pragma once

#include "ZeDodSource/Windows/ZdLibrary/Parts/ModelParts.h"

namespace ZeDod {

void ConnectModelParts(ModelParts& parts);

}  // namespace ZeDod
