// Direct3D 9 and 9Ex as the layer calls them: our own declarations of the shapes (interfaces
// as abstract classes in the COM layout, descriptions as plain structs), no platform header.
// Only the methods the layer's wrappers call are declared. The device's methods are listed
// once (ZD_D3D9_DEVICE_METHODS) so that a server can start from answers of "invalid call"
// (ZdD3D9DeviceDefaults) and serve only what it offers.
#pragma once

#include "platform/d3d11/Dxgi.h"

using D3DFORMAT = UINT;
// Formats, pools, filters and the other enumerations here are all aliases of UINT, so the compiler
// accepts a pool where a format belongs. In calls such as CreateTexture, which takes usage, format
// and pool side by side, the argument order has to be checked by eye.
inline constexpr D3DFORMAT D3DFMT_UNKNOWN = 0;
inline constexpr D3DFORMAT D3DFMT_R8G8B8 = 20;
// Direct3D 9 names channels from the highest bit down, so in little-endian memory the bytes of
// A8R8G8B8 run B, G, R, A. DXGI names them from the lowest up, which makes its B8G8R8A8 the same
// layout.
inline constexpr D3DFORMAT D3DFMT_A8R8G8B8 = 21;
// The X channel takes up its bits but carries no alpha, so code that reads these texels must not
// treat the top byte as opacity.
inline constexpr D3DFORMAT D3DFMT_X8R8G8B8 = 22;
inline constexpr D3DFORMAT D3DFMT_R5G6B5 = 23;
inline constexpr D3DFORMAT D3DFMT_X1R5G5B5 = 24;
inline constexpr D3DFORMAT D3DFMT_A1R5G5B5 = 25;
inline constexpr D3DFORMAT D3DFMT_A4R4G4B4 = 26;
inline constexpr D3DFORMAT D3DFMT_A8 = 28;
inline constexpr D3DFORMAT D3DFMT_X4R4G4B4 = 30;
// Red sits in the low ten bits here, the layout DXGI calls R10G10B10A2. D3DFMT_A2R10G10B10 below
// has blue there instead, so copying between the two without swapping exchanges red and blue.
inline constexpr D3DFORMAT D3DFMT_A2B10G10R10 = 31;
inline constexpr D3DFORMAT D3DFMT_A8B8G8R8 = 32;
inline constexpr D3DFORMAT D3DFMT_X8B8G8R8 = 33;
inline constexpr D3DFORMAT D3DFMT_G16R16 = 34;
inline constexpr D3DFORMAT D3DFMT_A2R10G10B10 = 35;
inline constexpr D3DFORMAT D3DFMT_A16B16G16R16 = 36;
inline constexpr D3DFORMAT D3DFMT_L8 = 50;
inline constexpr D3DFORMAT D3DFMT_A8L8 = 51;
// A surface of this depth format can be locked by the CPU, while plain D3DFMT_D16 cannot, although
// both store 16 bits.
inline constexpr D3DFORMAT D3DFMT_D16_LOCKABLE = 70;
inline constexpr D3DFORMAT D3DFMT_D32 = 71;
inline constexpr D3DFORMAT D3DFMT_D24S8 = 75;
inline constexpr D3DFORMAT D3DFMT_D24X8 = 77;
inline constexpr D3DFORMAT D3DFMT_D16 = 80;
inline constexpr D3DFORMAT D3DFMT_L16 = 81;
// The index formats give the element size of an index buffer or of the indices passed to
// DrawIndexedPrimitiveUP: two bytes for this one, four for D3DFMT_INDEX32.
inline constexpr D3DFORMAT D3DFMT_INDEX16 = 101;
inline constexpr D3DFORMAT D3DFMT_INDEX32 = 102;
inline constexpr D3DFORMAT D3DFMT_R16F = 111;
inline constexpr D3DFORMAT D3DFMT_G16R16F = 112;
inline constexpr D3DFORMAT D3DFMT_A16B16G16R16F = 113;
inline constexpr D3DFORMAT D3DFMT_R32F = 114;
inline constexpr D3DFORMAT D3DFMT_G32R32F = 115;
inline constexpr D3DFORMAT D3DFMT_A32B32G32R32F = 116;
// Four-character codes of the compressed formats.
constexpr D3DFORMAT ZdFourCc(char a, char b, char c, char d) {
  // The first character lands in the lowest byte: 'D', 'X', 'T', '1' are 0x44, 0x58, 0x54, 0x31
  // and give 0x31545844. Going through unsigned char stops a negative char from sign-extending
  // over the other bytes. The last character is widened to unsigned before its shift, because 128
  // or more shifted left by 24 does not fit a signed int; the others stay below 1 << 24.
  return static_cast<D3DFORMAT>(static_cast<unsigned char>(a) | static_cast<unsigned char>(b) << 8 |
                                static_cast<unsigned char>(c) << 16 | static_cast<unsigned>(static_cast<unsigned char>(d)) << 24);
}
// DXT1 packs each 4x4 block of texels into 8 bytes and the other four formats use 16, so size and
// pitch arithmetic has to tell it apart from them.
inline constexpr D3DFORMAT D3DFMT_DXT1 = ZdFourCc('D', 'X', 'T', '1');
// DXT2 has the block layout of DXT3, and DXT4 that of DXT5; they differ in that their colours are
// already multiplied by alpha.
inline constexpr D3DFORMAT D3DFMT_DXT2 = ZdFourCc('D', 'X', 'T', '2');
inline constexpr D3DFORMAT D3DFMT_DXT3 = ZdFourCc('D', 'X', 'T', '3');
inline constexpr D3DFORMAT D3DFMT_DXT4 = ZdFourCc('D', 'X', 'T', '4');
inline constexpr D3DFORMAT D3DFMT_DXT5 = ZdFourCc('D', 'X', 'T', '5');

