// Render targets 1-3 of the Direct3D 9 facade: a pixel shader's draw while more than target 0
// is bound writes every bound target through one framebuffer of the device, target i at colour
// attachment i; the shader's outputs `zdTarget`, `zdTarget1`, `zdTarget2` and `zdTarget3` go to
// draw buffers 0 to 3 (ProgramCache binds them so). A clear reaches every bound target.
#include "platform/gpu/GpuD3D9.h"

namespace zd_gpu {

namespace {

// The GL image of a surface as a framebuffer attachment.
void Attach(GLenum point, Surface* surface) {
  if (surface == nullptr || surface->Gl() == nullptr) {
    glFramebufferTexture2D(GL_FRAMEBUFFER, point, GL_TEXTURE_2D, 0, 0);
    return;
  }
  glFramebufferTexture2D(GL_FRAMEBUFFER, point, surface->FaceTarget(), surface->Gl()->name,
                         static_cast<GLint>(surface->LevelIndex()));
}

}  // namespace

D3D9TargetFramebuffer::~D3D9TargetFramebuffer() {
  if (framebuffer_ != 0 && OnOwnerThread()) glDeleteFramebuffers(1, &framebuffer_);
}

bool D3D9TargetFramebuffer::HasExtra(Surface* const* targets) {
  if (targets == nullptr) return false;
  for (int i = 1; i < kD3D9RenderTargets; ++i)
    if (targets[i] != nullptr && targets[i]->Gl() != nullptr) return true;
  return false;
}

bool D3D9TargetFramebuffer::Bind(Surface* const* targets) {
  if (targets == nullptr || targets[0] == nullptr || targets[0]->Gl() == nullptr) return false;
  if (framebuffer_ == 0) glGenFramebuffers(1, &framebuffer_);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  GLenum buffers[kD3D9RenderTargets];
  for (int i = 0; i < kD3D9RenderTargets; ++i) {
    const GLenum point = GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i);
    Surface* target = targets[i];
    // Targets of another size than target 0 are left out: Direct3D 9 draws only into targets
    // of one size.
    const bool fits = target != nullptr && target->Gl() != nullptr &&
                      target->Desc().Width == targets[0]->Desc().Width &&
                      target->Desc().Height == targets[0]->Desc().Height;
    Attach(point, fits ? target : nullptr);
    buffers[i] = fits ? point : GL_NONE;
  }
  glDrawBuffers(kD3D9RenderTargets, buffers);
  return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

void D3D9TargetFramebuffer::Release() {
  if (framebuffer_ == 0) return;
  // The attachments go, so that a target released by the device does not live on in GL.
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  for (int i = 0; i < kD3D9RenderTargets; ++i) Attach(GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i), nullptr);
}

}  // namespace zd_gpu
