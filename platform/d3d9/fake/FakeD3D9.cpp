/*
 * Serves Direct3D 9 from memory so that tests can steer it and read back what was asked of it.
 * FakeD3D9Install stores the setup and registers the creation functions; from there control runs
 * from the creation function to FakeObject, then FakeDevice, then the surfaces, textures and
 * buffers it makes. Methods write a text line to the shared log, and those that go through Refused
 * may then answer an error instead of acting. The setup, the log and the refusal counts are shared
 * by the whole process, so a test installs its setup before it loads the module.
 */
#include "platform/d3d9/fake/FakeD3D9.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <sstream>

#include "platform/d3d11/ComObject.h"
#include "platform/d3d9/D3D9Modules.h"

namespace {

// Read at the time of each call, not copied into objects: a later FakeD3D9Install changes the
// answers of objects that are already alive.
FakeD3D9Setup setup;
std::mutex logMutex;
std::vector<std::string> calls;
// Counts inner objects too. A device adds 3 (itself, its back buffer, its swap chain) and a
// texture adds 2 (itself and its level 0 surface), so a leaked device shows as more than one.
std::atomic<int> liveObjects{0};
// How often each listed name was called, whether or not that call was refused. FakeD3D9ClearCalls
// empties it, so RefuseAt and RefuseFirst count from the last clear.
std::map<std::string, int> refusalCounts;
// Written before the refusal check of a device creation, so the parameters of a refused attempt
// are kept as well.
D3DPRESENT_PARAMETERS lastParameters{};
std::vector<unsigned char> lastVolumeBytes;

// Lower case without leading zeros: 128 gives "0x80". The longest text, "0x" with eight digits and
// the ending zero, takes 11 of the 16 characters.
std::string Hex(DWORD value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", value);
  return text;
}

// A null rectangle reads "null", so a test can tell "the whole surface" from an explicit rectangle
// such as "{0,0,640,480}".
std::string Rect(const RECT* rect) {
  if (rect == nullptr) return "null";
  std::ostringstream out;
  out << '{' << rect->left << ',' << rect->top << ',' << rect->right << ',' << rect->bottom << '}';
  return out.str();
}

void Log(const std::string& text) {
  std::lock_guard lock(logMutex);
  calls.push_back(text);
}

// Logs the call and tells whether the setup refuses it.
bool Refused(const std::string& name, const std::string& arguments = "") {
  // Logged before the decision, so a refused call is in the log like one that passed.
  Log(name + "(" + arguments + ")");
  // The whole name must match, without arguments: "Object.CreateDevice" in the list does not
  // refuse "Object.CreateDeviceEx". Names that are not listed are not counted.
  if (std::find(setup.RefuseCalls.begin(), setup.RefuseCalls.end(), name) == setup.RefuseCalls.end()) return false;
  // The index is the count before this call, so the first call of a name has index 0.
  const int index = refusalCounts[name]++;
  // RefuseFirst wins over RefuseAt when both are set. With RefuseFirst 2, indexes 0 and 1 are
  // refused and index 2 passes.
  if (setup.RefuseFirst > 0) return index < setup.RefuseFirst;
  // At the default of -1 each call of a listed name is refused; with RefuseAt 2 the third one
  // alone is.
  return setup.RefuseAt < 0 || index == setup.RefuseAt;
}

// Base of the COM objects here. Counting in the constructor and destructor ties the live count to
// the real lifetime of the object, so it falls when the last reference is released and not at each
// Release.
template <typename Interface>
class Fake : public ZdComObject<Interface> {
 public:
  Fake() { ++liveObjects; }
  ~Fake() override { --liveObjects; }
};

// A surface with real memory behind it. It takes 4 bytes a pixel whatever the format: 640 by 480
// gives a pitch of 2560 and 1228800 bytes. The width is widened to size_t first, so the product is
// not cut to 32 bits where size_t is larger.
class FakeSurface : public Fake<IDirect3DSurface9> {
 public:
  explicit FakeSurface(const D3DSURFACE_DESC& desc)
      : desc_(desc), bytes_(std::size_t{desc.Width} * desc.Height * 4) {}
  HRESULT GetDesc(D3DSURFACE_DESC* desc) override {
    if (desc != nullptr) *desc = desc_;
    return S_OK;
  }
  // The rectangle and flags are logged but do not move the pointer: pBits is the first byte of the
  // whole surface even when a part is locked. On refusal the locked structure is left as the
  // caller had it.
  HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override {
    if (Refused("Surface.LockRect", Rect(rect) + ", " + Hex(flags))) return D3DERR_INVALIDCALL;
    locked->Pitch = static_cast<INT>(desc_.Width * 4);
    locked->pBits = bytes_.data();
    return S_OK;
  }
  HRESULT UnlockRect() override {
    Log("Surface.UnlockRect()");
    return S_OK;
  }

