// Inside platform/gpu: the Direct3D 11 device's objects that its immediate context binds and
// reads (buffers, volumes, views, shaders), and the context's maker. The device makes them
// (GpuDevice.cpp); the context draws with them (GpuContext.cpp).
#pragma once

#include <string>
#include <vector>

#include "platform/gpu/GpuCore.h"
#include "platform/gpu/GpuProgram.h"

namespace zd_gpu {

struct Buffer : Object<ID3D11Buffer> {
  explicit Buffer(const D3D11_BUFFER_DESC& d) : desc(d) {
    glGenBuffers(1, &name);
    glBindBuffer(GL_COPY_WRITE_BUFFER, name);
    glBufferData(GL_COPY_WRITE_BUFFER, desc.ByteWidth, nullptr, Usage());
  }
  ~Buffer() override {
    if (OnOwnerThread()) glDeleteBuffers(1, &name);
    ForgetDrawState();
  }
  GLenum Usage() const { return desc.Usage == D3D11_USAGE_DYNAMIC ? GL_STREAM_DRAW : GL_STATIC_DRAW; }
  bool IsConstant() const { return (desc.BindFlags & D3D11_BIND_CONSTANT_BUFFER) != 0; }
  D3D11_BUFFER_DESC desc;
  GLuint name = 0;
  // A constant buffer's bytes as its last whole update left them, while nothing else has
  // written it since (empty otherwise): the same bytes again are not sent to the GL, whose
  // fresh storage for them would cost an allocation and a rebinding of every uniform block.
  std::vector<unsigned char> lastWhole;
};

// A volume of one level, sampled through "TextureN" declared as a sampler3D; filled whole at
// creation or by box uploads (slices of rows, top row first as in 2D).
struct Texture3D : Object<ID3D11Texture3D> {
  Texture3D(const D3D11_TEXTURE3D_DESC& d, const GlFormat& format, const void* data, UINT rowPitch)
      : desc(d), gl(format) {
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_3D, name);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAX_LEVEL, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, data != nullptr ? static_cast<GLint>(rowPitch / gl.bytesPerPixel) : 0);
    glTexImage3D(GL_TEXTURE_3D, 0, static_cast<GLint>(gl.internal), static_cast<GLsizei>(desc.Width),
                 static_cast<GLsizei>(desc.Height), static_cast<GLsizei>(desc.Depth), 0, gl.format, gl.type, data);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  }
  ~Texture3D() override {
    if (OnOwnerThread()) glDeleteTextures(1, &name);
    ForgetDrawState();
  }
  D3D11_TEXTURE3D_DESC desc;
  GlFormat gl;
  GLuint name = 0;
};

// A view names its texture (kept alive by the view) and, for targets, its framebuffer. A
// resource view may name a volume instead.
template <typename Interface>
struct View : Object<Interface> {
  explicit View(Texture2D* t) : texture(t) { texture->AddRef(); }
  explicit View(Texture3D* v) : texture(nullptr), volume(v) { volume->AddRef(); }
  ~View() override {
    if (texture != nullptr) texture->Release();
    if (volume != nullptr) volume->Release();
  }
  Texture2D* texture;
  Texture3D* volume = nullptr;
};
using ShaderResourceView = View<ID3D11ShaderResourceView>;
using RenderTargetView = View<ID3D11RenderTargetView>;
using DepthStencilView = View<ID3D11DepthStencilView>;

// Shaders are GLSL text. Those made before the newest device's first draw, the back end's
// base set among them (some 260, of which a frame uses a few), are compiled at their first
// draw, as the Direct3D 9 device's are: compiling them all cost the start about 10 ms, and
// some 120 ms where Mesa's shader cache is cold. A text that is not GLSL (no "#version" line
// first) is refused at creation, and one of these that does not compile draws nothing, as a
// pair that does not link. Shaders made once the device draws or copies a picture (the first
// present copies; a game's own shaders come after it) are compiled at creation, so one that
// does not compile is refused there.
inline bool DeviceHasDrawn = false;

template <typename Interface>
struct Shader : Object<Interface> {
  ~Shader() override {
    if (name != 0 && OnOwnerThread()) DeleteShaderName(name);
  }
  // The GL shader, compiled now if this is its first use; 0 when it does not compile.
  GLuint Name() {
    if (name == 0 && !source.empty()) {
      name = Compile(kind, source.data(), source.size());
      std::string().swap(source);
    }
    return name;
  }
  GLenum kind = 0;
  std::string source;
  GLuint name = 0;
};
using VertexShader = Shader<ID3D11VertexShader>;
using PixelShader = Shader<ID3D11PixelShader>;
using GeometryShader = Shader<ID3D11GeometryShader>;

// Input slots, vertex buffer slots, constant buffer slots and resource view slots alike.
inline constexpr UINT kSlots = 16;

// The immediate context: it holds the device's GL context while it lives.
ID3D11DeviceContext* MakeImmediateContext();

}  // namespace zd_gpu
