/*
 * Fills in the two function pointers by which the library starts and ends models.
 */
#include "ZeDodSource/ZdModel/ModelConnect.h"

#include "ZeDodSource/ZdModel/ZdModel.h"

namespace ZeDod {

void ConnectModelParts(ModelParts& parts) {
  parts.InitializeModelSystem = InitializeModelSystem;
  parts.TerminateModelSystem = TerminateModelSystem;
}

}  // namespace ZeDod
