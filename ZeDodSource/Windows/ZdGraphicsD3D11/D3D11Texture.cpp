/*
 * Creates, fills, reads back and releases the Direct3D 11 textures behind the pieces of a graph.
 * Each piece keeps in its TextureRecord a pointer to one heap block of D3D11 objects, which
 * creation fills in and release frees and zeroes; the uploads, fills and texture-binding clean-up
 * find the textures through it. An upload enters at Graphics_D3D11_BltBmpOrBaseImageToGraph3, is
 * cut into one rectangle per touched piece, and goes on to the single-level or the mipmap path,
 * both of which convert pixels in a staging block unless the image's own data can go up unchanged.
 * Uploads that are not asynchronous share one staging block, so they must not overlap in time.
 * Reading works the other way, through a CPU-readable copy that stays mapped until the caller
 * hands it back.
 */
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11Texture.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11DeviceState.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11Device.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11VertexBatch.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/d3d11/D3D11ViewDimensions.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D11Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/DeviceTextureObjects.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/PixelFormatRows.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/TextureUploadRows.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphTransfer.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11Common.h"
#include "ZeDodSource/ZdLog/ZdLog.h"

namespace ZeDod {

namespace {

using namespace d3d11_detail;

// The shared staging block: grows only, so repeated uploads allocate nothing.
std::uint8_t* g_commonBuffer = nullptr;
// Changes only together with g_commonBuffer, after a successful growth or on release; a size
// larger than the real block would let an upload write past its end.
std::size_t g_commonBufferSize = 0;


// The format the set-up chose for a texture-format slot (none: creation fails).
DXGI_FORMAT SlotFormat(int slot) {
  // A slot outside the table gives DXGI_FORMAT_UNKNOWN instead of reading past it; texture
  // creation turns that into a failure.
  return slot >= 0 && slot < kD3D11TextureFormatSlots ? D3D11TextureFormatTable[slot] : DXGI_FORMAT_UNKNOWN;
}

DXGI_FORMAT DepthFormat(int row) { return D3D11DepthTextureFormat(row); }

// Mask formats show alpha by a nonzero mask, channel formats by having four channels. B8G8R8X8 has
// 32 bits but an alpha mask of 0, so it counts as having none and a colour key is not applied to
// it.
bool FormatHasAlpha(const PixelFormat* f) { return f != nullptr && (f->AlphaMask != 0 || f->ChannelCount == 4); }

// Must list the same types that BlockFormatOf maps to a format. Types 2 and 4 are left out, so an
// image still in one of them does not take the direct block path.
bool IsUploadableBlockType(int type) { return type == 1 || type == 3 || type == 5 || type == 6 || type == 7; }

// The block-compressed format a block type is uploaded into unchanged (DXT2 and DXT4 none).
DXGI_FORMAT BlockFormatOf(int type) {
  switch (type) {
    case 1: return DXGI_FORMAT_BC1_UNORM;
    case 3: return DXGI_FORMAT_BC2_UNORM;
    case 5: return DXGI_FORMAT_BC3_UNORM;
    case 6: return DXGI_FORMAT_BC7_UNORM;
    case 7: return DXGI_FORMAT_BC7_UNORM_SRGB;
    default: return DXGI_FORMAT_UNKNOWN;
  }
}

// Returns at least the requested bytes, or null when memory runs out. An asynchronous upload gets
// a block of its own, also stored in *own, so that it cannot overwrite the shared block while
// another upload uses it. Callers pass *own to free at the end in either case: for the shared
// block it is null and free does nothing.
std::uint8_t* StagingMemory(std::size_t bytes, int asynchronous, std::uint8_t** own) {
  *own = nullptr;
  if (asynchronous) {
    *own = static_cast<std::uint8_t*>(std::malloc(bytes));
    return *own;
  }
  if (bytes > g_commonBufferSize) {
    auto* grown = static_cast<std::uint8_t*>(std::realloc(g_commonBuffer, bytes));
    // After a failed realloc the old block is still valid, and the global pointer and size still
    // describe it, so later smaller uploads go on working.
    if (grown == nullptr) return nullptr;
    g_commonBuffer = grown;
    g_commonBufferSize = bytes;
  }
  return g_commonBuffer;
}

// Resets the view count along with the array, because both this loop and the clearing loop in
// CreatePieceObjects index the array by that count.
void ReleaseOwnDepth(D3D11TextureObjects* o) {
  for (int i = 0; i < o->DepthViewCount; ++i) ReleaseCounted(o->DepthViews[i]);
  std::free(o->DepthViews);
  o->DepthViews = nullptr;
  o->DepthViewCount = 0;
  ReleaseCounted(o->DepthResourceView);
  ReleaseCounted(o->DepthTexture);
}

// Views go before the textures they look at. The array pointer and count are reset together so
// that no later loop walks a freed array.
void ReleaseTextureObjects(D3D11TextureObjects* o) {
  for (int i = 0; i < o->TargetViewCount; ++i) ReleaseCounted(o->TargetViews[i]);
  std::free(o->TargetViews);
  o->TargetViews = nullptr;
  o->TargetViewCount = 0;
  ReleaseCounted(o->ResourceView);
  ReleaseCounted(o->MultisampleTexture);
  // A shared texture came from outside through ExternalTexture and no reference was added when it
  // was adopted, so the pointer is dropped without a release.
  if (o->Shared)
    o->Texture = nullptr;
  else
    ReleaseCounted(o->Texture);
  ReleaseOwnDepth(o);
}

// The depth texture and per-mip views a render target draws with when it needs its own.
int CreateOwnDepth(D3D11TextureObjects* o, const GraphSharedImage* shared, int mipLevels, const DXGI_SAMPLE_DESC& sample) {
  // Keeps whatever already exists and makes only what is missing. The sample description must be
  // the one the colour target uses, since Direct3D 11 requires a render target and its depth
  // buffer to have the same sample count.
  const DXGI_FORMAT format = DepthFormat(shared->DepthKind);
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = static_cast<UINT>(o->Width);
  desc.Height = static_cast<UINT>(o->Height);
  desc.MipLevels = static_cast<UINT>(mipLevels);
  desc.ArraySize = 1;
  desc.Format = format;
  desc.SampleDesc = sample;
  desc.Usage = D3D11_USAGE_DEFAULT;
  // D16_UNORM is a depth-only format that cannot be viewed by a shader, so it is not given the
  // shader-resource flag.
  desc.BindFlags = D3D11_BIND_DEPTH_STENCIL | (format == DXGI_FORMAT_D16_UNORM ? 0u : UINT{D3D11_BIND_SHADER_RESOURCE});
  // The first attempt asks for a depth texture shaders can read too; if the device refuses, the
  // second asks for depth use alone, and only its failure is reported.
  if (o->DepthTexture == nullptr && D3D11Dev_CreateTexture2D(&desc, nullptr, &o->DepthTexture) != S_OK) {
    desc.BindFlags = D3D11_BIND_DEPTH_STENCIL;
    if (D3D11Dev_CreateTexture2D(&desc, nullptr, &o->DepthTexture) != S_OK)
      return Fail(u"書き込み専用マルチサンプル深度テクスチャの作成に失敗しました\n");
  }
  if (o->DepthViews == nullptr) {
    // Zeroed memory matters here: a null entry marks a view still to be made, and the loop below
    // skips the others.
    o->DepthViews = static_cast<ID3D11DepthStencilView**>(std::calloc(static_cast<std::size_t>(mipLevels), sizeof(void*)));
    if (o->DepthViews == nullptr) return Fail(u"深度バッファ用深度ステンシルビューのアドレスを保存するためのメモリの確保に失敗しました\n");
    // The count is set before any view exists, so if a view fails halfway, the release loop still
    // reaches the ones already made.
    o->DepthViewCount = mipLevels;
  }
  for (int mip = 0; mip < mipLevels; ++mip) {
    if (o->DepthViews[mip] != nullptr) continue;
    D3D11_DEPTH_STENCIL_VIEW_DESC view{};
    view.Format = format;
    view.ViewDimension = sample.Count > 1 ? D3D11_DSV_DIMENSION_TEXTURE2DMS : D3D11_DSV_DIMENSION_TEXTURE2D;
    view.MipSlice = static_cast<UINT>(mip);
    if (D3D11Dev_CreateDepthStencilView(o->DepthTexture, &view, &o->DepthViews[mip]) != S_OK)
      return Fail(u"深度バッファ用深度ステンシルビューの作成に失敗しました\n");
  }
  return 0;
}

// Builds every object of one piece that is still null, so calling it again completes the set
// rather than replacing it. A failure leaves the objects made so far in the piece's record, where
// Graphics_D3D11_GraphTexture_Release can find and free them.
int CreatePieceObjects(GraphSharedImage* shared, GraphTexturePiece* piece, DXGI_FORMAT format, const DXGI_SAMPLE_DESC& sample) {
  const TextureFormatRequest& request = shared->Request;
  D3D11TextureObjects* o = D3D11TextureObjectsOf(piece);
  if (o == nullptr) {
    o = static_cast<D3D11TextureObjects*>(std::calloc(1, sizeof(D3D11TextureObjects)));
    if (o == nullptr) return -1;
    // The record holds the bytes of the pointer, not the objects. It is stored before any device
    // object is created, so nothing made below can be lost on an early return.
    std::memcpy(piece->TextureRecord, &o, sizeof o);
  }
  o->Width = piece->TextureWidth;
  o->Height = piece->TextureHeight;
  const int mipLevels = std::max(shared->MipLevels, 1);
  // A cube map is a texture array of six slices, which is why the view array and the subresource
  // numbers below are counted as faces times levels.
  const int faces = request.CubeMap ? 6 : 1;
  const bool target = request.DrawTarget != 0;

  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = static_cast<UINT>(o->Width);
  desc.Height = static_cast<UINT>(o->Height);
  desc.MipLevels = static_cast<UINT>(mipLevels);
  desc.ArraySize = static_cast<UINT>(faces);
  desc.Format = format;
  desc.SampleDesc = {1, 0};
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_SHADER_RESOURCE | (target ? UINT{D3D11_BIND_RENDER_TARGET} : 0u);
  desc.MiscFlags = request.CubeMap ? D3D11_RESOURCE_MISC_TEXTURECUBE : 0u;

  // Setting Texture here makes the creation below skip it, and Shared stops ReleaseTextureObjects
  // from releasing it.
  if (shared->ExternalTexture != nullptr) {
    o->Texture = static_cast<ID3D11Texture2D*>(shared->ExternalTexture);
    o->Shared = 1;
  }
  // With multisampling a piece has two colour textures: this one is drawn into, while the
  // single-sampled Texture is the one shaders read and uploads write.
  if (sample.Count > 1 && o->MultisampleTexture == nullptr) {
    D3D11_TEXTURE2D_DESC ms = desc;
    ms.SampleDesc = sample;
    if (D3D11Dev_CreateTexture2D(&ms, nullptr, &o->MultisampleTexture) != S_OK)
      return Fail(u"マルチサンプルテクスチャの作成に失敗しました\n");
  }
  if (o->Texture == nullptr && D3D11Dev_CreateTexture2D(&desc, nullptr, &o->Texture) != S_OK)
    return Fail(u"テクスチャの作成に失敗しました\n");

  if (target) {
    if (o->TargetViews == nullptr) {
      o->TargetViewCount = mipLevels * faces;
      o->TargetViews = static_cast<ID3D11RenderTargetView**>(
          std::calloc(static_cast<std::size_t>(o->TargetViewCount), sizeof(void*)));
      if (o->TargetViews == nullptr) {
        // The count goes back to zero because the release and clear loops would otherwise index a
        // null array.
        o->TargetViewCount = 0;
        return Fail(u"テクスチャ用レンダーターゲットビューのアドレスを保存するためのメモリの確保に失敗しました\n");
      }
    }
    ID3D11Texture2D* drawn = o->MultisampleTexture != nullptr ? o->MultisampleTexture : o->Texture;
    for (int face = 0; face < faces; ++face)
      for (int mip = 0; mip < mipLevels; ++mip) {
        // Views lie face after face, each face's levels from the largest: with 3 levels, face 2
        // and level 1 use entry 2 * 3 + 1 = 7.
        ID3D11RenderTargetView*& view = o->TargetViews[face * mipLevels + mip];
        if (view != nullptr) continue;
        D3D11_RENDER_TARGET_VIEW_DESC v{};
        v.Format = format;
        // A cube face is a one-slice array view; the description's slice field is not in
        // the platform's shape, so faces share the mip's view there.
        v.ViewDimension = request.CubeMap      ? D3D11_RTV_DIMENSION_TEXTURE2DARRAY
                          : sample.Count > 1 ? D3D11_RTV_DIMENSION_TEXTURE2DMS
                                             : D3D11_RTV_DIMENSION_TEXTURE2D;
        v.MipSlice = static_cast<UINT>(mip);
        if (D3D11Dev_CreateRenderTargetView(drawn, &v, &view) != S_OK)
          return FailFormatSize(u"テクスチャ用レンダーターゲットビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n",
                                format, o->Width, o->Height);
      }
    constexpr int screenSamples = 1;  // the screen's buffers are single-sampled
    // With a single-sampled screen this is true exactly when the graph is multisampled: for 4
    // samples, false != true. Such a graph cannot share a single-sampled depth buffer and needs
    // its own.
    const bool samplingDiffers = (screenSamples > 1) != (sample.Count > 1);
    if (samplingDiffers || shared->DepthBuffer) {
      if (CreateOwnDepth(o, shared, mipLevels, sample) < 0) return -1;
    } else {
      // A depth texture left from an earlier call is dropped here, so the presence of own depth
      // objects follows the current request.
      ReleaseOwnDepth(o);
    }
  }
  // The shader view looks at Texture, never at the multisampled one, so what was drawn with
  // multisampling is visible to shaders only once it has been resolved into Texture.
  if (o->ResourceView == nullptr) {
    D3D11_SHADER_RESOURCE_VIEW_DESC v{};
    v.Format = format;
    v.ViewDimension = request.CubeMap ? D3D11_SRV_DIMENSION_TEXTURECUBE : D3D11_SRV_DIMENSION_TEXTURE2D;
    v.MipLevels = static_cast<UINT>(mipLevels);
    if (D3D11Dev_CreateShaderResourceView(o->Texture, &v, &o->ResourceView) != S_OK)
      return FailFormatSize(u"テクスチャ用シェーダーリソースビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n",
                            format, o->Width, o->Height);
  }
  // The result is deliberately not an error: after the depth-only fallback in CreateOwnDepth the
  // texture lacks the shader-resource flag and no view can be made, yet the graph can still be
  // drawn to. Users of DepthResourceView have to expect null.
  if (o->DepthTexture != nullptr && o->DepthResourceView == nullptr && DepthFormat(shared->DepthKind) != DXGI_FORMAT_D16_UNORM) {
    D3D11_SHADER_RESOURCE_VIEW_DESC v{};
    v.Format = DepthFormat(shared->DepthKind);
    v.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
    v.MipLevels = static_cast<UINT>(mipLevels);
    D3D11Dev_CreateShaderResourceView(o->DepthTexture, &v, &o->DepthResourceView);
  }
  // A texture created without initial data has undefined content, so targets start as transparent
  // black with depth at 1.0, the far end. This also runs on a repeated call, which therefore
  // erases what was drawn.
  if (target) {
    const FLOAT clear[4] = {0, 0, 0, 0};
    for (int i = 0; i < o->TargetViewCount; ++i) D3D11Ctx_ClearRenderTargetView(o->TargetViews[i], clear);
    for (int i = 0; i < o->DepthViewCount; ++i)
      D3D11Ctx_ClearDepthStencilView(o->DepthViews[i], D3D11_CLEAR_DEPTH, 1.0f, 0);
  }
  return 0;
}

}  // namespace

D3D11TextureObjects* D3D11TextureObjectsOf(const GraphTexturePiece* piece) {
  return TextureObjectsOf<D3D11TextureObjects>(piece);
}

const PixelFormat* Graphics_D3D11_GetPixelFormatOfDXGIFormat(DXGI_FORMAT format) {
  // Rows come in two shapes. Packed formats give the bits per pixel and the red, green, blue and
  // alpha masks; the others leave those at 0 and give channel count, bits per channel and a float
  // flag, so R16G16_FLOAT ends in 2, 16, 1. Block-compressed formats have no row, so neither pixel
  // conversion nor reading back is available for them.
  static const PixelFormatRow<DXGI_FORMAT> rows[] = {
      {DXGI_FORMAT_B5G6R5_UNORM, 16, 0xF800, 0x07E0, 0x001F, 0, 0, 0, 0},
      {DXGI_FORMAT_B5G5R5A1_UNORM, 16, 0x7C00, 0x03E0, 0x001F, 0x8000, 0, 0, 0},
      {DXGI_FORMAT_B4G4R4A4_UNORM, 16, 0x0F00, 0x00F0, 0x000F, 0xF000, 0, 0, 0},
      {DXGI_FORMAT_R8G8B8A8_UNORM, 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000, 0, 0, 0},
      {DXGI_FORMAT_B8G8R8X8_UNORM, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0, 0, 0, 0},
      {DXGI_FORMAT_B8G8R8A8_UNORM, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000, 0, 0, 0},
      {DXGI_FORMAT_R16G16B16A16_UNORM, 0, 0, 0, 0, 0, 4, 16, 0},
      {DXGI_FORMAT_R16G16B16A16_FLOAT, 0, 0, 0, 0, 0, 4, 16, 1},
      {DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, 0, 0, 0, 4, 32, 1},
      {DXGI_FORMAT_R8_UNORM, 0, 0, 0, 0, 0, 1, 8, 0},
      {DXGI_FORMAT_R16_UNORM, 0, 0, 0, 0, 0, 1, 16, 0},
      {DXGI_FORMAT_R16_FLOAT, 0, 0, 0, 0, 0, 1, 16, 1},
      {DXGI_FORMAT_R32_FLOAT, 0, 0, 0, 0, 0, 1, 32, 1},
      {DXGI_FORMAT_R8G8_UNORM, 0, 0, 0, 0, 0, 2, 8, 0},
      {DXGI_FORMAT_R16G16_UNORM, 0, 0, 0, 0, 0, 2, 16, 0},
      {DXGI_FORMAT_R16G16_FLOAT, 0, 0, 0, 0, 0, 2, 16, 1},
      {DXGI_FORMAT_R32G32_FLOAT, 0, 0, 0, 0, 0, 2, 32, 1},
  };
  // Made the first time any is asked for.
  static const PixelFormatTable table(rows);
  return table.Find(format);
}

// Settles one format and one sample setting for the whole image and then makes each piece with
// them. It stops at the first piece that fails and returns -1; pieces finished before it keep
// their objects until the image is released.
int Graphics_D3D11_GraphTexture_Create(GraphSharedImage* shared, int asynchronous) {
  (void)asynchronous;  // creation is a device call; the layer's wrappers run it on the main thread
  if (shared == nullptr || !HasDevice()) return -1;
  DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
  if (shared->ExternalTexture == nullptr) {
    format = SlotFormat(shared->FormatIndex);
    if (format == DXGI_FORMAT_UNKNOWN) return Fail(u"指定のフォーマットで作成できるテクスチャフォーマットがありませんでした\n");
  } else {
    // The views must fit the texture that was handed in, so its own format is used and the format
    // slot is ignored.
    D3D11_TEXTURE2D_DESC desc{};
    D3D11Tex2D_GetDesc(static_cast<ID3D11Texture2D*>(shared->ExternalTexture), &desc);
    format = desc.Format;
  }
  DXGI_SAMPLE_DESC sample{1, 0};
  // Cube maps and devices below feature level 10.0 stay single-sampled whatever was asked for.
  if (shared->Request.MultiSampleCount > 1 && !shared->Request.CubeMap &&
      D3D11ApiState.FeatureLevel >= D3D_FEATURE_LEVEL_10_0) {
    UINT count = shared->Request.MultiSampleCount, quality = shared->Request.MultiSampleQuality;
    // Count and quality go in as the request and are read back as what the device offers. If
    // nothing suitable is found, the graph is made single-sampled instead of failing.
    if (D3D11Dev_FindMultisampleQuality(format, &count, &quality, 0) == 0) sample = {count, quality};
  }
  for (int i = 0; i < shared->PieceCount; ++i)
    if (CreatePieceObjects(shared, &shared->Pieces[i], format, sample) < 0) return -1;
  return 0;
}

// A released texture leaves the device state's bindings first: the device may hold the last
// reference to its view, and the state must not name (and later re-send) a freed view.
static void ForgetTextureBindings(const D3D11TextureObjects& o) {
  D3D11DeviceStateRecord& s = D3D11DeviceState;
  if (o.Texture != nullptr && s.DrawTexture == o.Texture) Graphics_D3D11_DeviceState_SetDrawTexture(nullptr, nullptr);
  if (o.Texture != nullptr && s.BlendTexture == o.Texture)
    Graphics_D3D11_DeviceState_SetBlendTexture(nullptr, nullptr, 0, 0);
  // Without a view the texture cannot be in any shader slot, and comparing against null would
  // match every empty slot.
  if (o.ResourceView == nullptr) return;
  ID3D11ShaderResourceView* none = nullptr;
  for (int slot = 0; slot < kD3D11SamplerSlots; ++slot) {
    // The loop does not stop at the first match, because the same view may be bound to several
    // slots.
    if (s.ShaderResources[slot] == o.ResourceView) Graphics_D3D11_DeviceState_SetShaderResources(slot, 1, &none);
  }
}

// The order is fixed: bindings are cleared while the objects can still be compared, then the
// objects are released, then the block is freed. A null image and pieces without a record count as
// already released.
int Graphics_D3D11_GraphTexture_Release(GraphSharedImage* shared) {
  if (shared == nullptr) return 0;
  for (int i = 0; i < shared->PieceCount; ++i) {
    D3D11TextureObjects* o = D3D11TextureObjectsOf(&shared->Pieces[i]);
    if (o == nullptr) continue;
    ForgetTextureBindings(*o);
    ReleaseTextureObjects(o);
    std::free(o);
    // Clears the same pointer-sized bytes CreatePieceObjects wrote, so a second release finds
    // nothing and a later creation starts with a new block.
    std::memset(shared->Pieces[i].TextureRecord, 0, sizeof o);
  }
  return 0;
}

namespace {

// The texture piece an upload goes into: its objects, description, faces and levels, and the
// size of the source rectangle.
struct UploadTarget {
  D3D11TextureObjects* Objects;
  // Read from the texture itself rather than from the graph's request, so that an adopted external
  // texture is described correctly.
  D3D11_TEXTURE2D_DESC Desc;
  int Width, Height, Faces, MipLevels;
};
// 1 to go on, 0 for an empty rectangle (nothing to do), -1 without a texture or device.
int BeginUpload(const GraphSharedImage* shared, const GraphTexturePiece* piece, const RECT& sourceRect,
                const BaseImage* image, UploadTarget* u) {
  // The missing-object tests come before the empty-rectangle test, so an empty rectangle on a
  // piece without a texture still gives -1.
  u->Objects = D3D11TextureObjectsOf(piece);
  if (u->Objects == nullptr || u->Objects->Texture == nullptr || image == nullptr || !HasDevice()) return -1;
  u->Width = sourceRect.right - sourceRect.left;
  u->Height = sourceRect.bottom - sourceRect.top;
  if (u->Width <= 0 || u->Height <= 0) return 0;
  u->Desc = {};
  D3D11Tex2D_GetDesc(u->Objects->Texture, &u->Desc);
  u->Faces = shared->Request.CubeMap ? 6 : 1;
  // Kept at 1 or more because subresource numbers are built as face * MipLevels + level.
  u->MipLevels = static_cast<int>(std::max(u->Desc.MipLevels, 1u));
  return 1;
}

// One face of the source rectangle converted into the texture's format: the alpha image, the
// graph's colour key (only into a format with alpha and without an alpha image) and dithering.
struct UploadConversion {
  const GraphSharedImage* Shared;
  const BaseImage* Image;
  const BaseImage* Alpha;
  const PixelFormat* Target;
  // Held by reference, like the pointers above it: the conversion must not outlive the rectangle
  // and images of the call that made it.
  const RECT& Rect;
  int AlphaFromRed, TransparentFlag;
  // The conversion would copy the rows as they are: the image is in the texture's own format
  // and nothing (alpha image, colour key, alpha from red) changes a pixel on the way.
  bool CopiesRowsAsTheyAre() const {
    // Equal pixel size is not enough. A B8G8R8A8 image for an R8G8B8A8 texture has 4 bytes on both
    // sides, but the red masks 0x00FF0000 and 0x000000FF differ, so it must be converted; an X8
    // image for an A8 texture fails on the alpha mask, 0 against 0xFF000000.
    const PixelFormat& s = Image->Format;
    const PixelFormat& d = *Target;
    if (Alpha != nullptr || AlphaFromRed || (TransparentFlag && FormatHasAlpha(Target)) || s.CompressedType != 0 ||
        d.CompressedType != 0 || s.PixelBytes != d.PixelBytes || s.PixelBytes == 0)
      return false;
    // As soon as one side is a channel format, the channel fields decide alone, since the masks of
    // such formats are all 0 and would compare equal.
    if (s.ChannelCount != 0 || d.ChannelCount != 0)
      return s.ChannelCount == d.ChannelCount && s.ChannelBits == d.ChannelBits && s.FloatFlag == d.FloatFlag;
    return s.ColorBits == d.ColorBits && s.RedMask == d.RedMask && s.GreenMask == d.GreenMask &&
           s.BlueMask == d.BlueMask && s.AlphaMask == d.AlphaMask && s.ColorBits >= 16;
  }
  // The face's rows of the rectangle in the image itself.
  const std::uint8_t* FaceRows(int face) const {
    // Faces are stacked one below the other in the image, each Pitch * Height bytes. With a pitch
    // of 256, a height of 64, 4-byte pixels and a rectangle starting at (8, 2), face 1 begins at
    // 16384 + 512 + 32 = 16928.
    const std::size_t faceBytes = static_cast<std::size_t>(Image->Pitch) * static_cast<std::size_t>(Image->Height);
    return Image->Data + faceBytes * static_cast<std::size_t>(face) +
           static_cast<std::size_t>(Rect.top) * static_cast<std::size_t>(Image->Pitch) +
           static_cast<std::size_t>(Rect.left) * Image->Format.PixelBytes;
  }
  // Passes the start of the whole face and lets the conversion apply Rect, unlike FaceRows, which
  // adds the offset itself. The caller's buffer must hold pitch bytes for each row of the
  // rectangle.
  void Face(int face, std::uint8_t* out, int pitch) const {
    const bool keyOut = TransparentFlag && FormatHasAlpha(Target) && Alpha == nullptr;
    constexpr int dither = 0;  // uploads convert without dithering
    const std::size_t faceBytes = static_cast<std::size_t>(Image->Pitch) * static_cast<std::size_t>(Image->Height);
    // The alpha image is walked face by face like the colour image, so for a cube map it must hold
    // six faces too.
    const std::size_t alphaBytes =
        Alpha != nullptr ? static_cast<std::size_t>(Alpha->Pitch) * static_cast<std::size_t>(Alpha->Height) : 0;
    ConvertPixelFormatRect(out, pitch, Target, Image->Data + faceBytes * static_cast<std::size_t>(face), Image->Pitch,
                           &Image->Format,
                           Alpha != nullptr ? Alpha->Data + alphaBytes * static_cast<std::size_t>(face) : nullptr,
                           Alpha != nullptr ? Alpha->Pitch : 0, Alpha != nullptr ? &Alpha->Format : nullptr, &Rect,
                           keyOut ? 1 : 0, Shared->ColourKey, dither, 0, AlphaFromRed, 0, 0, 0);
  }
};

}  // namespace

// Writes one rectangle into a texture with no lower levels to maintain. It tries the cheapest way
// first: block data sent as stored, then the image's own rows, then conversion through staging
// memory. Destination coordinates are texels of the piece's texture, not of the graph.
int Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt(const GraphSharedImage* shared, const GraphTexturePiece* piece,
                                                         const RECT& sourceRect, int destX, int destY,
                                                         const BaseImage* image, const BaseImage* alphaImage,
                                                         int alphaFromRed, int transparentFlag, int asynchronous) {
  UploadTarget u;
  const int begun = BeginUpload(shared, piece, sourceRect, image, &u);
  if (begun <= 0) return begun;
  D3D11TextureObjects* o = u.Objects;
  const D3D11_TEXTURE2D_DESC& desc = u.Desc;
  const int width = u.Width, height = u.Height, faces = u.Faces, mipLevels = u.MipLevels;
  const int blockType = image->Format.CompressedType;

  if (IsUploadableBlockType(blockType)) {
    // Block data is sent only as a full texture. Anything smaller is logged and skipped with 0, so
    // the caller's loop carries on with the next piece.
    const bool whole = destX == 0 && destY == 0 && width == static_cast<int>(desc.Width) &&
                       height == static_cast<int>(desc.Height);
    if (!whole) {
      WriteLogText(u"DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません\n");
      return 0;
    }
    // A row of 4 x 4 blocks: 8 bytes per block for DXT1, 16 for the others.
    const int bitsPerPixel = blockType == 1 ? 4 : 8;
    // A block covers 4 rows, so a block row is width * 4 * bits / 8 bytes. At width 256, DXT1
    // gives 256 * 4 / 2 = 512, which is 64 blocks of 8 bytes, and the other types give 1024. The
    // division is exact because Direct3D 11 wants block-compressed textures in multiples of 4.
    const UINT pitch = desc.Width * static_cast<UINT>(bitsPerPixel) / 2;
    const std::size_t faceBytes = std::size_t{pitch} * ((desc.Height + 3) / 4);
    for (int face = 0; face < faces; ++face)
      D3D11Ctx_UpdateSubresource(o->Texture, static_cast<UINT>(face * mipLevels), nullptr,
                                 image->Data + faceBytes * static_cast<std::size_t>(face), pitch, 0);
    return 0;
  }

  // Reached with an uncompressed image; a texture whose format cannot be described for conversion,
  // such as a block-compressed one, ends here with -1.
  const PixelFormat* target = Graphics_D3D11_GetPixelFormatOfDXGIFormat(desc.Format);
  if (target == nullptr) return -1;
  // Bilinear sampling at the border reads one texel past the image: where the write reaches the
  // end of the graph's pixels in the piece, short of the texture's edge, its last column and
  // row are repeated once into the next texel. A write that ends inside the pixels (a part of
  // the graph, a graph cut from a bigger one) leaves its neighbours alone.
  const int padX = destX + width < static_cast<int>(desc.Width) && destX + width >= piece->UsedWidth ? 1 : 0;
  const int padY = destY + height < static_cast<int>(desc.Height) && destY + height >= piece->UsedHeight ? 1 : 0;
  const int bytes = target->PixelBytes;
  const UploadConversion convert{shared, image, alphaImage, target, sourceRect, alphaFromRed, transparentFlag};
  // Padding rules this path out because the extra column and row do not exist in the image.
  // CopiesRowsAsTheyAre must be tested before the remainder: it rejects a pixel size of 0, which
  // would otherwise divide by zero. A pitch that is not positive cannot be given to Direct3D as an
  // unsigned row size.
  if (padX == 0 && padY == 0 && convert.CopiesRowsAsTheyAre() && image->Pitch > 0 && image->Pitch % bytes == 0) {
    // The conversion would be a copy: the image's own rows go up, without a staging copy of
    // them (a movie plane near the picture budget is tens of megabytes a frame).
    for (int face = 0; face < faces; ++face) {
      // Right and bottom are exclusive, and a 2D texture always uses the depth range 0 to 1.
      const D3D11_BOX box{static_cast<UINT>(destX), static_cast<UINT>(destY), 0,
                          static_cast<UINT>(destX + width), static_cast<UINT>(destY + height), 1};
      D3D11Ctx_UpdateSubresource(o->Texture, static_cast<UINT>(face * mipLevels), &box, convert.FaceRows(face),
                                 static_cast<UINT>(image->Pitch), 0);
    }
    return 0;
  }
  // Rows are packed tightly with room for the repeated column: 200 pixels plus 1 at 4 bytes make
  // 804 bytes a row.
  const int pitch = (width + padX) * bytes;
  std::uint8_t* own = nullptr;
  std::uint8_t* staging = StagingMemory(static_cast<std::size_t>(pitch) * static_cast<std::size_t>(height + padY),
                                        asynchronous, &own);
  if (staging == nullptr)
    return Fail(u"テクスチャに画像を転送するためのメモリの確保に失敗しました[Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt]\n");
  int result = 0;
  for (int face = 0; face < faces && result == 0; ++face) {
    // The conversion fills only width by height, then ExtendImageEdges fills the extra column and
    // row from it, so it has to come before the upload and after the conversion. UpdateSubresource
    // takes its copy before returning, which lets the next face reuse the same memory.
    convert.Face(face, staging, pitch);
    ExtendImageEdges(staging, pitch, width, height, bytes, padX != 0, padY != 0);
    const D3D11_BOX box{static_cast<UINT>(destX), static_cast<UINT>(destY), 0,
                        static_cast<UINT>(destX + width + padX), static_cast<UINT>(destY + height + padY), 1};
    D3D11Ctx_UpdateSubresource(o->Texture, static_cast<UINT>(face * mipLevels), &box, staging,
                               static_cast<UINT>(pitch), 0);
  }
  std::free(own);
  return result;
}

namespace {

// Every stored level of every face, as the image holds them (face after face, each face's
// levels from the largest), without conversion.
void UploadStoredLevels(ID3D11Texture2D* texture, const D3D11_TEXTURE2D_DESC& desc, int faces, const BaseImage* image) {
  // Reads the data as tightly packed levels and does not look at image->Pitch. The image must
  // already be in the texture's format, and its data must hold at least as many levels as the
  // texture has.
  const int blockType = image->Format.CompressedType;
  const int blockBytes = blockType == 1 ? 8 : 16;
  const int textureLevels = static_cast<int>(desc.MipLevels);
  // Walks all levels the image stores, even those the texture lacks. An image with 9 levels for a
  // texture with 4 has levels 4 to 8 stepped over, so that the pointer lands on the start of the
  // next face.
  const int storedLevels = std::max(image->MipMapCount, textureLevels);
  const std::uint8_t* p = image->Data;
  for (int face = 0; face < faces; ++face) {
    int w = image->Width, h = image->Height;
    for (int level = 0; level < storedLevels; ++level) {
      std::size_t pitch, rows;
      if (blockType != 0) {
        // Rounds up to whole blocks, because a level smaller than 4 pixels still takes one: a 2 x
        // 2 DXT1 level has a pitch of (2 + 3) / 4 * 8 = 8 bytes and one row.
        pitch = static_cast<std::size_t>((w + 3) / 4) * static_cast<std::size_t>(blockBytes);
        rows = static_cast<std::size_t>((h + 3) / 4);
      } else {
        pitch = static_cast<std::size_t>(w) * static_cast<std::size_t>(image->Format.PixelBytes);
        rows = static_cast<std::size_t>(h);
      }
      if (level < textureLevels)
        D3D11Ctx_UpdateSubresource(texture, static_cast<UINT>(face * textureLevels + level), nullptr, p,
                                   static_cast<UINT>(pitch), 0);
      p += pitch * rows;
      // Sizes halve with rounding down but never below 1, as Direct3D sizes its levels, so 5 x 1
      // is followed by 2 x 1.
      w = std::max(w / 2, 1);
      h = std::max(h / 2, 1);
    }
  }
}

}  // namespace

// Writes one rectangle into every mipmap level of the texture. Levels stored in the image are used
// when they cover the whole texture; otherwise the picture is converted once per face and each
// lower level is halved from the one before it.
int Graphics_D3D11_BltBmpOrBaseImageToGraph3_MipMapBlt(const GraphSharedImage* shared, const GraphTexturePiece* piece,
                                                       const RECT& sourceRect, int destX, int destY,
                                                       const BaseImage* image, const BaseImage* alphaImage,
                                                       int alphaFromRed, int transparentFlag, int asynchronous) {
  UploadTarget u;
  const int begun = BeginUpload(shared, piece, sourceRect, image, &u);
  if (begun <= 0) return begun;
  D3D11TextureObjects* o = u.Objects;
  const D3D11_TEXTURE2D_DESC& desc = u.Desc;
  const int width = u.Width, height = u.Height, faces = u.Faces, mipLevels = u.MipLevels;
  // The source must start at the image's origin as well, because the stored levels are read from
  // the beginning of its data.
  const bool whole = destX == 0 && destY == 0 && sourceRect.left == 0 && sourceRect.top == 0 &&
                     width == static_cast<int>(desc.Width) && height == static_cast<int>(desc.Height);
  // An image with fewer levels than the texture does not qualify, so its stored levels are ignored
  // and all are generated from the largest.
  if (whole && image->MipMapCount >= mipLevels) {
    UploadStoredLevels(o->Texture, desc, faces, image);
    return 0;
  }
  // Compressed blocks cannot be halved here, so such an image is logged and skipped with 0 like a
  // partial block upload.
  if (image->Format.CompressedType != 0) {
    WriteLogText(u"DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません\n");
    return 0;
  }
  const PixelFormat* target = Graphics_D3D11_GetPixelFormatOfDXGIFormat(desc.Format);
  if (target == nullptr) return -1;
  // Halving needs even sizes: the levels are made at the next powers of two.
  const int w2 = NextPowerOfTwo(width), h2 = NextPowerOfTwo(height);
  const int bytes = target->PixelBytes;
  // One pitch serves every level; smaller levels just use the left part of each row. A 200 x 100
  // picture at 4 bytes is worked on as 256 x 128, with a pitch of 1024 and 131072 bytes for each
  // half of the staging block.
  const std::size_t pitch = static_cast<std::size_t>(w2) * static_cast<std::size_t>(bytes);
  const std::size_t half = pitch * static_cast<std::size_t>(h2);
  std::uint8_t* own = nullptr;
  std::uint8_t* staging = StagingMemory(half * 2, asynchronous, &own);
  if (staging == nullptr) return Fail(u"テクスチャへ転送する画像を一時的に格納するメモリ領域の確保に失敗しました\n");
  const UploadConversion convert{shared, image, alphaImage, target, sourceRect, alphaFromRed, transparentFlag};
  for (int face = 0; face < faces; ++face) {
    std::uint8_t* current = staging;
    std::uint8_t* other = staging + half;
    // The picture fills only the top-left part of the enlarged area. The rest is zeroed because
    // halving reads it, and the shared block may still hold pixels of an earlier upload or face.
    std::memset(current, 0, half);
    convert.Face(face, current, static_cast<int>(pitch));
    int levelWidth = w2, levelHeight = h2;
    for (int level = 0; level < mipLevels; ++level) {
      if (level > 0) {
        // A failed halving ends the levels of this face; the ones not yet sent keep what the
        // texture held before.
        if (HalveImageForMipmap(target, other, static_cast<int>(pitch), current, static_cast<int>(pitch), levelWidth,
                                levelHeight) < 0)
          break;
        // After the swap, current is the level just made and other is free as the target of the
        // next halving, so two halves are enough for any number of levels.
        std::swap(current, other);
        levelWidth = std::max(levelWidth / 2, 1);
        levelHeight = std::max(levelHeight / 2, 1);
      }
      // The box is the destination shrunk by the level. For 200 columns at 0, level 3 ends at 200
      // >> 3 = 25; level 8 gives 0, which is raised to left + 1, since an empty box would upload
      // nothing. The upper limit keeps the box within the pixels this level holds.
      UINT left = static_cast<UINT>(destX >> level), top = static_cast<UINT>(destY >> level);
      UINT right = static_cast<UINT>((destX + width) >> level), bottom = static_cast<UINT>((destY + height) >> level);
      right = std::min(std::max(right, left + 1), left + static_cast<UINT>(levelWidth));
      bottom = std::min(std::max(bottom, top + 1), top + static_cast<UINT>(levelHeight));
      const D3D11_BOX box{left, top, 0, right, bottom, 1};
      D3D11Ctx_UpdateSubresource(o->Texture, static_cast<UINT>(face * mipLevels + level), &box, current,
                                 static_cast<UINT>(pitch), 0);
    }
  }
  std::free(own);
  return 0;
}

// Offers the rectangle to each piece in turn and uploads only the part that falls on it. The first
// failing piece ends the call with -1, while pieces already written keep their new pixels.
int Graphics_D3D11_BltBmpOrBaseImageToGraph3(const RECT* sourceRect, int destX, int destY, GraphSharedImage* shared,
                                             const BaseImage* image, const BaseImage* alphaImage, int alphaFromRed,
                                             int transparentFlag, int asynchronous) {
  // An empty or missing rectangle is settled before the other arguments are looked at, so it
  // returns 0 even without a graph or image.
  if (sourceRect == nullptr || sourceRect->right <= sourceRect->left || sourceRect->bottom <= sourceRect->top) return 0;
  if (shared == nullptr || image == nullptr) return -1;
  const POINT origin{sourceRect->left, sourceRect->top};
  const int width = sourceRect->right - sourceRect->left, height = sourceRect->bottom - sourceRect->top;
  const int blockCompressed = image->Format.CompressedType != 0 ? 1 : 0;
  for (int i = 0; i < shared->PieceCount; ++i) {
    RECT inTexture{}, fromImage{};
    // A negative result means the rectangle does not touch this piece, which is normal for a graph
    // split over several textures. Otherwise fromImage is the part to read and inTexture says
    // where in the piece it goes.
    if (ConvertImageRectForTexture(&shared->Pieces[i], origin, width, height, destX, destY, &inTexture, &fromImage,
                                   blockCompressed) < 0)
      continue;
    const auto upload = shared->MipLevels >= 2 ? Graphics_D3D11_BltBmpOrBaseImageToGraph3_MipMapBlt
                                               : Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt;
    if (upload(shared, &shared->Pieces[i], fromImage, inTexture.left, inTexture.top, image, alphaImage, alphaFromRed,
               transparentFlag, asynchronous) < 0)
      return -1;
  }
  return 0;
}

// Tells whether an image or alpha image in a given block type has to be decoded to plain pixels
// before it is uploaded: 1 to decode, 0 to pass it on as it is.
int Graphics_D3D11_GetGraphTransferFormat(const GraphSharedImage* shared, int imageType, int alphaType,
                                          int* decodeImage, int* decodeAlpha) {
  const bool blockTexture = shared != nullptr && shared->Request.BlockCompressedType != 0;
  const DXGI_FORMAT slot = shared != nullptr ? SlotFormat(shared->FormatIndex) : DXGI_FORMAT_UNKNOWN;
  const auto needs = [&](int type) {
    if (type <= 0) return 0;
    if (!blockTexture) return 1;
    const DXGI_FORMAT direct = BlockFormatOf(type);
    // The unknown test is needed because the slot may be unknown too, and the two would then
    // compare equal. Type 1 for a BC1 slot gives 0; type 2 has no direct format and gives 1.
    return direct == DXGI_FORMAT_UNKNOWN || direct != slot ? 1 : 0;
  };
  if (decodeImage != nullptr) *decodeImage = needs(imageType);
  // An alpha type of -1 leaves *decodeAlpha untouched, so the caller must have set it beforehand.
  if (decodeAlpha != nullptr && alphaType != -1) *decodeAlpha = needs(alphaType);
  return 0;
}

// Makes a CPU-readable copy of one level of one face and points image at the wanted rectangle
// inside it. The image owns nothing: its Data is valid until *readable is given to
// Graphics_D3D11_Texture_UnmapRead, which every successful call needs. On failure *readable is
// null and nothing is left to release.
int Graphics_D3D11_Texture_MapForRead(ID3D11Texture2D* texture, int face, int mipLevel, const RECT* rect,
                                      BaseImage* image, ID3D11Texture2D** readable) {
  *readable = nullptr;
  if (texture == nullptr || image == nullptr || !HasDevice()) return -1;
  Graphics_D3D11_VertexBatch_Flush(0, 0);  // draws still batched land before the copy
  D3D11_TEXTURE2D_DESC desc{};
  D3D11Tex2D_GetDesc(texture, &desc);
  const PixelFormat* format = Graphics_D3D11_GetPixelFormatOfDXGIFormat(desc.Format);
  if (format == nullptr) return -1;
  const int levelWidth = std::max(static_cast<int>(desc.Width) >> mipLevel, 1);
  const int levelHeight = std::max(static_cast<int>(desc.Height) >> mipLevel, 1);
  const RECT area = rect != nullptr ? *rect : RECT{0, 0, levelWidth, levelHeight};
  // A rectangle that is empty or reaches outside the level is refused, not clipped, so on success
  // the image has exactly the requested size.
  if (area.left < 0 || area.top < 0 || area.right > levelWidth || area.bottom > levelHeight || area.left >= area.right ||
      area.top >= area.bottom)
    return -1;

  D3D11_TEXTURE2D_DESC one = desc;
  one.Width = static_cast<UINT>(levelWidth);
  one.Height = static_cast<UINT>(levelHeight);
  one.MipLevels = 1;
  one.ArraySize = 1;
  one.SampleDesc = {1, 0};
  // The cube-map flag has to go, because Direct3D accepts it only on textures with six faces and
  // this one has a single slice.
  one.MiscFlags = 0;
  ID3D11Texture2D* source = texture;
  ID3D11Texture2D* resolved = nullptr;
  // CopyResource needs two textures with the same size, levels, slices and samples, so a texture
  // with more than one of these cannot be copied straight into the one-level staging texture.
  if (desc.SampleDesc.Count > 1 || desc.ArraySize > 1 || desc.MipLevels > 1) {
    D3D11_TEXTURE2D_DESC d = one;
    d.Usage = D3D11_USAGE_DEFAULT;
    d.BindFlags = 0;
    d.CPUAccessFlags = 0;
    if (D3D11Dev_CreateTexture2D(&d, nullptr, &resolved) != S_OK)
      return Fail(u"ダウンサンプリング用テクスチャの作成に失敗しました\n");
    D3D11Ctx_ResolveSubresource(resolved, 0, texture,
                                static_cast<UINT>(mipLevel + face * static_cast<int>(desc.MipLevels)), desc.Format);
    source = resolved;
  }
  D3D11_TEXTURE2D_DESC staging = one;
  // Only a staging texture with CPU read access can be mapped for reading, and Direct3D allows it
  // no bind flags.
  staging.Usage = D3D11_USAGE_STAGING;
  staging.BindFlags = 0;
  staging.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  ID3D11Texture2D* copy = nullptr;
  if (D3D11Dev_CreateTexture2D(&staging, nullptr, &copy) != S_OK) {
    ReleaseCounted(resolved);
    return Fail(u"描画対象バッファ読み取り用のテクスチャの作成に失敗しました\n");
  }
  D3D11Ctx_CopyResource(copy, source);
  // Can be released right after the call, since Direct3D keeps a resource alive until the commands
  // using it have finished.
  ReleaseCounted(resolved);
  D3D11_MAPPED_SUBRESOURCE mapped{};
  // Without the do-not-wait flag this blocks until the GPU has finished the copy, so each read
  // stalls the caller.
  if (D3D11Ctx_Map(copy, 0, D3D11_MAP_READ, 0, &mapped) != S_OK) {
    ReleaseCounted(copy);
    return Fail(u"描画対象バッファ読み取り用のテクスチャのマッピングに失敗しました\n");
  }
  image->Format = *format;
  image->Width = area.right - area.left;
  image->Height = area.bottom - area.top;
  // The driver chooses the row pitch and it may be larger than width times pixel size, so readers
  // must step by Pitch. With a pitch of 1024 and 4-byte pixels, a rectangle at (10, 4) starts at 4
  // * 1024 + 40 = 4136.
  image->Pitch = static_cast<std::int32_t>(mapped.RowPitch);
  image->Data = static_cast<std::uint8_t*>(mapped.pData) + static_cast<std::size_t>(area.top) * mapped.RowPitch +
                static_cast<std::size_t>(area.left) * format->PixelBytes;
  image->MipMapCount = 0;
  image->GraphType = 0;
  *readable = copy;
  return 0;
}

// Ends the life of the pixels Graphics_D3D11_Texture_MapForRead returned; the image's Data must
// not be used afterwards. Null is accepted, so a caller may pass the result of a failed read.
void Graphics_D3D11_Texture_UnmapRead(ID3D11Texture2D* readable) {
  if (readable == nullptr) return;
  D3D11Ctx_Unmap(readable, 0);
  ReleaseCounted(readable);
}

std::uint32_t D3D11PixelColourOf(const PixelFormat* format, const void* pixel) {
  return ReadBackPixelColour(format, pixel);
}

// Clears each piece of a draw-target graph to one colour. Without a device the result is -1; a
// missing graph or one that is not a draw target gives 2, so callers can tell the two apart.
int Graphics_D3D11_FillGraph(GraphSharedImage* shared, int red, int green, int blue, int alpha) {
  if (!HasDevice()) return -1;
  if (shared == nullptr || !shared->Request.DrawTarget) return 2;
  // Maps 0 to 255 onto 0.0 to 1.0, so 51 becomes 0.2. Values outside the range are passed on
  // without clamping.
  const FLOAT colour[4] = {static_cast<FLOAT>(red) / 255.0f, static_cast<FLOAT>(green) / 255.0f,
                           static_cast<FLOAT>(blue) / 255.0f, static_cast<FLOAT>(alpha) / 255.0f};
  for (int i = 0; i < shared->PieceCount; ++i) {
    D3D11TextureObjects* o = D3D11TextureObjectsOf(&shared->Pieces[i]);
    // Entry 0 is the largest level of the first face; lower levels and other faces keep their
    // content. For a multisampled graph this view belongs to the multisampled texture.
    if (o != nullptr && o->TargetViewCount > 0) D3D11Ctx_ClearRenderTargetView(o->TargetViews[0], colour);
  }
  return 0;
}

// The size must return to 0 together with the pointer: otherwise StagingMemory would take the next
// request as already covered and return null. The next upload simply allocates again, so this may
// be called at any time when no upload is using the shared block.
int Graphics_D3D11_Texture_ReleaseCommonBuffer() {
  std::free(g_commonBuffer);
  g_commonBuffer = nullptr;
  g_commonBufferSize = 0;
  return 0;
}

}  // namespace ZeDod
