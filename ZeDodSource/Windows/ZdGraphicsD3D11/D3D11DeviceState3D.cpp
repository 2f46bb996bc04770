// The state record's 3D setters: the matrices, lights, material and fog, written into the
// constant buffers' system-memory copies.
#include <cmath>
#include <cstring>

#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11DeviceState.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11StateInternal.h"

namespace ZeDod {

namespace {

// Packs matrices, lights, material and fog into the fixed byte offsets of the light, transform and
// extra-transform constant buffers. A setter stores its value in the record first; the update
// functions then read only the record, so that order matters. Values with several inputs are
// recomputed together: light and material setters end in UpdateLightConstants, and each fog has
// its own update function. Lights go out in view space, so the last view matrix is kept here and a
// new one rewrites the light entries.
D3D11DeviceStateRecord& S = D3D11DeviceState;
float ViewMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

using d3d11_state::ChangeValue;
using d3d11_state::RaiseDrawPreparation;
using d3d11_state::Same;

// Sends 48 bytes. The translation sits in elements 12 to 14, so taking columns puts m[12] into
// rows[3], the end of the first row. The fourth column is dropped, so the matrix must be affine.
void WriteMatrixRows3(int id, int offset, const float m[16]) {
  // The first three columns as three rows.
  float rows[12];
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 4; ++r) rows[c * 4 + r] = m[r * 4 + c];
  D3D11WriteConstant(id, offset, rows, sizeof rows);
}

// Keeps the fourth column that WriteMatrixRows3 drops, which a perspective projection needs.
void WriteMatrixTransposed(int id, int offset, const float m[16]) {
  float t[16];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) t[c * 4 + r] = m[r * 4 + c];
  D3D11WriteConstant(id, offset, t, sizeof t);
}

// Fills a light's 112-byte entry except the ambient product at base + 80, which
// UpdateLightConstants writes because it also depends on the material. Six entries take 672 bytes,
// and the material starts right there.
void WriteLightEntry(int slot) {
  const D3D11LightRecord& l = S.Lights[slot];
  const int base = slot * 112;
  const float* v = ViewMatrix;
  float position[3], direction[3];
  for (int i = 0; i < 3; ++i) {
    // Row vector times matrix. The position adds the translation; the direction leaves it out,
    // since moving the camera must not turn a light.
    position[i] = l.Position[0] * v[i] + l.Position[1] * v[4 + i] + l.Position[2] * v[8 + i] + v[12 + i];
    direction[i] = l.Direction[0] * v[i] + l.Direction[1] * v[4 + i] + l.Direction[2] * v[8 + i];
  }
  D3D11WriteConstantInt(kConstLight, base + 0, l.Type);
  D3D11WriteConstant(kConstLight, base + 16, position, 12);
  D3D11WriteConstantFloat(kConstLight, base + 28, l.Range * l.Range);
  D3D11WriteConstant(kConstLight, base + 32, direction, 12);
  D3D11WriteConstantFloat(kConstLight, base + 44, l.Falloff);
  D3D11WriteConstant(kConstLight, base + 48, l.Diffuse, 12);
  // Theta and Phi are full angles in radians, hence the halving. For 60 and 90 degrees, cosInner
  // is 0.866 and cosOuter 0.707, so the factor at base + 76 is 1 / 0.159, about 6.29. Equal angles
  // would divide by zero and get 100000 instead.
  const float cosOuter = std::cos(l.Phi / 2.0f);
  const float cosInner = std::cos(l.Theta / 2.0f);
  const float difference = cosInner - cosOuter;
  D3D11WriteConstantFloat(kConstLight, base + 60, cosOuter);
  D3D11WriteConstant(kConstLight, base + 64, l.Specular, 12);
  D3D11WriteConstantFloat(kConstLight, base + 76, std::fabs(difference) < 1e-7f ? 100000.0f : 1.0f / difference);
  const float attenuation[3] = {l.Attenuation0, l.Attenuation1, l.Attenuation2};
  D3D11WriteConstant(kConstLight, base + 96, attenuation, 12);
}

// Turns 0xRRGGBB into floats with alpha fixed at 1: 0xFF8000 gives 1.0, 0.502, 0.0, 1.0. Bits
// above the low 24 are ignored.
void WriteFogColour(int offset, unsigned colour) {
  const float c[4] = {static_cast<float>((colour >> 16) & 0xFF) / 255.0f,
                      static_cast<float>((colour >> 8) & 0xFF) / 255.0f, static_cast<float>(colour & 0xFF) / 255.0f,
                      1.0f};
  D3D11WriteConstant(kConstLight, offset, c, sizeof c);
}

}  // namespace

