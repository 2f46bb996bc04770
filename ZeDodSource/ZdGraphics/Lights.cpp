// The light table: up to 4096 lights with handle values of their own (type 11, outside the
// registered handle types), the default light, and the sending of changed lights to the device
// in type order (directional, spot, point).
#include <cmath>

#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/ZdGraphics/Draw3D.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"
#include "ZeDodSource/ZdLog/ZdLog.h"

namespace ZeDod {

namespace {

int SlotOf(HandleValue light) {
  if (light < 0 || HandleValueType(light) != LightHandleType) return -1;
  const int slot = HandleValueIndex(light);
  // The index field of a handle is wider than the table, so the slot is checked before anyone
  // indexes Slots with it.
  return slot < MaxLights ? slot : -1;
}

}  // namespace

LightTable& GetLightTable() {
  static LightTable table = [] {
    LightTable t{};
    // Slot handles are never negative, so -1 can stand for having no default light.
    t.DefaultLight = -1;
    return t;
  }();
  return table;
}

LightRecord* GetLightRecord(HandleValue light) {
  const int slot = SlotOf(light);
  if (slot < 0) return nullptr;
  LightRecord* record = GetLightTable().Slots[slot];
  // The slot may have been given to another light since; its newer check id then differs and the
  // old handle is refused.
  if (record == nullptr || record->CheckId != HandleValueCheck(light)) return nullptr;
  return record;
}

HandleValue CreateLightRecord() {
  LightTable& t = GetLightTable();
  // HighWater is one past the last used slot, so the slot there is free. Holes below it are filled
  // only once it has reached MaxLights.
  int slot = t.HighWater;
  if (slot >= MaxLights) {
    // The table is full up to its end: take the first empty slot, if any.
    slot = -1;
    for (int i = 0; i < MaxLights && slot < 0; ++i)
      if (t.Slots[i] == nullptr) slot = i;
    if (slot < 0) return -1;
  }
  auto* record = static_cast<LightRecord*>(ZD_CALLOC(sizeof(LightRecord)));
  if (record == nullptr) {
    WriteLogText(u"ライト用のメモリの確保に失敗しました\n");
    return -1;
  }
  LightDescription& l = record->Light;
  for (int i = 0; i < 4; ++i) {
    l.Diffuse[i] = 1.0f;
    l.Specular[i] = 1.0f;
    l.Ambient[i] = 0.33f;
  }
  l.Range = 2000.0f;
  l.Falloff = 1.0f;
  l.Attenuation0 = 0.1f;
  l.Theta = 2.0f;
  l.Phi = 2.0f;
  // No device index equals -1, so the next ApplyLightsToDevice is sure to send the light.
  record->DeviceIndex = -1;
  record->CheckId = t.NextId;
  // The ids run from 0 to 254 and start again at 0.
  t.NextId = t.NextId >= 254 ? 0 : t.NextId + 1;
  // The slot lies in the low 18 bits, the check id above it and the type 11 above that: slot 5
  // with id 3 gives 0x2C0C0005.
  record->Handle = static_cast<HandleValue>(static_cast<std::uint32_t>(slot) |
                                            (static_cast<std::uint32_t>(record->CheckId | 0xB00) << 18));
  t.Slots[slot] = record;
  ++t.Count;
  if (slot >= t.HighWater) t.HighWater = slot + 1;
  // The light is enabled by handle, so its record must already be in its slot.
  EnableLightRecord(record->Handle);
  return record->Handle;
}

HandleValue CreateDirectionalLight(double x, double y, double z) {
  const HandleValue light = CreateLightRecord();
  LightRecord* record = GetLightRecord(light);
  if (record == nullptr) return -1;
  record->Light.Type = 3;
  const double length = std::sqrt(x * x + y * y + z * z);
  // The direction is stored at length 1: (3, 0, 4) becomes (0.6, 0, 0.8). A zero vector leaves the
  // zeros of the fresh record.
  if (length > 0) {
    record->Light.Direction[0] = static_cast<float>(x / length);
    record->Light.Direction[1] = static_cast<float>(y / length);
    record->Light.Direction[2] = static_cast<float>(z / length);
  }
  return light;
}

int DeleteLight(HandleValue light) {
  LightRecord* record = GetLightRecord(light);
  if (record == nullptr) return -1;
  LightTable& t = GetLightTable();
  const int slot = HandleValueIndex(light);
  ZD_FREE(record);
  t.Slots[slot] = nullptr;
  // HighWater then drops past every empty slot at the end: with slot 1 already empty, deleting
  // slot 2 takes it from 3 to 1.
  --t.Count;
  while (t.HighWater > 0 && t.Slots[t.HighWater - 1] == nullptr) --t.HighWater;
  if (t.DefaultLight == light) t.DefaultLight = -1;
  t.Changed = 1;
  return 0;
}

int DeleteAllLightsButDefault() {
  LightTable& t = GetLightTable();
  // Going down from the top keeps the loop right while DeleteLight lowers HighWater.
  for (int i = t.HighWater - 1; i >= 0; --i) {
    LightRecord* record = t.Slots[i];
    if (record != nullptr && record->Handle != t.DefaultLight) DeleteLight(record->Handle);
  }
  return 0;
}

int EnableLightRecord(HandleValue light) {
  LightRecord* record = GetLightRecord(light);
  if (record == nullptr) return -1;
  if (!record->Enabled) {
    record->Enabled = 1;
    record->Changed = 1;
  }
  GetLightTable().Changed = 1;
  return 0;
}

int SetLightingEnable(int flag) {
  LightTable& t = GetLightTable();
  // The flag is stored inverted, so the zeroed table starts with lighting on.
  t.LightingDisabled = flag ? 0 : 1;
  Graphics_Backend_SetLightingEnable(flag);
  t.Changed = 1;
  return 0;
}

int ApplyLightsToDevice() {
  LightTable& t = GetLightTable();
  Graphics_Backend_SetLightingEnable(t.LightingDisabled ? 0 : 1);
  if (!t.Changed && !t.ForceResend) return 0;
  int count = 0;
  // Device indices are given out without gaps in this order. If one of two directional lights
  // goes, a spot light at index 2 moves to 1 and is sent again, and index 2 is switched off below.
  for (const int type : {3, 2, 1}) {
    for (int slot = 0; slot < t.HighWater; ++slot) {
      LightRecord* record = t.Slots[slot];
      if (record == nullptr || record->Light.Type != type) continue;
      // A disabled light takes no index and keeps its Changed flag, so it is sent when it is
      // enabled again.
      if (!record->Enabled) {
        record->DeviceIndex = -1;
        continue;
      }
      const int index = count++;
      if (index < MaxDeviceLights) t.DeviceSlots[index] = slot;
      if (record->DeviceIndex != index || record->Changed || t.ForceResend) {
        record->DeviceIndex = index;
        Graphics_Backend_SetLight(index, &record->Light);
        Graphics_Backend_SetLightEnable(index, 1);
      }
      record->Changed = 0;
    }
  }
  // Lights whose type is none of the three never reach the device.
  for (int slot = 0; slot < t.HighWater; ++slot) {
    LightRecord* record = t.Slots[slot];
    if (record != nullptr && (record->Light.Type < 1 || record->Light.Type > 3)) record->DeviceIndex = -1;
  }
  // Indices used last time but not now would otherwise stay lit on the device.
  for (int index = count; index < t.DeviceCount; ++index) Graphics_Backend_SetLightEnable(index, 0);
  t.DeviceCount = count;
  t.Changed = 0;
  t.ForceResend = 0;
  GetDrawStateExtras().SettingsChanged = 1;
  return ApplyLightsAndShadowMaps();
}

int ApplyLightsAndShadowMaps() {
  Graphics_Backend_UpdateShadowMapTextures();
  return 0;
}

}  // namespace ZeDod
