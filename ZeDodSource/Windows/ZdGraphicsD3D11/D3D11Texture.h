// Textures of device graphs on Direct3D 11: the objects of each texture piece (texture,
// resource view, render-target views, own depth), their creation and release, the upload of
// CPU images converted into the texture's format, the read-back of textures to the CPU, one
// pixel's colour, fills and the transfer-format rule of the loader.
#pragma once

#include <cstdint>

#include "platform/d3d11/D3D11.h"
#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"

namespace ZeDod {

struct GraphSharedImage;
struct GraphTexturePiece;

// The objects of one texture piece. The front end reserves a small record per piece; it holds
// a pointer to these (made on creation, freed on release).
struct D3D11TextureObjects {
  ID3D11Texture2D* MultisampleTexture;
  ID3D11Texture2D* Texture;
  ID3D11ShaderResourceView* ResourceView;
  ID3D11RenderTargetView** TargetViews;  // mip levels x faces, render targets only
  int TargetViewCount;
  ID3D11Texture2D* DepthTexture;
  ID3D11DepthStencilView** DepthViews;  // one per mip level
  int DepthViewCount;
  ID3D11ShaderResourceView* DepthResourceView;
  int Width, Height;  // the texture's size
  int Shared;         // the texture belongs to someone else
};
D3D11TextureObjects* D3D11TextureObjectsOf(const GraphTexturePiece* piece);

// The pixel-format record of a DXGI format, or null for a format without one.
const PixelFormat* Graphics_D3D11_GetPixelFormatOfDXGIFormat(DXGI_FORMAT format);

int Graphics_D3D11_GraphTexture_Create(GraphSharedImage* shared, int asynchronous);
int Graphics_D3D11_GraphTexture_Release(GraphSharedImage* shared);

// Uploads the part (sourceRect) of image into the piece's texture at (destX, destY) of the
// texture, without mipmaps. 0 or -1.
int Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt(const GraphSharedImage* shared, const GraphTexturePiece* piece,
                                                         const RECT& sourceRect, int destX, int destY,
                                                         const BaseImage* image, const BaseImage* alphaImage,
                                                         int alphaFromRed, int transparentFlag, int asynchronous);

// The same with every mip level of the texture: the image's own levels when it holds them all
// and covers the whole texture, else levels halved from the converted rectangle.
int Graphics_D3D11_BltBmpOrBaseImageToGraph3_MipMapBlt(const GraphSharedImage* shared, const GraphTexturePiece* piece,
                                                       const RECT& sourceRect, int destX, int destY,
                                                       const BaseImage* image, const BaseImage* alphaImage,
                                                       int alphaFromRed, int transparentFlag, int asynchronous);

// Uploads the source rectangle of image into the shared image at (destX, destY) of the graph:
// each texture piece takes the part that falls into it. 0 or -1.
int Graphics_D3D11_BltBmpOrBaseImageToGraph3(const RECT* sourceRect, int destX, int destY, GraphSharedImage* shared,
                                             const BaseImage* image, const BaseImage* alphaImage, int alphaFromRed,
                                             int transparentFlag, int asynchronous);

// For the loader: whether an image of a block type (PixelFormat::CompressedType) must be
// decoded before it is uploaded into this shared image; the same for the alpha image unless -1.
int Graphics_D3D11_GetGraphTransferFormat(const GraphSharedImage* shared, int imageType, int alphaType,
                                          int* decodeImage, int* decodeAlpha);

// Read-back: a readable copy of a texture's rectangle (whole level when rect is null);
// image gets the format, size, row pitch and a pointer at the rectangle's corner.
int Graphics_D3D11_Texture_MapForRead(ID3D11Texture2D* texture, int face, int mipLevel, const RECT* rect,
                                      BaseImage* image, ID3D11Texture2D** readable);
void Graphics_D3D11_Texture_UnmapRead(ID3D11Texture2D* readable);

// The colour 0xFFRRGGBB of one read-back pixel: float channels clamped to 0..1 (a missing
// second or third channel counts as 1.0), integer formats through their masks.
std::uint32_t D3D11PixelColourOf(const PixelFormat* format, const void* pixel);

// Clears every texture of a render-target graph; 2 when it is no render target, -1 without a device.
int Graphics_D3D11_FillGraph(GraphSharedImage* shared, int red, int green, int blue, int alpha);

// Frees the shared staging block (at teardown).
int Graphics_D3D11_Texture_ReleaseCommonBuffer();

}  // namespace ZeDod