 private:
  D3DSURFACE_DESC desc_;
  std::vector<std::uint8_t> bytes_;
};

// The caller owns the one reference of the new surface. The description helper takes its arguments
// in another order (format, usage, pool, then size), so keep the two lists apart when changing
// either.
IDirect3DSurface9* MakeSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool, DWORD usage) {
  return new FakeSurface(ZdD3D9SurfaceDesc(format, usage, pool, width, height));
}

// A texture of one level, however many were asked for. The level is a surface of its own, and the
// texture holds one reference to it for its whole life.
class FakeTexture : public Fake<IDirect3DTexture9> {
 public:
  FakeTexture(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool, DWORD usage)
      : level0_(MakeSurface(width, height, format, pool, usage)) {}
  // Gives back the texture's own reference; a surface handed out by GetSurfaceLevel has another
  // and lives on until its holder releases it.
  ~FakeTexture() override { level0_->Release(); }
  DWORD GetLevelCount() override { return 1; }
  HRESULT GetLevelDesc(UINT, D3DSURFACE_DESC* desc) override { return level0_->GetDesc(desc); }
  HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override {
    Log("Texture.GetSurfaceLevel(" + std::to_string(level) + ")");
    if (level != 0) return D3DERR_INVALIDCALL;
    level0_->AddRef();
    *surface = level0_;
    return S_OK;
  }
  // The lock is passed to the surface, so it is logged and refused under "Surface.LockRect", not
  // under a texture name. A level other than 0 fails without a log line.
  HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override {
    return level == 0 ? level0_->LockRect(locked, rect, flags) : D3DERR_INVALIDCALL;
  }
  HRESULT UnlockRect(UINT) override { return level0_->UnlockRect(); }

 private:
  IDirect3DSurface9* level0_;
};

// A volume of one level with 4 bytes a texel: 32 by 32 by 32 has a row pitch of 128, a slice pitch
// of 4096 and 131072 bytes. The box passed to a lock is ignored and the start of the volume is
// given.
class FakeVolume : public Fake<IDirect3DVolumeTexture9> {
 public:
  FakeVolume(UINT width, UINT height, UINT depth, D3DPOOL pool)
      : width_(width), height_(height), pool_(pool), bytes_(std::size_t{width} * height * depth * 4) {}
  DWORD GetLevelCount() override { return 1; }
  HRESULT LockBox(UINT level, D3DLOCKED_BOX* locked, const D3DBOX*, DWORD flags) override {
    // Refused stands first so that a lock of a wrong level is still logged and counted.
    if (Refused("Volume.LockBox", std::to_string(level) + ", " + Hex(flags)) || level != 0) return D3DERR_INVALIDCALL;
    locked->RowPitch = static_cast<INT>(width_ * 4);
    locked->SlicePitch = static_cast<INT>(width_ * height_ * 4);
    locked->pBits = bytes_.data();
    return S_OK;
  }
  HRESULT UnlockBox(UINT) override {
    Log("Volume.UnlockBox()");
    return S_OK;
  }
  D3DPOOL Pool() const { return pool_; }
  // A reference to the storage itself, because UpdateTexture writes the destination through it.
  std::vector<unsigned char>& Bytes() { return bytes_; }

 private:
  UINT width_, height_;
  D3DPOOL pool_;
  std::vector<unsigned char> bytes_;
};

// Locks of index buffers leave no log line and cannot be refused, unlike those of vertex buffers.
// The offset is added unchecked, so it must lie within the length.
class FakeIndexBuffer : public Fake<IDirect3DIndexBuffer9> {
 public:
  explicit FakeIndexBuffer(UINT length) : bytes_(length) {}
  HRESULT Lock(UINT offset, UINT, void** data, DWORD) override {
    *data = bytes_.data() + offset;
    return S_OK;
  }
  HRESULT Unlock() override { return S_OK; }

 private:
  std::vector<unsigned char> bytes_;
};

