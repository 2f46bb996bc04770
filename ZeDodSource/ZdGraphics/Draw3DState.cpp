// The 3D matrices: their setters, the combined forms and the view frustum, the lazy sending to
// the device, projection to and from the screen, fog, and the reset and end of the 3D state.
#include <algorithm>
#include <cmath>

#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/ZdGraphics/Draw3D.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"

namespace ZeDod {

namespace {

// Keeps the world, view, pre-projection and projection matrices in double precision with float
// copies for the device. A setter draws the waiting batch, stores its matrix, remakes the combined
// forms and the frustum, and sends the result at once when hardware rendering is on. What could
// not be sent then is tracked by sent flags, and ApplyPendingTransforms sends what they leave open
// before drawing. Screen unprojection and the box test read the combined forms, remaking them
// first when they are stale. Fog settings follow the same store-then-send pattern, and the reset
// puts matrices, camera, light and material at their defaults.
Draw3DMatrices& M() { return GetDraw3DState().Matrices; }
bool Device() { return GetGraphicsBackendState().HardwareRenderingFlag != 0; }

void Widen(MatrixD* out, const Matrix* in) { MatrixFloatToDouble(out, in); }
void Narrow(Matrix* out, const MatrixD* in) { MatrixDoubleToFloat(out, in); }

// The projection the device applies for 3D drawing: pre-projection x projection, from camera
// space to draw-screen pixels.
const Matrix* DeviceProjection() {
  // Multiplies in double and rounds to float once at the end. The pointer returned is to the
  // shared DeviceProjectionF, so the next call overwrites what it points to.
  Draw3DMatrices& m = M();
  MatrixD product;
  MatrixMultiplyD(&product, &m.PreProjection, &m.Projection);
  Narrow(&m.DeviceProjectionF, &product);
  return &m.DeviceProjectionF;
}

void SendProjection() {
  DrawSettings& d = GetDrawSettings();
  // Shapes already in the batch were queued under the old projection, so they must be drawn before
  // it is replaced.
  FlushDrawBatch();
  d.Projection2DCurrent = 0;
  d.Projection3DSent = 1;
  Graphics_Backend_ApplyProjectionMatrix(DeviceProjection());
}

Vector3D Sub(const Vector3D& a, const Vector3D& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

// The frustum of the draw area: its corners at depth 0 and 1 taken back through the inverse of
// the full transform, and six planes through them facing the inside.
void BuildFrustum() {
  Draw3DMatrices& m = M();
  const DrawSettings& d = GetDrawSettings();
  // Cleared before the early returns. All-zero planes put no point on the outside, so
  // TestBoxInViewFrustum then reports each box as possibly visible instead of testing against an
  // old frustum.
  std::fill(std::begin(m.FrustumPoints), std::end(m.FrustumPoints), Vector3D{0, 0, 0});
  std::fill(std::begin(m.Frustum), std::end(m.Frustum), PlaneD{0, 0, 0, 0});
  if (d.DrawAreaEmpty || d.DrawAreaF[0] == d.DrawAreaF[2] || d.DrawAreaF[1] == d.DrawAreaF[3]) return;
  if (MatrixInverseD(&m.FullInverse, &m.Full) < 0) return;
  m.InverseValid = 1;
  const double l = d.DrawAreaF[0], t = d.DrawAreaF[1], r = d.DrawAreaF[2], b = d.DrawAreaF[3];
  // Points 0 to 3 lie at depth 0 and 4 to 7 at depth 1, each four running top-left, top-right,
  // bottom-right, bottom-left. The face table below relies on this order.
  const double xy[4][2] = {{l, t}, {r, t}, {r, b}, {l, b}};
  Vector3D centre{0, 0, 0};
  for (int i = 0; i < 8; ++i) {
    const Vector3D screen{xy[i % 4][0], xy[i % 4][1], i < 4 ? 0.0 : 1.0};
    double w = 1;
    VectorTransform4D(&m.FrustumPoints[i], &w, &screen, 1.0, &m.FullInverse);
    // The perspective divide; with w at 0 the point is left undivided.
    if (w != 0) m.FrustumPoints[i] = {m.FrustumPoints[i].x / w, m.FrustumPoints[i].y / w, m.FrustumPoints[i].z / w};
    centre = {centre.x + m.FrustumPoints[i].x / 8, centre.y + m.FrustumPoints[i].y / 8,
              centre.z + m.FrustumPoints[i].z / 8};
  }
  // Near, far, left, right, top, bottom: three corners of each face.
  static constexpr int kFaces[6][3] = {{0, 1, 2}, {4, 6, 5}, {0, 3, 7}, {1, 5, 6}, {0, 4, 5}, {3, 2, 6}};
  const Vector3D* p = m.FrustumPoints;
  for (int f = 0; f < 6; ++f) {
    const Vector3D& a = p[kFaces[f][0]];
    const Vector3D e1 = Sub(p[kFaces[f][1]], a), e2 = Sub(p[kFaces[f][2]], a);
    Vector3D normal;
    VectorCrossD(&normal, &e1, &e2);
    // The corner order of a face does not fix which way the cross product points, and a mirroring
    // matrix would turn it round as well. Comparing with the direction to the centre makes each
    // normal face inwards, which the box test needs.
    const Vector3D toCentre = Sub(centre, a);
    if (normal.x * toCentre.x + normal.y * toCentre.y + normal.z * toCentre.z < 0)
      normal = {-normal.x, -normal.y, -normal.z};
    MakePlaneFromPointAndNormal(&m.Frustum[f], &a, &normal);
  }
}

}  // namespace

// ---------------------------------------------------------------- matrix setters

namespace {

// Every matrix setter: the batch drawn first, the matrix and its float copy stored, the
// combined forms made again.
void StoreMatrix(MatrixD& target, Matrix& copy, const MatrixD& value) {
  // The batch has to go out before the target changes, as its contents belong to the old matrix.
  FlushDrawBatch();
  target = value;
  Narrow(&copy, &target);
  // UpdateCombinedMatrices returns at once while this flag is set, so it must be cleared first.
  M().CombinedUpToDate = 0;
  UpdateCombinedMatrices();
}

}  // namespace

int SetWorldMatrixD(const MatrixD* matrix) {
  if (matrix == nullptr) return -1;
  Draw3DMatrices& m = M();
  StoreMatrix(m.World, m.WorldF, *matrix);
  if (Device()) {
    Graphics_Backend_SetWorldMatrix(&m.WorldF);
    m.WorldSent = 1;
  }
  return 0;
}

int SetViewMatrixD(const MatrixD* matrix) {
  if (matrix == nullptr) return -1;
  Draw3DMatrices& m = M();
  StoreMatrix(m.View, m.ViewF, *matrix);
  if (Device()) {
    Graphics_Backend_SetViewMatrix(&m.ViewF);
    m.ViewSent = 1;
  }
  return 0;
}

int SetProjectionMatrixD(const MatrixD* matrix) {
  if (matrix == nullptr) return -1;
  StoreMatrix(M().Projection, M().ProjectionF, *matrix);
  // The device takes one projection matrix, the product of both, so this setter and the
  // pre-projection one send the same combined form.
  if (Device()) SendProjection();
  return 0;
}

int SetPreProjectionMatrixD(const MatrixD* matrix) {
  if (matrix == nullptr) return -1;
  StoreMatrix(M().PreProjection, M().PreProjectionF, *matrix);
  if (Device()) SendProjection();
  return 0;
}

int SetWorldMatrix(const Matrix* matrix) {
  if (matrix == nullptr) return -1;
  MatrixD wide;
  // Goes through the double setter, so the double matrix stays the source and the float copy is
  // derived from it.
  Widen(&wide, matrix);
  return SetWorldMatrixD(&wide);
}

int SetViewMatrix(const Matrix* matrix) {
  if (matrix == nullptr) return -1;
  MatrixD wide;
  Widen(&wide, matrix);
  return SetViewMatrixD(&wide);
}

int SetCameraProjectionMatrixD(const MatrixD* matrix) {
  if (matrix == nullptr) return -1;
  return SetCameraUserProjectionD(&matrix->m[0][0]);
}

int SetCameraProjectionMatrix(const Matrix* matrix) {
  if (matrix == nullptr) return -1;
  return SetCameraUserProjectionF(&matrix->m[0][0]);
}

// ---------------------------------------------------------------- combined matrices

void UpdateCombinedMatrices() {
  Draw3DMatrices& m = M();
  // The frustum depends on the draw area too, but is remade only past this check: a new draw area
  // reaches it once the flag is cleared.
  if (m.CombinedUpToDate) return;
  MatrixMultiplyD(&m.WorldView, &m.World, &m.View);
  MatrixD viewPre;
  // Points pass through world, view, pre-projection and projection in that order, so
  // ViewProjection already contains the pre-projection.
  MatrixMultiplyD(&viewPre, &m.View, &m.PreProjection);
  MatrixMultiplyD(&m.ViewProjection, &viewPre, &m.Projection);
  MatrixMultiplyD(&m.Full, &m.World, &m.ViewProjection);
  Narrow(&m.FullF, &m.Full);
  m.Billboard = MatrixD{};
  // The transposed 3x3 part of the view. For a pure rotation that is its inverse, so it undoes the
  // camera's turn.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m.Billboard.m[r][c] = m.View.m[c][r];
  // Cleared before BuildFrustum, which sets it again when it inverts the new full matrix.
  m.InverseValid = 0;
  m.CombinedUpToDate = 1;
  BuildFrustum();
}

Vector3D UnprojectFromScreen(Vector3D screen) {
  Draw3DMatrices& m = M();
  UpdateCombinedMatrices();
  // BuildFrustum leaves the inverse unmade for an empty draw area, so it is made here on demand. A
  // matrix with no inverse gives (-1, -1, -1).
  if (!m.InverseValid) {
    if (MatrixInverseD(&m.FullInverse, &m.Full) < 0) return {-1, -1, -1};
    m.InverseValid = 1;
  }
  Vector3D out;
  double w = 1;
  VectorTransform4D(&out, &w, &screen, 1.0, &m.FullInverse);
  return {out.x / w, out.y / w, out.z / w};
}

int TestBoxInViewFrustum(const float corners[8][3]) {
  if (corners == nullptr) return 0;
  UpdateCombinedMatrices();
  const PlaneD* planes = M().Frustum;
  // Returns 1 only when one plane has all eight corners outside it. Corners with bits 0x04 and
  // 0x05 share the left plane, 0x04; corners with 0x04 and 0x08 share none, so the box counts as
  // possibly visible. The corners are in the space before the world matrix, since the planes come
  // from the inverse of the full transform.
  unsigned all = 0x3F;
  for (int i = 0; i < 8; ++i) {
    unsigned bits = 0;
    for (int p = 0; p < 6; ++p) {
      const PlaneD& q = planes[p];
      if (q.a * corners[i][0] + q.b * corners[i][1] + q.c * corners[i][2] + q.d < 0) bits |= 1u << p;
    }
    if (bits == 0) return 0;  // this corner is inside: visible
    all &= bits;
  }
  return all != 0 ? 1 : 0;
}

// ---------------------------------------------------------------- device sending

int ApplyPendingTransforms() {
  Draw3DMatrices& m = M();
  DrawSettings& d = GetDrawSettings();
  // TransformsSent sums up the single flags, so code that clears one of those must clear this too
  // or nothing is sent again.
  if (d.TransformsSent || !Device()) return 0;
  if (!m.WorldSent) {
    Graphics_Backend_SetWorldMatrix(&m.WorldF);
    m.WorldSent = 1;
  }
  if (!m.ViewSent) {
    Graphics_Backend_SetViewMatrix(&m.ViewF);
    m.ViewSent = 1;
  }
  if (!d.Projection3DSent) SendProjection();
  if (!m.TexCoordSent) {
    Graphics_Backend_SetTextureCoordTransform(m.TexCoordEnable, &m.TexCoord);
    m.TexCoordSent = 1;
  }
  d.TransformsSent = m.WorldSent == 1 ? 1 : 0;
  return 0;
}

int SetTextureCoordTransform(int enable, const Matrix* matrix, int stage) {
  Draw3DMatrices& m = M();
  m.TexCoordEnable = enable;
  m.TexCoordStage = stage;
  if (matrix != nullptr) m.TexCoord = *matrix;
  else MatrixIdentity(&m.TexCoord);
  if (Device()) Graphics_Backend_SetTextureCoordTransform(enable, &m.TexCoord);
  // Left open so that ApplyPendingTransforms sends the stored matrix, also when no device was
  // there to take it now.
  m.TexCoordSent = 0;
  GetDrawSettings().TransformsSent = 0;
  return 0;
}

int SetDeviceWorldTransform(const Matrix* matrix) {
  if (matrix == nullptr) return -1;
  if (Device()) Graphics_Backend_SetWorldMatrix(matrix);
  // The stored world matrix is untouched; marking it unsent makes ApplyPendingTransforms put it
  // back over this one.
  M().WorldSent = 0;
  GetDrawSettings().TransformsSent = 0;
  return 0;
}

// ---------------------------------------------------------------- fog

int SetFogEnable(int flag) {
  DrawSettings& d = GetDrawSettings();
  // An unchanged value returns early, which keeps the batch from being broken for nothing.
  if (d.FogEnable == flag) return 0;
  FlushDrawBatch();
  d.FogEnable = flag;
  GetDrawStateExtras().SettingsChanged = 1;
  if (Device()) Graphics_Backend_SetFogEnable(flag);
  return 0;
}

int SetFogMode(int mode) {
  DrawSettings& d = GetDrawSettings();
  if (d.FogMode == mode) return 0;
  FlushDrawBatch();
  d.FogMode = mode;
  if (Device()) Graphics_Backend_SetFogMode(mode);
  return 0;
}

int SetFogColour(int colour) {
  DrawSettings& d = GetDrawSettings();
  if (d.FogColour == colour) return 0;
  FlushDrawBatch();
  d.FogColour = colour;
  // The colour is packed as 0xRRGGBB: 0x336699 is sent as 51, 102, 153.
  if (Device()) Graphics_Backend_SetFogColour((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF);
  return 0;
}

int SetFogRange(float start, float end) {
  DrawSettings& d = GetDrawSettings();
  if (d.FogStart == start && d.FogEnd == end) return 0;
  FlushDrawBatch();
  d.FogStart = start;
  d.FogEnd = end;
  if (Device()) Graphics_Backend_SetFogRange(start, end);
  return 0;
}

int RefreshDeviceRenderStates() { return Graphics_Backend_SyncFogEnable(); }

int SendFogStateToDevice() {
  if (!Device()) return 0;
  const DrawSettings& d = GetDrawSettings();
  // Sends the stored values unconditionally, which the setters cannot do because they skip equal
  // ones.
  FlushDrawBatch();
  Graphics_Backend_SetFogMode(d.FogMode);
  Graphics_Backend_SetFogColour((d.FogColour >> 16) & 0xFF, (d.FogColour >> 8) & 0xFF, d.FogColour & 0xFF);
  Graphics_Backend_SetFogRange(d.FogStart, d.FogEnd);
  return 0;
}

// ---------------------------------------------------------------- reset and end

void ResetDraw3DState() {
  Draw3DState& s = GetDraw3DState();
  LightTable& lights = GetLightTable();
  lights.Changed = 1;
  // A second reset replaces the default light rather than adding one.
  if (GetLightRecord(lights.DefaultLight) != nullptr) DeleteLight(lights.DefaultLight);
  lights.DefaultLight = CreateDirectionalLight(1.0, -1.0, 1.0);

  Draw3DMatrices& m = s.Matrices;
  MatrixD identity;
  MatrixIdentityD(&identity);
  m.World = m.View = m.PreProjection = m.Projection = identity;
  m.WorldView = m.ViewProjection = m.Full = m.FullInverse = identity;
  Narrow(&m.WorldF, &identity);
  m.ViewF = m.PreProjectionF = m.ProjectionF = m.FullF = m.DeviceProjectionF = m.WorldF;
  MatrixIdentity(&m.TexCoord);
  m.TexCoordEnable = 0;
  m.TexCoordStage = -1;
  // The billboard and frustum are not set above; the cleared flag makes the next
  // UpdateCombinedMatrices build them.
  m.CombinedUpToDate = m.WorldSent = m.ViewSent = m.InverseValid = m.TexCoordSent = 0;
  DrawStateExtras& e = GetDrawStateExtras();
  std::fill(e.Viewport, e.Viewport + 16, 0.0);
  std::fill(e.ViewportInverse, e.ViewportInverse + 16, 0.0);
  // Steps of 5 hit elements 0, 5, 10 and 15, the diagonal of a 4x4 matrix.
  for (int i = 0; i < 4; ++i) e.Viewport[i * 5] = e.ViewportInverse[i * 5] = 1.0;
  DrawSettings& d = GetDrawSettings();
  d.Projection3DSent = 0;
  d.TransformsSent = 0;

  CameraState& c = s.Camera;
  c.Near = 10.0;
  c.Far = 10000.0;
  c.DotAspect = 1.0;
  // 60 degrees in radians, at float precision.
  c.FieldOfView = 1.0471975803375244;
  c.OrthoSize = 1.0;
  c.ProjectionKind = 0;
  c.UserProjection = identity;

  s.Material = MaterialState{{0.8f, 0.8f, 0.8f, 1.0f}, {0, 0, 0, 0}, {0.8f, 0.8f, 0.8f, 0.0f}, {0, 0, 0, 0},
                             20.0f, 1};
  d.ScreenCentreScale = 1.0f;
  e.SettingsChanged = 1;
}

void ClearCameraRecord() { GetDraw3DState().Camera = CameraState{}; }

void EndDraw3DState() {
  LightTable& lights = GetLightTable();
  DeleteAllLightsButDefault();
  if (lights.DefaultLight != -1) DeleteLight(lights.DefaultLight);
  // Marks that there is no default light, so a second end does not delete it twice.
  lights.DefaultLight = -1;
  GetDraw3DState().ShadowDraw = ShadowMapDrawSetup{};
}

}  // namespace ZeDod
