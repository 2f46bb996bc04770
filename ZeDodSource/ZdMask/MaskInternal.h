// What the mask files share.
#pragma once

#include "ZeDodSource/ZdMask/ZdMask.h"

namespace ZeDod {

// The record of a live Mask handle after its pending load; null otherwise.
MaskRecord* GetMaskRecord(HandleValue handle);
int IsMaskModuleStarted();
void SetMaskModuleStarted(int flag);
void WaitWhileInactiveForMask();

}  // namespace ZeDod