class FakeVertexBuffer : public Fake<IDirect3DVertexBuffer9> {
 public:
  explicit FakeVertexBuffer(UINT length) : bytes_(length) {}
  HRESULT Lock(UINT offset, UINT, void** data, DWORD flags) override {
    // The offset is logged but not compared with the length of the buffer; the caller must keep it
    // inside.
    if (Refused("VertexBuffer.Lock", std::to_string(offset) + ", " + Hex(flags))) return D3DERR_INVALIDCALL;
    *data = bytes_.data() + offset;
    return S_OK;
  }
  HRESULT Unlock() override { return S_OK; }

 private:
  std::vector<unsigned char> bytes_;
};

// Holds its own reference to the device's back buffer, so a chain that a caller still keeps after
// the device is gone has a valid surface.
class FakeSwapChain : public Fake<IDirect3DSwapChain9> {
 public:
  explicit FakeSwapChain(IDirect3DSurface9* back) : back_(back) { back_->AddRef(); }
  ~FakeSwapChain() override { back_->Release(); }
  HRESULT Present(const RECT* source, const RECT* destination, HWND, const RGNDATA*, DWORD flags) override {
    // A refused present answers a lost device, not an invalid call, so a test can drive the
    // caller's recovery path by listing this name.
    if (Refused("SwapChain.Present", Rect(source) + ", " + Rect(destination) + ", " + Hex(flags)))
      return D3DERR_DEVICELOST;
    return S_OK;
  }
  // The same surface whatever the index, and no log line; the device's own GetBackBuffer does log.
  HRESULT GetBackBuffer(UINT, D3DBACKBUFFER_TYPE, IDirect3DSurface9** surface) override {
    back_->AddRef();
    *surface = back_;
    return S_OK;
  }

 private:
  IDirect3DSurface9* back_;
};

