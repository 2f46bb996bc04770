// The state record's transforms, lights and material (mirrored into the shader constants the
// built-in shaders read), viewport, scissor and render targets.
#include <cmath>
#include <cstring>

#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9Device.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9DeviceState.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9DeviceStateCommon.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9ShaderConstants.h"
#include "ZeDodSource/ZdLog/ZdLog.h"

namespace ZeDod {

namespace {

// Turns the row-vector matrix into register order, so each shader register holds one column of the
// source: the translation in m[12], m[13] and m[14] lands in out[3], out[7] and out[11]. The two
// arrays must not overlap, because out is written while m is still being read.
void Transposed(const float m[16], float out[16]) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out[c * 4 + r] = m[r * 4 + c];
}

// Copies the sixteen floats in their given order; the fixed-function pipeline takes the matrix
// untransposed, unlike the shader constants.
D3DMATRIX AsMatrix(const float m[16]) {
  D3DMATRIX out;
  std::memcpy(out.m, m, sizeof out.m);
  return out;
}

// Component by component, alpha included.
void Multiply(const D3DCOLORVALUE& a, const D3DCOLORVALUE& b, float out[4]) {
  out[0] = a.r * b.r;
  out[1] = a.g * b.g;
  out[2] = a.b * b.b;
  out[3] = a.a * b.a;
}

// Registers 0 and 1 of a light's block (view-space position and direction).
void WriteLightPlacement(int index) {
  // Rebuilds the whole block from the recorded light but sends its first two rows only, since the
  // colours, attenuation and cone rows do not depend on the view. Light 1, for instance, goes to
  // vertex registers 21 and 22 and pixel registers 39 and 40; lights 4 and 5 have pixel registers
  // only.
  float block[7][4];
  D3D9BuildLightBlock(S.Lights[index], S.ViewMatrix, block);
  if (index < 4) D3D9SetVertexFloat(14 + 7 * index, block[0], 2);
  D3D9SetPixelFloat(32 + 7 * index, block[0], 2);
}

}  // namespace

// ---------------------------------------------------------------- transforms

int Graphics_D3D9_DeviceState_SetTextureCoordTransform(int enable, const float matrix[16],
                                                       int stage) {
  // Every branch calls the device, so without one nothing happens.
  if (NoDevice() || matrix == nullptr) return 0;
  const D3DMATRIX m = AsMatrix(matrix);
  // Stage -1 addresses the first four stages together and sends them without comparing against the
  // record.
  if (stage == -1) {
    D3D9FlushForChange();
    for (int i = 0; i < 4; ++i) {
      if (enable == 1) {
        D3D9Dev_SetTextureStageState(static_cast<DWORD>(i), kD3D9TssTextureTransformFlags, 3);
        D3D9Dev_SetTransform(kD3D9TsTexture0 + static_cast<DWORD>(i), &m);
      } else {
        D3D9Dev_SetTextureStageState(static_cast<DWORD>(i), kD3D9TssTextureTransformFlags, 0);
      }
      // The matrix is recorded even when the transform is being turned off.
      S.TexTransformEnable[i] = enable;
      std::memcpy(S.TexTransform[i], matrix, sizeof S.TexTransform[i]);
    }
    return 0;
  }
  if (stage < 0 || stage >= DeviceStages() || stage >= 8) return 0;
  // Turning off a stage that is already off costs no flush, and the stage's recorded matrix stays
  // as it was.
  if (S.TexTransformEnable[stage] == 0 && enable == 0) return 0;
  D3D9FlushForChange();
  if (enable == 1) {
    // A re-send sends the flags too: a re-created device holds none.
    if (S.TexTransformEnable[stage] == 0 || Resending())
      D3D9Dev_SetTextureStageState(static_cast<DWORD>(stage), kD3D9TssTextureTransformFlags, 3);
    D3D9Dev_SetTransform(kD3D9TsTexture0 + static_cast<DWORD>(stage), &m);
  } else {
    D3D9Dev_SetTextureStageState(static_cast<DWORD>(stage), kD3D9TssTextureTransformFlags, 0);
  }
  S.TexTransformEnable[stage] = enable;
  std::memcpy(S.TexTransform[stage], matrix, sizeof S.TexTransform[stage]);
  return 0;
}