using D3DDEVTYPE = UINT;
inline constexpr D3DDEVTYPE D3DDEVTYPE_HAL = 1;
using D3DPOOL = UINT;
// Resources in this pool do not survive a device reset and have to be released before it. Its
// value is zero, so a zeroed description reads as the default pool.
inline constexpr D3DPOOL D3DPOOL_DEFAULT = 0;
// The runtime keeps a system memory copy of managed resources and restores them after a reset. A
// 9Ex device refuses this pool, so code shared by both kinds of device has to choose another one
// there.
inline constexpr D3DPOOL D3DPOOL_MANAGED = 1;
// UpdateSurface and UpdateTexture read from this pool and write to the default one, and
// GetRenderTargetData reads back into it.
inline constexpr D3DPOOL D3DPOOL_SYSTEMMEM = 2;
using D3DRESOURCETYPE = UINT;
inline constexpr D3DRESOURCETYPE D3DRTYPE_SURFACE = 1;
inline constexpr D3DRESOURCETYPE D3DRTYPE_TEXTURE = 3;
inline constexpr D3DRESOURCETYPE D3DRTYPE_VOLUMETEXTURE = 4;
inline constexpr D3DRESOURCETYPE D3DRTYPE_CUBETEXTURE = 5;
using D3DMULTISAMPLE_TYPE = UINT;
inline constexpr D3DMULTISAMPLE_TYPE D3DMULTISAMPLE_NONE = 0;
using D3DSWAPEFFECT = UINT;
// After Present with DISCARD the back buffer's contents are undefined, so the next frame must draw
// everything again. COPY keeps them, but allows just one back buffer.
inline constexpr D3DSWAPEFFECT D3DSWAPEFFECT_DISCARD = 1;
inline constexpr D3DSWAPEFFECT D3DSWAPEFFECT_FLIP = 2;
inline constexpr D3DSWAPEFFECT D3DSWAPEFFECT_COPY = 3;
using D3DTEXTUREFILTERTYPE = UINT;
// As a mip filter, NONE turns mipmapping off and samples the top level. StretchRect also accepts
// it, for copies that need no filtering.
inline constexpr D3DTEXTUREFILTERTYPE D3DTEXF_NONE = 0;
inline constexpr D3DTEXTUREFILTERTYPE D3DTEXF_POINT = 1;
inline constexpr D3DTEXTUREFILTERTYPE D3DTEXF_LINEAR = 2;
using D3DPRIMITIVETYPE = UINT;
// The draw methods take a count of primitives, not of vertices. For n primitives a line list needs
// 2n vertices, a line strip n + 1, a triangle list 3n, and a triangle strip or fan n + 2. Two
// triangles thus take 6 vertices as a list but 4 as a strip.
inline constexpr D3DPRIMITIVETYPE D3DPT_POINTLIST = 1;
inline constexpr D3DPRIMITIVETYPE D3DPT_LINELIST = 2;
inline constexpr D3DPRIMITIVETYPE D3DPT_LINESTRIP = 3;
inline constexpr D3DPRIMITIVETYPE D3DPT_TRIANGLELIST = 4;
inline constexpr D3DPRIMITIVETYPE D3DPT_TRIANGLESTRIP = 5;
inline constexpr D3DPRIMITIVETYPE D3DPT_TRIANGLEFAN = 6;
using D3DRENDERSTATETYPE = UINT;
inline constexpr D3DRENDERSTATETYPE D3DRS_ZENABLE = 7;
inline constexpr D3DRENDERSTATETYPE D3DRS_SHADEMODE = 9;
using D3DSAMPLERSTATETYPE = UINT;
inline constexpr D3DSAMPLERSTATETYPE D3DSAMP_ADDRESSU = 1;
inline constexpr D3DSAMPLERSTATETYPE D3DSAMP_ADDRESSV = 2;
inline constexpr D3DSAMPLERSTATETYPE D3DSAMP_MAGFILTER = 5;
inline constexpr D3DSAMPLERSTATETYPE D3DSAMP_MINFILTER = 6;
inline constexpr D3DSAMPLERSTATETYPE D3DSAMP_MIPFILTER = 7;
using D3DTEXTURESTAGESTATETYPE = UINT;
using D3DTRANSFORMSTATETYPE = UINT;
using D3DBACKBUFFER_TYPE = UINT;
inline constexpr D3DBACKBUFFER_TYPE D3DBACKBUFFER_TYPE_MONO = 0;
using D3DCUBEMAP_FACES = UINT;
using D3DSCANLINEORDERING = UINT;
inline constexpr D3DSCANLINEORDERING D3DSCANLINEORDERING_PROGRESSIVE = 1;

// Passed to Direct3DCreate9, which returns null when the runtime does not accept the version, so
// its result must be tested before use.
inline constexpr UINT D3D_SDK_VERSION = 32;
inline constexpr UINT D3DADAPTER_DEFAULT = 0;

