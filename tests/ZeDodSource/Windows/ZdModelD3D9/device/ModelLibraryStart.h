// The library as the player starts it, for the model device tests: both back ends joined, a
// window of the given size, and the model system and both model back ends' states empty before
// the start and after the stop.
#pragma once

#include <unistd.h>

#include <string>

#include "ZeDodSource/Windows/ZdGraphicsD3D11/Connect/D3D11Connect.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdLibrary/ZdLibrary.h"
#include "ZeDodSource/Windows/ZdModelD3D11/ModelD3D11.h"
#include "ZeDodSource/Windows/ZdModelD3D9/ModelD3D9.h"
#include "ZeDodSource/Windows/ZdWindow/LibraryParts.h"
#include "ZeDodSource/Windows/ZdWindow/ZdWindow.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/Connect/D3D9Connect.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "ZeDodSource/ZdModel/ZdModel.h"
#include "platform/user32/User32.h"
#include "testkit/LibraryWindowJoin.h"

namespace zd_model_test {

inline void ForgetModelStates() {
  ZeDod::ResetModelSystemForTest();
  ZeDod::GetModelD3D9State() = {};
  ZeDod::GetModelD3D11State() = {};
}

// Starts the library on Direct3D 9 (api 1) or Direct3D 11 (api 2) with a `width` x `height`
// window; `folder` names the module folder (the process id is added). True when it runs on
// the device asked for; `*running` tells whether the library started at all (for the stop).
inline bool StartModelLibrary(int api, int width, int height, const std::string& folder,
                              bool* running) {
  using namespace ZeDod;
  ForgetModelStates();
  zd_test::JoinLibraryWindowed(
      folder + "-" + std::to_string(api) + "-" + std::to_string(::getpid()),
      {ConnectDirect3D11Backend, ConnectDirect3D9Backend});
  *running = false;
  if (SetScreenSizeAndDepth(width, height, 32, 0) != 0) return false;
  if (api == 1) SelectDirect3D9NoEx();
  *running = LibraryStartUp() == 0;
  return *running && GetGraphicsApi() == api;
}

inline void StopModelLibrary() {
  using namespace ZeDod;
  LibraryShutDown();
  SetScreenSizeAndDepth(640, 480, 16, 0);
  SetScreenSizeValues(0, 0);
  ResetLibraryParts();
  ForgetModelStates();
}

}  // namespace zd_model_test