// Feeds both pipelines: the device transform for fixed-function draws and vertex registers 94 to
// 97 for the shaders. The matrix is sent on each call and, unlike the view matrix, is not recorded
// here.
int Graphics_D3D9_DeviceState_SetWorldMatrix(const float matrix[16]) {
  if (NoDevice() || matrix == nullptr) return -1;
  const D3DMATRIX m = AsMatrix(matrix);
  D3D9Dev_SetTransform(kD3D9TsWorld, &m);
  float t[16];
  Transposed(matrix, t);
  D3D9SetVertexFloat(94, t, 4);
  return 0;
}

int Graphics_D3D9_DeviceState_SetViewMatrix(const float matrix[16]) {
  if (NoDevice() || matrix == nullptr) return -1;
  const D3DMATRIX m = AsMatrix(matrix);
  D3D9Dev_SetTransform(kD3D9TsView, &m);
  float t[16];
  Transposed(matrix, t);
  D3D9SetVertexFloat(6, t, 4);
  // Must be stored before the loop below, which reads it back: the light constants are in view
  // space, so a new view moves all six lights even though none of them changed.
  std::memcpy(S.ViewMatrix, matrix, sizeof S.ViewMatrix);
  for (int i = 0; i < 6; ++i) WriteLightPlacement(i);
  return 0;
}

int Graphics_D3D9_DeviceState_SetProjectionMatrix(const float matrix[16]) {
  if (NoDevice() || matrix == nullptr) return -1;
  const D3DMATRIX m = AsMatrix(matrix);
  D3D9Dev_SetTransform(kD3D9TsProjection, &m);
  float t[16];
  Transposed(matrix, t);
  D3D9SetVertexFloat(2, t, 4);
  return 0;
}

// ---------------------------------------------------------------- material and lights

int Graphics_D3D9_DeviceState_SetMaterial(const D3DMATERIAL9& material) {
  if (NoDevice()) return 0;
  float extra[4] = {0, 0, 0, 0};
  Hooks().GetMaterialExtra(extra);
  // A re-send skips the comparison, since the record can match while the device holds nothing yet.
  if (!Resending()) {
    if (std::memcmp(S.MaterialExtra, extra, sizeof extra) == 0 &&
        std::memcmp(&S.Material, &material, sizeof material) == 0)
      return 0;
    D3D9FlushForChange();
  }
  // Recorded before the ambient update and the device call below, which both read the material
  // from the record.
  S.Material = material;
  std::memcpy(S.MaterialExtra, extra, sizeof extra);
  // Ambient and emissive have no row here; they reach the shaders already multiplied and summed by
  // the ambient update.
  const float values[3][4] = {
      {material.Diffuse.r, material.Diffuse.g, material.Diffuse.b, material.Diffuse.a},
      {material.Specular.r, material.Specular.g, material.Specular.b, material.Specular.a},
      {material.Power, extra[0], extra[1], extra[2]}};
  D3D9SetVertexFloat(11, values[0], 3);
  D3D9SetPixelFloat(2, values[0], 3);
  Graphics_D3D9_DeviceState_UpdateAmbientConstants();
  return D3D9Dev_SetMaterial(&S.Material) == S_OK ? 0 : -1;
}