// Behaviour flags of the device creation.
inline constexpr DWORD D3DCREATE_FPU_PRESERVE = 0x2;
// Makes the runtime guard its calls with a lock. Without it, calls on the device from several
// threads at once are not synchronised.
inline constexpr DWORD D3DCREATE_MULTITHREADED = 0x4;
// A device creation names exactly one of the software, hardware and mixed vertex processing flags;
// giving none or two of them is an invalid call.
inline constexpr DWORD D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20;
inline constexpr DWORD D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x40;
inline constexpr DWORD D3DCREATE_MIXED_VERTEXPROCESSING = 0x80;
// Present parameters' flags and intervals.
inline constexpr DWORD D3DPRESENTFLAG_LOCKABLE_BACKBUFFER = 0x1;
inline constexpr UINT D3DPRESENT_INTERVAL_DEFAULT = 0;
inline constexpr UINT D3DPRESENT_INTERVAL_ONE = 1;
// The top bit marks this one, so it must be compared as a value and not read as a count of
// vertical blanks to wait for.
inline constexpr UINT D3DPRESENT_INTERVAL_IMMEDIATE = 0x80000000u;
// Clear flags, lock flags, usages.
inline constexpr DWORD D3DCLEAR_TARGET = 1;
// Asking Clear for depth or stencil while no depth-stencil surface is bound fails the whole call,
// colour included, so the flags must follow what is bound.
inline constexpr DWORD D3DCLEAR_ZBUFFER = 2;
inline constexpr DWORD D3DCLEAR_STENCIL = 4;
inline constexpr DWORD D3DLOCK_READONLY = 0x10;
// Valid on resources created with D3DUSAGE_DYNAMIC. The old contents are given up, so the caller
// has to write everything it will later draw from.
inline constexpr DWORD D3DLOCK_DISCARD = 0x2000;
inline constexpr DWORD D3DUSAGE_RENDERTARGET = 0x1;
inline constexpr DWORD D3DUSAGE_DEPTHSTENCIL = 0x2;
inline constexpr DWORD D3DUSAGE_WRITEONLY = 0x8;
inline constexpr DWORD D3DUSAGE_DYNAMIC = 0x200;
// A question for CheckDeviceFormat, whether vertex shaders can sample the format, and not a usage
// to create a resource with.
inline constexpr DWORD D3DUSAGE_QUERY_VERTEXTEXTURE = 0x100000;
// Vertex formats.
inline constexpr DWORD D3DFVF_XYZ = 0x002;
// Positions are already in screen space with a reciprocal w, so the transforms and lighting are
// skipped. It excludes D3DFVF_XYZ, and the position grows from 12 to 16 bytes.
inline constexpr DWORD D3DFVF_XYZRHW = 0x004;
inline constexpr DWORD D3DFVF_NORMAL = 0x010;
inline constexpr DWORD D3DFVF_DIFFUSE = 0x040;
inline constexpr DWORD D3DFVF_SPECULAR = 0x080;
// The texture bits hold a number, not flags: the count of coordinate sets, shifted left by 8.
// Combining TEX1 and TEX2 therefore gives 0x300, three sets. As a whole example, XYZ | DIFFUSE |
// TEX1 is 0x142 and describes a vertex of 12 + 4 + 8 = 24 bytes when the set has two floats.
inline constexpr DWORD D3DFVF_TEX1 = 0x100;
inline constexpr DWORD D3DFVF_TEX2 = 0x200;
// Capability bits the layer and the back end read.
inline constexpr DWORD D3DPTEXTURECAPS_POW2 = 0x2;
inline constexpr DWORD D3DPTEXTURECAPS_SQUAREONLY = 0x20;
inline constexpr DWORD D3DPTEXTURECAPS_NONPOW2CONDITIONAL = 0x100;
inline constexpr DWORD D3DPMISCCAPS_TSSARGTEMP = 0x400;
inline constexpr DWORD D3DPMISCCAPS_BLENDOP = 0x800;
inline constexpr DWORD D3DPMISCCAPS_SEPARATEALPHABLEND = 0x20000;
// The magnification bits are the minification ones moved up by 16: 0x100 becomes 0x1000000 for
// point and 0x200 becomes 0x2000000 for linear. Both halves need testing before a filter is used
// in both directions.
inline constexpr DWORD D3DPTFILTERCAPS_MINFPOINT = 0x100;
inline constexpr DWORD D3DPTFILTERCAPS_MINFLINEAR = 0x200;
inline constexpr DWORD D3DPTFILTERCAPS_MAGFPOINT = 0x1000000;
inline constexpr DWORD D3DPTFILTERCAPS_MAGFLINEAR = 0x2000000;
// The major version goes in bits 8 to 15 and the minor in bits 0 to 7, so (3, 0) gives 0xFFFE0300
// and versions of one kind compare correctly as plain numbers. Neither argument is masked: a minor
// of 256 would carry into the major.
constexpr DWORD D3DVS_VERSION(DWORD major, DWORD minor) { return 0xFFFE0000u | (major << 8) | minor; }
// The high word differs from the vertex shader one, so (2, 0) gives 0xFFFF0200, which is above
// every vertex version. Pixel versions must be compared with pixel versions alone.
constexpr DWORD D3DPS_VERSION(DWORD major, DWORD minor) { return 0xFFFF0000u | (major << 8) | minor; }