// The device: every method is recorded by name and answers S_OK; the ones with results fill them.
template <typename Interface>
class RecordingDevice : public Fake<Interface> {
 public:
// Makes one override for each method in the device's method list: a method X logs "Device.X()"
// with no arguments. The parameters are not touched, so a method that must fill a result, or whose
// values a test reads, needs its own override in FakeDevice.
#define ZD_FAKE_RECORD(name, params, args) \
  HRESULT name params override { return Refused("Device." #name) ? D3DERR_INVALIDCALL : S_OK; }
  ZD_D3D9_DEVICE_METHODS(ZD_FAKE_RECORD)
#undef ZD_FAKE_RECORD
};

// Serves both kinds of device: CreateDevice and CreateDeviceEx make the same class, and ex_ tells
// them apart where the answer differs.
class FakeDevice : public RecordingDevice<IDirect3DDevice9Ex> {
 public:
  // Sizes of 0 are raised to 1, since no window is asked for its size: 0 by 0 gives a back buffer
  // of 1 by 1. After construction the back buffer has two references, the device's and the
  // chain's.
  FakeDevice(const D3DPRESENT_PARAMETERS& p, bool ex) : parameters_(p), ex_(ex) {
    back_ = MakeSurface(std::max(p.BackBufferWidth, 1u), std::max(p.BackBufferHeight, 1u), p.BackBufferFormat,
                        D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET);
    chain_ = new FakeSwapChain(back_);
  }
  ~FakeDevice() override {
    chain_->Release();
    back_->Release();
  }
  // Goes through Log, not Refused, so listing this name in RefuseCalls has no effect;
  // setup.CooperativeLevel decides the answer. The same holds for the other methods that call Log
  // directly.
  HRESULT TestCooperativeLevel() override {
    Log("Device.TestCooperativeLevel()");
    return setup.CooperativeLevel;
  }
  HRESULT GetDeviceCaps(D3DCAPS9* caps) override {
    Log("Device.GetDeviceCaps()");
    *caps = FakeD3D9Caps(setup.Profile);
    return S_OK;
  }
  HRESULT GetSwapChain(UINT index, IDirect3DSwapChain9** chain) override {
    Log("Device.GetSwapChain(" + std::to_string(index) + ")");
    // The caller gets a reference of its own and must release it, or the chain and its back buffer
    // stay in the live count.
    chain_->AddRef();
    *chain = chain_;
    return S_OK;
  }
  HRESULT GetBackBuffer(UINT chain, UINT index, D3DBACKBUFFER_TYPE, IDirect3DSurface9** surface) override {
    Log("Device.GetBackBuffer(" + std::to_string(chain) + ", " + std::to_string(index) + ")");
    back_->AddRef();
    *surface = back_;
    return S_OK;
  }
  HRESULT Present(const RECT* source, const RECT* destination, HWND, const RGNDATA*) override {
    return Refused("Device.Present", Rect(source) + ", " + Rect(destination)) ? D3DERR_DEVICELOST : S_OK;
  }
  // Flags and colour are written in hex and the depth as a stream prints it: a clear to 0xff000000
  // with flags 3, depth 1.0 and stencil 0 reads "0, 0x3, 0xff000000, 1, 0".
  HRESULT Clear(DWORD count, const D3DRECT*, DWORD flags, DWORD colour, float z, DWORD stencil) override {
    std::ostringstream out;
    out << count << ", " << Hex(flags) << ", " << Hex(colour) << ", " << z << ", " << stencil;
    return Refused("Device.Clear", out.str()) ? D3DERR_INVALIDCALL : S_OK;
  }
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override {
    return Refused("Device.SetRenderState", std::to_string(state) + ", " + std::to_string(value)) ? D3DERR_INVALIDCALL
                                                                                                : S_OK;
  }
  HRESULT StretchRect(IDirect3DSurface9*, const RECT* sourceRect, IDirect3DSurface9*, const RECT* destinationRect,
                      D3DTEXTUREFILTERTYPE filter) override {
    return Refused("Device.StretchRect", Rect(sourceRect) + ", " + Rect(destinationRect) + ", " + std::to_string(filter))
               ? D3DERR_INVALIDCALL
               : S_OK;
  }
  // The result is set to null before the refusal check, so a refused creation never leaves an old
  // pointer with the caller. The other creation methods keep the same order.
  HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                        IDirect3DTexture9** texture, HANDLE*) override {
    std::ostringstream out;
    out << width << ", " << height << ", " << levels << ", " << Hex(usage) << ", " << format << ", " << pool;
    *texture = nullptr;
    if (Refused("Device.CreateTexture", out.str())) return D3DERR_OUTOFVIDEOMEMORY;
    *texture = new FakeTexture(width, height, format, pool, usage);
    return S_OK;
  }
  HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE, DWORD, BOOL,
                             IDirect3DSurface9** surface, HANDLE*) override {
    *surface = nullptr;
    if (Refused("Device.CreateRenderTarget", std::to_string(width) + ", " + std::to_string(height)))
      return D3DERR_OUTOFVIDEOMEMORY;
    *surface = MakeSurface(width, height, format, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET);
    return S_OK;
  }
  HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                    DWORD, BOOL discard, IDirect3DSurface9** surface, HANDLE*) override {
    *surface = nullptr;
    if (Refused("Device.CreateDepthStencilSurface", std::to_string(width) + ", " + std::to_string(height) + ", " +
                                                         std::to_string(format) + ", " + std::to_string(multiSample) +
                                                         ", " + std::to_string(discard)))
      return D3DERR_OUTOFVIDEOMEMORY;
    *surface = MakeSurface(width, height, format, D3DPOOL_DEFAULT, D3DUSAGE_DEPTHSTENCIL);
    return S_OK;
  }
  // Logs "surface" or "null" in place of the pointer, whose value would differ from run to run.
  HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface) override {
    return Refused("Device.SetDepthStencilSurface", surface != nullptr ? "surface" : "null") ? D3DERR_INVALIDCALL
                                                                                             : S_OK;
  }
  HRESULT CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DVolumeTexture9** texture, HANDLE*) override {
    *texture = nullptr;
    std::ostringstream out;
    out << width << ", " << height << ", " << depth << ", " << levels << ", " << format << ", " << pool;
    if (Refused("Device.CreateVolumeTexture", out.str())) return D3DERR_OUTOFVIDEOMEMORY;
    *texture = new FakeVolume(width, height, depth, pool);
    return S_OK;
  }
  HRESULT UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* destination) override {
    if (Refused("Device.UpdateTexture")) return D3DERR_INVALIDCALL;
    // The casts find out whether both sides are volumes made here. For other textures they give
    // null, nothing is copied and the call still succeeds.
    auto* from = dynamic_cast<FakeVolume*>(source);
    auto* to = dynamic_cast<FakeVolume*>(destination);
    if (from != nullptr && to != nullptr) {
      // The whole vector is assigned, so the destination takes the size of the source as well as
      // its bytes.
      to->Bytes() = from->Bytes();
      // A copy for the test, which can then read the bytes after both textures have been released.
      lastVolumeBytes = from->Bytes();
    }
    return S_OK;
  }
  HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** buffer,
                            HANDLE*) override {
    *buffer = nullptr;
    std::ostringstream out;
    out << length << ", " << Hex(usage) << ", " << format << ", " << pool;
    if (Refused("Device.CreateIndexBuffer", out.str())) return D3DERR_OUTOFVIDEOMEMORY;
    *buffer = new FakeIndexBuffer(length);
    return S_OK;
  }
  HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DSurface9** surface, HANDLE*) override {
    *surface = nullptr;
    if (Refused("Device.CreateOffscreenPlainSurface",
                std::to_string(width) + ", " + std::to_string(height) + ", " + std::to_string(pool)))
      return D3DERR_OUTOFVIDEOMEMORY;
    *surface = MakeSurface(width, height, format, pool, 0);
    return S_OK;
  }
  HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                             HANDLE*) override {
    *buffer = nullptr;
    std::ostringstream out;
    out << length << ", " << Hex(usage) << ", " << Hex(fvf) << ", " << pool;
    if (Refused("Device.CreateVertexBuffer", out.str())) return D3DERR_OUTOFVIDEOMEMORY;
    // Tested after Refused, so the attempt is logged even when no buffers are given. The error
    // differs from that of a refusal, which answers D3DERR_OUTOFVIDEOMEMORY.
    if (!setup.GivesVertexBuffers) return D3DERR_NOTAVAILABLE;
    *buffer = new FakeVertexBuffer(length);
    return S_OK;
  }
  HRESULT SetMaximumFrameLatency(UINT frames) override {
    // A device that is not Ex fails before the log, so such a call leaves no trace and does not
    // count towards a refusal.
    if (!ex_) return D3DERR_INVALIDCALL;
    return Refused("Device.SetMaximumFrameLatency", std::to_string(frames)) ? D3DERR_INVALIDCALL : S_OK;
  }
  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitives, const void*, UINT stride) override {
    return Refused("Device.DrawPrimitiveUP",
                   std::to_string(type) + ", " + std::to_string(primitives) + ", " + std::to_string(stride))
               ? D3DERR_INVALIDCALL
               : S_OK;
  }
  HRESULT SetFVF(DWORD fvf) override { return Refused("Device.SetFVF", Hex(fvf)) ? D3DERR_INVALIDCALL : S_OK; }

 private:
  D3DPRESENT_PARAMETERS parameters_;
  bool ex_;
  IDirect3DSurface9* back_ = nullptr;
  FakeSwapChain* chain_ = nullptr;
};