// ---------------------------------------------------------------- matrices

int Graphics_D3D11_DeviceState_SetWorldMatrix(const float matrix[16]) {
  if (D3D11NoDevice()) return -1;
  WriteMatrixRows3(kConstTransform, 176, matrix);
  return 0;
}
int Graphics_D3D11_DeviceState_SetViewMatrix(const float matrix[16]) {
  if (D3D11NoDevice()) return -1;
  if (std::memcmp(ViewMatrix, matrix, sizeof ViewMatrix) == 0 && Same()) return 0;
  D3D11FlushForChange();
  // Must precede the loop: WriteLightEntry transforms with this copy, and a later store would
  // leave the lights in the old view.
  std::memcpy(ViewMatrix, matrix, sizeof ViewMatrix);
  WriteMatrixRows3(kConstTransform, 128, matrix);
  // Disabled lights are rewritten too, because SetLightEnable does not write position or direction
  // when one is switched on later.
  for (int i = 0; i < kD3D11Lights; ++i) WriteLightEntry(i);
  return Graphics_D3D11_DeviceState_UpdateLightConstants();
}
int Graphics_D3D11_DeviceState_SetProjectionMatrix(const float matrix[16]) {
  if (D3D11NoDevice()) return -1;
  D3D11FlushForChange();
  WriteMatrixTransposed(kConstTransform, 64, matrix);
  return 0;
}
int Graphics_D3D11_DeviceState_SetViewportMatrix(const float matrix[16]) {
  if (D3D11NoDevice()) return -1;
  D3D11FlushForChange();
  WriteMatrixTransposed(kConstTransform, 0, matrix);
  return 0;
}
int Graphics_D3D11_DeviceState_SetTextureCoordTransform(int enable, const float matrix[16]) {
  if (D3D11NoDevice()) return -1;
  static constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // Anything but enable 1 with a matrix becomes identity. The compare and the record use this
  // substitute, so different matrices passed while disabled count as equal.
  const float* m = enable == 1 && matrix != nullptr ? matrix : kIdentity;
  if (S.TextureTransformEnable == enable && std::memcmp(S.TextureTransform, m, sizeof S.TextureTransform) == 0 &&
      Same())
    return 0;
  D3D11FlushForChange();
  S.TextureTransformEnable = enable;
  std::memcpy(S.TextureTransform, m, sizeof S.TextureTransform);
  // Only the first two columns are sent; the offsets m[12] and m[13] land in rows[3] and rows[7].
  float rows[8];
  for (int c = 0; c < 2; ++c)
    for (int r = 0; r < 4; ++r) rows[c * 4 + r] = m[r * 4 + c];
  D3D11WriteConstant(kConstExtraTransform, 192, rows, sizeof rows);
  return 0;
}

// ---------------------------------------------------------------- lights, material, fog

int Graphics_D3D11_DeviceState_SetLightingEnable(int flag) {
  if (D3D11NoDevice()) return -1;
  if (!ChangeValue(S.LightingEnable, flag)) return 0;
  RaiseDrawPreparation();
  return 0;
}

int Graphics_D3D11_DeviceState_SetLight(int slot, const D3D11LightRecord& light) {
  if (D3D11NoDevice() || slot < 0 || slot >= kD3D11Lights) return -1;
  // The record has only four-byte members and so no padding, which makes the byte compare
  // reliable. Same() has to agree as well, so that Restore can push stored lights through again.
  if (std::memcmp(&S.Lights[slot], &light, sizeof light) == 0 && Same()) return 0;
  D3D11FlushForChange();
  S.Lights[slot] = light;
  WriteLightEntry(slot);
  return Graphics_D3D11_DeviceState_UpdateLightConstants();
}

int Graphics_D3D11_DeviceState_SetLightEnable(int slot, int flag) {
  if (D3D11NoDevice() || slot < 0 || slot >= kD3D11Lights) return -1;
  if (!ChangeValue(S.LightEnable[slot], flag)) return 0;
  // Rescanned because switching off the highest light must find the next lower one: with 0 and 3
  // on, switching off 3 gives 0. With no light on it stays -1.
  S.HighestLight = -1;
  for (int i = 0; i < kD3D11Lights; ++i)
    if (S.LightEnable[i] != 0) S.HighestLight = i;
  RaiseDrawPreparation();
  // Needed because the update skips disabled lights: one just switched on may still carry an
  // ambient product from an older material.
  return Graphics_D3D11_DeviceState_UpdateLightConstants();
}

