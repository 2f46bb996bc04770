// Building the Direct3D 11 buffers of a ModelBase of 200,000 vertices (rigid and 4-bone lists,
// read from a model file of ours) through the model back end and the layer's OpenGL facade,
// against one glBufferData of as many bytes on the same context (goal: ratio <= 3). The
// reference rewrites a buffer of that size it made before, so it allocates nothing; the build
// makes its buffers anew (llvmpipe zero-fills new storage). new_buffer_ms shows the same
// bytes into a new buffer, for comparison only. Run under a display with OpenGL 3.3
// (xvfb-run -a).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench/support/GlSeconds.h"
#include "bench/support/BenchModelFile.h"
#include "platform/gpu/Gpu.h"
#include "testkit/ModelFile.h"
#include "tools/modeldata/ModelDataWriter.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D11Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdModelD3D11/ModelD3D11.h"
#include "ZeDodSource/ZdModel/ZdModel.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

namespace {

using namespace ZeDod;

constexpr int kListVertices = 50000;

// Four lists of 50,000 vertices, two rigid and two of four bones, each a strip of triangles.
modeldata::ModelFileSpec LargeModel() {
  modeldata::ModelFileSpec spec;
  spec.Materials.resize(1);
  spec.Frames.resize(1);
  modeldata::FrameSpec& frame = spec.Frames[0];
  frame.BoneCount = 4;
  frame.Positions = {{0, 0, 0}};
  frame.Normals = {{0, 0, 1, 1, 0, 0, 0, 1, 0}};
  modeldata::MeshSpec mesh;
  mesh.TexCoordCount = 1;
  mesh.Vertices.resize(1);
  for (int l = 0; l < 4; ++l) {
    modeldata::TriangleListSpec list;
    list.Kind = l < 2 ? modeldata::kRigid : modeldata::kFourBone;
    list.Bones = {0, 0, 0, 0};
    const int slots[4] = {0, 1, 2, 3};
    const float weights[4] = {0.25f, 0.25f, 0.25f, 0.25f};
    for (int v = 0; v < kListVertices; ++v) {
      const float p[3] = {static_cast<float>(v % 100), static_cast<float>(v / 100), static_cast<float>(l)};
      const float n[3] = {0, 0, 1};
      if (list.Kind == modeldata::kRigid) {
        modeldata::AddRigidVertex(list, 0, p, n);
      } else {
        modeldata::AddSkinnedVertex(list, 0, p, slots, weights, 4);
      }
    }
    for (int t = 0; t + 2 < kListVertices; ++t) {
      for (int k = 0; k < 3; ++k) list.Indices.push_back(static_cast<std::uint16_t>(t + k));
    }
    mesh.Lists.push_back(std::move(list));
  }
  frame.Meshes.push_back(std::move(mesh));
  return spec;
}

void BM_BuildBaseBuffersOverOneBufferData(benchmark::State& state) {
  if (!zd_bench::MakeGlD3D11Device(state)) return;
  GetGraphicsBackendState().HardwareRenderingFlag = 1;
  GetGraphicsPlatformSettings().GraphicsApi = 2;
  InitializeModelSystem();
  ConnectModelD3D11Backend();
  zd_bench::BenchModel file;
  if (!zd_bench::MakeBenchModel(state, LargeModel(), file)) return;
  const HandleValue base = file.base;
  auto* record = reinterpret_cast<ModelBaseRecord*>(LookupHandleRecord(base));
  if (MV1_D3D11_BuildBaseVertexBuffers(base, 1, 0) < 0 || record->VertexBufferElements == 0) {
    state.SkipWithError("the build failed");
    return;
  }
  // The final bytes: every element's vertices and indices.
  std::size_t total = 0;
  for (int k = 0; k < 3; ++k) {
    for (auto* e = static_cast<ModelVertexBuffer*>(record->ChainFirst[k][0][2]); e != nullptr; e = e->Next) {
      total += static_cast<std::size_t>(e->Stride) * e->VertexCount + 2u * e->IndexCount;
    }
  }
  const std::vector<unsigned char> plainBytes(total, 0x5A);
  GLuint plainBuffer = 0;
  glGenBuffers(1, &plainBuffer);
  for (auto _ : state) {
    double ours = 1e30, plain = 1e30, fresh = 1e30;
    for (int round = 0; round < 5; ++round) {
      MV1_D3D11_ReleaseBaseVertexBuffers(base);
      ours = std::min(ours, zd_bench::GlSeconds([&] { MV1_D3D11_BuildBaseVertexBuffers(base, 1, 0); }));
      plain = std::min(plain, zd_bench::GlSeconds([&] {
        glBindBuffer(GL_ARRAY_BUFFER, plainBuffer);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(total), plainBytes.data(), GL_STATIC_DRAW);
      }));
      // For comparison only (not the goal's reference): the same bytes into a new buffer.
      GLuint b = 0;
      fresh = std::min(fresh, zd_bench::GlSeconds([&] {
        glGenBuffers(1, &b);
        glBindBuffer(GL_ARRAY_BUFFER, b);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(total), plainBytes.data(), GL_STATIC_DRAW);
      }));
      glDeleteBuffers(1, &b);
    }
    state.SetIterationTime(ours);
    state.counters["ours_ms"] = ours * 1000;
    state.counters["buffer_data_ms"] = plain * 1000;
    state.counters["ratio"] = ours / plain;
    state.counters["new_buffer_ms"] = fresh * 1000;
    state.counters["bytes"] = static_cast<double>(total);
  }
  glDeleteBuffers(1, &plainBuffer);
  TerminateModelSystem();
  D3D11Ctx_ClearState();
  D3D11_ReleaseDeviceAndContext();
}
BENCHMARK(BM_BuildBaseBuffersOverOneBufferData)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
