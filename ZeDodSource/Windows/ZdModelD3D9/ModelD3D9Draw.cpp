// The drawing half of the Direct3D 9 model back end: the draw states of a Model, each mesh's
// material and textures, and the draw of its triangle lists through the model shaders when
// the device can take them, else through the fixed-function pipeline from system memory
// (transformed by the device, skinned and toon-lit here), with the toon kinds' outline pass.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"
#include "ZeDodSource/Windows/ZdModelD3D9/ModelD3D9.h"
#include "ZeDodSource/Windows/ZdModelD3D9/ModelD3D9Internal.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9Device.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9DeviceState.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9GraphTextures.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9ShaderConstants.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9ShaderPack.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9VertexBatch.h"
#include "ZeDodSource/ZdGraphics/Draw3D.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "ZeDodSource/ZdMask/ZdMask.h"

namespace ZeDod {

namespace {

ModelD3D9State& S() { return GetModelD3D9State(); }

constexpr int kMatrixRegisters = 3;       // three rows of an affine matrix
constexpr int kFirstMatrixRegister = 32;  // the world or bone matrices of the model shaders
// Three registers a matrix from register 32 on make these 54 matrices fill registers 32 to 193.
constexpr int kShaderMatrices = 54;
constexpr int kToonRegister = 6;
// Texture-stage values.
constexpr int kOpDisable = 1, kOpSelectArg1 = 2, kOpModulate = 4;
constexpr int kArgDiffuse = 0, kArgCurrent = 1, kArgTexture = 2, kArgFactor = 3;
constexpr int kClamp = 3, kPoint = 1, kNone = 0;

bool DeviceReady() { return D3D9ApiState.Device != nullptr; }
bool ShadowMapDrawing() { return GetDraw3DState().ShadowDraw.Active != 0; }
int MaterialKind(const ModelMaterial& m) { return m.BaseMaterial != nullptr ? m.BaseMaterial->Kind : 0; }
bool IsToon(const ModelMaterial& m) { return MaterialKind(m) == 1 || MaterialKind(m) == 2; }

// Gives the texture of the graph's first tile only, whatever number of tiles it has. A handle of 0
// or less, a lost record or a graph without tiles gives null, which callers replace by a fallback
// or bind as no texture.
IDirect3DBaseTexture9* GraphTexture(HandleValue graph) {
  if (graph <= 0) return nullptr;
  const GraphRecord* record = GetGraphRecord(graph, 0);
  if (record == nullptr || record->TileCount <= 0 || record->Tiles == nullptr || record->Tiles[0].Piece == nullptr)
    return nullptr;
  return D3D9PlainTextureOf(record->Tiles[0].Piece);
}

IDirect3DBaseTexture9* WhiteTexture() {
  // The default textures are made on first need. If that fails the handle stays negative and the
  // result is null, so even the fallback may be missing.
  if (GetModelSystemState().WhiteTexture < 0) CreateDefaultModelTextures();
  return GraphTexture(GetModelSystemState().WhiteTexture);
}

// Materials use negative indices for "no texture", so an index out of range is an ordinary case
// and gives null.
const ModelTexture* TextureAt(const ModelRecord& model, int index) {
  if (index < 0 || index >= model.TextureCount || model.Textures == nullptr) return nullptr;
  return &model.Textures[index];
}

IDirect3DBaseTexture9* ModelTextureOf(const ModelTexture* texture) {
  if (texture == nullptr) return nullptr;
  // The user's graph comes before a replaced one, and that before the base's. The flag alone
  // decides: when the chosen graph has no texture the result is null and the next source is not
  // tried.
  if (texture->UserGraphFlag) return GraphTexture(texture->UserGraph);
  if (texture->ReplacedFlag) return GraphTexture(texture->Graph);
  return texture->BaseTexture != nullptr ? GraphTexture(texture->BaseTexture->Graph) : nullptr;
}

IDirect3DBaseTexture9* Or(IDirect3DBaseTexture9* texture, IDirect3DBaseTexture9* fallback) {
  return texture != nullptr ? texture : fallback;
}

void Stage(int stage, int colourOp, int colourArg1, int colourArg2, int alphaOp, int alphaArg1, int alphaArg2,
           int texCoord) {
  Graphics_D3D9_DeviceState_SetTextureStageState(stage, kD3D9TssColorOp, colourOp);
  Graphics_D3D9_DeviceState_SetTextureStageState(stage, kD3D9TssColorArg1, colourArg1);
  Graphics_D3D9_DeviceState_SetTextureStageState(stage, kD3D9TssColorArg2, colourArg2);
  Graphics_D3D9_DeviceState_SetTextureStageState(stage, kD3D9TssAlphaOp, alphaOp);
  Graphics_D3D9_DeviceState_SetTextureStageState(stage, kD3D9TssAlphaArg1, alphaArg1);
  Graphics_D3D9_DeviceState_SetTextureStageState(stage, kD3D9TssAlphaArg2, alphaArg2);
  Graphics_D3D9_DeviceState_SetTextureStageState(stage, kD3D9TssTexCoordIndex, texCoord);
}

// The gradation textures are read as tables. Clamping keeps a coordinate at either end from
// wrapping to the opposite end, and point filtering keeps neighbouring steps from blending into
// each other.
void LookupSampler(int sampler) {
  Graphics_D3D9_DeviceState_SetTextureAddressUVW(kClamp, kClamp, kClamp, sampler);
  Graphics_D3D9_DeviceState_SetSamplerState(sampler, kD3D9SampMagFilter, kPoint);
  Graphics_D3D9_DeviceState_SetSamplerState(sampler, kD3D9SampMinFilter, kPoint);
  Graphics_D3D9_DeviceState_SetSamplerState(sampler, kD3D9SampMipFilter, kNone);
}

// Slot 4 starts at register 32 + 3 * 4 = 44. DrawListShaders passes slot 0 for a rigid list and
// the list's own bone number for a skinned one.
void WriteMatrixConstant(int slot, const float rows[12]) {
  Graphics_D3D9_ShaderConstants_Set(&D3D9ShaderConstants, kD3D9VertexFloat, 2,
                                    kFirstMatrixRegister + kMatrixRegisters * slot, rows, kMatrixRegisters, 1);
}

// The frame's 4 x 4 float world transform, made once and kept in the frame.
const float* FrameWorld(ModelFrame& frame) {
  // The cached matrix is trusted as long as the flag is set, so code that changes LocalToWorld
  // must clear MatrixFValid, as the instance loop in DrawFixed does.
  if (!frame.MatrixFValid) {
    AffineToMatrixF(frame.MatrixF, frame.LocalToWorld);
    frame.MatrixFValid = 1;
  }
  return &frame.MatrixF[0][0];
}

// A null frame stands for vertices that are already in world space. Setting a real frame clears
// WorldIdentity, so that the next null call sends the identity again.
void SetFixedWorld(ModelFrame* frame) {
  ModelSystemState& ms = GetModelSystemState();
  if (frame == nullptr) {
    // CPU-skinned lists are in world space already: the identity once for a run of them.
    if (ms.WorldIdentity) return;
    Matrix identity{};
    for (int i = 0; i < 4; ++i) identity.m[i][i] = 1.0f;
    SetDeviceWorldTransform(&identity);
    ms.WorldIdentity = 1;
    return;
  }
  Matrix world;
  std::memcpy(world.m, FrameWorld(*frame), sizeof world.m);
  SetDeviceWorldTransform(&world);
  ms.WorldIdentity = 0;
}

// Any of the three axes of the world transform with a squared length outside 0.999..1.001.
bool NeedsRenormalise(const float* world) {
  for (int r = 0; r < 3; ++r) {
    // The test is on squared lengths: a scale of 1.0004 gives about 1.0008 and passes, while a
    // scale of 2 gives 4 and calls for new unit normals.
    const float length = world[r * 4] * world[r * 4] + world[r * 4 + 1] * world[r * 4 + 1] + world[r * 4 + 2] * world[r * 4 + 2];
    if (length < 0.999f || length > 1.001f) return true;
  }
  return false;
}

void CountDraw() { ++S().DrawCalls; }

// Mode 0 turns blending off, mode 2 adds the alpha-weighted source to the target, mode 3
// multiplies source and target, and other values give ordinary alpha blending. Blend operation 1
// is addition.
void BlendStatesOf(int mode) {
  // Direct3D blend factors: 1 zero, 2 one, 5 source alpha, 6 inverse source alpha, 9 dest colour.
  int enable = 1, source = 5, dest = 6;
  switch (mode) {
    case 0: enable = 0; break;
    case 2: dest = 2; break;
    case 3: source = 9; dest = 1; break;
    default: break;
  }
  Graphics_D3D9_DeviceState_SetBlendState(kD3D9BlendAlphaBlendEnable, enable);
  Graphics_D3D9_DeviceState_SetBlendState(kD3D9BlendSrcBlend, source);
  Graphics_D3D9_DeviceState_SetBlendState(kD3D9BlendDestBlend, dest);
  Graphics_D3D9_DeviceState_SetBlendState(kD3D9BlendBlendOp, 1);
}

}  // namespace

// ---------------------------------------------------------------- start

int MV1_D3D9_BeginDraw(ModelRecord* model) {
  ModelSystemState& ms = GetModelSystemState();
  Graphics_D3D9_ShaderConstants_Apply(&D3D9ShaderConstants,
                                      ms.UserShaderSelector && ModelD3D9ShaderUsable() ? 13 : 5);
  if (IsMaskScreenActive() && !GetMaskScreen().OpenMaskedDraw) OpenMaskedDrawOverDrawArea();
  // Queued vertices have to go out before the states below change, or they would be drawn with the
  // Model's depth, fill and light settings.
  FlushDrawBatch();
  ApplyLightsToDevice();
  // Other drawing may have set its own world transform since the last Model, so the note that the
  // identity is in force is dropped and the first CPU-skinned list sends it again.
  ms.WorldIdentity = 0;
  Graphics_D3D9_BeginScene();
  Graphics_D3D9_DeviceState_SetZEnable(model->DepthEnable);
  Graphics_D3D9_DeviceState_SetZWriteEnable(model->DepthWrite);
  Graphics_D3D9_DeviceState_SetZFunc(model->DepthFunc);
  Graphics_D3D9_DeviceState_SetDepthBias(model->DepthBias);
  Graphics_D3D9_DeviceState_SetShadeMode(2);
  RefreshDeviceRenderStates();
  for (int sampler = 0; sampler < 3; ++sampler) Graphics_D3D9_DeviceState_SetMaxAnisotropy(model->MaxAnisotropy, sampler);
  // Direct3D 9 numbers the fill modes 2 for wireframe and 3 for solid; the shade mode 2 above is
  // Gouraud.
  Graphics_D3D9_DeviceState_SetFillMode(model->Wireframe ? 2 : 3);
  // The camera's projection goes out with the draw-area adjustment when it changed (a 2D
  // draw in between put the screen projection in force).
  ApplyPendingTransforms();
  GetDrawSettings().Projection2DCurrent = 0;
  // The next 2D draw prepares everything again.
  D3D9DeviceState.LastDrawFlags = 3;
  D3D9DeviceState.DrawStateDirty = 1;
  D3D9DeviceState.PixelShaderIsBase = 0;
  int add[3] = {0, 0, 0};
  GetAdditiveColourRGB(&add[0], &add[1], &add[2]);
  // One pixel register carries both values: x is 1 or 0 for the Model's alpha test, and y, z, w
  // are the additive colour in force at this moment.
  const float values[4] = {model->AlphaTest ? 1.0f : 0.0f, static_cast<float>(add[0]), static_cast<float>(add[1]),
                           static_cast<float>(add[2])};
  Graphics_D3D9_ShaderConstants_Set(&D3D9ShaderConstants, kD3D9PixelFloat, 3, 22, values, 1, 1);
  return 0;
}

// ---------------------------------------------------------------- material and textures

int MV1_D3D9_SetMeshMaterial(ModelMesh* mesh, ModelD3D9DrawParams* params, ModelD3D9ShaderKey* key) {
  // Returns 0 for a mesh whose diffuse alpha comes out as nothing, before any device state or
  // either output is touched; the caller must then skip the mesh. Otherwise it sets the material
  // states and returns 1 with both outputs filled.
  const ModelMaterial& m = *mesh->Material;
  const ModelBaseMesh& baseMesh = *mesh->BaseMesh;
  // The inherited scale has 16 floats, four for each colour in the order of `sources`, so specular
  // green uses scale 2 * 4 + 1 = 9. A scale of 0.5 on a value of 0.8 gives 0.4.
  float colours[4][4];
  const float* sources[4] = {m.Diffuse, m.Ambient, m.Specular, m.Emissive};
  for (int c = 0; c < 4; ++c)
    for (int i = 0; i < 4; ++i)
      colours[c][i] = mesh->InheritedHasColourScale ? mesh->InheritedColourScale[c * 4 + i] * sources[c][i] : sources[c][i];
  if (colours[0][3] <= 1e-7f) return 0;

  // An override of -1 means that the mesh has none and the material's value holds. Mode and
  // parameter are decided separately, so either may be overridden alone.
  params->BlendMode = mesh->BlendModeOverride != -1 ? mesh->BlendModeOverride : m.BlendMode;
  params->BlendParam = mesh->BlendParamOverride != -1 ? mesh->BlendParamOverride : m.BlendParam;
  params->AlphaTestEnable = m.AlphaTestEnable;
  params->AlphaFunc = m.AlphaFunc;
  params->AlphaRef = m.AlphaRef;

  D3DMATERIAL9 material{};
  D3DCOLORVALUE* targets[4] = {&material.Diffuse, &material.Ambient, &material.Specular, &material.Emissive};
  for (int c = 0; c < 4; ++c) *targets[c] = {colours[c][0], colours[c][1], colours[c][2], colours[c][3]};
  material.Power = m.Power;
  GetDraw3DState().Material.Changed = 1;
  GetDrawStateExtras().SettingsChanged = 1;
  Graphics_D3D9_DeviceState_SetMaterial(material);
  Graphics_D3D9_DeviceState_SetCullMode(ShadowMapDrawing() ? 0 : baseMesh.Culling);
  SetAdditiveColourRGB(m.AddColour[0], m.AddColour[1], m.AddColour[2]);
  // Blending is off while a shadow map is drawn or DrawModeSelector is 1, but params->BlendMode
  // still has the mode the mesh asked for.
  BlendStatesOf(ShadowMapDrawing() || GetModelSystemState().DrawModeSelector == 1 ? 0 : params->BlendMode);
  Graphics_D3D9_DeviceState_SetBlendState(kD3D9BlendAlphaTestEnable, m.AlphaTestEnable ? 1 : 0);
  if (m.AlphaTestEnable) {
    Graphics_D3D9_DeviceState_SetBlendState(kD3D9BlendAlphaFunc, m.AlphaFunc);
    Graphics_D3D9_DeviceState_SetBlendState(kD3D9BlendAlphaRef, m.AlphaRef);
  }
  // Specular goes on when the colour comes from the vertices or at least one scaled channel is
  // above the small threshold; a specular colour of zero alone leaves it off.
  Graphics_D3D9_DeviceState_SetSpecularEnable(
      baseMesh.UseVertexSpecular || colours[2][0] > 1e-5f || colours[2][1] > 1e-5f || colours[2][2] > 1e-5f ? 1 : 0);
  Graphics_D3D9_DeviceState_SetUseVertexDiffuse(baseMesh.UseVertexDiffuse);
  Graphics_D3D9_DeviceState_SetUseVertexSpecular(baseMesh.UseVertexSpecular);

  // The shader choice: the device state's selection values with the material's parts.
  const D3D9ShaderObjects& s = D3D9Shaders;
  const int normalMap = m.BaseMaterial != nullptr && m.BaseMaterial->NormalMapCount > 0 ? 1 : 0;
  const int alpha = m.AlphaTestEnable ? 1 : 0;
  // Without a second diffuse texture this is 0. With one, the blend number is moved up by one and
  // held within 0 to 4, so a blend of -1 also gives 0.
  const int second = m.DiffuseTextureCount > 1 ? std::clamp(m.SecondDiffuseBlend + 1, 0, 4) : 0;
  const bool lit = D3D9DeviceState.LightingEnable != 0;
  key->VertexCode = (lit ? s.VertexVariantBase : s.LightingVertexVariantBase) + normalMap;
  // Three flags packed as bits: normal map 1, fog or shadow variant 2, lighting 4. The range is 0
  // to 7, which is why ChooseShaders moves on by 8 for each bone kind.
  key->VertexFallback = normalMap + 2 * (s.FogShadowVariant != 0 ? 1 : 0) + 4 * (lit ? 1 : 0);
  // The material kind, five second-texture choices, the normal map and the alpha test form one
  // mixed-radix number, 20 values to a kind. Kind 1 with second 2, a normal map and no alpha test
  // gives ((5 + 2) * 2 + 1) * 2 = 30 above the base.
  key->PixelCode = s.PixelVariantBase + ((MaterialKind(m) * 5 + second) * 2 + normalMap) * 2 + alpha;
  // The fallback leaves out the second-texture choice, so the same material gives (1 * 2 + 1) * 2
  // = 6 here.
  key->PixelFallback = (MaterialKind(m) * 2 + normalMap) * 2 + alpha;
  return 1;
}

void MV1_D3D9_SetMeshTextures(const ModelD3D9DrawParams&, ModelMesh* mesh, int shaderPath, int specular) {
  const ModelMaterial& m = *mesh->Material;
  const ModelFrame& frame = *mesh->Frame;
  const ModelRecord& model = *frame.Model;
  IDirect3DBaseTexture9* white = WhiteTexture();
  const ModelTexture* diffuse = m.DiffuseTextureCount > 0 ? TextureAt(model, m.DiffuseTexture) : nullptr;
  const bool toon = IsToon(m);
  // The fixed-function path sets up texture stages and returns early. The shader path instead
  // fills numbered slots whose combination is left to the pixel shader.
  if (!shaderPath) {
    // Stage 0: the diffuse texture times the vertex colour; the toon kinds add their gradation
    // on stage 1 from the coordinate set after the mesh's own.
    Graphics_D3D9_DeviceState_SetTexture(0, Or(ModelTextureOf(diffuse), white));
    Stage(0, kOpModulate, kArgTexture, kArgDiffuse, kOpModulate, kArgTexture, kArgDiffuse, 0);
    if (toon) {
      const int first = m.ToonGradation[0];
      // A negative gradation index means a default ramp for kind 1 and plain white, which changes
      // nothing when multiplied, for kind 2. A ramp that has no texture also falls back to white.
      IDirect3DBaseTexture9* ramp =
          first < 0 ? (MaterialKind(m) == 1 ? Or(GraphTexture(GetDefaultRampTexture(first)), white) : white)
                    : Or(ModelTextureOf(TextureAt(model, first)), white);
      Graphics_D3D9_DeviceState_SetTexture(1, ramp);
      LookupSampler(1);
      // Colour is multiplied by the ramp while alpha passes through from stage 0. The coordinate
      // index is the mesh's set count: with 2 sets, numbered 0 and 1, the gradation is set 2.
      // DrawFixed declares the matching extra sets in its vertex format.
      Stage(1, kOpModulate, kArgTexture, kArgCurrent, kOpSelectArg1, kArgCurrent, kArgCurrent,
            MV1_D3D9_ChainSets(*mesh->BaseMesh));
      Stage(2, kOpDisable, kArgTexture, kArgCurrent, kOpDisable, kArgTexture, kArgCurrent, 2);
    } else {
      Stage(1, kOpDisable, kArgTexture, kArgCurrent, kOpDisable, kArgTexture, kArgCurrent, 1);
    }
    if (frame.TexCoordTransform) {
      Matrix transform;
      std::memcpy(transform.m, frame.TexCoordMatrix, sizeof transform.m);
      SetTextureCoordTransform(1, &transform, toon ? 0 : -1);
    } else {
      SetTextureCoordTransform(0, nullptr, -1);
    }
    // Toon vertices are lit on the CPU, so the device's specular term is turned off for them.
    Graphics_D3D9_DeviceState_SetSpecularEnable(toon ? 0 : specular);
    return;
  }
  // The model shaders' slots.
  IDirect3DBaseTexture9* slots[11] = {};
  slots[0] = Or(ModelTextureOf(diffuse), white);
  // The normal map has no white fallback, unlike the diffuse and specular slots: without a texture
  // the slot stays null.
  if (m.BaseMaterial != nullptr && m.BaseMaterial->NormalMapCount > 0) slots[1] = ModelTextureOf(TextureAt(model, m.NormalMapTexture));
  slots[2] = Or(ModelTextureOf(TextureAt(model, m.SpecularMapTexture)), white);
  if (toon) {
    const int first = m.ToonGradation[0], second = m.ToonGradation[1];
    slots[3] = first < 0 ? (MaterialKind(m) == 1 ? Or(GraphTexture(GetDefaultRampTexture(first)), white) : white)
                         : Or(ModelTextureOf(TextureAt(model, first)), white);
    // The second gradation looks up a default ramp for both toon kinds when its index is negative,
    // whereas the first does so only for kind 1.
    slots[4] = second < 0 ? Or(GraphTexture(GetDefaultRampTexture(second)), white)
                          : Or(ModelTextureOf(TextureAt(model, second)), white);
    if (m.ExtraTexture >= 0) {
      IDirect3DBaseTexture9* own = ModelTextureOf(TextureAt(model, m.ExtraTexture));
      if (own == nullptr) {
        // An extra texture that cannot be had is replaced by white for combine mode 2 and by black
        // for the others. A negative index means that the material has none, and slot 5 stays
        // null.
        if (m.ExtraCombine != 2 && GetModelSystemState().BlackTexture < 0) CreateDefaultModelTextures();
        own = m.ExtraCombine == 2 ? white : GraphTexture(GetModelSystemState().BlackTexture);
      }
      slots[5] = own;
    }
    LookupSampler(3);
    LookupSampler(4);
    // The toon parameters the material record carries none of, and 1 / outline width.
    const float width = m.OutlineWidth > 1e-7f ? 1.0f / m.OutlineWidth : 0.0f;
    const float toonValues[8] = {0, 0, 0, 0, width, width, width, width};
    Graphics_D3D9_ShaderConstants_Set(&D3D9ShaderConstants, kD3D9PixelFloat, 2, kToonRegister, toonValues, 2, 1);
  }
  // The second diffuse texture is the one that follows the first in the Model's texture array.
  if (m.DiffuseTextureCount > 1) slots[7] = ModelTextureOf(TextureAt(model, m.DiffuseTexture + 1));
  for (int i = 0; i < 11; ++i) Graphics_D3D9_DeviceState_SetTexture(i, slots[i]);
  if (GetModelSystemState().UserShaderSelector) {
    const UserShaderState& shaders = GetDraw3DState().Shaders;
    for (int slot = 0; slot < ShaderTextureSlotCount; ++slot) {
      // User textures go on after the material's, and only where a slot really has one, so empty
      // user slots leave the material's texture in place.
      if (IDirect3DBaseTexture9* user = GraphTexture(shaders.TextureSlots[slot])) Graphics_D3D9_DeviceState_SetTexture(slot, user);
    }
  }
}

void MV1_D3D9_SetOutlineTextures(const ModelD3D9DrawParams&, ModelMesh* mesh, int shaderPath) {
  const ModelMaterial& m = *mesh->Material;
  if (shaderPath) {
    Graphics_D3D9_DeviceState_SetTexture(0, WhiteTexture());
    return;
  }
  // The outline colour from the texture factor on the first stage.
  const auto byte = [](float v) { return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
  const unsigned colour = 0xFF000000u | static_cast<unsigned>(byte(m.OutlineColour[0])) << 16 |
                          static_cast<unsigned>(byte(m.OutlineColour[1])) << 8 | static_cast<unsigned>(byte(m.OutlineColour[2]));
  Graphics_D3D9_DeviceState_SetBlendState(kD3D9BlendTextureFactor, static_cast<int>(colour));
  Graphics_D3D9_DeviceState_SetTexture(0, nullptr);
  // Colour and alpha both come from the texture factor alone, so neither a texture nor the
  // vertices affect the outline. The next stage is disabled to end the chain there.
  Stage(0, kOpSelectArg1, kArgFactor, kArgCurrent, kOpSelectArg1, kArgFactor, kArgCurrent, 0);
  Stage(1, kOpDisable, kArgTexture, kArgCurrent, kOpDisable, kArgTexture, kArgCurrent, 1);
  SetTextureCoordTransform(0, nullptr, -1);
  Graphics_D3D9_DeviceState_SetSpecularEnable(0);
}

// ---------------------------------------------------------------- the mesh

namespace {

// What the lists of one mesh draw share. shaderSetUp has an entry for the main pass and one for
// the outline, and lastElement is the chain element whose buffers were bound last, so lists in the
// same element can skip that set-up.
struct MeshDraw {
  ModelMesh* mesh;
  ModelD3D9DrawParams params;
  ModelD3D9ShaderKey key;
  int specular;
  int keepView;
  bool shaderSetUp[2];
  const void* lastElement;
};

int ChooseShaders(const MeshDraw& d, int kind, int outline) {
  const ModelSystemState& ms = GetModelSystemState();
  // The vertex shader codes lie in blocks of 320: rigid, 4-bone and 8-bone, then the same three
  // again for outlines from 960. An 8-bone outline is therefore 640 + 960 = 1600 above the key's
  // code.
  const int vertexOffset = kind == 1 ? 320 : kind == 2 ? 640 : 0;
  const int fallbackOffset = kind == 1 ? 8 : kind == 2 ? 16 : 0;
  int (*create)(int, int, int, int) = S().CreateModelShaders;
  const UserShaderState& user = GetDraw3DState().Shaders;
  int userVertex = 0, userPixel = 0;
  if (ms.UserShaderSelector && ModelD3D9ShaderUsable()) {
    // The user's shaders replace the built-in ones; a binding that fails takes the fixed-function path.
    if (user.Vertex > 0) {
      if (Graphics_D3D9_DeviceState_SetUserVertexShader(user.Vertex) != 0) return 0;
      userVertex = 1;
    }
    if (user.Pixel > 0) {
      if (Graphics_D3D9_DeviceState_SetUserPixelShader(user.Pixel) != 0) return 0;
      userPixel = 1;
    }
    // With both user shaders bound nothing is left to choose. With only one, -1 is passed below
    // for that half and the built-in shader is chosen for the other.
    if (userVertex && userPixel) return 1;
  }
  const int outlineOffset = outline ? 960 : 0;
  return create(userVertex ? -1 : d.key.VertexCode + vertexOffset + outlineOffset,
                userVertex ? -1 : d.key.VertexFallback + fallbackOffset, userPixel ? -1 : d.key.PixelCode,
                userPixel ? -1 : d.key.PixelFallback) != 0
             ? 1
             : 0;
}

// The list through the model shaders; false when it cannot go that way.
bool DrawListShaders(MeshDraw& d, ModelTriangleList& list, int index, int outline) {
  ModelMesh& mesh = *d.mesh;
  ModelFrame& frame = *mesh.Frame;
  const ModelRecord& model = *frame.Model;
  const ModelBaseRecord& base = *model.Base;
  const auto* element = static_cast<const ModelD3D9VertexBuffer*>(list.Element);
  // Kind 3 lists are skinned on the CPU and do not go through the model shaders. Returning false
  // sends the list to DrawFixed.
  if (!ModelD3D9ElementHasBuffers(element) || list.VertexKind == 3) return false;
  const bool instanced = base.InstancedDraw != 0;
  // An instanced rigid list takes the 4-bone shaders and vertex declaration, through which each
  // copy can select its own matrix.
  const int kind = list.VertexKind == 0 && instanced ? 1 : list.VertexKind;
  if (ChooseShaders(d, kind, outline) == 0) return false;
  ModelListEntry* entry = mesh.TriangleListEntries != nullptr ? &mesh.TriangleListEntries[index] : nullptr;
  // The Model's own buffer replaces only the vertices. Indices and stride still come from the
  // shared element, and as the buffer starts with this list's first vertex, the base vertex below
  // becomes 0.
  auto* own = entry != nullptr ? static_cast<IDirect3DVertexBuffer9*>(entry->DeviceBuffer) : nullptr;
  const int normalMap = mesh.Material->BaseMaterial != nullptr && mesh.Material->BaseMaterial->NormalMapCount > 0 ? 1 : 0;
  // Declaration and indices are set again when the element changes, but the textures only once for
  // each pass, as they depend on the mesh and not on the list.
  if (!d.shaderSetUp[outline] || d.lastElement != element) {
    Graphics_D3D9_DeviceState_SetVertexDeclarationByIndex(normalMap, kind, MV1_D3D9_ChainSets(*mesh.BaseMesh));
    Graphics_D3D9_DeviceState_SetIndices(element->DevicePair.Indices);
    if (!d.shaderSetUp[outline]) {
      if (outline) MV1_D3D9_SetOutlineTextures(d.params, &mesh, 1);
      else MV1_D3D9_SetMeshTextures(d.params, &mesh, 1, d.specular);
    }
    d.shaderSetUp[outline] = true;
    d.lastElement = element;
  }
  // Set for each list, outside the test above, because two lists of one element may differ in
  // whether they have a buffer of their own.
  Graphics_D3D9_DeviceState_SetStreamSource(own != nullptr ? own : element->DevicePair.Vertices, element->Stride);
  const int count = outline ? list.OutlineIndexCount : list.IndexCount;
  const int start = outline ? list.OutlineFirstIndex : list.FirstIndex;
  const int baseVertex = own != nullptr ? 0 : list.BaseVertex;
  const bool doubles = GetDrawSettings().UseDoubleMatrices != 0;

  if (instanced) {
    // Batches of at most the list's capacity, each instance's matrices from the Model's array.
    MV1_DrawInstanceBatches(frame, list, kShaderMatrices, WriteMatrixConstant, [&](int instances) {
      Graphics_D3D9_ShaderConstants_Apply(&D3D9ShaderConstants, D3D9ShaderConstants.EnabledMask);
      // Only the copies in use are covered: 36 indices and 10 instances draw 36 * 10 / 3 = 120
      // triangles. This relies on the copies lying one after another in the shared buffers.
      D3D9Dev_DrawIndexedTriangleList(baseVertex, static_cast<UINT>(list.VertexCount * instances),
                                      static_cast<UINT>(start),
                                      static_cast<UINT>(count * instances / 3));
      CountDraw();
    });
    return true;
  }
  float rows[12];
  if (list.VertexKind == 0) {
    MV1_DeviceAffineRows(frame.LocalToWorld, d.keepView, rows);
    WriteMatrixConstant(0, rows);
  } else if (frame.BoneMatrices != nullptr && list.BoneTable != nullptr) {
    // The vertices name bones by the list's own numbers. BoneTable turns number b into a slot of
    // the frame's bones, and that matrix goes to constant slot b. Entries outside the frame's
    // bones are skipped.
    const int bones = std::min(list.BoneCount, kShaderMatrices);
    for (int b = 0; b < bones; ++b) {
      const int slot = list.BoneTable[b];
      if (slot < 0 || slot >= frame.BaseFrame->BoneCount) continue;
      MV1_DeviceAffineRows(*static_cast<const ModelAffine*>(frame.BoneMatrices[slot]), d.keepView, rows);
      WriteMatrixConstant(b, rows);
    }
  }
  static constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // With double-precision matrices the device's view matrix is the identity for this one draw and
  // ViewF is put back right after it, so later draws see the usual view. With keepView set it is
  // left alone.
  if (doubles && !d.keepView) Graphics_D3D9_DeviceState_SetViewMatrix(kIdentity);
  D3D9Dev_DrawIndexedTriangleList(baseVertex, static_cast<UINT>(list.VertexCount), static_cast<UINT>(start),
                                  static_cast<UINT>(count / 3));
  CountDraw();
  if (doubles && !d.keepView) Graphics_D3D9_DeviceState_SetViewMatrix(&GetDraw3DState().Matrices.ViewF.m[0][0]);
  return true;
}

void DrawFixed(MeshDraw& d, ModelTriangleList& list, int outline, float width) {
  ModelMesh& mesh = *d.mesh;
  ModelFrame& frame = *mesh.Frame;
  const ModelBaseMesh& baseMesh = *mesh.BaseMesh;
  const ModelRecord& model = *frame.Model;
  if (!MV1_D3D9_BuildSoftwareVertices(baseMesh, &list)) return;
  // Placing the vertices needs the software array that the call above builds, so the order is
  // fixed. If that array cannot be made, the list is simply not drawn.
  ModelD3D9PlaceSoftwareVertices(mesh, list);
  const bool skinned = list.VertexKind != 0;
  const bool toon = IsToon(*mesh.Material);
  // Bound shaders would take over from the fixed-function pipeline, so both are removed first.
  Graphics_D3D9_DeviceState_ClearVertexShader(0);
  Graphics_D3D9_DeviceState_ClearPixelShader(0);
  const int lighting = D3D9DeviceState.LightingEnable;
  const std::uint16_t* indices = outline ? list.OutlineIndices : list.Indices;
  const int count = outline ? list.OutlineIndexCount : list.IndexCount;
  // Draws the list once. A null `world` means that the vertices are already in world space;
  // otherwise the frame's matrix is applied, by the device for ordinary vertices and on the CPU
  // for outline positions.
  const auto draw = [&](ModelFrame* world) {
    if (outline) {
      // The outline is pushed out in world space: its positions go to the device as they are.
      if (!MV1_D3D9_BuildOutlinePositions(baseMesh, &list, width, world != nullptr ? FrameWorld(*world) : nullptr))
        return;
      SetFixedWorld(nullptr);
      Graphics_D3D9_DeviceState_SetLighting(0);
      Graphics_D3D9_DeviceState_SetFVF(D3DFVF_XYZ);
      // The format reads only the 12 bytes of the position, but the stride is 16, the size of one
      // entry in the outline array.
      D3D9Dev_DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(list.VertexCount), static_cast<UINT>(count / 3),
                                     indices, D3DFMT_INDEX16, list.Work[1], 16);
      Graphics_D3D9_DeviceState_SetLighting(lighting);
      CountDraw();
      return;
    }
    SetFixedWorld(world);
    const int sets = MV1_D3D9_ChainSets(baseMesh);
    // With lighting off the fixed-function pipeline ignores the material and takes its colour from
    // the vertices, so the flag and the material's diffuse colour are handed on for that case.
    if (!toon) ModelD3D9SetSoftwareColours(mesh, list, D3D9DeviceState.LightingEnable == 0 && !baseMesh.UseVertexDiffuse,
                                           D3D9DeviceState.Material.Diffuse);
    if (toon) {
      const float* matrix = world != nullptr ? FrameWorld(*world) : nullptr;
      // Toon lighting runs for each draw because it depends on the world matrix. The device's
      // lighting is then turned off so that it takes the computed vertex colours, and is restored
      // after the draw.
      MV1_D3D9_LightToonVertices(mesh, &list, matrix != nullptr && NeedsRenormalise(matrix) ? 1 : 0, matrix);
      Graphics_D3D9_DeviceState_SetLighting(0);
    }
    Graphics_D3D9_DeviceState_SetFVF(MV1_D3D9_FixedFormat(toon ? sets + 2 : sets));
    // Direct3D is finished with user-memory vertices when this call returns, so the next instance
    // may overwrite the same array.
    D3D9Dev_DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(list.VertexCount), static_cast<UINT>(count / 3),
                                   indices, D3DFMT_INDEX16, list.Work[0],
                                   static_cast<UINT>(MV1_D3D9_SoftwareStride(baseMesh)));
    if (toon) Graphics_D3D9_DeviceState_SetLighting(lighting);
    CountDraw();
  };
  if (outline) {
    MV1_D3D9_SetOutlineTextures(d.params, &mesh, 0);
  } else {
    MV1_D3D9_SetMeshTextures(d.params, &mesh, 0, d.specular);
  }
  if (skinned) {
    draw(nullptr);
    return;
  }
  if (model.Base->InstancedDraw) {
    // Each instance with its frame matrix from the Model's instance array.
    if (model.InstanceMatrices == nullptr) return;
    // The frame's number is its position in the Model's frame array, so `frame` must refer to the
    // array element itself.
    const int frameIndex = static_cast<int>(&frame - model.Frames);
    const int block = std::max(model.Base->InstanceBlockMatrices, 1);
    const int matrix = model.Base->FrameMatrixOffset + frameIndex;
    if (matrix < 0 || matrix >= block) return;
    // The instance loop uses the frame itself to hand over each matrix, so its own transform is
    // saved here and must be restored on the way out.
    const ModelAffine kept = frame.LocalToWorld;
    for (int k = 0; k < model.InstanceCount; ++k) {
      // With blocks of 20 matrices, a frame offset of 3 and frame 2, instance 4 starts at float (4
      // * 20 + 5) * 12 = 1020. Clearing MatrixFValid afterwards is what makes FrameWorld convert
      // the new matrix instead of returning the previous instance's.
      std::memcpy(frame.LocalToWorld.F, model.InstanceMatrices + (static_cast<std::size_t>(k) * block + matrix) * 12,
                  12 * sizeof(float));
      frame.MatrixFValid = 0;
      draw(&frame);
    }
    // The frame's cached transform held the last instance's: made again from its own next time.
    frame.LocalToWorld = kept;
    frame.MatrixFValid = 0;
    return;
  }
  draw(&frame);
}

}  // namespace

