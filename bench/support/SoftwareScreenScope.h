// The graphics module on the software path at a given size, 32-bit, without a window: the
// back screen is the draw target, no clip beyond the screen, plain blend and full brightness.
// Benchmarks that time software draws make one and draw through the library's entries.
#pragma once

#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "ZeDodSource/ZdGraphics/SoftwareDraw.h"

namespace zd_bench {

struct SoftwareScreenScope {
  SoftwareScreenScope(int width, int height) {
    ZeDod::ResetGraphicsBackendForTest();
    ZeDod::ResetGraphicsModuleForTest();
    ZeDod::InitializeMemImgTables();
    ZeDod::SetMemImgDefaultColorType(ZeDod::MemImgColorXrgb8);
    ZeDod::InitializeGraphHandle();
    auto& backend = ZeDod::GetGraphicsBackendState();
    backend.ScreenWidth = width;
    backend.ScreenHeight = height;
    backend.ScreenColourBits = 32;
    ZeDod::SetupSoftwareScreens();
    ZeDod::SetSoftwareDrawTarget(&ZeDod::GetSoftwareScreens().Screen);
    ZeDod::GetGraphicsState().Started = 1;
    auto& settings = ZeDod::GetDrawSettings();
    settings.DrawTarget = ZeDod::BackScreenHandle;
    settings.BlendGraph = -1;
    ZeDod::SetDrawClipRect(0, 0, width, height);
    ZeDod::SetMemImgBlendMode(0, 0);
    ZeDod::SetMemImgDrawBright(0xFFFFFF);
  }
  ~SoftwareScreenScope() {
    ZeDod::ReleaseSoftwareScreens();
    ZeDod::SetSoftwareDrawTarget(nullptr);
    ZeDod::TerminateGraphHandle();
    ZeDod::ResetGraphicsModuleForTest();
    ZeDod::ResetGraphicsBackendForTest();
  }
  SoftwareScreenScope(const SoftwareScreenScope&) = delete;
  SoftwareScreenScope& operator=(const SoftwareScreenScope&) = delete;
};

}  // namespace zd_bench
