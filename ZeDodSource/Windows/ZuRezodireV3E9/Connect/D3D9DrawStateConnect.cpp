// What a Direct3D 9 device re-creation takes back from the front end's 3D draw state: the
// world, view, camera-projection and projection matrices, read and sent again through the
// front end's own setters (so its sent flags and combined forms stay true), and the lights,
// marked to be sent again before the next 3D draw. Also what every device creation tells the
// front end of itself: its render-target count and its driver's strings.
#include <cstring>

#include "ZeDodSource/Windows/ZuRezodireV3E9/Connect/D3D9Connect.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9Device.h"
#include "ZeDodSource/ZdChar/ZdChar.h"
#include "ZeDodSource/ZdGraphics/Draw3D.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"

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

// The adapter's one-byte strings into the library's text char code.
void StoreDriverString(const char* text, char (&out)[512]) {
  out[0] = 0;
  if (text == nullptr) return;
  if (ConvertStringCharCode(text, -1, CHARCODE_ASCII, out, sizeof out, GetTextCharCode()) <= 0) out[0] = 0;
  out[sizeof out - 1] = 0;
}

}  // namespace

void ConnectD3D9DrawStateParts() {
  D3D9DeviceParts& parts = GetD3D9DeviceParts();
  parts.GetMatrix = GetMatrixOfKind;
  parts.ResendMatrix = ResendMatrixOfKind;
  parts.MarkLightsForResend = [] { GetLightTable().ForceResend = 1; };
  parts.SetRenderTargetCount = SetRenderTargetCount;
  parts.SetDriverStrings = [](const char* driver, const char* description) {
    GraphicsState& s = GetGraphicsState();
    StoreDriverString(driver, s.DriverName);
    StoreDriverString(description, s.DriverDescription);
  };
}

}  // namespace ZeDod
