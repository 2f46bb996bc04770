// Inside platform/gpu: the Direct3D 9 facade's fixed-function vertex stage as generated GLSL
// (GpuD3D9VertexStage.cpp) and its depth test on the device's depth surface
// (GpuD3D9Depth.cpp), which D3D9Pipeline draws with.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/d3d9/D3D9.h"
#include "platform/gpu/GpuCore.h"

namespace zd_gpu {

class D3D9States;
class Surface;

// ---- the fixed-function vertex stage as generated GLSL (GpuD3D9VertexStage.cpp)
// Whether an FVF of untransformed vertices (D3DFVF_XYZ, an optional normal, the two colours,
// up to eight coordinate sets of one to four floats) fits in `stride` bytes.
bool D3D9UntransformedLayout(DWORD fvf, UINT stride);
// The vertex fog the states ask of the stage: 0 none (fog off, or table fog), 1 exp, 2 exp2,
// 3 linear.
int D3D9VertexFogMode(const D3D9States& states);
// What one set-up of the stage makes of the vertex's layout and the states: its program's key.
struct D3D9VertexStageKey {
  DWORD layout = 0;  // normal, colours, set count (FVF bits) and the sets' sizes from bit 16
  bool flat = false, lighting = false, normalise = false, specular = false;
  std::uint8_t diffuseSource = 0, ambientSource = 0, specularSource = 0, emissiveSource = 0;  // 0 material
  std::int8_t transformStage[8] = {-1, -1, -1, -1, -1, -1, -1, -1};  // the stage moving each set
  std::string Text() const;
};
D3D9VertexStageKey MakeD3D9VertexStageKey(const D3D9States& states, DWORD fvf, bool flat);
std::string D3D9FixedVertexStageSource(const D3D9VertexStageKey& key);
// The stage's shaders by key and their uniforms: Shader() for a draw's states, then, with the
// linked program in use, SetUniforms() and PointAttributes() (the vertex buffer bound).
class D3D9VertexStage {
 public:
  D3D9VertexStage() = default;
  ~D3D9VertexStage() { Clear(); }
  D3D9VertexStage(const D3D9VertexStage&) = delete;
  D3D9VertexStage& operator=(const D3D9VertexStage&) = delete;
  GLuint Shader(const D3D9States& states, DWORD fvf, bool flat);
  void SetUniforms(GLuint program, const D3D9States& states);
  static void PointAttributes(DWORD fvf, UINT stride);
  std::size_t Programs() const { return shaders_.size(); }
  void Clear();

 private:
  struct Locations {
    GLint worldView = -1, projection = -1, fog = -1, normalMatrix = -1, globalAmbient = -1, material = -1, power = -1,
          lightCount = -1, lightType = -1, lightDiffuse = -1, lightSpecular = -1, lightAmbient = -1,
          lightPosition = -1, lightDirection = -1, lightRange = -1, lightCone = -1;
    GLint texMatrix[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  };
  const Locations& LocationsOf(GLuint program);
  D3D9VertexStageKey key_;  // of the last Shader()
  std::map<std::string, GLuint> shaders_;
  std::map<GLuint, Locations> uniforms_;
};

// ---- depth (GpuD3D9Depth.cpp)
// Whether a draw tests (and may write) depth: ZENABLE on and a GL depth surface at least as
// large as target 0.
bool D3D9DepthInUse(const D3D9States& states, Surface* target, Surface* depth);
// Attaches `depth` to the bound framebuffer (null: lets go of the depth attachment); false
// when GL refuses the framebuffer with it (then it is let go again).
bool AttachD3D9Depth(Surface* depth);
// The depth test, write and comparison of the states (all off unless `inUse`), and the depth
// range: the viewport's for vertices GL transforms, 0..1 for pre-transformed ones.
void ApplyD3D9DepthStates(const D3D9States& states, bool inUse, bool viewportRange);
// Back to no depth test and (after a draw in the viewport's range) the whole range.
void EndD3D9DepthStates(bool viewportRange);
// The device's framebuffer for a draw of target 0 with a depth surface.
class D3D9DepthFramebuffer {
 public:
  D3D9DepthFramebuffer() = default;
  ~D3D9DepthFramebuffer();
  D3D9DepthFramebuffer(const D3D9DepthFramebuffer&) = delete;
  D3D9DepthFramebuffer& operator=(const D3D9DepthFramebuffer&) = delete;
  // Binds target 0 at colour attachment 0 with `depth`; false when GL refuses them.
  bool Bind(Surface* target, Surface* depth);
  void Release();

 private:
  GLuint framebuffer_ = 0;
};

}  // namespace zd_gpu
