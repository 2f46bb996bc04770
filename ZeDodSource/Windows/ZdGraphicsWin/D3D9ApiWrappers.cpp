// One wrapper per Direct3D 9 method the back end calls, and the _ASync family that hands a
// loader thread's call to the main thread.
#include <cstdint>

#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9StageStates.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/MainThreadCall.h"

namespace ZeDod {

namespace {

// Reads the shared state again on each use, so a device made anew is picked up at once. The plain
// device wrappers below call straight through this pointer without a null check, so a device must
// exist before any of them runs; the buffer creations of the _ASync family test it first.
IDirect3DDevice9* Device() { return D3D9ApiState.Device; }

// The pixel shader and render target 0 last handed to the device, for the hook before each
// draw.
IDirect3DPixelShader9* g_boundPixelShader = nullptr;
// Null until a target is first set on index 0 through the wrapper. Like the shader pointer above
// it holds no reference: it serves to tell the hook what was bound and does not keep the surface
// alive.
IDirect3DSurface9* g_boundTarget = nullptr;
// Each draw wrapper calls this before its device call, so that the hook can still change state for
// that draw. The hook sees only what went through D3D9Dev_SetPixelShader and
// D3D9Dev_SetRenderTarget; a shader or target set on the device directly would leave it with old
// pointers. A new draw wrapper needs this call too.
void BeforeDraw() {
  if (D3D9BeforeDrawHook != nullptr) D3D9BeforeDrawHook(g_boundPixelShader, g_boundTarget);
}

// The stage states last handed to the device (D3D9StageStates.h).
constexpr DWORD kShadowStages = 8, kShadowTypes = 33;
// A table with one row per texture stage and one column per state type, indexed by the enum value
// itself. The highest type, D3DTSS_CONSTANT, is 32, so 33 columns hold them all; the enum starts
// at 1, which leaves column 0 without a state of its own.
struct StageStateShadow {
  DWORD values[kShadowStages][kShadowTypes];
  // Filled when the program loads, before there is a device, so a lookup made before any state was
  // set already gives usable values.
  StageStateShadow() { Default(); }
  // Direct3D 9's own defaults.
  void Default() {
    // Stages differ in their operations and coordinate index: stage 0 modulates the colour and
    // takes the alpha of its first argument, while stages 1 to 7 are disabled, so the
    // fixed-function cascade ends after stage 0.
    for (DWORD stage = 0; stage < kShadowStages; ++stage) {
      DWORD* s = values[stage];
      // The whole row is cleared first and the named states are written over it; the other way
      // round the clearing would wipe them out.
      for (DWORD type = 0; type < kShadowTypes; ++type) s[type] = 0;
      s[D3DTSS_COLOROP] = stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
      s[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
      s[D3DTSS_COLORARG2] = D3DTA_CURRENT;
      s[D3DTSS_ALPHAOP] = stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
      s[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
      s[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
      // Each stage reads the texture coordinate set of its own number: stage 2 starts with set 2,
      // for example.
      s[D3DTSS_TEXCOORDINDEX] = stage;
      s[D3DTSS_RESULTARG] = D3DTA_CURRENT;
    }
  }
};
// Shared by the setter, the lookup and the forget function below, with no lock. State calls
// therefore belong on one thread, the one that makes the plain device calls.
StageStateShadow g_stageStates;

// An HRESULT carried through the hand-off's 32-bit result.
template <typename Call>
HRESULT Handed(Call call) {
  // HRESULT is a signed 32-bit value, so the casts there and back keep every bit: a failure code
  // such as 0x88760868 travels as a negative number and comes out the same. The inner lambda takes
  // the call by reference, which holds because the result is returned from here, after the call
  // has run.
  return static_cast<HRESULT>(OnMainThread([&] { return static_cast<std::int32_t>(call()); }));
}

}  // namespace

// Starts as null, which BeforeDraw takes as no hook. One function at most can be installed, so
// setting another replaces the first.
void (*D3D9BeforeDrawHook)(IDirect3DPixelShader9* boundPixelShader, IDirect3DSurface9* boundTarget) = nullptr;

// ---------------------------------------------------------------- device

HRESULT D3D9Dev_SetDialogBoxMode(BOOL enable) { return Device()->SetDialogBoxMode(enable); }
HRESULT D3D9Dev_GetDeviceCaps(D3DCAPS9* caps) { return Device()->GetDeviceCaps(caps); }
// Asks for back buffer 0 of swap chain 0. The interface adds a reference to the surface it hands
// out, so the caller must release it; one left over would make a later device Reset fail.
HRESULT D3D9Dev_GetBackBuffer(IDirect3DSurface9** surface) {
  return Device()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, surface);
}
HRESULT D3D9Dev_CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DTexture9** texture, HANDLE* shared) {
  return Device()->CreateTexture(width, height, levels, usage, format, pool, texture, shared);
}
HRESULT D3D9Dev_CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DCubeTexture9** texture, HANDLE* shared) {
  return Device()->CreateCubeTexture(edge, levels, usage, format, pool, texture, shared);
}
// Only the pool is the caller's choice: the size is fixed at 128 x 128 x 128 with a single level
// in a 32-bit format, 128 * 128 * 128 * 4 = 8,388,608 bytes of texels. The caller owns the texture
// that comes back and must release it.
HRESULT D3D9Dev_CreateVolumeTexture(D3DPOOL pool, IDirect3DVolumeTexture9** texture) {
  return Device()->CreateVolumeTexture(128, 128, 128, 1, 0, D3DFMT_X8R8G8B8, pool, texture, nullptr);
}
HRESULT D3D9Dev_CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                   DWORD quality, BOOL lockable, IDirect3DSurface9** surface, HANDLE* shared) {
  return Device()->CreateRenderTarget(width, height, format, multiSample, quality, lockable, surface, shared);
}
HRESULT D3D9Dev_CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                          DWORD quality, BOOL discard, IDirect3DSurface9** surface, HANDLE* shared) {
  return Device()->CreateDepthStencilSurface(width, height, format, multiSample, quality, discard, surface, shared);
}
HRESULT D3D9Dev_CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DSurface9** surface, HANDLE* shared) {
  return Device()->CreateOffscreenPlainSurface(width, height, format, pool, surface, shared);
}
// The last argument of the device call is the shared handle, which these buffers do not use, so
// null is passed; the index buffer creation does the same.
HRESULT D3D9Dev_CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                   IDirect3DVertexBuffer9** buffer) {
  return Device()->CreateVertexBuffer(length, usage, fvf, pool, buffer, nullptr);
}
HRESULT D3D9Dev_CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DIndexBuffer9** buffer) {
  return Device()->CreateIndexBuffer(length, usage, format, pool, buffer, nullptr);
}
HRESULT D3D9Dev_UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* destination,
                              const POINT* destinationPoint) {
  return Device()->UpdateSurface(source, sourceRect, destination, destinationPoint);
}
HRESULT D3D9Dev_UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* destination) {
  return Device()->UpdateTexture(source, destination);
}
// Copies a render target into a system-memory surface of the same size and format. The processor
// has to wait for the drawing still queued for that target, so a call in every frame is costly.
HRESULT D3D9Dev_GetRenderTargetData(IDirect3DSurface9* target, IDirect3DSurface9* destination) {
  return Device()->GetRenderTargetData(target, destination);
}
HRESULT D3D9Dev_StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* destination,
                            const RECT* destinationRect, D3DTEXTUREFILTERTYPE filter) {
  return Device()->StretchRect(source, sourceRect, destination, destinationRect, filter);
}
HRESULT D3D9Dev_ColorFill(IDirect3DSurface9* surface, const RECT* rect, DWORD colour) {
  return Device()->ColorFill(surface, rect, colour);
}
HRESULT D3D9Dev_SetRenderTarget(DWORD index, IDirect3DSurface9* surface) {
  // Only target 0 is recorded, since that is the one the hook is told about; further targets go to
  // the device unrecorded.
  if (index == 0) g_boundTarget = surface;
  // When target 0 is set, Direct3D also resets the viewport to the whole new target, so a caller
  // that needs a smaller viewport must set it after this call.
  return Device()->SetRenderTarget(index, surface);
}
// The surface handed out carries a new reference that the caller has to release. The same goes for
// the depth-stencil getter below.
HRESULT D3D9Dev_GetRenderTarget(DWORD index, IDirect3DSurface9** surface) {
  return Device()->GetRenderTarget(index, surface);
}
HRESULT D3D9Dev_SetDepthStencilSurface(IDirect3DSurface9* surface) { return Device()->SetDepthStencilSurface(surface); }
HRESULT D3D9Dev_GetDepthStencilSurface(IDirect3DSurface9** surface) {
  return Device()->GetDepthStencilSurface(surface);
}
HRESULT D3D9Dev_BeginScene() { return Device()->BeginScene(); }
HRESULT D3D9Dev_EndScene() { return Device()->EndScene(); }
HRESULT D3D9Dev_Clear(DWORD count, const D3DRECT* rects, DWORD flags, DWORD colour, float z) {
  // The last argument is the stencil value, fixed at 0: a clear with the stencil flag always
  // writes 0. With a count of 0 and null rectangles the whole viewport is cleared.
  return Device()->Clear(count, rects, flags, colour, z, 0);
}
HRESULT D3D9Dev_SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
  return Device()->SetTransform(state, matrix);
}
HRESULT D3D9Dev_SetViewport(const D3DVIEWPORT9* viewport) { return Device()->SetViewport(viewport); }
HRESULT D3D9Dev_GetViewport(D3DVIEWPORT9* viewport) { return Device()->GetViewport(viewport); }
HRESULT D3D9Dev_SetMaterial(const D3DMATERIAL9* material) { return Device()->SetMaterial(material); }
HRESULT D3D9Dev_GetMaterial(D3DMATERIAL9* material) { return Device()->GetMaterial(material); }
HRESULT D3D9Dev_SetLight(DWORD index, const D3DLIGHT9* light) { return Device()->SetLight(index, light); }
HRESULT D3D9Dev_LightEnable(DWORD index, BOOL enable) { return Device()->LightEnable(index, enable); }
HRESULT D3D9Dev_SetRenderState(D3DRENDERSTATETYPE state, DWORD value) { return Device()->SetRenderState(state, value); }
HRESULT D3D9Dev_GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) { return Device()->GetRenderState(state, value); }
HRESULT D3D9Dev_SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) { return Device()->SetTexture(stage, texture); }
HRESULT D3D9Dev_SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  const HRESULT result = Device()->SetTextureStageState(stage, type, value);
  // The table follows the device: a value is stored only after the device took it, so a refused
  // call leaves the last accepted one. The two range tests keep the index inside the 8 x 33 table;
  // a call beyond it still reaches the device and its result is still returned.
  if (result == S_OK && stage < kShadowStages && static_cast<DWORD>(type) < kShadowTypes)
    g_stageStates.values[stage][type] = value;
  return result;
}
// Answers from the table alone, without asking the device, so it works even when there is none. A
// stage or type outside the table gives 0, which cannot be told apart from a stored 0.
DWORD D3D9Dev_LastTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type) {
  return stage < kShadowStages && static_cast<DWORD>(type) < kShadowTypes ? g_stageStates.values[stage][type] : 0;
}
// Changes the table and not the device. It belongs where the device itself has gone back to its
// defaults, as after a Reset or on a new device; at another time the lookup would report values
// the device does not hold.
void D3D9Dev_ForgetTextureStageStates() { g_stageStates.Default(); }
HRESULT D3D9Dev_SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
  return Device()->SetSamplerState(sampler, type, value);
}
HRESULT D3D9Dev_GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) {
  return Device()->GetSamplerState(sampler, type, value);
}
HRESULT D3D9Dev_SetScissorRect(const RECT* rect) { return Device()->SetScissorRect(rect); }
HRESULT D3D9Dev_DrawIndexedTriangleList(INT baseVertex, UINT vertexCount, UINT startIndex, UINT primitiveCount) {
  BeforeDraw();
  // The 0 is the lowest vertex index, so vertexCount must span from index 0 to the highest one
  // used, counted from baseVertex. A quad stored at vertex 100 passes baseVertex 100, vertexCount
  // 4 and primitiveCount 2: six indices from startIndex on, with values 0 to 3, reach vertices 100
  // to 103.
  return Device()->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, baseVertex, 0, vertexCount, startIndex, primitiveCount);
}
HRESULT D3D9Dev_DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitives, const void* data, UINT stride) {
  BeforeDraw();
  // Draws from the caller's memory, which need only stay valid during the call. Direct3D leaves
  // stream 0 unset afterwards, so a vertex buffer bound before must be set again before the next
  // buffered draw.
  return Device()->DrawPrimitiveUP(type, primitives, data, stride);
}
HRESULT D3D9Dev_DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT vertices, UINT primitives, const void* indices,
                                       D3DFORMAT indexFormat, const void* data, UINT stride) {
  BeforeDraw();
  // As with the draw above, stream 0 is unset afterwards, and here the index buffer as well. Both
  // must be bound again before D3D9Dev_DrawIndexedTriangleList is used.
  return Device()->DrawIndexedPrimitiveUP(type, 0, vertices, primitives, indices, indexFormat, data, stride);
}
HRESULT D3D9Dev_CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** made) {
  return Device()->CreateVertexDeclaration(elements, made);
}
HRESULT D3D9Dev_SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) {
  return Device()->SetVertexDeclaration(declaration);
}
HRESULT D3D9Dev_SetFVF(DWORD fvf) { return Device()->SetFVF(fvf); }
HRESULT D3D9Dev_CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader) {
  return Device()->CreateVertexShader(function, shader);
}
HRESULT D3D9Dev_SetVertexShader(IDirect3DVertexShader9* shader) { return Device()->SetVertexShader(shader); }
HRESULT D3D9Dev_CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) {
  return Device()->CreatePixelShader(function, shader);
}
HRESULT D3D9Dev_SetPixelShader(IDirect3DPixelShader9* shader) {
  // Null is recorded as well: it takes the draw back to the fixed-function pixel stages, and the
  // hook learns from it that no shader is set.
  g_boundPixelShader = shader;
  return Device()->SetPixelShader(shader);
}
// The count is in registers of four floats, not in floats: a 4 x 4 matrix is a count of 4, and
// data must hold 16 floats. The integer setters count in fours as well, while the boolean setters
// take one BOOL per register.
HRESULT D3D9Dev_SetVertexShaderConstantF(UINT start, const float* data, UINT count) {
  return Device()->SetVertexShaderConstantF(start, data, count);
}
HRESULT D3D9Dev_SetVertexShaderConstantI(UINT start, const int* data, UINT count) {
  return Device()->SetVertexShaderConstantI(start, data, count);
}
HRESULT D3D9Dev_SetVertexShaderConstantB(UINT start, const BOOL* data, UINT count) {
  return Device()->SetVertexShaderConstantB(start, data, count);
}
HRESULT D3D9Dev_SetPixelShaderConstantF(UINT start, const float* data, UINT count) {
  return Device()->SetPixelShaderConstantF(start, data, count);
}
HRESULT D3D9Dev_SetPixelShaderConstantI(UINT start, const int* data, UINT count) {
  return Device()->SetPixelShaderConstantI(start, data, count);
}
HRESULT D3D9Dev_SetPixelShaderConstantB(UINT start, const BOOL* data, UINT count) {
  return Device()->SetPixelShaderConstantB(start, data, count);
}
HRESULT D3D9Dev_SetStreamSource(IDirect3DVertexBuffer9* buffer, UINT stride) {
  // Stream 0 from byte offset 0 is the only stream these wrappers bind. A draw that starts further
  // into the buffer says so through baseVertex, counted in vertices of the stride given here.
  return Device()->SetStreamSource(0, buffer, 0, stride);
}
HRESULT D3D9Dev_SetIndices(IDirect3DIndexBuffer9* buffer) { return Device()->SetIndices(buffer); }

