// The Direct3D 9 device over the one GL context: its implicit swap chain on the device window,
// render targets, surface copies and fills, clears within the viewport; its states live in
// D3D9States (GpuD3D9States.cpp) and its draws in D3D9Drawer (GpuD3D9Draw.cpp), or, with
// shaders or a stage set-up beyond the first stage's plain one, in D3D9Pipeline
// (GpuD3D9Shaders.cpp, GpuD3D9FixedFunction.cpp).
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/gpu/Gpu.h"
#include "platform/gpu/GpuComSlot.h"
#include "platform/gpu/GpuD3D9.h"
#include "platform/gpu/GpuPresent.h"
#include "platform/gpu/GpuProgram.h"
#include "platform/gpu/GpuState.h"
#include "platform/user32/User32.h"

namespace zd_gpu {

namespace {

// One flag for every device in the process, atomic because it may be set from a thread other than
// the one that draws. While it is set, Present and TestCooperativeLevel answer D3DERR_DEVICELOST;
// the draws and the resource calls here do not look at it.
std::atomic<bool> deviceLost{false};

constexpr DWORD kTextures = 16;
constexpr DWORD kTargets = 4;

// Whether a copy between the two surfaces can go texel for texel (glCopyImageSubData, where
// the context has it): two different 2D textures (no cube face) of one uncompressed colour
// format.
bool PlainTexelCopy(Surface& from, Surface& to) {
  // Asked once, on the first call, and kept for the life of the process. The queries need a
  // current context, which StretchRect has ensured with EnterGl before it comes here. Version 4.3
  // or later has the call built in: 4.2 goes on to the extension list, 4.3 and 5.0 return at once.
  static const bool copyImage = [] {
    GLint major = 0, minor = 0, count = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    if (major > 4 || (major == 4 && minor >= 3)) return true;
    // If the query fails, count stays 0, the loop does not run and the answer is no, which sends
    // copies to the blit.
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i) {
      const auto* name = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
      if (name != nullptr && std::strcmp(name, "GL_ARB_copy_image") == 0) return true;
    }
    return false;
  }();
  const GlTexture* a = from.Gl();
  const GlTexture* b = to.Gl();
  // The comparison a != b is between textures, not levels, so two levels of one texture are
  // refused too. Neither pointer is tested for null here: the caller must have made sure that both
  // surfaces have a GL texture.
  return copyImage && a != b && a->gl.internal == b->gl.internal && a->gl.format == b->gl.format &&
         a->gl.type == b->gl.type && a->gl.bytesPerPixel > 0 && !a->IsDepth() && from.FaceTarget() == GL_TEXTURE_2D &&
         to.FaceTarget() == GL_TEXTURE_2D;
}

// The one swap chain of a device. It holds its own reference to the back buffer, so a chain the
// application got from GetSwapChain keeps that surface alive after the device has let go. The
// window is a plain pointer and is not owned.
class SwapChain9 : public Object<IDirect3DSwapChain9> {
 public:
  SwapChain9(SDL_Window* window, Surface* back, UINT interval) : window_(window), back_(back), interval_(interval) {
    back_->AddRef();
  }
  ~SwapChain9() override { back_->Release(); }
  HRESULT Present(const RECT* source, const RECT* destination, HWND, const RGNDATA*, DWORD) override {
    if (!EnterGl()) return D3DERR_INVALIDCALL;
    if (deviceLost) return D3DERR_DEVICELOST;
    // D3DPRESENT_INTERVAL_IMMEDIATE alone turns the wait for vertical sync off. The default, one
    // and longer intervals all come out as 1, so an interval of two still swaps at each refresh.
    const int interval = interval_ == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1;
    // The back buffer's own pixels: a copy a level still owes itself of them stays pending.
    return PresentBufferRect(window_, back_->GlAsItStands(), source, destination, interval, linear_) ? S_OK
                                                                                                 : D3DERR_DEVICELOST;
  }
  // Takes effect from the next Present on; a filter other than D3DTEXF_LINEAR, D3DTEXF_NONE
  // included, means unfiltered stretching.
  void ZdSetPresentStretchFilter(D3DTEXTUREFILTERTYPE filter) override { linear_ = filter == D3DTEXF_LINEAR; }
  HRESULT GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE, IDirect3DSurface9** surface) override {
    // There is a single back buffer, so index 0 alone is valid. The caller gets a reference of its
    // own and must release it.
    if (surface == nullptr || index != 0) return D3DERR_INVALIDCALL;
    back_->AddRef();
    *surface = back_;
    return S_OK;
  }

 private:
  SDL_Window* window_;
  Surface* back_;
  UINT interval_;
  bool linear_ = false;
};