// Fills the seven registers of one light: position, direction, diffuse, specular, ambient, then
// range and attenuation, then the cone. The callers send slices of it, so the row order is tied to
// their register offsets.
void D3D9BuildLightBlock(const D3DLIGHT9& light, const float view[16], float block[7][4]) {
  const float* v = view;
  const float p[3] = {light.Position.x, light.Position.y, light.Position.z};
  const float d[3] = {light.Direction.x, light.Direction.y, light.Direction.z};
  for (int i = 0; i < 3; ++i) {
    // Row vector times matrix: a light at z 5 under a view that translates z by -2 ends at z 3.
    // The direction below leaves out the translation, as it has no position to move.
    block[0][i] = p[0] * v[i] + p[1] * v[4 + i] + p[2] * v[8 + i] + v[12 + i];
    block[1][i] = d[0] * v[i] + d[1] * v[4 + i] + d[2] * v[8 + i];
  }
  block[0][3] = 1.0f;
  block[1][3] = 0.0f;
  const D3DCOLORVALUE* colours[3] = {&light.Diffuse, &light.Specular, &light.Ambient};
  for (int c = 0; c < 3; ++c) {
    block[2 + c][0] = colours[c]->r;
    block[2 + c][1] = colours[c]->g;
    block[2 + c][2] = colours[c]->b;
    block[2 + c][3] = colours[c]->a;
  }
  // Range goes in squared, so 10 is stored as 100.
  block[5][0] = light.Range * light.Range;
  block[5][1] = light.Falloff;
  block[5][2] = light.Attenuation0;
  block[5][3] = light.Attenuation1;
  // Phi and Theta are full cone angles, hence the halves.
  const float cosOuter = std::cos(light.Phi / 2.0f);
  const float cosInner = std::cos(light.Theta / 2.0f);
  const float difference = cosInner - cosOuter;
  block[6][0] = light.Attenuation2;
  block[6][1] = cosOuter;
  // The reciprocal of the falloff width between the cones: Theta of 60 degrees and Phi of 120 give
  // 1 / (0.866 - 0.5), about 2.73. Equal cones would divide by zero, so they take a large constant
  // that makes the edge practically hard.
  block[6][2] = std::fabs(difference) < 1e-7f ? 100000.0f : 1.0f / difference;
  block[6][3] = 0.0f;
}

int Graphics_D3D9_DeviceState_SetLight(int index, const D3DLIGHT9& light) {
  if (NoDevice() || index < 0) return -1;
  D3D9FlushForChange();
  // Has to precede the ambient update, which reads the light from the record. Higher indices still
  // reach the device at the end, just without a record or constants.
  if (index < kD3D9Lights) S.Lights[index] = light;
  if (index < 6) {
    float block[7][4];
    D3D9BuildLightBlock(light, S.ViewMatrix, block);
    if (index < 4) {
      D3D9SetVertexFloat(14 + 7 * index, block[0], 7);
      D3D9SetPixelFloat(9 + 3 * index, block[2], 3);
    }
    D3D9SetPixelFloat(32 + 7 * index, block[0], 7);
    // The blocks just sent carry the light's raw ambient; for an enabled light this overwrites
    // that row with the product of light and material ambient.
    Graphics_D3D9_DeviceState_UpdateAmbientConstants();
  }
  if (index < 4) {
    // Direct3D numbers point lights 1, spot lights 2 and directional lights 3, so a spot sets both
    // flags, a point only the first and a directional light neither.
    const BOOL kinds[2] = {light.Type == 1 || light.Type == 2, light.Type == 2};
    D3D9SetVertexBool(5 + 3 * index, kinds, 2);
  }
  UpdateShaderSelect();
  return D3D9Dev_SetLight(static_cast<DWORD>(index), &light) == S_OK ? 0 : -1;
}

int Graphics_D3D9_DeviceState_SetLightEnable(int index, int flag) {
  if (NoDevice() || index < 0) return -1;
  D3D9FlushForChange();
  if (index < kD3D9Lights) {
    S.LightEnabled[index] = flag;
    if (flag == 1 && index > S.HighestEnabledLight) {
      S.HighestEnabledLight = index;
    } else if (index == S.HighestEnabledLight) {
      // Walks down to the next light still on: with 0 and 3 enabled, turning 3 off ends at 0. It
      // also ends at 0 when no light is left, so readers must still test LightEnabled.
      int i = index;
      while (i > 0 && S.LightEnabled[i] == 0) --i;
      S.HighestEnabledLight = i;
    }
    Graphics_D3D9_DeviceState_UpdateAmbientConstants();
  }
  if (ShadersInUse() && index < 4) {
    const BOOL on = flag;
    D3D9SetVertexBool(4 + 3 * index, &on, 1);
  }
  UpdateShaderSelect();
  return D3D9Dev_LightEnable(static_cast<DWORD>(index), flag) == S_OK ? 0 : -1;
}

