// Inside platform/gpu: the Direct3D 9 facade's formats, surfaces and textures, and the device.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d9/D3D9.h"
#include "platform/gpu/GpuCore.h"
#include "platform/gpu/GpuProgram.h"

namespace zd_gpu {

// Where every Direct3D 9 call takes over the shared context: true on the context's thread
// (see OnOwnerThread). The call may change GL state that the Direct3D 11 draw keeps between
// draws, so that draw sets all of it again next time.
inline bool EnterGl() {
  if (!OnOwnerThread()) return false;
  ForgetDrawState();
  return true;
}

// The GL shape of a Direct3D 9 format: 16-bit colours as GL packed types, DXT1-5 as S3TC
// (bytesPerPixel 0), the float and depth formats; false for a format the context cannot hold.
bool GlFormatOfD3D9(D3DFORMAT format, GlFormat* out);

// The caps this device reports (shaders 3.0, 8 stages, 4 targets, BLENDOP, StretchRect
// filters, any texture size up to the context's largest).
D3DCAPS9 GpuD3D9Caps();

// A surface: a level of a GL texture, or rows in memory (the system-memory pool).
class Surface : public Object<IDirect3DSurface9> {
 public:
  // A level of a texture counts its references on the texture (`container`).
  Surface(const D3DSURFACE_DESC& desc, std::shared_ptr<GlTexture> texture, UINT level, int bytesPerPixel,
          IUnknown* container = nullptr);
  ~Surface() override;
  ULONG AddRef() override { return container_ != nullptr ? container_->AddRef() : Object::AddRef(); }
  ULONG Release() override { return container_ != nullptr ? container_->Release() : Object::Release(); }
  HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
  HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
  HRESULT UnlockRect() override;

  // The GL texture (null in memory) and a framebuffer of this level made on demand.
  GlTexture* Gl() const { return texture_.get(); }
  const std::shared_ptr<GlTexture>& GlShared() const { return texture_; }
  GLuint Framebuffer();
  // Reads the level's rows (top row first) into `rows` at `pitch`; writes rows back.
  void ReadBack(void* rows, UINT pitch);
  void WriteRows(const RECT& area, const void* rows, UINT pitch);
  UINT Pitch() const { return desc_.Width * static_cast<UINT>(bytes_); }
  std::vector<unsigned char>& Memory() { return memory_; }
  int BytesPerPixel() const { return bytes_; }
  const D3DSURFACE_DESC& Desc() const { return desc_; }

 private:
  D3DSURFACE_DESC desc_;
  std::shared_ptr<GlTexture> texture_;
  IUnknown* container_;
  UINT level_;
  int bytes_;
  GLuint levelFramebuffer_ = 0;
  std::vector<unsigned char> memory_;  // the pixels in memory, or the copy while locked
  RECT locked_{};
  DWORD lockFlags_ = 0;
  bool isLocked_ = false;
};

class Texture : public Object<IDirect3DTexture9> {
 public:
  Texture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool, const GlFormat& gl);
  ~Texture() override;
  DWORD GetLevelCount() override { return static_cast<DWORD>(surfaces_.size()); }
  HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
  HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override;
  HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
  HRESULT UnlockRect(UINT level) override;
  GlTexture* Gl() const { return texture_.get(); }
  Surface* Level(UINT level) const { return level < surfaces_.size() ? surfaces_[level] : nullptr; }

 private:
  std::shared_ptr<GlTexture> texture_;
  std::vector<Surface*> surfaces_;
};

// A volume texture of one level: a GL 3D texture (default pool) or bytes in memory (system
// memory). A lock of a GL texture reads its texels into memory and writes them back at the
// unlock unless it was read-only.
class VolumeTexture : public Object<IDirect3DVolumeTexture9> {
 public:
  VolumeTexture(UINT width, UINT height, UINT depth, D3DFORMAT format, D3DPOOL pool, const GlFormat& gl);
  ~VolumeTexture() override;
  DWORD GetLevelCount() override { return 1; }
  HRESULT LockBox(UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags) override;
  HRESULT UnlockBox(UINT level) override;
  // Copies every texel of a system-memory volume of the same size and format into this one.
  bool UpdateFrom(const VolumeTexture& source);
  D3DPOOL Pool() const { return pool_; }

 private:
  UINT RowPitch() const { return width_ * static_cast<UINT>(gl_.bytesPerPixel); }
  UINT SlicePitch() const { return RowPitch() * height_; }
  void Upload();

  UINT width_, height_, depth_;
  D3DFORMAT format_;
  D3DPOOL pool_;
  GlFormat gl_;
  GLuint name_ = 0;
  std::vector<unsigned char> memory_;
  bool locked_ = false;
  DWORD lockFlags_ = 0;
};

