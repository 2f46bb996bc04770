// One frame of a 100-mesh model (100 small cubes, each in a frame of its own, unlit) drawn 100
// times through MV1_DrawModelRecord, against the same buffers, states and draws issued
// straight through the OpenGL facade's Direct3D 11 context: per mesh its world rows into the
// 3D constant buffer and one indexed draw, the shaders, layout and buffers bound once a
// frame. The library runs in a real window (xvfb-run -a). Goal: ratio <= 1.5.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/GlSeconds.h"
#include "bench/support/BenchModelFile.h"
#include "platform/user32/User32.h"
#include "testkit/ModelFile.h"
#include "tools/modeldata/ModelDataWriter.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/Connect/D3D11Connect.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11DeviceState.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D11Api.h"
#include "ZeDodSource/Windows/ZdLibrary/ZdLibrary.h"
#include "ZeDodSource/Windows/ZdModelD3D11/ModelD3D11.h"
#include "ZeDodSource/Windows/ZdWindow/ZdWindow.h"
#include "ZeDodSource/ZdGraphics/Draw3D.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "ZeDodSource/ZdModel/ZdModel.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

namespace {

using namespace ZeDod;

constexpr int kMeshes = 100;
constexpr int kDrawsAFrame = 100;

bool LibraryStarted() {
  static const bool started = [] {
    if (!ZdHasDisplay()) return false;
    ZdIgnoreDisplayFocus(true);
    ConnectLibraryParts();
    ConnectDirect3D11Backend();
    ChangeWindowMode(1);
    if (LibraryStartUp() != 0 || IsSoftwareRendering() == 1) return false;
    SetDrawTarget(BackScreenHandle);
    return true;
  }();
  return started;
}

// 100 frames in a 10 x 10 grid, each with one small cube (4 pixels across).
modeldata::ModelFileSpec HundredCubes() {
  modeldata::ModelFileSpec spec;
  spec.Materials.resize(1);
  spec.Frames.resize(kMeshes);
  for (int f = 0; f < kMeshes; ++f) {
    modeldata::FrameSpec& frame = spec.Frames[static_cast<std::size_t>(f)];
    const float rows[3][4] = {{2, 0, 0, 40.0f + 50 * (f % 10)}, {0, 2, 0, 40.0f + 40 * (f / 10)}, {0, 0, 2, 0}};
    std::memcpy(frame.Matrix, rows, sizeof rows);
    modeldata::MeshSpec mesh;
    mesh.Culling = 0;
    modeldata::AddCubeMesh(frame, mesh);
  }
  return spec;
}

void BM_ModelDrawOverDirectDraws(benchmark::State& state) {
  if (!LibraryStarted()) {
    state.SkipWithError("no Direct3D 11 device here (run under xvfb-run -a)");
    return;
  }
  zd_bench::BenchModel file;
  if (!zd_bench::MakeBenchModel(state, HundredCubes(), file)) return;
  const HandleValue base = file.base;
  const HandleValue handle = zd_test::MakeModel(base, file.data);
  if (handle <= 0 || MV1_Backend_BuildBaseVertexBuffers(base, 0) != 0) {
    state.SkipWithError("the model did not load");
    return;
  }
  ModelRecord* model = MV1_GetModelRecord(handle, 0);
  model->DepthEnable = 1;
  model->DepthWrite = 1;
  model->DepthFunc = 4;
  SetLightingEnable(0);
  // One draw makes the shader objects and leaves the states the direct path reuses.
  MV1_DrawModelRecord(model);
  ID3D11VertexShader* vertexShader = D3D11DeviceState.VertexShader;
  ID3D11PixelShader* pixelShader = D3D11DeviceState.PixelShader;
  ID3D11InputLayout* layout = D3D11DeviceState.InputLayout;
  ID3D11Buffer* vertices = D3D11DeviceState.VertexBuffer;
  ID3D11Buffer* indices = D3D11DeviceState.IndexBuffer;
  const UINT stride = D3D11DeviceState.VertexStride;
  ConstantBufferRecord* transform = D3D11ConstantBuffers.Transform;
  std::vector<unsigned char> constants(static_cast<std::size_t>(transform->Size));
  std::memcpy(constants.data(), transform->SystemCopy, constants.size());

  for (auto _ : state) {
    double ours = 1e30, direct = 1e30;
    for (int round = 0; round < 5; ++round) {
      ours = std::min(ours, zd_bench::GlSeconds([&] {
        for (int i = 0; i < kDrawsAFrame; ++i) MV1_DrawModelRecord(model);
      }));
      direct = std::min(direct, zd_bench::GlSeconds([&] {
        ID3D11DeviceContext* context = D3D11ApiState.Context;
        for (int i = 0; i < kDrawsAFrame; ++i) {
          context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
          context->IASetInputLayout(layout);
          const UINT offset = 0;
          context->IASetVertexBuffers(0, 1, &vertices, &stride, &offset);
          context->IASetIndexBuffer(indices, DXGI_FORMAT_R16_UINT, 0);
          context->VSSetShader(vertexShader, nullptr, 0);
          context->PSSetShader(pixelShader, nullptr, 0);
          for (int m = 0; m < kMeshes; ++m) {
            const ModelTriangleList& list = model->Meshes[m].BaseMesh->TriangleLists[0];
            std::memcpy(constants.data() + 176, model->Frames[m].LocalToWorld.F, 48);
            context->UpdateSubresource(transform->Buffer, 0, nullptr, constants.data(), 0, 0);
            context->DrawIndexed(static_cast<UINT>(list.IndexCount), static_cast<UINT>(list.FirstIndex),
                                 list.BaseVertex);
          }
        }
      }));
    }
    state.SetIterationTime(ours);
    state.counters["ours_ms"] = ours * 1000;
    state.counters["direct_ms"] = direct * 1000;
    state.counters["ratio"] = ours / direct;
  }
  ReleaseHandle(handle, 0, 0);
}
BENCHMARK(BM_ModelDrawOverDirectDraws)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
