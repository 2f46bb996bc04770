// What the Direct3D 9 back end's files read of the front end: every slot starts at the answer of
// a back end without a front end, and joining the back end leaves at that answer only the slots
// it has no function for.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ZeDodSource/Windows/ZuRezodireV3E9/Connect/D3D9Connect.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9Device.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9DeviceState.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9DrawTarget.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9DrawTargetRead.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9GraphTextures.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9PlatformEntries.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9Present.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9SysMemPools.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9TextureBinding.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9VertexBatch.h"
#include "tests/support/SlotTables.h"

namespace {

using namespace ZeDod;

// One table: its slots at the fresh body now, a fresh start of it, and a restore.
struct BackEndTableCase {
  const char* Name;
  std::function<std::vector<std::string>()> AtFresh;
  std::function<void()> Fresh;
  std::function<void()> Restore;
  std::size_t SlotCount;
  std::vector<std::string> LeftFresh;
};

template <class Table>
BackEndTableCase TableCase(const char* name, Table& (*get)(), std::vector<zd_test::SlotName> names,
                           std::vector<std::string> leftFresh) {
  auto kept = std::make_shared<Table>(get());
  return {name,
          [get, names] { return zd_test::SlotsAtFreshBody(get(), names); },
          [get] { get() = Table{}; },
          [get, kept] { get() = *kept; },
          sizeof(Table) / sizeof(void (*)()),
          std::move(leftFresh)};
}

std::vector<BackEndTableCase> BackEndTables() {
  return {
      // The back end joins the model layer that stands on it with itself.
      TableCase<D3D9DeviceParts>(
          "D3D9DeviceParts", GetD3D9DeviceParts,
          {ZD_SLOT(D3D9DeviceParts, SetRenderTargetSlot), ZD_SLOT(D3D9DeviceParts, GetRenderTargetSlot),
           ZD_SLOT(D3D9DeviceParts, RunGraphRestore), ZD_SLOT(D3D9DeviceParts, SetDrawClipRect),
           ZD_SLOT(D3D9DeviceParts, GetDrawArea), ZD_SLOT(D3D9DeviceParts, GetMatrix),
           ZD_SLOT(D3D9DeviceParts, ResendMatrix), ZD_SLOT(D3D9DeviceParts, ProbeCircle),
           ZD_SLOT(D3D9DeviceParts, CloseInputDevices), ZD_SLOT(D3D9DeviceParts, OpenInputDevices),
           ZD_SLOT(D3D9DeviceParts, ReleaseModelDeviceResources), ZD_SLOT(D3D9DeviceParts, RestoreModelVertexBuffers)},
          {}),
      // No depth graph nor pending model draw is joined; the depth surface is bound directly; the
      // mask back end, not this one, gives its drawing surface.
      TableCase<D3D9DrawTargetParts>(
          "D3D9DrawTargetParts", GetD3D9DrawTargetParts,
          {ZD_SLOT(D3D9DrawTargetParts, DrawScreen), ZD_SLOT(D3D9DrawTargetParts, Graph),
           ZD_SLOT(D3D9DrawTargetParts, ShadowMap), ZD_SLOT(D3D9DrawTargetParts, DepthGraph),
           ZD_SLOT(D3D9DrawTargetParts, DrawScreenSize), ZD_SLOT(D3D9DrawTargetParts, DrawArea),
           ZD_SLOT(D3D9DrawTargetParts, BackgroundColour), ZD_SLOT(D3D9DrawTargetParts, RenderTargetSlot),
           ZD_SLOT(D3D9DrawTargetParts, StoreRenderTargetSlot), ZD_SLOT(D3D9DrawTargetParts, DrawTargetAlpha),
           ZD_SLOT(D3D9DrawTargetParts, SetDrawTargetAlpha), ZD_SLOT(D3D9DrawTargetParts, MarkSettingsChanged),
           ZD_SLOT(D3D9DrawTargetParts, Mark2DProjectionChanged), ZD_SLOT(D3D9DrawTargetParts, MaskActive),
           ZD_SLOT(D3D9DrawTargetParts, MaskDrawSurface), ZD_SLOT(D3D9DrawTargetParts, ApplyDrawTargetDepthBuffer),
           ZD_SLOT(D3D9DrawTargetParts, FlushPendingModelDraw)},
          {"DepthGraph", "MaskDrawSurface", "ApplyDrawTargetDepthBuffer", "FlushPendingModelDraw"}),
      // The batch reaches every part it names.
      TableCase<D3D9VertexBatchParts>(
          "D3D9VertexBatchParts", GetD3D9VertexBatchParts,
          {ZD_SLOT(D3D9VertexBatchParts, SetVertexType), ZD_SLOT(D3D9VertexBatchParts, IsWindowDestroyed),
           ZD_SLOT(D3D9VertexBatchParts, CountDrawCall), ZD_SLOT(D3D9VertexBatchParts, IsDrawTexture),
           ZD_SLOT(D3D9VertexBatchParts, SetDrawTexture), ZD_SLOT(D3D9VertexBatchParts, SetBlendTexture),
           ZD_SLOT(D3D9VertexBatchParts, BlendScale), ZD_SLOT(D3D9VertexBatchParts, RebindTextures),
           ZD_SLOT(D3D9VertexBatchParts, DrawArea), ZD_SLOT(D3D9VertexBatchParts, DrawAreaF),
           ZD_SLOT(D3D9VertexBatchParts, Depth2D), ZD_SLOT(D3D9VertexBatchParts, SettingsChanged),
           ZD_SLOT(D3D9VertexBatchParts, StateDirty)},
          {}),
      // The state cache reaches the binding, the shader set, the batch, the draw targets and the
      // front end. The front end keeps no material extension values nor shader-vertex setting;
      // the mask screen's own join swaps the pixel shaders.
      TableCase<D3D9DeviceStateHooks>(
          "D3D9DeviceStateHooks", GetD3D9DeviceStateHooks,
          {ZD_SLOT(D3D9DeviceStateHooks, BindTextures), ZD_SLOT(D3D9DeviceStateHooks, RestoreBlendDescription),
           ZD_SLOT(D3D9DeviceStateHooks, ShadersInUse),
           ZD_SLOT(D3D9DeviceStateHooks, BaseVertexShader), ZD_SLOT(D3D9DeviceStateHooks, ResolveShaderHandle),
           ZD_SLOT(D3D9DeviceStateHooks, StartBatch), ZD_SLOT(D3D9DeviceStateHooks, DrawPreparation),
           ZD_SLOT(D3D9DeviceStateHooks, CurrentTargetSurface), ZD_SLOT(D3D9DeviceStateHooks, InvalidateStateCache),
           ZD_SLOT(D3D9DeviceStateHooks, FrontAddressModes), ZD_SLOT(D3D9DeviceStateHooks, GetMaterialExtra),
           ZD_SLOT(D3D9DeviceStateHooks, ShaderVertexSetting), ZD_SLOT(D3D9DeviceStateHooks, ScreenProjectionActive),
           ZD_SLOT(D3D9DeviceStateHooks, DrawnPixelShader)},
          {"GetMaterialExtra", "ShaderVertexSetting", "DrawnPixelShader"}),
      // The binding reaches the state cache, the front end and the batch for every slot.
      TableCase<D3D9TextureBindingHooks>(
          "D3D9TextureBindingHooks", GetD3D9TextureBindingHooks,
          {ZD_SLOT(D3D9TextureBindingHooks, ResendAll), ZD_SLOT(D3D9TextureBindingHooks, SetResendAll),
           ZD_SLOT(D3D9TextureBindingHooks, SetDrawStateDirty), ZD_SLOT(D3D9TextureBindingHooks, Flush),
           ZD_SLOT(D3D9TextureBindingHooks, DepthTestOn), ZD_SLOT(D3D9TextureBindingHooks, SetVertexType),
           ZD_SLOT(D3D9TextureBindingHooks, SetSkipDraw), ZD_SLOT(D3D9TextureBindingHooks, ResendFilterAndAnisotropy),
           ZD_SLOT(D3D9TextureBindingHooks, GraphTexture), ZD_SLOT(D3D9TextureBindingHooks, ShadowMapTexture),
           ZD_SLOT(D3D9TextureBindingHooks, WhiteTextureGraph), ZD_SLOT(D3D9TextureBindingHooks, SetPixelShader),
           ZD_SLOT(D3D9TextureBindingHooks, ClearPixelShader), ZD_SLOT(D3D9TextureBindingHooks, ClearVertexShader),
           ZD_SLOT(D3D9TextureBindingHooks, SetShaderConstants)},
          {}),
      TableCase<D3D9GraphTextureParts>(
          "D3D9GraphTextureParts", GetD3D9GraphTextureParts,
          {ZD_SLOT(D3D9GraphTextureParts, FlushBatch), ZD_SLOT(D3D9GraphTextureParts, EndScene),
           ZD_SLOT(D3D9GraphTextureParts, ForgetTexture), ZD_SLOT(D3D9GraphTextureParts, LockDrawTargetPixels),
           ZD_SLOT(D3D9GraphTextureParts, UnlockDrawTargetPixels), ZD_SLOT(D3D9GraphTextureParts, TransferImageToGraph)},
          {}),
      TableCase<D3D9ReadParts>("D3D9ReadParts", GetD3D9ReadParts,
                               {ZD_SLOT(D3D9ReadParts, LockDrawTargetPixels), ZD_SLOT(D3D9ReadParts, UnlockDrawTargetPixels)},
                               {}),
      TableCase<D3D9EntryParts>(
          "D3D9EntryParts", GetD3D9EntryParts,
          {ZD_SLOT(D3D9EntryParts, BlendModeAndParam), ZD_SLOT(D3D9EntryParts, Brightness),
           ZD_SLOT(D3D9EntryParts, AdditiveColour), ZD_SLOT(D3D9EntryParts, ClearBlendGraph),
           ZD_SLOT(D3D9EntryParts, FogEnable), ZD_SLOT(D3D9EntryParts, ShadowMapSlots),
           ZD_SLOT(D3D9EntryParts, EnabledLights)},
          {}),
      // No picture is set for the times the window is inactive.
      TableCase<D3D9PresentParts>("D3D9PresentParts", GetD3D9PresentParts,
                                  {ZD_SLOT(D3D9PresentParts, IsAppActive), ZD_SLOT(D3D9PresentParts, ShowsInactiveImage)},
                                  {"ShowsInactiveImage"}),
      // The pools keep the library's clock and the loader's main-thread test: nothing replaces
      // them outside tests.
      TableCase<D3D9SysMemPoolParts>("D3D9SysMemPoolParts", GetD3D9SysMemPoolParts,
                                     {ZD_SLOT(D3D9SysMemPoolParts, Now), ZD_SLOT(D3D9SysMemPoolParts, IsMainThread)},
                                     {"Now", "IsMainThread"}),
  };
}

TEST(D3D9BackEndSlots, JoiningTheBackEndLeavesOnlySlotsWithoutAFunctionAtTheirFreshBody) {
  std::vector<BackEndTableCase> tables = BackEndTables();
  for (BackEndTableCase& table : tables) {
    table.Fresh();
    EXPECT_EQ(table.AtFresh().size(), table.SlotCount) << table.Name;
  }
  ConnectDirect3D9Backend();
  for (BackEndTableCase& table : tables) {
    EXPECT_EQ(table.AtFresh(), table.LeftFresh) << table.Name;
    table.Restore();
  }
}

}  // namespace
