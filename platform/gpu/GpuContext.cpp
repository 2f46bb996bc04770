// The Direct3D 11 immediate context over the one GL context: what it binds, the copies,
// uploads, maps and clears, and the draws, which set only the GL state that differs from the
// last draw's.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/gpu/GpuComSlot.h"
#include "platform/gpu/GpuCore.h"
#include "platform/gpu/GpuDeviceObjects.h"
#include "platform/gpu/GpuProgram.h"
#include "platform/gpu/GpuState.h"

namespace zd_gpu {

namespace {

GLenum Topology(D3D11_PRIMITIVE_TOPOLOGY topology) {
  switch (topology) {
    case D3D11_PRIMITIVE_TOPOLOGY_POINTLIST: return GL_POINTS;
    case D3D11_PRIMITIVE_TOPOLOGY_LINELIST: return GL_LINES;
    case D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP: return GL_LINE_STRIP;
    case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
    default: return GL_TRIANGLES;
  }
}

// An input element's attribute shape: components, type, normalised.
bool AttributeOf(DXGI_FORMAT format, GLint* size, GLenum* type, GLboolean* normalised) {
  *normalised = GL_FALSE;
  switch (format) {
    case DXGI_FORMAT_R32G32B32A32_FLOAT: *size = 4; *type = GL_FLOAT; return true;
    case DXGI_FORMAT_R32G32B32_FLOAT: *size = 3; *type = GL_FLOAT; return true;
    case DXGI_FORMAT_R32G32_FLOAT: *size = 2; *type = GL_FLOAT; return true;
    case DXGI_FORMAT_R32_FLOAT: *size = 1; *type = GL_FLOAT; return true;
    case DXGI_FORMAT_R8G8B8A8_UNORM: *size = 4; *type = GL_UNSIGNED_BYTE; *normalised = GL_TRUE; return true;
    // Bytes read as whole numbers (0..255 as floats): the model vertices' bone indices.
    case DXGI_FORMAT_R8G8B8A8_UINT: *size = 4; *type = GL_UNSIGNED_BYTE; return true;
    case DXGI_FORMAT_B8G8R8A8_UNORM: *size = GL_BGRA; *type = GL_UNSIGNED_BYTE; *normalised = GL_TRUE; return true;
    default: return false;
  }
}

class Context : public Object<ID3D11DeviceContext> {
 public:
  Context() {
    AcquireContext();
    glGenVertexArrays(1, &vertexArray_);
    glBindVertexArray(vertexArray_);
  }
  ~Context() override {
    ClearBindings();
    programs_.Clear();
    if (OnOwnerThread()) glDeleteVertexArrays(1, &vertexArray_);
    ReleaseContext();
  }