// Results.
constexpr HRESULT ZdD3D9Error(unsigned code) { return static_cast<HRESULT>(0x88760000u | code); }
// The decimal code fills the low word: 2072 is 0x818, so the result is 0x88760818. The top bit is
// set, which makes the HRESULT negative and lets the usual failure test catch it.
inline constexpr HRESULT D3DERR_WRONGTEXTUREFORMAT = ZdD3D9Error(2072);
inline constexpr HRESULT D3DERR_NOTFOUND = ZdD3D9Error(2150);
inline constexpr HRESULT D3DERR_MOREDATA = ZdD3D9Error(2151);
// A lost device cannot be restored yet, and the caller has to keep asking TestCooperativeLevel.
// Once that answers D3DERR_DEVICENOTRESET instead, the device is ready for its reset.
inline constexpr HRESULT D3DERR_DEVICELOST = ZdD3D9Error(2152);
inline constexpr HRESULT D3DERR_DEVICENOTRESET = ZdD3D9Error(2153);
inline constexpr HRESULT D3DERR_NOTAVAILABLE = ZdD3D9Error(2154);
inline constexpr HRESULT D3DERR_OUTOFVIDEOMEMORY = ZdD3D9Error(380);
// 2156 is 0x86C, hence 0x8876086C. This is also the answer ZdD3D9DeviceDefaults gives for each
// method that a derived server does not override.
inline constexpr HRESULT D3DERR_INVALIDCALL = ZdD3D9Error(2156);

// CreateDevice takes this by a non-const pointer because the runtime writes back what it chose:
// for a windowed device, a zero width or height is replaced by the client area's size. Callers
// that reuse the structure should expect it to have changed.
struct D3DPRESENT_PARAMETERS {
  UINT BackBufferWidth;
  UINT BackBufferHeight;
  D3DFORMAT BackBufferFormat;
  UINT BackBufferCount;
  // Anything but D3DMULTISAMPLE_NONE requires D3DSWAPEFFECT_DISCARD in SwapEffect.
  D3DMULTISAMPLE_TYPE MultiSampleType;
  DWORD MultiSampleQuality;
  D3DSWAPEFFECT SwapEffect;
  HWND hDeviceWindow;
  BOOL Windowed;
  BOOL EnableAutoDepthStencil;
  // Read when EnableAutoDepthStencil is true; the runtime then creates a depth surface of this
  // format and binds it itself.
  D3DFORMAT AutoDepthStencilFormat;
  DWORD Flags;
  // Must be zero for a windowed device, which follows the desktop's rate.
  UINT FullScreen_RefreshRateInHz;
  UINT PresentationInterval;
};

struct D3DDISPLAYMODE {
  UINT Width;
  UINT Height;
  UINT RefreshRate;
  D3DFORMAT Format;
};

struct D3DDISPLAYMODEEX {
  // The caller sets this to the size of the structure before passing it, 24 bytes for these six
  // four-byte fields; the runtime rejects other values.
  UINT Size;
  UINT Width;
  UINT Height;
  UINT RefreshRate;
  D3DFORMAT Format;
  D3DSCANLINEORDERING ScanLineOrdering;
};

struct D3DADAPTER_IDENTIFIER9 {
  char Driver[512];
  char Description[512];
  char DeviceName[32];
  // Four 16-bit parts packed into 64 bits, the product number in the highest word and the build in
  // the lowest, so the whole value can be compared as one number.
  LARGE_INTEGER DriverVersion;
  DWORD VendorId;
  DWORD DeviceId;
  DWORD SubSysId;
  DWORD Revision;
  GUID DeviceIdentifier;
  DWORD WHQLLevel;
};

struct D3DVSHADERCAPS2_0 {
  DWORD Caps;
  INT DynamicFlowControlDepth;
  INT NumTemps;
  INT StaticFlowControlDepth;
};

struct D3DPSHADERCAPS2_0 {
  DWORD Caps;
  INT DynamicFlowControlDepth;
  INT NumTemps;
  INT StaticFlowControlDepth;
  INT NumInstructionSlots;
};

// Both the object and a device fill this structure, the object before any device exists. Its order
// is Direct3D 9's, so a field that nobody reads still has to stay: removing it would shift all
// that follow.
struct D3DCAPS9 {
  D3DDEVTYPE DeviceType;
  UINT AdapterOrdinal;
  DWORD Caps;
  DWORD Caps2;
  DWORD Caps3;
  // A mask of the D3DPRESENT_INTERVAL values that may be requested, so test it with a bitwise and.
  DWORD PresentationIntervals;
  DWORD CursorCaps;
  DWORD DevCaps;
  DWORD PrimitiveMiscCaps;
  DWORD RasterCaps;
  DWORD ZCmpCaps;
  DWORD SrcBlendCaps;
  DWORD DestBlendCaps;
  DWORD AlphaCmpCaps;
  DWORD ShadeCaps;
  DWORD TextureCaps;
  DWORD TextureFilterCaps;
  DWORD CubeTextureFilterCaps;
  DWORD VolumeTextureFilterCaps;
  DWORD TextureAddressCaps;
  DWORD VolumeTextureAddressCaps;
  DWORD LineCaps;
  DWORD MaxTextureWidth;
  DWORD MaxTextureHeight;
  DWORD MaxVolumeExtent;
  DWORD MaxTextureRepeat;
  DWORD MaxTextureAspectRatio;
  DWORD MaxAnisotropy;
  float MaxVertexW;
  float GuardBandLeft;
  float GuardBandTop;
  float GuardBandRight;
  float GuardBandBottom;
  float ExtentsAdjust;
  DWORD StencilCaps;
  DWORD FVFCaps;
  DWORD TextureOpCaps;
  DWORD MaxTextureBlendStages;
  // Limits how many textures can be bound at once for the fixed pipeline, which can be fewer than
  // MaxTextureBlendStages.
  DWORD MaxSimultaneousTextures;
  DWORD VertexProcessingCaps;
  DWORD MaxActiveLights;
  DWORD MaxUserClipPlanes;
  DWORD MaxVertexBlendMatrices;
  DWORD MaxVertexBlendMatrixIndex;
  float MaxPointSize;
  DWORD MaxPrimitiveCount;
  // A value above 0xFFFF is how a device says it supports 32-bit indices; otherwise D3DFMT_INDEX32
  // buffers cannot be used.
  DWORD MaxVertexIndex;
  DWORD MaxStreams;
  DWORD MaxStreamStride;
  // Compare with D3DVS_VERSION, as in VertexShaderVersion >= D3DVS_VERSION(3, 0). The high word is
  // part of the value, so comparing with a bare 0x300 would succeed for any reported version.
  DWORD VertexShaderVersion;
  DWORD MaxVertexShaderConst;
  DWORD PixelShaderVersion;
  float PixelShader1xMaxValue;
  DWORD DevCaps2;
  float MaxNpatchTessellationLevel;
  DWORD Reserved5;
  UINT MasterAdapterOrdinal;
  UINT AdapterOrdinalInGroup;
  UINT NumberOfAdaptersInGroup;
  DWORD DeclTypes;
  // Bounds the index of SetRenderTarget: with 4, indices 0 to 3 are valid.
  DWORD NumSimultaneousRTs;
  // Uses the D3DPTFILTERCAPS bits, and is separate from TextureFilterCaps: a device may filter
  // textures linearly without stretching surfaces that way.
  DWORD StretchRectFilterCaps;
  D3DVSHADERCAPS2_0 VS20Caps;
  D3DPSHADERCAPS2_0 PS20Caps;
  DWORD VertexTextureFilterCaps;
  DWORD MaxVShaderInstructionsExecuted;
  DWORD MaxPShaderInstructionsExecuted;
  DWORD MaxVertexShader30InstructionSlots;
  DWORD MaxPixelShader30InstructionSlots;
};

