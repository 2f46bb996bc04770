// The drawing half of the Direct3D 11 model back end: the draw states of a Model, each mesh's
// material and textures, the choice of a pair from the model shader set, the world or bone
// matrices, the indexed draws of the triangle lists (batched for instanced models) and the
// outline pass of the toon kinds. Every device call goes through the back end's state cache.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11Device.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11DeviceState.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11HandleParts.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11ShaderPack.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11StateInternal.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11Texture.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D11Api.h"
#include "ZeDodSource/Windows/ZdModelD3D11/ModelD3D11.h"
#include "ZeDodSource/ZdGraphics/Draw3D.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "ZeDodSource/ZdLog/ZdLog.h"
#include "ZeDodSource/ZdMask/ZdMask.h"

namespace ZeDod {

namespace {

ModelD3D11State& S() { return GetModelD3D11State(); }
D3D11DeviceStateRecord& DeviceRecord() { return D3D11DeviceState; }

constexpr UINT kFilterTable[8] = {0, 21, 85, 20, 28, 40, 16, 24};
constexpr UINT kClamp = 3;
constexpr UINT kLinearFilter = 21;
// Three rows of four 4-byte floats, 3 * 4 * 4 = 48. This is the same size WriteRows sends, so the
// matrix of slot n starts at byte n * 48.
constexpr int kBoneRegistersBytes = 48;  // three float4 registers a matrix
constexpr int kSkinningMatrices = 54;    // the skinning constants hold this many

bool DeviceReady() { return D3D11ApiState.Device != nullptr && D3D11ApiState.Context != nullptr; }
bool ShadowMapDrawing() { return GetDraw3DState().ShadowDraw.Active != 0; }
// A slot counts as in use only when its handle is above 0. The answer picks the shadow variants of
// the built-in shaders and also decides whether DrawMesh keeps the view matrix separate.
bool AnyShadowMapInUse() {
  for (int slot : GetDraw3DState().Shaders.ShadowMapSlots)
    if (slot > 0) return true;
  return false;
}

// The world rows of the 3D constants, or the matrix a skinning slot holds.
void WriteRows(int id, int offset, const float rows[12]) { D3D11WriteConstant(id, offset, rows, 12 * sizeof(float)); }

// The world rows for lists skinned on the CPU: their vertices already carry the bone matrices, so
// the shader must not move them again.
constexpr float kIdentityRows[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
// Takes the view's place while the device rows already hold it, so the view is not applied twice.
constexpr float kIdentity4[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// An index out of range, such as -1, or a Model without a texture array gives null. Callers pass
// that on to MV1_D3D11_ModelTextureView, which also accepts null, and then choose their fallback.
const ModelTexture* TextureAt(const ModelRecord& model, int index) {
  if (index < 0 || index >= model.TextureCount || model.Textures == nullptr) return nullptr;
  return &model.Textures[index];
}

void SetSlotSampler(int slot, UINT u, UINT v, UINT filter) {
  Graphics_D3D11_DeviceState_SetTextureAddressUVW(u, v, kClamp, slot);
  Graphics_D3D11_DeviceState_SetSamplerFilter(filter, slot);
}

// Modes 1 to 5 pass through unchanged as Direct3D 11 address modes; 0, 6 or anything else becomes
// 1, which is wrap.
UINT AddressOf(int mode) { return mode >= 1 && mode <= 5 ? static_cast<UINT>(mode) : 1u; }

void SetTextureSampler(int slot, const ModelTexture& texture) {
  SetSlotSampler(slot, AddressOf(texture.AddressU), AddressOf(texture.AddressV), MV1_D3D11_FilterOf(texture.FilterMode));
}

// The pixel-shader key of the mesh's blend mode; any mode outside the known ones leaves the
// key as it was.
void SetBlendKey(const ModelMesh& mesh) {
  const ModelSystemState& ms = GetModelSystemState();
  const ModelRecord& model = *mesh.Frame->Model;
  int key = 0;
  // Shadow map drawing and draw mode 1 ignore the material's blend mode and keep key 0.
  if (!ShadowMapDrawing() && ms.DrawModeSelector != 1) {
    // An override of -1 means the mesh has none, and the material's own mode counts.
    const int mode = mesh.BlendModeOverride != -1 ? mesh.BlendModeOverride : mesh.Material->BlendMode;
    switch (mode) {
      case 0:
      case 4:
      case 10:
      case 11:
      case 14: key = mode; break;
      case 1:
      // With the Model's alpha test on, modes 1 and 2 move to keys 17 and 18. Mode 3 always takes
      // key 16, so the three never collide.
      case 2: key = model.AlphaTest ? mode + 16 : mode; break;
      case 3: key = 16; break;
      // Returns before the key is sent, so the key of the previous draw stays in force.
      default: return;
    }
  }
  // The front end's alpha test in the shader is never on here.
  const int custom[7] = {1, 0, 0, 1, 0, 0, 0};
  Graphics_D3D11_DeviceState_SetDrawShaderKey(key, custom, 0);
}

void SetBlendParameters(const ModelMesh& mesh) {
  const ModelMaterial& m = *mesh.Material;
  const int parameter = mesh.BlendParamOverride != -1 ? mesh.BlendParamOverride : m.BlendParam;
  // The parameter runs on a 0 to 255 scale and is brought to 0 to 1 together with the inherited
  // opacity: parameter 128 at opacity 0.5 gives 128 * 0.5 / 255, about 0.25.
  Graphics_D3D11_DeviceState_SetBlendGraphParams(1.0f, 1.0f, 1.0f,
                                                 static_cast<float>(parameter) * mesh.InheritedOpacity / 255.0f);
  SetAdditiveColourRGB(m.AddColour[0], m.AddColour[1], m.AddColour[2]);
  SetBlendKey(mesh);
}

void CountModelDrawCall() { Graphics_D3D11_CountDrawCall(); }

void DrawListIndexed(int count, int start, int baseVertex) {
  // The setters only record their values in the state cache, so the changes must go out before the
  // draw; a state set after this line would miss it.
  Graphics_D3D11_DeviceState_ApplyChanges();
  D3D11Ctx_DrawIndexed(static_cast<UINT>(count), static_cast<UINT>(start), baseVertex);
  CountModelDrawCall();
}

// The instances of a rigid or skinned list, each instance's frame matrix (rigid) or bone
// matrices (skinned) into the skinning constants.
void DrawInstances(const ModelFrame& frame, const ModelTriangleList& list, int count, int start, int baseVertex) {
  // The batcher calls the first function to place a matrix in a slot and the second to draw the
  // instances gathered so far. One draw covers count * instances indices from start, so the index
  // buffer must hold the list's copies back to back: 300 indices and 4 instances draw 1200.
  MV1_DrawInstanceBatches(
      frame, list, kSkinningMatrices,
      [](int slot, const float* matrix) {
        WriteRows(kConstLocalMatrix, slot * kBoneRegistersBytes, matrix);
      },
      [&](int instances) { DrawListIndexed(count * instances, start, baseVertex); });
}

}  // namespace

unsigned MV1_D3D11_FilterOf(int mode) { return mode >= 0 && mode < 8 ? kFilterTable[mode] : kFilterTable[0]; }

// ---------------------------------------------------------------- texture views

ID3D11ShaderResourceView* MV1_D3D11_GraphTextureView(HandleValue graph) {
  if (graph <= 0) return nullptr;
  const GraphRecord* record = GetGraphRecord(graph, 0);
  if (record == nullptr || record->TileCount <= 0 || record->Tiles == nullptr || record->Tiles[0].Piece == nullptr) {
    return nullptr;
  }
  // Only the first tile's view is returned, so a graph divided into several tiles shows just that
  // part on a model.
  const D3D11TextureObjects* objects = D3D11TextureObjectsOf(record->Tiles[0].Piece);
  return objects != nullptr ? objects->ResourceView : nullptr;
}

ID3D11ShaderResourceView* MV1_D3D11_ShadowMapTextureView(HandleValue shadowMap) {
  ShadowMapHandleRecord* record = shadowMap > 0 ? GetShadowMapRecord(shadowMap) : nullptr;
  const D3D11ShadowMapRecord* part = record != nullptr ? D3D11ShadowMapPartOf(record) : nullptr;
  return part != nullptr ? part->ResourceView : nullptr;
}

ID3D11ShaderResourceView* MV1_D3D11_ModelTextureView(const ModelTexture* texture) {
  if (texture == nullptr) return nullptr;
  // The user's graph goes before a replaced one, and that before the base model's texture. A set
  // flag is final: if its graph has no view the result is null, not the next texture in the order.
  if (texture->UserGraphFlag) return MV1_D3D11_GraphTextureView(texture->UserGraph);
  if (texture->ReplacedFlag) return MV1_D3D11_GraphTextureView(texture->Graph);
  return texture->BaseTexture != nullptr ? MV1_D3D11_GraphTextureView(texture->BaseTexture->Graph) : nullptr;
}

ID3D11ShaderResourceView* MV1_D3D11_WhiteTextureView() {
  // The default textures are made on first need. The handle is read again afterwards because
  // creation stores it in the state; if it is still not valid the view is null, and so is every
  // fallback built on it.
  if (GetModelSystemState().WhiteTexture < 0) CreateDefaultModelTextures();
  return MV1_D3D11_GraphTextureView(GetModelSystemState().WhiteTexture);
}

// ---------------------------------------------------------------- start and end

int MV1_D3D11_BeginDraw(ModelRecord* model) {
  // While the mask is in use a Model goes through it as Direct3D 9's does: one masked draw over
  // the draw area stays open across the Model's meshes until the next bracket, clear or present.
  // A Model's shaders have no masked twin, so its draws go into the mask's colour buffer: the 2D
  // pixel shader is let go here, which sends them there before any of the Model's states are
  // set (the copy of the target into the buffer draws with states of its own).
  if (IsMaskScreenActive() && !GetMaskScreen().OpenMaskedDraw) {
    OpenMaskedDrawOverDrawArea();
    Graphics_D3D11_DeviceState_SetPixelShader(nullptr, 0);
  }
  // Draws still waiting in the batch belong to the states in force before the Model, so they must
  // go out before any state below changes.
  FlushDrawBatch();
  ApplyLightsToDevice();
  GetModelSystemState().WorldIdentity = 0;
  Graphics_D3D11_DeviceState_SetDepthEnable(model->DepthEnable);
  Graphics_D3D11_DeviceState_SetDepthWriteEnable(model->DepthWrite);
  Graphics_D3D11_DeviceState_SetDepthFunc(static_cast<UINT>(model->DepthFunc));
  Graphics_D3D11_DeviceState_SetDepthBias(model->DepthBias);
  RefreshDeviceRenderStates();
  for (int slot = 0; slot < 3; ++slot) Graphics_D3D11_DeviceState_SetMaxAnisotropy(model->MaxAnisotropy, slot);
  // Direct3D 11 fill modes: 2 is wireframe, 3 is solid.
  Graphics_D3D11_DeviceState_SetFillMode(model->Wireframe ? 2u : 3u);
  // The changed 3D transforms go out (the camera's projection replaces a 2D screen projection
  // in force), and the 2D projection flag is cleared: the next 2D draw sets its own again.
  DrawSettings& settings = GetDrawSettings();
  ApplyPendingTransforms();
  settings.Projection2DCurrent = 0;
  D3D11DeviceStateRecord& d = DeviceRecord();
  d.LastFlagWord = 3;
  // The Model is about to replace the shaders and states that 2D drawing relies on. These flags
  // make the next 2D draw prepare itself and choose its shader again instead of trusting what it
  // set last.
  d.PixelShaderSetByDraw = 0;
  d.DrawPreparationNeeded = 1;
  d.ShaderChoiceNeeded = 1;
  Graphics_D3D11_DeviceState_SetAlphaTestEnable(model->AlphaTest);
  return 0;
}

int MV1_D3D11_EndDraw() {
  if (!DeviceReady()) return 0;
  // MV1_D3D11_SetFrameWorldMatrix and the CPU-skinned lists wrote their own rows over the world
  // matrix, so the one from the 3D settings is put back for the draws that follow.
  Graphics_D3D11_DeviceState_SetWorldMatrix(&GetDraw3DState().Matrices.WorldF.m[0][0]);
  // The model draw bound its own views: the next 2D draw binds its texture again.
  Graphics_D3D11_DeviceState_SetDrawTexture(nullptr, nullptr);
  DeviceRecord().TextureChanged = 1;
  return 0;
}

// ---------------------------------------------------------------- material and textures

int MV1_D3D11_SetMeshMaterial(ModelMesh* mesh) {
  const ModelMaterial& m = *mesh->Material;
  const ModelBaseMesh& baseMesh = *mesh->BaseMesh;
  D3D11MaterialRecord record{};
  const float* sources[4] = {m.Diffuse, m.Ambient, m.Specular, m.Emissive};
  float* targets[4] = {record.Diffuse, record.Ambient, record.Specular, record.Emissive};
  for (int c = 0; c < 4; ++c) {
    for (int i = 0; i < 4; ++i) {
      // The scale holds 16 floats, four for each colour in the order of sources: specular green is
      // c = 2, i = 1, so element 9.
      targets[c][i] = mesh->InheritedHasColourScale ? mesh->InheritedColourScale[c * 4 + i] * sources[c][i] : sources[c][i];
    }
  }
  // Tested on the scaled alpha and before any device state is touched. MV1_D3D11_DrawMesh then
  // leaves the mesh out altogether, outline included.
  if (record.Diffuse[3] <= 1e-7f) return 0;
  record.Power = m.Power;
  // The device now holds the mesh's material rather than the one from the 3D settings; marking
  // both as changed gets the settings' own material sent again later.
  GetDraw3DState().Material.Changed = 1;
  GetDrawStateExtras().SettingsChanged = 1;
  Graphics_D3D11_DeviceState_SetMaterial(record, nullptr);
  // Shadow map drawing uses mode 0 whatever culling the mesh asks for.
  Graphics_D3D11_DeviceState_SetCullMode(ShadowMapDrawing() ? 0 : baseMesh.Culling);
  SetBlendParameters(*mesh);
  // Specular is on when the vertices supply it or when red, green or blue is above 1e-5; the
  // fourth component does not count.
  Graphics_D3D11_DeviceState_SetSpecularEnable(
      baseMesh.UseVertexSpecular || record.Specular[0] > 1e-5f || record.Specular[1] > 1e-5f || record.Specular[2] > 1e-5f
          ? 1
          : 0);
  Graphics_D3D11_DeviceState_SetUseVertexDiffuse(baseMesh.UseVertexDiffuse);
  Graphics_D3D11_DeviceState_SetUseVertexSpecular(baseMesh.UseVertexSpecular);
  return 1;
}

void MV1_D3D11_SetOutlineMaterial(ModelMesh* mesh, float width) {
  const ModelMaterial& m = *mesh->Material;
  D3D11MaterialRecord record{};
  // Only red, green and blue come from the material. Alpha is fixed at 1, and the outline fades
  // through the blend parameter set below, which carries the mesh's inherited opacity.
  std::memcpy(record.Diffuse, m.OutlineColour, 3 * sizeof(float));
  record.Diffuse[3] = 1.0f;
  Graphics_D3D11_DeviceState_SetMaterial(record, nullptr);
  Graphics_D3D11_DeviceState_SetModelScalar(width);
  // The outline always uses mode 2, whatever the mesh's own Culling says.
  Graphics_D3D11_DeviceState_SetCullMode(2);
  SetBlendParameters(*mesh);
  Graphics_D3D11_DeviceState_SetSpecularEnable(0);
}

void MV1_D3D11_SetMeshTextures(ModelMesh* mesh) {
  const ModelMaterial& m = *mesh->Material;
  const ModelFrame& frame = *mesh->Frame;
  const ModelRecord& model = *frame.Model;
  // Starts out all null and is bound as one range, so a slot this mesh does not use is cleared
  // instead of keeping the previous mesh's texture.
  ID3D11ShaderResourceView* views[kD3D11SamplerSlots] = {};
  ID3D11ShaderResourceView* white = MV1_D3D11_WhiteTextureView();
  const auto viewOr = [](ID3D11ShaderResourceView* view, ID3D11ShaderResourceView* fallback) {
    return view != nullptr ? view : fallback;
  };

  if (frame.TexCoordTransform) {
    Graphics_D3D11_DeviceState_SetTextureCoordTransform(1, &frame.TexCoordMatrix[0][0]);
  } else {
    Graphics_D3D11_DeviceState_SetTextureCoordTransform(0, nullptr);
  }

  const ModelTexture* diffuse = m.DiffuseTextureCount > 0 ? TextureAt(model, m.DiffuseTexture) : nullptr;
  views[0] = white;
  if (diffuse != nullptr) {
    views[0] = viewOr(MV1_D3D11_ModelTextureView(diffuse), white);
    SetTextureSampler(0, *diffuse);
  }
  if (m.BaseMaterial != nullptr && m.BaseMaterial->NormalMapCount > 0) {
    // Unlike the diffuse and specular slots this one has no white fallback: a missing normal map
    // stays null.
    views[1] = MV1_D3D11_ModelTextureView(TextureAt(model, m.NormalMapTexture));
  }
  views[2] = viewOr(MV1_D3D11_ModelTextureView(TextureAt(model, m.SpecularMapTexture)), white);

  const int kind = m.BaseMaterial != nullptr ? m.BaseMaterial->Kind : 0;
  if (kind == 1 || kind == 2) {
    // The gradations are lookup tables: read texel by texel, clamped at their ends.
    const int first = m.ToonGradation[0], second = m.ToonGradation[1];
    if (first < 0) {
      // A negative index asks for a built-in ramp, which only kind 1 has for its first gradation;
      // kind 2 gets plain white there. The second gradation below uses the ramp for both kinds.
      views[3] = kind == 1 ? viewOr(MV1_D3D11_GraphTextureView(GetDefaultRampTexture(first)), white) : white;
    } else {
      views[3] = viewOr(MV1_D3D11_ModelTextureView(TextureAt(model, first)), white);
    }
    views[4] = second < 0 ? viewOr(MV1_D3D11_GraphTextureView(GetDefaultRampTexture(second)), white)
                          : viewOr(MV1_D3D11_ModelTextureView(TextureAt(model, second)), white);
    SetSlotSampler(3, kClamp, kClamp, 0);
    SetSlotSampler(4, kClamp, kClamp, 0);
    if (m.ExtraTexture >= 0) {
      const ModelTexture* extra = TextureAt(model, m.ExtraTexture);
      ID3D11ShaderResourceView* own = MV1_D3D11_ModelTextureView(extra);
      // An extra texture that is named but has no view becomes white in combine mode 2 and black
      // in the others. The black texture is created only when that second case needs it.
      if (own == nullptr) {
        if (m.ExtraCombine != 2 && GetModelSystemState().BlackTexture < 0) CreateDefaultModelTextures();
        own = m.ExtraCombine == 2 ? white : MV1_D3D11_GraphTextureView(GetModelSystemState().BlackTexture);
      }
      views[5] = own;
      if (extra != nullptr) SetTextureSampler(5, *extra);
    }
    views[6] = D3D11MaxBrightnessView.Get();
    SetSlotSampler(6, kClamp, kClamp, kLinearFilter);
  }
  // The second diffuse layer is the entry right after the first in the Model's texture array: with
  // the first at 4, the second is at 5.
  if (m.DiffuseTextureCount > 1) views[7] = MV1_D3D11_ModelTextureView(TextureAt(model, m.DiffuseTexture + 1));
  const UserShaderState& shaders = GetDraw3DState().Shaders;
  for (int i = 0; i < ShadowMapSlotCount; ++i) {
    if (shaders.ShadowMapSlots[i] <= 0) continue;
    views[8 + i] = MV1_D3D11_ShadowMapTextureView(shaders.ShadowMapSlots[i]);
    SetSlotSampler(8 + i, kClamp, kClamp, kLinearFilter);
  }

  // Slots 0 to 10 are bound each time, nulls included. A user texture in a higher slot widens the
  // range: slot 12 makes it 13.
  int bound = 11;
  if (GetModelSystemState().UserShaderSelector) {
    const DrawSettings& settings = GetDrawSettings();
    for (int slot = 0; slot < ShaderTextureSlotCount; ++slot) {
      const int handle = shaders.TextureSlots[slot];
      // The handle may name a graph or a shadow map, so both are tried. When neither gives a view
      // the slot keeps the built-in texture chosen above; otherwise the user's texture and sampler
      // replace it.
      ID3D11ShaderResourceView* view = MV1_D3D11_GraphTextureView(handle);
      if (view == nullptr) view = MV1_D3D11_ShadowMapTextureView(handle);
      if (view == nullptr) continue;
      views[slot] = view;
      SetSlotSampler(slot, AddressOf(settings.AddressU[slot]), AddressOf(settings.AddressV[slot]),
                 MV1_D3D11_FilterOf(settings.SamplingMode));
      bound = std::max(bound, slot + 1);
    }
  }
  Graphics_D3D11_DeviceState_SetShaderResources(0, bound, views);
}

// Replaces slot 0 only; the other slots keep the views of the main pass.
void MV1_D3D11_SetOutlineTextures() {
  ID3D11ShaderResourceView* white = MV1_D3D11_WhiteTextureView();
  Graphics_D3D11_DeviceState_SetShaderResources(0, 1, &white);
}

// ---------------------------------------------------------------- shaders

namespace {

// Binds the user's shaders; true when every one given was bound.
bool BindUserShaders() {
  const UserShaderState& shaders = GetDraw3DState().Shaders;
  bool ok = true;
  // A handle that was given but has no shader object clears ok. A stage whose handle is 0 or less
  // is skipped and does not count as a failure.
  const auto object = [&](int handle) -> void* {
    const D3D11ShaderHandleRecord* part = D3D11ShaderPartOf(handle);
    if (part == nullptr || part->Object == nullptr) ok = false;
    return part != nullptr ? part->Object : nullptr;
  };
  if (shaders.Vertex > 0) {
    if (void* vs = object(shaders.Vertex)) Graphics_D3D11_DeviceState_SetVertexShader(static_cast<ID3D11VertexShader*>(vs), 0);
  }
  if (shaders.Middle > 0) {
    if (void* gs = object(shaders.Middle)) Graphics_D3D11_DeviceState_SetGeometryShader(static_cast<ID3D11GeometryShader*>(gs));
  }
  if (shaders.Pixel > 0) {
    if (void* ps = object(shaders.Pixel)) Graphics_D3D11_DeviceState_SetPixelShader(static_cast<ID3D11PixelShader*>(ps), 0);
  }
  return ok;
}

// The light types (0 off, else 1 point, 2 spot, 3 directional) of device slots 0-2, and the
// number of lights enabled over all six.
void LightTypes(int types[3], int* enabled) {
  const D3D11DeviceStateRecord& d = DeviceRecord();
  *enabled = 0;
  for (int i = 0; i < kD3D11Lights; ++i) {
    // An enabled light with a type outside 1 to 3 counts as off. A directional light in slot 0 and
    // a point light in slot 4 give types 3, 0, 0 and 2 enabled.
    const int type = d.LightEnable[i] != 0 && d.Lights[i].Type >= 1 && d.Lights[i].Type <= 3 ? d.Lights[i].Type : 0;
    if (type != 0) ++*enabled;
    if (i < 3) types[i] = type;
  }
}

}  // namespace

int MV1_D3D11_ShaderSetup(ModelMesh* mesh, int kind, int outline) {
  if (Graphics_D3D11_ShaderPack_LoadModel() == 0) return 0;
  const ModelSystemState& ms = GetModelSystemState();
  const ModelMaterial& m = *mesh->Material;
  const D3D11DeviceStateRecord& d = DeviceRecord();
  int alpha = 0;
  if (m.AlphaTestEnable) {
    alpha = Graphics_D3D11_GetAlphaIndex(1, m.AlphaFunc);
    Graphics_D3D11_DeviceState_SetAlphaTestMode(m.AlphaFunc);
    Graphics_D3D11_DeviceState_SetAlphaTestRef(m.AlphaRef);
  } else {
    // A reference of -1 stands for no alpha test, so a mesh without one does not inherit the last
    // mesh's value.
    Graphics_D3D11_DeviceState_SetAlphaTestRef(-1);
  }
  if (ms.DrawModeSelector == 1) alpha = 0;
  // Kind 3 vertices arrive already skinned by the CPU, so they use the rigid kind's shaders and
  // input layout.
  const int k = kind == 3 ? 0 : std::clamp(kind, 0, 2);
  const int b = m.BaseMaterial != nullptr && m.BaseMaterial->NormalMapCount > 0 ? 1 : 0;
  const int f = d.Fog.Enable != 0 ? std::clamp(d.Fog.Mode, 0, 3) : 0;
  const int shadow = AnyShadowMapInUse() ? 1 : 0;
  const int materialKind = m.BaseMaterial != nullptr ? m.BaseMaterial->Kind : 0;
  // Variant 0 means no second diffuse texture, so the blend modes move up by one: blend 0 is
  // variant 1 and blend 3 is variant 4.
  const int second = m.DiffuseTextureCount > 1 ? std::clamp(m.SecondDiffuseBlend + 1, 0, 4) : 0;
  const int g1 = m.ToonGradationBlend[0] == 2 ? 1 : 0;
  const int g2 = m.ToonGradationBlend[1] == 1 ? 1 : 0;
  const int extra = m.ExtraTexture < 0 ? 0 : m.ExtraCombine == 2 ? 1 : m.ExtraCombine == 1 ? 2 : 0;

  bool userBound = false;
  if (ms.UserShaderSelector) userBound = BindUserShaders();
  // When one of the user's shaders could not be bound the built-in pair takes over, replacing any
  // stage that was already set.
  if (!userBound) {
    const ShaderModelCodes& c = D3D11ShaderPacks.ModelCodes;
    const ShaderCodeRecord* vs = nullptr;
    const ShaderCodeRecord* ps = nullptr;
    // Only chooses the wording of the log lines when a shader cannot be created.
    bool pixelPair = false;
    const bool drawingShadow = ShadowMapDrawing();
    const auto pick = [&](const ShaderCodeRecord* toon1, const ShaderCodeRecord* toon2, const ShaderCodeRecord* plain) {
      return materialKind == 1 ? toon1 : materialKind == 2 ? toon2 : plain;
    };
    // The order of the branches matters: the outline pass comes before draw mode 1, shadow drawing
    // and the material kinds, so an outline never gets a lit or toon pixel shader.
    if (outline && drawingShadow) {
      vs = &c.OutlineShadowVertex[k][b];
      ps = &c.ShadowPixel[alpha];
    } else if (outline) {
      vs = &c.OutlineVertex[k][b][f];
      ps = &c.UnlitPixel[0][alpha];
    } else if (ms.DrawModeSelector == 1) {
      vs = &c.PixelLitVertex[0][k][b][0];
      ps = &c.PlainModePixel[b];
      pixelPair = true;
    } else if (drawingShadow) {
      vs = &c.ShadowVertex[k][b];
      ps = pick(&c.ShadowToon1Pixel[g1][alpha], &c.ShadowToon2Pixel[extra][alpha], &c.ShadowPixel[alpha]);
    } else if (materialKind >= 3 && materialKind <= 8) {
      // Kinds 3 to 8 ignore lighting and take the vertex shader's fog variant 0. Their pixel
      // shaders are stored from 0, so kind 5 is entry 2.
      vs = &c.UnlitVertex[k][b][0];
      ps = &c.KindPixel[materialKind - 3][alpha];
    } else if (d.LightingEnable) {
      int types[3];
      int enabled = 0;
      LightTypes(types, &enabled);
      // The index is one less than the light count, so 4 lights are entry 3. Clamping to at least
      // 1 keeps it in range when no light is on, because the entries are addressed before the
      // count is checked.
      const int n = std::clamp(enabled, 1, kD3D11Lights) - 1;
      const ShaderCodeRecord* pixelVs = &c.PixelLitVertex[shadow][k][b][f];
      const ShaderCodeRecord* pixelPs =
          pick(&c.PixelLitToon1Pixel[shadow][g1][g2][b][n][alpha], &c.PixelLitToon2Pixel[shadow][extra][n][alpha],
               &c.PixelLitPixel[shadow][second][b][n][alpha]);
      // Per-pixel lighting is taken for more than three lights, which the tables below cannot
      // express, or when it is preferred. It needs both codes in the pack; without them the
      // vertex-lit pair is used, chosen by the first three slots alone.
      if (enabled >= 1 && pixelVs->Code != nullptr && pixelPs->Code != nullptr &&
          (enabled > 3 || S().PreferPixelLighting)) {
        vs = pixelVs;
        ps = pixelPs;
        pixelPair = true;
      } else {
        const D3D11LightCombinationTables& t = D3D11LightTables;
        const auto fold = [](int type) { return type == 0 ? 0 : type == 3 ? 2 : 1; };
        // Each slot is a digit in base 4. Spot, directional, off gives (2 * 4 + 3) * 4 + 0 = 44.
        const int vertexLights = t.ThreeLight[(types[0] * 4 + types[1]) * 4 + types[2]];
        // For the pixel shader point and spot count as the same type, so base 3 is enough. Spot,
        // directional, off folds to 1, 2, 0 and gives 9 + 6 + 0 = 15.
        const int pixelLights = t.ReducedThreeLight[fold(types[0]) * 9 + fold(types[1]) * 3 + fold(types[2])];
        vs = &c.VertexLitVertex[shadow][k][b][f][std::clamp(vertexLights, 0, 19)];
        const int pl = std::clamp(pixelLights, 0, 9);
        ps = pick(&c.VertexLitToon1Pixel[shadow][g1][g2][b][pl][alpha], &c.VertexLitToon2Pixel[shadow][extra][pl][alpha],
                  &c.VertexLitPixel[shadow][second][b][pl][alpha]);
      }
    } else {
      vs = &c.UnlitVertex[k][b][f];
      ps = pick(&c.UnlitToon1Pixel[g1][alpha], &c.UnlitToon2Pixel[alpha], &c.UnlitPixel[second][alpha]);
    }

    ShaderModelObjects& objects = D3D11ShaderPacks.ModelObjects;
    // A reference into the object table: the shader is created on first use, stored there and
    // found again by later draws that pick the same code.
    ID3D11VertexShader*& vertex = objects.Vertex[ModelCodeIndex(c, vs)];
    if (vertex == nullptr && (vs->Code == nullptr || Graphics_D3D11_Shader_CreateVertexShaders(vs, &vertex, 1) < 0 ||
                              vertex == nullptr)) {
      WriteLogText(pixelPair ? u"MV1_D3D11_ShaderSetup で頂点シェーダーの作成に失敗しました その１\n"
                             : u"MV1_D3D11_ShaderSetup で頂点シェーダーの作成に失敗しました その２\n");
      return 0;
    }
    Graphics_D3D11_DeviceState_SetVertexShader(vertex, 0);
    // The built-in pairs have no geometry shader, and one left bound by the user's shaders would
    // still run between the two stages.
    if (d.GeometryShader != nullptr) Graphics_D3D11_DeviceState_ClearGeometryShader();
    // Code indices count the vertex codes first and the pixel codes after them, while the pixel
    // objects have a table of their own starting at 0.
    ID3D11PixelShader*& pixel = objects.Pixel[ModelCodeIndex(c, ps) - kModelVertexCodeCount];
    if (pixel == nullptr && (ps->Code == nullptr || Graphics_D3D11_Shader_CreatePixelShaders(ps, &pixel, 1) < 0 ||
                             pixel == nullptr)) {
      WriteLogText(pixelPair ? u"MV1_D3D11_ShaderSetup でピクセルシェーダーの作成に失敗しました その１\n"
                             : u"MV1_D3D11_ShaderSetup でピクセルシェーダーの作成に失敗しました その２\n");
      return 0;
    }
    Graphics_D3D11_DeviceState_SetPixelShader(pixel, 0);
  }
  // The layout is needed with the user's shaders as well. It depends on normal-map use and vertex
  // kind, the same two values that select the vertex shader.
  if (Graphics_D3D11_InputLayout_Model_Create(b, k) < 0) return 0;
  Graphics_D3D11_DeviceState_SetInputLayout(Graphics_D3D11_InputLayout_Model(b, k));
  return 1;
}

// ---------------------------------------------------------------- matrices

void MV1_D3D11_SetFrameWorldMatrix(const ModelAffine& matrix, int keepView) {
  float rows[12];
  MV1_DeviceAffineRows(matrix, keepView, rows);
  WriteRows(kConstTransform, 176, rows);
  // Here the rows already contain the view, so the view constant becomes identity.
  // MV1_D3D11_DrawMesh puts the real view back after the list is drawn.
  if (GetDrawSettings().UseDoubleMatrices && !keepView) Graphics_D3D11_DeviceState_SetViewMatrix(kIdentity4);
}

void MV1_D3D11_SetSkinningMatrices(const ModelFrame* frame, const ModelTriangleList* list, int keepView) {
  if (frame->BoneMatrices == nullptr || list->BoneTable == nullptr) return;
  const int count = std::min(list->BoneCount, kSkinningMatrices);
  for (int b = 0; b < count; ++b) {
    // The table turns the list's own bone number into the frame's. If entry 2 holds 17, the
    // frame's matrix 17 goes to byte 2 * 48 = 96, where vertices naming bone 2 look for it.
    const int slot = list->BoneTable[b];
    if (slot < 0 || slot >= frame->BaseFrame->BoneCount) continue;
    float rows[12];
    MV1_DeviceAffineRows(*static_cast<const ModelAffine*>(frame->BoneMatrices[slot]), keepView, rows);
    WriteRows(kConstLocalMatrix, b * kBoneRegistersBytes, rows);
  }
  if (GetDrawSettings().UseDoubleMatrices && !keepView) Graphics_D3D11_DeviceState_SetViewMatrix(kIdentity4);
}

// ---------------------------------------------------------------- the mesh

void MV1_D3D11_DrawMesh(ModelMesh* mesh, int selector) {
  if (!DeviceReady() || mesh == nullptr) return;
  ModelFrame& frame = *mesh->Frame;
  const ModelRecord& model = *frame.Model;
  const ModelBaseRecord& base = *model.Base;
  ModelBaseMesh& baseMesh = *mesh->BaseMesh;
  // With double matrices the view is normally folded into the world or bone rows. While a shadow
  // map is in use it stays a matrix of its own, and every matrix call below must be given the same
  // choice.
  const int keepView = GetDrawSettings().UseDoubleMatrices && AnyShadowMapInUse() ? 1 : 0;
  Graphics_D3D11_DeviceState_SetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  if (MV1_D3D11_SetMeshMaterial(mesh) == 0) return;
  MV1_D3D11_SetMeshTextures(mesh);
  // Cleared once for the whole mesh and not for each pass, so the outline pass can reuse the
  // vertices that the main pass skinned on the CPU.
  for (int i = 0; i < baseMesh.TriangleListCount; ++i) baseMesh.TriangleLists[i].SkinnedThisDraw = 0;

  const auto drawLists = [&](int outline) {
    for (int i = 0; i < baseMesh.TriangleListCount; ++i) {
      if (selector >= 0 && selector != i) continue;
      ModelTriangleList& list = baseMesh.TriangleLists[i];
      const int count = outline ? list.OutlineIndexCount : list.IndexCount;
      const auto* element = static_cast<const ModelVertexBuffer*>(list.Element);
      if (count <= 0 || element == nullptr) continue;
      // An instanced rigid list is drawn as kind 1: each instance's frame matrix sits in a
      // skinning slot, so the vertices must choose a matrix as skinned ones do.
      const int kind = list.VertexKind == 0 && base.InstancedDraw ? 1 : list.VertexKind;
      if (MV1_D3D11_ShaderSetup(mesh, kind, outline) == 0) continue;
      ModelListEntry* entry = mesh->TriangleListEntries != nullptr ? &mesh->TriangleListEntries[i] : nullptr;
      // A list moved by shapes has a vertex buffer to itself that starts at its first vertex,
      // hence base vertex 0 below. The indices still come from the shared element.
      const bool ownBuffer = entry != nullptr && entry->DeviceBuffer != nullptr;
      Graphics_D3D11_DeviceState_SetIndexBuffer(element->DevicePair[1], DXGI_FORMAT_R16_UINT);
      Graphics_D3D11_DeviceState_SetVertexBuffer(
          ownBuffer ? static_cast<ID3D11Buffer*>(entry->DeviceBuffer) : element->DevicePair[0],
          static_cast<UINT>(element->Stride));
      const int start = outline ? list.OutlineFirstIndex : list.FirstIndex;
      const int baseVertex = ownBuffer ? 0 : list.BaseVertex;
      if (base.InstancedDraw && list.VertexKind != 3) {
        DrawInstances(frame, list, count, start, baseVertex);
        continue;
      }
      switch (list.VertexKind) {
        case 0: MV1_D3D11_SetFrameWorldMatrix(frame.LocalToWorld, keepView); break;
        case 1:
        case 2: MV1_D3D11_SetSkinningMatrices(&frame, &list, keepView); break;
        default:
          WriteRows(kConstTransform, 176, kIdentityRows);
          MV1_D3D11_SkinOnCpu(baseMesh.Frame, &list, &frame, entry);
          break;
      }
      DrawListIndexed(count, start, baseVertex);
      // The same condition under which the matrix functions replaced the view with identity. Kind
      // 3 is left out because it never calls them.
      if (GetDrawSettings().UseDoubleMatrices && !keepView && list.VertexKind != 3) {
        Graphics_D3D11_DeviceState_SetViewMatrix(&GetDraw3DState().Matrices.ViewF.m[0][0]);
      }
    }
  };
  // Switching the main pass off does not stop the outline pass below.
  if (!model.MainPassOff) drawLists(0);

  double width = 0;
  if (!MV1_OutlineWidth(*mesh, &width)) return;
  // Must follow the main pass, since it replaces the material, culling and specular states that
  // pass draws with.
  MV1_D3D11_SetOutlineMaterial(mesh, static_cast<float>(width));
  MV1_D3D11_SetOutlineTextures();
  drawLists(1);
}

}  // namespace ZeDod
