// The per-frame step of 10,000 pictures, each with a long move and three effects running (a
// shake, a colour pulse and a looping pattern animation), beside a plain loop doing the same
// countdowns and effect steps on the same values in a flat array. Goal: within 3x.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/screen/PictureEffect.h"
#include "engine/screen/PictureHost.h"
#include "engine/screen/PictureList.h"
#include "engine/screen/PictureMove.h"
#include "engine/screen/PictureShow.h"

namespace {

constexpr int kPictures = 10000;
constexpr int kLongMove = 1000000000;

void FillMovingPictures() {
  engine::PictureList& list = engine::ThePictureList();
  engine::ClearPictures(list, false);
  list.pictures.resize(kPictures);
  for (int i = 0; i < kPictures; ++i) {
    engine::Picture& p = list.pictures[static_cast<std::size_t>(i)];
    p.id = i;
    p.erased = p.imagePending = false;
    p.framesLeft = -1;
    engine::MovePicture(p, i % 640, i % 480, engine::kPictureKeep, 128, 15, kLongMove, 150, 150, 900, 0x1000000, 0, 0);
    engine::ApplyPictureEffect(p, 3, 4, 4, 100000, 8);
    engine::ApplyPictureEffect(p, 5, 50, 0, 0, 20);
    engine::ApplyPictureEffect(p, 9, 1, 4, 0, 6);
  }
  engine::RebuildPictureIndex(list);
}

void BM_UpdatePicturesWithMoves(benchmark::State& state) {
  engine::InstallPictureMoves();
  FillMovingPictures();
  for (auto _ : state) {
    engine::UpdatePictures();
    benchmark::DoNotOptimize(engine::ThePictureList().pictures.data());
  }
  state.SetItemsProcessed(state.iterations() * kPictures);
  engine::ClearPictures(engine::ThePictureList(), false);
  engine::ThePictureStepHooks() = {};
}
BENCHMARK(BM_UpdatePicturesWithMoves);

// The same values, stepped by the same rules, without the record, the list or the hooks.
struct FlatPicture {
  int framesLeft;
  int shake[5];
  int blink[4];
  int animation[6];
};

void BM_PlainTransitionLoop(benchmark::State& state) {
  std::vector<FlatPicture> flat(kPictures);
  for (FlatPicture& f : flat) {
    f = {};
    f.framesLeft = kLongMove;
    f.shake[0] = f.shake[1] = 4, f.shake[2] = 100000, f.shake[3] = 8, f.shake[4] = 16;
    f.blink[1] = 20, f.blink[3] = 0;
    f.animation[0] = 1, f.animation[1] = 4, f.animation[2] = f.animation[3] = 6, f.animation[4] = 1;
    f.animation[5] = 1;
  }
  for (auto _ : state) {
    for (FlatPicture& f : flat) {
      if (f.shake[2] > 0 && --f.shake[4] <= 0) {
        f.shake[2] += f.shake[2] < 100000 ? -1 : (f.shake[2] % 2 == 0 ? 1 : -1);
        f.shake[4] = 2 * f.shake[3];
      }
      if (f.blink[1] > 0) f.blink[2] = (f.blink[2] + 1) % (2 * f.blink[1]);
      int* a = f.animation;
      if (a[3] > 0 && --a[2] <= 0) {
        a[2] = a[3];
        a[5] = a[5] == a[1] ? a[0] : a[5] + 1;
      }
      f.framesLeft = f.framesLeft - 1 < -1 ? -1 : f.framesLeft - 1;
    }
    benchmark::DoNotOptimize(flat.data());
  }
  state.SetItemsProcessed(state.iterations() * kPictures);
}
BENCHMARK(BM_PlainTransitionLoop);

}  // namespace
