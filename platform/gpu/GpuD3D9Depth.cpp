// The Direct3D 9 facade's depth test: a draw with ZENABLE on tests against the device's depth
// surface (the one SetDepthStencilSurface bound) by ZFUNC and writes it when ZWRITEENABLE is
// on, through a framebuffer that joins the target with that surface. Without a depth surface,
// or with one smaller than the target (which Direct3D 9 does not draw with), no depth is used.
#include "platform/gpu/GpuD3D9.h"
#include "platform/gpu/GpuState.h"

namespace zd_gpu {

namespace {

constexpr DWORD kZEnable = 7, kZWriteEnable = 14, kZFunc = 23;

void AttachColour(Surface* target) {
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                         target != nullptr ? target->FaceTarget() : GL_TEXTURE_2D,
                         target != nullptr ? target->Gl()->name : 0,
                         target != nullptr ? static_cast<GLint>(target->LevelIndex()) : 0);
}

}  // namespace

bool D3D9DepthInUse(const D3D9States& s, Surface* target, Surface* depth) {
  if (s.Render(kZEnable) == 0 || target == nullptr || depth == nullptr || depth->Gl() == nullptr ||
      !depth->Gl()->IsDepth())
    return false;
  return depth->Desc().Width >= target->Desc().Width &&
         depth->Desc().Height >= target->Desc().Height;
}

bool AttachD3D9Depth(Surface* depth) {
  if (depth == nullptr) {
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
    return true;
  }
  const GLenum point = depth->Gl()->gl.format == GL_DEPTH_STENCIL ? GL_DEPTH_STENCIL_ATTACHMENT
                                                                  : GL_DEPTH_ATTACHMENT;
  glFramebufferTexture2D(GL_FRAMEBUFFER, point, GL_TEXTURE_2D, depth->Gl()->name,
                         static_cast<GLint>(depth->LevelIndex()));
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) return true;
  AttachD3D9Depth(nullptr);
  return false;
}

void ApplyD3D9DepthStates(const D3D9States& s, bool inUse, bool viewportRange) {
  // Outside the draws the range stays 0..1, which pre-transformed vertices keep.
  const D3DVIEWPORT9& v = s.Viewport();
  if (viewportRange) glDepthRange(v.MinZ, v.MaxZ);
  if (!inUse) {
    glDisable(GL_DEPTH_TEST);
    return;
  }
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GlComparison(s.Render(kZFunc)));
  glDepthMask(s.Render(kZWriteEnable) != 0 ? GL_TRUE : GL_FALSE);
}

void EndD3D9DepthStates(bool viewportRange) {
  glDisable(GL_DEPTH_TEST);
  glDepthMask(GL_TRUE);
  if (viewportRange) glDepthRange(0.0, 1.0);
}

D3D9DepthFramebuffer::~D3D9DepthFramebuffer() {
  if (framebuffer_ != 0 && OnOwnerThread()) glDeleteFramebuffers(1, &framebuffer_);
}

bool D3D9DepthFramebuffer::Bind(Surface* target, Surface* depth) {
  if (target == nullptr || target->Gl() == nullptr) return false;
  if (framebuffer_ == 0) glGenFramebuffers(1, &framebuffer_);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  AttachColour(target);
  const GLenum buffer = GL_COLOR_ATTACHMENT0;
  glDrawBuffers(1, &buffer);
  if (AttachD3D9Depth(depth)) return true;
  AttachColour(nullptr);
  return false;
}

void D3D9DepthFramebuffer::Release() {
  if (framebuffer_ == 0) return;
  // The attachments go, so that a surface the device lets go of does not live on in GL.
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  AttachColour(nullptr);
  AttachD3D9Depth(nullptr);
}

}  // namespace zd_gpu