  void VSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) override {
    SetBuffers(constantVs_, start, count, buffers);
  }
  void PSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) override {
    SetBuffers(constantPs_, start, count, buffers);
  }
  void VSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views) override {
    SetViews(start, count, views);
  }
  void GSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views) override {
    SetViews(start, count, views);
  }
  void PSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views) override {
    SetViews(start, count, views);
  }
  void PSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) override {
    if (!OnOwnerThread()) return;
    for (UINT i = 0; i < count && start + i < kSlots; ++i)
      Hold(samplers_[start + i], static_cast<SamplerState*>(samplers != nullptr ? samplers[i] : nullptr));
  }
  void VSSetShader(ID3D11VertexShader* shader, ID3D11ClassInstance* const*, UINT) override {
    if (OnOwnerThread()) Hold(vertexShader_, static_cast<VertexShader*>(shader));
  }
  void PSSetShader(ID3D11PixelShader* shader, ID3D11ClassInstance* const*, UINT) override {
    if (OnOwnerThread()) Hold(pixelShader_, static_cast<PixelShader*>(shader));
  }
  void GSSetShader(ID3D11GeometryShader*, ID3D11ClassInstance* const*, UINT) override { OnOwnerThread(); }
  void Draw(UINT vertexCount, UINT startVertex) override {
    if (!OnOwnerThread() || !Prepare(0)) return;
    glDrawArrays(Topology(topology_), static_cast<GLint>(startVertex), static_cast<GLsizei>(vertexCount));
  }
  void DrawIndexed(UINT indexCount, UINT startIndex, INT baseVertex) override {
    if (!OnOwnerThread() || indexBuffer_ == nullptr || !Prepare(baseVertex)) return;
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer_->name);
    const bool wide = indexFormat_ == DXGI_FORMAT_R32_UINT;
    const std::uintptr_t offset = indexOffset_ + std::uintptr_t{startIndex} * (wide ? 4 : 2);
    glDrawElements(Topology(topology_), static_cast<GLsizei>(indexCount), wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                   reinterpret_cast<const void*>(offset));
  }
  HRESULT Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
              D3D11_MAPPED_SUBRESOURCE* mapped) override {
    if (!OnOwnerThread()) return DXGI_ERROR_ACCESS_DENIED;
    if (resource == nullptr || mapped == nullptr || subresource != 0) return E_INVALIDARG;
    *mapped = {};
    if (auto* buffer = dynamic_cast<Buffer*>(resource)) {
      if (type != D3D11_MAP_READ) buffer->lastWhole.clear();
      glBindBuffer(GL_COPY_WRITE_BUFFER, buffer->name);
      GLbitfield access = 0;
      if (type == D3D11_MAP_WRITE_DISCARD) {
        // Orphaning: the driver gives fresh storage while draws still read the old one.
        glBufferData(GL_COPY_WRITE_BUFFER, buffer->desc.ByteWidth, nullptr, buffer->Usage());
        access = GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT;
      } else if (type == D3D11_MAP_WRITE_NO_OVERWRITE) {
        access = GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT;
      } else {
        access = (type == D3D11_MAP_READ ? 0 : GL_MAP_WRITE_BIT) | (type == D3D11_MAP_WRITE ? 0 : GL_MAP_READ_BIT);
      }
      mapped->pData = glMapBufferRange(GL_COPY_WRITE_BUFFER, 0, buffer->desc.ByteWidth, access);
      if (mapped->pData == nullptr) return E_OUTOFMEMORY;
      mapped->RowPitch = mapped->DepthPitch = buffer->desc.ByteWidth;
      return S_OK;
    }
    if (auto* texture = dynamic_cast<Texture2D*>(resource)) {
      if (type == D3D11_MAP_READ)
        SettleBeforeRead(*texture);
      else
        SettleBeforeWrite(*texture, false);
      // Textures map through a CPU copy: read back (top row first), written back at Unmap.
      const UINT pitch = texture->desc.Width * static_cast<UINT>(texture->gl.bytesPerPixel);
      texture->mapped.assign(std::size_t{pitch} * texture->desc.Height, 0);
      if (type != D3D11_MAP_WRITE_DISCARD) {
        glBindTexture(GL_TEXTURE_2D, texture->name);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, texture->gl.format, texture->gl.type, texture->mapped.data());
      }
      mapped->pData = texture->mapped.data();
      mapped->RowPitch = pitch;
      mapped->DepthPitch = pitch * texture->desc.Height;
      return S_OK;
    }
    return E_INVALIDARG;
  }
  void Unmap(ID3D11Resource* resource, UINT) override {
    if (!OnOwnerThread() || resource == nullptr) return;
    if (auto* buffer = dynamic_cast<Buffer*>(resource)) {
      glBindBuffer(GL_COPY_WRITE_BUFFER, buffer->name);
      glUnmapBuffer(GL_COPY_WRITE_BUFFER);
    } else if (auto* texture = dynamic_cast<Texture2D*>(resource)) {
      if (texture->mapped.empty()) return;
      Upload(texture, 0, nullptr, texture->mapped.data(), texture->desc.Width * texture->gl.bytesPerPixel);
      texture->mapped.clear();
    }
  }
  void IASetInputLayout(ID3D11InputLayout* layout) override {
    if (OnOwnerThread()) Hold(layout_, static_cast<InputLayout*>(layout));
  }
  void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) override {
    if (OnOwnerThread()) topology_ = topology;
  }
  void IASetVertexBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers, const UINT* strides,
                          const UINT* offsets) override {
    if (!OnOwnerThread()) return;
    for (UINT i = 0; i < count && start + i < kSlots; ++i) {
      Hold(vertexBuffers_[start + i], static_cast<Buffer*>(buffers != nullptr ? buffers[i] : nullptr));
      strides_[start + i] = strides != nullptr ? strides[i] : 0;
      offsets_[start + i] = offsets != nullptr ? offsets[i] : 0;
    }
  }
  void IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) override {
    if (!OnOwnerThread()) return;
    Hold(indexBuffer_, static_cast<Buffer*>(buffer));
    indexFormat_ = format;
    indexOffset_ = offset;
  }
  void OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views, ID3D11DepthStencilView* depth) override {
    if (!OnOwnerThread()) return;
    Hold(target_, count > 0 && views != nullptr ? static_cast<RenderTargetView*>(views[0]) : nullptr);
    Hold(depth_, static_cast<DepthStencilView*>(depth));
  }
  void OMSetBlendState(ID3D11BlendState* state, const FLOAT factor[4], UINT) override {
    if (!OnOwnerThread()) return;
    Hold(blend_, static_cast<BlendState*>(state));
    for (int i = 0; i < 4; ++i) blendFactor_[i] = factor != nullptr ? factor[i] : 1.0f;
  }
  void OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT stencilRef) override {
    if (!OnOwnerThread()) return;
    Hold(depthState_, static_cast<DepthStencilState*>(state));
    stencilRef_ = stencilRef;
  }
  void RSSetState(ID3D11RasterizerState* state) override {
    if (OnOwnerThread()) Hold(rasterState_, static_cast<RasterizerState*>(state));
  }
  void RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) override {
    if (!OnOwnerThread() || count == 0 || viewports == nullptr) return;
    viewport_ = viewports[0];
    haveViewport_ = true;
  }
  void CopyResource(ID3D11Resource* destination, ID3D11Resource* source) override {
    if (!OnOwnerThread() || destination == nullptr || source == nullptr) return;
    auto* to = dynamic_cast<Buffer*>(destination);
    auto* from = dynamic_cast<Buffer*>(source);
    if (to != nullptr && from != nullptr) {
      to->lastWhole.clear();
      glBindBuffer(GL_COPY_READ_BUFFER, from->name);
      glBindBuffer(GL_COPY_WRITE_BUFFER, to->name);
      glCopyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, 0, 0,
                          std::min(from->desc.ByteWidth, to->desc.ByteWidth));
      return;
    }
    auto* toTexture = dynamic_cast<Texture2D*>(destination);
    auto* fromTexture = dynamic_cast<Texture2D*>(source);
    if (toTexture == nullptr || fromTexture == nullptr) return;
    // The first present copies the window's picture into the sub back buffer without a draw:
    // from then on the device is a game's, and its shaders are compiled at creation.
    DeviceHasDrawn = true;
    toTexture->clearedParts = 0;
    if (OweWholeCopy(*toTexture, *fromTexture)) return;
    SettleBeforeRead(*fromTexture);
    SettleBeforeWrite(*toTexture, false);
    CopyLevelZero(*toTexture, *fromTexture);
  }
  void UpdateSubresource(ID3D11Resource* destination, UINT subresource, const D3D11_BOX* box, const void* data,
                         UINT rowPitch, UINT depthPitch) override {
    if (!OnOwnerThread() || destination == nullptr || data == nullptr) return;
    if (auto* buffer = dynamic_cast<Buffer*>(destination)) {
      if (subresource != 0) return;
      const UINT from = box != nullptr ? box->left : 0;
      const UINT to = box != nullptr ? box->right : buffer->desc.ByteWidth;
      if (from >= to || to > buffer->desc.ByteWidth) return;
      const bool whole = from == 0 && to == buffer->desc.ByteWidth;
      const auto* bytes = static_cast<const unsigned char*>(data);
      if (whole && buffer->lastWhole.size() == to && std::memcmp(buffer->lastWhole.data(), bytes, to) == 0) return;
      glBindBuffer(GL_COPY_WRITE_BUFFER, buffer->name);
      if (whole) {
        // A whole update (the constant buffers') takes fresh storage: draws still queued
        // read the old contents instead of waiting for the driver to finish them.
        glBufferData(GL_COPY_WRITE_BUFFER, to, data, buffer->Usage());
        if (buffer->IsConstant()) buffer->lastWhole.assign(bytes, bytes + to);
      } else {
        buffer->lastWhole.clear();
        glBufferSubData(GL_COPY_WRITE_BUFFER, from, to - from, data);
      }
    } else if (auto* texture = dynamic_cast<Texture2D*>(destination)) {
      // Textures are single images here: a sub-resource is a mip level.
      if (subresource < texture->Levels()) {
        SettleBeforeWrite(*texture, false);
        Upload(texture, subresource, box, data, rowPitch);
      }
    } else if (auto* volume = dynamic_cast<Texture3D*>(destination)) {
      if (subresource == 0) UploadVolume(volume, box, data, rowPitch, depthPitch);
    }
  }
  void ResolveSubresource(ID3D11Resource* destination, UINT destinationSubresource, ID3D11Resource* source,
                          UINT sourceSubresource, DXGI_FORMAT) override {
    // Without multisampling a resolve is a copy, level to level.
    auto* to = dynamic_cast<Texture2D*>(destination);
    auto* from = dynamic_cast<Texture2D*>(source);
    if (to == nullptr || from == nullptr || (destinationSubresource == 0 && sourceSubresource == 0)) {
      CopyResource(destination, source);
      return;
    }
    if (!OnOwnerThread() || destinationSubresource >= to->Levels() || sourceSubresource >= from->Levels()) return;
    to->clearedParts = 0;
    SettleBeforeRead(*from);
    SettleBeforeWrite(*to, false);
    GLuint framebuffers[2] = {};
    glGenFramebuffers(2, framebuffers);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffers[0]);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, from->name,
                           static_cast<GLint>(sourceSubresource));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffers[1]);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, to->name,
                           static_cast<GLint>(destinationSubresource));
    glDisable(GL_SCISSOR_TEST);
    const GLint w = static_cast<GLint>(std::min(std::max(from->desc.Width >> sourceSubresource, 1u),
                                                std::max(to->desc.Width >> destinationSubresource, 1u)));
    const GLint h = static_cast<GLint>(std::min(std::max(from->desc.Height >> sourceSubresource, 1u),
                                                std::max(to->desc.Height >> destinationSubresource, 1u)));
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(2, framebuffers);
  }
  void ClearRenderTargetView(ID3D11RenderTargetView* view, const FLOAT colour[4]) override {
    if (!OnOwnerThread() || view == nullptr || colour == nullptr) return;
    Texture2D* texture = static_cast<RenderTargetView*>(view)->texture;
    SettleBeforeWrite(*texture, true);
    glBindFramebuffer(GL_FRAMEBUFFER, texture->Framebuffer());
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(colour[0], colour[1], colour[2], colour[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    ForgetDrawState();
  }
  void ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, FLOAT depth, BYTE stencil) override {
    if (!OnOwnerThread() || view == nullptr) return;
    Texture2D* texture = static_cast<DepthStencilView*>(view)->texture;
    // A part that already holds the value asked (cleared to it, nothing written since) is left
    // alone: a 2D frame clears a depth buffer that none of its draws touches.
    const bool hasStencil = texture->gl.format == GL_DEPTH_STENCIL;
    const bool depthDone = (texture->clearedParts & 1) != 0 && texture->clearedDepth == depth;
    const bool stencilDone = !hasStencil || ((texture->clearedParts & 2) != 0 && texture->clearedStencil == stencil);
    const bool clearDepth = (flags & D3D11_CLEAR_DEPTH) != 0 && !depthDone;
    const bool clearStencil = (flags & D3D11_CLEAR_STENCIL) != 0 && !stencilDone;
    if (!clearDepth && !clearStencil) return;
    glBindFramebuffer(GL_FRAMEBUFFER, texture->Framebuffer());
    glDisable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    glClearDepth(depth);
    glClearStencil(stencil);
    glClear((clearDepth ? GL_DEPTH_BUFFER_BIT : 0) | (clearStencil ? GL_STENCIL_BUFFER_BIT : 0));
    if (clearDepth) {
      texture->clearedParts |= 1;
      texture->clearedDepth = depth;
    }
    if (clearStencil) {
      texture->clearedParts |= 2;
      texture->clearedStencil = stencil;
    }
    ForgetDrawState();
  }
  void HSSetShader(ID3D11HullShader*, ID3D11ClassInstance* const*, UINT) override { OnOwnerThread(); }
  void DSSetShader(ID3D11DomainShader*, ID3D11ClassInstance* const*, UINT) override { OnOwnerThread(); }
  void CSSetShader(ID3D11ComputeShader*, ID3D11ClassInstance* const*, UINT) override { OnOwnerThread(); }
  void ClearState() override {
    if (!OnOwnerThread()) return;
    ClearBindings();
    topology_ = 0;
    haveViewport_ = false;
  }
  void Flush() override {
    if (OnOwnerThread()) glFlush();
  }

 private:
  void SetBuffers(Buffer* (&slots)[kSlots], UINT start, UINT count, ID3D11Buffer* const* buffers) {
    if (!OnOwnerThread()) return;
    for (UINT i = 0; i < count && start + i < kSlots; ++i)
      Hold(slots[start + i], static_cast<Buffer*>(buffers != nullptr ? buffers[i] : nullptr));
  }

  void SetViews(UINT start, UINT count, ID3D11ShaderResourceView* const* views) {
    if (!OnOwnerThread()) return;
    for (UINT i = 0; i < count && start + i < kSlots; ++i)
      Hold(views_[start + i], static_cast<ShaderResourceView*>(views != nullptr ? views[i] : nullptr));
  }

  void ClearBindings() {
    for (UINT i = 0; i < kSlots; ++i) {
      Hold(vertexBuffers_[i], static_cast<Buffer*>(nullptr));
      Hold(constantVs_[i], static_cast<Buffer*>(nullptr));
      Hold(constantPs_[i], static_cast<Buffer*>(nullptr));
      Hold(views_[i], static_cast<ShaderResourceView*>(nullptr));
      Hold(samplers_[i], static_cast<SamplerState*>(nullptr));
    }
    Hold(depthState_, static_cast<DepthStencilState*>(nullptr));
    Hold(rasterState_, static_cast<RasterizerState*>(nullptr));
    Hold(indexBuffer_, static_cast<Buffer*>(nullptr));
    Hold(layout_, static_cast<InputLayout*>(nullptr));
    Hold(vertexShader_, static_cast<VertexShader*>(nullptr));
    Hold(pixelShader_, static_cast<PixelShader*>(nullptr));
    Hold(target_, static_cast<RenderTargetView*>(nullptr));
    Hold(depth_, static_cast<DepthStencilView*>(nullptr));
    Hold(blend_, static_cast<BlendState*>(nullptr));
  }

  void Upload(Texture2D* texture, UINT level, const D3D11_BOX* box, const void* data, UINT rowPitch) {
    texture->clearedParts = 0;
    const UINT width = std::max(texture->desc.Width >> level, 1u), height = std::max(texture->desc.Height >> level, 1u);
    const UINT left = box != nullptr ? box->left : 0;
    const UINT top = box != nullptr ? box->top : 0;
    const UINT right = box != nullptr ? box->right : width;
    const UINT bottom = box != nullptr ? box->bottom : height;
    if (left >= right || top >= bottom || right > width || bottom > height) return;
    const UINT bytes = static_cast<UINT>(texture->gl.bytesPerPixel);
    if (rowPitch == 0 || rowPitch % bytes != 0) return;
    if (level == 0 && left == 0 && top == 0 && right == width && bottom == height) RenewStorage(texture);
    texture->sampledSinceWrite = false;
    glBindTexture(GL_TEXTURE_2D, texture->name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(rowPitch / bytes));
    glTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), static_cast<GLint>(left), static_cast<GLint>(top),
                    static_cast<GLsizei>(right - left), static_cast<GLsizei>(bottom - top), texture->gl.format,
                    texture->gl.type, data);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  }

  // Every pixel of a texture that queued draws may still sample is about to be written (a
  // movie's planes, each frame): as a Direct3D driver renames such a resource, the write goes
  // into other storage and the draws keep the pixels they were given. A GL writing into the
  // storage they read would first wait for them to finish: a software GL's whole frame. The
  // last two storages are kept and taken in turn; GL itself still orders a write into one that
  // a draw has not finished with. A storage comes round again two writes later, after at least
  // one present, which has sent every draw of its frame on. No flush of its own here: a software
  // GL made to flush at every renewal kept costing a fifth of a core for as long as the game ran
  // after the movie, with nothing renewed any more. The storages kept aside hold
  // at most kRenameBytes: the planes of a movie near the picture budget are written in place
  // (the wait is one frame's draws), not kept three times over. Both of its planes: where the
  // luma plane is too large to rename, its write already waits for the frame's draws, and the
  // chroma plane (a half of it, 30 MiB at 7984 x 7984) renamed would only cost its storage.
  static constexpr std::size_t kRenameBytes = 16u << 20;
  static void RenewStorage(Texture2D* texture) {
    if (!texture->sampledSinceWrite || texture->levels != 1 || texture->framebuffer != 0 || texture->IsDepth() ||
        texture->gl.bytesPerPixel == 0 || texture->owedFrom != nullptr || texture->owedTo != nullptr ||
        texture->desc.ArraySize > 1 || texture->desc.SampleDesc.Count > 1)
      return;
    const std::size_t bytes =
        std::size_t{texture->width} * texture->height * static_cast<std::size_t>(texture->gl.bytesPerPixel);
    const std::size_t kept = std::min<std::size_t>(2, kRenameBytes / std::max<std::size_t>(bytes, 1));
    if (kept == 0) return;
    std::vector<GLuint>& former = texture->formerStorage;
    GLuint next = 0;
    if (former.size() >= kept) {
      next = former.front();
      former.erase(former.begin());
    } else {
      next = texture->MakeStorage();
    }
    former.push_back(texture->name);
    texture->name = next;
  }

  static void UploadVolume(Texture3D* volume, const D3D11_BOX* box, const void* data, UINT rowPitch,
                           UINT depthPitch) {
    const D3D11_TEXTURE3D_DESC& d = volume->desc;
    const D3D11_BOX all{0, 0, 0, d.Width, d.Height, d.Depth};
    const D3D11_BOX& b = box != nullptr ? *box : all;
    const UINT bytes = static_cast<UINT>(volume->gl.bytesPerPixel);
    if (b.left >= b.right || b.top >= b.bottom || b.front >= b.back || b.right > d.Width || b.bottom > d.Height ||
        b.back > d.Depth || rowPitch == 0 || rowPitch % bytes != 0 || depthPitch % rowPitch != 0)
      return;
    glBindTexture(GL_TEXTURE_3D, volume->name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(rowPitch / bytes));
    glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, static_cast<GLint>(depthPitch / rowPitch));
    glTexSubImage3D(GL_TEXTURE_3D, 0, static_cast<GLint>(b.left), static_cast<GLint>(b.top),
                    static_cast<GLint>(b.front), static_cast<GLsizei>(b.right - b.left),
                    static_cast<GLsizei>(b.bottom - b.top), static_cast<GLsizei>(b.back - b.front), volume->gl.format,
                    volume->gl.type, data);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
  }

  GLuint Program() {
    const GLuint vertex = vertexShader_->Name(), pixel = pixelShader_->Name();
    return vertex != 0 && pixel != 0 ? programs_.Link(vertex, pixel) : 0;
  }

  static constexpr GLuint kUnknownName = ~GLuint{0};
  // What the last draw set, so the next sets only what differs.
  struct AttributeSource {
    GLuint buffer;
    UINT stride, offset;
    bool operator==(const AttributeSource&) const = default;
  };
  struct Applied {
    unsigned epoch = 0;
    bool valid = false;
    GLuint program = 0;
    bool haveBlend = false, blendNull = false;
    D3D11_BLEND_DESC blend{};
    FLOAT factor[4] = {};
    bool haveDepth = false, depthNull = false;
    D3D11_DEPTH_STENCIL_DESC depth{};
    UINT stencilRef = 0;
    bool haveRaster = false, rasterNull = false;
    D3D11_RASTERIZER_DESC raster{};
    GLuint samplers[kSlots] = {};
    GLint viewport[4] = {};
    GLuint uniforms[2 * kSlots] = {};
    GLuint textures[kSlots] = {};
    GLenum textureTargets[kSlots] = {};
    // The attribute set-up: the layout and program it was made for, the buffers it reads.
    const InputLayout* layout = nullptr;
    GLuint layoutProgram = 0;
    INT baseVertex = 0;
    AttributeSource sources[kSlots] = {};
    std::uint32_t enabled = 0;  // attribute arrays switched on
  };

  template <typename Desc>
  static bool SameDesc(bool have, bool wasNull, const Desc& was, const Desc* now) {
    if (!have || wasNull != (now == nullptr)) return false;
    return now == nullptr || std::memcmp(&was, now, sizeof(Desc)) == 0;
  }

  // Binds everything a draw reads; false when something it needs is missing. The program,
  // pipeline states, samplers, viewport, buffers, textures and attributes are set only when
  // they differ from what the last draw set.
  bool Prepare(INT baseVertex) {
    if (vertexShader_ == nullptr || pixelShader_ == nullptr || target_ == nullptr) return false;
    DeviceHasDrawn = true;
    // Owed copies are made before a draw reads or writes their textures.
    for (UINT slot = 0; slot < kSlots; ++slot) {
      if (views_[slot] == nullptr || views_[slot]->texture == nullptr) continue;
      SettleBeforeRead(*views_[slot]->texture);
      views_[slot]->texture->sampledSinceWrite = true;
    }
    SettleBeforeWrite(*target_->texture, false);
    Applied& a = applied_;
    if (!a.valid || a.epoch != GetCore().drawStateEpoch) {
      const GLuint vertexArray = vertexArray_;
      a = Applied{};
      a.epoch = GetCore().drawStateEpoch;
      a.valid = true;
      std::fill(std::begin(a.samplers), std::end(a.samplers), kUnknownName);
      std::fill(std::begin(a.viewport), std::end(a.viewport), -1);
      // Every attribute array off, as the set-up below expects of a fresh start.
      glBindVertexArray(vertexArray);
      for (GLuint attribute = 0; attribute < kSlots; ++attribute) glDisableVertexAttribArray(attribute);
    }
    const GLuint program = Program();
    if (program == 0) return false;
    if (a.program != program) {
      glUseProgram(program);
      a.program = program;
    }
    Texture2D* target = target_->texture;
    glBindFramebuffer(GL_FRAMEBUFFER, target->Framebuffer());
    // The bound depth-stencil view joins the colour target's framebuffer (or leaves it) for
    // draws that test or write depth or stencil: one that does neither draws the same without
    // it, and a software GL draws 2D rectangles far faster into a target without one.
    const GlTexture* depthTexture = depth_ != nullptr && UsesDepthStencil() ? depth_->texture : nullptr;
    if (target->attachedDepth != depthTexture) {
      if (target->attachedDepthPoint != 0)
        glFramebufferTexture2D(GL_FRAMEBUFFER, target->attachedDepthPoint, GL_TEXTURE_2D, 0, 0);
      target->attachedDepthPoint = 0;
      if (depthTexture != nullptr) {
        target->attachedDepthPoint =
            depthTexture->gl.format == GL_DEPTH_STENCIL ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
        glFramebufferTexture2D(GL_FRAMEBUFFER, target->attachedDepthPoint, GL_TEXTURE_2D, depthTexture->name, 0);
      }
      target->attachedDepth = depthTexture;
    }
    if (depth_ != nullptr && depth_->texture->clearedParts != 0) depth_->texture->clearedParts &= ~WrittenDepthParts();
    glDisable(GL_SCISSOR_TEST);
    const D3D11_RASTERIZER_DESC* raster = rasterState_ != nullptr ? &rasterState_->desc : nullptr;
    if (!SameDesc(a.haveRaster, a.rasterNull, a.raster, raster)) {
      ApplyRasterizer(rasterState_);
      a.haveRaster = true;
      a.rasterNull = raster == nullptr;
      if (raster != nullptr) a.raster = *raster;
    }
    const D3D11_DEPTH_STENCIL_DESC* depth = depthState_ != nullptr ? &depthState_->desc : nullptr;
    if (!SameDesc(a.haveDepth, a.depthNull, a.depth, depth) || a.stencilRef != stencilRef_) {
      ApplyDepthStencil(depthState_, stencilRef_);
      a.haveDepth = true;
      a.depthNull = depth == nullptr;
      if (depth != nullptr) a.depth = *depth;
      a.stencilRef = stencilRef_;
    }
    const D3D11_BLEND_DESC* blend = blend_ != nullptr ? &blend_->desc : nullptr;
    if (!SameDesc(a.haveBlend, a.blendNull, a.blend, blend) ||
        std::memcmp(a.factor, blendFactor_, sizeof a.factor) != 0) {
      ApplyBlend(blend_, blendFactor_);
      a.haveBlend = true;
      a.blendNull = blend == nullptr;
      if (blend != nullptr) a.blend = *blend;
      std::memcpy(a.factor, blendFactor_, sizeof a.factor);
    }
    for (UINT unit = 0; unit < kSlots; ++unit) {
      const GLuint sampler = samplers_[unit] != nullptr ? samplers_[unit]->name : 0;
      if (a.samplers[unit] == sampler) continue;
      glBindSampler(unit, sampler);
      a.samplers[unit] = sampler;
    }
    GLint viewport[4] = {0, 0, static_cast<GLint>(target->desc.Width), static_cast<GLint>(target->desc.Height)};
    if (haveViewport_) {
      viewport[0] = static_cast<GLint>(viewport_.TopLeftX);
      viewport[1] = static_cast<GLint>(viewport_.TopLeftY);
      viewport[2] = static_cast<GLint>(viewport_.Width);
      viewport[3] = static_cast<GLint>(viewport_.Height);
    }
    if (std::memcmp(viewport, a.viewport, sizeof viewport) != 0) {
      glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
      std::memcpy(a.viewport, viewport, sizeof viewport);
    }
    for (UINT slot = 0; slot < kSlots; ++slot) {
      const auto bindUniform = [&](UINT point, const Buffer* buffer) {
        if (buffer == nullptr || a.uniforms[point] == buffer->name) return;
        glBindBufferBase(GL_UNIFORM_BUFFER, point, buffer->name);
        a.uniforms[point] = buffer->name;
      };
      bindUniform(slot, constantVs_[slot]);
      bindUniform(kSlots + slot, constantPs_[slot]);
      if (views_[slot] != nullptr) {
        const bool volume = views_[slot]->volume != nullptr;
        const GLenum kind = volume ? GL_TEXTURE_3D : GL_TEXTURE_2D;
        const GLuint name = volume ? views_[slot]->volume->name : views_[slot]->texture->name;
        // Unit 0 is where uploads and creations bind their textures: it is always bound again.
        if (slot != 0 && a.textures[slot] == name && a.textureTargets[slot] == kind) continue;
        glActiveTexture(GL_TEXTURE0 + slot);
        glBindTexture(kind, name);
        a.textures[slot] = name;
        a.textureTargets[slot] = kind;
      }
    }
    glActiveTexture(GL_TEXTURE0);
    glBindVertexArray(vertexArray_);
    SetAttributes(program, baseVertex);
    return true;
  }

  // Whether a draw with the bound state tests or writes depth or stencil. Without a state
  // Direct3D tests and writes depth.
  bool UsesDepthStencil() const {
    if (depthState_ == nullptr) return true;
    const D3D11_DEPTH_STENCIL_DESC& d = depthState_->desc;
    return d.DepthEnable || d.StencilEnable;
  }

  // The parts of the bound depth-stencil texture a draw with the bound state may write (bit 0
  // depth, bit 1 stencil). Without a state Direct3D tests and writes depth.
  unsigned WrittenDepthParts() const {
    if (depthState_ == nullptr) return 1;
    const D3D11_DEPTH_STENCIL_DESC& d = depthState_->desc;
    return (d.DepthEnable && d.DepthWriteMask != 0 ? 1u : 0u) | (d.StencilEnable && d.StencilWriteMask != 0 ? 2u : 0u);
  }

  // Points the program's inputs at the bound vertex buffers, unless the last draw left them so.
  void SetAttributes(GLuint program, INT baseVertex) {
    Applied& a = applied_;
    AttributeSource sources[kSlots] = {};
    for (UINT slot = 0; slot < kSlots; ++slot)
      if (vertexBuffers_[slot] != nullptr) sources[slot] = {vertexBuffers_[slot]->name, strides_[slot], offsets_[slot]};
    bool same = a.layout == layout_ && a.layoutProgram == program && a.baseVertex == baseVertex;
    for (UINT slot = 0; slot < kSlots && same; ++slot) same = sources[slot] == a.sources[slot];
    if (same) return;
    a.layout = layout_;
    a.layoutProgram = program;
    a.baseVertex = baseVertex;
    std::copy(std::begin(sources), std::end(sources), std::begin(a.sources));
    std::uint32_t enabled = 0;
    if (layout_ != nullptr) {
      // Each element feeds the program's input of the same semantic name and index.
      const std::vector<GLint>& locations = layout_->LocationsFor(program);
      for (std::size_t e = 0; e < layout_->elements.size(); ++e) {
        const D3D11_INPUT_ELEMENT_DESC& element = layout_->elements[e];
        const UINT slot = element.InputSlot;
        GLint size;
        GLenum type;
        GLboolean normalised;
        if (locations[e] < 0 || locations[e] >= static_cast<GLint>(kSlots)) continue;
        const GLuint index = static_cast<GLuint>(locations[e]);
        if (slot < kSlots && vertexBuffers_[slot] != nullptr &&
            AttributeOf(element.Format, &size, &type, &normalised)) {
          glBindBuffer(GL_ARRAY_BUFFER, vertexBuffers_[slot]->name);
          const std::intptr_t offset = static_cast<std::intptr_t>(offsets_[slot]) + element.AlignedByteOffset +
                                       static_cast<std::intptr_t>(baseVertex) * strides_[slot];
          if ((a.enabled & (1u << index)) == 0) glEnableVertexAttribArray(index);
          enabled |= 1u << index;
          glVertexAttribPointer(index, size, type, normalised, static_cast<GLsizei>(strides_[slot]),
                                reinterpret_cast<const void*>(offset));
        }
      }
    }
    for (GLuint index = 0; index < kSlots; ++index)
      if ((a.enabled & ~enabled & (1u << index)) != 0) glDisableVertexAttribArray(index);
    a.enabled = enabled;
  }

  Applied applied_;
  GLuint vertexArray_ = 0;
  ProgramCache programs_;
  Buffer* vertexBuffers_[kSlots] = {};
  UINT strides_[kSlots] = {};
  UINT offsets_[kSlots] = {};
  Buffer* constantVs_[kSlots] = {};
  Buffer* constantPs_[kSlots] = {};
  ShaderResourceView* views_[kSlots] = {};
  Buffer* indexBuffer_ = nullptr;
  DXGI_FORMAT indexFormat_ = DXGI_FORMAT_R16_UINT;
  UINT indexOffset_ = 0;
  InputLayout* layout_ = nullptr;
  VertexShader* vertexShader_ = nullptr;
  PixelShader* pixelShader_ = nullptr;
  RenderTargetView* target_ = nullptr;
  DepthStencilView* depth_ = nullptr;
  BlendState* blend_ = nullptr;
  FLOAT blendFactor_[4] = {1, 1, 1, 1};
  DepthStencilState* depthState_ = nullptr;
  UINT stencilRef_ = 0;
  RasterizerState* rasterState_ = nullptr;
  SamplerState* samplers_[kSlots] = {};
  D3D11_PRIMITIVE_TOPOLOGY topology_ = 0;
  D3D11_VIEWPORT viewport_{};
  bool haveViewport_ = false;
};

}  // namespace

ID3D11DeviceContext* MakeImmediateContext() { return new Context(); }

}  // namespace zd_gpu