// A vertex or index buffer: bytes in memory, copied into a GL buffer at each unlock.
template <typename Interface>
class Buffer9 : public Object<Interface> {
 public:
  explicit Buffer9(UINT length) : memory_(length, 0) {
    glGenBuffers(1, &name_);
    glBindBuffer(GL_COPY_WRITE_BUFFER, name_);
    glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(length), nullptr, GL_DYNAMIC_DRAW);
  }
  ~Buffer9() override {
    if (name_ != 0 && OnOwnerThread()) glDeleteBuffers(1, &name_);
  }
  HRESULT Lock(UINT offset, UINT size, void** data, DWORD) override {
    if (data == nullptr || locked_ || offset > memory_.size()) return D3DERR_INVALIDCALL;
    const std::size_t end = size == 0 ? memory_.size() : std::size_t{offset} + size;
    if (end > memory_.size()) return D3DERR_INVALIDCALL;
    locked_ = true;
    *data = memory_.data() + offset;
    return S_OK;
  }
  HRESULT Unlock() override {
    if (!locked_ || !EnterGl()) return D3DERR_INVALIDCALL;
    locked_ = false;
    glBindBuffer(GL_COPY_WRITE_BUFFER, name_);
    glBufferSubData(GL_COPY_WRITE_BUFFER, 0, static_cast<GLsizeiptr>(memory_.size()), memory_.data());
    return S_OK;
  }
  GLuint Name() const { return name_; }

 private:
  std::vector<unsigned char> memory_;
  GLuint name_ = 0;
  bool locked_ = false;
};

// Makes a surface of a pool (system memory: rows in memory; otherwise a GL texture).
Surface* MakeSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool, DWORD usage, const GlFormat& gl);

// ---- shaders, vertex declarations and the fixed-function stages (GpuD3D9Shaders.cpp,
// GpuD3D9FixedFunction.cpp). Our shader blobs: the version token (pixel 0xFFFF0300, vertex
// 0xFFFE0300), the token "ZGLS", GLSL text ending in a zero byte; a pixel shader writes
// `zdTarget`, and reads its float constants as `zdPixelConstants[224]`, a vertex shader as
// `zdVertexConstants[256]` with the viewport's size in `zdViewportSize`.
HRESULT CreateD3D9VertexShader(const DWORD* function, IDirect3DVertexShader9** shader);
HRESULT CreateD3D9PixelShader(const DWORD* function, IDirect3DPixelShader9** shader);
HRESULT CreateD3D9VertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** made);
// A shader's GL name, compiled on first use (0: not one of ours, or its text does not compile).
GLuint D3D9ShaderName(IUnknown* shader);

inline constexpr int kD3D9FixedStages = 8;
inline constexpr DWORD kD3D9StageStates = 33;
inline constexpr UINT kD3D9VertexConstants = 256, kD3D9PixelConstants = 224;
// Direct3D 9's defaults of the stage states (stage 0 modulates, the others are disabled).
void DefaultD3D9StageStates(DWORD (*stages)[kD3D9StageStates], int count);

// What one stage set-up of the fixed function makes of its states: the key of its program.
struct D3D9StageKey {
  struct Stage {
    std::uint8_t colourOp, colourArg1, colourArg2, alphaOp, alphaArg1, alphaArg2, resultTemp, texCoord, textured;
  };
  std::vector<Stage> stages;  // up to the first disabled colour operation
  bool flat = false;
  std::string Text() const;
};
D3D9StageKey MakeD3D9StageKey(const DWORD (*stageStates)[kD3D9StageStates], const bool* textured, bool flat);
std::string D3D9FixedFunctionSource(const D3D9StageKey& key);
extern const char kD3D9AlphaTestSource[];

// What a draw of vertices from memory reads of the device.
struct D3D9PipelineInputs {
  Surface* target;
  D3DVIEWPORT9 viewport;
  const DWORD* renderStates;                      // 256
  const DWORD (*samplerStates)[14];               // 16 samplers
  const DWORD (*stageStates)[kD3D9StageStates];   // 8 stages
  IDirect3DBaseTexture9* const* textures;         // 16
  DWORD fvf;
  IDirect3DVertexDeclaration9* declaration;
  IDirect3DVertexShader9* vertexShader;
  IDirect3DPixelShader9* pixelShader;
  const float* vertexConstants;                   // 256 x 4
  const float* pixelConstants;                    // 224 x 4
};

// Draws vertices from memory: through the bound vertex shader with its declaration, else
// pre-transformed vertices of the FVF; through the bound pixel shader, else the stages.
class D3D9Pipeline {
 public:
  D3D9Pipeline();
  ~D3D9Pipeline();
  D3D9Pipeline(const D3D9Pipeline&) = delete;
  D3D9Pipeline& operator=(const D3D9Pipeline&) = delete;
  HRESULT DrawUP(const D3D9PipelineInputs& in, D3DPRIMITIVETYPE type, UINT primitives, const void* data, UINT stride);
  // How many fixed-function programs were generated (tests).
  std::size_t StagePrograms() const { return stageShaders_.size(); }

 private:
  struct Uniforms {
    GLint viewportSize = -1, pixelShift = -1, targetSize = -1, vertexConstants = -1, pixelConstants = -1,
          textureFactor = -1, alphaFunc = -1, alphaRef = -1;
  };
  GLuint FixedVertexShader(bool flat);
  const Uniforms& UniformsOf(GLuint program);

  GLuint vertexArray_ = 0, vertexBuffer_ = 0;
  GLuint fixedVertex_[2] = {};
  std::map<std::string, GLuint> stageShaders_;
  std::map<GLuint, Uniforms> uniforms_;
  ProgramCache programs_;
};

// The device (plain or Ex) on its window.
HRESULT CreateD3D9Device(const D3DPRESENT_PARAMETERS& parameters, bool ex, IDirect3DDevice9Ex** device);

}  // namespace zd_gpu