// The device keeps what the application binds (targets, depth surface, textures, shaders, buffers)
// in slots that each hold a reference, and leaves numeric states to D3D9States. Nothing bound
// reaches GL until a draw: both indexed draws flatten their vertices into a list and end in
// DrawPrimitiveUP, which hands the slots and states to the drawer or the pipeline. Copies, fills
// and clears go to the surfaces' own framebuffers instead. Calls that may touch GL begin with
// EnterGl and fail with D3DERR_INVALIDCALL if it does.
class Device9 : public ZdD3D9DeviceDefaults<Object<IDirect3DDevice9Ex>> {
 public:
  // The back buffer gains three references here: for back_, for the swap chain and for target slot
  // 0. The creator's own reference is separate and is dropped by CreateD3D9Device. AcquireContext
  // pairs with the ReleaseContext that ends the destructor.
  Device9(const D3DPRESENT_PARAMETERS& p, SDL_Window* window, Surface* back, bool ex)
      : parameters_(p), window_(window), back_(back), ex_(ex) {
    AcquireContext();
    back_->AddRef();
    chain_ = new SwapChain9(window, back, p.PresentationInterval);
    targets_[0] = back_;
    back_->AddRef();
    states_ = std::make_unique<D3D9States>();
    drawer_ = std::make_unique<D3D9Drawer>();
    pipeline_ = std::make_unique<D3D9Pipeline>();
    targetFramebuffer_ = std::make_unique<D3D9TargetFramebuffer>();
    ResetViewport();
    states_->SetRenderState(D3DRS_ZENABLE, p.EnableAutoDepthStencil ? TRUE : FALSE);
    // The callback gets the device as a bare pointer and holds no reference, so the destructor has
    // to detach it before anything else goes.
    AttachWindowFill(p.hDeviceWindow, this, [](void* device, const RECT& rect, COLORREF colour) {
      return FillShownWindow(static_cast<Device9*>(device)->window_, rect, colour);
    });
  }
  // The order matters: first the fill callback, which still points at this device, then the bound
  // objects, then the helpers, and the context reference last, because the steps before it may
  // still delete GL objects.
  ~Device9() override {
    DetachWindowFill(parameters_.hDeviceWindow, this);
    for (Surface*& target : targets_) Hold(target, static_cast<Surface*>(nullptr));
    Hold(depth_, static_cast<Surface*>(nullptr));
    for (IDirect3DBaseTexture9*& texture : textures_) HoldTexture(texture, static_cast<IDirect3DBaseTexture9*>(nullptr));
    for (IDirect3DBaseTexture9*& texture : vertexTextures_)
      HoldTexture(texture, static_cast<IDirect3DBaseTexture9*>(nullptr));
    Hold(vertexShader_, static_cast<IDirect3DVertexShader9*>(nullptr));
    Hold(pixelShader_, static_cast<IDirect3DPixelShader9*>(nullptr));
    Hold(declaration_, static_cast<IDirect3DVertexDeclaration9*>(nullptr));
    Hold(stream_, static_cast<IDirect3DVertexBuffer9*>(nullptr));
    Hold(indices_, static_cast<IDirect3DIndexBuffer9*>(nullptr));
    chain_->Release();
    back_->Release();
    // Reset by hand, since members would otherwise be destroyed after this body has run, when
    // ReleaseContext has already given up the context their GL objects belong to.
    targetFramebuffer_.reset();
    pipeline_.reset();
    drawer_.reset();
    states_.reset();
    // On another thread the context must not be touched, so the window is left as it is there.
    if (OnOwnerThread()) {
      ForgetShownWindow(window_);
      // The window may go away after its device: the context leaves it first.
      if (SDL_GL_GetCurrentWindow() == window_) MakeHiddenCurrent();
    }
    ReleaseContext();
  }

  HRESULT TestCooperativeLevel() override { return deviceLost ? D3DERR_DEVICELOST : S_OK; }
  HRESULT SetDialogBoxMode(BOOL) override { return S_OK; }
  HRESULT GetDeviceCaps(D3DCAPS9* caps) override {
    if (caps == nullptr || !EnterGl()) return D3DERR_INVALIDCALL;
    *caps = GpuD3D9Caps();
    return S_OK;
  }
  HRESULT GetSwapChain(UINT index, IDirect3DSwapChain9** chain) override {
    if (chain == nullptr || index != 0) return D3DERR_INVALIDCALL;
    chain_->AddRef();
    *chain = chain_;
    return S_OK;
  }
  HRESULT GetBackBuffer(UINT chain, UINT index, D3DBACKBUFFER_TYPE, IDirect3DSurface9** surface) override {
    if (surface == nullptr || chain != 0 || index != 0) return D3DERR_INVALIDCALL;
    back_->AddRef();
    *surface = back_;
    return S_OK;
  }
  HRESULT Present(const RECT* source, const RECT* destination, HWND window, const RGNDATA* dirty) override {
    return chain_->Present(source, destination, window, dirty, 0);
  }
  // Part of the Ex interface, so it succeeds only on a device that was created as Ex.
  HRESULT SetMaximumFrameLatency(UINT) override { return ex_ && EnterGl() ? S_OK : D3DERR_INVALIDCALL; }

