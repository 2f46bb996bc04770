// A Direct3D 9 draw may sample the very texture it draws into (the graph filters stretch the
// last row of a work texture over the rows below it). GL leaves such a draw undefined, so the
// sampled unit reads a copy of the texture taken just before the draw.
#include "platform/gpu/GpuD3D9.h"

namespace zd_gpu {

std::unique_ptr<GlTexture> D3D9CopyIfDrawnInto(IDirect3DBaseTexture9* sampled, Surface* target) {
  auto* texture = dynamic_cast<Texture*>(sampled);
  if (texture == nullptr || target == nullptr || texture->Gl() == nullptr || target->Gl() != texture->Gl())
    return nullptr;
  GlTexture& drawn = *texture->Gl();
  auto copy = std::make_unique<GlTexture>(drawn.width, drawn.height, 1, drawn.gl);
  // The copy is sampled in the texture's place, so it samples as the texture does.
  GLint swizzle[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
  glBindTexture(GL_TEXTURE_2D, drawn.name);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
  glBindTexture(GL_TEXTURE_2D, copy->name);
  glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
  const auto w = static_cast<GLint>(drawn.width), h = static_cast<GLint>(drawn.height);
  const GLuint read = drawn.Framebuffer(), draw = copy->Framebuffer();
  glBindFramebuffer(GL_READ_FRAMEBUFFER, read);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, draw);
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  ForgetDrawState();
  return copy;
}

}  // namespace zd_gpu
