// What a Direct3D 9 device re-creation takes back from the front end's 3D draw state: the
// world, view, camera-projection and projection matrices, read and sent again through the
// front end's own setters (so its sent flags and combined forms stay true). Also what the state
// cache reads of the front end's draw state: the surface the draw screen puts in render target
// 0 and whether the 2D screen projection is the one applied.
#include <cstring>

#include "ZeDodSource/Windows/ZuRezodireV3E9/Connect/D3D9Connect.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9Device.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9DeviceState.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9DrawTarget.h"
#include "ZeDodSource/ZdGraphics/Draw3D.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"

namespace ZeDod {

namespace {

// Kind 0 world, 1 view, 2 camera projection (the pre-projection), 3 projection.
MatrixD* MatrixOfKind(int kind) {
  Draw3DMatrices& m = GetDraw3DState().Matrices;
  switch (kind) {
    case 0: return &m.World;
    case 1: return &m.View;
    case 2: return &m.PreProjection;
    case 3: return &m.Projection;
    default: return nullptr;
  }
}

int GetMatrixOfKind(int kind, double matrix[16]) {
  const MatrixD* m = MatrixOfKind(kind);
  if (m == nullptr || matrix == nullptr) return -1;
  std::memcpy(matrix, &m->m[0][0], sizeof(double) * 16);
  return 0;
}

// The camera projection goes back as the pre-projection it is: sending it as a user camera
// matrix would turn a perspective or orthographic camera into a fixed one, and the next
// near/far or aspect change would no longer rebuild it.
int ResendMatrixOfKind(int kind, const double matrix[16]) {
  if (matrix == nullptr) return -1;
  MatrixD m;
  std::memcpy(&m.m[0][0], matrix, sizeof(double) * 16);
  switch (kind) {
    case 0: return SetWorldMatrixD(&m);
    case 1: return SetViewMatrixD(&m);
    case 2: return SetPreProjectionMatrixD(&m);
    case 3: return SetProjectionMatrixD(&m);
    default: return -1;
  }
}

}  // namespace

void ConnectD3D9DrawStateParts() {
  D3D9DeviceParts& parts = GetD3D9DeviceParts();
  parts.GetMatrix = GetMatrixOfKind;
  parts.ResendMatrix = ResendMatrixOfKind;

  // The defaults record render target 0 as what the draw screen binds, so a later change of
  // draw screen is compared with what the device really holds. The shader vertex path of the
  // 2D vertex kinds needs the screen projection to be the one applied. The front end keeps no
  // shader-vertex setting nor material extension values: those answer as the state's own.
  D3D9DeviceStateHooks& state = GetD3D9DeviceStateHooks();
  state.CurrentTargetSurface = D3D9CurrentDrawTargetSurface;
  state.ScreenProjectionActive = [] { return GetDrawSettings().Projection2DCurrent != 0 ? 1 : 0; };
}

}  // namespace ZeDod