  // ---- resources
  HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                        IDirect3DTexture9** texture, HANDLE*) override {
    if (texture == nullptr || !EnterGl()) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    GlFormat gl;
    // GlFormatOfD3D9 both decides whether the format is supported and fills in gl, so it has to
    // run before gl is used. Since the out pointer was cleared above, a refused size or format
    // leaves the caller with null.
    if (width == 0 || height == 0 || width > 16384 || height > 16384 || !GlFormatOfD3D9(format, &gl))
      return D3DERR_INVALIDCALL;
    *texture = new Texture(width, height, levels, usage, format, pool, gl);
    return S_OK;
  }
  HRESULT CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DVolumeTexture9** texture, HANDLE*) override {
    if (texture == nullptr || !EnterGl()) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    GlFormat gl;
    // Volumes are narrower than 2D textures: edges of at most 2048, no more than one level, and
    // neither depth formats nor formats without a fixed number of bytes per pixel.
    if (width == 0 || height == 0 || depth == 0 || width > 2048 || height > 2048 || depth > 2048 || levels > 1 ||
        !GlFormatOfD3D9(format, &gl) || gl.bytesPerPixel == 0 || IsDepthFormat(gl))
      return D3DERR_INVALIDCALL;
    *texture = new VolumeTexture(width, height, depth, format, pool, gl);
    return S_OK;
  }
  HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                            IDirect3DCubeTexture9** texture, HANDLE*) override {
    return CreateD3D9CubeTexture(edge, levels, usage, format, pool, texture);
  }
  // A system-memory texture into a default-pool one of the same shape: volumes, and 2D
  // textures level by level.
  HRESULT UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* destination) override {
    if (source == nullptr || destination == nullptr || !EnterGl()) return D3DERR_INVALIDCALL;
    // One cube texture among the two is enough to go to the cube code, so a cube paired with
    // another kind is judged there.
    if (IsD3D9CubeTexture(source) || IsD3D9CubeTexture(destination)) return UpdateD3D9CubeTexture(source, destination);
    auto* fromVolume = dynamic_cast<VolumeTexture*>(source);
    auto* toVolume = dynamic_cast<VolumeTexture*>(destination);
    // A volume pairs only with a volume; one mixed with a 2D texture fails here before the 2D
    // casts are tried.
    if (fromVolume != nullptr || toVolume != nullptr) {
      return fromVolume != nullptr && toVolume != nullptr && toVolume->UpdateFrom(*fromVolume) ? S_OK
                                                                                               : D3DERR_INVALIDCALL;
    }
    auto* from = dynamic_cast<Texture*>(source);
    auto* to = dynamic_cast<Texture*>(destination);
    // Having no GL texture is what marks the source as system memory, and having one marks the
    // destination as default pool. The source may have more levels than the destination, and the
    // extra ones are ignored: 10 levels into 4 copies levels 0 to 3.
    if (from == nullptr || to == nullptr || from->Gl() != nullptr || to->Gl() == nullptr ||
        from->GetLevelCount() < to->GetLevelCount())
      return D3DERR_INVALIDCALL;
    for (UINT level = 0; level < to->GetLevelCount(); ++level) {
      Surface* a = from->Level(level);
      Surface* b = to->Level(level);
      if (a->Desc().Width != b->Desc().Width || a->Desc().Height != b->Desc().Height ||
          a->Desc().Format != b->Desc().Format)
        return D3DERR_INVALIDCALL;
      b->WriteRows(Whole(b), a->Memory().data(), a->Pitch());
    }
    return S_OK;
  }
  HRESULT CreateVertexBuffer(UINT length, DWORD, DWORD, D3DPOOL, IDirect3DVertexBuffer9** buffer, HANDLE*) override {
    if (buffer == nullptr || !EnterGl()) return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    if (length == 0) return D3DERR_INVALIDCALL;
    *buffer = new Buffer9<IDirect3DVertexBuffer9>(length);
    return S_OK;
  }
  // The format is kept on the buffer because DrawIndexedPrimitive later needs it to tell 2-byte
  // from 4-byte indices; the buffer itself holds plain bytes.
  HRESULT CreateIndexBuffer(UINT length, DWORD, D3DFORMAT format, D3DPOOL, IDirect3DIndexBuffer9** buffer,
                            HANDLE*) override {
    if (buffer == nullptr || !EnterGl()) return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    if (length == 0 || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32)) return D3DERR_INVALIDCALL;
    auto* made = new Buffer9<IDirect3DIndexBuffer9>(length);
    made->IndexFormat = format;
    *buffer = made;
    return S_OK;
  }
  HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample, DWORD,
                             BOOL, IDirect3DSurface9** surface, HANDLE*) override {
    return MakePlain(width, height, format, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET, multiSample, surface);
  }
  HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample, DWORD,
                                    BOOL, IDirect3DSurface9** surface, HANDLE*) override {
    return MakePlain(width, height, format, D3DPOOL_DEFAULT, D3DUSAGE_DEPTHSTENCIL, multiSample, surface);
  }
  HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DSurface9** surface, HANDLE*) override {
    return MakePlain(width, height, format, pool, 0, D3DMULTISAMPLE_NONE, surface);
  }

  // ---- copies and fills
  HRESULT UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* destination,
                        const POINT* point) override {
    // The copy goes from system memory to the destination: a source with a GL texture is refused,
    // and the formats must match because rows are written without conversion.
    auto* from = static_cast<Surface*>(source);
    auto* to = static_cast<Surface*>(destination);
    if (!EnterGl() || from == nullptr || to == nullptr || from->Gl() != nullptr ||
        from->Desc().Format != to->Desc().Format)
      return D3DERR_INVALIDCALL;
    const RECT area = sourceRect != nullptr ? *sourceRect : Whole(from);
    const POINT at = point != nullptr ? *point : POINT{area.left, area.top};
    // The target takes the source area's size, since this call cannot scale: area {8, 8, 24, 16}
    // at point (32, 0) gives {32, 0, 48, 8}. Without a point the area lands at its own
    // coordinates.
    const RECT target{at.x, at.y, at.x + area.right - area.left, at.y + area.bottom - area.top};
    // Nothing is clipped: a rectangle that sticks out of its surface by one texel fails the call.
    // This check also keeps the pointer below within the source's memory.
    if (!Inside(area, from) || !Inside(target, to)) return D3DERR_INVALIDCALL;
    const unsigned char* rows = from->Memory().data() + from->OffsetOf(area.left, area.top);
    // The source's pitch goes along because the rows of a partial area are a full surface row
    // apart in memory.
    to->WriteRows(target, rows, from->Pitch());
    return S_OK;
  }
  HRESULT GetRenderTargetData(IDirect3DSurface9* target, IDirect3DSurface9* destination) override {
    auto* from = static_cast<Surface*>(target);
    auto* to = static_cast<Surface*>(destination);
    // The mirror image of UpdateSurface: here the source must have a GL texture and the
    // destination must not. Size and format must be equal because ReadBack fills the whole
    // destination, with no rectangle and no conversion.
    if (!EnterGl() || from == nullptr || to == nullptr || from->Gl() == nullptr || to->Gl() != nullptr ||
        from->Desc().Width != to->Desc().Width || from->Desc().Height != to->Desc().Height ||
        from->Desc().Format != to->Desc().Format)
      return D3DERR_INVALIDCALL;
    from->ReadBack(to->Memory().data(), to->Pitch());
    return S_OK;
  }
  // Tries the cheapest way first: exchanging the two textures, then a texel copy, then a
  // framebuffer blit, which is the only one that can scale, convert or work on cube faces.
  // Whichever of the last two ran, the destination's alpha is put right at the end.
  HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* destination,
                      const RECT* destinationRect, D3DTEXTUREFILTERTYPE filter) override {
    auto* from = static_cast<Surface*>(source);
    auto* to = static_cast<Surface*>(destination);
    if (!EnterGl() || from == nullptr || to == nullptr || from->Gl() == nullptr || to->Gl() == nullptr)
      return D3DERR_INVALIDCALL;
    const RECT a = sourceRect != nullptr ? *sourceRect : Whole(from);
    const RECT b = destinationRect != nullptr ? *destinationRect : Whole(to);
    // Inside lets empty rectangles through, so they are refused here as well: {5, 0, 5, 10} lies
    // inside a surface but has no width. Mirrored rectangles fail too, so a copy never flips.
    if (!Inside(a, from) || !Inside(b, to) || a.right <= a.left || a.bottom <= a.top || b.right <= b.left ||
        b.bottom <= b.top)
      return D3DERR_INVALIDCALL;
    // Rows are stored top row first, so the rectangles need no turning over.
    const LONG width = a.right - a.left, height = a.bottom - a.top;
    // Equal sizes are part of the condition because glCopyImageSubData cannot stretch.
    const bool plain = PlainTexelCopy(*from, *to) && width == b.right - b.left && height == b.bottom - b.top;
    // All of a level into all of one like it: the two exchange their textures, and the source
    // gets its pixels back only if it is used before it is next overwritten whole (the sub
    // back buffer, cleared each frame after its transfer into the back buffer).
    if (plain && a.left == 0 && a.top == 0 && a.right == static_cast<LONG>(from->Desc().Width) &&
        a.bottom == static_cast<LONG>(from->Desc().Height) && b.left == 0 && b.top == 0 &&
        b.right == static_cast<LONG>(to->Desc().Width) && b.bottom == static_cast<LONG>(to->Desc().Height) &&
        to->TakePixelsOf(*from))
      return S_OK;
    if (plain) {
      // At one size between two 2D levels of one colour format a blit takes every texel as it
      // is, whatever the filter: copied as texels (a software GL draws a blit as a textured
      // pass, where this is a memory copy; the sub back buffer's transfer is one a frame).
      glCopyImageSubData(from->Gl()->name, GL_TEXTURE_2D, static_cast<GLint>(from->LevelIndex()), a.left, a.top, 0,
                         to->Gl()->name, GL_TEXTURE_2D, static_cast<GLint>(to->LevelIndex()), b.left, b.top, 0, width,
                         height, 1);
    } else {
      // Both framebuffer names are fetched before either is bound, so that a bind made while
      // fetching the second could not undo the first.
      const GLuint read = from->Framebuffer();
      const GLuint draw = to->Framebuffer();
      glBindFramebuffer(GL_READ_FRAMEBUFFER, read);
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, draw);
      // A blit obeys the scissor test, so a rectangle left on from earlier work would cut the copy
      // short.
      glDisable(GL_SCISSOR_TEST);
      glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      // Filters other than D3DTEXF_LINEAR fall back to nearest. Only the colour buffer is copied,
      // never depth or stencil.
      glBlitFramebuffer(a.left, a.top, a.right, a.bottom, b.left, b.top, b.right, b.bottom, GL_COLOR_BUFFER_BIT,
                        filter == D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
    }
    // A copy carries the source's alpha along; a target that hides its own takes 1 again.
    if (!from->HidesAlpha()) to->KeepOpaque(b);
    return S_OK;
  }
  HRESULT ColorFill(IDirect3DSurface9* surface, const RECT* rect, DWORD colour) override {
    auto* target = static_cast<Surface*>(surface);
    if (!EnterGl() || target == nullptr || !target->HasGl()) return D3DERR_INVALIDCALL;
    const RECT area = rect != nullptr ? *rect : Whole(target);
    if (!Inside(area, target)) return D3DERR_INVALIDCALL;
    ClearArea(target, area, colour);
    return S_OK;
  }

  // ---- targets and scenes
  HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface) override {
    // Slot 0 can be replaced but not emptied, so draws and clears can count on a first target;
    // slots 1 to 3 accept null, which unbinds them.
    if (!EnterGl() || index >= kTargets || (index == 0 && surface == nullptr)) return D3DERR_INVALIDCALL;
    Hold(targets_[index], static_cast<Surface*>(surface));
    // Must follow the Hold, as ResetViewport reads the size from slot 0. Binding a 256x256 target
    // after a 1280x720 one makes the viewport 256x256, so a caller who wants a smaller viewport
    // has to set it after the target.
    if (index == 0) ResetViewport();
    return S_OK;
  }
  HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface) override {
    if (surface == nullptr || index >= kTargets) return D3DERR_INVALIDCALL;
    *surface = targets_[index];
    // An empty slot is reported as not found and leaves the caller's pointer null; otherwise the
    // caller receives a reference to release.
    if (*surface == nullptr) return D3DERR_NOTFOUND;
    (*surface)->AddRef();
    return S_OK;
  }
  HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface) override {
    if (!EnterGl()) return D3DERR_INVALIDCALL;
    Hold(depth_, static_cast<Surface*>(surface));
    return S_OK;
  }
  HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface) override {
    if (surface == nullptr) return D3DERR_INVALIDCALL;
    *surface = depth_;
    if (depth_ == nullptr) return D3DERR_NOTFOUND;
    depth_->AddRef();
    return S_OK;
  }
  HRESULT BeginScene() override { return EnterGl() ? S_OK : D3DERR_INVALIDCALL; }
  HRESULT EndScene() override { return EnterGl() ? S_OK : D3DERR_INVALIDCALL; }
  HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, DWORD colour, float z, DWORD stencil) override {
    if (!EnterGl()) return D3DERR_INVALIDCALL;
    // A clear is limited to the viewport (and the scissor rectangle while its test is on).
    const RECT view = states_->DrawArea();
    // Without rectangles the loop runs once over the whole drawing area. Both tests are needed, as
    // a count without a pointer, or a pointer with a count of 0, also means no rectangles.
    const DWORD areas = rects != nullptr && count > 0 ? count : 1;
    for (DWORD i = 0; i < areas; ++i) {
      RECT area = view;
      if (rects != nullptr && count > 0) {
        // Each rectangle is cut to the drawing area: {0, 0, 100, 100} against a view of {50, 20,
        // 640, 480} leaves {50, 20, 100, 100}. One wholly outside comes out with right <= left or
        // bottom <= top and is skipped below.
        area = {std::max<LONG>(rects[i].x1, view.left), std::max<LONG>(rects[i].y1, view.top),
                std::min<LONG>(rects[i].x2, view.right), std::min<LONG>(rects[i].y2, view.bottom)};
      }
      if (area.right <= area.left || area.bottom <= area.top) continue;
      // Every bound render target is cleared.
      for (Surface* target : targets_)
        if ((flags & D3DCLEAR_TARGET) != 0 && target != nullptr && target->HasGl())
          ClearArea(target, area, colour);
      const GLbitfield depthBuffers = ((flags & D3DCLEAR_ZBUFFER) ? GL_DEPTH_BUFFER_BIT : 0) |
                                      ((flags & D3DCLEAR_STENCIL) ? GL_STENCIL_BUFFER_BIT : 0);
      // When the surface agrees to put the clear off, nothing is left to do for this rectangle,
      // since its colour targets were cleared above; the loop goes on to the next. If it declines,
      // the clear is done now.
      if (depthBuffers != 0 && depth_ != nullptr && depth_->HasGl() &&
          depth_->DeferDepthClear(area, depthBuffers, z, static_cast<GLint>(stencil)))
        continue;
      if (depthBuffers != 0 && depth_ != nullptr && depth_->Gl() != nullptr) {
        glBindFramebuffer(GL_FRAMEBUFFER, depth_->Framebuffer());
        Scissor(area);
        // glClear obeys the depth and stencil write masks, so both are opened first; with a mask
        // left shut by a draw the clear would do nothing.
        glDepthMask(GL_TRUE);
        glStencilMask(0xFF);
        glClearDepth(z);
        glClearStencil(static_cast<GLint>(stencil));
        glClear(depthBuffers);
        glDisable(GL_SCISSOR_TEST);
      }
    }
    return S_OK;
  }
  HRESULT SetViewport(const D3DVIEWPORT9* viewport) override {
    if (!EnterGl()) return D3DERR_INVALIDCALL;
    return states_->SetViewport(viewport);
  }
  HRESULT GetViewport(D3DVIEWPORT9* viewport) override {
    if (viewport == nullptr) return D3DERR_INVALIDCALL;
    *viewport = states_->Viewport();
    return S_OK;
  }
  HRESULT SetScissorRect(const RECT* rect) override {
    return EnterGl() ? states_->SetScissorRect(rect) : D3DERR_INVALIDCALL;
  }
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override {
    return EnterGl() ? states_->SetTransform(state, matrix) : D3DERR_INVALIDCALL;
  }
  HRESULT SetMaterial(const D3DMATERIAL9* material) override {
    return EnterGl() ? states_->SetMaterial(material) : D3DERR_INVALIDCALL;
  }
  HRESULT GetMaterial(D3DMATERIAL9* material) override { return states_->GetMaterial(material); }
  HRESULT SetLight(DWORD index, const D3DLIGHT9* light) override {
    return EnterGl() ? states_->SetLight(index, light) : D3DERR_INVALIDCALL;
  }
  HRESULT LightEnable(DWORD index, BOOL enable) override {
    return EnterGl() ? states_->LightEnable(index, enable) : D3DERR_INVALIDCALL;
  }

  // ---- states
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override {
    return EnterGl() ? states_->SetRenderState(state, value) : D3DERR_INVALIDCALL;
  }
  HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override {
    // The getters read the stored states and make no GL call, which is why they do without EnterGl
    // while the setters ask for it.
    return states_->GetRenderState(state, value);
  }
  HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override {
    return EnterGl() ? states_->SetSamplerState(sampler, type, value) : D3DERR_INVALIDCALL;
  }
  HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override {
    return states_->GetSamplerState(sampler, type, value);
  }
  HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override {
    if (!EnterGl()) return D3DERR_INVALIDCALL;
    // Two separate ranges: stages 0 to 15 go to the pixel slots, and the vertex samplers are moved
    // down to start at 0, so kFirstVertexSampler + 2 lands in vertexTextures_[2]. Numbers between
    // or beyond the ranges are refused. Null empties a slot.
    if (stage < kTextures) {
      HoldTexture(textures_[stage], texture);
    } else if (stage >= D3D9States::kFirstVertexSampler &&
               stage < D3D9States::kFirstVertexSampler + D3D9States::kVertexSamplers) {
      HoldTexture(vertexTextures_[stage - D3D9States::kFirstVertexSampler], texture);
    } else {
      return D3DERR_INVALIDCALL;
    }
    return S_OK;
  }
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override {
    return EnterGl() ? states_->SetTextureStageState(stage, type, value) : D3DERR_INVALIDCALL;
  }
  HRESULT SetFVF(DWORD fvf) override {
    if (!EnterGl()) return D3DERR_INVALIDCALL;
    fvf_ = fvf;
    return S_OK;
  }
  // The shader constants, kept as the six register files the programs read.
  HRESULT SetVertexShaderConstantF(UINT start, const float* data, UINT count) override { return Constants(0, start, data, count); }
  HRESULT SetVertexShaderConstantI(UINT start, const int* data, UINT count) override { return Constants(1, start, data, count); }
  HRESULT SetVertexShaderConstantB(UINT start, const BOOL* data, UINT count) override { return Constants(2, start, data, count); }
  HRESULT SetPixelShaderConstantF(UINT start, const float* data, UINT count) override { return Constants(3, start, data, count); }
  HRESULT SetPixelShaderConstantI(UINT start, const int* data, UINT count) override { return Constants(4, start, data, count); }
  HRESULT SetPixelShaderConstantB(UINT start, const BOOL* data, UINT count) override { return Constants(5, start, data, count); }
  // Shaders from our blobs and vertex declarations.
  HRESULT CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader) override {
    return CreateD3D9VertexShader(function, shader);
  }
  HRESULT CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) override {
    return CreateD3D9PixelShader(function, shader);
  }
  HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** made) override {
    return CreateD3D9VertexDeclaration(elements, made);
  }
  HRESULT SetVertexShader(IDirect3DVertexShader9* shader) override {
    if (!EnterGl()) return D3DERR_INVALIDCALL;
    Hold(vertexShader_, shader);
    return S_OK;
  }
  HRESULT SetPixelShader(IDirect3DPixelShader9* shader) override {
    if (!EnterGl()) return D3DERR_INVALIDCALL;
    Hold(pixelShader_, shader);
    return S_OK;
  }
  HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) override {
    if (!EnterGl()) return D3DERR_INVALIDCALL;
    Hold(declaration_, declaration);
    return S_OK;
  }
  // Stream 0 and the indices of DrawIndexedPrimitive: buffers of ours.
  HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) override {
    // Draws read a single stream from its first byte, so another stream or a non-zero offset is
    // refused here rather than drawn wrongly later.
    if (stream != 0 || offset != 0 || !EnterGl()) return D3DERR_INVALIDCALL;
    // The cast checks that the buffer is of the class whose Bytes() DrawIndexedPrimitive reads.
    // Null passes and unbinds the stream. A stride of 0 is accepted here and refused when drawing.
    if (buffer != nullptr && dynamic_cast<Buffer9<IDirect3DVertexBuffer9>*>(buffer) == nullptr) return D3DERR_INVALIDCALL;
    Hold(stream_, buffer);
    streamStride_ = stride;
    return S_OK;
  }
  HRESULT SetIndices(IDirect3DIndexBuffer9* buffer) override {
    if (!EnterGl()) return D3DERR_INVALIDCALL;
    if (buffer != nullptr && dynamic_cast<Buffer9<IDirect3DIndexBuffer9>*>(buffer) == nullptr) return D3DERR_INVALIDCALL;
    Hold(indices_, buffer);
    return S_OK;
  }
  // Indexed vertices from the bound buffers, each index counted from `baseVertex`: picked out
  // into a plain list as DrawIndexedPrimitiveUP does.
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT, UINT, UINT startIndex,
                               UINT primitives) override {
    // A dynamic_cast of a null slot gives null, so this one check covers both an unbound buffer
    // and one of a foreign class.
    auto* vertices = dynamic_cast<Buffer9<IDirect3DVertexBuffer9>*>(stream_);
    auto* indices = dynamic_cast<Buffer9<IDirect3DIndexBuffer9>*>(indices_);
    if (vertices == nullptr || indices == nullptr || streamStride_ == 0 || primitives == 0) return D3DERR_INVALIDCALL;
    const std::size_t count = VertexCountOf(type, primitives);
    const std::size_t indexBytes = indices->IndexFormat == D3DFMT_INDEX32 ? 4 : 2;
    const std::vector<unsigned char>& from = vertices->Bytes();
    const std::vector<unsigned char>& table = indices->Bytes();
    // Everything the draw will read from the index buffer is checked at once, in bytes: two listed
    // triangles from index 6 with 16-bit indices need (6 + 6) * 2 = 24 bytes. The sum is made in
    // size_t so that it does not wrap at 32 bits.
    if ((std::size_t{startIndex} + count) * indexBytes > table.size()) return D3DERR_INVALIDCALL;
    std::vector<unsigned char> list(count * streamStride_);
    for (std::size_t i = 0; i < count; ++i) {
      // Starts at 0 because a 16-bit index fills just two of its four bytes; on a little-endian
      // machine those are the low ones, so the value comes out right.
      std::uint32_t index = 0;
      std::memcpy(&index, table.data() + (startIndex + i) * indexBytes, indexBytes);
      // Signed 64-bit, because baseVertex may be negative. With a stride of 20, index 3 and base
      // 10 give byte 260, which needs a buffer of at least 280 bytes; index 3 and base -5 give
      // -40, and the call fails before anything is drawn.
      const std::int64_t at = (static_cast<std::int64_t>(index) + baseVertex) * streamStride_;
      if (at < 0 || static_cast<std::size_t>(at) + streamStride_ > from.size()) return D3DERR_INVALIDCALL;
      std::memcpy(list.data() + i * streamStride_, from.data() + at, streamStride_);
    }
    return DrawPrimitiveUP(type, primitives, list.data(), streamStride_);
  }

  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitives, const void* data, UINT stride) override {
    if (!EnterGl()) return D3DERR_INVALIDCALL;
    // Untransformed vertices without a vertex shader go through the generated vertex stage,
    // and a draw that tests depth through the pipeline, which joins the depth surface.
    const bool untransformed = (fvf_ & 0x00E) == D3DFVF_XYZ && vertexShader_ == nullptr;
    // The plain drawer takes a draw only if all of this holds: no shader of either kind, vertices
    // already transformed, no state beyond the first stage's and no depth in use. For the first
    // test, 0x00E masks the position bits of the FVF: pre-transformed D3DFVF_XYZRHW leaves 0x004,
    // while D3DFVF_XYZ leaves 0x002 and goes to the pipeline.
    if (!untransformed && vertexShader_ == nullptr && pixelShader_ == nullptr && D3D9FirstStageOnly(*states_) &&
        !D3D9DepthInUse(*states_, targets_[0], depth_))
      return drawer_->DrawUP({targets_[0], states_.get(), fvf_, textures_}, type, primitives, data, stride);
    D3D9PipelineInputs in{targets_[0], states_.get(), fvf_, textures_, declaration_, vertexShader_, pixelShader_,
                          targets_, targetFramebuffer_.get()};
    // Passed on even when this draw does not use depth, for instance when it came here because of
    // a shader.
    in.depth = depth_;
    return pipeline_->DrawUP(in, type, primitives, data, stride);
  }
  // Indexed vertices from memory: the indices pick the vertices out into a plain list first.
  HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertices, UINT primitives,
                                 const void* indices, D3DFORMAT indexFormat, const void* data, UINT stride) override {
    // Checked before the loop reads through either pointer. EnterGl is left to DrawPrimitiveUP, as
    // picking the vertices out needs no GL.
    if (indices == nullptr || data == nullptr || primitives == 0 || stride == 0) return D3DERR_INVALIDCALL;
    if (indexFormat != D3DFMT_INDEX16 && indexFormat != D3DFMT_INDEX32) return D3DERR_INVALIDCALL;
    const UINT count = static_cast<UINT>(VertexCountOf(type, primitives));
    std::vector<unsigned char> list(std::size_t{count} * stride);
    const auto* from = static_cast<const unsigned char*>(data);
    for (UINT i = 0; i < count; ++i) {
      const UINT index = indexFormat == D3DFMT_INDEX16 ? static_cast<const std::uint16_t*>(indices)[i]
                                                       : static_cast<const std::uint32_t*>(indices)[i];
      // Valid indices run from minIndex to minIndex + vertices - 1: with 10 and 4 that is 10 to
      // 13. The subtraction is written this way because minIndex + vertices could wrap around,
      // while index - minIndex cannot after the first test.
      if (index < minIndex || index - minIndex >= vertices) return D3DERR_INVALIDCALL;
      // The index counts from the start of data, not from minIndex, which serves only as a bound.
      std::memcpy(list.data() + std::size_t{i} * stride, from + std::size_t{index} * stride, stride);
    }
    return DrawPrimitiveUP(type, primitives, list.data(), stride);
  }

 private:
  static void HoldTexture(IDirect3DBaseTexture9*& slot, IDirect3DBaseTexture9* texture) { Hold(slot, texture); }
  // Four primitives make 4 points, 8 vertices for a line list, 5 for a line strip, 12 for a
  // triangle list and 6 for a strip or fan, which share the last case. Widening to size_t before
  // the arithmetic keeps large counts from wrapping.
  static std::size_t VertexCountOf(D3DPRIMITIVETYPE type, UINT primitives) {
    return type == D3DPT_POINTLIST      ? primitives
           : type == D3DPT_LINELIST     ? std::size_t{primitives} * 2
           : type == D3DPT_LINESTRIP    ? std::size_t{primitives} + 1
           : type == D3DPT_TRIANGLELIST ? std::size_t{primitives} * 3
                                        : std::size_t{primitives} + 2;
  }

  static bool IsDepthFormat(const GlFormat& gl) {
    return gl.format == GL_DEPTH_COMPONENT || gl.format == GL_DEPTH_STENCIL;
  }
  static RECT Whole(const Surface* surface) {
    return {0, 0, static_cast<LONG>(surface->Desc().Width), static_cast<LONG>(surface->Desc().Height)};
  }
  // Right and bottom are exclusive, so a rectangle may end exactly at the surface's width and
  // height. Empty rectangles count as inside; callers that cannot use them test for that
  // themselves.
  static bool Inside(const RECT& r, const Surface* surface) {
    return r.left >= 0 && r.top >= 0 && r.right <= static_cast<LONG>(surface->Desc().Width) &&
           r.bottom <= static_cast<LONG>(surface->Desc().Height) && r.left <= r.right && r.top <= r.bottom;
  }
  // Leaves the scissor test on, so the caller must turn it off after its clear. The top edge is
  // used directly as GL's lower edge, which fits because surfaces store their top row first.
  static void Scissor(const RECT& area) {
    glEnable(GL_SCISSOR_TEST);
    glScissor(area.left, area.top, area.right - area.left, area.bottom - area.top);
  }
  static void ClearArea(Surface* target, const RECT& area, DWORD colour) {
    // The alpha a target hides stays 1 whatever the colour's.
    if (target->HidesAlpha()) colour |= 0xFF000000u;
    // Pixels the target still owes itself are not worth copying under a clear of all of it.
    const RECT whole = Whole(target);
    // Only a clear that covers the whole surface may drop the owed pixels; after a partial one,
    // those outside the area are still needed.
    if (area.left <= whole.left && area.top <= whole.top && area.right >= whole.right && area.bottom >= whole.bottom)
      target->ForgoOwedCopy();
    glBindFramebuffer(GL_FRAMEBUFFER, target->Framebuffer());
    Scissor(area);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // The colour is packed as ARGB with 8 bits each: 0x80FF0000 gives red 1, green 0, blue 0 and
    // alpha 128 / 255, about 0.5.
    glClearColor(((colour >> 16) & 0xFF) / 255.0f, ((colour >> 8) & 0xFF) / 255.0f, (colour & 0xFF) / 255.0f,
                 ((colour >> 24) & 0xFF) / 255.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
  }

  void ResetViewport() {
    Surface* target = targets_[0];
    states_->ResetViewport(target != nullptr ? target->Desc().Width : 1,
                           target != nullptr ? target->Desc().Height : 1);
  }

  // The shared path of the three surface creation calls, which differ in pool and usage.
  // Multisampling is answered first, with D3DERR_NOTAVAILABLE, so a caller probing for it gets
  // that answer whatever the size or format.
  HRESULT MakePlain(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool, DWORD usage,
                    D3DMULTISAMPLE_TYPE multiSample, IDirect3DSurface9** surface) {
    if (surface == nullptr || !EnterGl()) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    GlFormat gl;
    if (multiSample != D3DMULTISAMPLE_NONE) return D3DERR_NOTAVAILABLE;
    if (width == 0 || height == 0 || width > 16384 || height > 16384 || !GlFormatOfD3D9(format, &gl))
      return D3DERR_INVALIDCALL;
    *surface = MakeSurface(width, height, format, pool, usage, gl);
    return S_OK;
  }

  // The file number picks the register set: 0 to 2 are the vertex shader's float, int and bool
  // registers, 3 to 5 the pixel shader's. The data pointer loses its type here, so the number
  // alone tells D3D9States how to read it.
  HRESULT Constants(int file, UINT start, const void* data, UINT count) {
    return EnterGl() ? states_->SetConstants(file, start, data, count) : D3DERR_INVALIDCALL;
  }

  // Kept with the back buffer's size and format filled in; its window handle is also what the fill
  // callback is attached and detached by.
  D3DPRESENT_PARAMETERS parameters_;
  SDL_Window* window_;
  // A reference apart from the one in targets_[0], so the back buffer stays alive while another
  // target is bound.
  Surface* back_;
  bool ex_;
  SwapChain9* chain_ = nullptr;
  Surface* targets_[kTargets] = {};
  Surface* depth_ = nullptr;
  IDirect3DBaseTexture9* textures_[kTextures] = {};
  IDirect3DBaseTexture9* vertexTextures_[D3D9States::kVertexSamplers] = {};
  DWORD fvf_ = 0;
  std::unique_ptr<D3D9States> states_;
  std::unique_ptr<D3D9Drawer> drawer_;
  IDirect3DVertexShader9* vertexShader_ = nullptr;
  IDirect3DPixelShader9* pixelShader_ = nullptr;
  IDirect3DVertexDeclaration9* declaration_ = nullptr;
  std::unique_ptr<D3D9Pipeline> pipeline_;
  IDirect3DVertexBuffer9* stream_ = nullptr;
  UINT streamStride_ = 0;
  IDirect3DIndexBuffer9* indices_ = nullptr;
  std::unique_ptr<D3D9TargetFramebuffer> targetFramebuffer_;
};

}  // namespace

