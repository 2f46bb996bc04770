// The pass draw of the Direct3D 9 graph filters: one quad from the pass source through the
// user pixel shader into the pass destination, and the state of a draw through the user's
// shaders that it stands on.
#include <cstring>

#include "ZeDodSource/Windows/ZdGraphicsFilterWin/D3D9GraphFilter.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9Device.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9DrawPreparation.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9DrawTarget.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9GraphTextures.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9PlatformEntries.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9ShaderConstants.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9TextureBinding.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9VertexBatch.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphInternal.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"

namespace ZeDod {

namespace {

// The flag bits every user-shader draw adds: culling by the 3D setting, the bound shaders
// kept, the 3D address modes, specular, and the blend part left to the request below.
constexpr std::uint32_t kUserShaderDrawFlags = 0x7500;
constexpr DWORD kFvfTwoPairs = 0x2C4;    // position with rhw, diffuse, specular, two pairs
constexpr DWORD kFvfEightPairs = 0x844;  // position with rhw, diffuse, eight pairs

// A draw target of a pass: a graph's render surface or texture level, a shadow map's surface
// or the screen. Sets `resolveGraph` to a graph whose separate render surface must be copied
// into its texture after the draw.
IDirect3DSurface9* PassTargetSurface(HandleValue handle, const GraphRecord** resolveGraph) {
  *resolveGraph = nullptr;
  if (handle == GraphFilterScreen) return D3D9ScreenSurface();
  if (HandleValueType(handle) == HANDLETYPE_GRAPH) {
    const GraphRecord* graph = GetGraphRecord(handle, 0);
    if (graph == nullptr || graph->TileCount <= 0) return nullptr;
    const D3D9TextureObjects* objects = D3D9TextureObjectsOf(graph->Tiles[0].Piece);
    if (objects == nullptr) return nullptr;
    if (TestGraphImageFlag(handle) && objects->MultisampleSurface != nullptr) {
      *resolveGraph = graph;
      return objects->MultisampleSurface;
    }
    return objects->Surfaces[0];
  }
  if (HandleValueType(handle) == HANDLETYPE_SHADOWMAP) {
    const D3D9ShadowMapRecord* map = GetD3D9DrawTargetParts().ShadowMap(handle);
    return map != nullptr ? map->Surface : nullptr;
  }
  return nullptr;
}

bool PassSourceSize(HandleValue handle, int* width, int* height) {
  if (HandleValueType(handle) == HANDLETYPE_GRAPH) {
    const GraphRecord* graph = GetGraphRecord(handle, 0);
    if (graph == nullptr || graph->TileCount <= 0 || graph->Tiles[0].Piece == nullptr) return false;
    *width = graph->Tiles[0].Piece->TextureWidth;
    *height = graph->Tiles[0].Piece->TextureHeight;
  } else if (HandleValueType(handle) == HANDLETYPE_SHADOWMAP) {
    const D3D9ShadowMapRecord* map = GetD3D9DrawTargetParts().ShadowMap(handle);
    if (map == nullptr) return false;
    *width = map->Width;
    *height = map->Height;
  } else {
    return false;
  }
  return *width > 0 && *height > 0;
}

}  // namespace

int Graphics_D3D9_DrawWithUserShaders(std::uint32_t flags, int vertexType, int modeA, int) {
  if (Graphics_D3D9_Device_Exists() <= 0) return -1;
  Graphics_D3D9_DeviceState_SetDrawTexture(nullptr);
  Graphics_D3D9_DrawPreparation(flags | kUserShaderDrawFlags);
  // The user's constants live in set 1 (the filters) or set 3 beside the back end's own.
  Graphics_D3D9_ShaderConstants_Apply(&D3D9ShaderConstants, modeA != 0 ? 3 : 9);

  const UserShaderState& user = GetDraw3DState().Shaders;
  if (user.Vertex > 0) {
    if (Graphics_D3D9_DeviceState_SetUserVertexShader(user.Vertex) < 0) return -1;
    Graphics_D3D9_DeviceState_SetVertexDeclaration(
        D3D9DeviceState.VertexDeclarationByKind[vertexType == 1 ? 11 : 10]);
  } else {
    Graphics_D3D9_DeviceState_ClearVertexShader(0);
  }
  if (user.Pixel > 0) {
    if (Graphics_D3D9_DeviceState_SetUserPixelShader(user.Pixel) < 0) return -1;
  } else {
    Graphics_D3D9_DeviceState_ClearPixelShader(0);
  }
  Graphics_D3D9_DeviceState_ResetTexCoordIndex();

  // The textures are the user's slots; blending and the alpha test follow the draw settings.
  D3D9BlendStageCache request;
  std::memset(&request, 0xFF, sizeof request);
  const DrawSettings& d = GetDrawSettings();
  const int mode = d.BlendMode >= 0 && d.BlendMode < kD3D9BlendRows ? d.BlendMode : 0;
  const D3D9BlendRow& row = D3D9BlendTable[mode];
  request.AlphaBlendEnable = row.AlphaBlend;
  request.SeparateAlphaBlendEnable = row.SeparateAlpha;
  request.SrcBlend = row.SrcBlend;
  request.DestBlend = row.DestBlend;
  request.BlendOp = row.BlendOp;
  request.SrcBlendAlpha = row.SrcBlendAlpha;
  request.DestBlendAlpha = row.DestBlendAlpha;
  request.BlendOpAlpha = row.BlendOpAlpha;
  request.TextureFactor = -1;
  if (d.AlphaTestMode >= 0) {
    request.AlphaTestEnable = 1;
    request.AlphaFunc = d.AlphaTestMode;
    request.AlphaRef = d.AlphaTestRef;
  } else {
    request.AlphaTestEnable = 0;
  }
  int stages = 1;
  for (int i = 0; i < ShaderTextureSlotCount; ++i) {
    if (user.TextureSlots[i] > 0) stages = i + 1;
  }
  request.StagesInUse = stages;
  for (int i = 0; i < stages; ++i) request.Stages[i].Handle = user.TextureSlots[i] > 0 ? user.TextureSlots[i] : 0;
  Graphics_D3D9_DeviceState_SetTextures(&request, 1, 1, 0);
  return 0;
}

int Graphics_D3D9_Filter_Draw(GraphFilterContext* context, int scaleDivisor, const D3D9FilterVertex* vertices) {
  if (Graphics_D3D9_Device_Exists() <= 0) return -1;
  int textureWidth = 0, textureHeight = 0;
  if (!PassSourceSize(context->PassSource, &textureWidth, &textureHeight)) return -1;
  const GraphRecord* resolveGraph = nullptr;
  IDirect3DSurface9* target = PassTargetSurface(context->PassDest, &resolveGraph);
  if (target == nullptr) return -1;
  if (Graphics_D3D9_DeviceState_SetRenderTarget(target, 0) < 0) return -1;
  if (SetShaderTextureSlot(0, context->PassSource) < 0) return -1;
  Graphics_Backend_VertexBatch_Flush(0);
  Graphics_D3D9_BeginScene();
  const int previousMask = D3D9ShaderConstants.EnabledMask;
  int result = -1;
  if (Graphics_D3D9_DrawWithUserShaders(0, 0, 1, 1) == 0) {
    HRESULT drawn = E_FAIL;
    if (vertices != nullptr) {
      Graphics_D3D9_DeviceState_SetFVF(kFvfEightPairs);
      drawn = D3D9Dev_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, vertices, sizeof(D3D9FilterVertex));
    } else {
      struct Vertex {
        float X, Y, Z, Rhw;
        std::uint32_t Diffuse, Specular;
        float U0, V0, U1, V1;
      };
      static_assert(sizeof(Vertex) == 40);
      const int divisor = scaleDivisor > 1 ? scaleDivisor : 1;
      const float left = static_cast<float>(context->DestX) - 0.5f;
      const float top = static_cast<float>(context->DestY) - 0.5f;
      const float right = left + static_cast<float>((context->Right - context->Left) / divisor);
      const float bottom = top + static_cast<float>((context->Bottom - context->Top) / divisor);
      const float u0 = static_cast<float>(context->Left) / static_cast<float>(textureWidth);
      const float u1 = static_cast<float>(context->Right) / static_cast<float>(textureWidth);
      const float v0 = static_cast<float>(context->Top) / static_cast<float>(textureHeight);
      const float v1 = static_cast<float>(context->Bottom) / static_cast<float>(textureHeight);
      const Vertex quad[4] = {{left, top, 0.0f, 1.0f, 0xFFFFFFFFu, 0u, u0, v0, 0.0f, 0.0f},
                              {right, top, 0.0f, 1.0f, 0xFFFFFFFFu, 0u, u1, v0, 0.0f, 0.0f},
                              {left, bottom, 0.0f, 1.0f, 0xFFFFFFFFu, 0u, u0, v1, 0.0f, 0.0f},
                              {right, bottom, 0.0f, 1.0f, 0xFFFFFFFFu, 0u, u1, v1, 0.0f, 0.0f}};
      Graphics_D3D9_DeviceState_SetFVF(kFvfTwoPairs);
      drawn = D3D9Dev_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
    }
    ++GetGraphicsState().FrameDrawCalls;
    result = SUCCEEDED(drawn) ? 0 : -1;
  }
  Graphics_D3D9_ShaderConstants_Apply(&D3D9ShaderConstants, previousMask);
  if (resolveGraph != nullptr) {
    Graphics_D3D9_EndScene();
    Graphics_D3D9_ResolveMultisampleSurface(resolveGraph, 0);
  }
  return result;
}

}  // namespace ZeDod
