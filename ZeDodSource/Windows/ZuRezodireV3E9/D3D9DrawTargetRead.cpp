#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9DrawTargetRead.h"

#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9Device.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9DrawTarget.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9GraphTextures.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9SysMemPools.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9VertexBatch.h"
#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdLog/ZdLog.h"

namespace ZeDod {

namespace {

D3D9ReadParts g_parts;

// The lock held: a surface locked directly, or a pool surface with its entry.
IDirect3DSurface9* g_directLocked = nullptr;
IDirect3DSurface9* g_pooledLocked = nullptr;
int g_poolEntry = -1;

// The copy route's render target, kept between locks with its size and format.
IDirect3DSurface9* g_copyTarget = nullptr;
int g_copyWidth = 0, g_copyHeight = 0;
D3DFORMAT g_copyFormat = D3DFMT_UNKNOWN;

void Release(IDirect3DSurface9*& surface) {
  if (surface == nullptr) return;
  surface->Release();
  surface = nullptr;
}

// The copy target of the size and format: the kept one, or a new one kept in its place.
IDirect3DSurface9* CopyTarget(int width, int height, D3DFORMAT format) {
  if (g_copyTarget != nullptr && g_copyWidth == width && g_copyHeight == height && g_copyFormat == format)
    return g_copyTarget;
  Release(g_copyTarget);
  IDirect3DSurface9* made = nullptr;
  if (D3D9Dev_CreateRenderTarget(static_cast<UINT>(width), static_cast<UINT>(height), format, D3DMULTISAMPLE_NONE, 0,
                                 FALSE, &made, nullptr) != S_OK)
    return nullptr;
  g_copyTarget = made;
  g_copyWidth = width;
  g_copyHeight = height;
  g_copyFormat = format;
  return made;
}

// Whether the rectangle covers the whole surface, single-sampled and of the format: the
// surface can then go to system memory itself, without first being copied into a render
// target of the rectangle's size (a copy of every pixel saved).
bool CoversWholeSurface(IDirect3DSurface9* surface, const RECT& rect, D3DFORMAT format) {
  D3DSURFACE_DESC desc{};
  return surface->GetDesc(&desc) == S_OK && desc.Format == format && desc.MultiSampleType == D3DMULTISAMPLE_NONE &&
         rect.left == 0 &&
         rect.top == 0 && rect.right == static_cast<LONG>(desc.Width) && rect.bottom == static_cast<LONG>(desc.Height);
}

void FillImage(BaseImage* image, D3DFORMAT format, int width, int height, const D3DLOCKED_RECT& locked) {
  *image = BaseImage{};
  if (const PixelFormat* pixel = Graphics_D3D9_GetFormatPixelFormat(format)) image->Format = *pixel;
  image->Width = width;
  image->Height = height;
  image->Pitch = locked.Pitch;
  image->Data = static_cast<std::uint8_t*>(locked.pBits);
  image->MipMapCount = 0;
  image->GraphType = 0;
}

}  // namespace

D3D9ReadParts& GetD3D9ReadParts() { return g_parts; }

void Graphics_D3D9_DrawTargetRead_Release() { Release(g_copyTarget); }

void ResetD3D9DrawTargetReadForTest() {
  g_parts = D3D9ReadParts{};
  Release(g_copyTarget);
  g_directLocked = nullptr;
  g_pooledLocked = nullptr;
  g_poolEntry = -1;
}

int Graphics_D3D9_LockDrawTarget(const RECT& rect, BaseImage* image, const GraphRecord* graph, int surface,
                                 int readOnly, int textureIndex) {
  if (!D3D9_DeviceExists() || image == nullptr || g_directLocked != nullptr || g_pooledLocked != nullptr) return -1;
  Graphics_Backend_VertexBatch_Flush(0);
  Graphics_D3D9_EndScene();
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  if (width <= 0 || height <= 0) return -1;
  const DWORD flags = readOnly ? D3DLOCK_READONLY : 0;

  IDirect3DSurface9* source = nullptr;
  D3DFORMAT format = D3DFMT_UNKNOWN;
  if (graph != nullptr) {
    const GraphSharedImage* shared = graph->Shared;
    if (shared == nullptr || textureIndex < 0 || textureIndex >= shared->PieceCount) return -1;
    const D3D9TextureObjects* o = D3D9TextureObjectsOf(&shared->Pieces[textureIndex]);
    if (o == nullptr) return -1;
    source = o->MultisampleSurface != nullptr ? o->MultisampleSurface : o->Surfaces[surface >= 0 && surface < 6 ? surface : 0];
    format = D3D9GraphTextureFormat(shared);
  } else {
    source = D3D9ScreenSurface();
    format = D3D9Device.ScreenFormat;
    if (D3D9Device.UseBackBufferLock != 0 && source != nullptr) {
      D3DLOCKED_RECT locked{};
      if (D3D9Surf_LockRect(source, &locked, &rect, flags) == S_OK) {
        g_directLocked = source;
        FillImage(image, format, width, height, locked);
        return 0;
      }
    }
  }
  if (source == nullptr) return -1;

  // A whole single-sampled surface of the format goes to system memory as it is; a part of
  // one (or a surface the device refuses to read so) is copied into a render target of its
  // size first.
  const bool whole = CoversWholeSurface(source, rect, format);
  IDirect3DSurface9* copy = whole ? nullptr : CopyTarget(width, height, format);
  if (!whole && copy == nullptr) {
    WriteLogText(u"バックバッファロック用描画可能サーフェスの作成に失敗しました\n");
    return -1;
  }
  const int entry = Graphics_D3D9_SysMemTexturePool_WaitSurface(width, height, format);
  if (entry < 0) {
    WriteLogText(u"バックバッファロック用システムメモリサーフェスの作成に失敗しました\n");
    return -1;
  }
  IDirect3DSurface9* pooled = SysMemSurfacePool.Entries[entry].Object;
  bool read = whole && D3D9Dev_GetRenderTargetData(source, pooled) == S_OK;
  if (!read && copy == nullptr && (copy = CopyTarget(width, height, format)) == nullptr)
    WriteLogText(u"バックバッファロック用描画可能サーフェスの作成に失敗しました\n");
  if (!read && copy != nullptr) {
    const RECT all{0, 0, width, height};
    read = D3D9Dev_StretchRect(source, &rect, copy, &all, D3DTEXF_NONE) == S_OK &&
           D3D9Dev_GetRenderTargetData(copy, pooled) == S_OK;
  }
  D3DLOCKED_RECT locked{};
  if (!read || D3D9Surf_LockRect(pooled, &locked, nullptr, flags) != S_OK) {
    Graphics_D3D9_SysMemTexturePool_ReturnSurface(entry);
    return -1;
  }
  g_pooledLocked = pooled;
  g_poolEntry = entry;
  FillImage(image, format, width, height, locked);
  return 0;
}

int Graphics_D3D9_UnlockDrawTarget() {
  if (g_pooledLocked != nullptr) {
    D3D9Surf_UnlockRect(g_pooledLocked);
    Graphics_D3D9_SysMemTexturePool_ReturnSurface(g_poolEntry);
    g_pooledLocked = nullptr;
    g_poolEntry = -1;
  } else if (g_directLocked != nullptr) {
    D3D9Surf_UnlockRect(g_directLocked);
    g_directLocked = nullptr;
  }
  return 0;
}

std::uint32_t Graphics_D3D9_GetPixel(int x, int y) {
  Graphics_Backend_VertexBatch_Flush(0);
  Graphics_D3D9_EndScene();
  BaseImage image{};
  const RECT one{x, y, x + 1, y + 1};
  if (g_parts.LockDrawTargetPixels(&one, &image, -1, -1, -1) < 0) return 0xFFFFFFFFu;
  const std::uint32_t colour = image.Data != nullptr ? ReadBackPixelColour(&image.Format, image.Data) : 0xFF000000u;
  g_parts.UnlockDrawTargetPixels();
  return colour;
}

}  // namespace ZeDod
