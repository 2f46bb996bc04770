// The per-frame step of 10,000 pictures, each with a long move and three effects running (a
// shake, a colour pulse and a looping pattern animation), beside plain loops over flat arrays:
// one stepping only the three running effects and the countdown, one stepping every effect
// the rule asks to look at (each of the 13 effect states checked, as the picture step must).
// Goal: within 3x.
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

// Every effect state of a picture side by side, stepped by the rule: counters count down to
// their end, the shake swings, the blink cycles, the pattern animation loops, the timed pairs
// settle, the zoom pulse turns round.
struct FlatEffects {
  int framesLeft = 0;
  bool erasing = false;
  bool flags[3] = {};
  int pattern = 1;
  int flash[3] = {}, pulse[3] = {}, tint[4] = {0x646464, 0x646464, 0, 0}, offset[6] = {};
  int shake[5] = {}, pointZoom[8] = {0, 0, 0, 0, 100, 100, 0, 0}, blink[4] = {}, zoomPulse[5] = {};
  int animation[6] = {}, pivot[6] = {}, zoomRate[6] = {100, 100, 100, 100, 0, 0};
  int angleAdd[4] = {}, opacityAdd[4] = {};
};

void SettlePair(int (&e)[6], bool& on, int rest) {
  if (e[5] > 0) {
    e[5] -= 1;
    if (e[5] == 0) e[1] = e[0], e[3] = e[2];
    on = true;
  } else {
    on = !(e[0] == rest && e[2] == rest);
  }
}

void BM_PlainEveryEffectLoop(benchmark::State& state) {
  std::vector<FlatEffects> flat(kPictures);
  for (FlatEffects& f : flat) {
    f.framesLeft = kLongMove;
    f.shake[0] = f.shake[1] = 4, f.shake[2] = 100000, f.shake[3] = 8, f.shake[4] = 16;
    f.blink[1] = 20;
    f.animation[0] = 1, f.animation[1] = 4, f.animation[2] = f.animation[3] = 6, f.animation[4] = 1;
    f.animation[5] = 1;
  }
  for (auto _ : state) {
    for (FlatEffects& f : flat) {
      if (f.flash[2] > 0) f.flash[2] -= 1;
      if (f.pulse[2] > 0) f.pulse[2] -= 1;
      if (f.tint[3] > 0) f.tint[3] -= 1;
      if (f.offset[5] > 0) f.offset[5] -= 1;
      if (f.shake[2] > 0 && --f.shake[4] <= 0) {
        f.shake[2] += f.shake[2] < 100000 ? -1 : (f.shake[2] % 2 == 0 ? 1 : -1);
        f.shake[4] = 2 * f.shake[3];
      }
      if (f.pointZoom[7] > 0 && --f.pointZoom[7] == 0) f.pointZoom[5] = f.pointZoom[4];
      if (f.blink[1] > 0) f.blink[2] = (f.blink[2] + 1) % (f.blink[3] == 0 ? 2 * f.blink[1] : f.blink[1]);
      if (f.zoomPulse[3] > 0 && --f.zoomPulse[2] <= -f.zoomPulse[4]) f.zoomPulse[2] = 2 * f.zoomPulse[3];
      int* a = f.animation;
      if (a[3] > 0 && --a[2] <= 0) {
        a[2] = a[3];
        a[5] = a[5] == a[1] ? a[0] : a[5] + (a[1] > a[0] ? 1 : -1);
      }
      SettlePair(f.pivot, f.flags[2], 0);
      SettlePair(f.zoomRate, f.flags[0], 100);
      for (int* e : {f.angleAdd, f.opacityAdd})
        if (e[3] > 0 && --e[3] == 0) e[1] = e[0];
      f.flags[1] = !(f.angleAdd[3] == 0 && f.opacityAdd[3] == 0 && f.angleAdd[0] == 0 && f.opacityAdd[0] == 0);
      f.framesLeft = f.framesLeft - 1 < -1 ? -1 : f.framesLeft - 1;
    }
    benchmark::DoNotOptimize(flat.data());
  }
  state.SetItemsProcessed(state.iterations() * kPictures);
}
BENCHMARK(BM_PlainEveryEffectLoop);

}  // namespace
