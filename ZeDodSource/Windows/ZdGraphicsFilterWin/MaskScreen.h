// The mask screen on the devices. The mask values live in a device texture kept in step with
// the mask screen's bytes. While the mask is in use a draw with one of the 2D pixel shaders goes
// straight into the draw target through that shader's masked twin, which reads the mask texture
// at each pixel in the same pass. Any other draw (fixed function, a model's or a game's own
// shader, any draw with a mask graph) goes into an off-screen colour buffer instead: the target's
// rectangle is copied into the buffer first, and after the draw the buffer's rectangle is drawn
// back into the target through the mask. Either way a pixel is drawn where the mask value is 0
// (with the reverse flag where it is not); with a mask graph it is blended by one minus the
// graph's channel (reverse: by the channel). Also here: whether a draw device is there for the
// on-screen log.
//
// Results: 0, or -1 where noted.
#pragma once

#include "platform/base/WinTypes.h"
#include "platform/d3d11/D3D11.h"
#include "platform/d3d9/D3D9.h"

namespace ZeDod {

// ---- the switches on GraphicsApi (1 Direct3D 9, 2 Direct3D 11; else nothing, 0)
int Graphics_Backend_MaskScreen_SaveOld();
// -1 when a missing format or a failed creation leaves the device without a mask.
int Graphics_Backend_MaskScreen_Create(int width, int height);
int Graphics_Backend_MaskScreen_CopyOld(int oldWidth, int oldHeight);
int Graphics_Backend_MaskScreen_Release();
int Graphics_Backend_MaskScreen_SetUse(int flag);
// The draw area goes with the rectangle (the front end's bracket hands both; unused).
int Graphics_Backend_MaskScreen_BeginDraw(const RECT* rect, const RECT* drawArea);
int Graphics_Backend_MaskScreen_Apply(const RECT* rect);
int Graphics_Backend_MaskImage_UploadAll(int fill);
// -1 when the texture cannot be locked.
int Graphics_Backend_MaskImage_UploadRect(const RECT* rect);

// 1 when the main window exists and, on the device path with Direct3D 11, its device does, or
// with Direct3D 9 or on the software path the vertical-blank object does; else 0.
int Graphics_Backend_DrawDeviceAvailable();

// ---- Direct3D 11: the textures take the mask screen's size
struct D3D11MaskScreenRecord {
  ID3D11Texture2D* ImageTexture;  // the mask values, one byte a texel (format entry 50)
  ID3D11ShaderResourceView* ImageView;
  ID3D11Texture2D* ColourTexture;  // what masked draws draw into (the screen's format)
  ID3D11ShaderResourceView* ColourView;
  ID3D11RenderTargetView* ColourTarget;
  ID3D11Texture2D* OldColourTexture;  // kept from SaveOld to CopyOld
  ID3D11ShaderResourceView* OldColourView;
  ID3D11RenderTargetView* OldColourTarget;
  // The draw target of the open masked draw (not counted: the target's owner holds them).
  ID3D11Texture2D* SavedTexture;
  ID3D11ShaderResourceView* SavedView;
  ID3D11RenderTargetView* SavedTarget;
  int Width, Height;  // of the image texture
  // Draws go into the colour buffer (to be drawn back through the mask) rather than through
  // the masked twins into the target; a draw's bracket is open, with its rectangle; the
  // rectangles drawn back since the mask's device part was made.
  int Engaged, BracketOpen;
  RECT BracketRect;
  int DrawBacks;
};
extern D3D11MaskScreenRecord D3D11MaskScreen;

int Graphics_D3D11_MaskScreen_SaveOld();
int Graphics_D3D11_MaskScreen_Create(int width, int height);
int Graphics_D3D11_MaskScreen_CopyOld(int oldWidth, int oldHeight);
int Graphics_D3D11_MaskScreen_Release();
int Graphics_D3D11_MaskScreen_SetUse();
int Graphics_D3D11_MaskScreen_BeginDraw(const RECT* rect);
int Graphics_D3D11_MaskScreen_Apply(const RECT* rect);
int Graphics_D3D11_MaskImage_UploadAll();
// A clear of the draw target while the colour buffer stands in for it goes to the target, as
// on the other paths.
int Graphics_D3D11_MaskScreen_ClearDrawTarget(int (*clear)(const RECT* rect), const RECT* rect);
int Graphics_D3D11_MaskImage_UploadRect(const RECT* rect);
// The pixel shader the device draws with for the one the state asks for: its masked twin while
// the mask is in use and the draw goes into the target (the device state's hook). A shader
// without a twin sends the draws into the colour buffer from here on.
ID3D11PixelShader* Graphics_D3D11_MaskScreen_DrawnPixelShader(ID3D11PixelShader* requested);

// ---- Direct3D 9: the textures take the mask size raised to powers of two
struct D3D9MaskScreenRecord {
  int TextureWidth, TextureHeight;
  IDirect3DTexture9* ImageTexture;  // the mask values in the texels' alpha (format entry 50)
  IDirect3DTexture9* ColourTexture;  // a render target in the screen's format (entry 49)
  IDirect3DSurface9* ColourSurface;  // its level 0
  IDirect3DTexture9* OldImageTexture;  // kept from SaveOld to CopyOld
  IDirect3DTexture9* OldColourTexture;
  IDirect3DSurface9* OldColourSurface;
  // The open masked draw: the colour surface and the draw target's surface (not counted).
  IDirect3DSurface9* SavedColourSurface;
  IDirect3DSurface9* SavedTargetSurface;
  // As Direct3D 11's.
  int Engaged, BracketOpen;
  RECT BracketRect;
  int DrawBacks;
};
extern D3D9MaskScreenRecord D3D9MaskScreen;

int Graphics_D3D9_MaskScreen_SaveOld();
int Graphics_D3D9_MaskScreen_Create(int width, int height);
int Graphics_D3D9_MaskScreen_CopyOld(int oldWidth, int oldHeight);
int Graphics_D3D9_MaskScreen_Release();
int Graphics_D3D9_MaskScreen_SetUse();
int Graphics_D3D9_MaskScreen_BeginDraw(const RECT* rect);
int Graphics_D3D9_MaskScreen_Apply(const RECT* rect);
int Graphics_D3D9_MaskImage_UploadAll(int fill);
int Graphics_D3D9_MaskImage_UploadRect(const RECT* rect);
// The surface draws go into while they take the colour buffer (null: the draw target).
IDirect3DSurface9* Graphics_D3D9_MaskScreen_DrawSurface();
// The pixel shader the device draws with for the one the state asks for: its masked twin while
// the mask is in use (the device state's hook; null: fixed function, which has none).
IDirect3DPixelShader9* Graphics_D3D9_MaskScreen_DrawnPixelShader(IDirect3DPixelShader9* requested);
// Before each draw (the device layer's hook): a draw into the draw target whose pixel shader is
// no twin sends the draws into the colour surface from here on.
void Graphics_D3D9_MaskScreen_BeforeDraw(IDirect3DPixelShader9* bound, IDirect3DSurface9* target);

}  // namespace ZeDod