// Stands behind both creation functions; ex_ is true for an object from Direct3DCreate9Ex and lets
// CreateDeviceEx succeed.
class FakeObject : public Fake<IDirect3D9Ex> {
 public:
  explicit FakeObject(bool ex) : ex_(ex) {}
  UINT GetAdapterCount() override { return 1; }
  HRESULT GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9* identifier) override {
    Log("Object.GetAdapterIdentifier(" + std::to_string(adapter) + ")");
    *identifier = {};
    std::snprintf(identifier->Description, sizeof identifier->Description, "Fake Direct3D 9 adapter");
    std::snprintf(identifier->Driver, sizeof identifier->Driver, "fake.dll");
    return S_OK;
  }
  UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) override {
    Log("Object.GetAdapterModeCount(" + std::to_string(adapter) + ", " + std::to_string(format) + ")");
    // Asked first, so R5G6B5Modes decides even when the display itself runs in that format. With
    // the default setup X8R8G8B8 lists 8 modes, R5G6B5 lists 4 and other formats none.
    if (format == D3DFMT_R5G6B5) return setup.R5G6B5Modes;
    return format == setup.DisplayFormat ? 8 : 0;
  }
  // Each index gives the same mode, in the format asked for, and nothing is logged.
  HRESULT EnumAdapterModes(UINT, D3DFORMAT format, UINT, D3DDISPLAYMODE* mode) override {
    *mode = {setup.DisplayWidth, setup.DisplayHeight, 60, format};
    return S_OK;
  }
  HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override {
    Log("Object.GetAdapterDisplayMode(" + std::to_string(adapter) + ")");
    *mode = {setup.DisplayWidth, setup.DisplayHeight, 60, setup.DisplayFormat};
    return S_OK;
  }
  HRESULT CheckDeviceFormat(UINT, D3DDEVTYPE, D3DFORMAT, DWORD usage, D3DRESOURCETYPE, D3DFORMAT format) override {
    // Two separate ways to fail: by call, through RefuseCalls, and by format, through
    // MissingFormats below. The logged format is the one being checked, not the adapter's.
    if (Refused("Object.CheckDeviceFormat", Hex(usage) + ", " + std::to_string(format))) return D3DERR_NOTAVAILABLE;
    const bool missing =
        std::find(setup.MissingFormats.begin(), setup.MissingFormats.end(), format) != setup.MissingFormats.end();
    return missing ? D3DERR_NOTAVAILABLE : S_OK;
  }
  HRESULT CheckDeviceMultiSampleType(UINT, D3DDEVTYPE, D3DFORMAT format, BOOL windowed,
                                     D3DMULTISAMPLE_TYPE multiSample, DWORD* quality) override {
    Log("Object.CheckDeviceMultiSampleType(" + std::to_string(format) + ", " + std::to_string(windowed) + ", " +
        std::to_string(multiSample) + ")");
    // Type 0 is no multisampling and is offered in any setup. With OffersMultiSample, type 4
    // passes with 1 quality level, while type 8 fails and writes 0 levels.
    const bool offered = multiSample == 0 || (setup.OffersMultiSample && multiSample <= 4);
    if (quality != nullptr) *quality = offered ? 1 : 0;
    return offered ? S_OK : D3DERR_NOTAVAILABLE;
  }
  HRESULT CheckDepthStencilMatch(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT, D3DFORMAT) override { return S_OK; }
  HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE, D3DCAPS9* caps) override {
    Log("Object.GetDeviceCaps(" + std::to_string(adapter) + ")");
    *caps = FakeD3D9Caps(setup.Profile);
    return S_OK;
  }
  HMONITOR GetAdapterMonitor(UINT adapter) override {
    Log("Object.GetAdapterMonitor(" + std::to_string(adapter) + ")");
    // One more than the adapter number, so that adapter 0 does not give a null handle. It names no
    // real monitor and serves for comparison.
    return reinterpret_cast<HMONITOR>(std::uintptr_t{adapter + 1});
  }
  HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND, DWORD behaviour, D3DPRESENT_PARAMETERS* parameters,
                       IDirect3DDevice9** device) override {
    *device = nullptr;
    // Copied ahead of the refusal so that a test can see what a failed attempt asked for. The
    // pointer must not be null.
    lastParameters = *parameters;
    if (Refused("Object.CreateDevice", std::to_string(adapter) + ", " + std::to_string(type) + ", " + Hex(behaviour)))
      return D3DERR_NOTAVAILABLE;
    *device = new FakeDevice(*parameters, false);
    return S_OK;
  }
  HRESULT CreateDeviceEx(UINT adapter, D3DDEVTYPE type, HWND, DWORD behaviour, D3DPRESENT_PARAMETERS* parameters,
                         D3DDISPLAYMODEEX* mode, IDirect3DDevice9Ex** device) override {
    *device = nullptr;
    lastParameters = *parameters;
    if (Refused("Object.CreateDeviceEx", std::to_string(adapter) + ", " + std::to_string(type) + ", " +
                                             Hex(behaviour) + ", " + (mode != nullptr ? "mode" : "null")))
      return D3DERR_NOTAVAILABLE;
    // Comes after the log, so an attempt on a plain object is still recorded before it fails.
    if (!ex_) return D3DERR_INVALIDCALL;
    *device = new FakeDevice(*parameters, true);
    return S_OK;
  }

 private:
  bool ex_;
};