// ---------------------------------------------------------------- resources

HRESULT D3D9Tex_GetSurfaceLevel(IDirect3DTexture9* texture, UINT level, IDirect3DSurface9** surface) {
  // The level's surface comes with a reference of its own, which the caller releases apart from
  // the texture's.
  return texture->GetSurfaceLevel(level, surface);
}
HRESULT D3D9Tex_LockRect(IDirect3DTexture9* texture, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                         DWORD flags) {
  // A null rectangle locks the whole level. Rows in the locked memory lie Pitch bytes apart, which
  // can be more than width times pixel size: a row of 100 32-bit pixels takes 400 bytes, but the
  // next one may start later. Each lock needs its unlock before the texture is drawn with.
  return texture->LockRect(level, locked, rect, flags);
}
HRESULT D3D9Tex_UnlockRect(IDirect3DTexture9* texture, UINT level) { return texture->UnlockRect(level); }
HRESULT D3D9Cube_GetCubeMapSurface(IDirect3DCubeTexture9* texture, D3DCUBEMAP_FACES face, UINT level,
                                   IDirect3DSurface9** surface) {
  return texture->GetCubeMapSurface(face, level, surface);
}
HRESULT D3D9Cube_LockRect(IDirect3DCubeTexture9* texture, D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked,
                          const RECT* rect, DWORD flags) {
  return texture->LockRect(face, level, locked, rect, flags);
}
HRESULT D3D9Cube_UnlockRect(IDirect3DCubeTexture9* texture, D3DCUBEMAP_FACES face, UINT level) {
  return texture->UnlockRect(face, level);
}
HRESULT D3D9Surf_LockRect(IDirect3DSurface9* surface, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
  return surface->LockRect(locked, rect, flags);
}
HRESULT D3D9Surf_UnlockRect(IDirect3DSurface9* surface) { return surface->UnlockRect(); }
HRESULT D3D9Buf_Lock(IDirect3DVertexBuffer9* buffer, UINT offset, UINT size, void** data, DWORD flags) {
  return buffer->Lock(offset, size, data, flags);
}
HRESULT D3D9Buf_Unlock(IDirect3DVertexBuffer9* buffer) { return buffer->Unlock(); }
HRESULT D3D9Buf_Lock(IDirect3DIndexBuffer9* buffer, UINT offset, UINT size, void** data, DWORD flags) {
  return buffer->Lock(offset, size, data, flags);
}
HRESULT D3D9Buf_Unlock(IDirect3DIndexBuffer9* buffer) { return buffer->Unlock(); }

