// The library's own DirectShow filters: the movie renderer (decoded video into a CPU frame
// buffer and, with shaders, Y and UV planes) and the sample grabber (every sample passing
// through handed to a callback). What other modules may call.
#pragma once

#include "platform/dshow/DShowBase.h"
#include "ZeDodSource/Windows/ZdUseCStrmBaseFilter/MovieRender.h"
#include "ZeDodSource/Windows/ZdUseCStrmBaseFilter/SampleGrabber.h"

namespace ZeDod {

// What the filters use of the graphics front end. The default asks the active back end;
// tests replace it.
struct StrmFilterServices {
  int (*GetShaderModelVersion)();
};
StrmFilterServices& GetStrmFilterServices();
void ResetStrmFilterServices();

// Deletes a filter (or another object of the base classes) through its deleting destructor;
// nothing for null.
void DeleteDirectShowObject(D_CBaseObject* object);

}  // namespace ZeDod