// The device pointer must not be null: it is cleared at once, so each failure leaves null behind.
// Requests that cannot be met are turned away before the context is acquired or the window's
// pixels are taken, so a failed call changes nothing on the window.
HRESULT CreateD3D9Device(const D3DPRESENT_PARAMETERS& given, bool ex, IDirect3DDevice9Ex** device) {
  *device = nullptr;
  if (given.MultiSampleType != D3DMULTISAMPLE_NONE) return D3DERR_NOTAVAILABLE;
  D3DPRESENT_PARAMETERS p = given;
  SDL_Window* window = ZdGetSdlWindow(p.hDeviceWindow);
  if (window == nullptr || (SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL) == 0) return D3DERR_INVALIDCALL;
  if (p.BackBufferFormat == D3DFMT_UNKNOWN) p.BackBufferFormat = D3DFMT_X8R8G8B8;
  GlFormat gl;
  if (!GlFormatOfD3D9(p.BackBufferFormat, &gl) || gl.bytesPerPixel == 0) return D3DERR_NOTAVAILABLE;
  // A temporary reference that keeps the context up while the back buffer is made, before the
  // device exists to hold its own.
  if (!AcquireContext()) return D3DERR_NOTAVAILABLE;
  // One missing dimension replaces both: 800 by 0 takes the window's drawable size, not 800 by its
  // height. The lower bound of 1 keeps a window with no area from asking for an empty surface.
  if (p.BackBufferWidth == 0 || p.BackBufferHeight == 0) {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window, &w, &h);
    p.BackBufferWidth = static_cast<UINT>(std::max(w, 1));
    p.BackBufferHeight = static_cast<UINT>(std::max(h, 1));
  }
  // The window's pixels are the device's from now on: GDI lets go of its renderer.
  ZdReleaseWindowPixels(p.hDeviceWindow);
  Surface* back = MakeSurface(p.BackBufferWidth, p.BackBufferHeight, p.BackBufferFormat, D3DPOOL_DEFAULT,
                              D3DUSAGE_RENDERTARGET, gl);
  *device = new Device9(p, window, back, ex);
  // The device and its swap chain hold their own references by now, so the one from MakeSurface is
  // given back; keeping it would leak the back buffer.
  back->Release();
  ReleaseContext();  // the device took its own reference
  return S_OK;
}

}  // namespace zd_gpu

// Stays in force until it is called again with false, across devices made in the meantime.
void ZdGpuD3D9SetDeviceLostForTest(bool lost) { zd_gpu::deviceLost = lost; }