// ---------------------------------------------------------------- the _ASync family

HRESULT D3D9Dev_CreateRenderTarget_ASync(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                         DWORD quality, BOOL lockable, IDirect3DSurface9** surface, HANDLE* shared,
                                         int loaderThread) {
  if (loaderThread == 0)
    return D3D9Dev_CreateRenderTarget(width, height, format, multiSample, quality, lockable, surface, shared);
  // The arguments are captured by value, but the pointers among them still lead to the caller's
  // variables: the main thread writes the new surface straight into them. They must stay valid
  // until the call returns. The plain wrapper runs inside, so both paths make the same device
  // call.
  return Handed([=] {
    return D3D9Dev_CreateRenderTarget(width, height, format, multiSample, quality, lockable, surface, shared);
  });
}
HRESULT D3D9Dev_CreateDepthStencilSurface_ASync(UINT width, UINT height, D3DFORMAT format,
                                                D3DMULTISAMPLE_TYPE multiSample, DWORD quality, BOOL discard,
                                                IDirect3DSurface9** surface, HANDLE* shared, int loaderThread) {
  if (loaderThread == 0)
    return D3D9Dev_CreateDepthStencilSurface(width, height, format, multiSample, quality, discard, surface, shared);
  return Handed([=] {
    return D3D9Dev_CreateDepthStencilSurface(width, height, format, multiSample, quality, discard, surface, shared);
  });
}
HRESULT D3D9Dev_CreateTexture_ASync(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                    IDirect3DTexture9** texture, HANDLE* shared, int loaderThread) {
  if (loaderThread == 0) return D3D9Dev_CreateTexture(width, height, levels, usage, format, pool, texture, shared);
  return Handed([=] { return D3D9Dev_CreateTexture(width, height, levels, usage, format, pool, texture, shared); });
}
HRESULT D3D9Dev_CreateCubeTexture_ASync(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DCubeTexture9** texture, HANDLE* shared, int loaderThread) {
  if (loaderThread == 0) return D3D9Dev_CreateCubeTexture(edge, levels, usage, format, pool, texture, shared);
  return Handed([=] { return D3D9Dev_CreateCubeTexture(edge, levels, usage, format, pool, texture, shared); });
}
HRESULT D3D9Dev_CreateOffscreenPlainSurface_ASync(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                                  IDirect3DSurface9** surface, HANDLE* shared, int loaderThread) {
  if (loaderThread == 0) return D3D9Dev_CreateOffscreenPlainSurface(width, height, format, pool, surface, shared);
  return Handed([=] { return D3D9Dev_CreateOffscreenPlainSurface(width, height, format, pool, surface, shared); });
}