int Graphics_D3D11_DeviceState_SetAmbientLight(float r, float g, float b, float a) {
  if (D3D11NoDevice()) return -1;
  const float colour[4] = {r, g, b, a};
  if (std::memcmp(S.GlobalAmbient, colour, sizeof colour) == 0 && Same()) return 0;
  D3D11FlushForChange();
  std::memcpy(S.GlobalAmbient, colour, sizeof colour);
  return Graphics_D3D11_DeviceState_UpdateLightConstants();
}

int Graphics_D3D11_DeviceState_SetMaterial(const D3D11MaterialRecord& material, const float extra[3]) {
  if (D3D11NoDevice()) return -1;
  const float noExtra[3] = {0, 0, 0};
  const float* e = extra != nullptr ? extra : noExtra;
  if (std::memcmp(&S.Material, &material, sizeof material) == 0 &&
      std::memcmp(S.MaterialExtra, e, sizeof S.MaterialExtra) == 0 && Same())
    return 0;
  D3D11FlushForChange();
  S.Material = material;
  std::memcpy(S.MaterialExtra, e, sizeof S.MaterialExtra);
  // Ambient and emissive are not written here; they reach the buffer through UpdateLightConstants,
  // which reads S.Material and so has to run after the store above.
  D3D11WriteConstant(kConstLight, 672, material.Diffuse, 16);
  D3D11WriteConstant(kConstLight, 688, material.Specular, 16);
  // Zero or negative power is raised to 1e-11 in the buffer only. The record keeps the caller's
  // value, so a repeated call still compares equal.
  D3D11WriteConstantFloat(kConstLight, 720, material.Power < 1e-11f ? 1e-11f : material.Power);
  D3D11WriteConstant(kConstLight, 724, e, 12);
  return Graphics_D3D11_DeviceState_UpdateLightConstants();
}

// Multiplies ambient colours ahead of the shader: light 0.5 times material 0.4 gives 0.2. The
// total at 704 is global ambient times material ambient plus emissive. It does not flush, so the
// caller has to do that before changing the record.
int Graphics_D3D11_DeviceState_UpdateLightConstants() {
  if (D3D11NoDevice()) return -1;
  const float* ma = S.Material.Ambient;
  for (int i = 0; i < kD3D11Lights; ++i) {
    if (S.LightEnable[i] == 0) continue;
    float ambient[4];
    for (int c = 0; c < 4; ++c) ambient[c] = S.Lights[i].Ambient[c] * ma[c];
    D3D11WriteConstant(kConstLight, i * 112 + 80, ambient, sizeof ambient);
  }
  float total[4];
  for (int c = 0; c < 4; ++c) total[c] = S.GlobalAmbient[c] * ma[c] + S.Material.Emissive[c];
  D3D11WriteConstant(kConstLight, 704, total, sizeof total);
  return 0;
}

namespace {
// These switches are floats in the buffer, so a nonzero flag of any value becomes 1.0.
int ChangeFlag3D(int& field, int flag, int offset) {
  if (D3D11NoDevice()) return -1;
  if (!ChangeValue(field, flag)) return 0;
  D3D11WriteConstantFloat(kConstTransform, offset, flag != 0 ? 1.0f : 0.0f);
  return 0;
}
}  // namespace

int Graphics_D3D11_DeviceState_SetSpecularEnable(int flag) { return ChangeFlag3D(S.SpecularEnable, flag, 248); }
int Graphics_D3D11_DeviceState_SetUseVertexDiffuse(int flag) { return ChangeFlag3D(S.UseVertexDiffuse, flag, 240); }
int Graphics_D3D11_DeviceState_SetUseVertexSpecular(int flag) {
  return ChangeFlag3D(S.UseVertexSpecular, flag, 244);
}
int Graphics_D3D11_DeviceState_SetModelScalar(float value) {
  if (D3D11NoDevice()) return -1;
  if (!ChangeValue(S.ModelScalar, value)) return 0;
  const float four[4] = {value, value, value, value};
  D3D11WriteConstant(kConstTransform, 224, four, sizeof four);
  return 0;
}

