// ShadowMap handles: their record callbacks, the light direction with its basis, the light
// camera fitted around the shadow map's area, the three shadow-map slots the device reads, and
// the end of a shadow-map draw, which puts back what its start changed.
#include <cmath>

#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/ZdGraphics/Draw3D.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "ZeDodSource/ZdGraphics/GraphicsModuleInternal.h"
#include "ZeDodSource/ZdMask/ZdMask.h"

namespace ZeDod {

namespace {

UserShaderState& Slots() { return GetDraw3DState().Shaders; }

// A zero vector comes back unchanged instead of being divided by zero, so callers that need a unit
// vector must rule that case out first, as SetLightDirection does for its direction.
Vector3D Normalised(const Vector3D& v) {
  const double length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return length > 0 ? Vector3D{v.x / length, v.y / length, v.z / length} : v;
}

// Builds three perpendicular unit axes from the direction and writes the same basis into every
// view of the record. Straight down, (0, -1, 0), is parallel to the y axis, so the x axis takes
// over: side then lies along z and up along x.
void SetLightDirection(ShadowMapHandleRecord* record, Vector3D direction) {
  const double squared = direction.x * direction.x + direction.y * direction.y + direction.z * direction.z;
  // A direction shorter than about 0.0003 has no usable heading, so the diagonal (-1, -1, -1)
  // replaces it; normalised, each part is about -0.577.
  direction = Normalised(squared < 0.0000001 ? Vector3D{-1, -1, -1} : direction);
  Vector3D side;
  const Vector3D yAxis{0, 1, 0}, xAxis{1, 0, 0};
  VectorCrossD(&side, &yAxis, &direction);
  // The cross product with y vanishes when the light runs along y. Crossing with x instead keeps
  // side from being zero, which would leave the view matrix without a valid basis.
  if (side.x * side.x + side.y * side.y + side.z * side.z <= 0.0000001) VectorCrossD(&side, &xAxis, &direction);
  side = Normalised(side);
  Vector3D up;
  VectorCrossD(&up, &direction, &side);
  up = Normalised(up);
  for (ShadowMapViewRecord& view : record->Views) {
    view.Side = side;
    view.Up = up;
    view.Direction = direction;
    MatrixIdentityD(&view.View);
    const Vector3D axes[3] = {side, up, direction};
    for (int c = 0; c < 3; ++c) {
      // The axes go in as columns, so a row vector times this matrix yields its distances along
      // side, up and direction. The translation row stays zero; FitShadowMapCamera puts the offset
      // into the projection instead.
      view.View.m[0][c] = axes[c].x;
      view.View.m[1][c] = axes[c].y;
      view.View.m[2][c] = axes[c].z;
    }
  }
  // The fitted box is measured along these axes, so a new direction makes the old fit stale.
  // Without SetUp only the basis changes.
  if (record->SetUp) FitShadowMapCamera(record);
}

}  // namespace

// The light matrices hold the identity until a camera is fitted, while the views get a valid
// downward basis at once.
int ShadowMapRecordInit(HandleHeader* header) {
  auto* record = reinterpret_cast<ShadowMapHandleRecord*>(header);
  record->Textures[0] = record->Textures[1] = -1;
  record->Biases[0] = 0.002f;
  record->Biases[1] = 0.0007f;
  record->Biases[2] = 0.0f;
  MatrixIdentityD(&record->LightViewProjection);
  MatrixIdentityD(&record->LightView);
  MatrixIdentityD(&record->LightProjection);
  MatrixIdentity(&record->LightViewProjectionF);
  SetLightDirection(record, {0, -1, 0});
  return 0;
}

// Every reference to the handle is dropped before the device side goes: shadow-map slots, texture
// slots, then a draw still running on this map. Ending that draw can still restore targets and
// blur the map, so it has to come before ReleaseShadowMapDevice.
int ShadowMapRecordRelease(HandleHeader* header) {
  auto* record = reinterpret_cast<ShadowMapHandleRecord*>(header);
  // The same map may sit in several slots, so the loop doesn't stop at the first match.
  // ClearShadowMapSlot keeps ShadowMapsInUse in step.
  for (int slot = 0; slot < ShadowMapSlotCount; ++slot)
    if (Slots().ShadowMapSlots[slot] == header->Handle) ClearShadowMapSlot(slot);
  for (int& texture : Slots().TextureSlots)
    if (texture == header->Handle) texture = 0;
  ShadowMapDrawSetup& draw = GetDraw3DState().ShadowDraw;
  if (draw.Active && draw.ShadowMap == header->Handle) EndShadowMapDrawSetup();
  const GraphicsModuleHost& host = GetGraphicsModuleHost();
  host.ReleaseShadowMapDevice(record);
  record->Lost = 1;
  return 0;
}

// The sign and type are tested before loads are finished or the record is looked up, so the cast
// is reached only for shadow-map handles. Callers must test for null.
ShadowMapHandleRecord* GetShadowMapRecord(HandleValue shadowMap) {
  if (shadowMap <= 0 || HandleValueType(shadowMap) != HANDLETYPE_SHADOWMAP) return nullptr;
  if (FinishHandleLoads(shadowMap) < 0) return nullptr;
  return reinterpret_cast<ShadowMapHandleRecord*>(LookupHandleRecord(shadowMap));
}

int SetShadowMapLightDirection(Vector3D direction, HandleValue shadowMap) {
  ShadowMapHandleRecord* record = GetShadowMapRecord(shadowMap);
  if (record == nullptr) return -1;
  SetLightDirection(record, direction);
  return 0;
}

// Takes the bounds of the area's eight corners in light space and maps them to -1..1 in x and y
// and 0..1 in z. With x from -10 to 30 the offset is -10 and the scale 2 / 40, so -10 becomes -1
// and 30 becomes 1.
int FitShadowMapCamera(ShadowMapHandleRecord* record) {
  if (record == nullptr) return -1;
  // SetLightDirection gives all views the same matrix, so the first one serves for the whole
  // record.
  const MatrixD& view = record->Views[0].View;
  double low[3] = {100000000.0, 100000000.0, 100000000.0};
  double high[3] = {-100000000.0, -100000000.0, -100000000.0};
  // Bits 0, 1 and 2 of i choose the maximum in x, y and z: i = 5 is maximum x, minimum y, maximum
  // z.
  for (int i = 0; i < 8; ++i) {
    const Vector3D corner{(i & 1) ? record->AreaMax[0] : record->AreaMin[0],
                          (i & 2) ? record->AreaMax[1] : record->AreaMin[1],
                          (i & 4) ? record->AreaMax[2] : record->AreaMin[2]};
    Vector3D p;
    VectorTransform4D(&p, nullptr, &corner, 1.0, &view);
    const double v[3] = {p.x, p.y, p.z};
    for (int a = 0; a < 3; ++a) {
      if (v[a] < low[a]) low[a] = v[a];
      if (v[a] > high[a]) high[a] = v[a];
    }
  }
  // An orthographic light camera over the box: centred in x and y, from its near face in z.
  MatrixD translate, scale;
  MatrixIdentityD(&translate);
  MatrixIdentityD(&scale);
  translate.m[3][0] = -(high[0] + low[0]) / 2;
  translate.m[3][1] = -(high[1] + low[1]) / 2;
  translate.m[3][2] = -low[2];
  // A flat area has no extent on some axis; a scale of 1 avoids the division by zero there.
  scale.m[0][0] = high[0] != low[0] ? 2 / (high[0] - low[0]) : 1;
  scale.m[1][1] = high[1] != low[1] ? 2 / (high[1] - low[1]) : 1;
  scale.m[2][2] = high[2] != low[2] ? 1 / (high[2] - low[2]) : 1;
  record->LightView = view;
  // The offset must apply before the scale, because it is measured in unscaled light-space units.
  MatrixMultiplyD(&record->LightProjection, &translate, &scale);
  MatrixMultiplyD(&record->LightViewProjection, &record->LightView, &record->LightProjection);
  MatrixDoubleToFloat(&record->LightViewProjectionF, &record->LightViewProjection);
  // While this map is being drawn its light camera is the camera.
  const ShadowMapDrawSetup& draw = GetDraw3DState().ShadowDraw;
  if (draw.Active && draw.ShadowMap == record->Header.Handle) {
    SetViewMatrixD(&record->LightView);
    SetCameraProjectionMatrixD(&record->LightProjection);
  }
  return 0;
}

int SetShadowMapSlot(int slot, HandleValue shadowMap) {
  if (slot < 0 || slot >= ShadowMapSlotCount) return -1;
  if (shadowMap <= 0) return ClearShadowMapSlot(slot);
  if (GetShadowMapRecord(shadowMap) == nullptr) return -1;
  UserShaderState& s = Slots();
  // Only filling an empty slot raises the count; replacing one map with another leaves it as it
  // was.
  if (s.ShadowMapSlots[slot] == 0) ++s.ShadowMapsInUse;
  s.ShadowMapSlots[slot] = shadowMap;
  Graphics_Backend_InvalidateDrawStates();
  return 0;
}

int ClearShadowMapSlot(int slot) {
  if (slot < 0 || slot >= ShadowMapSlotCount) return -1;
  UserShaderState& s = Slots();
  // Clearing an empty slot leaves the count alone, so repeated clears cannot drive it below the
  // number of filled slots.
  if (s.ShadowMapSlots[slot] != 0) --s.ShadowMapsInUse;
  s.ShadowMapSlots[slot] = 0;
  Graphics_Backend_InvalidateDrawStates();
  return 0;
}

int EndShadowMapDrawSetup() {
  Draw3DState& state = GetDraw3DState();
  ShadowMapDrawSetup& draw = state.ShadowDraw;
  if (!draw.Active) return -1;
  ShadowMapHandleRecord* record = GetShadowMapRecord(draw.ShadowMap);
  if (record == nullptr || !record->Drawing) {
    draw.Active = 0;
    return -1;
  }
  // The restore works from a copy, so it doesn't depend on the shared setup record while the
  // setters below run.
  const ShadowMapDrawSetup saved = draw;
  // Active goes off before the camera is restored, since FitShadowMapCamera would otherwise still
  // install the light camera for this map.
  draw.Active = 0;
  record->Drawing = 0;
  // Only the targets the device has were changed by the start.
  const int targets = GetGraphicsState().RenderTargetCount > 1 ? GetGraphicsState().RenderTargetCount : 1;
  for (int slot = 0; slot < targets && slot < MaxRenderTargetSlots; ++slot)
    SetRenderTargetSlot(slot, saved.RenderTargets[slot], saved.Surfaces[slot], saved.MipLevels[slot]);
  SetMaskScreenUse(saved.MaskUse);
  SetFogEnable(saved.FogEnable);
  CameraState& c = state.Camera;
  c.Position = saved.Position;
  c.Target = saved.Target;
  c.Up = saved.Up;
  SetViewMatrixD(&saved.View);
  // Written after SetViewMatrixD so that the saved matrix is what remains here.
  c.LastView = saved.View;
  // The centre with its projection to draw-screen pixels: the render-target change above
  // gave the draw target's default one.
  SetCameraScreenCenterD(saved.ScreenCentreX, saved.ScreenCentreY);
  c.ProjectionKind = saved.ProjectionKind;
  c.FieldOfView = saved.FieldOfView;
  c.OrthoSize = saved.OrthoSize;
  c.Near = saved.Near;
  c.Far = saved.Far;
  c.DotAspect = saved.DotAspect;
  c.UserProjection = saved.UserProjection;
  SetPreProjectionMatrixD(&saved.PreProjection);
  Graphics_Backend_UpdateShaderSelect();
  // Soft shadow edges: a Gaussian blur, 8 pixels wide, of the strength the map asks for.
  const GraphicsModuleHost& host = GetGraphicsModuleHost();
  // Runs after the target slots have been put back; a strength of zero or less skips the filter.
  if (record->BlurStrength > 0)
    host.ApplyGraphFilter2(saved.ShadowMap, 1, 8, record->BlurStrength);
  return 0;
}

int UpdateShadowMapParams() {
  Graphics_Backend_UpdateShadowMapParams();
  return 0;
}

}  // namespace ZeDod