void MV1_D3D9_DrawMesh(ModelMesh* mesh, int selector) {
  if (!DeviceReady() || mesh == nullptr) return;
  ModelFrame& frame = *mesh->Frame;
  const ModelRecord& model = *frame.Model;
  ModelBaseMesh& baseMesh = *mesh->BaseMesh;
  MeshDraw d{};
  d.mesh = mesh;
  bool anyShadowMap = false;
  // A single bound shadow map is enough to set keepView, and then only when double matrices are in
  // use.
  for (int slot : GetDraw3DState().Shaders.ShadowMapSlots) anyShadowMap = anyShadowMap || slot > 0;
  d.keepView = GetDrawSettings().UseDoubleMatrices && anyShadowMap ? 1 : 0;
  if (MV1_D3D9_SetMeshMaterial(mesh, &d.params, &d.key) == 0) return;
  // Read after the material has been set, because that call decides it. The value is kept in `d`
  // since the fixed-function texture set-up changes the device state.
  d.specular = D3D9DeviceState.SpecularEnable;
  // Lists are skinned once for each mesh draw, and the flag lets the outline pass reuse the
  // result. Without this reset a list would keep the pose of an earlier draw.
  for (int i = 0; i < baseMesh.TriangleListCount; ++i) baseMesh.TriangleLists[i].SkinnedThisDraw = 0;

  const auto drawLists = [&](int outline, float width) {
    for (int i = 0; i < baseMesh.TriangleListCount; ++i) {
      // A negative selector draws all lists; otherwise only the list with that index is drawn, in
      // both passes.
      if (selector >= 0 && selector != i) continue;
      ModelTriangleList& list = baseMesh.TriangleLists[i];
      const int count = outline ? list.OutlineIndexCount : list.IndexCount;
      if (count <= 0 || list.VertexCount <= 0) continue;
      // The choice of path is made list by list, so one mesh may be drawn partly by shaders and
      // partly by the fixed-function pipeline.
      if (DrawListShaders(d, list, i, outline)) continue;
      DrawFixed(d, list, outline, width);
    }
  };
  // MainPassOff skips only the surface; the outline below is still drawn.
  if (!model.MainPassOff) drawLists(0, 0.0f);

  double width = 0;
  if (!MV1_OutlineWidth(*mesh, &width)) return;
  const ModelMaterial& m = *mesh->Material;
  // The outline's back faces: the material's colour, clockwise culling.
  D3DMATERIAL9 material{};
  material.Diffuse = {m.OutlineColour[0], m.OutlineColour[1], m.OutlineColour[2], 1.0f};
  // The outline's material and culling stay on the device afterwards. The next mesh that is drawn
  // sets both again in MV1_D3D9_SetMeshMaterial.
  Graphics_D3D9_DeviceState_SetMaterial(material);
  Graphics_D3D9_DeviceState_SetCullMode(2);
  const float outlineWidth = static_cast<float>(width);
  // The width goes to register 31, just below the matrices, for the outline vertex shaders. The
  // fixed-function path gets the same width as an argument.
  Graphics_D3D9_ShaderConstants_Set(&D3D9ShaderConstants, kD3D9VertexFloat, 2, kFirstMatrixRegister - 1,
                                    std::array<float, 4>{outlineWidth, 0, 0, 0}.data(), 1, 1);
  drawLists(1, outlineWidth);
}