struct D3DSURFACE_DESC {
  D3DFORMAT Format;
  D3DRESOURCETYPE Type;
  DWORD Usage;
  D3DPOOL Pool;
  D3DMULTISAMPLE_TYPE MultiSampleType;
  DWORD MultiSampleQuality;
  UINT Width;
  UINT Height;
};

// The description of a surface of one sample, as the stand-in devices make theirs.
inline D3DSURFACE_DESC ZdD3D9SurfaceDesc(D3DFORMAT format, DWORD usage, D3DPOOL pool, UINT width, UINT height) {
  // The braces zero every field. MultiSampleType thus stays D3DMULTISAMPLE_NONE and
  // MultiSampleQuality stays 0 although nothing below assigns them; without the braces both would
  // be indeterminate.
  D3DSURFACE_DESC desc{};
  desc.Format = format;
  desc.Type = D3DRTYPE_SURFACE;
  desc.Usage = usage;
  desc.Pool = pool;
  desc.Width = width;
  desc.Height = height;
  return desc;
}

// Right, Bottom and Back are exclusive, so a box from Left 4 to Right 12 is 8 texels wide. The
// order differs from D3D11_BOX, which puts front before right, so neither a memory copy nor
// positional initialisation converts one into the other.
struct D3DBOX {
  UINT Left, Top, Right, Bottom, Front, Back;
};
// A texel is found at pBits + z * SlicePitch + y * RowPitch + x * texel size, counted from the
// locked box's corner. With pitches of 4096 and 256 and four-byte texels, (2, 3, 1) lies at 4096 +
// 768 + 8 = 4872.
struct D3DLOCKED_BOX {
  INT RowPitch;
  INT SlicePitch;
  void* pBits;
};
// Pitch is the distance between rows and may exceed the bytes a row uses: 100 texels of A8R8G8B8
// fill 400 bytes, yet the pitch can be 512. Copies must go row by row. For the DXT formats one
// step covers a row of 4x4 blocks, so 100 texels of DXT1 need 25 * 8 = 200 bytes.
struct D3DLOCKED_RECT {
  INT Pitch;
  void* pBits;
};

// Whole unsigned pixels, unlike the floats of D3D11_VIEWPORT, so a fractional or negative origin
// cannot be expressed. MinZ and MaxZ lie between 0 and 1.
struct D3DVIEWPORT9 {
  DWORD X;
  DWORD Y;
  DWORD Width;
  DWORD Height;
  float MinZ;
  float MaxZ;
};

// The same four edges as RECT, but a distinct type, which Clear takes while the copying methods
// take RECT. The right and bottom edges are exclusive.
struct D3DRECT {
  LONG x1;
  LONG y1;
  LONG x2;
  LONG y2;
};

struct D3DMATRIX {
  // The first index is the row. Direct3D 9's fixed pipeline multiplies row vectors from the left,
  // so a translation sits in m[3][0] to m[3][2].
  float m[4][4];
};

struct D3DCOLORVALUE {
  // Floats in the order r, g, b, a, whereas the DWORD colours of Clear and ColorFill are packed
  // with alpha on top: opaque red is 0xFFFF0000.
  float r, g, b, a;
};
struct D3DVECTOR {
  float x, y, z;
};
struct D3DMATERIAL9 {
  // Ambient comes second here but third in D3DLIGHT9, so initialising the two by position with the
  // same list swaps ambient and specular.
  D3DCOLORVALUE Diffuse, Ambient, Specular, Emissive;
  float Power;
};
struct D3DLIGHT9 {
  UINT Type;
  D3DCOLORVALUE Diffuse, Specular, Ambient;
  D3DVECTOR Position, Direction;
  // Brightness at distance d is divided by Attenuation0 + Attenuation1 * d + Attenuation2 * d * d:
  // with 1, 0 and 0.25 a light at distance 2 is halved. All three at zero would divide by zero.
  // Theta and Phi are the inner and outer cone angles of a spotlight, in radians.
  float Range, Falloff, Attenuation0, Attenuation1, Attenuation2, Theta, Phi;
};

