// The Direct3D 9 facade's cube textures: six square faces, each with its levels, held in one GL
// cube map (default and managed pools) or as rows in memory (system-memory pool). A face level
// is a Surface like a 2D level, aimed at its face of the cube map, so locks, UpdateSurface,
// ColorFill and render-target use work on it as on any level; SetTexture binds the cube map to
// its unit as GL_TEXTURE_CUBE_MAP, where a shader's samplerCube reads it. Direct3D's face order
// (+X, -X, +Y, -Y, +Z, -Z) is GL's.
#include <algorithm>
#include <vector>

#include "platform/gpu/GpuD3D9.h"

namespace zd_gpu {

namespace {

constexpr UINT kFaces = 6;

// A GL cube map with `levels` levels of every face, in the format's GL shape.
class GlCubeMap : public GlTexture {
 public:
  GlCubeMap(UINT edge, UINT levelCount, const GlFormat& format) : GlTexture(1, 1, 1, format) {
    // The base made a one-texel 2D texture: a cube map of the right size replaces it.
    glDeleteTextures(1, &name);
    width = height = edge;
    levels = levelCount;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_CUBE_MAP, name);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels - 1));
    for (UINT face = 0; face < kFaces; ++face)
      for (UINT level = 0; level < levels; ++level) {
        const auto side = static_cast<GLsizei>(LevelWidth(level));
        const GLenum target = GL_TEXTURE_CUBE_MAP_POSITIVE_X + face;
        if (gl.bytesPerPixel == 0) {
          const GLsizei blockBytes = gl.internal == 0x83F1 ? 8 : 16;
          glCompressedTexImage2D(target, static_cast<GLint>(level), gl.internal, side, side, 0,
                                 ((side + 3) / 4) * ((side + 3) / 4) * blockBytes, nullptr);
        } else {
          glTexImage2D(target, static_cast<GLint>(level), static_cast<GLint>(gl.internal), side, side, 0, gl.format,
                       gl.type, nullptr);
        }
      }
  }
};

class CubeTexture : public Object<IDirect3DCubeTexture9> {
 public:
  CubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool, const GlFormat& gl) {
    if (pool != D3DPOOL_SYSTEMMEM) {
      texture_ = std::make_shared<GlCubeMap>(edge, levels, gl);
      SampleAsD3D9(format, GL_TEXTURE_CUBE_MAP, texture_->name);
    }
    for (UINT face = 0; face < kFaces; ++face)
      for (UINT level = 0; level < levels; ++level) {
        const UINT side = std::max(edge >> level, 1u);
        const D3DSURFACE_DESC desc = ZdD3D9SurfaceDesc(format, usage, pool, side, side);
        auto* surface = new Surface(desc, texture_, level, gl.bytesPerPixel, this);
        surface->SetFaceTarget(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face);
        surfaces_.push_back(surface);
      }
    levels_ = levels;
  }
  ~CubeTexture() override {
    for (Surface* surface : surfaces_) delete surface;
  }
  DWORD GetLevelCount() override { return levels_; }
  HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface) override {
    if (surface == nullptr) return D3DERR_INVALIDCALL;
    *surface = Level(face, level);
    if (*surface == nullptr) return D3DERR_INVALIDCALL;
    // The face surface counts on the cube, as a 2D level counts on its texture.
    (*surface)->AddRef();
    return S_OK;
  }
  HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override {
    Surface* surface = Level(face, level);
    return surface != nullptr ? surface->LockRect(locked, rect, flags) : D3DERR_INVALIDCALL;
  }
  HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level) override {
    Surface* surface = Level(face, level);
    return surface != nullptr ? surface->UnlockRect() : D3DERR_INVALIDCALL;
  }

  Surface* Level(UINT face, UINT level) const {
    return face < kFaces && level < levels_ ? surfaces_[face * levels_ + level] : nullptr;
  }
  GlTexture* Gl() const { return texture_.get(); }

 private:
  std::shared_ptr<GlTexture> texture_;
  std::vector<Surface*> surfaces_;  // face by face, each face's levels from the largest
  UINT levels_ = 1;
};

}  // namespace

HRESULT CreateD3D9CubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DCubeTexture9** texture) {
  if (texture == nullptr || !EnterGl()) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  GlFormat gl;
  if (edge == 0 || edge > 16384 || !GlFormatOfD3D9(format, &gl) || gl.format == GL_DEPTH_COMPONENT ||
      gl.format == GL_DEPTH_STENCIL)
    return D3DERR_INVALIDCALL;
  if (levels == 0) {
    // A full chain down to 1 x 1.
    levels = 1;
    for (UINT side = edge; side > 1; side >>= 1) ++levels;
  }
  *texture = new CubeTexture(edge, levels, usage, format, pool, gl);
  return S_OK;
}

bool IsD3D9CubeTexture(IDirect3DBaseTexture9* texture) { return dynamic_cast<CubeTexture*>(texture) != nullptr; }

GLuint D3D9CubeTextureName(IDirect3DBaseTexture9* texture) {
  auto* cube = dynamic_cast<CubeTexture*>(texture);
  return cube != nullptr && cube->Gl() != nullptr ? cube->Gl()->name : 0;
}

HRESULT UpdateD3D9CubeTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* destination) {
  auto* from = dynamic_cast<CubeTexture*>(source);
  auto* to = dynamic_cast<CubeTexture*>(destination);
  if (from == nullptr || to == nullptr || from->Gl() != nullptr || to->Gl() == nullptr ||
      from->GetLevelCount() < to->GetLevelCount())
    return D3DERR_INVALIDCALL;
  for (UINT face = 0; face < kFaces; ++face)
    for (UINT level = 0; level < to->GetLevelCount(); ++level) {
      Surface* a = from->Level(face, level);
      Surface* b = to->Level(face, level);
      if (a->Desc().Width != b->Desc().Width || a->Desc().Format != b->Desc().Format) return D3DERR_INVALIDCALL;
      const RECT whole{0, 0, static_cast<LONG>(b->Desc().Width), static_cast<LONG>(b->Desc().Height)};
      b->WriteRows(whole, a->Memory().data(), a->Pitch());
    }
  return S_OK;
}

}  // namespace zd_gpu
