// The camera: position, target and up vector with the view matrix they build, the screen
// centre with the projection to draw-screen pixels, the camera projection (perspective,
// orthographic or a user matrix) with its near and far planes and dot aspect, the angles read
// back from the view, and the default camera every new draw target gets.
#include <cmath>

#include "ZeDodSource/ZdGraphics/Draw3D.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"

namespace ZeDod {

namespace {

CameraState& Cam() { return GetDraw3DState().Camera; }

Vector3D Widen(Vector3 v) { return {v.x, v.y, v.z}; }

}  // namespace

int RebuildCameraProjection() {
  const CameraState& c = Cam();
  const DrawSettings& d = GetDrawSettings();
  MatrixD projection;
  if (c.ProjectionKind == 2) {
    projection = c.UserProjection;
  } else {
    const double ratio = d.DrawTargetWidth > 0 ? static_cast<double>(d.DrawTargetHeight) / d.DrawTargetWidth * c.DotAspect
                                               : c.DotAspect;
    const int made = c.ProjectionKind == 0 ? MatrixPerspectiveD(&projection, c.FieldOfView, c.Near, c.Far, ratio)
                                           : MatrixOrthoD(&projection, c.OrthoSize, c.Near, c.Far, ratio);
    if (made < 0) return -1;  // near equals far, or no field of view: the last projection stays
  }
  return SetPreProjectionMatrixD(&projection);
}

int SetCameraNearFarD(double nearZ, double farZ) {
  Cam().Near = nearZ;
  Cam().Far = farZ;
  RebuildCameraProjection();
  return 0;
}

int SetCameraNearFar(float nearZ, float farZ) { return SetCameraNearFarD(nearZ, farZ); }

int SetCameraPositionAndTargetD(Vector3D position, Vector3D target, Vector3D up) {
  CameraState& c = Cam();
  // The up vector is made square to the viewing direction.
  Vector3D forward, side, square;
  VectorSubtractD(&forward, &target, &position);
  VectorCrossD(&side, &forward, &up);
  VectorCrossD(&square, &side, &forward);
  VectorNormalizeD(&square, &square);
  c.Position = position;
  c.Target = target;
  c.Up = square;
  MatrixD view;
  MatrixLookAtD(&view, &position, &target, &square);
  SetViewMatrixD(&view);
  c.LastView = view;
  ComputeCameraAnglesFromView();
  return 0;
}

int SetCameraPositionAndTarget(Vector3 position, Vector3 target, Vector3 up) {
  return SetCameraPositionAndTargetD(Widen(position), Widen(target), Widen(up));
}

int SetCameraScreenCenterD(double x, double y) {
  CameraState& c = Cam();
  const DrawSettings& d = GetDrawSettings();
  c.ScreenCentreX = x;
  c.ScreenCentreY = y;
  MatrixD viewport;
  MatrixViewportD(&viewport, x, y, d.DrawTargetWidth * static_cast<double>(d.ScreenCentreScale),
                  d.DrawTargetHeight * static_cast<double>(d.ScreenCentreScale));
  return SetProjectionMatrixD(&viewport);
}

int SetCameraPerspectiveD(double fieldOfView) {
  Cam().ProjectionKind = 0;
  Cam().FieldOfView = fieldOfView;
  RebuildCameraProjection();
  return 0;
}

int SetCameraPerspective(float fieldOfView) { return SetCameraPerspectiveD(fieldOfView); }

int SetCameraOrthoD(double size) {
  Cam().ProjectionKind = 1;
  Cam().OrthoSize = size;
  RebuildCameraProjection();
  return 0;
}

int SetCameraUserProjectionD(const double matrix[16]) {
  if (matrix == nullptr) return -1;
  CameraState& c = Cam();
  for (int i = 0; i < 16; ++i) c.UserProjection.m[i / 4][i % 4] = matrix[i];
  c.ProjectionKind = 2;
  RebuildCameraProjection();
  return 0;
}

int SetCameraUserProjectionF(const float matrix[16]) {
  if (matrix == nullptr) return -1;
  double wide[16];
  for (int i = 0; i < 16; ++i) wide[i] = matrix[i];
  return SetCameraUserProjectionD(wide);
}

int SetCameraDotAspectD(double aspect) {
  Cam().DotAspect = aspect;
  RebuildCameraProjection();
  return 0;
}

int SetCameraDotAspect(float aspect) { return SetCameraDotAspectD(aspect); }

void ComputeCameraAnglesFromView() {
  CameraState& c = Cam();
  const MatrixD& v = GetDraw3DState().Matrices.View;
  const auto m = [&](int r, int col) { return v.m[r][col]; };
  constexpr double kHalfPi = 1.5707963267948966;
  if (m(0, 2) > -1e-8 && m(0, 2) < 1e-8 && m(2, 2) > -1e-8 && m(2, 2) < 1e-8) {
    // Straight up or down: no horizontal angle; the twist comes from the up axis.
    c.HorizontalAngle = 0;
    if (m(1, 2) < 0) {
      c.VerticalAngle = kHalfPi;
      c.TwistAngle = std::atan2(-m(0, 1), m(2, 1));
    } else {
      c.VerticalAngle = -kHalfPi;
      c.TwistAngle = std::atan2(-m(0, 1), -m(2, 1));
    }
    return;
  }
  const double sign = m(1, 1) < 0 ? -1.0 : 1.0;
  c.HorizontalAngle = std::atan2(sign * m(0, 2), sign * m(2, 2));
  // The forward and up axes turned back about y by the horizontal angle.
  const double s = std::sin(c.HorizontalAngle), co = std::cos(c.HorizontalAngle);
  const double forwardZ = m(0, 2) * s + m(2, 2) * co;
  c.VerticalAngle = std::atan2(-m(1, 2), forwardZ);
  const double upX = m(0, 1) * co - m(2, 1) * s;
  const double upZ = m(0, 1) * s + m(2, 1) * co;
  const double sv = std::sin(c.VerticalAngle), cv = std::cos(c.VerticalAngle);
  const double upY = m(1, 1) * cv - upZ * sv;
  c.TwistAngle = std::atan2(-upX, upY);
}

int ResetCameraForDrawTarget(int width, int height) {
  SetCameraDotAspect(1.0f);
  MatrixD identity;
  MatrixIdentityD(&identity);
  SetWorldMatrixD(&identity);
  SetCameraScreenCenterD(width * 0.5, height * 0.5);
  // The distance at which one unit is one pixel with a 60-degree field of view (tan 30 degrees).
  const float distance = static_cast<float>(height / 2) / 0.57735026f;
  const float cx = static_cast<float>(width) * 0.5f, cy = static_cast<float>(height) * 0.5f;
  SetCameraPositionAndTarget({cx, cy, -distance}, {cx, cy, -distance + 1.0f}, {0.0f, 1.0f, 0.0f});
  SetCameraPerspective(1.0471976f);
  SetCameraNearFar(distance * 0.1f, distance + 20000.0f);
  return 0;
}

}  // namespace ZeDod