// CreateVertexDeclaration receives no count, so the array has to finish with the end element,
// whose Stream is 0xFF. Without it the runtime reads past the array.
struct D3DVERTEXELEMENT9 {
  WORD Stream;
  WORD Offset;
  BYTE Type;
  BYTE Method;
  BYTE Usage;
  BYTE UsageIndex;
};

// Left incomplete because the declarations below pass it by pointer alone; its fields cannot be
// reached through this header.
struct RGNDATA;

// ---------------------------------------------------------------- resources

struct IDirect3DResource9 : IUnknown {
 protected:
  // Protected, so that deleting through an interface pointer does not compile: objects end through
  // Release. It is not virtual either, since a virtual destructor would add entries to the method
  // table, which a COM interface does not have. The interfaces below repeat this for the same
  // reason.
  ~IDirect3DResource9() = default;
};

struct IDirect3DSurface9 : IDirect3DResource9 {
  virtual HRESULT GetDesc(D3DSURFACE_DESC* desc) = 0;
  // A null rect locks the whole surface; otherwise pBits points at the rectangle's top left
  // corner. Each successful lock needs its UnlockRect before the surface is used for drawing or
  // copying.
  virtual HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) = 0;
  virtual HRESULT UnlockRect() = 0;

 protected:
  ~IDirect3DSurface9() = default;
};

// SetTexture and UpdateTexture take this base, so flat, cube and volume textures all go through
// the same calls.
struct IDirect3DBaseTexture9 : IDirect3DResource9 {
  virtual DWORD GetLevelCount() = 0;

 protected:
  ~IDirect3DBaseTexture9() = default;
};

struct IDirect3DTexture9 : IDirect3DBaseTexture9 {
  virtual HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) = 0;
  // The surface comes back with a reference added, which the caller must release, or the texture
  // stays alive with it.
  virtual HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) = 0;
  virtual HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) = 0;
  virtual HRESULT UnlockRect(UINT level) = 0;

 protected:
  ~IDirect3DTexture9() = default;
};

struct IDirect3DCubeTexture9 : IDirect3DBaseTexture9 {
  // Adds a reference as GetSurfaceLevel does. A single level of a single face is returned, so
  // filling a cube map means six calls for each level.
  virtual HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface) = 0;
  virtual HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                           DWORD flags) = 0;
  virtual HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level) = 0;

 protected:
  ~IDirect3DCubeTexture9() = default;
};

struct IDirect3DVolumeTexture9 : IDirect3DBaseTexture9 {
  virtual HRESULT LockBox(UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags) = 0;
  virtual HRESULT UnlockBox(UINT level) = 0;

 protected:
  ~IDirect3DVolumeTexture9() = default;
};

struct IDirect3DVertexBuffer9 : IDirect3DResource9 {
  // An offset and size both zero lock the whole buffer. Both are in bytes, not in vertices.
  virtual HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) = 0;
  virtual HRESULT Unlock() = 0;

 protected:
  ~IDirect3DVertexBuffer9() = default;
};

struct IDirect3DIndexBuffer9 : IDirect3DResource9 {
  virtual HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) = 0;
  virtual HRESULT Unlock() = 0;

 protected:
  ~IDirect3DIndexBuffer9() = default;
};

struct IDirect3DVertexDeclaration9 : IUnknown {
 protected:
  ~IDirect3DVertexDeclaration9() = default;
};
struct IDirect3DVertexShader9 : IUnknown {
 protected:
  ~IDirect3DVertexShader9() = default;
};
struct IDirect3DPixelShader9 : IUnknown {
 protected:
  ~IDirect3DPixelShader9() = default;
};

struct IDirect3DSwapChain9 : IUnknown {
  virtual HRESULT Present(const RECT* source, const RECT* destination, HWND window, const RGNDATA* dirty,
                          DWORD flags) = 0;
  // The returned back buffer carries a reference. One still held when the device is reset makes
  // the reset fail.
  virtual HRESULT GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) = 0;
  // Not Windows': how Present stretches when its source and destination rectangles differ in
  // size (D3DTEXF_POINT, the default, or D3DTEXF_LINEAR). Windows leaves that stretch to the
  // driver; here the library says which filter its screen asks for.
  virtual void ZdSetPresentStretchFilter(D3DTEXTUREFILTERTYPE) {}

 protected:
  ~IDirect3DSwapChain9() = default;
};

// ---------------------------------------------------------------- the device

