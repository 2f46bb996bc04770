// MV1_RefreshInheritedDrawState over a 10,000-frame tree (one or two meshes a frame) with
// every change bit raised, against a plain recursive walk over the same tree computing the
// same products (goal: ratio <= 1.2). The "ratio" counter is ours over the recursive walk.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/support/BenchModelFile.h"
#include "bench/software_shapes/BestOfRuns.h"
#include "testkit/ModelFile.h"
#include "tools/modeldata/ModelDataWriter.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/ZdModel/ZdModel.h"

namespace {

using namespace ZeDod;

constexpr int kFrames = 10000;

// One type serves both frames and meshes: the plain fields are a node's own inputs, the out fields
// its results after inheritance. Mesh entries leave both index lists empty.
struct PlainNode {
  std::vector<int> children;
  std::vector<int> meshes;
  int visible, hasScale;
  float scale[16], opacity;
  int outVisible, outHasScale;
  float outScale[16], outOpacity;
};

// When neither side has a scale, outScale is left unwritten, and outHasScale of 0 tells the next
// level not to read it. With a scale on one side only, it is copied rather than multiplied by
// ones.
void PlainInherit(PlainNode& n, int srcVisible, int srcHas, const float* srcScale, float srcOpacity) {
  if (srcHas) {
    if (n.hasScale) {
      for (int i = 0; i < 16; ++i) n.outScale[i] = n.scale[i] * srcScale[i];
    } else {
      std::memcpy(n.outScale, srcScale, sizeof n.outScale);
    }
  } else if (n.hasScale) {
    std::memcpy(n.outScale, n.scale, sizeof n.outScale);
  }
  n.outHasScale = srcHas || n.hasScale;
  n.outOpacity = n.opacity * srcOpacity;
  n.outVisible = n.visible && srcVisible;
}

// Parent first: the node's out fields must be complete before its meshes and children take them as
// their source. An opacity of 0.5 under a parent result of 0.5 hands 0.25 on to both.
void PlainWalk(std::vector<PlainNode>& frames, std::vector<PlainNode>& meshes, int f, const PlainNode& src) {
  PlainNode& n = frames[f];
  PlainInherit(n, src.outVisible, src.outHasScale, src.outScale, src.outOpacity);
  for (int m : n.meshes) PlainInherit(meshes[m], n.outVisible, n.outHasScale, n.outScale, n.outOpacity);
  for (int c : n.children) PlainWalk(frames, meshes, c, n);
}

void BM_RefreshInheritedStateOverRecursiveWalk(benchmark::State& state) {
  GetGraphicsBackendState().HardwareRenderingFlag = 1;
  InitializeModelSystem();
  // The tree as a file of ours, read back by the tests' reader.
  std::mt19937 rng(5);
  modeldata::ModelFileSpec spec;
  spec.Materials.resize(1);
  spec.Frames.resize(kFrames);
  // A parent's index is always below its child's, so there are no cycles and every frame descends
  // from frame 0; frame 1 gets rng() % 1, which is 0. The fixed seed repeats the same tree on each
  // run.
  for (int f = 1; f < kFrames; ++f) spec.Frames[f].Parent = static_cast<int>(rng() % f);
  for (auto& f : spec.Frames) {
    const int meshes = 1 + static_cast<int>(rng() % 2);
    for (int m = 0; m < meshes; ++m) modeldata::AddTriangleMesh(f, modeldata::MeshSpec{});
  }
  zd_bench::BenchModel file;
  if (!zd_bench::MakeBenchModel(state, spec, file)) return;
  const HandleValue base = file.base;
  const HandleValue handle = zd_test::MakeModel(base, file.data);
  auto* model = reinterpret_cast<ModelRecord*>(LookupHandleRecord(handle));
  if (model == nullptr) {
    state.SkipWithError("no model");
    return;
  }
  for (int f = 0; f < kFrames; ++f) {
    // Set on the loaded model before the copy below, so both walks start from the same scale flags
    // and opacities (0.5 or 1.0).
    model->Frames[f].HasColourScale = rng() % 2;
    model->Frames[f].Opacity = 0.5f + 0.5f * static_cast<float>(rng() % 2);
  }
  std::vector<PlainNode> frames(kFrames), meshes(model->MeshCount);
  for (int f = 0; f < kFrames; ++f) {
    PlainNode& n = frames[f];
    const ModelFrame& fr = model->Frames[f];
    n.visible = fr.Visible;
    n.hasScale = fr.HasColourScale;
    std::memcpy(n.scale, fr.ColourScale, sizeof n.scale);
    n.opacity = fr.Opacity;
    if (file.data.Frames[f].Parent >= 0) frames[file.data.Frames[f].Parent].children.push_back(f);
    for (int i = 0; i < fr.BaseFrame->MeshCount; ++i) {
      // A frame's meshes lie inside the model-wide array, so the pointer difference is the mesh's
      // index there, and meshes can be indexed the same way.
      const int m = static_cast<int>(&fr.Meshes[i] - model->Meshes);
      n.meshes.push_back(m);
      // hasScale stays 0 from the vector's value-initialisation, so a mesh takes its frame's scale
      // by copy and the ones are not multiplied in.
      meshes[m].visible = 1;
      meshes[m].opacity = 1;
      for (float& s : meshes[m].scale) s = 1;
    }
  }
  // Zero-initialised, so outHasScale is 0 and the empty outScale is never read; visible and
  // opacity 1 leave frame 0's own values unchanged.
  PlainNode root{};
  root.outVisible = 1;
  root.outOpacity = 1;
  for (auto _ : state) {
    // The two walks take turns, each keeping its best run, so that a busy moment of a shared
    // machine falls on both alike.
    double ours = 1e30, plain = 1e30;
    for (int round = 0; round < 100; ++round) {
      ours = std::min(ours, zd_bench::Best(1, [&] {
        // Raised again in each round, within the measured callable, so filling the flags is part
        // of our figure.
        std::memset(model->ChangeFlags, 0xFF, static_cast<std::size_t>(model->ChangeFlagsSize));
        MV1_RefreshInheritedDrawState(&model->Frames[0], nullptr);
      }));
      plain = std::min(plain, zd_bench::Best(1, [&] { PlainWalk(frames, meshes, 0, root); }));
    }
    benchmark::DoNotOptimize(model->Frames[kFrames - 1].InheritedOpacity);
    benchmark::DoNotOptimize(frames[kFrames - 1].outOpacity);
    zd_bench::Report(state, ours, plain, "recursive_walk");
  }
  TerminateModelSystem();
}
// One iteration is enough because the loop inside already repeats both walks 100 times.
BENCHMARK(BM_RefreshInheritedStateOverRecursiveWalk)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