void ConnectModelD3D9Backend() {
  MV1BackendTable& t = GetMV1BackendTable(1);
  t.Terminate = MV1_D3D9_Terminate;
  t.ReleaseTriangleListWork = MV1_D3D9_ReleaseTriangleListWork;
  t.BuildBaseVertexBuffers = [](HandleValue base, int async) { return MV1_D3D9_BuildBaseVertexBuffers(base, 1, async); };
  t.ReleaseBaseVertexBuffers = MV1_D3D9_ReleaseBaseVertexBuffers;
  t.BuildModelVertexBuffers = MV1_D3D9_BuildModelVertexBuffers;
  t.ReleaseModelVertexBuffers = MV1_D3D9_ReleaseModelVertexBuffers;
  t.UpdateShapeVertices = MV1_D3D9_UpdateShapeVertices;
  t.BeginDraw = MV1_D3D9_BeginDraw;
  t.EndDraw = [] { return 0; };
  // The table draws whole meshes, so the selector is -1, which stands for all lists.
  t.DrawMesh = [](ModelMesh* mesh) { MV1_D3D9_DrawMesh(mesh, -1); };
  // Model buffers go before a device teardown and are built again after a re-creation.
  D3D9DeviceParts& parts = GetD3D9DeviceParts();
  parts.ReleaseModelDeviceResources = MV1_ReleaseModelDeviceResources;
  parts.RestoreModelVertexBuffers = MV1_RestoreModelVertexBuffers;
}

}  // namespace ZeDod