// X(name, parameters, arguments); every method returns HRESULT.
#define ZD_D3D9_DEVICE_METHODS(X)                                                                        \
  X(TestCooperativeLevel, (), ())                                                                        \
  X(SetDialogBoxMode, (BOOL enable), (enable))                                                           \
  X(GetDeviceCaps, (D3DCAPS9 * caps), (caps))                                                            \
  X(GetSwapChain, (UINT index, IDirect3DSwapChain9** chain), (index, chain))                             \
  X(GetBackBuffer, (UINT chain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface),       \
    (chain, index, type, surface))                                                                       \
  X(Present, (const RECT* source, const RECT* destination, HWND window, const RGNDATA* dirty),           \
    (source, destination, window, dirty))                                                                \
  X(CreateTexture,                                                                                       \
    (UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,                  \
     IDirect3DTexture9** texture, HANDLE* shared),                                                       \
    (width, height, levels, usage, format, pool, texture, shared))                                       \
  X(CreateVolumeTexture,                                                                                 \
    (UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,      \
     IDirect3DVolumeTexture9** texture, HANDLE* shared),                                                 \
    (width, height, depth, levels, usage, format, pool, texture, shared))                                \
  X(CreateCubeTexture,                                                                                   \
    (UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DCubeTexture9** texture, \
     HANDLE* shared),                                                                                    \
    (edge, levels, usage, format, pool, texture, shared))                                                \
  X(CreateVertexBuffer,                                                                                  \
    (UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer, HANDLE* shared), \
    (length, usage, fvf, pool, buffer, shared))                                                          \
  X(CreateIndexBuffer,                                                                                   \
    (UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** buffer,           \
     HANDLE* shared),                                                                                    \
    (length, usage, format, pool, buffer, shared))                                                       \
  X(CreateRenderTarget,                                                                                  \
    (UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample, DWORD quality,          \
     BOOL lockable, IDirect3DSurface9** surface, HANDLE* shared),                                        \
    (width, height, format, multiSample, quality, lockable, surface, shared))                            \
  X(CreateDepthStencilSurface,                                                                           \
    (UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample, DWORD quality,          \
     BOOL discard, IDirect3DSurface9** surface, HANDLE* shared),                                         \
    (width, height, format, multiSample, quality, discard, surface, shared))                             \
  X(UpdateSurface,                                                                                       \
    (IDirect3DSurface9 * source, const RECT* sourceRect, IDirect3DSurface9* destination,                 \
     const POINT* destinationPoint),                                                                     \
    (source, sourceRect, destination, destinationPoint))                                                 \
  X(UpdateTexture, (IDirect3DBaseTexture9 * source, IDirect3DBaseTexture9* destination),                 \
    (source, destination))                                                                               \
  X(GetRenderTargetData, (IDirect3DSurface9 * target, IDirect3DSurface9* destination),                   \
    (target, destination))                                                                               \
  X(StretchRect,                                                                                         \
    (IDirect3DSurface9 * source, const RECT* sourceRect, IDirect3DSurface9* destination,                 \
     const RECT* destinationRect, D3DTEXTUREFILTERTYPE filter),                                          \
    (source, sourceRect, destination, destinationRect, filter))                                          \
  X(ColorFill, (IDirect3DSurface9 * surface, const RECT* rect, DWORD colour), (surface, rect, colour))   \
  X(CreateOffscreenPlainSurface,                                                                         \
    (UINT width, UINT height, D3DFORMAT format, D3DPOOL pool, IDirect3DSurface9** surface,               \
     HANDLE* shared),                                                                                    \
    (width, height, format, pool, surface, shared))                                                      \
  X(SetRenderTarget, (DWORD index, IDirect3DSurface9 * surface), (index, surface))                       \
  X(GetRenderTarget, (DWORD index, IDirect3DSurface9 * *surface), (index, surface))                      \
  X(SetDepthStencilSurface, (IDirect3DSurface9 * surface), (surface))                                    \
  X(GetDepthStencilSurface, (IDirect3DSurface9 * *surface), (surface))                                   \
  X(BeginScene, (), ())                                                                                  \
  X(EndScene, (), ())                                                                                    \
  X(Clear, (DWORD count, const D3DRECT* rects, DWORD flags, DWORD colour, float z, DWORD stencil),       \
    (count, rects, flags, colour, z, stencil))                                                           \
  X(SetTransform, (D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix), (state, matrix))               \
  X(SetViewport, (const D3DVIEWPORT9* viewport), (viewport))                                             \
  X(GetViewport, (D3DVIEWPORT9 * viewport), (viewport))                                                  \
  X(SetMaterial, (const D3DMATERIAL9* material), (material))                                             \
  X(GetMaterial, (D3DMATERIAL9 * material), (material))                                                  \
  X(SetLight, (DWORD index, const D3DLIGHT9* light), (index, light))                                     \
  X(LightEnable, (DWORD index, BOOL enable), (index, enable))                                            \
  X(SetRenderState, (D3DRENDERSTATETYPE state, DWORD value), (state, value))                             \
  X(GetRenderState, (D3DRENDERSTATETYPE state, DWORD * value), (state, value))                           \
  X(SetTexture, (DWORD stage, IDirect3DBaseTexture9 * texture), (stage, texture))                        \
  X(SetTextureStageState, (DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value),                     \
    (stage, type, value))                                                                                \
  X(SetSamplerState, (DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value), (sampler, type, value))     \
  X(GetSamplerState, (DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD * value), (sampler, type, value))   \
  X(SetScissorRect, (const RECT* rect), (rect))                                                          \
  X(DrawIndexedPrimitive,                                                                                \
    (D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex, UINT vertices, UINT startIndex,               \
     UINT primitives),                                                                                   \
    (type, baseVertex, minIndex, vertices, startIndex, primitives))                                      \
  X(DrawPrimitiveUP, (D3DPRIMITIVETYPE type, UINT primitives, const void* data, UINT stride),            \
    (type, primitives, data, stride))                                                                    \
  X(DrawIndexedPrimitiveUP,                                                                              \
    (D3DPRIMITIVETYPE type, UINT minIndex, UINT vertices, UINT primitives, const void* indices,          \
     D3DFORMAT indexFormat, const void* data, UINT stride),                                              \
    (type, minIndex, vertices, primitives, indices, indexFormat, data, stride))                          \
  X(CreateVertexDeclaration, (const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** made),    \
    (elements, made))                                                                                    \
  X(SetVertexDeclaration, (IDirect3DVertexDeclaration9 * declaration), (declaration))                    \
  X(SetFVF, (DWORD fvf), (fvf))                                                                          \
  X(CreateVertexShader, (const DWORD* function, IDirect3DVertexShader9** shader), (function, shader))    \
  X(SetVertexShader, (IDirect3DVertexShader9 * shader), (shader))                                        \
  X(SetVertexShaderConstantF, (UINT start, const float* data, UINT count), (start, data, count))         \
  X(SetVertexShaderConstantI, (UINT start, const int* data, UINT count), (start, data, count))           \
  X(SetVertexShaderConstantB, (UINT start, const BOOL* data, UINT count), (start, data, count))          \
  X(SetStreamSource, (UINT stream, IDirect3DVertexBuffer9 * buffer, UINT offset, UINT stride),           \
    (stream, buffer, offset, stride))                                                                    \
  X(SetIndices, (IDirect3DIndexBuffer9 * buffer), (buffer))                                              \
  X(CreatePixelShader, (const DWORD* function, IDirect3DPixelShader9** shader), (function, shader))      \
  X(SetPixelShader, (IDirect3DPixelShader9 * shader), (shader))                                          \
  X(SetPixelShaderConstantF, (UINT start, const float* data, UINT count), (start, data, count))          \
  X(SetPixelShaderConstantI, (UINT start, const int* data, UINT count), (start, data, count))            \
  X(SetPixelShaderConstantB, (UINT start, const BOOL* data, UINT count), (start, data, count))           \
  X(SetMaximumFrameLatency, (UINT frames), (frames))