IDirect3D9* Create9(UINT sdkVersion) {
  Log("Direct3DCreate9(" + std::to_string(sdkVersion) + ")");
  return setup.Create9Gives ? new FakeObject(false) : nullptr;
}

HRESULT Create9Ex(UINT sdkVersion, IDirect3D9Ex** object) {
  Log("Direct3DCreate9Ex(" + std::to_string(sdkVersion) + ")");
  *object = nullptr;
  // Any answer other than S_OK is returned with a null object, even one that is a success code.
  if (setup.Create9ExAnswer != S_OK) return setup.Create9ExAnswer;
  *object = new FakeObject(true);
  return S_OK;
}

BOOL Available() { return setup.Available ? TRUE : FALSE; }

}  // namespace

// Fields not set here stay zero. A profile name that is neither "ps11" nor "pow2" gets the modern
// caps, so a misspelt name raises no error.
D3DCAPS9 FakeD3D9Caps(const std::string& profile) {
  D3DCAPS9 caps{};
  caps.DeviceType = D3DDEVTYPE_HAL;
  caps.MaxTextureWidth = caps.MaxTextureHeight = 8192;
  caps.MaxAnisotropy = 16;
  caps.StretchRectFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MINFLINEAR |
                               D3DPTFILTERCAPS_MAGFLINEAR;
  caps.TextureFilterCaps = caps.StretchRectFilterCaps;
  caps.MaxPrimitiveCount = 0xFFFFF;
  caps.MaxVertexIndex = 0xFFFFF;
  caps.MaxStreams = 16;
  caps.MaxActiveLights = 8;
  if (profile == "ps11") {
    caps.VertexShaderVersion = D3DVS_VERSION(1, 1);
    caps.PixelShaderVersion = D3DPS_VERSION(1, 1);
    caps.MaxTextureBlendStages = caps.MaxSimultaneousTextures = 2;
    caps.NumSimultaneousRTs = 1;
    caps.MaxVertexShaderConst = 96;
    // Repeated at the end of the function because this branch returns early. A width of 0 counts
    // as set; a negative one keeps 8192. The height is not changed.
    if (setup.MaxTextureWidth >= 0) caps.MaxTextureWidth = static_cast<DWORD>(setup.MaxTextureWidth);
    return caps;
  }
  caps.VertexShaderVersion = D3DVS_VERSION(3, 0);
  caps.PixelShaderVersion = D3DPS_VERSION(3, 0);
  caps.MaxTextureBlendStages = caps.MaxSimultaneousTextures = 8;
  caps.NumSimultaneousRTs = 4;
  caps.MaxVertexShaderConst = 256;
  caps.PrimitiveMiscCaps = D3DPMISCCAPS_BLENDOP;
  if (profile == "pow2") caps.TextureCaps = D3DPTEXTURECAPS_POW2;
  if (setup.MaxTextureWidth >= 0) caps.MaxTextureWidth = static_cast<DWORD>(setup.MaxTextureWidth);
  return caps;
}

