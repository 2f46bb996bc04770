// Textures of device graphs on Direct3D 9: the objects of each texture piece (texture or cube
// texture, the level-0 surfaces, the multisample target and depth), their creation and
// release, the upload of CPU images (through system-memory surfaces into render targets,
// through the pools or a lock into the others, with the border texel and generated mip
// levels), the pixel format an upload expects, fills, graph-to-graph copies and the data of
// buffer handles.
#pragma once

#include <cstdint>

#include "platform/d3d9/D3D9.h"
#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"

namespace ZeDod {

struct GraphRecord;
struct GraphSharedImage;
struct GraphTexturePiece;
struct D3D9BufferHandleRecord;

// The objects of one texture piece; the piece's record holds a pointer to these.
struct D3D9TextureObjects {
  IDirect3DBaseTexture9* Texture;  // IDirect3DTexture9, or IDirect3DCubeTexture9 for a cube map
  IDirect3DSurface9* Surfaces[6];  // level 0 (a cube map: its six faces)
  IDirect3DSurface9* MultisampleSurface;
  IDirect3DSurface9* MultisampleDepth;
  int CubeMap;
  int Width, Height;  // the texture's size
  int Dynamic;        // made dynamic for whole writes (Graphics_D3D9_GraphTexture_LockWhole)
};
D3D9TextureObjects* D3D9TextureObjectsOf(const GraphTexturePiece* piece);
IDirect3DTexture9* D3D9PlainTextureOf(const GraphTexturePiece* piece);

// The Direct3D 9 format of a graph's textures: the request's explicit format when it names
// one, else the device's entry for the graph's format index (D3DFMT_UNKNOWN: none).
D3DFORMAT D3D9GraphTextureFormat(const GraphSharedImage* shared);

const PixelFormat* Graphics_D3D9_GetFormatPixelFormat(D3DFORMAT format);

int Graphics_D3D9_GraphTexture_Create(GraphSharedImage* shared, int asynchronous);
int Graphics_D3D9_GraphTexture_Release(GraphSharedImage* shared);
// A whole write of a graph of one texture of one level, drawn from but never read back (a
// movie's frame picture): its texture, made again as a dynamic one of the default pool at the
// first such write, is locked whole with DISCARD and *rows is given its rows (the graph's size,
// the texture's pixel format), so the writer puts each pixel once where the device takes it
// from; UnlockWhole hands them to the device. -1 (nothing locked) for any other graph.
int Graphics_D3D9_GraphTexture_LockWhole(GraphSharedImage* shared, BaseImage* rows);
int Graphics_D3D9_GraphTexture_UnlockWhole(GraphSharedImage* shared);
// Every live graph's textures around a device re-creation.
int Graphics_D3D9_GraphTextures_ReleaseAllGraphs();
int Graphics_D3D9_GraphTextures_RestoreAllGraphs();

// Uploads the source rectangle of image (with its alpha image) into the graph at (destX, destY):
// with wholeTexture each texture piece of the graph's image takes its part, otherwise each draw
// tile of the graph. transparentFlag keys the graph's colour out into a format with alpha. 0 or -1.
int Graphics_D3D9_BltBmpOrBaseImageToGraph3(const RECT* sourceRect, int destX, int destY, const GraphRecord* graph,
                                            const BaseImage* image, const BaseImage* alphaImage, int transparentFlag,
                                            int useAlpha, int wholeTexture, int asynchronous);

// Whether an image of a block type (PixelFormat::CompressedType) must be decoded before it is
// uploaded into this shared image; the same for the alpha image unless its type is negative.
int Graphics_D3D9_GetGraphTransferFormat(const GraphSharedImage* shared, int imageType, int* decodeImage, int alphaType,
                                         int* decodeAlpha);

// Clears every draw tile of a render-target graph to 0xAARRGGBB; 2 when it is no render target.
int Graphics_D3D9_FillGraph(const GraphRecord* graph, int red, int green, int blue, int alpha, int asynchronous);

// Copies the source rectangle of a graph (null: the screen) into the destination graph at
// (destX, destY). sourceHandle, surface and mipLevel are the draw-target read's arguments for a
// destination that is no render target.
int Graphics_D3D9_BltGraphToGraph(const GraphRecord* destination, const GraphRecord* source, int sourceHandle,
                                  int surface, int mipLevel, const RECT& sourceRect, int destX, int destY);

// A decoder's surface stretched onto level 0 of the graph's first texture.
int Graphics_D3D9_CopySurfaceToGraph(IDirect3DSurface9* surface, const GraphSharedImage* shared);

int Graphics_D3D9_VertexBuffer_SetData(D3D9BufferHandleRecord* record, int first, const void* data, int count);
int Graphics_D3D9_IndexBuffer_SetData(D3D9BufferHandleRecord* record, int first, const void* data, int count);
int Graphics_D3D9_VertexBufferHandle_Terminate(D3D9BufferHandleRecord* record);

// What the uploads ask of the rest of the back end. Every slot starts at the answer of a back
// end without it (nothing done; the draw-target read fails with -1), so callers never test a
// slot.
struct D3D9GraphTextureParts {
  int (*FlushBatch)(int asynchronous) = [](int) { return 0; };
  int (*EndScene)() = [] { return 0; };
  // A texture about to go leaves the device state's bindings.
  void (*ForgetTexture)(IDirect3DBaseTexture9* texture) = [](IDirect3DBaseTexture9*) {};
  // The front end's draw-target read and image transfer, for copies into plain graphs.
  int (*LockDrawTargetPixels)(const RECT* rect, BaseImage* image, int target, int surface,
                              int mipLevel) = [](const RECT*, BaseImage*, int, int, int) { return -1; };
  int (*UnlockDrawTargetPixels)() = [] { return 0; };
  int (*TransferImageToGraph)(const BaseImage* image, int destX, int destY,
                              const GraphRecord* graph) = [](const BaseImage*, int, int, const GraphRecord*) { return 0; };
};
D3D9GraphTextureParts& GetD3D9GraphTextureParts();

}  // namespace ZeDod
