// The Direct3D 9 back end behind the front end's switch: its device entries fill the switch's
// record, and the device reaches the front end's screen size, draw targets, clip, graph
// restore, mask screen and input devices through its parts; the drawing half (batch, pools,
// graph textures) joins in D3D9DrawingConnect.cpp. Drawing entries without a body yet stay
// the switch's "nothing drawn" answers.
#include "ZeDodSource/Windows/ZuRezodireV3E9/Connect/D3D9Connect.h"

#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdInputWin/ZdInputWin.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9Device.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9ShaderPack.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9DeviceState.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9ShaderConstants.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "ZeDodSource/ZdGraphics/GraphRestore.h"
#include "ZeDodSource/ZdMask/ZdMask.h"

namespace ZeDod {

void ConnectDirect3D9Backend() {
  GraphicsDeviceBackend& backend = Direct3D9Backend();
  backend.Device_Setup = Graphics_D3D9_Device_Setup;
  backend.Device_Prepare = Graphics_D3D9_Device_Prepare;
  backend.Device_SetDefaultStates = Graphics_D3D9_Device_SetDefaultStates;
  backend.Device_Recreate = Graphics_D3D9_Device_Recreate;
  backend.Device_Release = Graphics_D3D9_Device_Release;
  backend.Device_Exists = Graphics_D3D9_Device_Exists;
  backend.Device_CheckLost = Graphics_D3D9_Device_CheckLost;
  backend.Terminate = Graphics_D3D9_Terminate;
  backend.SetDialogBoxMode = Graphics_D3D9_SetDialogBoxMode;

  D3D9DeviceParts& parts = GetD3D9DeviceParts();
  parts.SetScreenSizeValues = SetScreenSizeValues;
  parts.SetRenderTargetSlot = SetRenderTargetSlot;
  parts.GetRenderTargetSlot = [](int slot, int* graph, int* surface) {
    if (slot < 0 || slot >= MaxRenderTargetSlots) return -1;
    const RenderTargetSlot& s = GetGraphicsState().Slots[slot];
    if (slot > 0 && s.Handle == 0) return -1;
    *graph = s.Handle;
    *surface = s.Surface;
    return 0;
  };
  parts.RunGraphRestore = [] {
    RunGraphRestore();
    return 0;
  };
  parts.DeleteGraphsMarkedForDeviceLoss = DeleteGraphsMarkedForDeviceLoss;
  parts.RecreateMaskScreen = RecreateMaskScreen;
  parts.ReleaseMaskScreenBuffers = ReleaseMaskScreenBuffers;
  parts.SetDrawClipRect = SetDrawClipRect;
  parts.GetDrawArea = [](int area[4]) {
    const int* d = GetDrawSettings().DrawArea;
    for (int i = 0; i < 4; ++i) area[i] = d[i];
    return 0;
  };
  parts.CloseInputDevices = CloseInputDevices;
  parts.OpenInputDevices = OpenInputDevices;
  ConnectD3D9ShaderParts();
  parts.SetMonitorRect = [](const RECT& monitor) {
    GetGraphicsState().MonitorLeft = monitor.left;
    GetGraphicsState().MonitorTop = monitor.top;
  };

  // The state cache and the shader constants.
  parts.DeviceState_SetDefaults = Graphics_D3D9_DeviceState_SetDefaults;
  parts.DeviceState_Resend = Graphics_D3D9_DeviceState_Resend;
  parts.DeviceState_Restore = Graphics_D3D9_DeviceState_Restore;
  parts.DeviceState_ClearBindings = Graphics_D3D9_DeviceState_ClearBindings;
  // The sub back buffer becomes render target 0 whatever the cache holds.
  parts.DeviceState_SetRenderTarget = [](IDirect3DSurface9* surface, int slot) {
    const int kept = D3D9DeviceState.ResendAll;
    D3D9DeviceState.ResendAll = 1;
    const int result = Graphics_D3D9_DeviceState_SetRenderTarget(surface, slot);
    D3D9DeviceState.ResendAll = kept;
    return result;
  };
  parts.ConstantCache_Init = [] {
    return Graphics_D3D9_ShaderConstants_Init(&D3D9ShaderConstants);
  };
  parts.ConstantCache_Apply = [](int mask) {
    return Graphics_D3D9_ShaderConstants_Apply(&D3D9ShaderConstants, mask);
  };
  D3D9DeviceStateHooks& state = GetD3D9DeviceStateHooks();
  state.InvalidateStateCache = InvalidateStateCache;
  state.FrontAddressModes = [](int axis) -> int* {
    DrawSettings& d = GetDrawSettings();
    return axis == 0 ? d.AddressU : axis == 1 ? d.AddressV : d.AddressW;
  };

  // The device's first clears show the program's background colour, as the other paths do.
  GetD3D9ApiHooks().GetBackgroundColour = [](int rgb[3]) {
    const DrawStateExtras& e = GetDrawStateExtras();
    for (int i = 0; i < 3; ++i) rgb[i] = e.ClearColour[i];
    return e.ClearColourGiven ? 0 : -1;
  };

  ConnectDirect3D9DrawingHalf();
}

}  // namespace ZeDod
