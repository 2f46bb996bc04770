// The per-frame step of 10,000 pictures (and of 1,000), each with a long move and three effects running (a
// shake, a colour pulse and a looping pattern animation), beside plain loops over flat arrays:
// one stepping only the three running effects and the countdown, one stepping every effect
// the rule asks to look at (each of the 13 effect states checked, as the picture step must),
// and one holding everything the step looks at and stepping the running states by the whole
// rule (the first loop hard-codes the pattern animation's mode and direction and the blink's
// mode, and holds three effect states of the thirteen). Goal: within 3x.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "engine/screen/PictureEffect.h"
#include "engine/screen/PictureHost.h"
#include "engine/screen/PictureList.h"
#include "engine/screen/PictureMove.h"
#include "engine/screen/PictureShow.h"

namespace {

// 10,000 pictures are the measure; 1,000 (whose records fit the core's own cache) show how much
// of the cost is the work and how much the fetching of records.
constexpr int kListed = 10000;
constexpr int kInCache = 1000;

constexpr int kLongMove = 1000000000;

void FillMovingPictures(int count) {
  engine::PictureList& list = engine::ThePictureList();
  engine::ClearPictures(list, false);
  list.pictures.resize(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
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
  const int count = static_cast<int>(state.range(0));
  FillMovingPictures(count);
  for (auto _ : state) {
    engine::UpdatePictures();
    benchmark::DoNotOptimize(engine::ThePictureList().pictures.data());
  }
  state.SetItemsProcessed(state.iterations() * count);
  engine::ClearPictures(engine::ThePictureList(), false);
  engine::ThePictureStepHooks() = {};
}
BENCHMARK(BM_UpdatePicturesWithMoves)->Arg(kListed)->Arg(kInCache);

// The same values, stepped by the same rules, without the record, the list or the hooks.
struct FlatPicture {
  int framesLeft;
  int shake[5];
  int blink[4];
  int animation[6];
};

void BM_PlainTransitionLoop(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  std::vector<FlatPicture> flat(static_cast<std::size_t>(count));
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
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_PlainTransitionLoop)->Arg(kListed)->Arg(kInCache);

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
  const int count = static_cast<int>(state.range(0));
  std::vector<FlatEffects> flat(static_cast<std::size_t>(count));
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
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_PlainEveryEffectLoop)->Arg(kListed)->Arg(kInCache);

// The same values again in a flat array, now holding what the picture step must look at as
// well: every effect state, the queue and string checks, the fade-out erase, the removal check
// of the list and a mask of the running effect states (as the pictures keep one); the running
// states are stepped by the whole rule (every mode of the pattern animation and the blink, the
// step's sign, the endless shake's range). This is the step's own work without the record.
struct FlatStepState {
  int framesLeft = 0;
  bool erasing = false, erased = false, isString = false, queued = false;
  bool flags[3] = {};
  std::uint16_t running = 0;
  int pattern = 1;
  int flash[3] = {}, pulse[3] = {}, tint[4] = {0x646464, 0x646464, 0, 0}, offset[6] = {};
  int shake[5] = {}, pointZoom[8] = {0, 0, 0, 0, 100, 100, 0, 0}, blink[4] = {}, zoomPulse[5] = {};
  int animation[6] = {}, pivot[6] = {}, zoomRate[6] = {100, 100, 100, 100, 0, 0};
  int angleAdd[4] = {}, opacityAdd[4] = {};
};

bool CountDownFlat(int& left) {
  if (left > 0) --left;
  return left <= 0;
}

bool SettlePairFlat(int (&e)[6], bool& on, int rest) {
  on = true;
  if (e[5] > 0) {
    if (--e[5] == 0) e[1] = e[0], e[3] = e[2];
    return false;
  }
  on = !(e[0] == rest && e[2] == rest);
  return true;
}

void StepAnimationFlat(FlatStepState& f) {
  int* a = f.animation;
  if (a[3] <= 0 || --a[2] > 0) return;
  const int st = (a[1] > a[0]) - (a[1] < a[0]);
  a[2] = a[3];
  if (a[4] == 0) {
    if (a[5] == a[1]) a[3] = 0;
    else a[5] += st, f.pattern = a[5];
  } else if (a[4] == 1) {
    a[5] = a[5] == a[1] ? a[0] : a[5] + st;
  } else if (a[4] == 2) {
    if (a[5] == a[1]) a[4] = -2, a[5] -= st;
    else a[5] += st;
  } else if (a[4] == -2) {
    if (a[5] == a[0]) a[4] = 2, a[5] += st;
    else a[5] -= st;
  }
}

void StepFlat(FlatStepState& f, int frameStep) {
  unsigned run = f.running;
  const auto rest = [&run](bool atRest, unsigned bit) { run &= atRest ? ~bit : ~0u; };
  if (run & 1u) rest(CountDownFlat(f.flash[2]), 1u);
  if (run & 2u) rest(CountDownFlat(f.pulse[2]), 2u);
  if (run & 4u) rest(CountDownFlat(f.tint[3]), 4u);
  if (run & 8u) rest(CountDownFlat(f.offset[5]), 8u);
  if (run & 16u) {
    int* s = f.shake;
    if (s[2] > 0 && --s[4] <= 0) {
      s[2] += s[2] < 100000 ? -1 : (s[2] % 2 == 0 ? 1 : -1);
      s[4] = s[3] > INT32_MAX / 2 ? INT32_MAX : 2 * s[3];
    }
    rest(s[2] <= 0, 16u);
  }
  if (run & 32u) {
    if (f.pointZoom[7] > 0 && --f.pointZoom[7] == 0) f.pointZoom[5] = f.pointZoom[4];
    rest(f.pointZoom[7] <= 0, 32u);
  }
  if (run & 64u) {
    int* b = f.blink;
    if (b[1] > 0) {
      const int period = b[3] != 0 ? b[1] : b[1] > INT32_MAX / 2 ? INT32_MAX : 2 * b[1];
      b[2] = static_cast<int>((static_cast<std::int64_t>(b[2]) + 1) % period);
    }
    rest(b[1] <= 0, 64u);
  }
  if (run & 128u) {
    int* z = f.zoomPulse;
    if (z[3] > 0 && --z[2] <= -static_cast<std::int64_t>(z[4])) z[2] = z[3] > INT32_MAX / 2 ? INT32_MAX : 2 * z[3];
    rest(z[3] <= 0, 128u);
  }
  if (run & 256u) StepAnimationFlat(f), rest(f.animation[3] <= 0, 256u);
  if (run & 512u) rest(SettlePairFlat(f.pivot, f.flags[2], 0), 512u);
  if (run & 1024u) rest(SettlePairFlat(f.zoomRate, f.flags[0], 100), 1024u);
  if (run & 2048u) {
    for (int* e : {f.angleAdd, f.opacityAdd})
      if (e[3] > 0 && --e[3] == 0) e[1] = e[0];
    f.flags[1] = !(f.angleAdd[3] == 0 && f.opacityAdd[3] == 0 && f.angleAdd[0] == 0 && f.opacityAdd[0] == 0);
    rest(f.angleAdd[3] <= 0 && f.opacityAdd[3] <= 0, 2048u);
  }
  f.running = static_cast<std::uint16_t>(run);
  const int v = f.framesLeft - frameStep;
  if (!f.erasing) {
    f.framesLeft = v < -1 ? -1 : v;
  } else {
    f.framesLeft = v;
    if (v <= 0) f.erased = true;
  }
}

void BM_PlainFullRuleLoop(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  std::vector<FlatStepState> flat(static_cast<std::size_t>(count));
  for (FlatStepState& f : flat) {
    f.framesLeft = kLongMove;
    f.running = 16u | 64u | 256u;  // the shake, the colour pulse, the pattern animation
    f.shake[0] = f.shake[1] = 4, f.shake[2] = 100000, f.shake[3] = 8, f.shake[4] = 16;
    f.blink[1] = 20;
    f.animation[0] = 1, f.animation[1] = 4, f.animation[2] = f.animation[3] = 6, f.animation[4] = 1;
    f.animation[5] = 1;
  }
  int frameStep = 1;
  benchmark::DoNotOptimize(frameStep);
  std::size_t removable = 0;
  for (auto _ : state) {
    for (FlatStepState& f : flat) {
      if (f.queued) benchmark::DoNotOptimize(f);  // a queue would be walked here
      if (f.isString) benchmark::DoNotOptimize(f);  // a text would be typed on here
      StepFlat(f, frameStep);
      removable += f.erased && !f.queued;
    }
    benchmark::DoNotOptimize(flat.data());
    benchmark::DoNotOptimize(removable);
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_PlainFullRuleLoop)->Arg(kListed)->Arg(kInCache);

}  // namespace