// Needed after a change to the material, a light or an enable flag, as the products depend on all
// three. Registers 18, 11 and 36 are the ambient rows of light 0's blocks, and later lights follow
// at the blocks' own strides.
int Graphics_D3D9_DeviceState_UpdateAmbientConstants() {
  const D3DCOLORVALUE& materialAmbient = S.Material.Ambient;
  for (int i = 0; i <= S.HighestEnabledLight && i < 6; ++i) {
    if (S.LightEnabled[i] == 0) continue;
    float product[4];
    Multiply(S.Lights[i].Ambient, materialAmbient, product);
    if (i < 4) {
      D3D9SetVertexFloat(18 + 7 * i, product, 1);
      D3D9SetPixelFloat(11 + 3 * i, product, 1);
    }
    D3D9SetPixelFloat(36 + 7 * i, product, 1);
  }
  // Scene ambient times material ambient, plus emissive: 0.5 * 0.4 + 0.1 gives 0.3.
  const float global[4] = {S.AmbientColour[0] * materialAmbient.r + S.Material.Emissive.r,
                           S.AmbientColour[1] * materialAmbient.g + S.Material.Emissive.g,
                           S.AmbientColour[2] * materialAmbient.b + S.Material.Emissive.b,
                           S.AmbientColour[3] * materialAmbient.a + S.Material.Emissive.a};
  D3D9SetVertexFloat(1, global, 1);
  D3D9SetPixelFloat(1, global, 1);
  return 0;
}

// ---------------------------------------------------------------- viewport, scissor, targets

int Graphics_D3D9_DeviceState_SetViewport(const D3DVIEWPORT9& viewport) {
  if (NoDevice()) return -1;
  const D3DVIEWPORT9& c = S.Viewport;
  // The depth range takes no part in the comparison.
  const bool same = c.X == viewport.X && c.Y == viewport.Y && c.Width == viewport.Width &&
                    c.Height == viewport.Height;
  if (!Resending()) {
    if (same) return 0;
    D3D9FlushForChange();
  }
  EndScene();
  const HRESULT result = D3D9Dev_SetViewport(&viewport);
  if (result != S_OK) {
    WriteLogFormat(u"ビューポートのセットに失敗しました ErrorCode %x\n",
                   static_cast<unsigned>(result));
    return -1;
  }
  // Recorded only on success, so repeating a failed request tries the device again.
  S.Viewport = viewport;
  return 0;
}

// Right and bottom are exclusive: (10, 20, 110, 70) becomes a 100 by 50 viewport at 10, 20.
// Inverted edges give a size of zero instead of wrapping to a huge unsigned value.
int Graphics_D3D9_DeviceState_SetViewportRect(int left, int top, int right, int bottom) {
  const D3DVIEWPORT9 viewport{static_cast<DWORD>(left < 0 ? 0 : left),
                              static_cast<DWORD>(top < 0 ? 0 : top),
                              static_cast<DWORD>(right > left ? right - left : 0),
                              static_cast<DWORD>(bottom > top ? bottom - top : 0),
                              0.0f,
                              1.0f};
  return Graphics_D3D9_DeviceState_SetViewport(viewport);
}

int Graphics_D3D9_DeviceState_SetScissorRect(const RECT& rect) {
  if (NoDevice()) return -1;
  const RECT& c = S.ScissorRect;
  const bool same =
      c.left == rect.left && c.top == rect.top && c.right == rect.right && c.bottom == rect.bottom;
  if (!Resending()) {
    if (same) return 0;
    D3D9FlushForChange();
  }
  EndScene();
  D3D9Dev_SetScissorRect(&rect);
  S.ScissorRect = rect;
  return 0;
}

int Graphics_D3D9_DeviceState_SetRenderTarget(IDirect3DSurface9* surface, int slot) {
  if (NoDevice() || slot < 0 || slot >= kD3D9RenderTargets) return -1;
  // Setting the same surface again must not reach the device, as that would reset the viewport.
  if (S.RenderTargets[slot] == surface && !Resending()) return 0;
  D3D9FlushForChange();
  EndScene();
  D3D9Dev_SetRenderTarget(static_cast<DWORD>(slot), surface);
  S.RenderTargets[slot] = surface;
  if (slot == 0 && surface != nullptr) {
    // The device resets its viewport to the whole new target; the cache follows.
    D3DSURFACE_DESC desc{};
    // If the recorded viewport already covers the new target, the setter returns early, which fits
    // because the device has reset itself to the same rectangle.
    if (surface->GetDesc(&desc) == S_OK)
      Graphics_D3D9_DeviceState_SetViewportRect(0, 0, static_cast<int>(desc.Width),
                                                static_cast<int>(desc.Height));
  }
  return 0;
}

}  // namespace ZeDod
