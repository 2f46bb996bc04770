// Inside platform/gpu: GLSL shaders and linked programs, shared by both facades. A vertex
// shader writes Direct3D's clip space (+y at the top); its source is wrapped so that row 0
// stays the top row of every target. A program's uniform blocks "VSConstantsN" /
// "PSConstantsN" take binding slots N and 16 + N, its samplers "TextureN" unit N.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/gpu/GpuCore.h"

namespace zd_gpu {

inline constexpr GLuint kConstantSlots = 16;

// The vertex source with its main renamed and a main that turns y over after it.
std::string WrapVertexSource(std::string source);
// Compiles GLSL text of the kind (vertex sources wrapped); 0 when it does not compile.
GLuint Compile(GLenum kind, const void* text, SIZE_T length);
// Compiles the source as it stands; 0 when it does not compile.
GLuint CompileSource(GLenum kind, const std::string& source);
// Deletes a shader whose object goes while programs may still hold it: every cache forgets
// the programs linked with it first, since GL hands the name out again and a new shader
// under it must not find the old program.
void DeleteShaderName(GLuint shader);

// The programs linked so far, one per shader pair; a pair that fails to link answers 0 from
// then on. Deletes its programs when it goes (on the owner's thread).
class ProgramCache {
 public:
  ProgramCache();
  ProgramCache(const ProgramCache&) = delete;
  ProgramCache& operator=(const ProgramCache&) = delete;
  ~ProgramCache();
  // Deletes every program (before the context that holds them goes).
  void Clear();
  GLuint Link(GLuint vertexShader, GLuint pixelShader);
  // Drops the programs linked with the shader (they are deleted with the cache).
  void Forget(GLuint shader);

 private:
  std::map<std::pair<GLuint, GLuint>, GLuint> programs_;
  std::vector<GLuint> retired_;
};

}  // namespace zd_gpu
