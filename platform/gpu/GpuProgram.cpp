#include "platform/gpu/GpuProgram.h"

#include <set>

namespace zd_gpu {

// The vertex stage writes D3D's clip space, where +y is the top; GL's framebuffer rows start
// at the bottom, so the y is turned over after the shader's own main: row 0 stays the top row
// of every target.
std::string WrapVertexSource(std::string source) {
  const auto at = source.find("void main(");
  if (at == std::string::npos) return source;
  source.replace(at, 10, "void zd_shader_main(");
  source += "\nvoid main() { zd_shader_main(); gl_Position.y = -gl_Position.y; }\n";
  return source;
}

GLuint Compile(GLenum kind, const void* text, SIZE_T length) {
  if (text == nullptr || length == 0) return 0;
  std::string source(static_cast<const char*>(text), length);
  if (kind == GL_VERTEX_SHADER) source = WrapVertexSource(std::move(source));
  return CompileSource(kind, source);
}

GLuint CompileSource(GLenum kind, const std::string& source) {
  const GLuint shader = glCreateShader(kind);
  const char* code = source.c_str();
  glShaderSource(shader, 1, &code, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

namespace {

// The caches alive, all on the context's thread.
std::set<ProgramCache*>& LiveCaches() {
  static std::set<ProgramCache*> caches;
  return caches;
}

}  // namespace

ProgramCache::ProgramCache() { LiveCaches().insert(this); }

ProgramCache::~ProgramCache() {
  Clear();
  LiveCaches().erase(this);
}

void ProgramCache::Forget(GLuint shader) {
  for (auto it = programs_.begin(); it != programs_.end();) {
    if (it->first.first != shader && it->first.second != shader) {
      ++it;
      continue;
    }
    // Kept until the cache goes: the name stays taken, so nothing keyed by program names
    // (uniform locations) meets it again under a new program.
    if (it->second != 0) retired_.push_back(it->second);
    it = programs_.erase(it);
  }
}

void DeleteShaderName(GLuint shader) {
  if (shader == 0) return;
  for (ProgramCache* cache : LiveCaches()) cache->Forget(shader);
  glDeleteShader(shader);
}

void ProgramCache::Clear() {
  if ((programs_.empty() && retired_.empty()) || !OnOwnerThread()) return;
  for (auto& [key, program] : programs_)
    if (program != 0) glDeleteProgram(program);
  for (GLuint program : retired_) glDeleteProgram(program);
  programs_.clear();
  retired_.clear();
}

GLuint ProgramCache::Link(GLuint vertexShader, GLuint pixelShader) {
  const auto key = std::make_pair(vertexShader, pixelShader);
  const auto found = programs_.find(key);
  if (found != programs_.end()) return found->second;
  const GLuint program = glCreateProgram();
  glAttachShader(program, vertexShader);
  glAttachShader(program, pixelShader);
  // A Direct3D 9 pixel shader's outputs, one per render target.
  const char* const targets[] = {"zdTarget", "zdTarget1", "zdTarget2", "zdTarget3"};
  for (GLuint target = 0; target < 4; ++target) glBindFragDataLocation(program, target, targets[target]);
  glLinkProgram(program);
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (!ok) {
    glDeleteProgram(program);
    programs_[key] = 0;
    return 0;
  }
  glUseProgram(program);
  for (GLuint slot = 0; slot < kConstantSlots; ++slot) {
    const std::string n = std::to_string(slot);
    const GLuint vs = glGetUniformBlockIndex(program, ("VSConstants" + n).c_str());
    if (vs != GL_INVALID_INDEX) glUniformBlockBinding(program, vs, slot);
    const GLuint ps = glGetUniformBlockIndex(program, ("PSConstants" + n).c_str());
    if (ps != GL_INVALID_INDEX) glUniformBlockBinding(program, ps, kConstantSlots + slot);
    const GLint sampler = glGetUniformLocation(program, ("Texture" + n).c_str());
    if (sampler >= 0) glUniform1i(sampler, static_cast<GLint>(slot));
  }
  programs_[key] = program;
  return program;
}

}  // namespace zd_gpu