struct IDirect3DDevice9 : IUnknown {
// The parameter list arrives with its own parentheses, which keep its commas from splitting it
// into several macro arguments. X(SetFVF, (DWORD fvf), (fvf)) thus becomes virtual HRESULT
// SetFVF(DWORD fvf) = 0. The third argument is unused here; it suits an expansion that forwards
// the call.
#define ZD_D3D9_PURE(name, params, args) virtual HRESULT name params = 0;
  // The list's order becomes the order of the virtual methods, so moving an entry changes the
  // method table, and everything that uses this interface has to be rebuilt together.
  ZD_D3D9_DEVICE_METHODS(ZD_D3D9_PURE)
#undef ZD_D3D9_PURE

 protected:
  ~IDirect3DDevice9() = default;
};
// The Ex device adds nothing the layer calls beyond SetMaximumFrameLatency, which the list
// above carries (a plain device answers it as an invalid call).
struct IDirect3DDevice9Ex : IDirect3DDevice9 {
 protected:
  ~IDirect3DDevice9Ex() = default;
};

// Answers of a device that serves nothing: every method is an invalid call.
template <typename Interface>
class ZdD3D9DeviceDefaults : public Interface {
 public:
// Output parameters are left untouched, so a caller must check the result before reading a
// returned pointer or value. The override keyword makes the compiler reject an Interface that
// lacks one of the listed methods.
#define ZD_D3D9_DEFAULT(name, params, args) \
  HRESULT name params override { return D3DERR_INVALIDCALL; }
  // A method added to the list appears in the interface and here at once, so existing servers
  // still compile and answer it as an invalid call. IUnknown's methods are not in the list, and a
  // concrete server has to supply them itself.
  ZD_D3D9_DEVICE_METHODS(ZD_D3D9_DEFAULT)
#undef ZD_D3D9_DEFAULT
};

// ---------------------------------------------------------------- the object

struct IDirect3D9 : IUnknown {
  // Adapter ordinals run from 0 to this count less one, and D3DADAPTER_DEFAULT is the first.
  virtual UINT GetAdapterCount() = 0;
  virtual HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier) = 0;
  // The count belongs to one format. EnumAdapterModes must be given the same format, with mode
  // indices below this count, or it answers an invalid call.
  virtual UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) = 0;
  virtual HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* out) = 0;
  virtual HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) = 0;
  // adapterFormat is the display mode's format and the last argument is the one being asked about;
  // both are plain UINT, so swapping them compiles and asks a different question.
  virtual HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                    D3DRESOURCETYPE resourceType, D3DFORMAT format) = 0;
  // qualityLevels receives a count, so a reported 3 allows MultiSampleQuality 0 to 2. It may be
  // null when only support matters.
  virtual HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format, BOOL windowed,
                                             D3DMULTISAMPLE_TYPE multiSample, DWORD* qualityLevels) = 0;
  // Checks that a depth format works together with a render target format. Each can pass
  // CheckDeviceFormat on its own and still fail as a pair.
  virtual HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                         D3DFORMAT targetFormat, D3DFORMAT depthFormat) = 0;
  virtual HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) = 0;
  virtual HMONITOR GetAdapterMonitor(UINT adapter) = 0;
  // On success the device comes back with a reference that the caller owns. The behaviour argument
  // takes the D3DCREATE flags.
  virtual HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behaviour,
                               D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device) = 0;

 protected:
  ~IDirect3D9() = default;
};

struct IDirect3D9Ex : IDirect3D9 {
  // fullscreenMode must be null for a windowed device and filled, with its Size set, for a
  // full-screen one, where it has to agree with the size and format in parameters.
  virtual HRESULT CreateDeviceEx(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behaviour,
                                 D3DPRESENT_PARAMETERS* parameters, D3DDISPLAYMODEEX* fullscreenMode,
                                 IDirect3DDevice9Ex** device) = 0;

 protected:
  ~IDirect3D9Ex() = default;
};

// The creation functions d3d9.dll exports.
using PFN_Direct3DCreate9 = IDirect3D9* (*)(UINT sdkVersion);
using PFN_Direct3DCreate9Ex = HRESULT (*)(UINT sdkVersion, IDirect3D9Ex** object);