// The setup is stored before the module is registered, so the provider's functions find it in
// place. The live count and the last present parameters are not reset: compare the count with its
// value before the test.
void FakeD3D9Install(const FakeD3D9Setup& s) {
  setup = s;
  lastVolumeBytes.clear();
  FakeD3D9ClearCalls();
  ZdD3D9Provider provider{};
  provider.Available = &Available;
  provider.Create9 = &Create9;
  // Left null, the function is not found by GetProcAddress, which plays a system without the Ex
  // interface.
  provider.Create9Ex = s.ExportsCreate9Ex ? &Create9Ex : nullptr;
  ZdD3D9RegisterModule(provider);
}

// The log itself, not a copy: it grows with the next call and empties at a clear, so copy it to
// compare two moments.
const std::vector<std::string>& FakeD3D9Calls() { return calls; }

void FakeD3D9ClearCalls() {
  std::lock_guard lock(logMutex);
  calls.clear();
  refusalCounts.clear();
}

// Returns copies, in call order, and an empty prefix matches each call. "Object.CreateDevice" also
// finds "Object.CreateDeviceEx(...)"; end the prefix with "(" to get one method alone.
std::vector<std::string> FakeD3D9CallsStartingWith(const std::string& prefix) {
  std::lock_guard lock(logMutex);
  std::vector<std::string> found;
  for (const std::string& call : calls)
    if (call.rfind(prefix, 0) == 0) found.push_back(call);
  return found;
}

// All zero until a device creation has been tried in this process.
D3DPRESENT_PARAMETERS FakeD3D9LastPresentParameters() { return lastParameters; }

int FakeD3D9LiveObjects() { return liveObjects.load(); }

// A reference that the next volume update overwrites and the next install empties;
// FakeD3D9ClearCalls leaves it alone.
const std::vector<unsigned char>& FakeD3D9LastVolumeBytes() { return lastVolumeBytes; }