int Graphics_D3D11_DeviceState_SetFogEnable(int flag) {
  if (D3D11NoDevice()) return -1;
  if (!ChangeValue(S.Fog.Enable, flag)) return 0;
  RaiseDrawPreparation();
  return Graphics_D3D11_DeviceState_UpdateFogConstants();
}
int Graphics_D3D11_DeviceState_SetFogMode(int mode) {
  if (D3D11NoDevice()) return -1;
  if (!ChangeValue(S.Fog.Mode, mode)) return 0;
  RaiseDrawPreparation();
  return Graphics_D3D11_DeviceState_UpdateFogConstants();
}
int Graphics_D3D11_DeviceState_SetFogColour(unsigned colour) {
  if (D3D11NoDevice()) return -1;
  if (!ChangeValue(S.Fog.Colour, colour)) return 0;
  WriteFogColour(784, colour);
  return 0;
}
int Graphics_D3D11_DeviceState_SetFogRange(float start, float end) {
  if (D3D11NoDevice()) return -1;
  if (S.Fog.Start == start && S.Fog.End == end && Same()) return 0;
  D3D11FlushForChange();
  S.Fog.Start = start;
  S.Fog.End = end;
  return Graphics_D3D11_DeviceState_UpdateFogConstants();
}
int Graphics_D3D11_DeviceState_SetFogDensity(float density) {
  if (D3D11NoDevice()) return -1;
  if (!ChangeValue(S.Fog.Density, density)) return 0;
  return Graphics_D3D11_DeviceState_UpdateFogConstants();
}
// Reduces the range to two numbers, where the first plus the second times d equals (End - d) /
// span. Start 10 and End 50 give 1.25 and -0.025: 1 at d = 10, 0 at d = 50. An empty range sends
// zeros and avoids the division.
int Graphics_D3D11_DeviceState_UpdateFogConstants() {
  if (D3D11NoDevice()) return -1;
  const D3D11FogRecord& f = S.Fog;
  const float span = f.End - f.Start;
  // Disabled fog goes out as mode 0 while the record keeps the chosen mode, ready for the next
  // enable.
  D3D11WriteConstantInt(kConstLight, 736, f.Enable != 0 ? f.Mode : 0);
  const float values[5] = {span != 0 ? f.End / span : 0.0f, span != 0 ? -1.0f / span : 0.0f, f.Density, 0.0f,
                           2.7182817f};
  D3D11WriteConstant(kConstLight, 752, values, sizeof values);
  return 0;
}

int Graphics_D3D11_DeviceState_SetSecondFogEnable(int flag) {
  if (D3D11NoDevice()) return -1;
  if (!ChangeValue(S.SecondFog.Enable, flag)) return 0;
  RaiseDrawPreparation();
  return Graphics_D3D11_DeviceState_UpdateSecondFogConstants();
}
int Graphics_D3D11_DeviceState_SetSecondFogMode(int mode) {
  if (D3D11NoDevice()) return -1;
  if (!ChangeValue(S.SecondFog.Mode, mode)) return 0;
  return Graphics_D3D11_DeviceState_UpdateSecondFogConstants();
}
int Graphics_D3D11_DeviceState_SetSecondFogColour(unsigned colour) {
  if (D3D11NoDevice()) return -1;
  if (!ChangeValue(S.SecondFog.Colour, colour)) return 0;
  WriteFogColour(848, colour);
  return 0;
}
int Graphics_D3D11_DeviceState_SetSecondFogRange(float start, float end) {
  if (D3D11NoDevice()) return -1;
  if (S.SecondFog.Start == start && S.SecondFog.End == end && Same()) return 0;
  D3D11FlushForChange();
  S.SecondFog.Start = start;
  S.SecondFog.End = end;
  return Graphics_D3D11_DeviceState_UpdateSecondFogConstants();
}
int Graphics_D3D11_DeviceState_SetSecondFogDensity(float density, float density2) {
  if (D3D11NoDevice()) return -1;
  if (S.SecondFog.Density2 == density2 && Same()) return 0;
  D3D11FlushForChange();
  S.SecondFog.Density = density;
  S.SecondFog.Density2 = density2;
  return Graphics_D3D11_DeviceState_UpdateSecondFogConstants();
}
// Same reduction as the first fog, with a start beyond the end handled as a reversed range. Start
// 50 and End 10 give -0.25 and 0.025, so the result rises from 0 at d = 10 to 1 at d = 50.
int Graphics_D3D11_DeviceState_UpdateSecondFogConstants() {
  if (D3D11NoDevice()) return -1;
  const D3D11FogRecord& f = S.SecondFog;
  D3D11WriteConstantInt(kConstLight, 800, f.Enable != 0 ? f.Mode : 0);
  float scale = 0, offset = 0;
  if (f.Start <= f.End) {
    const float span = f.End - f.Start;
    if (span != 0) {
      scale = f.End / span;
      offset = -1.0f / span;
    }
  } else {
    const float span = f.Start - f.End;
    scale = -f.End / span;
    offset = 1.0f / span;
  }
  // Density2 takes the place Density has in the first fog; Density fills the next component, which
  // the first fog leaves at 0.
  const float values[5] = {scale, offset, f.Density2, f.Density, 2.7182817f};
  D3D11WriteConstant(kConstLight, 816, values, sizeof values);
  return 0;
}

}  // namespace ZeDod