namespace {

// The buffer creations answer 0 for S_OK and -1 for anything else, and -1 without a device.
template <typename Create>
int BufferCreation(Create create, int loaderThread) {
  // The device test sits inside the function handed over, so it is made on the thread that creates
  // the buffer and right before the creation; a test before the hand-off could be out of date by
  // then.
  const auto run = [&]() -> std::int32_t {
    if (Device() == nullptr) return -1;
    // Compares with S_OK exactly, so the reason for a failure is lost here: out of video memory
    // and an invalid call both come back as -1. Callers of these two must test for -1 and not for
    // an HRESULT.
    return create() == S_OK ? 0 : -1;
  };
  return loaderThread == 0 ? run() : OnMainThread(run);
}

}  // namespace

int D3D9Dev_CreateVertexBuffer_ASync(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                     IDirect3DVertexBuffer9** buffer, int loaderThread) {
  return BufferCreation([=] { return D3D9Dev_CreateVertexBuffer(length, usage, fvf, pool, buffer); }, loaderThread);
}
int D3D9Dev_CreateIndexBuffer_ASync(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                    IDirect3DIndexBuffer9** buffer, int loaderThread) {
  return BufferCreation([=] { return D3D9Dev_CreateIndexBuffer(length, usage, format, pool, buffer); }, loaderThread);
}
HRESULT D3D9Dev_ColorFill_ASync(IDirect3DSurface9* surface, const RECT* rect, DWORD colour, int loaderThread) {
  if (loaderThread == 0) return D3D9Dev_ColorFill(surface, rect, colour);
  return Handed([=] { return D3D9Dev_ColorFill(surface, rect, colour); });
}
HRESULT D3D9Dev_UpdateSurface_ASync(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* destination,
                                    const POINT* destinationPoint, int loaderThread) {
  if (loaderThread == 0) return D3D9Dev_UpdateSurface(source, sourceRect, destination, destinationPoint);
  return Handed([=] { return D3D9Dev_UpdateSurface(source, sourceRect, destination, destinationPoint); });
}
HRESULT D3D9Dev_UpdateTexture_ASync(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* destination,
                                    int loaderThread) {
  if (loaderThread == 0) return D3D9Dev_UpdateTexture(source, destination);
  return Handed([=] { return D3D9Dev_UpdateTexture(source, destination); });
}
HRESULT D3D9Dev_CreateVertexShader_ASync(const DWORD* function, IDirect3DVertexShader9** shader, int loaderThread) {
  if (loaderThread == 0) return D3D9Dev_CreateVertexShader(function, shader);
  return Handed([=] { return D3D9Dev_CreateVertexShader(function, shader); });
}
HRESULT D3D9Dev_CreatePixelShader_ASync(const DWORD* function, IDirect3DPixelShader9** shader, int loaderThread) {
  if (loaderThread == 0) return D3D9Dev_CreatePixelShader(function, shader);
  return Handed([=] { return D3D9Dev_CreatePixelShader(function, shader); });
}
HRESULT D3D9Tex_GetSurfaceLevel_ASync(IDirect3DTexture9* texture, UINT level, IDirect3DSurface9** surface,
                                      int loaderThread) {
  if (loaderThread == 0) return D3D9Tex_GetSurfaceLevel(texture, level, surface);
  return Handed([=] { return D3D9Tex_GetSurfaceLevel(texture, level, surface); });
}
HRESULT D3D9Tex_LockRect_ASync(IDirect3DTexture9* texture, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                               DWORD flags, int loaderThread) {
  // Only the lock itself is handed over. The main thread fills the caller's D3DLOCKED_RECT, and
  // the loader thread can then write the pixels itself before it asks for the unlock in the same
  // way.
  if (loaderThread == 0) return D3D9Tex_LockRect(texture, level, locked, rect, flags);
  return Handed([=] { return D3D9Tex_LockRect(texture, level, locked, rect, flags); });
}
HRESULT D3D9Tex_UnlockRect_ASync(IDirect3DTexture9* texture, UINT level, int loaderThread) {
  if (loaderThread == 0) return D3D9Tex_UnlockRect(texture, level);
  return Handed([=] { return D3D9Tex_UnlockRect(texture, level); });
}
HRESULT D3D9Cube_GetCubeMapSurface_ASync(IDirect3DCubeTexture9* texture, D3DCUBEMAP_FACES face, UINT level,
                                         IDirect3DSurface9** surface, int loaderThread) {
  if (loaderThread == 0) return D3D9Cube_GetCubeMapSurface(texture, face, level, surface);
  return Handed([=] { return D3D9Cube_GetCubeMapSurface(texture, face, level, surface); });
}
HRESULT D3D9Cube_LockRect_ASync(IDirect3DCubeTexture9* texture, D3DCUBEMAP_FACES face, UINT level,
                                D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags, int loaderThread) {
  if (loaderThread == 0) return D3D9Cube_LockRect(texture, face, level, locked, rect, flags);
  return Handed([=] { return D3D9Cube_LockRect(texture, face, level, locked, rect, flags); });
}
HRESULT D3D9Cube_UnlockRect_ASync(IDirect3DCubeTexture9* texture, D3DCUBEMAP_FACES face, UINT level,
                                  int loaderThread) {
  if (loaderThread == 0) return D3D9Cube_UnlockRect(texture, face, level);
  return Handed([=] { return D3D9Cube_UnlockRect(texture, face, level); });
}
HRESULT D3D9Surf_LockRect_ASync(IDirect3DSurface9* surface, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags,
                                int loaderThread) {
  if (loaderThread == 0) return D3D9Surf_LockRect(surface, locked, rect, flags);
  return Handed([=] { return D3D9Surf_LockRect(surface, locked, rect, flags); });
}
HRESULT D3D9Surf_UnlockRect_ASync(IDirect3DSurface9* surface, int loaderThread) {
  if (loaderThread == 0) return D3D9Surf_UnlockRect(surface);
  return Handed([=] { return D3D9Surf_UnlockRect(surface); });
}
HRESULT D3D9Buf_Lock_ASync(IDirect3DVertexBuffer9* buffer, UINT offset, UINT size, void** data, DWORD flags,
                           int loaderThread) {
  if (loaderThread == 0) return D3D9Buf_Lock(buffer, offset, size, data, flags);
  return Handed([=] { return D3D9Buf_Lock(buffer, offset, size, data, flags); });
}
HRESULT D3D9Buf_Unlock_ASync(IDirect3DVertexBuffer9* buffer, int loaderThread) {
  if (loaderThread == 0) return D3D9Buf_Unlock(buffer);
  return Handed([=] { return D3D9Buf_Unlock(buffer); });
}
HRESULT D3D9Buf_Lock_ASync(IDirect3DIndexBuffer9* buffer, UINT offset, UINT size, void** data, DWORD flags,
                           int loaderThread) {
  if (loaderThread == 0) return D3D9Buf_Lock(buffer, offset, size, data, flags);
  return Handed([=] { return D3D9Buf_Lock(buffer, offset, size, data, flags); });
}
HRESULT D3D9Buf_Unlock_ASync(IDirect3DIndexBuffer9* buffer, int loaderThread) {
  if (loaderThread == 0) return D3D9Buf_Unlock(buffer);
  return Handed([=] { return D3D9Buf_Unlock(buffer); });
}
int D3D9_FindMultiSampleType_ASync(D3DFORMAT format, D3DMULTISAMPLE_TYPE* type, DWORD* quality, int strict,
                                   int loaderThread) {
  // Only the value 1 hands the search to the main thread; with any other value it runs at once on
  // the calling thread.
  if (loaderThread != 1) return D3D9_FindMultiSampleType(format, type, quality, strict);
  return OnMainThread([=] { return static_cast<std::int32_t>(D3D9_FindMultiSampleType(format, type, quality, strict)); });
}

std::uint32_t GetDrawDiffuseColour(int blendMode, int blendParam, std::uint32_t brightness, int byteOrderFlag) {
  // Without a blend mode the parameter is ignored and the colour is opaque. With one, only its low
  // 8 bits count: 128 gives 0x80, while 256 wraps round to 0, so callers keep it within 0 to 255.
  const std::uint32_t alpha = blendMode != 0 ? static_cast<std::uint32_t>(blendParam & 0xFF) : 255u;
  // Bits 24 to 31 of the brightness are dropped, so they cannot leak into the alpha.
  const std::uint32_t r = (brightness >> 16) & 0xFF, g = (brightness >> 8) & 0xFF, b = brightness & 0xFF;
  // Shifts bind tighter than the bitwise or, so each channel is placed before they are joined.
  // With blend mode 0 and brightness 0x336699 the result is 0xFF336699, or 0xFF996633 when the
  // flag swaps red and blue.
  return byteOrderFlag ? alpha << 24 | b << 16 | g << 8 | r : alpha << 24 | r << 16 | g << 8 | b;
}

}  // namespace ZeDod
